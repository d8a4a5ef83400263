// SPDX-License-Identifier: GPL-3.0-or-later
// The MIDI bridge: six patched signals become controllers 16-21 (and 48-53 in 14-bit mode),
// queued through the facade only when the value changes. The queue is drained into a recording
// synth node, so each test sees exactly the controller messages the bridge queued.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "MidiBridgeNode.h"
#include "ModuleRig.h"
#include "Midi.h"

namespace {

using moduletest::LevelSource;
using moduletest::ModuleRig;

struct MidiBridgeRig {
    MidiBridgeNode* bridge = nullptr;
    RecordingSynthNode* recorder = nullptr;
    ModuleRig rig;

    explicit MidiBridgeRig(bool poly = true)
        : rig([this, poly](TestGraph& g) {
              g.poly = poly;
              recorder = g.add<RecordingSynthNode>("synth");
              g.synth = recorder;
              bridge = g.add<MidiBridgeNode>("midibridge", 0, g.vizer->midi());
          }) {}

    Midi& midi() { return *rig.g().vizer->midi(); }

    // Renders, then returns the controller messages queued, as "controller=value", and forgets them.
    std::vector<std::string> render(int blocks = 1) {
        rig.render(blocks);
        rig.g().checkSynthMessages();  // whatever the last node queued
        std::vector<std::string> out;
        for (const RecordingSynthNode::Record& r : recorder->received) {
            EXPECT_EQ(r.type, 0xB0);
            EXPECT_EQ(r.data >> 14, 0) << "channel 1";
            out.push_back(std::to_string((r.data >> 7) & 127) + "=" + std::to_string(r.data & 127));
        }
        recorder->received.clear();
        return out;
    }
};

using Sent = std::vector<std::string>;

TEST(MidiBridge, UnconnectedInputsNeverSend) {
    for (bool fourteen : {false, true}) {
        MidiBridgeRig b;
        b.midi().setMidiBridge14Bit(fourteen);
        EXPECT_EQ(b.render(3), Sent{}) << (fourteen ? "14-bit" : "7-bit");
    }
}

// A constant signal on input 0, three blocks: the value is sent once.
TEST(MidiBridge, ScalingAndClamping) {
    struct Case {
        float signal;
        Sent sevenBit;
        Sent fourteenBit;
    };
    const Case cases[] = {
        {0.0f, {"16=63"}, {"16=63", "48=127"}},   // 63.5 and 8191.5, truncated
        {-1.0f, {}, {}},                          // 0 equals the initial last value
        {1.0f, {"16=127"}, {"16=127", "48=127"}},
        {0.5f, {"16=95"}, {"16=95", "48=127"}},   // 12287
        {3.0f, {"16=127"}, {"16=127", "48=127"}},
        {-3.0f, {}, {}},
    };
    for (const Case& c : cases) {
        for (bool fourteen : {false, true}) {
            SCOPED_TRACE(std::to_string(c.signal) + (fourteen ? " 14-bit" : " 7-bit"));
            MidiBridgeRig b;
            b.midi().setMidiBridge14Bit(fourteen);
            b.rig.feed(0, c.signal);
            EXPECT_EQ(b.render(3), fourteen ? c.fourteenBit : c.sevenBit);
        }
    }
}

TEST(MidiBridge, EachInputHasItsControllers) {
    MidiBridgeRig b;
    for (int i = 0; i < 6; ++i) b.rig.feed(i, 1.0f);
    EXPECT_EQ(b.render(), (Sent{"16=127", "17=127", "18=127", "19=127", "20=127", "21=127"}));

    MidiBridgeRig wide;
    wide.midi().setMidiBridge14Bit(true);
    for (int i = 0; i < 6; ++i) wide.rig.feed(i, 0.0f);
    EXPECT_EQ(wide.render(), (Sent{"16=63", "48=127", "17=63", "49=127", "18=63", "50=127", "19=63", "51=127",
                                   "20=63", "52=127", "21=63", "53=127"}));
}

TEST(MidiBridge, SendsOnlyOnChangeAndSurvivesReconnection) {
    MidiBridgeRig b;
    LevelSource* source = b.rig.feed(2, 0.0f);
    EXPECT_EQ(b.render(4), Sent{"18=63"});

    source->value = float4Splat(0.01f);  // 64.135: still 64, a new value
    EXPECT_EQ(b.render(), Sent{"18=64"});
    source->value = float4Splat(0.011f);  // still 64
    EXPECT_EQ(b.render(2), Sent{});

    // Unpatched: nothing, and the last value is kept.
    b.rig.port(2).unwire(b.rig.port(source->port));
    source->value = float4Splat(1.0f);
    EXPECT_EQ(b.render(2), Sent{});
    b.rig.port(2).wire(b.rig.port(source->port));
    source->value = float4Splat(0.011f);
    EXPECT_EQ(b.render(), Sent{}) << "reconnected at the value last sent";
    source->value = float4Splat(-1.0f);
    EXPECT_EQ(b.render(), Sent{"18=0"});
}

TEST(MidiBridge, NotANumberSendsNothing) {
    MidiBridgeRig b;
    LevelSource* source = b.rig.feed(0, 1.0f);
    EXPECT_EQ(b.render(), Sent{"16=127"});
    source->value = float4Splat(std::nanf(""));
    EXPECT_EQ(b.render(2), Sent{});
    source->value = float4Splat(0.0f);
    EXPECT_EQ(b.render(), Sent{"16=63"});
}

TEST(MidiBridge, PolyphonicGraphAveragesTheLanes) {
    MidiBridgeRig poly(true);
    poly.rig.feed(0, float4{1.0f, 0.0f, 0.0f, 0.0f});
    EXPECT_EQ(poly.render(), Sent{"16=79"});  // mean 0.25, x 0.625

    MidiBridgeRig mono(false);
    mono.rig.feed(0, float4{1.0f, 0.0f, 0.0f, 0.0f});
    EXPECT_EQ(mono.render(), Sent{"16=127"});  // lane 0 only
}

// The last value is kept across a change of resolution, so the next block compares values of
// different scales and normally sends.
TEST(MidiBridge, ModeSwitchComparesAgainstTheOtherScale) {
    MidiBridgeRig b;
    b.rig.feed(0, 0.0f);
    EXPECT_EQ(b.render(), Sent{"16=63"});
    b.midi().setMidiBridge14Bit(true);
    EXPECT_EQ(b.render(), (Sent{"16=63", "48=127"}));
    b.midi().setMidiBridge14Bit(false);
    EXPECT_EQ(b.render(), Sent{"16=63"});
}

TEST(MidiBridge, InactiveFacadeQueuesNothing) {
    MidiBridgeRig b;
    b.rig.feed(0, 1.0f);
    b.rig.g().vizer->deactivate();
    EXPECT_EQ(b.render(), Sent{});
}

}  // namespace
