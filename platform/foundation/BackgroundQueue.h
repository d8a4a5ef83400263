// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The global background queue: blocks posted from any thread run one after another on a worker
// thread of their own, away from the main thread (file copies, cloud writes). waitUntilIdle lets a
// test (or an orderly exit) wait until everything posted so far has run.

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace platform {

class BackgroundQueue {
public:
    using Block = std::function<void()>;
    static BackgroundQueue& global();

    BackgroundQueue();
    ~BackgroundQueue();
    BackgroundQueue(const BackgroundQueue&) = delete;
    BackgroundQueue& operator=(const BackgroundQueue&) = delete;

    void async(Block block);
    // Returns when every block posted before (and the blocks they post) has run.
    void waitUntilIdle();

private:
    void loop();

    std::mutex mutex_;
    std::condition_variable wake_, idle_;
    std::deque<Block> blocks_;
    bool running_ = false;
    bool stopping_ = false;
    std::thread worker_;
};

}  // namespace platform
