// SPDX-License-Identifier: GPL-3.0-or-later
#include "Locks.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

// Runs `f` on another thread and returns its result, so try-lock results are not the
// owner's own recursion rules.
template <class F>
bool fromOtherThread(F f) {
    bool result = false;
    // Joining at once orders the write to `result` before the read below, so a plain bool is
    // enough, and the captured references outlive the thread.
    std::thread([&] { result = f(); }).join();
    return result;
}

TEST(RWMutex, ReadersShareWritersExclude) {
    RWMutex m;
    m.rlock();
    EXPECT_TRUE(fromOtherThread([&] {
        const bool got = m.tryrlock();
        // The shared lock must be given back by the thread that took it; left held, it would make
        // the `wlock` below wait forever.
        if (got) m.runlock();
        return got;
    }));
    EXPECT_FALSE(fromOtherThread([&] { return m.trywlock(); }));
    m.runlock();

    m.wlock();
    EXPECT_FALSE(fromOtherThread([&] { return m.tryrlock(); }));
    EXPECT_FALSE(fromOtherThread([&] { return m.trywlock(); }));
    m.wunlock();

    EXPECT_TRUE(m.trywlock());
    m.wunlock();
}

TEST(Mutex, SecondLockerWaitsForRelease) {
    Mutex m;
    std::atomic<bool> entered{false};
    m.lock();
    std::thread other([&] {
        m.lock();
        entered = true;
        m.unlock();
    });
    // A late start of the other thread cannot fail this test: `entered` then simply stays false.
    // The pause only gives a lock that fails to exclude time to show.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(entered.load());
    m.unlock();
    other.join();
    EXPECT_TRUE(entered.load());
}

TEST(Mutex, GuardsSharedCounter) {
    Mutex m;
    // Deliberately not atomic: overlapping increments would lose updates and leave the total under
    // 2 * 100000.
    long counter = 0;
    auto work = [&] {
        for (int i = 0; i < 100000; ++i) {
            m.lock();
            ++counter;
            m.unlock();
        }
    };
    std::thread a(work), b(work);
    a.join();
    b.join();
    EXPECT_EQ(counter, 200000);
}

void* storeArgument(void* argument) {
    // The delay keeps the value at 0 for a while, so a caller that returned without joining would
    // read 0, not 42.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    static_cast<std::atomic<int>*>(argument)->store(42);
    return nullptr;
}

TEST(Thread, RunsFunctionAndWaitJoins) {
    std::atomic<int> value{0};
    Thread t(storeArgument, &value);
    EXPECT_EQ(t.wait(true), 0);
    EXPECT_EQ(value.load(), 42);
    EXPECT_EQ(t.wait(true), 0);  // a joined thread is left alone
}

TEST(Thread, DestructorJoinsRunningThread) {
    std::atomic<int> value{0};
    { Thread t(storeArgument, &value); }
    EXPECT_EQ(value.load(), 42);
}

}  // namespace
