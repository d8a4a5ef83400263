// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <future>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "foundation/CircularBuffer.h"
#include "foundation/HostClock.h"
#include "foundation/MainQueue.h"
#include "foundation/NotificationCenter.h"
#include "foundation/RandomSource.h"

namespace {

using platform::CircularBuffer;
using platform::ManualClock;
using platform::RandomSource;

// ---------------------------------------------------------------------------------------------
// Host clock

TEST(HostClock, ScopedManualClockIsInstalledAndRestored) {
    // The cast gives null if the installed clock is of another type, so this stops the test when
    // something else is already in place.
    ASSERT_NE(dynamic_cast<platform::MonotonicClock*>(&platform::hostClock()), nullptr);
    // Kept until after the manual clock is gone, to check that real time did not run backwards
    // across the swap.
    const uint64_t t0 = platform::absoluteTime();
    EXPECT_GE(platform::absoluteTime(), t0);
    {
        ManualClock manual(100);
        // Declared after `manual`, so it is destroyed first: the global clock is put back before
        // the object it pointed at goes away.
        platform::ScopedHostClock scoped(manual);
        EXPECT_EQ(&platform::hostClock(), &manual);
        EXPECT_EQ(platform::absoluteTime(), 100u);
        manual.advance(5);
        EXPECT_EQ(platform::absoluteTime(), 105u);
        // One tick is a nanosecond here: 0.5 s adds 500,000,000 to the 105 already there.
        manual.advanceSeconds(0.5);
        EXPECT_EQ(platform::absoluteTime(), 500'000'105u);
        // Setting may also move the clock backwards, from 500,000,105 to 7.
        manual.set(7);
        EXPECT_EQ(platform::absoluteTime(), 7u);
        const platform::Timebase tb = platform::timebaseInfo();
        EXPECT_EQ(tb.numer, 1u);
        EXPECT_EQ(tb.denom, 1u);
    }
    EXPECT_NE(dynamic_cast<platform::MonotonicClock*>(&platform::hostClock()), nullptr);
    EXPECT_GE(platform::absoluteTime(), t0);
}

TEST(HostClock, SetNullRestoresMonotonic) {
    ManualClock manual(1);
    // Nothing restores this by itself, and the clock is a local. The checks up to the reset are
    // EXPECT, not ASSERT, because an early return would leave the global pointer on a destroyed
    // object.
    platform::setHostClock(&manual);
    EXPECT_EQ(&platform::hostClock(), &manual);
    platform::setHostClock(nullptr);
    EXPECT_NE(dynamic_cast<platform::MonotonicClock*>(&platform::hostClock()), nullptr);
}

// ---------------------------------------------------------------------------------------------
// Random source

std::vector<uint32_t> draws(RandomSource& r, int n) {
    // The generator comes in by reference, so each call carries on where the last one stopped.
    std::vector<uint32_t> out;
    for (int i = 0; i < n; ++i) out.push_back(r.next32());
    return out;
}

TEST(RandomSource, SameSeedGivesSameSequence) {
    // `c` differs by one only, to show that neighbouring seeds do not share a sequence.
    RandomSource a(1234), b(1234), c(1235);
    const auto first = draws(a, 64);
    EXPECT_EQ(first, draws(b, 64));
    EXPECT_NE(first, draws(c, 64));
    // A set drops duplicates, so equal sizes mean that all 64 draws differ. The seed is fixed, so
    // the outcome does not vary from run to run.
    EXPECT_EQ(std::set<uint32_t>(first.begin(), first.end()).size(), first.size());

    a.seed(1234);
    EXPECT_EQ(draws(a, 64), first);

    platform::seedRandom(99);
    // The two declarators are initialised from left to right, so the replay below has to draw in
    // the same order to get the same numbers.
    const uint32_t x = platform::random32(), y = platform::randomUniform(1000);
    platform::seedRandom(99);
    EXPECT_EQ(platform::random32(), x);
    EXPECT_EQ(platform::randomUniform(1000), y);
}

TEST(RandomSource, UniformStaysBelowBound) {
    RandomSource r(42);
    // The last two bounds strain 32-bit arithmetic. 2^32 divided by 0x80000001 leaves a remainder
    // of 0x7FFFFFFF, so a generator that rejects the uneven rest of its range discards nearly half
    // its raw draws there.
    for (uint32_t bound : {2u, 3u, 7u, 10u, 1000u, 0x80000001u, 0xFFFFFFFFu}) {
        // ASSERT ends the test at the first bad value instead of reporting up to 2000 of them for
        // each bound.
        for (int i = 0; i < 2000; ++i) ASSERT_LT(r.uniform(bound), bound) << "bound " << bound;
    }
}

TEST(RandomSource, UniformCoversEveryValueOfSmallBound) {
    RandomSource r(7);
    for (uint32_t bound : {2u, 3u, 5u, 7u, 16u}) {
        std::vector<int> seen(bound, 0);
        // The result is used directly as an index, so this relies on the draw staying below the
        // bound. Even for 16 values, 2000 draws give about 125 each, so a count of zero is no
        // matter of luck.
        for (int i = 0; i < 2000; ++i) ++seen[r.uniform(bound)];
        for (uint32_t v = 0; v < bound; ++v) EXPECT_GT(seen[v], 0) << "value " << v << " of bound " << bound;
    }
}

TEST(RandomSource, UniformOfZeroOrOneIsZero) {
    RandomSource r(5);
    for (int i = 0; i < 100; ++i) {
        // No value lies below zero, so a bound of 0 has to be answered specially; it shares the
        // answer of bound 1.
        EXPECT_EQ(r.uniform(0), 0u);
        EXPECT_EQ(r.uniform(1), 0u);
    }
}

// ---------------------------------------------------------------------------------------------
// Circular buffer

class CircularBufferTest : public ::testing::Test {
protected:
    static constexpr size_t kLength = 16;
    // A fatal failure in SetUp makes gtest skip the test body, so the tests may take an
    // initialised ring for granted.
    void SetUp() override { ASSERT_TRUE(ring.init(kLength)); }

