// SPDX-License-Identifier: GPL-3.0-or-later
// The echo's line is sized for the rate a host activates at: long enough for the longest delay
// at that rate, no longer, re-sized at an activation at another rate, and never written further
// than the echo has sounded (its pages cost memory only there).

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

#include "DelayLine.h"
#include "DelayNode.h"
#include "TestGraph.h"

namespace {

constexpr int kOversampling = 4;  // the product patch's

// Writes an impulse, then `frames` frames of silence, and reads the impulse back that far.
float impulseAfter(dsp::DelayLine& line, int frames) {
    line.write(float4Splat(1.0f));
    for (int k = 0; k < frames; ++k) {
        line.advance();
        line.write(float4{});
    }
    return line.read(float4Splat(static_cast<float>(frames)))[0];
}

// Pages of [p, p + bytes) the process holds in memory.
size_t residentPages(const void* p, size_t bytes) {
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    const auto begin = reinterpret_cast<uintptr_t>(p) / page * page;
    const size_t pages = (reinterpret_cast<uintptr_t>(p) + bytes - begin + page - 1) / page;
    std::vector<unsigned char> in(pages);
    if (mincore(reinterpret_cast<void*>(begin), pages * page, in.data()) != 0) return pages;
    return static_cast<size_t>(std::count_if(in.begin(), in.end(), [](unsigned char c) { return c & 1; }));
}

}  // namespace

TEST(DelayLineSize, HoldsTheLongestDelayAtEveryActivatedRate) {
    for (float hostRate : {44100.0f, 48000.0f, 96000.0f, 192000.0f, 384000.0f}) {
        SCOPED_TRACE(hostRate);
        const float rate = hostRate * kOversampling;
        dsp::DelayLine line;
        line.reserveFor(rate);
        line.updateLength(rate);
        // 1.4 s, held to the longest line the echo has (1.4 s at 96 kHz x 4).
        const int longest = std::min(static_cast<int>(rate * line.maxTime), dsp::DelayLine::kFrames);
        EXPECT_EQ(line.length, longest);
        EXPECT_EQ(line.capacity(), longest);
        EXPECT_EQ(impulseAfter(line, line.length - 1), 1.0f);
    }
}

TEST(DelayLineSize, FollowsAnActivationAtAnotherRateThroughTheGraph) {
    DelayNode* delay = nullptr;
    TestEngine engine([&](TestGraph& g) { delay = g.add<DelayNode>("delay0", 0); }, 64, 64, kOversampling);
    engine.setSlice(256);
    Graph& g = *engine.graph;
    int written = 0;
    for (float hostRate : {44100.0f, 96000.0f, 48000.0f, 48000.0f}) {
        SCOPED_TRACE(hostRate);
        g.globals.hostRate = hostRate;
        g.globals.dirty = 1;
        g.globals.sync();
        g.prepareForRate();
        const float rate = hostRate * kOversampling;
        const int longest = std::min(static_cast<int>(rate * delay->kernel.maxTime), dsp::DelayLine::kFrames);
        EXPECT_EQ(delay->kernel.capacity(), longest);
        // The node's own blocks: nothing hears it in this graph, which would rest.
        for (int b = 0; b < 8; ++b) delay->process();
        written += 8 * g.globals.blockSize;
        EXPECT_EQ(delay->kernel.length, longest);
        EXPECT_LT(delay->kernel.writeIndex, longest);
        EXPECT_LE(delay->kernel.dirtyEnd, std::min(written, longest) + 1);
    }
}

TEST(DelayLineSize, TouchesNoMoreThanWasWritten) {
    const float rate = 48000.0f * kOversampling;
    dsp::DelayLine line;
    line.reserveFor(rate);
    line.updateLength(rate);
    const size_t bytes = sizeof(float4) * static_cast<size_t>(line.capacity() + 1);
    // Made and emptied: nothing of it in memory.
    line.zeroLine();
    EXPECT_EQ(residentPages(line.line.get(), bytes), 0u);
    // 1000 frames written, then emptied: those are zeros again and nothing beyond was touched.
    for (int k = 0; k < 1000; ++k) {
        line.write(float4Splat(0.5f));
        line.advance();
    }
    line.zeroLine();
    for (int k = 0; k <= 1001; ++k) ASSERT_EQ(line.line[static_cast<size_t>(k)][0], 0.0f) << k;
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    EXPECT_LE(residentPages(line.line.get(), bytes), (1001 * sizeof(float4) + page - 1) / page + 1);
    // A rate change keeps what was written as far as it fits.
    line.write(float4Splat(0.25f));
    line.reserveFor(96000.0f * kOversampling);
    EXPECT_EQ(line.read(float4{})[0], 0.25f);
}
