// SPDX-License-Identifier: GPL-3.0-or-later
// The output stage, measured on rendered blocks: voice folding, volume, DC removal, the smoothed
// mute, the output level and the silence warning.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <vector>

#include "Signal.h"
#include "SignalNodes.h"
#include "TestGraph.h"
#include "TrunkNode.h"

namespace {

using signaltest::kInternalRate;
using signaltest::Source;

// Stands in for the synth node: owns the volume input the trunk collects and the gate block it
// reads (written by the test).
class VoiceStub : public Node {
public:
    int volumePort;
    int gatePort;
    VoiceStub(Graph* g, int volume, int gate) : Node(g, "synth", -1), volumePort(volume), gatePort(gate) {
        graph->getPort(volume)->init(this, "volume", volume, Port::Input, 0.0f);
        graph->getPort(gate)->init(this, "gate", gate, Port::Output, 0.0f);
    }
    void process() override {}
    void setGates(float4 g) { graph->getPort(gatePort)->signal[0] = g; }
};

// The same value in every frame.
std::function<float4(long)> steady(float4 v) {
    return [v](long) { return v; };
}

// A sine of 1 at `hz` scaled per lane by `amplitude`.
std::function<float4(long)> laneSine(float4 amplitude, double hz) {
    return [amplitude, hz](long t) {
        return amplitude *
               float4Splat(static_cast<float>(std::sin(2.0 * M_PI * hz * static_cast<double>(t) / kInternalRate)));
    };
}

// Ports: 0 volume source out, 1 stub volume in, 2 stub gate, 3 left source, 4 right source,
// 5-7 trunk.
struct TrunkRig {
    Source* volume = nullptr;
    VoiceStub* stub = nullptr;
    Source* left = nullptr;
    Source* right = nullptr;
    TrunkNode* trunk = nullptr;
    TestEngine engine;
    std::vector<float> lanes[4];  // every rendered output sample, per lane

    TrunkRig(float volumeLevel, std::function<float4(long)> l, std::function<float4(long)> r, bool poly = true)
        : engine([&](TestGraph& g) {
              g.poly = poly;
              volume = g.add<Source>("volume", 0, steady(float4Splat(volumeLevel)));
              stub = g.add<VoiceStub>("synth", 1, 2);
              left = g.add<Source>("left", 3, std::move(l));
              right = g.add<Source>("right", 4, std::move(r));
              trunk = g.add<TrunkNode>("trunk", 5, 1, 2, 0.5f);
              g.getPort(1)->wire(*g.getPort(0));
          }) {
        engine.setSlice(64);
    }
    Port& in(int k) { return *engine.graph->getPort(5 + k); }
    Port& out() { return *engine.graph->getPort(7); }
    void connect(bool l, bool r) {
        if (l) in(0).wire(*engine.graph->getPort(3));
        if (r) in(1).wire(*engine.graph->getPort(4));
    }
    void render(int blocks) {
        for (int b = 0; b < blocks; ++b) {
            engine.graph->render();
            for (int i = 0; i < engine.graph->globals.blockSize; ++i)
                for (int k = 0; k < 4; ++k) lanes[k].push_back(out().signal[i][k]);
        }
    }
    // RMS of lane k over its last `frames` samples.
    double tailRms(int k, size_t frames) const { return measure::rms(lanes[k], lanes[k].size() - frames); }
    SilenceWarning warning() const { return engine.graph->silenceWarning; }
};

}  // namespace

// ---- folding, volume ----