    // Writes `n` bytes counting up from `first`.
    bool produceSequence(uint8_t first, size_t n) {
        std::vector<uint8_t> data(n);
        for (size_t i = 0; i < n; ++i) data[i] = static_cast<uint8_t>(first + i);
        return ring.produceBytes(data.data(), n);
    }
    std::vector<uint8_t> peek(size_t n) {
        // 0xEE is a byte that no test of this fixture produces, so a position the ring failed to
        // fill shows up as a mismatch.
        std::vector<uint8_t> out(n, 0xEE);
        // EXPECT because ASSERT returns without a value and does not compile in a function that
        // returns one.
        EXPECT_TRUE(ring.peekBytes(out.data(), n));
        return out;
    }
    static std::vector<uint8_t> sequence(uint8_t first, size_t n) {
        std::vector<uint8_t> out(n);
        for (size_t i = 0; i < n; ++i) out[i] = static_cast<uint8_t>(first + i);
        return out;
    }

    // gtest builds a new fixture for each test, so no bytes or positions carry over from one to
    // the next.
    CircularBuffer ring;
};

TEST_F(CircularBufferTest, ProducePeekConsume) {
    EXPECT_EQ(ring.length(), kLength);
    EXPECT_EQ(ring.space(), kLength);
    ASSERT_TRUE(produceSequence(0, 10));
    EXPECT_EQ(ring.fillCount(), 10u);
    EXPECT_EQ(ring.space(), 6u);
    EXPECT_EQ(peek(10), sequence(0, 10));
    EXPECT_EQ(ring.fillCount(), 10u);  // peeking leaves the bytes in place

    ring.consume(4);
    EXPECT_EQ(ring.fillCount(), 6u);
    EXPECT_EQ(peek(6), sequence(4, 6));

    uint8_t more[7];
    // A peek is all or nothing: with six bytes held, asking for seven fails instead of giving a
    // short read.
    EXPECT_FALSE(ring.peekBytes(more, 7));
    ring.consume(100);  // clamps to what is there
    EXPECT_EQ(ring.fillCount(), 0u);
    EXPECT_TRUE(ring.peekBytes(more, 0));
}

TEST_F(CircularBufferTest, FullRingRefusesAndWritesNothing) {
    ASSERT_TRUE(produceSequence(0, 10));
    // 10 + 7 is one byte more than the 16 there are, and the whole write is refused, not just its
    // last byte.
    EXPECT_FALSE(produceSequence(100, 7));
    EXPECT_EQ(ring.fillCount(), 10u);
    // The head did not move: the next accepted bytes follow the first ones directly.
    ASSERT_TRUE(produceSequence(10, 6));
    EXPECT_EQ(ring.space(), 0u);
    EXPECT_FALSE(produceSequence(200, 1));
    EXPECT_EQ(peek(16), sequence(0, 16));
}

TEST_F(CircularBufferTest, RecordStraddlingTheEndArrivesIntact) {
    ASSERT_TRUE(produceSequence(0, 12));
    // Empties the ring but leaves its position at offset 12, so that the next write has to cross
    // the end.
    ring.consume(12);
    ASSERT_TRUE(produceSequence(50, 10));  // 4 bytes at the end, 6 at the start
    EXPECT_EQ(peek(10), sequence(50, 10));
    // The read position is now 12 + 3 = 15, so the seven bytes left still cross the end: one
    // before it, six after.
    ring.consume(3);
    EXPECT_EQ(peek(7), sequence(53, 7));
    // Both positions now stand at (12 + 10) mod 16 = 6, so the full write below splits into ten
    // bytes and six.
    ring.consume(7);
    ASSERT_TRUE(produceSequence(80, 16));  // whole ring, starting mid-storage
    EXPECT_EQ(peek(16), sequence(80, 16));
}

TEST_F(CircularBufferTest, CleanedUpRingAcceptsNothing) {
    ASSERT_TRUE(produceSequence(0, 4));
    ring.cleanup();
    EXPECT_EQ(ring.length(), 0u);
    EXPECT_EQ(ring.fillCount(), 0u);
    EXPECT_FALSE(produceSequence(0, 1));
    uint8_t b;
    EXPECT_FALSE(ring.peekBytes(&b, 1));
    // There is nothing to compare: consuming from a ring without storage just has to return.
    ring.consume(1);
}

TEST(CircularBufferThreads, SingleProducerSingleConsumerKeepsOrder) {
    constexpr uint64_t kCount = 100000;
    CircularBuffer ring;
    // Not a multiple of the record size, so records keep straddling the end.
    ASSERT_TRUE(ring.init(60));

    // Seven 8-byte records fill 56 of the 60 bytes, so the eighth starts at offset 56 and is split
    // four and four.
    std::thread producer([&] {
        for (uint64_t i = 0; i < kCount; ++i) {
            while (!ring.produceBytes(&i, sizeof i)) std::this_thread::yield();
        }
    });

    uint64_t expected = 0;
    // Counted and checked after the join. An ASSERT inside the loop would return while the
    // producer is still joinable, and destroying such a std::thread terminates the program.
    uint64_t mismatches = 0;
    while (expected < kCount) {
        uint64_t value;
        if (!ring.peekBytes(&value, sizeof value)) {
            std::this_thread::yield();
            continue;
        }
        if (value != expected) ++mismatches;
        // Only after the copy is out may the space be given back, since the producer can overwrite
        // it from then on.
        ring.consume(sizeof value);
        ++expected;
    }
    producer.join();
    EXPECT_EQ(mismatches, 0u);
    EXPECT_EQ(ring.fillCount(), 0u);
}

// ---------------------------------------------------------------------------------------------
// Notification centre

using platform::Notification;
using platform::NotificationCenter;
using platform::NotificationValue;

// Records "observer:name" for every delivery it sees, with the delivering thread.
struct Deliveries {
    // Both vectors grow together, so the same index in each means the same delivery. There is no
    // lock: the tests never let two deliveries overlap.
    std::vector<std::string> seen;
    std::vector<std::thread::id> threads;
    NotificationCenter::Observer as(const std::string& who) {
        // `who` is copied because the caller's string may be a temporary. `this` is a bare
        // pointer, so the object must stay alive and in place for as long as a notification can
        // reach the observer.
        return [this, who](const Notification& n) {
            seen.push_back(who + ":" + n.name);
            threads.push_back(std::this_thread::get_id());
        };
    }
};

TEST(NotificationCenter, DeliversSynchronouslyInObserverOrderAndFiltersByName) {
    NotificationCenter center;
    Deliveries d;
    // The catch-all is registered between the two "A" observers, so the expected order shows that
    // it keeps its place instead of being served before or after the named ones.
    center.addObserver("A", d.as("first"));
    center.addObserver("", d.as("all"));  // an empty name observes every notification
    center.addObserver("B", d.as("b"));
    center.addObserver("A", d.as("second"));
    EXPECT_EQ(center.observerCount(), 4u);

    center.post("A");
    // Delivered before post returns.
    EXPECT_EQ(d.seen, (std::vector<std::string>{"first:A", "all:A", "second:A"}));
    center.post("B");
    center.post("C");
    center.post("a");  // names are exact
    EXPECT_EQ(d.seen, (std::vector<std::string>{"first:A", "all:A", "second:A", "all:B", "b:B", "all:C", "all:a"}));

    // On the posting thread, whichever it is.
    std::thread::id poster;
    std::thread([&] {
        poster = std::this_thread::get_id();
        center.post("B");
    }).join();
    // Seven deliveries came from this thread (indices 0 to 6) and two from the other, where "B"
    // reaches "all" and "b". ASSERT, since the indices below need them.
    ASSERT_EQ(d.threads.size(), 9u);
    EXPECT_EQ(d.threads[0], std::this_thread::get_id());
    EXPECT_EQ(d.threads[7], poster);
    EXPECT_EQ(d.threads[8], poster);
}

TEST(NotificationCenter, CarriesObjectAndUserInfo) {
    NotificationCenter center;
    std::vector<Notification> got;
    center.addObserver("N", [&](const Notification& n) { got.push_back(n); });
    // The string is wrapped explicitly: a bare literal is a pointer, which older standard
    // libraries let a variant store as a bool.
    center.post("N", 42, {{"name", std::string("Port 1")}, {"on", true}, {"level", 0.5}});
    center.post(Notification{"N", std::string("object"), {}});
    center.post("N");
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0].object, NotificationValue(42));
    EXPECT_EQ(got[0].userInfo.size(), 3u);
    EXPECT_EQ(got[0].userInfo.at("name"), NotificationValue(std::string("Port 1")));
    EXPECT_EQ(got[0].userInfo.at("on"), NotificationValue(true));
    EXPECT_EQ(got[0].userInfo.at("level"), NotificationValue(0.5));
    EXPECT_EQ(got[1].object, NotificationValue(std::string("object")));
    EXPECT_TRUE(std::holds_alternative<std::monostate>(got[2].object));
    EXPECT_TRUE(got[2].userInfo.empty());
}

