// SPDX-License-Identifier: GPL-3.0-or-later
// Multiples, router, switch and the audio bridge on rendered blocks.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "AudioBridgeNode.h"
#include "ModuleRig.h"
#include "MultiplesNode.h"
#include "RouterNode.h"
#include "SwitchNode.h"

namespace {

using moduletest::allZero;
using moduletest::expectLanes;
using moduletest::LevelSource;
using moduletest::Listener;
using moduletest::meanAdvance;
using Rig = moduletest::ModuleRig;

void fill(float4* block, float4 v) {
    for (int i = 0; i < kMaxBlockSize; ++i) block[i] = v;
}

// Two sources (ports 100, 101: "a", "b"), the multiples (ports 0-7, jacks "m0_0".."m1_3") and four
// listeners (ports 200-203, "l0".."l3"), in that processing order, all patched through jacks
// so the graph decides each cable's direction.
struct MultiplesRig {
    LevelSource* a = nullptr;
    LevelSource* b = nullptr;
    MultiplesNode* multiples = nullptr;
    Listener* listener[4] = {};
    Rig rig;

    MultiplesRig(float4 va, float4 vb, float4 stepA = float4{}, float4 stepB = float4{})
        : rig([&](TestGraph& g) {
              a = g.add<LevelSource>("a", 100, va, stepA);
              b = g.add<LevelSource>("b", 101, vb, stepB);
              multiples = g.add<MultiplesNode>("multiples", 0);
              for (int k = 0; k < 4; ++k) listener[k] = g.add<Listener>("l" + std::to_string(k), 200 + k);
              g.addJack("a", 100, Port::Output);
              g.addJack("b", 101, Port::Output);
              for (int k = 0; k < 8; ++k)
                  g.addJack("m" + std::to_string(k / 4) + "_" + std::to_string(k % 4), k, Port::Bidirectional);
              for (int k = 0; k < 4; ++k) g.addJack("l" + std::to_string(k), 200 + k, Port::Input);
          }) {}
    Wire* cable(const std::string& x, const std::string& y) {
        return rig.g().wire(rig.g().getJack(x), rig.g().getJack(y), "red");
    }
    float4 heard(int k) { return listener[k]->last.at(10); }
    Port& jack(int k) { return rig.port(k); }
};

}  // namespace

// ---- multiples ----

TEST(MultiplesSum, EveryJackCarriesTheSumOfWhatIsPatchedIn) {
    MultiplesRig m(float4{1, 2, 3, 4}, float4Splat(0.5f));
    // The node always runs: eco mode does not apply to passive jacks.
    m.rig.g().requestAllowDynamicProcessing();
    m.cable("a", "m0_0");
    m.rig.render();
    for (int k = 0; k < 4; ++k) expectLanes(m.jack(k).signal[10], float4{1, 2, 3, 4}, 0.0f, "jack");

    // Cables from two further jacks to two inputs: both hear the output, unscaled.
    m.cable("m0_1", "l0");
    m.cable("l1", "m0_2");  // either end first
    m.rig.render();
    expectLanes(m.heard(0), float4{1, 2, 3, 4}, 0.0f, "l0");
    expectLanes(m.heard(1), float4{1, 2, 3, 4}, 0.0f, "l1");

    // A second output into the same multiple: every jack carries the sum; the other multiple none.
    m.cable("b", "m0_3");
    m.rig.render();
    expectLanes(m.heard(0), float4{1.5f, 2.5f, 3.5f, 4.5f}, 0.0f, "l0");
    expectLanes(m.heard(1), float4{1.5f, 2.5f, 3.5f, 4.5f}, 0.0f, "l1");
    for (int k = 4; k < 8; ++k) EXPECT_TRUE(allZero(m.jack(k).signal, 256));
}

