// SPDX-License-Identifier: GPL-3.0-or-later
// The delay at rest: only once its line holds nothing but zeros and its feedback path is quiet;
// resting, its modulation oscillators pass the time as processing would move them, so a delay
// woken after resting plays as one that kept processing. Its quiet floor falls on the same frame
// whatever the host's buffers.

#include <gtest/gtest.h>

#include <cstring>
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

}  // namespace

TEST(DelayRest, AnEmptyLineRestsAndTheModulationPassesTheTime) {
    Twin twin(makeDelay, patchDelay);
    twin.render(2);
    twin.set(0, 0.0f);
    EXPECT_FALSE(twin.render()) << "the echoes are still in the line";
    ASSERT_GT(twin.renderUntilRest(20000), 0);
    const float4 phase = delayOf(twin, 0).kernel.lfoPhase;
    twin.rest(60, {DelayNode::Out});
    EXPECT_NE(std::memcmp(&phase, &delayOf(twin, 0).kernel.lfoPhase, sizeof phase), 0) << "the oscillators moved";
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
        {"time glides over the empty line", 1, 0.1f},
        {"time follows the clock", 4, 1.0f},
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

TEST(DelayRest, TheQuietFloorFallsOnTheSameFrameWhateverTheBlocks) {
    // A feedback state just above the floor: with 4-sample blocks or 256-sample blocks it must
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
        delay[k]->kernel.blockOut = float4Splat(2e-30f);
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