TEST(NotificationCenter, RemovedObserversHearNothingMore) {
    NotificationCenter center;
    Deliveries d;
    const auto a = center.addObserver("N", d.as("a"));
    const auto b = center.addObserver("N", d.as("b"));
    const auto c = center.addObserver("N", d.as("c"));
    // If two observers of one name shared a token, removing one would also remove the other.
    EXPECT_NE(a, b);
    center.removeObserver(b);
    center.removeObserver(b);      // twice: no harm
    center.removeObserver(99999);  // unknown: no harm
    center.post("N");
    EXPECT_EQ(d.seen, (std::vector<std::string>{"a:N", "c:N"}));
    center.removeObserver(a);
    center.removeObserver(c);
    EXPECT_EQ(center.observerCount(), 0u);
    center.post("N");
    EXPECT_EQ(d.seen.size(), 2u);
}

TEST(NotificationCenter, RemovalFromInsideAnObserver) {
    NotificationCenter center;
    Deliveries d;
    // Declared ahead of the observer, which captures them by reference: their values are assigned
    // only after the closure is made, and a copy would hold 0.
    NotificationCenter::Token self = 0, later = 0;
    // Removes itself, and an observer that comes later in the same delivery: the usual case of an
    // observer whose action destroys another object that was observing too.
    self = center.addObserver("N", [&](const Notification& n) {
        d.seen.push_back("self:" + n.name);
        // The closure still uses its captures on the next line, so the running callable has to
        // stay alive after its registration is gone.
        center.removeObserver(self);
        center.removeObserver(later);
    });
    later = center.addObserver("N", d.as("later"));
    center.addObserver("N", d.as("last"));
    center.post("N");
    EXPECT_EQ(d.seen, (std::vector<std::string>{"self:N", "last:N"}));
    center.post("N");
    EXPECT_EQ(d.seen, (std::vector<std::string>{"self:N", "last:N", "last:N"}));

    // Removing everything from inside a delivery stops it there.
    NotificationCenter other;
    Deliveries e;
    other.addObserver("N", [&](const Notification&) { other.removeAllObservers(); });
    other.addObserver("N", e.as("after"));
    other.post("N");
    EXPECT_TRUE(e.seen.empty());
    EXPECT_EQ(other.observerCount(), 0u);
}