TEST(MultiplesSum, WithoutCablesTheJacksStaySilentAndCablesBringThemBack) {
    MultiplesRig m(float4Splat(1.0f), float4Splat(0.5f), float4Splat(0.01f));
    for (int round = 0; round < 2; ++round) {
        Wire* in = m.cable("a", "m0_0");
        Wire* out = m.cable("m1_1", "l0");
        Wire* link = m.cable("m0_2", "m1_2");
        m.rig.render(2);
        expectLanes(m.heard(0), float4Splat(1.0f), 0.0f, "heard");
        EXPECT_NE(m.jack(5).phase[10][0], 0.0f);
        for (Wire* w : {in, out, link}) m.rig.g().unwire(w);
        m.rig.render(2);
        for (int k = 0; k < 8; ++k) {
            EXPECT_TRUE(allZero(m.jack(k).signal, 256)) << k << " round " << round;
            EXPECT_TRUE(allZero(m.jack(k).phase, 256)) << k << " round " << round;
        }
    }
}

TEST(MultiplesLink, ACableBetweenTheMultiplesJoinsThem) {
    MultiplesRig m(float4Splat(1.0f), float4Splat(0.25f));
    m.cable("a", "m0_0");
    m.cable("b", "m1_0");
    m.cable("m0_1", "l0");
    m.cable("m1_1", "l1");
    m.rig.render();
    expectLanes(m.heard(0), float4Splat(1.0f), 0.0f, "l0 apart");
    expectLanes(m.heard(1), float4Splat(0.25f), 0.0f, "l1 apart");

    // A cable within one multiple changes nothing.
    Wire* within = m.cable("m0_2", "m0_3");
    m.rig.render();
    EXPECT_FALSE(m.multiples->linked);
    expectLanes(m.heard(0), float4Splat(1.0f), 0.0f, "l0 within");

    Wire* link = m.cable("m0_3", "m1_2");
    m.rig.render();
    EXPECT_TRUE(m.multiples->linked);
    // Joined: both carry the sum, each signal counted once.
    expectLanes(m.heard(0), float4Splat(1.25f), 0.0f, "l0 linked");
    expectLanes(m.heard(1), float4Splat(1.25f), 0.0f, "l1 linked");

    m.rig.g().unwire(link);
    m.rig.render();
    EXPECT_FALSE(m.multiples->linked);
    expectLanes(m.heard(0), float4Splat(1.0f), 0.0f, "l0 apart again");
    expectLanes(m.heard(1), float4Splat(0.25f), 0.0f, "l1 apart again");

    m.rig.g().unwire(within);
    EXPECT_TRUE(m.multiples->internalConnections.empty());
}

TEST(MultiplesPhase, OneSourceIsCopiedSeveralAreAveraged) {
    MultiplesRig m(float4{}, float4{}, float4Splat(0.01f), float4Splat(0.03f));
    m.cable("a", "m0_0");
    m.rig.render(2);
    for (int k = 0; k < 4; ++k)
        for (int i = 0; i < 256; i += 51) EXPECT_EQ(m.jack(k).phase[i][0], m.rig.port(100).phase[i][0]);
    EXPECT_TRUE(allZero(m.jack(4).phase, 256));  // no source: zero phase

    m.cable("b", "m0_1");
    m.rig.render(2);
    expectLanes(meanAdvance(m.jack(2).phase, 256), float4Splat(0.02f), 1e-4f, "two sources");
    // Continuous across blocks, and each jack's lastPhase is where the block started from.
    float4 d = m.jack(2).phase[0] - m.jack(2).lastPhase;
    d += d < float4{} ? float4Splat(1.0f) : float4{};
    expectLanes(d, float4Splat(0.02f), 1e-4f, "boundary");

    // Linked: multiple 1 follows both sources at once, and multiple 0 is not disturbed by the
    // cable's own jacks.
    m.cable("m0_3", "m1_3");
    m.rig.render();
    expectLanes(meanAdvance(m.jack(5).phase, 256), float4Splat(0.02f), 1e-4f, "linked, multiple 1");
    expectLanes(meanAdvance(m.jack(0).phase, 256), float4Splat(0.02f), 1e-4f, "linked, multiple 0");
}

TEST(MultiplesPhase, ASingleSourcePassesUnchangedThroughJoinedMultiples) {
    MultiplesRig m(float4{}, float4{}, float4Splat(0.01f));
    m.cable("a", "m0_0");
    m.cable("m0_3", "m1_0");
    m.cable("m0_1", "m0_2");
    m.rig.render(3);
    for (int k : {0, 2, 5, 7})
        for (int i = 0; i < 256; i += 51) EXPECT_EQ(m.jack(k).phase[i][0], m.rig.port(100).phase[i][0]) << k;
}

