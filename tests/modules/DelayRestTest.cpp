// SPDX-License-Identifier: GPL-3.0-or-later
// The delay at rest: only once every frame its current time can read holds zeros and its
// feedback path is quiet (what moves the time is not heard then); resting, its time and its
// modulation oscillators stand still and the line takes
// the zeros processing would write, so a delay woken after resting (by a new sound or a longer
// time reaching older sound) plays as one that kept processing. Its quiet floor falls on the same
// frame whatever the host's buffers.

#include <gtest/gtest.h>

#include <cstring>
#include <utility>
#include <vector>

#include "DelayNode.h"
#include "RestTwin.h"

namespace {

using resttest::Twin;
using Rig = moduletest::ModuleRig;

// Feeding order: 0 in, 1 time, 2 feedback, 3 mix, 4 clock sync.
Node* makeDelay(TestGraph& g) {
    auto* d = g.add<DelayNode>("delay0", 0);
    d->kernel.maxTime = 0.01f;  // a short line comes to rest quickly
    return d;
}

void patchDelay(Rig& r) {
    r.feed(DelayNode::In, 0.5f);
    r.feed(DelayNode::Time, 0.5f);
    r.feed(DelayNode::Fed, 0.5f);
    r.feed(DelayNode::Mix, 0.5f);
    r.feed(DelayNode::ClockSync, 0.0f);
    r.listen(DelayNode::Out);
}

DelayNode& delayOf(Twin& twin, int k) { return static_cast<DelayNode&>(twin.node(k)); }

// A line long against the times the cases below rest at, so what the delay reads is a small part.
Node* makeLongDelay(TestGraph& g) {
    auto* d = g.add<DelayNode>("delay0", 0);
    d->kernel.maxTime = 0.05f;
    return d;
}

bool sounds(float4 v) { return dsp::anyLane((int4)v != 0); }

// Frames written since the last one not all +0, kept by looking at each block's writes.
struct QuietCount {
    int frames = 0;
    void render(Rig& r, DelayNode& d) {
        const int start = d.kernel.writeIndex, n = r.blockSize();
        r.render();
        frames += n;
        for (int j = 0; j < n; ++j)
            if (sounds(d.kernel.line[(start + j) % d.kernel.length + 1])) frames = n - 1 - j;
    }
};

}  // namespace

TEST(DelayRest, AnEmptyLineRestsAndTheModulationStandsStill) {
    Twin twin(makeDelay, patchDelay);
    twin.render(2);
    twin.set(0, 0.0f);
    EXPECT_FALSE(twin.render()) << "the echoes are still in the line";
    ASSERT_GT(twin.renderUntilRest(20000), 0);
    const float4 phase = delayOf(twin, 0).kernel.lfoPhase;
    twin.rest(60, {DelayNode::Out});
    EXPECT_EQ(std::memcmp(&phase, &delayOf(twin, 0).kernel.lfoPhase, sizeof phase), 0) << "the oscillators moved";
    EXPECT_EQ(std::memcmp(&delayOf(twin, 0).kernel.lfoPhase, &delayOf(twin, 1).kernel.lfoPhase, sizeof phase), 0);
    // The wake: a new sound's echoes are read where the modulation has got to.
    twin.set(0, 0.3f);
    twin.expectSameAfterWake(20);
}

