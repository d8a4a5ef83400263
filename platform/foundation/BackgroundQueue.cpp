// SPDX-License-Identifier: GPL-3.0-or-later
#include "foundation/BackgroundQueue.h"

namespace platform {

// Runs posted blocks one at a time, in posting order, on a single worker thread. async appends
// under the mutex and wakes loop, which takes the front block and runs it with the mutex released,
// so a block may itself post more. The destructor raises the stop flag and joins, which waits for
// the queue to drain.
BackgroundQueue& BackgroundQueue::global() {
    static BackgroundQueue queue;
    return queue;
}

BackgroundQueue::BackgroundQueue() : worker_([this] { loop(); }) {}

BackgroundQueue::~BackgroundQueue() {
    {
        std::lock_guard<std::mutex> hold(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    worker_.join();
}

void BackgroundQueue::async(Block block) {
    {
        std::lock_guard<std::mutex> hold(mutex_);
        blocks_.push_back(std::move(block));
    }
    wake_.notify_one();
}

void BackgroundQueue::waitUntilIdle() {
    std::unique_lock<std::mutex> hold(mutex_);
    // An empty deque is not enough: loop pops a block before running it, and running_ covers that
    // one until it returns.
    idle_.wait(hold, [this] { return blocks_.empty() && !running_; });
}

void BackgroundQueue::loop() {
    std::unique_lock<std::mutex> hold(mutex_);
    for (;;) {
        wake_.wait(hold, [this] { return stopping_ || !blocks_.empty(); });
        // Whatever was posted still runs before the queue goes away.
        if (blocks_.empty()) return;
        Block block = std::move(blocks_.front());
        blocks_.pop_front();
        running_ = true;
        hold.unlock();
        try {
            block();
        } catch (...) {
            // A failing block must not take the queue down with it.
        }
        hold.lock();
        running_ = false;
        if (blocks_.empty()) idle_.notify_all();
    }
}

}  // namespace platform