// ---- router ----

namespace {
constexpr int kRouterIn = 0, kRouterSelector = 1, kRouterLevel = 2, kRouterOut0 = 3;
}

TEST(RouterSelect, SelectorPicksOneOfSixOutputs) {
    struct Case {
        float selector;
        int out;
    };
    const Case cases[] = {{2.7f, 2}, {-1.0f, 0}, {9.0f, 5}, {0.0f, 0}, {4.999f, 4}, {5.0f, 5},
                          {std::numeric_limits<float>::quiet_NaN(), 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.selector);
        Rig rig([](TestGraph& g) { g.add<RouterNode>("router", "router", 0); });
        rig.feed(kRouterIn, float4{1, 2, 3, 4}, float4Splat(0.01f));
        rig.feed(kRouterSelector, c.selector);
        rig.listen(kRouterOut0);
        rig.render(2);
        for (int k = 0; k < 6; ++k) {
            if (k == c.out) {
                expectLanes(rig.at(kRouterOut0 + k, 9), float4{1, 2, 3, 4}, 0.0f, "selected");  // level unpatched
                EXPECT_EQ(rig.phaseAt(kRouterOut0 + k, 9)[0], rig.port(100).phase[9][0]);
            } else {
                EXPECT_TRUE(allZero(rig.port(kRouterOut0 + k).signal, 256)) << "out" << k;
            }
        }
    }
}

TEST(RouterSelect, ChangingTheSelectionClearsOnlyThePreviousOutput) {
    Rig rig([](TestGraph& g) { g.add<RouterNode>("router", "router", 0); });
    rig.feed(kRouterIn, float4Splat(1.0f));
    LevelSource* selector = rig.feed(kRouterSelector, 1.0f);
    rig.feed(kRouterLevel, float4{0.5f, -1.0f, 2.0f, 0.0f});
    rig.listen(kRouterOut0 + 5);
    fill(rig.port(kRouterOut0 + 5).signal, float4Splat(7.0f));  // never selected: never written
    rig.render();
    expectLanes(rig.at(kRouterOut0 + 1), float4{0.5f, -1.0f, 2.0f, 0.0f}, 0.0f, "out1 scaled by level");

    selector->value = float4Splat(3.0f);
    rig.render();
    EXPECT_TRUE(allZero(rig.port(kRouterOut0 + 1).signal, 256));
    expectLanes(rig.at(kRouterOut0 + 3), float4{0.5f, -1.0f, 2.0f, 0.0f}, 0.0f, "out3");
    expectLanes(rig.at(kRouterOut0 + 5), float4Splat(7.0f), 0.0f, "out5 untouched");
}

TEST(RouterEcoMode, UnpatchedRouterLeavesItsOutputsAlone) {
    Rig rig([](TestGraph& g) { g.add<RouterNode>("router", "router", 0); });
    rig.feed(kRouterIn, float4Splat(1.0f));
    rig.feed(kRouterSelector, 2.0f);
    fill(rig.port(kRouterOut0).signal, float4Splat(7.0f));
    rig.g().requestAllowDynamicProcessing();
    rig.render();
    expectLanes(rig.at(kRouterOut0), float4Splat(7.0f), 0.0f, "out0 kept");  // not cleared either
    EXPECT_TRUE(allZero(rig.port(kRouterOut0 + 2).signal, 256));
}

// ---- switch ----

namespace {
constexpr int kSwitchIn0 = 0, kSwitchIn1 = 1, kSwitchSelector = 2, kSwitchOut = 3;
}

