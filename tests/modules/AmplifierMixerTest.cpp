// SPDX-License-Identifier: GPL-3.0-or-later
// Amplifiers, mixers, faders and attenuators on rendered blocks: level laws, clip bounds, phase
// propagation and eco mode.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "AmplifierNode.h"
#include "AttenuatorNode.h"
#include "CrossFaderNode.h"
#include "FaderNode.h"
#include "MixerDuoNode.h"
#include "MixerNode.h"
#include "ModuleRig.h"
#include "VCANode.h"

namespace {

using moduletest::allZero;
using moduletest::expectLanes;
using moduletest::LevelSource;
using moduletest::meanAdvance;
using Rig = moduletest::ModuleRig;

// Port layouts used below (node at port 0).
constexpr int kVcaIn0 = 0, kVcaIn1 = 1, kVcaCurve = 2, kVcaFixed = 3, kVcaGain = 4, kVcaNeg = 5, kVcaPos = 6;
// MixerNode has five inputs at ports 0-4, and the gain of input n sits at port 5 + n; the tests
// below write those two ranges as plain numbers.
constexpr int kMixPos = 11, kMixNeg = 12, kMixMaster = 10;

}  // namespace

// ---- level taper ----

TEST(MixerLevelTaper, MatchesTheLaw) {
    // The law is x / (2 - |x|): 0.5 gives 0.5 / 1.5 = 1/3, while 0 and +-1 map to themselves.
    // Later tests rely on that fixed point when they set a gain or master to 1.
    const float4 got = mixing::levelTaper(float4{0.5f, 1.0f, -0.5f, 0.0f});
    expectLanes(got, float4{1.0f / 3.0f, 1.0f, -1.0f / 3.0f, 0.0f}, 1e-6f, "taper");
    // Capped just short of 2: steep but finite, and symmetric.
    const float4 edge = mixing::levelTaper(float4{2.0f, -5.0f, 1.5f, 1e-30f});
    // The divisor is about 1e-5, while floats just below 2 lie 1.2e-7 apart. Rounding by half a
    // step therefore moves the quotient of about 200000 by more than 1000, which is why the
    // tolerance is so wide.
    EXPECT_NEAR(edge[0], 1.99999f / (2.0f - 1.99999f), 2000.0f);
    // Both 2.0 and -5.0 land on the cap, so the two lanes must match exactly in magnitude; no
    // tolerance is needed here.
    EXPECT_EQ(edge[1], -edge[0]);
    EXPECT_NEAR(edge[2], 3.0f, 1e-5f);
    // A tiny positive level may come out as 0 but must not turn negative.
    EXPECT_GE(edge[3], 0.0f);
}

// ---- VCA ----

