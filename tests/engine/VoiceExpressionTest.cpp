// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "VoiceExpression.h"

namespace {

// Globals at a chosen host rate (oversampling 4, reference rate 176400).
DspGlobals makeGlobals(float hostRate) {
    DspGlobals g(4, 4);
    g.hostRate = hostRate;
    // Has to follow the change of hostRate, so that what is derived from it matches: 44100 at
    // oversampling 4 gives the internal rate of 176400 that the smoothers are checked against.
    g.sync();
    return g;
}

// globals is declared before group because the group is given its address: members are built in
// this order and destroyed in reverse, so the pointer stays valid for the group's whole life. Each
// test gets a fresh pair.
class VoiceExpressionGroupTest : public ::testing::Test {
protected:
    DspGlobals globals = makeGlobals(44100.0f);
    ModularVoiceExpressionGroup group{&globals, 48.0f};

    // Returns the group's own object for that lane, so calls through it change the group the test
    // then inspects. Pass 0 to 3.
    ModularVoiceExpression* voice(int lane) { return group.voices[lane]; }
};

TEST_F(VoiceExpressionGroupTest, ConstructionStartsAtTheInitialPitchWithEverythingElseZero) {
    for (int lane = 0; lane < 4; ++lane) {
        SCOPED_TRACE(lane);
        // A voice is a thin handle: it knows its lane and its group, and what it writes lands in
        // the group's arrays at that index. This is why the tests here mostly read the group and
        // not the voice.
        EXPECT_EQ(voice(lane)->lane, lane);
        EXPECT_EQ(voice(lane)->group, &group);
        // Value and target start equal, so a lane that has had no note does not glide on the first
        // integrate().
        EXPECT_EQ(group.pitchSmoother.value[lane], 48.0);
        EXPECT_EQ(group.pitchSmoother.target[lane], 48.0);
        EXPECT_EQ(group.pressureSmoother.value[lane], 0.0f);
        EXPECT_EQ(group.timbreSmoother.value[lane], 0.0f);
        EXPECT_EQ(group.velocity[lane], 0.0f);
        EXPECT_EQ(group.gateOnQueued[lane], 0.0f);
        EXPECT_EQ(group.gateOffQueued[lane], 0.0f);
    }
    // At the reference rate this number is the fraction of the remaining distance covered per
    // step, so pitch moves 0.05 of the way each step and pressure and timbre 0.0005.
    EXPECT_FLOAT_EQ(group.pitchSmoother.timeConstant, 0.05f);
    EXPECT_FLOAT_EQ(group.pressureSmoother.timeConstant, 0.0005f);
    EXPECT_FLOAT_EQ(group.timbreSmoother.timeConstant, 0.0005f);
    EXPECT_EQ(group.pitchSmoother.cachedRate, 176400.0f);
}

TEST_F(VoiceExpressionGroupTest, WithVoiceCallsOnlyForValidVoicesAndFunctions) {
    struct Case {
        int voice;
        bool withFunction;
        bool expected;
    };
    // -1 and 4 sit just outside the lanes 0 to 3. The last row has a valid voice but an empty
    // std::function; calling that would throw std::bad_function_call, so withVoice must check for
    // it and return false.
    const Case cases[] = {{-1, true, false}, {0, true, true},   {3, true, true},
                          {4, true, false},  {100, true, false}, {1, false, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "voice " << c.voice << " fn " << c.withFunction);
        std::vector<std::pair<int, VoiceExpression*>> calls;
        std::function<void(int, VoiceExpression*)> fn;
        if (c.withFunction) fn = [&](int v, VoiceExpression* e) { calls.emplace_back(v, e); };
        EXPECT_EQ(group.withVoice(c.voice, fn), c.expected);
        if (c.expected) {
            ASSERT_EQ(calls.size(), 1u);
            EXPECT_EQ(calls[0].first, c.voice);
            // Compares addresses: the callback must receive the group's own voice, not a copy, or
            // its changes would be lost.
            EXPECT_EQ(calls[0].second, voice(c.voice));
        } else {
            EXPECT_TRUE(calls.empty());
        }
    }
}

TEST_F(VoiceExpressionGroupTest, NoteCallsWriteOnlyTheirOwnLane) {
    // Every argument has a different value, so two of them swapped on the way to the arrays would
    // show up. The ones compared with EXPECT_EQ are exact in binary, which is why no tolerance is
    // needed.
    voice(2)->noteOn(7, 60.5f, 3.0f, 1.5f, 0.25f, 0.9f);
    EXPECT_EQ(group.pitchSmoother.target[2], 60.5);
    EXPECT_EQ(group.velocity[2], 3.0f);
    EXPECT_EQ(group.pressureSmoother.target[2], 1.5f);
    EXPECT_EQ(group.timbreSmoother.target[2], 0.25f);
    EXPECT_EQ(group.gateOnQueued[2], 1.0f);
    for (int lane : {0, 1, 3}) {
        EXPECT_EQ(group.pitchSmoother.target[lane], 48.0);
        EXPECT_EQ(group.velocity[lane], 0.0f);
        EXPECT_EQ(group.gateOnQueued[lane], 0.0f);
    }

    // A note change moves the note without a new gate.
    EXPECT_TRUE(voice(2)->queuedGateOnTiggered());
    // The gate-on from noteOn was consumed by the query just above, so a 1 found in the queue
    // after this call could only come from noteChange.
    voice(2)->noteChange(62.0f, 2.0f, 1.0f, 0.5f, 0.0f);
    EXPECT_EQ(group.pitchSmoother.target[2], 62.0);
    EXPECT_EQ(group.velocity[2], 2.0f);
    EXPECT_EQ(group.pressureSmoother.target[2], 1.0f);
    EXPECT_EQ(group.timbreSmoother.target[2], 0.5f);
    EXPECT_EQ(group.gateOnQueued[2], 0.0f);
    EXPECT_EQ(group.gateOffQueued[2], 0.0f);

    // Each call changes one quantity. Velocity goes straight into its array, while pitch, pressure
    // and timbre set smoother targets that integrate() approaches later.
    voice(1)->pitch(50.0f);
    voice(1)->velocity(4.0f);
    voice(1)->pressure(0.5f);
    voice(1)->timbre(0.75f);
    voice(1)->angle(9.0f);  // no effect anywhere
    EXPECT_EQ(group.pitchSmoother.target[1], 50.0);
    EXPECT_EQ(group.velocity[1], 4.0f);
    EXPECT_EQ(group.pressureSmoother.target[1], 0.5f);
    EXPECT_EQ(group.timbreSmoother.target[1], 0.75f);
}

// noteOff does not close the gate; voiceOff does that. The pitch target stays at 60, so the lane
// does not start gliding when the key is released, and a gate-on still waiting in the queue is
// kept.
TEST_F(VoiceExpressionGroupTest, NoteOffZeroesExpressionButLeavesGatesAndPitch) {
    voice(0)->noteOn(0, 60.0f, 3.0f, 2.0f, 1.0f, 0.0f);
    voice(0)->noteOff();
    EXPECT_EQ(group.velocity[0], 0.0f);
    EXPECT_EQ(group.pressureSmoother.target[0], 0.0f);
    EXPECT_EQ(group.timbreSmoother.target[0], 0.0f);
    EXPECT_EQ(group.pitchSmoother.target[0], 60.0);
    EXPECT_EQ(group.gateOnQueued[0], 1.0f);
    EXPECT_EQ(group.gateOffQueued[0], 0.0f);
}

// The two queuedGate...Tiggered calls read a flag and clear it, so each queued gate is reported
// once; hasQueuedGateOff only looks.
TEST_F(VoiceExpressionGroupTest, GateQueueSequences) {
    // noteOn then voiceOff before the block: only the gate-off is seen.
    voice(1)->noteOn(0, 60.0f, 1.0f, 0.0f, 0.0f, 0.0f);
    // voiceOff takes back the waiting gate-on as well as queuing a gate-off.
    voice(1)->voiceOff();
    EXPECT_TRUE(voice(1)->hasQueuedGateOff());
    EXPECT_TRUE(voice(1)->hasQueuedGateOff());  // asking clears nothing
    EXPECT_FALSE(voice(1)->queuedGateOnTiggered());
    EXPECT_TRUE(voice(1)->queuedGateOffTiggered());
    EXPECT_FALSE(voice(1)->queuedGateOffTiggered());  // consumed once
    EXPECT_FALSE(voice(1)->hasQueuedGateOff());

    // voiceOff then noteOn in the same block: both wait (close, then reopen and trigger).
    voice(3)->voiceOff();
    // noteOn, unlike voiceOff, leaves the opposite flag alone. The order of the two calls
    // therefore decides whether the block sees one gate event or two.
    voice(3)->noteOn(0, 64.0f, 1.0f, 0.0f, 0.0f, 0.0f);
    EXPECT_TRUE(voice(3)->queuedGateOffTiggered());
    EXPECT_TRUE(voice(3)->queuedGateOnTiggered());
    EXPECT_FALSE(voice(3)->queuedGateOnTiggered());
}

TEST_F(VoiceExpressionGroupTest, VoiceOffAllEndsEveryLane) {
    // Every lane gets a note with its own pitch, 60 to 63, so there is something to clear in each
    // and a pitch target that was reset or mixed up would be noticed.
    for (int lane = 0; lane < 4; ++lane) voice(lane)->noteOn(lane, 60.0f + lane, 2.0f, 1.0f, 1.0f, 0.0f);
    group.voiceOffAll();
    for (int lane = 0; lane < 4; ++lane) {
        SCOPED_TRACE(lane);
        EXPECT_EQ(group.gateOnQueued[lane], 0.0f);
        EXPECT_EQ(group.gateOffQueued[lane], 1.0f);
        EXPECT_EQ(group.velocity[lane], 0.0f);
        EXPECT_EQ(group.pressureSmoother.target[lane], 0.0f);
        EXPECT_EQ(group.pitchSmoother.target[lane], 60.0 + lane);
    }
}

TEST(VoiceExpressionGlideTest, CoefficientLawAtReferenceAndOtherRates) {
    struct Case {
        float hostRate;
        float glide;
    };
    const Case cases[] = {{44100.0f, 1.0f},  {44100.0f, 0.5f},   {44100.0f, 0.01f},
                          {88200.0f, 0.01f}, {88200.0f, 1.0f},   {48000.0f, 0.001f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "rate " << c.hostRate << " glide " << c.glide);
        DspGlobals globals = makeGlobals(c.hostRate);
        ModularVoiceExpressionGroup group(&globals, 48.0f);
        group.setGlide(c.glide);
        group.voices[0]->pitch(60.0f);

        const double reference = 4.0 * 44100.0;
        const double internal = 4.0 * c.hostRate;
        double expected = c.glide;
        // At the reference rate the coefficient is the glide value itself. Glide 1 means a jump at
        // any rate, and is kept out because it would make the divisor below zero.
        if (c.glide != 1.0f && internal != reference) {
            // Rescales the step so that the glide lasts equally long at another rate. For 88200
            // and glide 0.01, k = 1764 / 0.99 = 1781.8 and the result is 1781.8 / (1781.8 +
            // 352800) = 0.005025, about half, as there are twice as many steps per second.
            const double k = reference * c.glide / (1.0 - c.glide);
            expected = k / (k + internal);
        }
        group.integrate();
        EXPECT_NEAR(group.pitchSmoother.coefficient, expected, 1e-7);
        // 12 is the distance from 48 to 60. The expected coefficient is rounded to float first, to
        // match the precision the smoother works with; without that the tight 1e-9 tolerance could
        // fail.
        EXPECT_NEAR(group.pitchSmoother.value[0], 48.0 + 12.0 * static_cast<double>(static_cast<float>(expected)), 1e-9);
        // Lanes at their target do not move.
        EXPECT_EQ(group.pitchSmoother.value[1], 48.0);
        group.integrate();
        // Each step leaves (1 - coefficient) of the distance, so glide 0.5 goes 12, 6, 3. The
        // coefficient is not rounded to float here, hence the wider tolerance.
        const double remaining = 12.0 * (1.0 - expected) * (1.0 - expected);
        EXPECT_NEAR(60.0 - group.pitchSmoother.value[0], remaining, 1e-6);
    }
}

TEST(VoiceExpressionGlideTest, GlideTimeInSecondsHoldsAcrossRates) {
    // The same glide setting reaches the same fraction of the way after the same time.
    auto fractionAfter = [](float hostRate, double seconds) {
        DspGlobals globals = makeGlobals(hostRate);
        // Starting at 0 with a target of 1 makes the smoothed pitch itself the fraction covered.
        ModularVoiceExpressionGroup group(&globals, 0.0f);
        group.setGlide(0.0001f);
        group.voices[0]->pitch(1.0f);
        // The number of steps grows with the rate: 0.01 s is about 1764 steps at 44100 and 3840 at
        // 96000. With glide 0.0001 that covers roughly 0.16 of the way at either rate.
        const int frames = static_cast<int>(seconds * 4.0 * hostRate);
        for (int i = 0; i < frames; ++i) group.integrate();
        return group.pitchSmoother.value[0];
    };
    const double at44 = fractionAfter(44100.0f, 0.01);
    EXPECT_NEAR(fractionAfter(96000.0f, 0.01), at44, 1e-3);
    EXPECT_NEAR(fractionAfter(22050.0f, 0.01), at44, 1e-3);
}

TEST(VoiceExpressionGlideTest, PressureAndTimbreFollowSlowlyVelocityAtOnce) {
    DspGlobals globals = makeGlobals(44100.0f);
    ModularVoiceExpressionGroup group(&globals, 48.0f);
    group.voices[2]->noteOn(0, 48.0f, 4.0f, 1.0f, 2.0f, 0.0f);
    EXPECT_EQ(group.velocity[2], 4.0f);
    group.integrate();
    // One step covers 0.0005 of the distance from 0: 0.0005 for the pressure target 1, and 0.001
    // for the timbre target 2. Velocity had its full value before any step.
    EXPECT_NEAR(group.pressureSmoother.value[2], 0.0005f, 1e-9f);
    EXPECT_NEAR(group.timbreSmoother.value[2], 0.001f, 1e-9f);
}

TEST(VoiceExpressionGlideTest, StalledValuesSnapToTheirTargets) {
    DspGlobals globals = makeGlobals(44100.0f);
    ModularVoiceExpressionGroup group(&globals, 48.0f);
    // One representable step away: coefficient x distance rounds back to the value itself.
    const double pitchTarget = std::nextafter(48.0, 49.0);
    // Written directly into the smoother, because a float cannot hold the double next to 48.
    group.pitchSmoother.target[0] = pitchTarget;
    const float pressureTarget = std::nextafter(1.0f, 2.0f);
    // The gap is about 1.2e-7 and 0.0005 of it is far below half a float step at 1.0, so adding it
    // changes nothing. Without a snap the value would stay one step short for ever.
    group.pressureSmoother.value[1] = 1.0f;
    group.pressureSmoother.target[1] = pressureTarget;
    // The same stall on the negative side, moving away from zero, so the snap cannot depend on the
    // sign or direction.
    group.timbreSmoother.value[3] = -1.0f;
    group.timbreSmoother.target[3] = std::nextafter(-1.0f, -2.0f);
    group.integrate();
    EXPECT_EQ(group.pitchSmoother.value[0], pitchTarget);
    EXPECT_EQ(group.pressureSmoother.value[1], pressureTarget);
    EXPECT_EQ(group.timbreSmoother.value[3], std::nextafter(-1.0f, -2.0f));
}

}  // namespace
