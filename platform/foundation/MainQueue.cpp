#include "MainQueue.h"

namespace platform {

namespace {
// Taken during static initialisation, which runs on the thread that starts the process.
const std::thread::id gProcessThread = std::this_thread::get_id();
}  // namespace

MainQueue& MainQueue::shared() {
    static MainQueue* queue = new MainQueue();  // lives through exit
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
    std::lock_guard<std::mutex> lock(mutex_);
    return std::this_thread::get_id() == mainThread_;
}

void MainQueue::setMainThread(std::thread::id id) {
    std::lock_guard<std::mutex> lock(mutex_);
    mainThread_ = id;
}

size_t MainQueue::runPending() {
    std::deque<Block> batch;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        batch.swap(blocks_);
    }
    for (auto& b : batch)
        if (b) b();
    return batch.size();
}

size_t MainQueue::runUntilIdle() {
    size_t total = 0;
    for (size_t n = runPending(); n > 0; n = runPending()) total += n;
    return total;
}

void MainQueue::run() {
    for (;;) {
        Block block;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            wake_.wait(lock, [&] { return stopRequested_ || !blocks_.empty(); });
            if (stopRequested_) {
                stopRequested_ = false;
                return;
            }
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
        if (block) block();
    } else {
        q.async(std::move(block));
    }
}

}  // namespace platform
