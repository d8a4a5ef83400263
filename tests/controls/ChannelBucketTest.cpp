// SPDX-License-Identifier: GPL-3.0-or-later
// The MPE member-channel allocator: hand-out order, sharing when all fifteen are taken, and the
// order freed channels come back in.

#include <gtest/gtest.h>

#include <vector>

#include "ChannelBucket.h"

namespace {

ChannelBucket filled() {
    ChannelBucket b;
    for (int c = 1; c < 16; ++c) b.add(c);
    return b;
}

std::vector<int> acquire(ChannelBucket& b, int n) {
    std::vector<int> out;
    for (int i = 0; i < n; ++i) out.push_back(b.acquire());
    return out;
}

}  // namespace

TEST(ChannelBucket, EmptyRingHandsOutNothingAndIgnoresReleases) {
    ChannelBucket b;
    EXPECT_EQ(b.acquire(), 0);
    b.release(2);
    EXPECT_EQ(b.top(), -1);
}

TEST(ChannelBucket, FilledRingHandsOutTwoToSixteenThenSharesTheOldest) {
    ChannelBucket b = filled();
    EXPECT_EQ(b.top(), 1);
    EXPECT_EQ(b.bottomReleased(), 15);
    EXPECT_EQ(acquire(b, 15), (std::vector<int>{2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}));
    EXPECT_EQ(b.bottomReleased(), -1);
    EXPECT_EQ(acquire(b, 3), (std::vector<int>{2, 3, 4}));
    EXPECT_EQ(b.taken(1), 2);
    // Releasing a shared channel once keeps it in use; it goes to the end of the line.
    b.release(3);
    EXPECT_EQ(b.taken(2), 1);
    EXPECT_EQ(acquire(b, 2), (std::vector<int>{5, 6}));
}

TEST(ChannelBucket, FreedChannelsComeBackInTheOrderFreedBeforeUnusedOnes) {
    ChannelBucket b = filled();
    acquire(b, 15);
    b.release(9);
    b.release(4);
    b.release(12);
    EXPECT_EQ(acquire(b, 4), (std::vector<int>{9, 4, 12, 2}));  // then the least recently handed out, shared

    ChannelBucket c = filled();
    acquire(c, 3);  // 2, 3, 4 in use; 5..16 never used
    c.release(3);
    // Channels free since creation come first, then the one just freed.
    EXPECT_EQ(acquire(c, 13), (std::vector<int>{5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 3}));
}

TEST(ChannelBucket, BadReleasesAreIgnored) {
    ChannelBucket b = filled();
    acquire(b, 2);
    for (int bad : {0, 1, 17, -3, 5 /* never handed out */}) b.release(bad);
    for (int c = 0; c < 16; ++c) EXPECT_EQ(b.taken(c), c == 1 || c == 2 ? 1 : 0) << c;
    b.release(2);
    b.release(2);  // twice: the second is ignored
    EXPECT_EQ(b.taken(1), 0);
    EXPECT_EQ(acquire(b, 1), (std::vector<int>{4}));
}
