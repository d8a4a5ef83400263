#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <thread>
#include <vector>

#include "foundation/CircularBuffer.h"
#include "foundation/HostClock.h"
#include "foundation/RandomSource.h"

namespace {

using platform::CircularBuffer;
using platform::ManualClock;
using platform::RandomSource;

// ---------------------------------------------------------------------------------------------
// Host clock

TEST(HostClock, ScopedManualClockIsInstalledAndRestored) {
    ASSERT_NE(dynamic_cast<platform::MonotonicClock*>(&platform::hostClock()), nullptr);
    const uint64_t t0 = platform::absoluteTime();
    EXPECT_GE(platform::absoluteTime(), t0);
    {
        ManualClock manual(100);
        platform::ScopedHostClock scoped(manual);
        EXPECT_EQ(&platform::hostClock(), &manual);
        EXPECT_EQ(platform::absoluteTime(), 100u);
        manual.advance(5);
        EXPECT_EQ(platform::absoluteTime(), 105u);
        manual.advanceSeconds(0.5);
        EXPECT_EQ(platform::absoluteTime(), 500'000'105u);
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
    platform::setHostClock(&manual);
    EXPECT_EQ(&platform::hostClock(), &manual);
    platform::setHostClock(nullptr);
    EXPECT_NE(dynamic_cast<platform::MonotonicClock*>(&platform::hostClock()), nullptr);
}

// ---------------------------------------------------------------------------------------------
// Random source

std::vector<uint32_t> draws(RandomSource& r, int n) {
    std::vector<uint32_t> out;
    for (int i = 0; i < n; ++i) out.push_back(r.next32());
    return out;
}

TEST(RandomSource, SameSeedGivesSameSequence) {
    RandomSource a(1234), b(1234), c(1235);
    const auto first = draws(a, 64);
    EXPECT_EQ(first, draws(b, 64));
    EXPECT_NE(first, draws(c, 64));
    EXPECT_EQ(std::set<uint32_t>(first.begin(), first.end()).size(), first.size());

    a.seed(1234);
    EXPECT_EQ(draws(a, 64), first);

    platform::seedRandom(99);
    const uint32_t x = platform::random32(), y = platform::randomUniform(1000);
    platform::seedRandom(99);
    EXPECT_EQ(platform::random32(), x);
    EXPECT_EQ(platform::randomUniform(1000), y);
}

TEST(RandomSource, UniformStaysBelowBound) {
    RandomSource r(42);
    for (uint32_t bound : {2u, 3u, 7u, 10u, 1000u, 0x80000001u, 0xFFFFFFFFu}) {
        for (int i = 0; i < 2000; ++i) ASSERT_LT(r.uniform(bound), bound) << "bound " << bound;
    }
}

TEST(RandomSource, UniformCoversEveryValueOfSmallBound) {
    RandomSource r(7);
    for (uint32_t bound : {2u, 3u, 5u, 7u, 16u}) {
        std::vector<int> seen(bound, 0);
        for (int i = 0; i < 2000; ++i) ++seen[r.uniform(bound)];
        for (uint32_t v = 0; v < bound; ++v) EXPECT_GT(seen[v], 0) << "value " << v << " of bound " << bound;
    }
}

TEST(RandomSource, UniformOfZeroOrOneIsZero) {
    RandomSource r(5);
    for (int i = 0; i < 100; ++i) {
        EXPECT_EQ(r.uniform(0), 0u);
        EXPECT_EQ(r.uniform(1), 0u);
    }
}

// ---------------------------------------------------------------------------------------------
// Circular buffer

class CircularBufferTest : public ::testing::Test {
protected:
    static constexpr size_t kLength = 16;
    void SetUp() override { ASSERT_TRUE(ring.init(kLength)); }

    // Writes `n` bytes counting up from `first`.
    bool produceSequence(uint8_t first, size_t n) {
        std::vector<uint8_t> data(n);
        for (size_t i = 0; i < n; ++i) data[i] = static_cast<uint8_t>(first + i);
        return ring.produceBytes(data.data(), n);
    }
    std::vector<uint8_t> peek(size_t n) {
        std::vector<uint8_t> out(n, 0xEE);
        EXPECT_TRUE(ring.peekBytes(out.data(), n));
        return out;
    }
    static std::vector<uint8_t> sequence(uint8_t first, size_t n) {
        std::vector<uint8_t> out(n);
        for (size_t i = 0; i < n; ++i) out[i] = static_cast<uint8_t>(first + i);
        return out;
    }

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
    EXPECT_FALSE(ring.peekBytes(more, 7));
    ring.consume(100);  // clamps to what is there
    EXPECT_EQ(ring.fillCount(), 0u);
    EXPECT_TRUE(ring.peekBytes(more, 0));
}

TEST_F(CircularBufferTest, FullRingRefusesAndWritesNothing) {
    ASSERT_TRUE(produceSequence(0, 10));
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
    ring.consume(12);
    ASSERT_TRUE(produceSequence(50, 10));  // 4 bytes at the end, 6 at the start
    EXPECT_EQ(peek(10), sequence(50, 10));
    ring.consume(3);
    EXPECT_EQ(peek(7), sequence(53, 7));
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
    ring.consume(1);
}

TEST(CircularBufferThreads, SingleProducerSingleConsumerKeepsOrder) {
    constexpr uint64_t kCount = 100000;
    CircularBuffer ring;
    // Not a multiple of the record size, so records keep straddling the end.
    ASSERT_TRUE(ring.init(60));

    std::thread producer([&] {
        for (uint64_t i = 0; i < kCount; ++i) {
            while (!ring.produceBytes(&i, sizeof i)) std::this_thread::yield();
        }
    });

    uint64_t expected = 0;
    uint64_t mismatches = 0;
    while (expected < kCount) {
        uint64_t value;
        if (!ring.peekBytes(&value, sizeof value)) {
            std::this_thread::yield();
            continue;
        }
        if (value != expected) ++mismatches;
        ring.consume(sizeof value);
        ++expected;
    }
    producer.join();
    EXPECT_EQ(mismatches, 0u);
    EXPECT_EQ(ring.fillCount(), 0u);
}

}  // namespace
