// SPDX-License-Identifier: GPL-3.0-or-later
#include "PluginMainThread.h"

#include <condition_variable>
#include <cstdlib>
#include <exception>
#include <mutex>
#include <thread>

#include "foundation/LogSink.h"
#include "foundation/MainQueue.h"

namespace corvan::lv2 {

namespace {

std::thread* gThread = nullptr;  // never deleted: it lives as long as the process

// At exit the thread is stopped before the static objects it may reach go: a timer still queued
// would otherwise wake it among destroyed objects. Registered after those objects were made, so it
// runs before their destructors.
void stopAtExit() {
    if (!gThread || !gThread->joinable()) return;
    platform::MainQueue::shared().stop();
    if (gThread->get_id() == std::this_thread::get_id())
        gThread->detach();  // exit() called from a block of its own
    else
        gThread->join();
}

}  // namespace

void PluginMainThread::start() {
    // Once, through a function-local static: std::call_once goes through thread-locals of
    // libstdc++, dynamic TLS in an object a host dlopens.
    static const bool started = [] {
        std::mutex mutex;
        std::condition_variable ready;
        bool named = false;
        platform::MainQueue& queue = platform::MainQueue::shared();
        gThread = new std::thread([&] {
            queue.setMainThread();
            {
                std::lock_guard<std::mutex> lock(mutex);
                named = true;
                ready.notify_one();
            }
            queue.run();
        });
        std::atexit(stopAtExit);
        // Nothing may be queued for the main thread before it has named itself.
        std::unique_lock<std::mutex> lock(mutex);
        ready.wait(lock, [&] { return named; });
        return true;
    }();
    (void)started;
}

void PluginMainThread::run(const std::function<void()>& work) {
    start();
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
            platform::log(platform::LogLevel::Error, "corvan.lv2: %s\n", e.what());
        } catch (...) {
            platform::log(platform::LogLevel::Error, "corvan.lv2: an unknown error on the main thread\n");
        }
        std::lock_guard<std::mutex> lock(mutex);
        finished = true;
        done.notify_one();
    });
    std::unique_lock<std::mutex> lock(mutex);
    done.wait(lock, [&] { return finished; });
}

}  // namespace corvan::lv2
