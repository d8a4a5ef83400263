// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The main queue: blocks posted from any thread run one after another on the main thread.
// A program runs the loop (run / stop); tests drain it explicitly with runUntilIdle().
// Timed blocks (Timer.h) wait in the queue until the host clock reaches their time; every drain
// first moves the due ones, earliest first, behind the blocks already queued.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "RealTimeMailbox.h"

namespace platform {

class MainQueue {
public:
    using Block = std::function<void()>;

    // The process-wide queue. Its main thread is the thread that started the process, unless
    // setMainThread names another.
    static MainQueue& shared();

    MainQueue();
    MainQueue(const MainQueue&) = delete;
    MainQueue& operator=(const MainQueue&) = delete;

    void async(Block block);
    // Lock-free: the render thread asks too.
    bool isMainThread() const;
    void setMainThread(std::thread::id id = std::this_thread::get_id());

    // Runs the blocks queued so far (not those they queue); returns how many ran.
    size_t runPending();
    // Runs blocks until the queue is empty, including blocks queued while running; returns how many ran.
    size_t runUntilIdle();
    // Runs blocks as they arrive until stop() is called (from any thread, or from a block).
    void run();
    void stop();
    size_t pendingCount() const;

    // From an audio thread (or any other): `call(target, a, b)` runs on the main thread without
    // the poster allocating, locking or waking anyone. run() looks every kRealTimePollMs; every
    // runPending() and runUntilIdle() delivers first. False when the ring was full (dropped).
    static constexpr int kRealTimePollMs = 10;
    bool postFromRealTime(RealTimeMailbox::Call call, void* target, uint64_t a = 0, uint64_t b = 0) noexcept {
        return realTime_.post(call, target, a, b);
    }
    // An object that posts such calls says so before it goes: its calls still waiting never run.
    void cancelRealTimeCalls(const void* target) { realTime_.cancel(target); }

    // Timed blocks: `block` is queued once hostClock() reaches `deadline` (host-clock ticks).
    // Returns an id for cancelTimer (never 0).
    uint64_t addTimer(uint64_t deadline, Block block);
    // Drops a timed block that has not been queued yet; false when there is none of that id.
    bool cancelTimer(uint64_t id);
    size_t timerCount() const;
    // The host-clock time of the earliest timed block still waiting; 0 when none waits. A loop that
    // also waits for other things sleeps until then.
    uint64_t nextTimerDeadline() const;

private:
    struct TimedBlock {
        uint64_t deadline;
        uint64_t id;
        Block block;
    };
    // Moves due timed blocks to the queue; caller holds the mutex.
    void queueDueTimersLocked();

    std::vector<TimedBlock> timers_;
    uint64_t nextTimerId_ = 1;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Block> blocks_;
    std::atomic<std::thread::id> mainThread_;
    RealTimeMailbox realTime_{4096};
    bool stopRequested_ = false;
};

// Runs the block at once when called on the main thread, else queues it on the main queue.
void dispatchOnMainThreadIfNecessary(MainQueue::Block block);

}  // namespace platform