TEST(VCALevelLaw, GainFixedLevelCurveAndClipping) {
    // The gain differs per lane so that one row can test four levels, while the fixed level, curve
    // and inputs are the same in all four lanes.
    struct Case {
        const char* label;
        ClippingType clip;
        float4 gain;
        float fixed;
        float curve;
        float in0, in1;
        float4 pos;  // expected "out_pos"; "out_neg" is its negation
    };
    // The expected values fit a fixed level that counts six times and is added to the gain before
    // the clip to 7.6. So 6 x 0.3166667 = 1.9 plus a gain of 1.9 makes 3.8, half of 7.6, hence
    // 1.7; and 6 x 1.3 = 7.8 is cut to 7.6, hence 3.4. Hard clipping then limits the product to
    // +-6.72, as 10 x 3.4 = 34 shows.
    const Case cases[] = {
        {"gain and fixed level 0", ClippingType::Hard, float4{}, 0.0f, 0.0f, 1.0f, 0.0f, float4{}},
        // Linear: 7.6 is full gain 3.4.
        {"linear law", ClippingType::Hard, float4{0.0f, 1.9f, 3.8f, 7.6f}, 0.0f, 0.0f, 1.0f, 0.0f,
         float4{0.0f, 0.85f, 1.7f, 3.4f}},
        {"gain clipped to [0, 7.6]", ClippingType::Hard, float4{-1.0f, 9.0f, 100.0f, -100.0f}, 0.0f, 0.0f, 1.0f, 0.0f,
         float4{0.0f, 3.4f, 3.4f, 0.0f}},
        {"fixed level at its top", ClippingType::Hard, float4{}, 1.3f, 0.0f, 1.0f, 0.0f, float4Splat(3.4f)},
        {"fixed level adds to the gain", ClippingType::Hard, float4Splat(1.9f), 0.3166667f, 0.0f, 1.0f, 0.0f,
         float4Splat(1.7f)},
        // Exponential only at exactly 1.0: half-way gives 3.4 x 0.5^4.
        {"exponential curve", ClippingType::Hard, float4Splat(3.8f), 0.0f, 1.0f, 1.0f, 0.0f, float4Splat(0.2125f)},
        {"curve not exactly 1", ClippingType::Hard, float4Splat(3.8f), 0.0f, 0.999f, 1.0f, 0.0f, float4Splat(1.7f)},
        {"differential input cancels", ClippingType::Hard, float4Splat(7.6f), 0.0f, 0.0f, 0.7f, 0.7f, float4{}},
        {"inverting input", ClippingType::Hard, float4Splat(7.6f), 0.0f, 0.0f, 0.0f, 1.0f, float4Splat(-3.4f)},
        {"10 V at full gain, hard", ClippingType::Hard, float4Splat(7.6f), 0.0f, 0.0f, 10.0f, 0.0f,
         float4Splat(6.72f)},
        {"10 V at full gain, unclipped", ClippingType::None, float4Splat(7.6f), 0.0f, 0.0f, 10.0f, 0.0f,
         float4Splat(34.0f)},
        {"other clipping value", static_cast<ClippingType>(7), float4Splat(7.6f), 0.0f, 0.0f, -10.0f, 0.0f,
         float4Splat(-34.0f)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Rig rig([&](TestGraph& g) { g.add<VCANode>("vca", "vca", 0, c.clip); });
        rig.feed(kVcaIn0, c.in0);
        rig.feed(kVcaIn1, c.in1);
        rig.feed(kVcaGain, c.gain);
        rig.feed(kVcaFixed, c.fixed);
        rig.feed(kVcaCurve, c.curve);
        // Only "out_pos" gets a listener, yet "out_neg" is checked as well: one patched output
        // must be enough for both to be computed.
        rig.listen(kVcaPos);
        rig.render(2);
        // First and last frame of the 256-frame block. The inputs are constant, so a level that
        // ramps or drifts within the block would fail at one of the two ends.
        for (int frame : {0, 255}) {
            expectLanes(rig.at(kVcaPos, frame), c.pos, 1e-4f, "out_pos");
            expectLanes(rig.at(kVcaNeg, frame), -c.pos, 1e-4f, "out_neg");
        }
    }
}

// The signals stay at 0 throughout, so the phase has to follow from the connected inputs alone,
// not from how loud they are.
TEST(VCAPhase, AccumulatesTheConnectedInputsAndInvertsHalfACycle) {
    struct Case {
        const char* label;
        bool in0, in1;
        float expect;  // advance per frame of "out_pos"
    };
    const Case cases[] = {
        {"first input only", true, false, 0.01f},
        {"second input only", false, true, 0.03f},
        {"both: the mean", true, true, 0.02f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Rig rig([&](TestGraph& g) { g.add<VCANode>("vca", "vca", 0, ClippingType::Hard); });
        // An unused input is left without a cable instead of being fed 0, because the mean counts
        // connected inputs: (0.01 + 0.03) / 2 = 0.02 with both, but the plain 0.01 or 0.03 with
        // one.
        if (c.in0) rig.feed(kVcaIn0, float4{}, float4Splat(0.01f));
        if (c.in1) rig.feed(kVcaIn1, float4{}, float4Splat(0.03f));
        rig.listen(kVcaPos);
        rig.render(3);
        const float4* pos = rig.port(kVcaPos).phase;
        const float4* neg = rig.port(kVcaNeg).phase;
        expectLanes(meanAdvance(pos, 256), float4Splat(c.expect), 1e-4f, "advance");
        for (int i = 0; i < 256; ++i) {
            for (int k = 0; k < 4; ++k) {
                // ASSERT instead of EXPECT ends the test at the first bad lane, where a broken
                // phase could otherwise report up to 1024 failures for each check.
                ASSERT_GE(pos[i][k], 0.0f);
                ASSERT_LT(pos[i][k], 1.0f);
                float half = pos[i][k] + 0.5f;
                // Both phases lie in [0, 1), so the half-cycle offset needs at most one wrap: 0.7
                // + 0.5 = 1.2 becomes 0.2.
                if (half >= 1.0f) half -= 1.0f;
                ASSERT_FLOAT_EQ(neg[i][k], half);
            }
        }
        // Continuous across the block boundary: frame 0 follows on from the previous block.
        float4 d = pos[0] - rig.port(kVcaPos).lastPhase;
        // A negative step means that the lane wrapped between the blocks. Going from 0.995 to
        // 0.005 gives -0.99, and adding 1 restores the true advance of 0.01.
        d += d < float4{} ? float4Splat(1.0f) : float4{};
        expectLanes(d, float4Splat(c.expect), 1e-4f, "boundary");
    }
}

// ---- mixers ----

TEST(MixerClipping, ProductMixerClipsItsOutputsAsymmetrically) {
    // One input at gain 1 and master 1, the product's tapered mixer with bounds -6.5/3.5 and +-6.5.
    const float inputs[2][4] = {{-8.0f, -6.5f, -2.0f, 0.0f}, {3.0f, 3.5f, 5.0f, 7.0f}};
    // Eight test levels are split into two rows of four, one level per lane. They lie below, on,
    // between and above the bounds.
    for (const auto& in : inputs) {
        Rig rig([](TestGraph& g) {
            // The first pair of bounds belongs to "out_pos", the second to "out_neg". After them
            // come the taper switch, the switch for counting overloads and the overload threshold.
            g.add<MixerNode>("mixer0", 0, ClippingType::Hard, -6.5f, 3.5f, -6.5f, 6.5f, true, false, 1.0f);
        });
        rig.feed(0, float4{in[0], in[1], in[2], in[3]});
        // The taper leaves 1 unchanged, so the input reaches the clipping stage at its own level.
        rig.feed(5, 1.0f);
        rig.feed(kMixMaster, 1.0f);
        rig.listen(kMixPos);
        rig.render(2);
        for (int k = 0; k < 4; ++k) {
            EXPECT_FLOAT_EQ(rig.at(kMixPos)[k], std::fmin(std::fmax(in[k], -6.5f), 3.5f)) << in[k];
            // "out_neg" is the negated sum clipped on its own, not the negated "out_pos". An input
            // of 5 gives 3.5 on "out_pos" but -5 on "out_neg".
            EXPECT_FLOAT_EQ(rig.at(kMixNeg)[k], std::fmin(std::fmax(-in[k], -6.5f), 6.5f)) << in[k];
        }
    }
}

// Each output is the sum of input times gain, scaled by the master. In the row with two inputs
// that is (1 x 1 + 0.25 x 2) x 0.5 = 0.75. The taper switch applies to the master as well as to
// the gains: a tapered master of 0.5 scales by 1/3.
TEST(MixerLevels, GainsTaperSumAndScaleByTheMaster) {
    struct Case {
        const char* label;
        bool tapered;
        float4 gain0;
        float gain1;
        float master;
        float4 expect;  // in0 = 1, in1 = 0.25 (when its gain is not 0)
    };
    const Case cases[] = {
        {"tapered gains", true, float4{0.5f, 1.0f, -0.5f, 0.0f}, 0.0f, 1.0f, float4{1.0f / 3, 1.0f, -1.0f / 3, 0.0f}},
        {"tapered master", true, float4Splat(1.0f), 0.0f, 0.5f, float4Splat(1.0f / 3)},
        {"linear gains", false, float4{0.5f, 1.0f, -0.5f, 0.0f}, 0.0f, 1.0f, float4{0.5f, 1.0f, -0.5f, 0.0f}},
        {"two inputs summed", false, float4Splat(1.0f), 2.0f, 0.5f, float4Splat(0.75f)},
        {"master 0 silences", false, float4Splat(1.0f), 1.0f, 0.0f, float4{}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Rig rig([&](TestGraph& g) {
            g.add<MixerNode>("mixer", 0, ClippingType::None, -10.0f, 10.0f, -10.0f, 10.0f, c.tapered, false, 1.0f);
        });
        rig.feed(0, 1.0f);
        // The second input is connected in every row; a gain of 0 at port 6 is what takes it out
        // of the sum.
        rig.feed(1, 0.25f);
        rig.feed(5, c.gain0);
        rig.feed(6, c.gain1);
        rig.feed(kMixMaster, c.master);
        // Here the listener sits on "out_neg" alone, so "out_pos" must be computed without a
        // listener of its own.
        rig.listen(kMixNeg);
        rig.render(2);
        expectLanes(rig.at(kMixPos, 100), c.expect, 1e-5f, "out_pos");
        expectLanes(rig.at(kMixNeg, 100), -c.expect, 1e-5f, "out_neg");
    }
}

TEST(MixerLevels, KnobsAtRestMixAsTheSameGainsFedAsSignals) {
    // Gains from knobs at rest are known to hold all block and skip the check that signals get;
    // the same gains fed as signals must give the same outputs bit for bit, clipped.
    constexpr int kGainKnob = 40;  // knob k at node and port kGainKnob + k
    const float knobs[] = {0.3f, 0.9f, 0.0f, 0.6f, 0.8f, 0.7f};  // gains 0-4, then the master
    auto mixer = [](TestGraph& g) {
        // The narrow bounds make sure that clipping takes part in the comparison. Lane 3 of the
        // mix comes to about 0.76, which is cut to 0.5 on "out_pos" and to -0.3 on "out_neg"; the
        // other lanes stay inside the bounds.
        g.add<MixerNode>("mixer", 0, ClippingType::Hard, -0.4f, 0.5f, -0.3f, 0.45f, true, true, 0.2f);
    };
    auto feedInputs = [](Rig& rig) {
        rig.feed(0, float4{1.0f, -0.5f, 0.25f, 2.0f});
        rig.feed(1, 0.75f);
        rig.feed(3, float4{-1.0f, 0.5f, 0.0f, 1.5f});
        rig.feed(4, -0.3f);
        rig.listen(kMixPos);
        rig.listen(kMixNeg);
    };
    Rig knobbed([&](TestGraph& g) {
        mixer(g);
        for (int k = 0; k < 6; ++k) {
            g.addKParam("knob" + std::to_string(k), kGainKnob + k, kGainKnob + k, 0.0f, 1.0f, knobs[k], 0, nullptr);
            // Knobs 0-4 drive the gain ports 5-9 and knob 5 drives the master. The mixer must
            // already be in the graph, since its ports are looked up here.
            g.getPort(k < 5 ? 5 + k : kMixMaster)->wire(*g.getPort(kGainKnob + k));
        }
    });
    feedInputs(knobbed);
    knobbed.render(2);
    const int n = knobbed.blockSize();
    // Precondition of the whole test: each gain port must report itself settled for the full
    // block. Otherwise both rigs could take the same path and the comparison would prove nothing.
    for (int k = 0; k < 6; ++k) ASSERT_GE(knobbed.port(k < 5 ? 5 + k : kMixMaster).settledLength, n) << k;
    Rig fed(mixer);
    feedInputs(fed);
    // Feeds the values that the knobs rendered, not the literals in knobs[]. Any rounding on the
    // way through a knob is then the same in both rigs, which a bitwise comparison needs. Frame 0
    // is enough because the ports are settled for the whole block.
    for (int k = 0; k < 6; ++k) fed.feed(k < 5 ? 5 + k : kMixMaster, knobbed.port(k < 5 ? 5 + k : kMixMaster).signal[0]);
    fed.render(2);
    // memcmp compares bits, so even 0.0 against -0.0 would fail.
    for (int out : {kMixPos, kMixNeg})
        EXPECT_EQ(std::memcmp(knobbed.port(out).signal, fed.port(out).signal, sizeof(float4) * n), 0) << out;
}

// MixerDuoNode has inputs at ports 0 and 1, their gains at 2 and 3 and the outputs at 4 and 5.
TEST(MixerLevels, DuoHasNoMasterAndCountsOverloadsPerBlock) {
    Rig rig([](TestGraph& g) {
        g.add<MixerDuoNode>("duo", 0, ClippingType::Hard, -1.0f, 1.0f, -2.0f, 2.0f, false, true, 1.0f);
    });
    rig.feed(0, float4{0.5f, 2.0f, 0.0f, 0.0f});
    // The source is kept so that its value can be changed between renders without building a new
    // rig.
    LevelSource* in1 = rig.feed(1, 0.1f);
    rig.feed(2, 1.0f);
    rig.feed(3, 3.0f);
    rig.listen(4);
    rig.render(2);
    // Lane 0 is 0.5 x 1 + 0.1 x 3 = 0.8. Lane 1 is 2 + 0.3 = 2.3, beyond both the upper bound of 1
    // for "out_pos" and the lower bound of -2 for "out_neg".
    expectLanes(rig.at(4), float4{0.8f, 1.0f, 0.3f, 0.3f}, 1e-6f, "out_pos (clipped at 1)");
    expectLanes(rig.at(5), float4{-0.8f, -2.0f, -0.3f, -0.3f}, 1e-6f, "out_neg (clipped at -2)");
    auto* duo = static_cast<MixerDuoNode*>(rig.g().getNode("duo"));
    EXPECT_EQ(duo->overloads[0], 256);  // lane 1 reaches the threshold every frame
    // The count looks at input times gain: 0.1 x 3 = 0.3 stays below the threshold of 1.
    EXPECT_EQ(duo->overloads[1], 0);
    in1->value = float4Splat(0.4f);  // 1.2 in magnitude: over the threshold
    rig.render();
    EXPECT_EQ(duo->overloads[0], 256);  // counted afresh each block, not accumulated
    // All four lanes of the second input are now over the threshold, yet the count is 256 and not
    // 1024: it counts frames, not lanes.
    EXPECT_EQ(duo->overloads[1], 256);
}

// The weights are the gains, so 1 and 3 give (0.01 + 3 x 0.03) / 4 = 0.025 per frame. The input
// signals are 0, which shows that the gate looks at gains and master, not at the signal.
TEST(MixerPhase, FollowsTheGainWeightedMeanAndIsGatedByTheLevel) {
    struct Case {
        const char* label;
        float gain0, gain1, master;
        float expect;  // advance per frame; 0 = gated to 0
    };
    const Case cases[] = {
        {"weighted 1:3", 1.0f, 3.0f, 1.0f, (1 * 0.01f + 3 * 0.03f) / 4},
        {"one input", 2.0f, 0.0f, 1.0f, 0.01f},
        {"master 0 gates", 1.0f, 3.0f, 0.0f, 0.0f},
        {"gains 0 gate", 0.0f, 0.0f, 1.0f, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Rig rig([](TestGraph& g) {
            g.add<MixerNode>("mixer", 0, ClippingType::Hard, -6.5f, 3.5f, -6.5f, 6.5f, false, false, 1.0f);
        });
        rig.feed(0, float4{}, float4Splat(0.01f));
        rig.feed(1, float4{}, float4Splat(0.03f));
        rig.feed(5, c.gain0);
        rig.feed(6, c.gain1);
        rig.feed(kMixMaster, c.master);
        rig.listen(kMixPos);
        rig.render(3);
        const float4* pos = rig.port(kMixPos).phase;
        const float4* neg = rig.port(kMixNeg).phase;
        // A gated phase is exactly 0 on both outputs; "out_neg" does not keep its half-cycle
        // offset.
        if (c.expect == 0.0f) {
            EXPECT_TRUE(allZero(pos, 256));
            EXPECT_TRUE(allZero(neg, 256));
            continue;
        }
        expectLanes(meanAdvance(pos, 256), float4Splat(c.expect), 1e-4f, "advance");
        float half = pos[17][0] + 0.5f;
        if (half >= 1.0f) half -= 1.0f;
        EXPECT_FLOAT_EQ(neg[17][0], half);
    }
}

TEST(MixerPhase, NegativeGainsKeepThePhaseInRange) {
    Rig rig([](TestGraph& g) {
        g.add<MixerNode>("mixer", 0, ClippingType::Hard, -6.5f, 3.5f, -6.5f, 6.5f, false, false, 1.0f);
    });
    rig.feed(0, float4{}, float4Splat(0.01f));
    rig.feed(1, float4{}, float4Splat(0.37f));
    rig.feed(5, 1.0f);
    rig.feed(6, -0.9f);  // nearly cancelling gains: weights 10 and -9
    rig.feed(kMixMaster, 1.0f);
    rig.listen(kMixPos);
    rig.render(3);
    for (int i = 0; i < 256; ++i)
        for (int k = 0; k < 4; ++k) {
            ASSERT_GE(rig.phaseAt(kMixPos, i)[k], 0.0f);
            ASSERT_LT(rig.phaseAt(kMixPos, i)[k], 1.0f);
        }
}

// The output is in0 x (1 - level) + in1 x level. Level 0.25 gives 0.75 - 0.25 = 0.5, and level -1
// extrapolates to 2 + 1 = 3.
TEST(MixerCrossFade, BlendsTwoInputsAndReportsPhaseOnlyWhereTheLevelIsNotZero) {
    struct Case {
        float4 level;
        float4 expect;  // in0 = 1, in1 = -1
    };
    const Case cases[] = {
        {float4{0.0f, 1.0f, 0.25f, 0.5f}, float4{1.0f, -1.0f, 0.5f, 0.0f}},
        {float4{-1.0f, 2.0f, 0.75f, 0.0f}, float4{3.0f, -3.0f, -0.5f, 1.0f}},  // neither clamped nor tapered
    };
    for (const Case& c : cases) {
        Rig rig([](TestGraph& g) { g.add<CrossFaderNode>("xf", "xf", 0); });
        rig.feed(0, float4Splat(1.0f), float4Splat(0.01f));
        // The second input advances at a different rate, so a phase taken from it or blended with
        // it would show up. Even at level 1, where only in1 is heard, the phase expected is that
        // of in0.
        rig.feed(1, float4Splat(-1.0f), float4Splat(0.05f));
        rig.feed(2, c.level);
        rig.listen(3);
        rig.render(2);
        expectLanes(rig.at(3, 9), c.expect, 1e-6f, "out0");
        for (int k = 0; k < 4; ++k) {
            // The phase is in0's wherever the level is not exactly 0.
            const float want = c.level[k] == 0.0f ? 0.0f : rig.port(100).phase[9][k];
            EXPECT_EQ(rig.phaseAt(3, 9)[k], want) << "lane " << k;
        }
    }
}

// ---- amplifier ----

TEST(AmplifierLevelLaw, SixTimesTheLevelClippedWhenHard) {
    struct Case {
        ClippingType clip;
        float4 in, level, expect;
    };
    // With hard clipping the limit is +-13.44: 2 x 2 x 6 = 24 is cut, while 1 x 2 x 6 = 12 passes.
    const Case cases[] = {
        {ClippingType::Hard, float4Splat(1.0f), float4{0.5f, 0.0f, -0.25f, 1.0f}, float4{3.0f, 0.0f, -1.5f, 6.0f}},
        {ClippingType::Hard, float4{2.0f, -2.0f, 3.0f, 1.0f}, float4Splat(2.0f), float4{13.44f, -13.44f, 13.44f, 12.0f}},
        {ClippingType::Hard, float4Splat(-5.0f), float4Splat(2.0f), float4Splat(-13.44f)},
        {ClippingType::None, float4Splat(-5.0f), float4Splat(2.0f), float4Splat(-60.0f)},
    };
    for (const Case& c : cases) {
        Rig rig([&](TestGraph& g) { g.add<AmplifierNode>("amp", "amp", 0, c.clip); });
        rig.feed(0, c.in);
        // The second channel gets half the input, so swapped or shared channels would be noticed.
        rig.feed(1, c.in * float4Splat(0.5f));
        rig.feed(2, c.level);
        rig.feed(3, c.level);
        rig.listen(4);
        rig.listen(5);
        rig.render(2);
        expectLanes(rig.at(4), c.expect, 1e-5f, "out0");
        const float4 half = c.in * float4Splat(0.5f) * c.level * float4Splat(6.0f);
        // The second output cannot be taken as half of c.expect, because clipping comes after the
        // gain. Where the first channel would be 24 and is cut to 13.44, the second is 12 and
        // passes whole.
        const float4 want1 = c.clip == ClippingType::Hard ? dsp::clamp(half, -13.44f, 13.44f) : half;
        expectLanes(rig.at(5), want1, 1e-5f, "out1");
    }
}

TEST(AmplifierPhase, CopiesTheInputPhaseWhereTheScaledLevelIsAudible) {
    Rig rig([](TestGraph& g) { g.add<AmplifierNode>("amp", "amp", 0, ClippingType::Hard); });
    rig.feed(0, float4Splat(1.0f), float4Splat(0.02f));
    // 6 x level: 6e-6 and 1.2e-5 straddle the 1e-5 gate; negative is gated too.
    rig.feed(2, float4{1.0f, 1e-6f, 2e-6f, -1.0f});
    rig.listen(4);
    rig.render(2);
    // The source that feeds port n has its output at port 100 + n, so this is the phase going into
    // the first channel. The values are compared exactly because the phase is copied, not
    // accumulated anew.
    const float4 in = rig.port(100).phase[50];
    const float4 out = rig.phaseAt(4, 50);
    EXPECT_EQ(out[0], in[0]);
    EXPECT_EQ(out[1], 0.0f);
    EXPECT_EQ(out[2], in[2]);
    // Level -1 still gives an audible, inverted signal, but its phase is gated. The fader below
    // differs: it keeps the phase for negative levels.
    EXPECT_EQ(out[3], 0.0f);
}

// ---- reversible attenuator ----

TEST(FaderReversible, TaperedLevelFromInvertedToSilentToFull) {
    // FaderNode has its input at port 0, level at 1, output at 2 and control at 3. Level and
    // control are added: 0.7 + 0.6 = 1.3 ends at gain 1, and 0.2 - 3 = -2.8 at gain -1. A sum of
    // 0.5 is tapered to 1/3.
    struct Case {
        float level, control;
        float gain;  // applied to the input
    };
    const Case cases[] = {
        {-1.0f, 0.0f, -1.0f}, {0.0f, 0.0f, 0.0f},  {0.5f, 0.0f, 1.0f / 3},
        {-0.5f, 0.0f, -1.0f / 3}, {0.7f, 0.6f, 1.0f}, {0.2f, -3.0f, -1.0f},  // level + control, clamped to +-1
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "level " << c.level << " control " << c.control);
        Rig rig([](TestGraph& g) { g.add<FaderNode>("rev", "rev", 0); });
        rig.feed(0, float4{1.0f, -2.0f, 0.5f, 4.0f}, float4Splat(0.02f));
        rig.feed(1, c.level);
        rig.feed(3, c.control);
        rig.listen(2);
        rig.render(2);
        expectLanes(rig.at(2, 3), float4{1.0f, -2.0f, 0.5f, 4.0f} * float4Splat(c.gain), 1e-5f, "out");
        // The phase follows the input wherever the amount is not exactly 0, inverted or not.
        const float want = c.gain == 0.0f ? 0.0f : rig.port(100).phase[3][0];
        // One lane is enough, since level and control are the same in all four.
        EXPECT_EQ(rig.phaseAt(2, 3)[0], want);
    }
}

// ---- attenuators ----

TEST(AttenuatorNormalling, UnpatchedInputsTakeTheOneAbove) {
    // The normalling forms a chain: an input without a cable takes the signal of the one above,
    // which may itself be normalled. With only in0 patched, all three outputs carry in0; with in0
    // and in1, the third output carries in1, hence 2 x -1 = -2.
    struct Case {
        const char* label;
        LevelType type;
        bool in1, in2;  // which further inputs have cables (in0 always)
        float4 expect;  // lanes: out0, out1, out2 of lane 0 of each output; in0 = 1, in1 = 2, in2 = 4
    };
    // Levels: 1, 0.5, -1.
    const Case cases[] = {
        {"only in0, tapered", LevelType::Tapered, false, false, float4{1.0f, 1.0f / 3, -1.0f, 0.0f}},
        {"in0 and in2, tapered", LevelType::Tapered, false, true, float4{1.0f, 1.0f / 3, -4.0f, 0.0f}},
        {"all three, tapered", LevelType::Tapered, true, true, float4{1.0f, 2.0f / 3, -4.0f, 0.0f}},
        {"in0 and in1, linear", LevelType::Linear, true, false, float4{1.0f, 1.0f, -2.0f, 0.0f}},
        {"other type value is linear", static_cast<LevelType>(5), false, false, float4{1.0f, 0.5f, -1.0f, 0.0f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Rig rig([&](TestGraph& g) { g.add<AttenuatorNode>("att", "att", 0, c.type); });
        rig.feed(0, float4Splat(1.0f), float4Splat(0.01f));  // port 100
        // Inputs that should be normalled must get no source at all, because even a source of 0
        // would count as a cable and break the chain.
        if (c.in1) rig.feed(1, float4Splat(2.0f), float4Splat(0.02f));
        if (c.in2) rig.feed(2, float4Splat(4.0f), float4Splat(0.03f));
        rig.feed(3, 1.0f);
        rig.feed(4, 0.5f);
        rig.feed(5, -1.0f);
        rig.listen(6);
        rig.render(2);
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(rig.at(6 + k, 7)[0], c.expect[k], 1e-5f) << "out" << k;
        // Phases: normalled like the signal, gated by the raw level (out2's level is negative).
        EXPECT_EQ(rig.phaseAt(6, 7)[0], rig.port(100).phase[7][0]);
        // The second output takes its phase from in1 if that is patched and from in0 otherwise,
        // just as its signal does.
        const int source1 = c.in1 ? 101 : 100;
        EXPECT_EQ(rig.phaseAt(7, 7)[0], rig.port(source1).phase[7][0]);
        EXPECT_EQ(rig.phaseAt(8, 7)[0], 0.0f);
    }
}

// ---- eco mode, every class ----

TEST(AmplifierEcoMode, UnpatchedOutputsAreClearedAndNothingIsProcessed) {
    // The inputs listed are the ports that must be fed for at least one output to be non-zero: a
    // signal and its level, plus the master at port 10 for the mixer.
    struct Case {
        const char* label;
        std::function<void(TestGraph&)> make;
        std::vector<int> inputs;
        std::vector<int> outputs;
    };
    const std::vector<Case> cases = {
        {"vca", [](TestGraph& g) { g.add<VCANode>("n", "n", 0, ClippingType::Hard); }, {0, 4}, {5, 6}},
        {"crossfader", [](TestGraph& g) { g.add<CrossFaderNode>("n", "n", 0); }, {0, 2}, {3}},
        {"mixer",
         [](TestGraph& g) { g.add<MixerNode>("n", 0, ClippingType::Hard, -6.5f, 3.5f, -6.5f, 6.5f, true, false, 1.0f); },
         {0, 5, 10},
         {11, 12}},
        {"mixer duo",
         [](TestGraph& g) { g.add<MixerDuoNode>("n", 0, ClippingType::Hard, -6.5f, 3.5f, -6.5f, 6.5f, true, false, 1.0f); },
         {0, 2},
         {4, 5}},
        {"amplifier", [](TestGraph& g) { g.add<AmplifierNode>("n", "n", 0, ClippingType::Hard); }, {0, 2}, {4, 5}},
        {"fader", [](TestGraph& g) { g.add<FaderNode>("n", "n", 0); }, {0, 1}, {2}},
        {"attenuator", [](TestGraph& g) { g.add<AttenuatorNode>("n", "n", 0, LevelType::Tapered); }, {0, 3}, {6, 7, 8}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Rig rig(c.make);
        // The phase advances too, so that the later check for a cleared phase has something to
        // clear.
        for (int in : c.inputs) rig.feed(in, float4Splat(0.5f), float4Splat(0.01f));

        // Eco mode off: the node works although nothing listens.
        rig.g().ecoMode = false;
        rig.render(2);
        bool wrote = false;
        // One non-zero output is enough. The attenuator gets a level for its first output only, so
        // its other two cannot be expected to carry a signal.
        for (int out : c.outputs) wrote = wrote || !allZero(rig.port(out).signal, 256);
        // This also prepares the next step: the buffers now hold non-zero samples, so finding
        // zeros afterwards proves that they were cleared and not merely left alone.
        EXPECT_TRUE(wrote);

        // Eco mode on and allowed: cleared, signal and phase.
        rig.g().ecoMode = true;
        // The flag and the request both come before the single block rendered next, so the
        // clearing has to take effect within that block.
        rig.g().requestAllowDynamicProcessing();
        rig.render(1);
        for (int out : c.outputs) {
            EXPECT_TRUE(allZero(rig.port(out).signal, 256)) << "port " << out;
            EXPECT_TRUE(allZero(rig.port(out).phase, 256)) << "port " << out;
        }

        // One listener brings the node back.
        rig.listen(c.outputs.front());
        // The buffers were all zero before this block, so any non-zero sample is newly computed,
        // and the node must be back after one block.
        rig.render(1);
        wrote = false;
        for (int out : c.outputs) wrote = wrote || !allZero(rig.port(out).signal, 256);
        EXPECT_TRUE(wrote);
    }
}