TEST(SwitchSelect, AnyNonZeroSelectorChoosesTheSecondInput) {
    struct Case {
        float selector;
        bool second;
    };
    const Case cases[] = {{0.0f, false}, {0.0001f, true}, {-1.0f, true}, {1.0f, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.selector);
        Rig rig([](TestGraph& g) { g.add<SwitchNode>("switch", "switch", 0); });
        rig.feed(kSwitchIn0, float4{1, 2, 3, 4}, float4Splat(0.01f));
        rig.feed(kSwitchIn1, float4{-1, -2, -3, -4}, float4Splat(0.03f));
        rig.feed(kSwitchSelector, c.selector);
        rig.listen(kSwitchOut);
        rig.render(2);
        const int source = c.second ? 101 : 100;
        expectLanes(rig.at(kSwitchOut, 5), rig.port(source).signal[5], 0.0f, "out0");
        EXPECT_EQ(rig.phaseAt(kSwitchOut, 5)[0], rig.port(source).phase[5][0]);
    }
}

TEST(SwitchSelect, SeveralCablesAreSummedAndUnpatchedOutputIsCleared) {
    Rig rig([](TestGraph& g) { g.add<SwitchNode>("switch", "switch", 0); });
    rig.feed(kSwitchIn1, float4Splat(0.25f));
    rig.feed(kSwitchIn1, float4{1, 2, 3, 4});
    rig.feed(kSwitchSelector, 1.0f);
    rig.render();
    expectLanes(rig.at(kSwitchOut, 100), float4{1.25f, 2.25f, 3.25f, 4.25f}, 0.0f, "sum");

    rig.g().requestAllowDynamicProcessing();
    rig.render();
    EXPECT_TRUE(allZero(rig.port(kSwitchOut).signal, 256));
}

TEST(SwitchSelect, OneCableIsCopiedAsItStandsEvenBeforeItsNodeRuns) {
    RampSourceNode* ramp = nullptr;
    // The ramp runs after the switch, and blocks are 64 samples, so the 256-sample-late history
    // and the current block differ.
    Rig rig(
        [&](TestGraph& g) {
            g.add<SwitchNode>("switch", "switch", 0);
            ramp = g.add<RampSourceNode>("ramp", 100, 0.0f);
        },
        16);
    ASSERT_EQ(rig.blockSize(), 64);
    rig.port(kSwitchIn0).wire(rig.port(100));
    rig.listen(kSwitchOut);
    rig.render(6);
    // Pass 6 saw the block the ramp wrote in pass 5 (256, 257, ...), not its history (64, ...).
    EXPECT_EQ(rig.at(kSwitchOut, 0)[0], 256.0f);
    EXPECT_EQ(rig.at(kSwitchOut, 63)[0], 319.0f);
    EXPECT_EQ(ramp->processCount, 6);
}

// ---- audio bridge ----

namespace {

constexpr int kToPort0 = 0, kToPortOut = 4, kFromPort0 = 5, kFromPortIn = 9;

float softClip(float x) {
    x = std::fmax(-1.0f, std::fmin(1.0f, x));
    return x * (1.5f - 0.5f * x * x);
}

// The bridge at ports 0-9 with its two bus switches (continuous, so any value can be set).
struct AudioBridgeRig {
    Param* bus[2] = {};
    Rig rig;
    explicit AudioBridgeRig(bool poly = true)
        : rig([&, poly](TestGraph& g) {
              g.poly = poly;
              const int first = g.nextNodeIndex;
              bus[0] = g.addTParam("audiobridge_bus1_mono_stereo_t", g.nextNodeIndex++, 50, 0.0f, 1.0f, 0.0f, 0,
                                   nullptr);
              bus[1] = g.addTParam("audiobridge_bus2_mono_stereo_t", g.nextNodeIndex++, 51, 0.0f, 1.0f, 0.0f, 0,
                                   nullptr);
              g.add<AudioBridgeNode>("audiobridge", 0, first);
          }) {}
    // What the render side does before a pass: the host's two buses, held over the block.
    void host(float4 h) { fill(rig.port(kFromPortIn).signal, h); }
    void render(float4 h, int blocks = 1) {
        for (int b = 0; b < blocks; ++b) {
            host(h);
            rig.render();
        }
    }
    float4 toHost() { return rig.at(kToPortOut, 20); }
};

}  // namespace

