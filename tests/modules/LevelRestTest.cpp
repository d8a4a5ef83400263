// SPDX-License-Identifier: GPL-3.0-or-later
// Amplifiers, faders, attenuators, mixers and multiples at rest: which gains close which inputs,
// the +0 a closed gate writes whatever the sign of what it shuts out, and when the nodes can say
// they are at rest.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "AmplifierNode.h"
#include "AttenuatorNode.h"
#include "FaderNode.h"
#include "MixerNode.h"
#include "MultiplesNode.h"
#include "RestTwin.h"
#include "VCANode.h"

namespace {

using resttest::plusZeros;
using Rig = moduletest::ModuleRig;

struct Feed {
    int port;
    float4 value;
};

struct GateCase {
    const char* label;
    std::function<void(TestGraph&)> make;
    std::vector<Feed> feeds;
    std::vector<int> closed;      // inputs that must report closed
    std::vector<int> open;        // inputs that must not
    std::vector<int> plusZero;    // outputs that must hold +0 in every frame and lane
    std::vector<int> listenedTo;  // outputs given a listener
};

void makeVca(TestGraph& g) { g.add<VCANode>("vca", "vca", 0, ClippingType::Hard); }
void makeAmplifier(TestGraph& g) { g.add<AmplifierNode>("amp", "amp", 0, ClippingType::Hard); }
void makeFader(TestGraph& g) { g.add<FaderNode>("fader", "fader", 0); }
void makeAttenuator(TestGraph& g) { g.add<AttenuatorNode>("att", "att", 0, LevelType::Tapered); }
void makeMixer(TestGraph& g) {
    g.add<MixerNode>("mixer", 0, ClippingType::Hard, -6.5f, 3.5f, -6.5f, 6.5f, true, false, 1.0f);
}

// Signals of both signs in the lanes: a zero gain turns them into -0 and +0.
const float4 kMixedSigns{0.7f, -0.4f, -1e-3f, 0.25f};

const std::vector<GateCase>& gateCases() {
    static const std::vector<GateCase> cases = {
        // VCA ports: 0 in, 1 in (inverting), 2 curve, 3 fixed level, 4 gain, 5 out_neg, 6 out_pos.
        {"vca, gain 0", makeVca, {{0, kMixedSigns}, {1, -kMixedSigns}, {4, float4{}}}, {0, 1}, {2, 3, 4}, {5, 6},
         {5, 6}},
        {"vca, gain clamped to 0", makeVca, {{0, kMixedSigns}, {4, float4Splat(-3.0f)}}, {0, 1}, {4}, {5, 6}, {5, 6}},
        {"vca, exponential, gain 0", makeVca, {{0, kMixedSigns}, {2, float4Splat(1.0f)}, {4, float4{}}}, {0, 1}, {2, 4},
         {5, 6}, {5, 6}},
        {"vca, fixed level opens it", makeVca, {{0, kMixedSigns}, {3, float4Splat(0.05f)}, {4, float4{}}}, {}, {0, 1},
         {}, {5, 6}},
        {"vca, one lane open", makeVca, {{0, kMixedSigns}, {4, float4{0.0f, 0.0f, 0.0f, 1e-6f}}}, {}, {0, 1}, {}, {5, 6}},
        // Amplifier ports: 0-1 in, 2-3 level, 4-5 out; each amplifier on its own.
        {"amplifier, first level 0", makeAmplifier,
         {{0, kMixedSigns}, {1, kMixedSigns}, {2, float4{}}, {3, float4Splat(0.5f)}}, {0}, {1, 2, 3}, {4}, {4, 5}},
        // Fader ports: 0 in, 1 level, 2 out, 3 control; level and control cancel.
        {"fader, level and control cancel", makeFader, {{0, kMixedSigns}, {1, float4Splat(0.3f)}, {3, float4Splat(-0.3f)}},
         {0}, {1, 3}, {2}, {2}},
        {"fader, inverted", makeFader, {{0, kMixedSigns}, {1, float4Splat(-0.3f)}}, {}, {0}, {}, {2}},
        // Attenuator ports: 0-2 in, 3-5 level, 6-8 out; inputs 1 and 2 unpatched take input 0.
        {"attenuator, normalled levels all 0", makeAttenuator,
         {{0, kMixedSigns}, {3, float4{}}, {4, float4{}}, {5, float4{}}}, {0}, {3, 4, 5}, {6, 7, 8}, {6, 7, 8}},
        {"attenuator, a normalled output still open", makeAttenuator,
         {{0, kMixedSigns}, {3, float4{}}, {4, float4{}}, {5, float4Splat(0.5f)}}, {}, {0}, {6, 7}, {6, 7, 8}},
        {"attenuator, own input cuts the normalling", makeAttenuator,
         {{0, kMixedSigns}, {2, kMixedSigns}, {3, float4{}}, {4, float4{}}, {5, float4Splat(0.5f)}}, {0}, {2, 3, 4}, {6, 7},
         {6, 7, 8}},
        // Mixer ports: 0-4 in, 5-9 gain, 10 master, 11 out_pos, 12 out_neg.
        {"mixer, one gain 0", makeMixer,
         {{0, kMixedSigns}, {1, float4Splat(0.2f)}, {5, float4{}}, {6, float4Splat(0.5f)}, {10, float4Splat(1.0f)}}, {0},
         {1, 5, 6, 10}, {}, {11, 12}},
    };
    return cases;
}

}  // namespace

