// SPDX-License-Identifier: GPL-3.0-or-later
// What audio threads hand to the main thread: the bounded queue under the mailbox, the mailbox's
// delivery, dropping and cancelling, and the main queue that delivers it.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "foundation/BoundedQueue.h"
#include "foundation/MainQueue.h"
#include "foundation/RealTimeMailbox.h"

using platform::BoundedQueue;
using platform::MainQueue;
using platform::RealTimeMailbox;

namespace {
struct Item {
    int producer;
    int serial;
};

// Records what a delivered call was given.
struct Target {
    std::vector<std::pair<uint64_t, uint64_t>> calls;
    static void record(void* self, uint64_t a, uint64_t b) { static_cast<Target*>(self)->calls.emplace_back(a, b); }
};
}  // namespace

TEST(BoundedQueue, EveryRecordOfSeveralProducersArrivesOnceAndInEachProducersOrder) {
    BoundedQueue<Item> q(64);  // much smaller than what passes through it
    constexpr int kProducers = 4, kEach = 20000;
    std::atomic<int> done{0};
    std::vector<std::thread> producers;
    for (int p = 0; p < kProducers; ++p)
        producers.emplace_back([&, p] {
            for (int i = 0; i < kEach; ++i)
                while (!q.push(Item{p, i})) std::this_thread::yield();
            done.fetch_add(1);
        });
    std::vector<int> next(kProducers, 0);
    int received = 0;
    Item item{};
    while (received < kProducers * kEach) {
        if (!q.pop(item)) continue;
        ASSERT_EQ(item.serial, next[static_cast<size_t>(item.producer)]) << "producer " << item.producer;
        ++next[static_cast<size_t>(item.producer)];
        ++received;
    }
    for (auto& t : producers) t.join();
    EXPECT_FALSE(q.pop(item));
    EXPECT_TRUE(q.empty());
}

TEST(BoundedQueue, AFullRingRefusesAndTakesAgainOnceEmptied) {
    BoundedQueue<int> q(5);
    ASSERT_EQ(q.capacity(), 8u);
    for (int i = 0; i < 8; ++i) EXPECT_TRUE(q.push(i));
    EXPECT_FALSE(q.push(8));
    int v = -1;
    EXPECT_TRUE(q.pop(v));
    EXPECT_EQ(v, 0);
    EXPECT_TRUE(q.push(8));
    for (int want = 1; want <= 8; ++want) {
        ASSERT_TRUE(q.pop(v));
        EXPECT_EQ(v, want);
    }
}

TEST(RealTimeMailbox, DeliversInOrderDropsWhenFullAndNeverRunsACancelledTargetsCalls) {
    RealTimeMailbox box(4);
    Target kept, gone;
    EXPECT_TRUE(box.post(&Target::record, &kept, 1, 10));
    EXPECT_TRUE(box.post(&Target::record, &gone, 2, 20));
    EXPECT_TRUE(box.post(&Target::record, &kept, 3, 30));
    EXPECT_TRUE(box.post(&Target::record, &gone, 4, 40));
    EXPECT_FALSE(box.post(&Target::record, &kept, 5, 50));  // full: dropped and counted
    EXPECT_EQ(box.dropped(), 1u);
    box.cancel(&gone);
    EXPECT_TRUE(box.pending());
    EXPECT_EQ(box.deliver(), 4u);
    EXPECT_EQ(kept.calls, (std::vector<std::pair<uint64_t, uint64_t>>{{1, 10}, {3, 30}}));
    EXPECT_TRUE(gone.calls.empty());
    EXPECT_FALSE(box.pending());
}

TEST(RealTimeMailbox, TheMainQueueDeliversWhatAnotherThreadPosted) {
    MainQueue& q = MainQueue::shared();
    q.runUntilIdle();
    Target t;
    std::thread([&] { EXPECT_TRUE(q.postFromRealTime(&Target::record, &t, 7, 8)); }).join();
    EXPECT_TRUE(t.calls.empty());  // nothing runs until the main thread looks
    q.runUntilIdle();
    EXPECT_EQ(t.calls, (std::vector<std::pair<uint64_t, uint64_t>>{{7, 8}}));

    // A loop that runs (and sleeps) on its own looks within its poll, though nobody woke it.
    MainQueue own;
    std::atomic<int> ran{0};
    std::thread loop([&] { own.run(); });
    own.postFromRealTime([](void* n, uint64_t, uint64_t) { static_cast<std::atomic<int>*>(n)->fetch_add(1); }, &ran);
    for (int i = 0; i < 500 && ran.load() == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    own.stop();
    loop.join();
    EXPECT_EQ(ran.load(), 1);
}
