// SPDX-License-Identifier: GPL-3.0-or-later
// Whether a render runs, and a waiter handed over by the render thread's acknowledgements.

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "RenderProgress.h"

namespace {

constexpr unsigned kFrames = 64;
constexpr unsigned kLongFrames = 4096;
constexpr float kRate = 44100.0f;

// A render thread that renders slices until told to stop, or until `atSlice`, run in each slice,
// returns false. It renders as fast as it can, but says its buffers are long (4096 frames, 93
// ms): a busy machine that holds the thread back a while does not make its render count as
// stopped.
struct Renderer {
    RenderProgress& progress;
    std::atomic<bool> stop{false};
    std::atomic<int> rendered{0};
    std::thread thread;

    template <class F>
    Renderer(RenderProgress& p, F atSlice) : progress(p) {
        progress.bufferStarted(kLongFrames, kRate);
        thread = std::thread([this, atSlice] {
            while (!stop.load()) {
                progress.bufferStarted(kLongFrames, kRate);
                const bool goOn = atSlice(rendered.fetch_add(1) + 1);
                progress.sliceRendered();
                if (!goOn) break;
            }
        });
    }
    ~Renderer() { join(); }
    void join() {
        stop = true;
        if (thread.joinable()) thread.join();
    }
};

}  // namespace

TEST(RenderProgress, NothingRendersUntilABufferAndAfterTheHostStops) {
    RenderProgress p;
    const int64_t now = RenderProgress::nowNanos();
    EXPECT_FALSE(p.isRendering(now));  // no buffer yet
    p.bufferStarted(kFrames, kRate);
    EXPECT_TRUE(p.isRendering());
    p.renderStopped();
    EXPECT_FALSE(p.isRendering());
    p.bufferStarted(kFrames, kRate);  // the host plays again
    EXPECT_TRUE(p.isRendering());

    // A host that just stops calling: no buffer for a few buffers' time (64 frames are 1.45 ms).
    const int64_t started = RenderProgress::nowNanos();
    const int64_t stale = RenderProgress::kStaleBuffers * 1'451'247 + RenderProgress::kStaleSlackNanos;
    EXPECT_TRUE(p.isRendering(started + stale - 1'000'000));
    EXPECT_FALSE(p.isRendering(started + stale + 1'000'000));
    // Longer buffers give the render longer before it counts as stopped.
    p.bufferStarted(4096, kRate);
    EXPECT_TRUE(p.isRendering(started + stale + 1'000'000));
}

TEST(RenderProgress, AWaitWithNothingRenderingReturnsAtOnceWithoutSleeping) {
    struct Case {
        const char* what;
        bool played;
        bool stopped;
    };
    const Case cases[] = {{"never rendered", false, false}, {"rendered, then the host stopped", true, true}};
    for (const Case& c : cases) {
        RenderProgress p;
        if (c.played) {
            for (int i = 0; i < 200; ++i) {
                p.bufferStarted(kFrames, kRate);
                p.sliceRendered();
            }
        }
        if (c.stopped) p.renderStopped();
        int asked = 0;
        EXPECT_EQ(p.waitFor([&] { return ++asked > 1000; }, 8), RenderProgress::Outcome::NotRendering) << c.what;
        EXPECT_EQ(asked, 1) << c.what;
        EXPECT_EQ(p.sleeps(), 0u) << c.what;
        // What holds already needs no render either.
        EXPECT_EQ(p.waitFor([] { return true; }, 8), RenderProgress::Outcome::Done) << c.what;
    }
}

TEST(RenderProgress, AWaiterFollowsTheRenderThreadsAcknowledgements) {
    RenderProgress p;
    std::atomic<int> doneAt{0};
    std::atomic<int> seenAt{0};
    {
        // What the waiter waits for happens in the render thread's fifth slice.
        Renderer r(p, [&](int slice) {
            if (slice == 5) doneAt = slice;
            return true;
        });
        const auto outcome = p.waitFor([&] { return doneAt.load() != 0; }, 1000);
        seenAt = r.rendered.load();
        EXPECT_EQ(outcome, RenderProgress::Outcome::Done);
    }
    EXPECT_EQ(doneAt.load(), 5);
    EXPECT_GE(seenAt.load(), 5);
}

TEST(RenderProgress, AWaitIsBoundedInSlicesAndEndsWhenTheRenderStops) {
    RenderProgress p;
    {
        Renderer r(p, [](int) { return true; });
        const uint32_t before = p.slices();
        EXPECT_EQ(p.waitFor([] { return false; }, 6), RenderProgress::Outcome::Bounded);
        EXPECT_GE(p.slices() - before, 6u);
    }
    {
        // The host stops processing while the waiter waits: the wait ends there.
        Renderer r(p, [&](int slice) {
            if (slice < 50) return true;
            p.renderStopped();
            return false;
        });
        EXPECT_EQ(p.waitFor([] { return false; }, 1'000'000), RenderProgress::Outcome::NotRendering);
    }
}