TEST(GateRest, ZeroGainClosesTheSignalInputsAndWritesPlusZero) {
    for (const GateCase& c : gateCases()) {
        SCOPED_TRACE(c.label);
        Rig rig(c.make);
        rig.g().inspectsPhases = false;
        rig.g().requestAllowDynamicProcessing();
        std::vector<moduletest::LevelSource*> sources;
        for (const Feed& f : c.feeds) sources.push_back(rig.feed(f.port, f.value));
        for (int out : c.listenedTo) rig.listen(out);
        rig.render(2);
        Node& node = *rig.g().processingList[sources.size()];
        for (int in : c.closed) EXPECT_TRUE(node.inputClosed(in)) << "input " << in;
        for (int in : c.open) EXPECT_FALSE(node.inputClosed(in)) << "input " << in;
        for (int out : c.plusZero) EXPECT_TRUE(plusZeros(rig.port(out).signal, rig.blockSize())) << "output " << out;
        EXPECT_TRUE(node.atRest());

        // Every gain and level opened: nothing is closed any more.
        for (size_t k = 0; k < c.feeds.size(); ++k)
            if (std::find(c.open.begin(), c.open.end(), c.feeds[k].port) != c.open.end())
                sources[k]->value = float4Splat(0.5f);
        rig.render();
        for (int in : c.closed) EXPECT_FALSE(node.inputClosed(in)) << "input " << in << " once opened";
    }
}

TEST(GateRest, NonZeroSamplesAreUntouchedByTheCanonicalZero) {
    // +0 replaces -0 only: a gate just above zero passes the same values as the plain product.
    Rig rig(makeVca);
    rig.g().inspectsPhases = false;
    rig.feed(0, kMixedSigns);
    rig.feed(4, float4Splat(1e-3f));
    rig.listen(5);
    rig.listen(6);
    rig.render();
    const float gain = (1e-3f * 0.13157895f) * 3.4f;
    const float4 y = (float4{} - kMixedSigns) * float4Splat(gain);
    const float4 neg = rig.at(5, 3), pos = rig.at(6, 3);
    const float4 minusY = -y;
    EXPECT_TRUE(resttest::sameBits(&neg, &y, 1));
    EXPECT_TRUE(resttest::sameBits(&pos, &minusY, 1));
}

TEST(LevelRest, AtRestOnlyWhileNoPhaseIsWorkedOut) {
    struct Case {
        const char* label;
        std::function<void(TestGraph&)> make;
        std::vector<int> inputs;
        std::vector<int> outputs;
    };
    const Case cases[] = {
        {"vca", makeVca, {0, 4}, {5, 6}},
        {"amplifier", makeAmplifier, {0, 2}, {4, 5}},
        {"fader", makeFader, {0, 1}, {2}},
        {"attenuator", makeAttenuator, {0, 3}, {6}},
        {"mixer", makeMixer, {0, 5, 10}, {11}},
        {"multiples", [](TestGraph& g) { g.add<MultiplesNode>("multiples", 0); }, {0}, {1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Rig rig(c.make);
        for (int in : c.inputs) rig.feed(in, float4Splat(0.5f), float4Splat(0.01f));
        for (int out : c.outputs) rig.listen(out);
        Node& node = *rig.g().processingList[c.inputs.size()];
        rig.render(2);
        EXPECT_FALSE(node.atRest()) << "phases followed";
        rig.g().inspectsPhases = false;
        rig.render(2);
        EXPECT_TRUE(node.atRest()) << "phases left alone";
    }
}

TEST(LevelRest, AnOverloadingMixerIsNotAtRest) {
    // Overloads are counted per block: a count kept from a block of another length would be wrong.
    for (float level : {0.5f, 2.0f}) {
        SCOPED_TRACE(level);
        Rig rig([](TestGraph& g) {
            g.add<MixerNode>("mixer", 0, ClippingType::Hard, -6.5f, 3.5f, -6.5f, 6.5f, true, true, 1.0f);
        });
        rig.g().inspectsPhases = false;
        rig.feed(0, level);
        rig.feed(5, 1.0f);
        rig.feed(10, 1.0f);
        rig.listen(11);
        rig.render(2);
        auto& mixer = *static_cast<MixerNode*>(rig.g().processingList[3]);
        EXPECT_EQ(mixer.overloads[0] > 0, level > 1.0f);
        EXPECT_EQ(mixer.atRest(), level <= 1.0f);
    }
}
