// SPDX-License-Identifier: GPL-3.0-or-later
#include "Semaphore.h"

namespace platform {

void Semaphore::wait() {
    std::unique_lock<std::mutex> lock(mutex_);
    // The predicate is tested again after every wake, so a spurious one takes no unit.
    cv_.wait(lock, [&] { return count_ > 0; });
    --count_;
}

bool Semaphore::waitFor(std::chrono::nanoseconds timeout) {
    std::unique_lock<std::mutex> lock(mutex_);
    // The count is tested once more at the deadline; a time-out leaves it unchanged.
    if (!cv_.wait_for(lock, timeout, [&] { return count_ > 0; })) return false;
    --count_;
    return true;
}

void Semaphore::signal() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        ++count_;
    }
    // Notified after unlocking, so the woken waiter need not block on mutex_.
    cv_.notify_one();
}

long Semaphore::count() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return count_;
}

}  // namespace platform