TEST(AudioBridgeLanes, BusModesMapHostChannelsAndPatchSignals) {
    const float4 t0{0.1f, 0.2f, 0.05f, 0.05f}, t1{0.3f, 0.1f, 0.0f, 0.0f};
    const float4 t2{0.02f, 0.03f, 0.04f, 0.05f}, t3{0.01f, 0.01f, 0.01f, 0.01f};
    struct Case {
        const char* label;
        float switch1, switch2;
        bool poly;
        float4 from[4];  // host {1, 2, 3, 4} as the four "from" jacks carry it
        float4 out;      // before the soft clip
    };
    const Case cases[] = {
        {"both stereo",
         1.0f,
         1.0f,
         true,
         {{1, 2, 0, 0}, {1, 2, 0, 0}, {0, 0, 3, 4}, {0, 0, 3, 4}},
         {0.4f, 0.3f, 0.05f, 0.06f}},
        {"both mono, polyphonic",
         0.0f,
         0.5f,  // only exactly 1 is stereo
         true,
         {{1, 0, 0, 0}, {0, 2, 0, 0}, {0, 0, 3, 0}, {0, 0, 0, 4}},
         {0.4f, 0.4f, 0.14f, 0.04f}},
        {"both mono, monophonic",
         0.0f,
         0.0f,
         false,
         {{1, 0, 0, 0}, {2, 0, 0, 0}, {3, 0, 0, 0}, {4, 0, 0, 0}},
         {0.1f, 0.3f, 0.02f, 0.01f}},
        {"stereo and mono, monophonic",
         1.0f,
         0.0f,
         false,
         {{1, 2, 0, 0}, {1, 2, 0, 0}, {3, 0, 0, 0}, {4, 0, 0, 0}},
         {0.4f, 0.3f, 0.02f, 0.01f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        AudioBridgeRig b(c.poly);
        b.bus[0]->setValue(c.switch1);
        b.bus[1]->setValue(c.switch2);
        b.rig.feed(kToPort0, t0);
        b.rig.feed(kToPort0 + 1, t1);
        b.rig.feed(kToPort0 + 2, t2);
        b.rig.feed(kToPort0 + 3, t3);
        for (int k = 0; k < 4; ++k) b.rig.listen(kFromPort0 + k);
        b.render(float4{1, 2, 3, 4});
        for (int k = 0; k < 4; ++k) expectLanes(b.rig.at(kFromPort0 + k, 20), c.from[k], 0.0f, "from_port");
        const float4 out = b.toHost();
        for (int k = 0; k < 4; ++k) EXPECT_NEAR(out[k], softClip(c.out[k]), 1e-6f) << "host lane " << k;
    }
}

TEST(AudioBridgeLanes, StereoLoopbackReturnsTheHostSignalThroughTheSoftClip) {
    AudioBridgeRig b;
    b.bus[0]->setValue(1.0f);
    b.rig.port(kToPort0).wire(b.rig.port(kFromPort0));
    b.render(float4{0.01f, -0.02f, 0.5f, 0.5f}, 3);
    const float4 out = b.toHost();
    EXPECT_NEAR(out[0], 0.015f, 1e-5f);  // gain 1.5 for small signals
    EXPECT_NEAR(out[1], -0.03f, 1e-5f);
    EXPECT_EQ(out[2], 0.0f);  // bus 2 is not patched
    EXPECT_EQ(out[3], 0.0f);
}

TEST(AudioBridgeSoftClip, BoundsEveryLevel) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        float in, out;
    };
    const Case cases[] = {{2.0f, 1.0f}, {0.5f, 0.6875f}, {-2.0f, -1.0f}, {1e30f, 1.0f}, {0.0f, 0.0f}, {-0.5f, -0.6875f}};
    for (const Case& c : cases) {
        AudioBridgeRig b(false);
        b.rig.feed(kToPort0, c.in);
        b.render(float4{});
        EXPECT_FLOAT_EQ(b.toHost()[0], c.out) << c.in;
    }
    AudioBridgeRig b(false);
    b.rig.feed(kToPort0, nan);
    b.render(float4{});
    EXPECT_LE(std::fabs(b.toHost()[0]), 1.0f);
}

