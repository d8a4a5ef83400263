// SPDX-License-Identifier: GPL-3.0-or-later
#include "RepeatingTimer.h"

#include <cmath>

namespace platform {

// Schedules itself one shot at a time: arm queues a one-shot Timer whose firing calls fire, which
// arms the next.
std::shared_ptr<RepeatingTimer> RepeatingTimer::scheduled(double interval, Action action, MainQueue& queue) {
    const double s = std::isfinite(interval) && interval > 0 ? interval : 1.0;
    std::shared_ptr<RepeatingTimer> timer(new RepeatingTimer(s, std::move(action), queue));
    timer->arm();
    return timer;
}

void RepeatingTimer::arm() {
    std::lock_guard<std::mutex> lock(mutex_);
    // Checked under mutex_: invalidate clears valid_ before locking, so either this sees false or
    // invalidate finds the new next_.
    if (!valid_.load(std::memory_order_acquire)) return;
    // The pending firing holds the timer, as a run loop holds its timers.
    auto self = shared_from_this();
    next_ = Timer::scheduledOneShot(interval_, [self] { self->fire(); }, queue_);
}

void RepeatingTimer::fire() {
    if (!valid_.load(std::memory_order_acquire)) return;
    // Armed before the action runs, so an action that calls invalidate also cancels the next
    // firing.
    arm();
    if (action_) action_();
}

void RepeatingTimer::invalidate() {
    if (!valid_.exchange(false, std::memory_order_acq_rel)) return;
    std::shared_ptr<Timer> pending;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        pending = std::move(next_);
    }
    if (pending) pending->invalidate();
}

}  // namespace platform
