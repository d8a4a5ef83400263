// SPDX-License-Identifier: GPL-3.0-or-later
// The render block allocates nothing: a counting global operator new watches the render calls
// (only while the flag is set around them, so the host's own set-up is not counted).

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "AuRig.h"

#include "CountingAllocator.h"

TEST(AudioUnitRenderAllocation, RenderCallsAllocateNothing) {
    CORVAN_SKIP_UNLESS_COUNTING_ALLOCATIONS();
    for (auto description : {corvanInstrumentDescription(), corvanEffectDescription(), corvanAudioBridgeInsertDescription()}) {
        AuRig rig(description);
        ASSERT_TRUE(rig.allocated);
        ASSERT_TRUE(rig.cable("vco0_saw", "trunk_left"));
        ASSERT_TRUE(rig.cable("audiobridge_from_port0", "audiobridge_to_port0"));
        auto& h = *rig.host;
        h.input = [](int64_t, uint32_t frames, float* l, float* r) {
            for (uint32_t i = 0; i < frames; ++i) l[i] = r[i] = 0.25f;
        };
        h.tempo = 128.0;
        h.transportMoving = true;
        h.beforeRender = [] { gCounting.store(true); };
        h.afterRender = [] { gCounting.store(false); };
        // Warm up once, then count: notes, parameter events, MIDI output, a long buffer in pieces.
        h.render(4096, 256);
        gAllocations = 0;
        h.midi(h.sampleTime + 10, {0x90, 60, 100});
        h.parameter(h.sampleTime + 70, 0, 0.3f);
        h.midi(h.sampleTime + 3000, {0x80, 60, 0});
        h.nextBuffer(platform::AURenderEvent::midi(h.sampleTime - 5, 0x90, 64, 90));
        rig.vizer()->sendMidiChannelMessage(0x90, 62, 80);
        h.render(8192, 256);
        h.render(8192, 4096);
        h.render(300, 1);
        EXPECT_EQ(gAllocations.load(), 0) << description.componentSubType;
    }
}

TEST(AudioUnitRenderAllocation, ResetTakenByTheRenderThreadAllocatesNothing) {
    CORVAN_SKIP_UNLESS_COUNTING_ALLOCATIONS();
    AuRig rig;
    ASSERT_TRUE(rig.allocated);
    ASSERT_TRUE(rig.cable("vco0_saw", "trunk_left"));
    auto& h = *rig.host;
    h.beforeRender = [] { gCounting.store(true); };
    h.afterRender = [] { gCounting.store(false); };
    h.midi(10, {0x90, 60, 100});
    h.render(4096, 256);
    gAllocations = 0;
    rig.unit->reset();
    h.midi(h.sampleTime + 10, {0x90, 64, 100});
    h.render(4096, 256);
    EXPECT_EQ(gAllocations.load(), 0);
    EXPECT_FALSE(rig.graph()->isResetPending());
}
