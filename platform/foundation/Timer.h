// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// One-shot timers on the main queue, timed by the injectable host clock: the action runs on the
// main thread (inside MainQueue::runPending / runUntilIdle / run) once the clock has reached the
// fire time. With a ManualClock a test fires a timer by advancing the clock and draining the queue.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

#include "MainQueue.h"

namespace platform {

class Timer : public std::enable_shared_from_this<Timer> {
public:
    using Action = std::function<void()>;

    // Schedules `action` to run once, `seconds` from now (host clock), on `queue`. The queue keeps the
    // timer alive until it fires or is invalidated.
    static std::shared_ptr<Timer> scheduledOneShot(double seconds, Action action,
                                                   MainQueue& queue = MainQueue::shared());

    // Stops the timer from firing; safe from any thread, also after it fired.
    void invalidate();
    // True until the timer fired or was invalidated.
    bool isValid() const { return valid_.load(std::memory_order_acquire); }
    // Host-clock tick at which the timer fires.
    uint64_t fireTime() const { return fireTime_; }

    Timer(const Timer&) = delete;
    Timer& operator=(const Timer&) = delete;

private:
    Timer(MainQueue& queue, uint64_t fireTime, Action action)
        : queue_(queue), fireTime_(fireTime), action_(std::move(action)) {}
    void fire();

    MainQueue& queue_;
    uint64_t fireTime_;
    uint64_t id_ = 0;
    Action action_;
    std::atomic<bool> valid_{true};
};

}  // namespace platform