TEST(NotificationCenter, ObserversMayPostAndAddDuringDelivery) {
    NotificationCenter center;
    Deliveries d;
    center.addObserver("A", [&](const Notification&) {
        d.seen.push_back("a:A");
        center.post("B");  // nested, delivered at once
        center.addObserver("A", d.as("added"));  // hears the next post, not this one
    });
    center.addObserver("B", d.as("b"));
    center.post("A");
    // "a:A" comes first because it is recorded before the nested post. The absence of "added:A"
    // shows that the delivery under way does not pick up new observers.
    EXPECT_EQ(d.seen, (std::vector<std::string>{"a:A", "b:B"}));
}

TEST(NotificationCenter, PrivateCentresAreIndependentOfTheDefault) {
    NotificationCenter& shared = NotificationCenter::defaultCenter();
    EXPECT_EQ(&shared, &NotificationCenter::defaultCenter());
    NotificationCenter mine;
    Deliveries d;
    const auto s = shared.addObserver("N", d.as("shared"));
    mine.addObserver("N", d.as("mine"));
    shared.post("N");
    mine.post("N");
    EXPECT_EQ(d.seen, (std::vector<std::string>{"shared:N", "mine:N"}));
    mine.removeAllObservers();
    shared.post("N");
    EXPECT_EQ(d.seen.back(), "shared:N");
    EXPECT_EQ(d.seen.size(), 3u);
    // The default centre outlives this test while the observer points at the local `d`, so leaving
    // it registered would let a later post of "N" reach a dead object.
    shared.removeObserver(s);
}

