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
#include "foundation/ProcessShared.h"

namespace corvan::lv2 {

namespace {

struct Park;

// The thread's life, one for the process (the panel's object adopts the sound object's).
// Function-local statics only: std::call_once goes through thread-locals of libstdc++, dynamic TLS
// in an object a host dlopens.
struct Life {
    std::mutex mutex;  // never destroyed: the exit handler still takes it
    std::thread* thread = nullptr;
    int holders = 0;
    bool handlersRegistered = false;
    Park* park = nullptr;
};
Life& life() {
    static Life* l = &platform::ProcessShared::get<Life>("PluginMainThread", [] { return new Life; });
    return *l;
}

void startLocked() {
    if (life().thread) return;
    std::mutex mutex;
    std::condition_variable ready;
    bool named = false;
    platform::MainQueue& queue = platform::MainQueue::shared();
    life().thread = new std::thread([&] {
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
    if (!life().thread) return;
    platform::MainQueue::shared().stop();
    if (life().thread->get_id() == std::this_thread::get_id()) {
        life().thread->detach();  // the last hold let go from a block of its own: it ends after the block
    } else {
        if (life().thread->joinable()) life().thread->join();
        // Its id may be another thread's from now on.
        platform::MainQueue::shared().setMainThread(std::thread::id());
    }
    delete life().thread;
    life().thread = nullptr;
}

// At exit the thread is stopped before the static objects it may reach go: a timer still queued
// would otherwise wake it among destroyed objects. Registered after those objects were made, so it
// runs before their destructors.
void stopAtExit() {
    std::lock_guard<std::mutex> lock(life().mutex);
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

void parkForFork() {
    life().mutex.lock();  // released after the fork, in either process
    if (!life().thread || life().thread->get_id() == std::this_thread::get_id()) return;
    Park* park = new Park;
    life().park = park;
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
    if (Park* park = life().park) {
        life().park = nullptr;
        std::lock_guard<std::mutex> lock(park->mutex);
        park->released = true;
        park->changed.notify_all();
    }
    life().mutex.unlock();
}

void forgetInChild() {
    // The park and the thread are the parent's: left alone (a few bytes of the child's memory).
    life().park = nullptr;
    life().thread = nullptr;
    new (&life().mutex) std::mutex;
}

void registerHandlersLocked() {
    if (life().handlersRegistered) return;
    life().handlersRegistered = true;
    std::atexit(stopAtExit);
    pthread_atfork(parkForFork, releaseAfterFork, forgetInChild);
}

}  // namespace

void PluginMainThread::start() {
    std::lock_guard<std::mutex> lock(life().mutex);
    registerHandlersLocked();
    startLocked();
}

bool PluginMainThread::running() {
    std::lock_guard<std::mutex> lock(life().mutex);
    return life().thread != nullptr;
}

PluginMainThread::Hold::Hold() {
    std::lock_guard<std::mutex> lock(life().mutex);
    registerHandlersLocked();
    ++life().holders;
    startLocked();
}

PluginMainThread::Hold::~Hold() {
    std::lock_guard<std::mutex> lock(life().mutex);
    if (--life().holders == 0) stopLocked();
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