TEST(AudioBridgeEcoMode, NothingPatchedSendsSilence) {
    AudioBridgeRig b;
    fill(b.rig.port(kToPortOut).signal, float4Splat(0.3f));
    b.rig.g().requestAllowDynamicProcessing();
    b.render(float4Splat(0.5f));
    EXPECT_TRUE(allZero(b.rig.port(kToPortOut).signal, 256));
    EXPECT_TRUE(allZero(b.rig.port(kFromPort0).signal, 256));  // nothing listens: not written

    b.rig.listen(kFromPort0);
    b.render(float4Splat(0.5f));
    expectLanes(b.rig.at(kFromPort0), float4{0.5f, 0.0f, 0.0f, 0.0f}, 0.0f, "from_port0");
}

// While a cable reads a FROM jack the graph says whether the host's input sounds: from its first
// sample that counts (any lane, either sign) until half a second of silence after its last, so a
// pause between notes is not the input stopping; with no cable reading it, never.
TEST(AudioBridgeHearsInput, WhileACableReadsItAndForAMomentAfter) {
    AudioBridgeRig b;
    b.rig.g().requestAllowDynamicProcessing();
    const DspGlobals& globals = b.rig.g().globals;
    const int holdBlocks =
        static_cast<int>(AudioBridgeNode::kInputHoldSeconds * globals.internalRate / globals.blockSize);
    b.render(float4Splat(0.5f));
    EXPECT_FALSE(b.rig.g().isInputSounding()) << "nothing reads the input";

    const Listener* reader = b.rig.listen(kFromPort0 + 2);
    b.render(float4{}, 3);
    EXPECT_FALSE(b.rig.g().isInputSounding());
    b.render(float4{0.0f, 0.0f, 0.0f, AudioBridgeNode::kHeardInput / 2});  // below what counts
    EXPECT_FALSE(b.rig.g().isInputSounding());
    b.render(float4{0.0f, -AudioBridgeNode::kHeardInput, 0.0f, 0.0f});  // on bus 1, of either sign
    EXPECT_TRUE(b.rig.g().isInputSounding());
    b.render(float4{}, holdBlocks - 1);
    EXPECT_TRUE(b.rig.g().isInputSounding()) << "a pause is not the end";
    b.render(float4{}, 2);
    EXPECT_FALSE(b.rig.g().isInputSounding()) << "half a second of silence is";

    b.render(float4Splat(0.5f));
    EXPECT_TRUE(b.rig.g().isInputSounding());
    b.rig.port(reader->port).unwire(b.rig.port(kFromPort0 + 2));
    b.render(float4Splat(0.5f));
    EXPECT_FALSE(b.rig.g().isInputSounding()) << "no cable reads it any more";
}

// The graph also says whether what the bridge sends the host sounds (an effect's patch sends its
// sound there, past the output amplifier): from the first block that carries some until half a
// second of silence after the last, and never while nothing is patched.
TEST(AudioBridgeTellsItsOutput, WhileItSendsTheHostSoundAndForAMomentAfter) {
    AudioBridgeRig b;
    b.rig.g().requestAllowDynamicProcessing();
    const DspGlobals& globals = b.rig.g().globals;
    const int holdBlocks =
        static_cast<int>(AudioBridgeNode::kInputHoldSeconds * globals.internalRate / globals.blockSize);
    b.render(float4Splat(0.5f));
    EXPECT_FALSE(b.rig.g().isBridgeOutputSounding()) << "nothing patched";

    b.rig.port(kToPort0).wire(b.rig.port(kFromPort0));  // the host's input straight back
    b.render(float4{}, 3);
    EXPECT_FALSE(b.rig.g().isBridgeOutputSounding()) << "silence through";
    b.render(float4{0.1f, 0.0f, 0.0f, 0.0f});
    b.render(float4{});  // the loop back takes a block
    EXPECT_TRUE(b.rig.g().isBridgeOutputSounding());
    b.render(float4{}, holdBlocks - 1);
    EXPECT_TRUE(b.rig.g().isBridgeOutputSounding()) << "a pause is not the end";
    b.render(float4{}, 2);
    EXPECT_FALSE(b.rig.g().isBridgeOutputSounding()) << "half a second of silence is";
}