TEST(TrunkFolding, VoiceLanesFoldIntoTheStereoPair) {
    // Left lanes carry 1, 0.5, 0.25, 0.125 (sum 1.875), right lanes 0.2 each (sum 0.8), at 1 kHz.
    const float4 leftAmp{1.0f, 0.5f, 0.25f, 0.125f};
    const float4 rightAmp = float4Splat(0.2f);
    struct Case {
        const char* label;
        bool poly, left, right;
        float volume;
        float expect[4];
    };
    const Case cases[] = {
        // Polyphonic: the lanes are summed and scaled by the polyphonic gain 0.5.
        {"poly left only", true, true, false, 1.0f, {0.9375f, 0.9375f, 0.9375f, 0.9375f}},
        {"poly right only", true, false, true, 1.0f, {0.4f, 0.4f, 0.4f, 0.4f}},
        {"poly both", true, true, true, 1.0f, {0.9375f, 0.4f, 0.0f, 0.0f}},
        {"poly both, volume 0.5", true, true, true, 0.5f, {0.46875f, 0.2f, 0.0f, 0.0f}},
        // Monophonic: voice lane 0 alone, unscaled.
        {"mono left only", false, true, false, 1.0f, {1.0f, 1.0f, 1.0f, 1.0f}},
        {"mono both", false, true, true, 1.0f, {1.0f, 0.2f, 0.0f, 0.0f}},
        {"mono both, volume 0", false, true, true, 0.0f, {0.0f, 0.0f, 0.0f, 0.0f}},
        {"nothing connected", true, false, false, 1.0f, {0.0f, 0.0f, 0.0f, 0.0f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        TrunkRig rig(c.volume, laneSine(leftAmp, 1000.0), laneSine(rightAmp, 1000.0), c.poly);
        rig.connect(c.left, c.right);
        rig.render(160);
        for (int k = 0; k < 4; ++k) {
            const size_t from = rig.lanes[k].size() - 8192;
            EXPECT_NEAR(measure::toneAmplitude(rig.lanes[k], kInternalRate, 1000.0, from), c.expect[k], 0.01)
                << "lane " << k;
        }
    }
}

TEST(TrunkFolding, SwitchingPolyphonyGlidesTheGain) {
    TrunkRig rig(1.0f, laneSine(float4Splat(0.25f), 1000.0), laneSine(float4Splat(0.0f), 1000.0), false);
    rig.connect(true, false);
    rig.render(40);
    EXPECT_NEAR(rig.tailRms(0, 4096) * std::sqrt(2.0), 0.25, 0.005);  // mono: lane 0 alone

    // Polyphonic now: the four lanes (sum 1.0) times a gain gliding from 1 to 0.5.
    rig.engine.graph->poly = true;
    rig.render(1);
    const double firstBlock = rig.tailRms(0, 256) * std::sqrt(2.0);
    EXPECT_GT(firstBlock, 0.9);  // no jump to the polyphonic gain
    rig.render(160);
    EXPECT_NEAR(rig.tailRms(0, 8192) * std::sqrt(2.0), 0.5, 0.01);
}

// Where nothing has been heard through the gain, it starts on the mode's value: a new engine's
// first block, the first block after a reset (a host's activate before its first run), and a
// polyphony change made while the output is fully muted (a preset switch). Without that, the
// first notes of a polyphonic patch came out up to twice as loud for about 100 ms.
TEST(TrunkFolding, GainStartsOnTheModeWhereNothingWasHeard) {
    enum class Start { Fresh, ResetFirst, SwitchedWhileMuted };
    for (Start start : {Start::Fresh, Start::ResetFirst, Start::SwitchedWhileMuted}) {
        SCOPED_TRACE(static_cast<int>(start));
        // Lanes of 0.25 each: 1.0 folded, 0.5 after the polyphonic gain.
        TrunkRig rig(1.0f, laneSine(float4Splat(0.25f), 1000.0), steady(float4{}), start != Start::SwitchedWhileMuted);
        rig.connect(true, false);
        if (start == Start::ResetFirst) rig.trunk->reset();
        if (start == Start::SwitchedWhileMuted) {
            rig.render(8);
            rig.trunk->silence(true);
            for (int b = 0; b < 200 && !rig.trunk->isSilent(); ++b) rig.render(1);
            ASSERT_TRUE(rig.trunk->isSilent());
            rig.engine.graph->poly = true;
            rig.trunk->silence(false);
            rig.render(4);  // the mute's ramp back, well under a millisecond
        }
        const size_t from = rig.lanes[0].size();
        rig.render(1);
        EXPECT_NEAR(measure::peak(rig.lanes[0], from), 0.5, 0.01);
    }
}

// ---- DC removal ----

TEST(TrunkDcBlocker, ConstantInputDecaysWithAOneHertzCorner) {
    TrunkRig rig(1.0f, steady(float4Splat(1.0f)), steady(float4Splat(0.0f)), false);
    rig.connect(true, false);
    rig.render(1);
    EXPECT_NEAR(rig.lanes[0][0], 1.0f, 1e-3);  // a step passes at first
    // A 1 Hz one-pole high-pass falls to 1/e after 1 / (2 pi) s.
    const size_t tau = static_cast<size_t>(kInternalRate / (2.0 * M_PI));
    rig.render(static_cast<int>(tau / 256) + 2);
    EXPECT_NEAR(rig.lanes[0][tau], std::exp(-1.0), 0.02);
    rig.render(static_cast<int>(5 * tau / 256));
    EXPECT_LT(std::fabs(rig.lanes[0].back()), 0.01f);
}

TEST(TrunkDcBlocker, NonFiniteInputDoesNotStickAndHugeInputStaysBounded) {
    const long poisonFrom = 256, poisonTo = 512;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    for (float poison : {nan, inf, -inf}) {
        SCOPED_TRACE(poison);
        auto f = [=](long t) {
            if (t >= poisonFrom && t < poisonTo) return float4Splat(poison);
            return float4Splat(
                static_cast<float>(std::sin(2.0 * M_PI * 1000.0 * static_cast<double>(t) / kInternalRate)));
        };
        TrunkRig rig(1.0f, f, steady(float4{}), false);
        rig.connect(true, false);
        rig.render(4);
        std::vector<float> after(rig.lanes[0].begin() + 512, rig.lanes[0].end());
        EXPECT_TRUE(measure::allFinite(after));
        EXPECT_NEAR(measure::peak(after), 1.0, 0.05);
        EXPECT_TRUE(std::isfinite(rig.engine.graph->getCurrentLevelAtTrunk()));
    }

    TrunkRig huge(1.0f, steady(float4Splat(1e30f)), steady(float4{}), false);
    huge.connect(true, false);
    huge.render(20);
    EXPECT_TRUE(measure::allFinite(huge.lanes[0]));
    EXPECT_LE(measure::peak(huge.lanes[0]), 1.0001e30);
}

// ---- mute ----

TEST(TrunkMute, RampsToExactlyZeroThenBack) {
    TrunkRig rig(1.0f, laneSine(float4Splat(1.0f), 1000.0), steady(float4{}), false);
    rig.connect(true, false);
    rig.render(8);
    const double before = rig.tailRms(0, 256);
    EXPECT_FALSE(rig.trunk->isSilent());

    rig.trunk->silence(true);
    EXPECT_FALSE(rig.trunk->isSilent());  // the render thread acts at its next block
    rig.render(1);
    EXPECT_GT(rig.tailRms(0, 256), 0.05 * before);  // a ramp, not a jump
    rig.render(3);
    EXPECT_LT(rig.tailRms(0, 256), 0.01 * before);  // time constant well under a millisecond

    // Exactly zero only once the ramp has decayed through the smallest floats (about 60 ms).
    int blocks = 4;
    while (!rig.trunk->isSilent() && blocks < 200) {
        rig.render(1);
        ++blocks;
    }
    EXPECT_TRUE(rig.trunk->isSilent());
    EXPECT_GE(blocks, 20);
    EXPECT_LE(blocks, 80);
    // What is left is the DC blocker's own decaying state, far below the signal.
    EXPECT_LT(rig.tailRms(0, 256), 1e-3 * before);

    rig.trunk->silence(false);
    EXPECT_TRUE(rig.trunk->isSilent());
    rig.render(1);
    EXPECT_FALSE(rig.trunk->isSilent());
    rig.render(8);
    EXPECT_NEAR(rig.tailRms(0, 256), before, 0.01 * before);
}

// ---- level and silence warning ----

TEST(TrunkLevel, TracksTheLouderSideAndDecaysWhenUnpatched) {
    TrunkRig rig(1.0f, laneSine(float4Splat(0.1f), 1000.0), laneSine(float4Splat(0.3f), 1000.0), false);
    rig.connect(true, true);
    rig.render(100);
    // RMS of the louder side (right), smoothed across blocks.
    EXPECT_NEAR(rig.engine.graph->getCurrentLevelAtTrunk(), 0.3 / std::sqrt(2.0), 0.003);

    rig.in(0).unwire(*rig.engine.graph->getPort(3));
    rig.in(1).unwire(*rig.engine.graph->getPort(4));
    rig.render(100);
    EXPECT_LT(rig.engine.graph->getCurrentLevelAtTrunk(), 1e-3);
}

TEST(TrunkSilenceWarning, FollowsGatesAndLevel) {
    // Nothing patched at all: a held key is a silent key.
    {
        TrunkRig rig(1.0f, steady(float4{}), steady(float4{}));
        rig.render(1);
        EXPECT_EQ(rig.warning(), SilenceWarning::NoGate);
        rig.stub->setGates(float4{0.0f, 1.0f, 0.0f, 0.0f});
        rig.render(1);
        EXPECT_EQ(rig.warning(), SilenceWarning::Silent);
        rig.stub->setGates(float4{});
        rig.render(1);
        EXPECT_EQ(rig.warning(), SilenceWarning::NoGate);
    }
    // A gate that opens while sound is present is settled: not tested again until it closes.
    {
        TrunkRig rig(1.0f, laneSine(float4Splat(0.1f), 1000.0), steady(float4{}), false);
        rig.connect(true, false);
        rig.render(4);
        rig.stub->setGates(float4{1.0f, 0.0f, 0.0f, 0.0f});
        rig.render(1);
        EXPECT_EQ(rig.warning(), SilenceWarning::Sounding);
        rig.volume->signal = steady(float4{});  // volume down: only the DC blocker's tail is left
        for (int b = 0; b < 2000 && rig.engine.graph->getCurrentLevelAtTrunk() >= 2e-6; ++b) rig.render(1);
        EXPECT_LT(rig.engine.graph->getCurrentLevelAtTrunk(), 2e-6);
        EXPECT_EQ(rig.warning(), SilenceWarning::Sounding);

        // Close and reopen in silence: tested again, and flagged.
        rig.stub->setGates(float4{});
        rig.render(1);
        EXPECT_EQ(rig.warning(), SilenceWarning::NoGate);
        rig.stub->setGates(float4{1.0f, 0.0f, 0.0f, 0.0f});
        rig.render(1);
        EXPECT_EQ(rig.warning(), SilenceWarning::Silent);

        // Sound comes back while the gate is open: the warning clears.
        rig.volume->signal = steady(float4Splat(1.0f));
        rig.render(4);
        EXPECT_EQ(rig.warning(), SilenceWarning::Sounding);
    }
    // With no key held, a patch that reads the host's input is judged by it: the input sounding
    // and nothing out says so once an echo would have come (a silent input says nothing, as an
    // effect on a stopped track must not warn); the output heard clears it; a held key is tested
    // as always.
    {
        TrunkRig rig(1.0f, steady(float4{}), steady(float4{}));
        const Graph& g = *rig.engine.graph;
        const int blocksPerSecond = static_cast<int>(g.globals.internalRate / g.globals.blockSize) + 1;
        rig.engine.graph->setInputSounding(true);
        rig.render(blocksPerSecond);
        EXPECT_EQ(rig.warning(), SilenceWarning::NoGate) << "an echo may still be on its way";
        rig.render(static_cast<int>(blocksPerSecond * (TrunkNode::kSilentInputSeconds - 1.0f)));
        EXPECT_EQ(rig.warning(), SilenceWarning::SilentInput);
        rig.engine.graph->setInputSounding(false);
        rig.render(1);
        EXPECT_EQ(rig.warning(), SilenceWarning::NoGate) << "a silent input is no fault";
        rig.engine.graph->setInputSounding(true);
        rig.render(1);
        EXPECT_EQ(rig.warning(), SilenceWarning::NoGate) << "the wait starts again";
    }
    // An effect's patch sends its sound to the host through the audio bridge, past this amplifier:
    // sound leaving there is output too, and the warning waits again once it stops.
    {
        TrunkRig rig(1.0f, steady(float4{}), steady(float4{}));
        const Graph& g = *rig.engine.graph;
        const int blocksPerSecond = static_cast<int>(g.globals.internalRate / g.globals.blockSize) + 1;
        rig.engine.graph->setInputSounding(true);
        rig.engine.graph->setBridgeOutputSounding(true);
        rig.render(static_cast<int>(blocksPerSecond * (TrunkNode::kSilentInputSeconds + 1.0f)));
        EXPECT_EQ(rig.warning(), SilenceWarning::Sounding) << "the bridge sends the host sound";
        rig.engine.graph->setBridgeOutputSounding(false);
        rig.render(blocksPerSecond);
        EXPECT_EQ(rig.warning(), SilenceWarning::NoGate);
        rig.render(static_cast<int>(blocksPerSecond * TrunkNode::kSilentInputSeconds));
        EXPECT_EQ(rig.warning(), SilenceWarning::SilentInput);
    }
    {
        TrunkRig rig(1.0f, steady(float4Splat(0.5f)), steady(float4Splat(0.5f)));
        rig.connect(true, true);
        rig.engine.graph->setInputSounding(true);
        rig.render(4);
        EXPECT_EQ(rig.warning(), SilenceWarning::Sounding);
        rig.stub->setGates(float4{1.0f, 0.0f, 0.0f, 0.0f});
        rig.render(1);
        EXPECT_EQ(rig.warning(), SilenceWarning::Sounding);
    }
}
