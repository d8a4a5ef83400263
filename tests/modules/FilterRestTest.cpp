// SPDX-License-Identifier: GPL-3.0-or-later
// Filters at rest: a one-pole comes to rest once its state stands still, the bank once every
// band stands still (its dither's generator then passes the time), and the ladder never does.
// A node resting without process() must then go on as one that kept processing, bit for bit.

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "BankNode.h"
#include "HighPassNode.h"
#include "LowPassNode.h"
#include "RestTwin.h"
#include "VCFNode.h"

namespace {

using resttest::Twin;
using Rig = moduletest::ModuleRig;

struct OnePoleCase {
    const char* label;
    std::function<Node*(TestGraph&)> make;
};

const OnePoleCase kOnePoles[] = {
    {"low-pass", [](TestGraph& g) -> Node* { return g.add<LowPassNode>("lp", 0); }},
    {"high-pass", [](TestGraph& g) -> Node* { return g.add<HighPassNode>("hp", 0); }},
};

// One-pole ports: 0 in, 1 freq, 2 out.
void patchOnePole(Rig& r) {
    r.feed(0, 0.8f);
    r.feed(1, 0.5f);
    r.listen(2);
}

}  // namespace

TEST(OnePoleRest, SilenceComesToRestAndPassingTimeMatchesProcessing) {
    for (const OnePoleCase& c : kOnePoles) {
        SCOPED_TRACE(c.label);
        Twin twin(c.make, patchOnePole);
        twin.render(4);
        twin.set(0, 0.0f);
        EXPECT_FALSE(twin.render()) << "the state still decays";
        EXPECT_GT(twin.renderUntilRest(400), 0);
        twin.rest(30, {2});
        twin.set(0, 0.3f);
        twin.expectSameAfterWake(3);
    }
}

TEST(OnePoleRest, NotAtRestWhilePhasesAreWorkedOut) {
    for (const OnePoleCase& c : kOnePoles) {
        SCOPED_TRACE(c.label);
        Twin twin(c.make, patchOnePole);
        twin.set(0, 0.0f);
        ASSERT_TRUE(twin.render(2));
        twin.rig(0).g().inspectsPhases = true;
        twin.rig(0).render();
        EXPECT_FALSE(twin.node(0).atRest());
    }
}

TEST(OnePoleRest, ComesToRestAtTheSameSampleWhateverTheBlocks) {
    // Rest is decided where 256-sample blocks end; 4-sample blocks must agree at each of them.
    for (const OnePoleCase& c : kOnePoles) {
        SCOPED_TRACE(c.label);
        Node* node[2] = {};
        Rig small([&](TestGraph& g) { node[0] = c.make(g); }, 1);
        Rig large([&](TestGraph& g) { node[1] = c.make(g); }, 64);
        moduletest::LevelSource* in[2] = {};
        Rig* rigs[2] = {&small, &large};
        for (int k = 0; k < 2; ++k) {
            rigs[k]->g().inspectsPhases = false;
            in[k] = rigs[k]->feed(0, 0.8f);
            rigs[k]->feed(1, 0.5f);
            rigs[k]->listen(2);
        }
        int restedAt = -1;
        for (int grid = 0; grid < 200; ++grid) {
            if (grid == 2) in[0]->value = in[1]->value = float4{};
            small.render(64);
            large.render(1);
            ASSERT_EQ(node[0]->atRest(), node[1]->atRest()) << "at block " << grid;
            if (restedAt < 0 && node[1]->atRest()) restedAt = grid;
        }
        EXPECT_GT(restedAt, 2);
    }
}

TEST(BankRest, StillBandsRestAndTheDitherPassesTheTime) {
    // Bank ports: 0 in, 1 hp, 2 lp, 3-10 bp0-bp7, 11 out.
    Twin twin([](TestGraph& g) -> Node* { return g.add<BankNode>("bank", 0); },
              [](Rig& r) {
                  r.feed(0, 0.5f);
                  for (int band = 1; band <= 10; ++band) r.feed(band, 1.0f);
                  r.listen(11);
              });
    EXPECT_FALSE(twin.render(4));
    EXPECT_FALSE(twin.node(0).inputClosed(0));
    for (int band = 1; band <= 10; ++band) twin.set(band, 0.0f);
    // The bands stop at once; their states hold whatever they rang with.
    EXPECT_TRUE(twin.render());
    EXPECT_TRUE(twin.node(0).inputClosed(0));
    EXPECT_FALSE(twin.node(0).inputClosed(4)) << "a gain input is never closed";
    EXPECT_TRUE(resttest::plusZeros(twin.rig(0).port(11).signal, twin.blockSize()));
    twin.set(0, -0.7f);  // what a closed input carries does not matter
    twin.rest(40, {11});
    // The wake: a band resumes from its held state with the dither where processing left it.
    twin.set(6, 1.0f);
    twin.set(0, 0.3f);
    twin.expectSameAfterWake(4);
}

TEST(BankRest, ABandThatRunsKeepsTheBankAwake) {
    struct Case {
        const char* label;
        bool dynamic;
        float4 gain;  // of band bp3; the others are 0
        bool rest;
    };
    const Case cases[] = {
        {"bands off", true, float4{}, true},
        {"lane 0 decides", true, float4{0.0f, 1.0f, 1.0f, 1.0f}, true},
        {"one band on", true, float4Splat(0.2f), false},
        {"bands off without dynamic processing", false, float4{}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Rig rig([](TestGraph& g) { g.add<BankNode>("bank", 0); });
        rig.g().inspectsPhases = false;
        rig.g().ecoMode = c.dynamic;
        rig.g().requestAllowDynamicProcessing();
        rig.feed(0, 0.5f);
        for (int band = 1; band <= 10; ++band) rig.feed(band, band == 6 ? c.gain : float4{});
        rig.listen(11);
        rig.render(2);
        Node& bank = *rig.g().processingList[11];
        EXPECT_EQ(bank.atRest(), c.rest);
        EXPECT_EQ(bank.inputClosed(0), c.rest);
    }
}

TEST(LadderRest, NeverAtRestAsItsDitherMovesEveryFrame) {
    VCFNode* vcf = nullptr;
    Rig rig([&](TestGraph& g) { vcf = g.add<VCFNode>("vcf0", 0, -12.376317f, 135.07623f); });
    rig.g().inspectsPhases = false;
    rig.g().requestAllowDynamicProcessing();
    rig.feed(VCFNode::Freq, 0.5f);
    rig.listen(VCFNode::Out);
    rig.render(200);
    EXPECT_FALSE(vcf->atRest());
    EXPECT_FALSE(resttest::constantBlock(rig.port(VCFNode::Out).signal, rig.blockSize()))
        << "silence through the ladder is not one constant block";
}
