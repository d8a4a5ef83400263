// SPDX-License-Identifier: GPL-3.0-or-later
#include "PluginMainThread.h"

#include <pthread.h>

#include <condition_variable>
#include <cstdlib>
#include <exception>
#include <mutex>
#include <new>
#include <thread>

#include "HostLog.h"
#include "foundation/LogSink.h"
#include "foundation/MainQueue.h"

namespace corvan::lv2 {

namespace {

// Function-local statics and plain globals only: std::call_once goes through thread-locals of
// libstdc++, dynamic TLS in an object a host dlopens.
std::mutex& lifeMutex() {
    static std::mutex* mutex = new std::mutex;  // never destroyed: the exit handler still takes it
    return *mutex;
}
std::thread* gThread = nullptr;
int gHolders = 0;
bool gHandlersRegistered = false;

void startLocked() {
    if (gThread) return;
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
    // Nothing may be queued for the main thread before it has named itself.
    std::unique_lock<std::mutex> lock(mutex);
    ready.wait(lock, [&] { return named; });
}

void stopLocked() {
    if (!gThread) return;
    platform::MainQueue::shared().stop();
    if (gThread->get_id() == std::this_thread::get_id()) {
        gThread->detach();  // the last hold let go from a block of its own: it ends after the block
    } else {
        if (gThread->joinable()) gThread->join();
        // Its id may be another thread's from now on.
        platform::MainQueue::shared().setMainThread(std::thread::id());
    }
    delete gThread;
    gThread = nullptr;
}

// At exit the thread is stopped before the static objects it may reach go: a timer still queued
// would otherwise wake it among destroyed objects. Registered after those objects were made, so it
// runs before their destructors.
void stopAtExit() {
    std::lock_guard<std::mutex> lock(lifeMutex());
    stopLocked();
}

// A child of a fork has the parent's memory but none of its threads. So that it finds no lock of
// ours held, the thread is parked in a block of its own while the process forks (holding neither
// the queue's lock nor the life lock); in the child the parent's thread object is not this
// process's to join, and the next block starts a thread of the child's own.
struct Park {
    std::mutex mutex;
    std::condition_variable changed;
    bool parked = false, released = false;
};
Park* gPark = nullptr;

void parkForFork() {
    lifeMutex().lock();  // released after the fork, in either process
    if (!gThread || gThread->get_id() == std::this_thread::get_id()) return;
    Park* park = new Park;
    gPark = park;
    platform::MainQueue::shared().async([park] {
        std::unique_lock<std::mutex> lock(park->mutex);
        park->parked = true;
        park->changed.notify_all();
        park->changed.wait(lock, [park] { return park->released; });
        lock.unlock();
        delete park;
    });
    std::unique_lock<std::mutex> lock(park->mutex);
    park->changed.wait(lock, [park] { return park->parked; });
}

void releaseAfterFork() {
    if (Park* park = gPark) {
        gPark = nullptr;
        std::lock_guard<std::mutex> lock(park->mutex);
        park->released = true;
        park->changed.notify_all();
    }
    lifeMutex().unlock();
}

void forgetInChild() {
    // The park and the thread are the parent's: left alone (a few bytes of the child's memory).
    gPark = nullptr;
    gThread = nullptr;
    new (&lifeMutex()) std::mutex;
}

void registerHandlersLocked() {
    if (gHandlersRegistered) return;
    gHandlersRegistered = true;
    std::atexit(stopAtExit);
    pthread_atfork(parkForFork, releaseAfterFork, forgetInChild);
}

}  // namespace

void PluginMainThread::start() {
    std::lock_guard<std::mutex> lock(lifeMutex());
    registerHandlersLocked();
    startLocked();
}

bool PluginMainThread::running() {
    std::lock_guard<std::mutex> lock(lifeMutex());
    return gThread != nullptr;
}

PluginMainThread::Hold::Hold() {
    std::lock_guard<std::mutex> lock(lifeMutex());
    registerHandlersLocked();
    ++gHolders;
    startLocked();
}

PluginMainThread::Hold::~Hold() {
    std::lock_guard<std::mutex> lock(lifeMutex());
    if (--gHolders == 0) stopLocked();
}

void PluginMainThread::run(const std::function<void()>& work) {
    platform::MainQueue& queue = platform::MainQueue::shared();
    // Before start(): a block on the thread never waits for the lock a host thread ending the
    // thread holds.
    if (queue.isMainThread()) {
        work();
        return;
    }
    start();
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
    queue.async([&] {
        try {
            work();
        } catch (const std::exception& e) {
            corvan::plugin::logf(platform::LogLevel::Error, "%s\n", e.what());
        } catch (...) {
            corvan::plugin::logf(platform::LogLevel::Error, "an unknown error on the main thread\n");
        }
        std::lock_guard<std::mutex> lock(mutex);
        finished = true;
        done.notify_one();
    });
    std::unique_lock<std::mutex> lock(mutex);
    done.wait(lock, [&] { return finished; });
}

}  // namespace corvan::lv2
