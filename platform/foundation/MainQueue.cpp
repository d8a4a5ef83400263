// SPDX-License-Identifier: GPL-3.0-or-later
#include "MainQueue.h"

#include <algorithm>
#include <chrono>

#include "HostClock.h"
#include "ProcessShared.h"

namespace platform {

namespace {
// Taken during static initialisation, which runs on the thread that starts the process.
const std::thread::id gProcessThread = std::this_thread::get_id();
}  // namespace

MainQueue& MainQueue::shared() {
    static MainQueue* queue =
        &ProcessShared::get<MainQueue>("MainQueue", [] { return new MainQueue(); });  // lives through exit
    return *queue;
}

MainQueue::MainQueue() : mainThread_(gProcessThread) {}

void MainQueue::async(Block block) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        blocks_.push_back(std::move(block));
    }
    wake_.notify_one();
}

bool MainQueue::isMainThread() const {
    // Compares against an atomic instead of taking mutex_, so asking never blocks.
    return std::this_thread::get_id() == mainThread_.load(std::memory_order_acquire);
}

void MainQueue::setMainThread(std::thread::id id) { mainThread_.store(id, std::memory_order_release); }

void MainQueue::queueDueTimersLocked() {
    if (timers_.empty()) return;
    const uint64_t now = hostClock().now();
    // timers_ is kept in the order of adding, not of time, so the due ones are collected first and
    // sorted afterwards.
    std::vector<TimedBlock> due;
    for (auto it = timers_.begin(); it != timers_.end();) {
        if (it->deadline <= now) {
            due.push_back(std::move(*it));
            it = timers_.erase(it);
        } else {
            ++it;
        }
    }
    // Equal deadlines run in the order they were added, since ids only grow. With id 1 at 30, id 2
    // at 10, id 3 at 30 and the clock at 30, the order is 2, 1, 3.
    std::stable_sort(due.begin(), due.end(), [](const TimedBlock& a, const TimedBlock& b) {
        return a.deadline != b.deadline ? a.deadline < b.deadline : a.id < b.id;
    });
    for (auto& t : due) blocks_.push_back(std::move(t.block));
}

uint64_t MainQueue::addTimer(uint64_t deadline, Block block) {
    uint64_t id;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        id = nextTimerId_++;
        timers_.push_back(TimedBlock{deadline, id, std::move(block)});
    }
    // Wakes run() so that it works out its sleep again, as this deadline may be the earliest.
    wake_.notify_one();
    return id;
}

bool MainQueue::cancelTimer(uint64_t id) {
    Block dropped;  // destroyed outside the lock: it may hold the last reference to its timer
    {
        std::lock_guard<std::mutex> lock(mutex_);
        auto it = std::find_if(timers_.begin(), timers_.end(), [&](const TimedBlock& t) { return t.id == id; });
        // Also the case for a timer already moved to blocks_: it can no longer be cancelled and
        // will run.
        if (it == timers_.end()) return false;
        dropped = std::move(it->block);
        timers_.erase(it);
    }
    return true;
}

size_t MainQueue::timerCount() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return timers_.size();
}

uint64_t MainQueue::nextTimerDeadline() const {
    std::lock_guard<std::mutex> lock(mutex_);
    uint64_t earliest = 0;
    for (const TimedBlock& t : timers_)
        if (earliest == 0 || t.deadline < earliest) earliest = t.deadline;
    return earliest;
}

size_t MainQueue::runPending() {
    const size_t delivered = realTime_.deliver();
    std::unique_lock<std::mutex> lock(mutex_);
    queueDueTimersLocked();
    // Nothing to run: an empty batch would still allocate a deque (a host running the queue
    // after every buffer asks thousands of times a second).
    if (blocks_.empty()) return delivered;
    std::deque<Block> batch;
    // Takes the whole batch at once; what these blocks queue goes into the emptied deque and waits
    // for the next call.
    batch.swap(blocks_);
    // Blocks run unlocked, so they can use async(), addTimer() or stop() without deadlocking.
    lock.unlock();
    for (auto& b : batch)
        if (b) b();
    return delivered + batch.size();
}

size_t MainQueue::runUntilIdle() {
    size_t total = 0;
    // A block that queues itself again each time keeps this loop from ending.
    for (size_t n = runPending(); n > 0; n = runPending()) total += n;
    return total;
}

void MainQueue::run() {
    for (;;) {
        // What audio threads left: they wake nobody, so the loop looks at least every poll.
        realTime_.deliver();
        Block block;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            queueDueTimersLocked();
            // Checked before the next block is taken, so blocks still queued stay there for a
            // later run. Clearing the flag lets run() be called again.
            if (stopRequested_) {
                stopRequested_ = false;
                return;
            }
            if (blocks_.empty()) {
                // Re-check the clock at least every 50 ms: an injected clock moves without notice.
                uint64_t wait = uint64_t{kRealTimePollMs} * 1000000ull;
                if (!timers_.empty()) {
                    uint64_t next = UINT64_MAX;
                    for (const auto& t : timers_) next = std::min(next, t.deadline);
                    const uint64_t now = hostClock().now();
                    // A timer 3 ms away gives a 3 ms wait, one 80 ms away leaves the 10 ms poll in
                    // force, and one already due gives 0. Testing next > now keeps the unsigned
                    // subtraction from wrapping.
                    wait = std::min(wait, next > now ? std::min<uint64_t>(next - now, 50000000ull) : 0);
                }
                // A real-time call posted since deliver() signals nothing, so it is looked for
                // here before sleeping.
                if (wait > 0 && !realTime_.pending()) wake_.wait_for(lock, std::chrono::nanoseconds(wait));
                continue;
            }
            // Takes one block per turn, unlike runPending(), so a stop() made by a block holds
            // before the next one.
            block = std::move(blocks_.front());
            blocks_.pop_front();
        }
        if (block) block();
    }
}

void MainQueue::stop() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopRequested_ = true;
    }
    wake_.notify_all();
}

size_t MainQueue::pendingCount() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return blocks_.size();
}

void dispatchOnMainThreadIfNecessary(MainQueue::Block block) {
    MainQueue& q = MainQueue::shared();
    if (q.isMainThread()) {
        // Runs ahead of anything already queued, so order against earlier async() blocks is not
        // kept.
        if (block) block();
    } else {
        q.async(std::move(block));
    }
}

}  // namespace platform
