// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A display link: calls its target once per frame of the screen, on the main queue. Frames fall on
// a grid of the host clock that starts when the link is added to the run loop; a frame the queue
// reaches late is delivered once and the missed ones are dropped, as a display does. With a
// ManualClock a test delivers frames by advancing the clock and draining the queue, or at once
// with tick().
//
// The run loop keeps an added link alive until it is invalidated (the target often holds the
// link's owner, so the owner invalidates it when it goes). Pausing, the rate and invalidation may
// be set from any thread; the target runs on the thread that drains the queue.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

#include "MainQueue.h"

namespace platform {

class DisplayLink : public std::enable_shared_from_this<DisplayLink> {
public:
    using Target = std::function<void(DisplayLink&)>;

    // A link of a screen refreshing `nativeFramesPerSecond` times a second (0: the main screen's
    // rate from the device information). It delivers nothing until added to the run loop.
    static std::shared_ptr<DisplayLink> create(Target target, MainQueue& queue = MainQueue::shared(),
                                               int nativeFramesPerSecond = 0);

    DisplayLink(const DisplayLink&) = delete;
    DisplayLink& operator=(const DisplayLink&) = delete;

    // Starts delivering frames (in every run-loop mode: scrolling does not stop it). Once only.
    void addToRunLoop();
    // Stops for good and lets the target go; safe more than once and from inside the target.
    void invalidate();
    bool isValid() const;

    bool isPaused() const;
    void setPaused(bool paused);

    // The wished rate; 0 (the initial value), negative or above the native rate means the native rate.
    int preferredFramesPerSecond() const;
    void setPreferredFramesPerSecond(int fps);
    // The rate frames are delivered at.
    int framesPerSecond() const;
    int nativeFramesPerSecond() const { return native_; }

    // Host-clock seconds of the frame being delivered (the last one outside the target), of the
    // next frame, and the native refresh period. 0 before the first frame.
    double timestamp() const;
    double targetTimestamp() const;
    double duration() const { return 1.0 / native_; }

    // Delivers one frame now, as the run loop would: only when added, valid and not paused.
    // True when the target ran.
    bool tick();

private:
    DisplayLink(Target target, MainQueue& queue, int native);
    int rateLocked() const;
    uint64_t intervalTicksLocked() const;
    // Queues the next frame on the grid after now; caller holds the mutex.
    void armLocked();
    void disarmLocked();
    void fire(uint64_t generation);
    void deliver(uint64_t frameTicks, uint64_t nextTicks);

    MainQueue& queue_;
    const int native_;
    mutable std::mutex mutex_;
    std::shared_ptr<Target> target_;  // copied out for each call, so invalidating from inside is safe
    std::shared_ptr<DisplayLink> self_;  // the run loop's hold, from adding until invalidation
    bool added_ = false;
    bool valid_ = true;
    bool paused_ = false;
    int preferred_ = 0;
    uint64_t anchor_ = 0;      // host ticks of the grid's origin
    uint64_t timerId_ = 0;     // the queued frame, 0 when none
    uint64_t generation_ = 0;  // bumped on every disarm, so a frame already queued is dropped
    uint64_t timestamp_ = 0;
    uint64_t targetTimestamp_ = 0;
};

}  // namespace platform
