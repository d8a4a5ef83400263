/*
 * Gives the process one main thread that runs the main queue, and lets other threads have work
 * done on it. run() calls start() first, then queues the work and blocks its caller until the work
 * has finished or thrown.
 */
#include "PluginMainThread.h"

#include <condition_variable>
#include <cstdio>
#include <exception>
#include <mutex>
#include <thread>

#include "foundation/MainQueue.h"

namespace corvan::lv2 {

void PluginMainThread::start() {
    static std::once_flag once;
    std::call_once(once, [] {
        std::mutex mutex;
        std::condition_variable ready;
        bool named = false;
        std::thread([&] {
            platform::MainQueue& queue = platform::MainQueue::shared();
            queue.setMainThread();
            {
                // Notifying under the lock keeps the waiter from returning, and destroying these
                // locals of its stack, before notify_one() is done.
                std::lock_guard<std::mutex> lock(mutex);
                named = true;
                ready.notify_one();
            }
            queue.run();
        }).detach();
        // Nothing may be queued for the main thread before it has named itself.
        std::unique_lock<std::mutex> lock(mutex);
        ready.wait(lock, [&] { return named; });
    });
}

void PluginMainThread::run(const std::function<void()>& work) {
    start();
    platform::MainQueue& queue = platform::MainQueue::shared();
    // Queueing from the main thread and then waiting would deadlock. Called directly, the work's
    // exceptions reach the caller; queued work has them printed instead.
    if (queue.isMainThread()) {
        work();
        return;
    }
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
    queue.async([&] {
        try {
            work();
        } catch (const std::exception& e) {
            fprintf(stderr, "corvan.lv2: %s\n", e.what());
        } catch (...) {
            fprintf(stderr, "corvan.lv2: an unknown error on the main thread\n");
        }
        std::lock_guard<std::mutex> lock(mutex);
        finished = true;
        done.notify_one();
    });
    std::unique_lock<std::mutex> lock(mutex);
    done.wait(lock, [&] { return finished; });
}

}  // namespace corvan::lv2