TEST(DelayRest, AClearOrAGlideKeepsItAwake) {
    {
        Twin twin(makeDelay, patchDelay);
        twin.set(0, 0.0f);
        ASSERT_GT(twin.renderUntilRest(5000), 0);
        // A clear asked for is taken by the next block, which leaves the line as empty as it was.
        DelayNode& delay = delayOf(twin, 0);
        delay.clear();
        EXPECT_FALSE(delay.atRest());
        twin.rig(0).render();
        EXPECT_TRUE(delay.wasCleared());
        EXPECT_TRUE(delay.atRest());
        // Not synced to the clock, the time does not follow the tempo.
        twin.rig(0).g().setActiveTempo(97.0f);
        EXPECT_TRUE(delay.atRest());
    }
    struct Case {
        const char* label;
        int source;  // in feeding order
        float value;
    };
    const Case cases[] = {
        {"mix glides", 3, 0.9f},
        {"feedback glides", 2, 0.2f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Twin twin(makeDelay, patchDelay);
        twin.set(0, 0.0f);
        ASSERT_GT(twin.renderUntilRest(5000), 0);
        twin.set(c.source, c.value);
        EXPECT_FALSE(twin.render());
        EXPECT_GT(twin.renderUntilRest(5000), 1) << "at rest again once arrived";
    }
    // Synced to the clock, a new tempo moves the time's target.
    Twin twin(makeDelay, patchDelay);
    twin.set(0, 0.0f);
    twin.set(4, 1.0f);
    ASSERT_GT(twin.renderUntilRest(5000), 0);
    twin.rig(0).g().setActiveTempo(97.0f);
    EXPECT_FALSE(twin.node(0).atRest());
}

TEST(DelayRest, OverAnEmptyLineTheTimeIsNotHeardAndStandsStillAtRest) {
    struct Case {
        const char* label;
        int source;  // in feeding order
        float value;
    };
    const Case cases[] = {{"time glides", 1, 0.1f}, {"time follows the clock", 4, 1.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Twin twin(makeDelay, patchDelay);
        twin.set(0, 0.0f);
        ASSERT_GT(twin.renderUntilRest(5000), 0);
        DelayNode& delay = delayOf(twin, 0);
        for (int port : {DelayNode::Time, DelayNode::Len})
            EXPECT_TRUE(delay.inputClosed(delay.portIndex + port)) << "port " << port;
        EXPECT_FALSE(delay.inputClosed(delay.portIndex + DelayNode::Mix));
        // The time sets off for its new value; the line holds nothing it could read.
        twin.set(c.source, c.value);
        ASSERT_TRUE(twin.render()) << "a gliding time kept the empty line awake";
        const float time = delay.kernel.timeSmoother.value;
        EXPECT_NE(time, delay.kernel.timeSmoother.target);
        twin.rest(60, {DelayNode::Out});
        EXPECT_EQ(delay.kernel.timeSmoother.value, time) << "the time moved at rest";
        EXPECT_EQ(delayOf(twin, 1).kernel.timeSmoother.value, time);
        // Woken by a sound, both glide on from where the time stood.
        twin.set(0, 0.3f);
        twin.expectSameAfterWake(40);
    }
    // A sound in the line opens them again.
    Twin twin(makeDelay, patchDelay);
    twin.render(2);
    DelayNode& delay = delayOf(twin, 0);
    EXPECT_FALSE(delay.inputClosed(delay.portIndex + DelayNode::Time));
    EXPECT_FALSE(delay.inputClosed(delay.portIndex + DelayNode::Len));
}

TEST(DelayRest, TheQuietFloorFallsOnTheSameFrameWhateverTheBlocks) {
    // A feedback state just above the quiet floor: with 4-sample blocks or 256-sample blocks it must
    // reach zero on the same frame, leaving the same line and the same rest at every 256.
    DelayNode* delay[2] = {};
    Rig small([&](TestGraph& g) { delay[0] = static_cast<DelayNode*>(makeDelay(g)); }, 1);
    Rig large([&](TestGraph& g) { delay[1] = static_cast<DelayNode*>(makeDelay(g)); }, 64);
    Rig* rigs[2] = {&small, &large};
    for (int k = 0; k < 2; ++k) {
        rigs[k]->g().inspectsPhases = false;
        rigs[k]->feed(DelayNode::In, 0.0f);
        rigs[k]->feed(DelayNode::Time, 0.5f);
        rigs[k]->feed(DelayNode::Fed, 0.5f);
        rigs[k]->feed(DelayNode::Mix, 0.5f);
        rigs[k]->listen(DelayNode::Out);
        delay[k]->kernel.cook(0.5f, 0.5f, 0.5f);
        rigs[k]->render(rigs[k] == &small ? 64 : 1);
        delay[k]->kernel.blockOut = float4Splat(2e-6f);  // decays through the -120 dB floor
    }
    const int length = delay[0]->kernel.length;
    bool rested = false;
    for (int grid = 0; grid < 60; ++grid) {
        small.render(64);
        large.render(1);
        ASSERT_EQ(std::memcmp(&delay[0]->kernel.blockOut, &delay[1]->kernel.blockOut, sizeof(float4)), 0)
            << "at block " << grid;
        ASSERT_EQ(std::memcmp(delay[0]->kernel.line.get(), delay[1]->kernel.line.get(), sizeof(float4) * (length + 1)), 0)
            << "at block " << grid;
        ASSERT_EQ(delay[0]->atRest(), delay[1]->atRest()) << "at block " << grid;
        rested = rested || delay[1]->atRest();
    }
    EXPECT_TRUE(rested);
}

TEST(DelayRest, ATailRestsOnceItsLastSoundIsBeyondTheTimeRead) {
    // Echoes decaying through the floor: at rest neither before the last sound written has gone
    // beyond the farthest frame the time reads, nor much after; never waiting for the whole line.
    Twin twin(makeLongDelay, patchDelay);
    twin.set(1, 0.2f);
    twin.set(2, 0.6f);
    for (int k = 0; k < 2; ++k) delayOf(twin, k).kernel.cook(0.2f, 0.6f, 0.5f);
    DelayNode& delay = delayOf(twin, 0);
    QuietCount quiet;
    for (int b = 0; b < 4; ++b) {
        quiet.render(twin.rig(0), delay);
        twin.rig(1).render();
    }
    twin.set(0, 0.0f);
    const int length = delay.kernel.length, n = twin.blockSize();
    const float farthest = static_cast<float>(length - 1) * 0.2f;  // lanes 1 and 3, modulated inwards
    bool rested = false;
    for (int b = 0; b < 4000 && !rested; ++b) {
        quiet.render(twin.rig(0), delay);
        twin.rig(1).render();
        rested = delay.atRest();
        EXPECT_EQ(rested, delayOf(twin, 1).atRest());
        // As the graph asks: the output held one constant block as well.
        rested = rested && resttest::constantBlock(twin.rig(0).port(DelayNode::Out).signal, n);
    }
    ASSERT_TRUE(rested) << "the tail never fell through the floor";
    EXPECT_GT(quiet.frames, static_cast<int>(farthest) + 1) << "at rest while the time still reads the tail";
    EXPECT_LT(quiet.frames, static_cast<int>(farthest) + 8 + 2 * n) << "late";
    EXPECT_LT(quiet.frames, length);
    twin.rest(40, {DelayNode::Out});
    twin.set(0, 0.4f);
    twin.expectSameAfterWake(30);
}

TEST(DelayRest, OlderSoundBeyondTheTimeStaysAsProcessingLeavesIt) {
    // A short time: the delay rests once a sound has gone beyond it, that sound still in its
    // line. Resting for part of the line's length or longer than all of it, the passing twin must
    // hold the same line as the processing one, so a longer time turned up afterwards (a wake)
    // reads the same older sound, or the same zeros written over it.
    struct Case {
        const char* label;
        double lines;  // the rest's length in line lengths
        bool soundAfterWake;
    };
    const Case cases[] = {{"a short rest", 0.3, true}, {"a rest longer than the line", 1.2, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Twin twin(makeLongDelay, patchDelay);
        DelayNode* d[2] = {&delayOf(twin, 0), &delayOf(twin, 1)};
        // The sound (two blocks) shorter than the time, so the time reads nothing of it for a while.
        twin.set(1, 0.3f);
        twin.set(2, 0.0f);
        for (DelayNode* k : d) k->kernel.cook(0.3f, 0.0f, 0.5f);
        twin.render(2);
        twin.set(0, 0.0f);
        ASSERT_GT(twin.renderUntilRest(400), 0);
        const int length = d[0]->kernel.length, n = twin.blockSize();
        bool older = false;
        for (int k = 1; k <= length; ++k) older = older || sounds(d[0]->kernel.line[k]);
        ASSERT_TRUE(older) << "the line still holds the sound beyond the time";

        twin.rest(static_cast<int>(c.lines * length / n) + 1, {DelayNode::Out});
        EXPECT_EQ(d[0]->kernel.writeIndex, d[1]->kernel.writeIndex);
        EXPECT_TRUE(resttest::sameBits(d[0]->kernel.line.get(), d[1]->kernel.line.get(), length + 1))
            << "the lines differ after the rest";

        // The time knob turned up: a parameter change wakes the patch. The time jumps rather
        // than glides, so the reads reach the older sound before it leaves the line.
        twin.set(1, 0.9f);
        for (DelayNode* k : d) k->kernel.cook(0.9f, 0.0f, 0.5f);
        bool heard = false;
        for (int b = 0; b < length / n + 4; ++b) {
            for (int k = 0; k < 2; ++k) twin.rig(k).render();
            const float4* out[2] = {twin.rig(0).port(DelayNode::Out).signal, twin.rig(1).port(DelayNode::Out).signal};
            ASSERT_TRUE(resttest::sameBits(out[0], out[1], n)) << b << " blocks after the wake";
            for (int i = 0; i < n; ++i) heard = heard || sounds(out[0][i]);
        }
        EXPECT_EQ(heard, c.soundAfterWake);
    }
}

TEST(DelayRest, ANewRateKeepsAnEmptyLineAtRestButNotOneThatStillHoldsSound) {
    // A host runs the patch at another rate than it was built at: the line's length follows. An
    // empty line stays empty whatever its length; sound left beyond a shorter length comes back
    // into a longer one, so a line that holds some is watched again from the new length on.
    // With `activate`, as a host's activation: the storage is sized for the rate too.
    auto runAt = [](Rig& r, float hostRate, bool activate) {
        r.g().globals.hostRate = hostRate;
        r.g().globals.dirty = 1;
        r.g().globals.sync();
        if (activate) r.g().prepareForRate();
    };
    DelayNode* delay = nullptr;
    Rig r([&](TestGraph& g) { delay = static_cast<DelayNode*>(makeLongDelay(g)); });
    moduletest::LevelSource* in = r.feed(DelayNode::In, 0.0f);
    for (const auto& [input, level] :
         {std::pair{DelayNode::Time, 0.9f}, std::pair{DelayNode::Fed, 0.0f}, std::pair{DelayNode::Mix, 0.5f}})
        r.feed(input, level);
    r.feed(DelayNode::ClockSync, 0.0f);
    r.listen(DelayNode::Out);
    delay->kernel.cook(0.9f, 0.0f, 0.5f);
    runAt(r, 96000.0f, true);
    r.render();
    EXPECT_TRUE(delay->atRest()) << "an empty line resized";

    // Sound written far into the long line, then a quarter of the rate within the same storage:
    // the write position starts again at the front of a line that ends before the sound.
    const int n = r.blockSize(), longLength = delay->kernel.length;
    while (delay->kernel.writeIndex < longLength / 2) r.render();
    in->value = float4Splat(0.5f);
    r.render(2);
    in->value = float4{};
    runAt(r, 24000.0f, false);
    for (int b = 0; b < 2 * longLength / n; ++b) r.render();
    ASSERT_LT(delay->kernel.length, longLength / 2);
    ASSERT_TRUE(delay->atRest()) << "the short line is silent";

    runAt(r, 96000.0f, false);
    bool heard = false;
    for (int b = 0; b < longLength / n + 4 && !heard; ++b) {
        r.render();
        for (int i = 0; i < n; ++i) heard = heard || sounds(r.port(DelayNode::Out).signal[i]);
        EXPECT_TRUE(heard || !delay->atRest()) << "at rest while the line still held sound, block " << b;
    }
    EXPECT_TRUE(heard) << "the long line never read the older sound back";
}
