// SPDX-License-Identifier: GPL-3.0-or-later
#include "DisplayLink.h"

#include <cmath>

#include "DeviceInfo.h"
#include "HostClock.h"

namespace platform {

namespace {

// Drives frames with one-shot timers on the main queue: addToRunLoop() arms the first, and fire()
// arms the next before it hands the frame to deliver(), which runs the target. tick() goes to
// deliver() directly. Functions ending in Locked expect the caller to hold the mutex, while the
// target runs without it and may therefore call back into the link.
double ticksPerSecond() {
    const Timebase tb = timebaseInfo();
    // A tick lasts numer/denom nanoseconds: 1/1 gives 1e9 ticks a second, 125/3 gives 24000000.
    return 1e9 * double(tb.denom) / double(tb.numer);
}

}  // namespace

std::shared_ptr<DisplayLink> DisplayLink::create(Target target, MainQueue& queue, int nativeFramesPerSecond) {
    int native = nativeFramesPerSecond > 0 ? nativeFramesPerSecond : deviceInfo().mainScreen.maximumFramesPerSecond;
    // A rate above zero is needed by the divisions in duration() and intervalTicksLocked().
    if (native <= 0) native = 60;
    return std::shared_ptr<DisplayLink>(new DisplayLink(std::move(target), queue, native));
}

DisplayLink::DisplayLink(Target target, MainQueue& queue, int native)
    : queue_(queue), native_(native), target_(std::make_shared<Target>(std::move(target))) {}

int DisplayLink::rateLocked() const { return preferred_ <= 0 || preferred_ > native_ ? native_ : preferred_; }

uint64_t DisplayLink::intervalTicksLocked() const {
    const double ticks = std::round(ticksPerSecond() / rateLocked());
    // At 1e9 ticks a second, 60 frames give 16666667 ticks. The floor of one tick keeps the grid
    // arithmetic from dividing by zero.
    return ticks >= 1 ? static_cast<uint64_t>(ticks) : 1;
}

void DisplayLink::armLocked() {
    const uint64_t now = hostClock().now();
    if (now < anchor_) anchor_ = now;  // a clock set back starts a new grid
    const uint64_t interval = intervalTicksLocked();
    // The first grid point strictly after now: with anchor 1000 and interval 100, both 1200 and
    // 1250 give 1300.
    const uint64_t deadline = anchor_ + ((now - anchor_) / interval + 1) * interval;
    const uint64_t generation = generation_;
    // A queued timer does not keep the link alive; self_ does that.
    std::weak_ptr<DisplayLink> weak = weak_from_this();
    timerId_ = queue_.addTimer(deadline, [weak, generation] {
        if (auto link = weak.lock()) link->fire(generation);
    });
}

void DisplayLink::disarmLocked() {
    ++generation_;
    if (timerId_ != 0) queue_.cancelTimer(timerId_);
    timerId_ = 0;
}

void DisplayLink::fire(uint64_t generation) {
    uint64_t frame;
    uint64_t next;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // A timer already running when it was cancelled may wait for the mutex and arrive here
        // with an old generation.
        if (generation != generation_ || !valid_ || paused_) return;
        timerId_ = 0;
        const uint64_t now = hostClock().now();
        if (now < anchor_) anchor_ = now;
        const uint64_t interval = intervalTicksLocked();
        // The grid point just passed: frames the queue missed are dropped, not caught up.
        frame = anchor_ + (now - anchor_) / interval * interval;
        // At 1457, with anchor 1000 and interval 100, the frame is 1400 and the next 1500.
        // armLocked() reads the clock again, so its deadline may be a later point.
        next = frame + interval;
        armLocked();
    }
    deliver(frame, next);
}

void DisplayLink::deliver(uint64_t frameTicks, uint64_t nextTicks) {
    std::shared_ptr<Target> target;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        timestamp_ = frameTicks;
        targetTimestamp_ = nextTicks;
        target = target_;
    }
    // The target is null when the link was invalidated after fire() or tick() released the mutex.
    // Invalidation does not wait for a call already under way.
    if (target && *target) (*target)(*this);
}

void DisplayLink::addToRunLoop() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (added_ || !valid_) return;
    added_ = true;
    anchor_ = hostClock().now();
    // Makes the link own itself, a cycle that only invalidate() breaks.
    self_ = shared_from_this();
    if (!paused_) armLocked();
}

void DisplayLink::invalidate() {
    // Released after the lock: the target's captures may reach back into this link, and the last
    // reference may be the run loop's.
    std::shared_ptr<DisplayLink> keep;
    // Locals are destroyed in reverse order, so the target goes first and the hold on the link
    // last.
    std::shared_ptr<Target> dropped;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!valid_) return;
        valid_ = false;
        disarmLocked();
        dropped = std::move(target_);
        keep = std::move(self_);
    }
}

bool DisplayLink::isValid() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return valid_;
}

bool DisplayLink::isPaused() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return paused_;
}

void DisplayLink::setPaused(bool paused) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (paused == paused_) return;
    paused_ = paused;
    if (paused) {
        disarmLocked();
    } else if (added_ && valid_) {
        // The anchor is kept, so frames resume on the old grid.
        armLocked();
    }
}

int DisplayLink::preferredFramesPerSecond() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return preferred_;
}

void DisplayLink::setPreferredFramesPerSecond(int fps) {
    std::lock_guard<std::mutex> lock(mutex_);
    const int before = rateLocked();
    preferred_ = fps;
    // Compares effective rates: at a native 60, going from 0 to 60 leaves the timer alone. With no
    // timer queued, the next arming picks up the new rate.
    if (rateLocked() == before || timerId_ == 0) return;
    disarmLocked();
    armLocked();
}

int DisplayLink::framesPerSecond() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return rateLocked();
}

double DisplayLink::timestamp() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return double(timestamp_) / ticksPerSecond();
}

double DisplayLink::targetTimestamp() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return double(targetTimestamp_) / ticksPerSecond();
}

bool DisplayLink::tick() {
    uint64_t now;
    uint64_t next;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!added_ || !valid_ || paused_) return false;
        now = hostClock().now();
        // Stamps the frame with the present time, off the grid, and leaves the queued timer as it
        // is.
        next = now + intervalTicksLocked();
    }
    deliver(now, next);
    return true;
}

}  // namespace platform
