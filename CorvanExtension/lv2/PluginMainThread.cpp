#include "PluginMainThread.h"

#include <condition_variable>
#include <cstdio>
#include <exception>
#include <mutex>
#include <thread>

#include "foundation/MainQueue.h"

namespace corvan::lv2 {

namespace {

std::mutex gMutex;
int gUsers = 0;
std::thread* gThread = nullptr;

}  // namespace

void PluginMainThread::acquire() {
    std::lock_guard<std::mutex> hold(gMutex);
    if (gUsers++ > 0) return;
    std::mutex started;
    std::condition_variable ready;
    bool running = false;
    gThread = new std::thread([&] {
        platform::MainQueue& queue = platform::MainQueue::shared();
        queue.setMainThread();
        {
            std::lock_guard<std::mutex> lock(started);
            running = true;
        }
        ready.notify_one();
        queue.run();
    });
    // Nothing may be queued for the main thread before it has named itself.
    std::unique_lock<std::mutex> lock(started);
    ready.wait(lock, [&] { return running; });
}

void PluginMainThread::release() {
    // Held throughout, so a new first instance cannot start a thread while this one stops.
    std::lock_guard<std::mutex> hold(gMutex);
    if (gUsers == 0 || --gUsers > 0) return;
    std::thread* thread = gThread;
    gThread = nullptr;
    platform::MainQueue::shared().stop();
    if (thread && thread->joinable()) {
        if (thread->get_id() == std::this_thread::get_id())
            thread->detach();  // released from a block of its own: it ends when that block returns
        else
            thread->join();
    }
    delete thread;
}

void PluginMainThread::run(const std::function<void()>& work) {
    platform::MainQueue& queue = platform::MainQueue::shared();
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