// ---------------------------------------------------------------------------------------------
// Main queue

using platform::MainQueue;

TEST(MainQueue, BlocksFromOtherThreadsRunOnTheDrainingThreadInOrder) {
    MainQueue q;
    std::vector<int> ran;
    std::vector<std::thread::id> threads;
    std::thread([&] {
        // Each block copies `i`, which is gone by the time the queue is drained. The vectors need
        // no lock, as the blocks run on this thread after the join.
        for (int i = 0; i < 5; ++i)
            q.async([&, i] {
                ran.push_back(i);
                threads.push_back(std::this_thread::get_id());
            });
    }).join();
    EXPECT_TRUE(ran.empty());  // nothing runs until the queue is drained
    EXPECT_EQ(q.pendingCount(), 5u);
    EXPECT_EQ(q.runUntilIdle(), 5u);
    EXPECT_EQ(ran, (std::vector<int>{0, 1, 2, 3, 4}));
    for (auto id : threads) EXPECT_EQ(id, std::this_thread::get_id());
    EXPECT_EQ(q.runUntilIdle(), 0u);

    // Many producers: each one's blocks keep their order.
    std::vector<int> order;
    std::vector<std::thread> producers;
    for (int p = 0; p < 4; ++p)
        producers.emplace_back([&, p] {
            // Producer and serial share one number: 2037 is block 37 of producer 2. This works
            // while serials stay below 1000.
            for (int i = 0; i < 100; ++i) q.async([&, p, i] { order.push_back(p * 1000 + i); });
        });
    for (auto& t : producers) t.join();
    EXPECT_EQ(q.runUntilIdle(), 400u);
    std::vector<int> next(4, 0);
    // For 2037, `next[2]` must be 37 and then becomes 38. How the producers interleave is left
    // open.
    for (int v : order) EXPECT_EQ(v % 1000, next[v / 1000]++);
}

TEST(MainQueue, RunUntilIdleRunsQueuedBlocksButRunPendingOnlyWhatWasThere) {
    MainQueue q;
    std::vector<std::string> ran;
    // Queues two blocks at first; running "outer" adds "inner" behind "second", and running that
    // adds "innermost", four in all.
    auto chain = [&] {
        q.async([&] {
            ran.push_back("outer");
            q.async([&] {
                ran.push_back("inner");
                q.async([&] { ran.push_back("innermost"); });
            });
        });
        q.async([&] { ran.push_back("second"); });
    };

    chain();
    EXPECT_EQ(q.runUntilIdle(), 4u);
    EXPECT_EQ(ran, (std::vector<std::string>{"outer", "second", "inner", "innermost"}));

    ran.clear();
    chain();
    // Only the two blocks present at the call are run. "inner", queued meanwhile, waits, so each
    // further call uncovers one more until none is left.
    EXPECT_EQ(q.runPending(), 2u);
    EXPECT_EQ(ran, (std::vector<std::string>{"outer", "second"}));
    EXPECT_EQ(q.pendingCount(), 1u);
    EXPECT_EQ(q.runPending(), 1u);
    EXPECT_EQ(q.runPending(), 1u);
    EXPECT_EQ(q.runPending(), 0u);
    EXPECT_EQ(ran, (std::vector<std::string>{"outer", "second", "inner", "innermost"}));

    // An empty block is counted and skipped.
    q.async(nullptr);
    EXPECT_EQ(q.runUntilIdle(), 1u);
}

