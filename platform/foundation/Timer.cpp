// SPDX-License-Identifier: GPL-3.0-or-later
#include "Timer.h"

#include <cmath>

#include "HostClock.h"

namespace platform {

std::shared_ptr<Timer> Timer::scheduledOneShot(double seconds, Action action, MainQueue& queue) {
    // Negative or non-finite delays fire at the next drain rather than never or at a wrapped time.
    const double s = std::isfinite(seconds) && seconds > 0 ? seconds : 0.0;
    const Timebase tb = timebaseInfo();
    const double ticks = s * 1e9 * double(tb.denom) / double(tb.numer);
    const uint64_t now = absoluteTime();
    const uint64_t delta = ticks >= 1.8e19 ? UINT64_MAX - now : static_cast<uint64_t>(ticks + 0.5);
    std::shared_ptr<Timer> timer(new Timer(queue, now + delta, std::move(action)));
    // The queue's block holds the timer until it fires or is cancelled.
    timer->id_ = queue.addTimer(timer->fireTime_, [timer] { timer->fire(); });
    return timer;
}

void Timer::invalidate() {
    if (valid_.exchange(false, std::memory_order_acq_rel)) queue_.cancelTimer(id_);
}

void Timer::fire() {
    if (!valid_.exchange(false, std::memory_order_acq_rel)) return;
    Action action = std::move(action_);
    action_ = nullptr;
    if (action) action();
}

}  // namespace platform
