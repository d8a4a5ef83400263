// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A counting semaphore (the dispatch semaphore of the host system): wait takes one unit, blocking
// until one is there or the time-out passes; signal gives one back and wakes a waiter.

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>

namespace platform {

class Semaphore {
public:
    explicit Semaphore(long count = 0) : count_(count) {}
    Semaphore(const Semaphore&) = delete;
    Semaphore& operator=(const Semaphore&) = delete;

    // Waits without time-out.
    void wait();
    // Waits at most `timeout`; true when a unit was taken, false on time-out.
    bool waitFor(std::chrono::nanoseconds timeout);
    void signal();
    long count() const;

private:
    mutable std::mutex mutex_;
    std::condition_variable cv_;
    long count_;
};

}  // namespace platform