TEST(MainQueue, RunServesBlocksUntilStoppedFromAnotherThread) {
    MainQueue q;
    std::vector<int> ran;
    std::promise<void> lastRan;
    std::thread other([&] {
        for (int i = 0; i < 3; ++i) q.async([&, i] { ran.push_back(i); });
        q.async([&] { lastRan.set_value(); });
        // Waits for the last block before stopping, since blocks behind a stop stay in the queue
        // and the checks below expect it empty.
        lastRan.get_future().wait();
        q.stop();
    });
    q.run();  // returns only after stop()
    other.join();
    EXPECT_EQ(ran, (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(q.pendingCount(), 0u);

    // Stopped from a block; blocks behind it wait for the next drain.
    q.async([&] { ran.push_back(3); });
    q.async([&] { q.stop(); });
    q.async([&] { ran.push_back(4); });
    // The stop that ended the first run must not linger, or this one would return before block 3.
    // It ends after the second of the three blocks.
    q.run();
    EXPECT_EQ(ran, (std::vector<int>{0, 1, 2, 3}));
    EXPECT_EQ(q.runUntilIdle(), 1u);
    EXPECT_EQ(ran.back(), 4);

    // The loop can also run on a thread of its own and be stopped from here.
    std::promise<std::thread::id> where;
    std::thread loop([&] { q.run(); });
    q.async([&] { where.set_value(std::this_thread::get_id()); });
    const auto loopThread = loop.get_id();
    // Waiting for the result also ensures that the loop is running before it is told to stop.
    EXPECT_EQ(where.get_future().get(), loopThread);  // ran on the loop's thread
    q.stop();
    loop.join();
}

TEST(MainQueue, DispatchRunsAtOnceOnTheMainThreadAndQueuesFromOthers) {
    MainQueue& q = MainQueue::shared();
    EXPECT_EQ(&q, &MainQueue::shared());
    // The queue is shared by the whole process, so blocks left by earlier tests are run off first
    // to keep the counts and order below exact.
    q.runUntilIdle();
    ASSERT_TRUE(q.isMainThread());  // the test runner's thread started the process

    std::vector<std::string> ran;
    q.async([&] { ran.push_back("queued earlier"); });
    platform::dispatchOnMainThreadIfNecessary([&] { ran.push_back("main"); });
    EXPECT_EQ(ran, (std::vector<std::string>{"main"}));  // ahead of what waits in the queue

    // Starts as true so that the check below fails if the thread never writes it.
    bool otherIsMain = true;
    std::thread([&] {
        otherIsMain = q.isMainThread();
        platform::dispatchOnMainThreadIfNecessary([&] { ran.push_back("from other"); });
    }).join();
    EXPECT_FALSE(otherIsMain);
    // Still one: the other thread's block was queued behind "queued earlier" and did not run on
    // that thread.
    EXPECT_EQ(ran.size(), 1u);
    EXPECT_EQ(q.runUntilIdle(), 2u);
    EXPECT_EQ(ran, (std::vector<std::string>{"main", "queued earlier", "from other"}));

    // Another thread may be named the main thread.
    std::thread([&] {
        // Names the calling thread, so the dispatch that follows runs at once there instead of
        // being queued.
        q.setMainThread();
        platform::dispatchOnMainThreadIfNecessary([&] { ran.push_back("named main"); });
    }).join();
    EXPECT_FALSE(q.isMainThread());
    EXPECT_EQ(ran.back(), "named main");
    // Takes the role back from a thread that has ended; the shared queue outlives this test, and
    // later ones run on this thread.
    q.setMainThread();
    EXPECT_TRUE(q.isMainThread());
}

}  // namespace
