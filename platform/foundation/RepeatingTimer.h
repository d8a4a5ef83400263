// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A timer that fires every `interval` seconds on the main queue (host clock), like a run-loop
// timer: the queue keeps it alive and it fires until invalidated. Owners invalidate it when they
// go; with a ManualClock a test fires it by advancing the clock and draining the queue.

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

#include "MainQueue.h"
#include "Timer.h"

namespace platform {

class RepeatingTimer : public std::enable_shared_from_this<RepeatingTimer> {
public:
    using Action = std::function<void()>;

    // Non-finite or non-positive intervals are taken as one second, so the timer never spins.
    static std::shared_ptr<RepeatingTimer> scheduled(double interval, Action action, MainQueue& queue = MainQueue::shared());

    // Stops further firings; safe from any thread and more than once.
    void invalidate();
    bool isValid() const { return valid_.load(std::memory_order_acquire); }
    double interval() const { return interval_; }

    RepeatingTimer(const RepeatingTimer&) = delete;
    RepeatingTimer& operator=(const RepeatingTimer&) = delete;

private:
    RepeatingTimer(double interval, Action action, MainQueue& queue)
        : queue_(queue), interval_(interval), action_(std::move(action)) {}
    void arm();
    void fire();

    MainQueue& queue_;
    double interval_;
    Action action_;
    std::atomic<bool> valid_{true};
    std::mutex mutex_;
    std::shared_ptr<Timer> next_;
};

}  // namespace platform
