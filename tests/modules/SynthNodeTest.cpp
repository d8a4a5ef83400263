// SPDX-License-Identifier: GPL-3.0-or-later
// The synth node, driven through the graph's message queue and measured on its output blocks:
// pitch in volts per octave, the block-rate gate and trigger rules, the expression signals, the
// wheels, ribbons, glide, control-voltage parameters and MIDI output forwarding.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Graph.h"
#include "KeyBoard.h"
#include "Midi.h"
#include "ModuleRig.h"
#include "Param.h"
#include "RecordingVoiceGroup.h"
#include "SynthGraph.h"
#include "SynthNode.h"
#include "TestGraph.h"
#include "VoiceExpression.h"

namespace {

using moduletest::expectLanes;

constexpr int kSynthNode = 10;
constexpr float kReference = 48.0f;
constexpr float kExpressionScale = 5.0f;

// Parameter node indices (ports are node index + 20).
enum ParamNode { kModWheelP = 20, kPitchWheelP, kGlideP, kRibbon1P, kRibbon2P, kRibbonOnOffP, kRibbonSelectP, kCV0P };

struct Options {
    bool bare = false;  // no wheel, control-voltage or ribbon parameters and nothing wired in
    float glide = 1.0f; // 1 jumps to a new pitch
};

// The synth node at ports 0-12 with the product's wiring: a parameter patched into each of the
// wheel, glide and ribbon ports. Parameters are of the T kind so that a change shows at once.
struct SynthRig {
    FakeArpParameters arp;  // outlives the graph, which deletes the keyboard that borrows it
    TestSoundDevice device;
    std::unique_ptr<SynthGraph> graph;
    std::unique_ptr<Vizer> vizer;
    SynthNode* synth = nullptr;
    Param* modWheel = nullptr;
    Param* pitchWheel = nullptr;
    Param* glide = nullptr;
    Param* ribbon1 = nullptr;
    Param* ribbon2 = nullptr;
    Param* ribbonOnOff = nullptr;
    Param* ribbonSelect = nullptr;
    Param* cv[6] = {};

    explicit SynthRig(Options o = {}) : graph(std::make_unique<SynthGraph>()) {
        vizer = std::make_unique<Vizer>(&device, graph.get(), ".crvs", ".crvp", "Corvan", false, "/res/", "/app/",
                                        "/shared/", "/caches/");
        device.setVizer(vizer.get());
        graph->build = [this, o](TestGraph& g) {
            auto param = [&g](const char* name, int node, float lo, float hi, float def) {
                return g.addTParam(name, node, node + 20, lo, hi, def, 0, nullptr);
            };
            if (!o.bare) {
                modWheel = param("syn_modWheel_k", kModWheelP, 0.0f, 1.0f, 0.0f);
                pitchWheel = param("syn_pitchWheel_k", kPitchWheelP, -1.0f, 1.0f, 0.0f);
                glide = param("glide", kGlideP, 0.0f, 1.0f, o.glide);
                ribbon1 = param("ribbon1", kRibbon1P, -1.0f, 1.0f, 0.0f);
                ribbon2 = param("ribbon2", kRibbon2P, -1.0f, 1.0f, 0.0f);
                ribbonOnOff = param("ribbon_on_off_t", kRibbonOnOffP, 0.0f, 1.0f, 0.0f);
                ribbonSelect = param("ribbon_1_2_t", kRibbonSelectP, 0.0f, 1.0f, 0.0f);
                for (int i = 0; i < 6; ++i)
                    cv[i] = param(("midibridge_from_port" + std::to_string(i) + "_k").c_str(), kCV0P + i, -5.0f, 5.0f,
                                  0.0f);
            }
            synth = o.bare ? new SynthNode(&g, &arp, kReference, 0, kSynthNode, nullptr, nullptr, nullptr,
                                           kExpressionScale, -1, -1)
                           : new SynthNode(&g, &arp, kReference, 0, kSynthNode, modWheel, pitchWheel, cv,
                                           kExpressionScale, kRibbonOnOffP, kRibbonSelectP);
            g.addNode("syn", synth, kSynthNode);
            graph->player = synth;
            if (!o.bare) {
                wireParam(g, SynthNode::kModWheel, kModWheelP);
                wireParam(g, SynthNode::kPitchWheel, kPitchWheelP);
                wireParam(g, SynthNode::kGlide, kGlideP);
                wireParam(g, SynthNode::kRibbon1, kRibbon1P);
                wireParam(g, SynthNode::kRibbon2, kRibbon2P);
            }
        };
        graph->createSignalPath();
        vizer->setPowered(true);
        graph->globals.framesPerSlice = 64;  // 256-frame internal blocks
        graph->globals.dirty = 1;
        graph->globals.sync();
    }
    ~SynthRig() {
        vizer->deactivate();
        graph.reset();
        vizer.reset();
    }

    static void wireParam(TestGraph& g, int offset, int node) { g.getPort(offset)->wire(*g.getPort(node + 20)); }

    void send(int type, int data, float a, float b, uint64_t time = 0) { graph->messageSynth(time, type, data, a, b); }
    void render(int blocks = 1) {
        for (int i = 0; i < blocks; ++i) graph->render();
    }
    int blockSize() const { return graph->globals.blockSize; }
    const float4* out(int offset) { return graph->getPort(offset)->signal; }
    float4 at(int offset, int frame = 0) { return out(offset)[frame]; }
    float4 last(int offset) { return out(offset)[blockSize() - 1]; }
    ModularVoiceExpression* voice(int lane) { return synth->expressionGroup->voices[lane]; }
};

// The lanes whose gate is open, as a bit mask.
unsigned openLanes(SynthRig& rig) {
    const float4 g = rig.at(SynthNode::kGate);
    unsigned mask = 0;
    for (int l = 0; l < 4; ++l)
        if (g[l] != 0.0f) mask |= 1u << l;
    return mask;
}

int onlyLane(unsigned mask) {
    for (int l = 0; l < 4; ++l)
        if (mask == 1u << l) return l;
    return -1;
}

// ---------------------------------------------------------------------------------------------
// Pitch

TEST(SynthNodePitch, NoteSixtyIsOneVoltAndPitchWheelBendsAllLanes) {
    SynthRig rig;
    rig.render();
    expectLanes(rig.at(SynthNode::kPitch), float4{}, 0.0f, "idle pitch at the reference");

    rig.send(kMsgVoiceOn, 0, 60.0f, 0.8f);
    rig.render();
    const int lane = onlyLane(openLanes(rig));
    ASSERT_GE(lane, 0);
    for (int frame : {0, rig.blockSize() - 1}) {
        float4 expected{};
        expected[lane] = 1.0f;
        expectLanes(rig.at(SynthNode::kPitch, frame), expected, 1e-6f, "note 60, frame " + std::to_string(frame));
    }

    // Wheel +1 with a bend range of 2 semitones: +2/12 V in every lane.
    rig.graph->pitchBendRange = 2;
    rig.send(kMsgPitchWheel, -1, -1.0f, 1.0f);
    rig.render();
    float4 bent = float4Splat(2.0f / 12.0f);
    bent[lane] += 1.0f;
    expectLanes(rig.last(SynthNode::kPitch), bent, 1e-6f, "pitch wheel +1");
    EXPECT_FLOAT_EQ(rig.pitchWheel->value, 1.0f);
}

TEST(SynthNodePitch, NoteChangeOffsetAndControlVoltage) {
    SynthRig rig;
    rig.graph->pitchBendRange = 2;
    rig.send(kMsgVoiceOn, 3, 60.0f, 0.5f);
    rig.render();
    const int lane = onlyLane(openLanes(rig));
    ASSERT_GE(lane, 0);

    rig.send(kMsgNoteChange, 3, -1.0f, 72.0f);
    rig.render();
    EXPECT_NEAR(rig.last(SynthNode::kPitch)[lane], 2.0f, 1e-6f) << "note change to 72";

    // The offset is in units of the note bend range: 0.5 x 2 = one semitone above 72.
    rig.send(kMsgNoteOffset, 3, -1.0f, 0.5f);
    rig.render();
    EXPECT_NEAR(rig.last(SynthNode::kPitch)[lane], 25.0f / 12.0f, 1e-5f) << "note offset";

    // The pitch control voltage retargets the idle voices, without the keyboard; the held note stays.
    rig.send(kMsgPitchControlVoltage, -1, 36.0f, 0.0f);
    rig.render();
    float4 moved = float4Splat(-1.0f);
    moved[lane] = 25.0f / 12.0f;
    expectLanes(rig.last(SynthNode::kPitch), moved, 1e-5f, "pitch control voltage 36");
}

// A keyboard moved under a held note (the strip's first frame, a preset) sets the resting pitch
// of the idle voices only: a note that sounds, or is about to, keeps the pitch it was played at.
TEST(SynthNodePitch, ControlVoltageLeavesHeldNotesAtTheirPitch) {
    struct Case {
        const char* name;
        std::vector<std::vector<int>> blocks;  // 1 = key down, 0 = key up, one list per block before the voltage's
        bool held;
    };
    const std::vector<Case> cases = {
        {"held before", {{1}, {}}, true},
        {"pressed in the voltage's block", {{}, {1}}, true},
        {"released before", {{1}, {0}, {}}, false},
        {"released in the voltage's block", {{1}, {0}}, false},
        {"pressed and released in the voltage's block", {{}, {1, 0}}, false},
        {"pressed again in the voltage's block", {{1}, {0, 1}}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SynthRig rig;
        for (size_t b = 0; b < c.blocks.size(); ++b) {
            for (int down : c.blocks[b]) rig.send(down ? kMsgVoiceOn : kMsgVoiceOff, 0, 60.0f, 0.8f);
            if (b + 1 < c.blocks.size()) rig.render();
        }
        rig.send(kMsgPitchControlVoltage, -1, 36.0f, 0.0f);
        rig.render();
        float4 expected = float4Splat(-1.0f);
        if (c.held) {
            const int lane = onlyLane(openLanes(rig));
            ASSERT_GE(lane, 0);
            expected[lane] = 1.0f;
        } else {
            EXPECT_EQ(openLanes(rig), 0u);
        }
        expectLanes(rig.last(SynthNode::kPitch), expected, 1e-6f, "after the voltage");
    }
}

TEST(SynthNodePitch, GlideApproachesTheNoteGradually) {
    SynthRig rig({.bare = false, .glide = 0.0005f});
    rig.send(kMsgVoiceOn, 0, 60.0f, 1.0f);
    rig.render();
    const int lane = onlyLane(openLanes(rig));
    ASSERT_GE(lane, 0);
    const float4* pitch = rig.out(SynthNode::kPitch);
    EXPECT_GT(pitch[0][lane], 0.0f);
    EXPECT_LT(pitch[0][lane], 0.01f);
    for (int j = 1; j < rig.blockSize(); ++j) ASSERT_GT(pitch[j][lane], pitch[j - 1][lane]) << "frame " << j;
    EXPECT_LT(rig.last(SynthNode::kPitch)[lane], 0.5f);

    rig.render(150);  // about 19 time constants
    EXPECT_NEAR(rig.last(SynthNode::kPitch)[lane], 1.0f, 1e-4f);
}

TEST(SynthNodePitch, GlidingBlocksMatchTheSmoothersSteppedFrameByFrame) {
    // With the glide knob held the node sets the glide once a block and steps the smoothers in
    // vectors; copies of the smoothers stepped frame by frame through their own interface (the
    // glide set, then a step, every frame) must give the same pitch, pressure and timbre (on the
    // mod wheel, which rests) bit for bit.
    SynthRig rig({.bare = false, .glide = 0.0005f});
    rig.modWheel->setValue(0.25f);
    rig.send(kMsgVoiceOn, 0, 60.0f, 1.0f);
    rig.send(kMsgVoiceOn, 1, 67.0f, 1.0f);
    rig.send(kMsgVoicePressure, 0, 0.0f, 0.4f);
    rig.send(kMsgVoiceTimbre, 1, 0.0f, 0.3f);
    rig.render();
    ModularVoiceExpressionGroup& group = *rig.synth->expressionGroup;
    for (int block = 0; block < 3; ++block) {
        auto pitch = group.pitchSmoother;
        auto pressure = group.pressureSmoother;
        auto timbre = group.timbreSmoother;
        rig.render();
        const float wheelRange = rig.graph->getWheelPitchBendRange();
        for (int j = 0; j < rig.blockSize(); ++j) {
            pitch.init(pitch.globals, rig.out(SynthNode::kGlide)[j][0]);
            pitch.step();
            pressure.step();
            timbre.step();
            const float4 volts = (__builtin_convertvector(pitch.value, float4) - float4Splat(kReference) +
                                  rig.out(SynthNode::kPitchWheel)[j] * wheelRange) *
                                 float4Splat(1.0f / 12.0f);
            ASSERT_EQ(std::memcmp(&volts, &rig.out(SynthNode::kPitch)[j], sizeof volts), 0)
                << "block " << block << " frame " << j;
            ASSERT_EQ(std::memcmp(&pressure.value, &rig.out(SynthNode::kAftertouch)[j], sizeof(float4)), 0)
                << "block " << block << " frame " << j;
            const float4 modWheel = (float4Splat(0.25f) + timbre.value) * float4Splat(rig.graph->modWheelRange);
            ASSERT_EQ(std::memcmp(&modWheel, &rig.out(SynthNode::kModWheel)[j], sizeof modWheel), 0)
                << "block " << block << " frame " << j;
        }
    }
    // Still gliding and pressing: the compared blocks were ones that step.
    bool gliding = false, pressing = false, turning = false;
    for (int l = 0; l < 4; ++l) {
        gliding = gliding || group.pitchSmoother.value[l] != group.pitchSmoother.target[l];
        pressing = pressing || group.pressureSmoother.value[l] != group.pressureSmoother.target[l];
        turning = turning || group.timbreSmoother.value[l] != group.timbreSmoother.target[l];
    }
    EXPECT_TRUE(gliding);
    EXPECT_TRUE(pressing);
    EXPECT_TRUE(turning);
}

// ---------------------------------------------------------------------------------------------
// Gates and triggers

// Each case drives lane 1's voice directly, after a first block with that voice open or closed.
TEST(SynthNodeGates, FirstFrameRulesPerLane) {
    struct Case {
        const char* name;
        bool openBefore;
        std::vector<std::string> calls;
        float gate;
        float trigger;
    };
    const Case cases[] = {
        {"on", false, {"on"}, 1.0f, 1.0f},
        {"on then off before the block", false, {"on", "off"}, 0.0f, 0.0f},
        {"off then on", true, {"off", "on"}, 1.0f, 1.0f},
        {"off", true, {"off"}, 0.0f, 0.0f},
        {"nothing while open", true, {}, 1.0f, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SynthRig rig;
        if (c.openBefore) rig.voice(1)->noteOn(0, 60.0f, 1.0f, 0.0f, 0.0f, 0.0f);
        rig.render();
        for (const std::string& call : c.calls) {
            if (call == "on")
                rig.voice(1)->noteOn(0, 60.0f, 1.0f, 0.0f, 0.0f, 0.0f);
            else
                rig.voice(1)->voiceOff();
        }
        rig.render();
        expectLanes(rig.at(SynthNode::kGate), float4{0.0f, c.gate, 0.0f, 0.0f}, 0.0f, "gate");
        expectLanes(rig.at(SynthNode::kTrigger), float4{0.0f, c.trigger, 0.0f, 0.0f}, 0.0f, "trigger");

        // The next block: the trigger is over, the gate holds.
        rig.render();
        expectLanes(rig.at(SynthNode::kGate), float4{0.0f, c.gate, 0.0f, 0.0f}, 0.0f, "gate, next block");
        expectLanes(rig.at(SynthNode::kTrigger), float4{}, 0.0f, "trigger, next block");
    }
}

TEST(SynthNodeGates, OnlyTheFirstFrameIsWritten) {
    SynthRig rig;
    rig.send(kMsgVoiceOn, 0, 60.0f, 1.0f);
    rig.render();
    ASSERT_NE(openLanes(rig), 0u);
    for (int j = 1; j < rig.blockSize(); ++j) {
        ASSERT_TRUE(rig.at(SynthNode::kGate, j)[0] == 0.0f && rig.at(SynthNode::kGate, j)[1] == 0.0f &&
                    rig.at(SynthNode::kGate, j)[2] == 0.0f && rig.at(SynthNode::kGate, j)[3] == 0.0f)
            << "gate frame " << j;
        ASSERT_EQ(rig.at(SynthNode::kTrigger, j)[0] + rig.at(SynthNode::kTrigger, j)[1] +
                      rig.at(SynthNode::kTrigger, j)[2] + rig.at(SynthNode::kTrigger, j)[3],
                  0.0f)
            << "trigger frame " << j;
    }
}

TEST(SynthNodeGates, VoiceCommandsFromTheQueue) {
    SynthRig rig;
    rig.send(kMsgVoiceOn, 0, 60.0f, 1.0f);
    rig.send(kMsgVoiceOn, 1, 64.0f, 1.0f);
    rig.send(kMsgVoiceOn, 2, 67.0f, 1.0f);
    rig.render();
    const unsigned three = openLanes(rig);
    ASSERT_EQ(__builtin_popcount(three), 3);

    rig.send(kMsgVoiceOff, 2, -1.0f, -1.0f);
    rig.render();
    const unsigned two = openLanes(rig);
    EXPECT_EQ(__builtin_popcount(two), 2);
    EXPECT_EQ(two & ~three, 0u);

    // Hold touch 0, then release the held voices: only touch 0's voice closes.
    rig.send(kMsgVoiceHeld, 0, -1.0f, -1.0f);
    rig.send(kMsgHeldVoicesOff, -1, 0.0f, 0.0f);
    rig.render();
    EXPECT_EQ(__builtin_popcount(openLanes(rig)), 1);

    rig.send(kMsgAllVoicesOff, -1, 0.0f, 0.0f);
    rig.render();
    EXPECT_EQ(openLanes(rig), 0u);
}

// The arpeggiator runs at the start of every block: one held key is played as repeated notes,
// each opening the gate with a new trigger.
TEST(SynthNodeGates, ArpeggiatorRunsEachBlock) {
    SynthRig rig;
    rig.graph->arpOn = true;
    rig.synth->keyboard->stepSize = 9;  // an eighth of a beat: about 43 blocks at 120 bpm
    rig.send(kMsgVoiceOn, 0, 60.0f, 1.0f);
    int triggers = 0;
    int closedBlocks = 0;
    for (int b = 0; b < 400; ++b) {
        rig.render();
        const float4 t = rig.at(SynthNode::kTrigger);
        if (t[0] + t[1] + t[2] + t[3] > 0.0f) {
            ++triggers;
            const int lane = onlyLane(openLanes(rig));
            ASSERT_GE(lane, 0);
            EXPECT_NEAR(rig.last(SynthNode::kPitch)[lane], 1.0f, 1e-6f);
        }
        if (openLanes(rig) == 0) ++closedBlocks;
    }
    EXPECT_GE(triggers, 3);
    EXPECT_GT(closedBlocks, 0);
}

// ---------------------------------------------------------------------------------------------
// Expression, wheels, ribbons, parameters

TEST(SynthNodeExpression, VelocityPressureAndTimbre) {
    SynthRig rig;
    rig.send(kMsgVoiceOn, 0, 60.0f, 0.5f);
    rig.send(kMsgVoicePressure, 0, 0.0f, 0.4f);
    rig.send(kMsgVoiceTimbre, 0, 0.0f, 0.1f);
    rig.render();
    const int lane = onlyLane(openLanes(rig));
    ASSERT_GE(lane, 0);
    EXPECT_FLOAT_EQ(rig.at(SynthNode::kVelocity, 0)[lane], 0.5f * kExpressionScale);
    // Pressure and timbre are smoothed: on their way after one block, settled after many.
    EXPECT_GT(rig.last(SynthNode::kAftertouch)[lane], 0.0f);
    EXPECT_LT(rig.last(SynthNode::kAftertouch)[lane], 2.0f);
    rig.render(200);
    float4 velocity{}, pressure{}, modwheel{};
    velocity[lane] = 2.5f;
    pressure[lane] = 2.0f;
    modwheel[lane] = 0.5f;  // the timbre rides on the (zero) mod wheel
    expectLanes(rig.last(SynthNode::kVelocity), velocity, 1e-6f, "velocity");
    expectLanes(rig.last(SynthNode::kAftertouch), pressure, 1e-4f, "aftertouch");
    expectLanes(rig.last(SynthNode::kModWheel), modwheel, 1e-4f, "modwheel");

    // Global pressure reaches every voice.
    rig.send(kMsgGlobalPressure, -1, 0.2f, 0.0f);
    rig.render(200);
    expectLanes(rig.last(SynthNode::kAftertouch), float4Splat(1.0f), 1e-4f, "global pressure");
}

TEST(SynthNodeExpression, ModWheelControllerOnlyForControllerOne) {
    struct Case {
        float controller;
        bool applies;
    };
    const Case cases[] = {{1.0f, true}, {1.9f, true}, {0.99f, false}, {7.0f, false},
                          {120.0f, false}, {-0.5f, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.controller);
        SynthRig rig;
        rig.send(kMsgController, -1, c.controller, 0.6f);
        rig.render();
        EXPECT_FLOAT_EQ(rig.modWheel->value, c.applies ? 0.6f : 0.0f);
        expectLanes(rig.last(SynthNode::kModWheel), float4Splat(c.applies ? 0.6f : 0.0f), 1e-6f, "modwheel");
    }

    // The graph's mod-wheel range scales the output.
    SynthRig rig;
    rig.graph->modWheelRange = 2.0f;
    rig.send(kMsgController, -1, 1.0f, 0.25f);
    rig.render();
    expectLanes(rig.at(SynthNode::kModWheel, 0), float4Splat(0.5f), 1e-6f, "range 2");
}

TEST(SynthNodeExpression, RibbonSwitches) {
    struct Case {
        const char* name;
        float onOff;
        float select;
        float ribbon1;
        float ribbon2;
    };
    const Case cases[] = {
        {"switched off", 1.0f, 0.0f, 0.0f, 0.0f},
        {"switched off, select on", 1.0f, 1.0f, 0.0f, 0.0f},
        {"on, ribbon 1 scaled", 0.0f, 1.0f, 0.8f * 0.25f, -0.6f},
        {"on, both as collected", 0.0f, 0.0f, 0.8f, -0.6f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SynthRig rig;
        rig.ribbon1->setValue(0.8f);
        rig.ribbon2->setValue(-0.6f);
        rig.ribbonOnOff->setValue(c.onOff);
        rig.ribbonSelect->setValue(c.select);
        rig.render(2);  // the scaled block is not scaled again in the next one
        for (int frame : {0, rig.blockSize() - 1}) {
            expectLanes(rig.at(SynthNode::kRibbon1, frame), float4Splat(c.ribbon1), 1e-6f, "ribbon1");
            expectLanes(rig.at(SynthNode::kRibbon2, frame), float4Splat(c.ribbon2), 1e-6f, "ribbon2");
        }
    }
}

TEST(SynthNodeExpression, ControlVoltageParameters) {
    SynthRig rig;
    for (int slot = 0; slot < 6; ++slot) rig.send(kMsgParameterValue, slot, 0.5f * static_cast<float>(slot + 1), 0.0f);
    rig.send(kMsgParameterValue, 6, 4.0f, 0.0f);   // outside the six slots
    rig.send(kMsgParameterValue, -1, 4.0f, 0.0f);
    rig.render();
    for (int slot = 0; slot < 6; ++slot) EXPECT_FLOAT_EQ(rig.cv[slot]->value, 0.5f * static_cast<float>(slot + 1));
}

// Without parameters and with nothing patched in, every message is harmless and the unpatched
// mod-wheel port carries only the timbre: it does not feed its own output back in.
TEST(SynthNodeExpression, BareNodeIgnoresMissingParametersAndUnpatchedPorts) {
    SynthRig rig({.bare = true});
    rig.send(kMsgVoiceOn, 0, 60.0f, 1.0f);
    rig.send(kMsgVoiceTimbre, 0, 0.0f, 0.1f);
    rig.send(kMsgController, -1, 1.0f, 0.5f);
    rig.send(kMsgPitchWheel, -1, -1.0f, 0.5f);
    for (int slot = 0; slot < 6; ++slot) rig.send(kMsgParameterValue, slot, 1.0f, 0.0f);
    rig.render(300);
    ASSERT_NE(openLanes(rig), 0u);
    const int lane = onlyLane(openLanes(rig));
    EXPECT_NEAR(rig.last(SynthNode::kModWheel)[lane], 0.5f, 1e-4f);
    expectLanes(rig.last(SynthNode::kRibbon1), float4{}, 0.0f, "ribbon1 without a switch");
    expectLanes(rig.last(SynthNode::kRibbon2), float4{}, 0.0f, "ribbon2 without a switch");
}

// ---------------------------------------------------------------------------------------------
// Held blocks: a steady output is written only when its value changes

// What readers see of every output: the block's frames, lane for lane.
std::vector<float4> outputBlocks(SynthRig& rig) {
    std::vector<float4> all;
    for (int offset = 0; offset < SynthNode::kPortCount; ++offset)
        all.insert(all.end(), rig.out(offset), rig.out(offset) + rig.blockSize());
    return all;
}

// Two voices with pressure and timbre, both wheels and both ribbons away from zero (ribbon 1
// scaled), played until every smoother rests.
void playSteadily(SynthRig& rig) {
    rig.ribbon1->setValue(0.8f);
    rig.ribbon2->setValue(-0.6f);
    rig.ribbonSelect->setValue(1.0f);
    rig.modWheel->setValue(0.3f);
    rig.pitchWheel->setValue(0.5f);
    rig.send(kMsgVoiceOn, 0, 60.0f, 0.8f);
    rig.send(kMsgVoiceOn, 1, 67.0f, 0.6f);
    rig.send(kMsgVoicePressure, 0, 0.0f, 0.4f);
    rig.send(kMsgVoiceTimbre, 1, 0.0f, 0.2f);
    rig.render(300);
}

void setSlice(SynthRig& rig, int hostFrames) {
    rig.graph->globals.framesPerSlice = hostFrames;
    rig.graph->globals.dirty = 1;
    rig.graph->globals.sync();
}

TEST(SynthNodeHeldBlocks, SteadyOutputsAreHeldMovingOnesWrittenEveryBlock) {
    struct Case {
        const char* name;
        Options options;
        std::function<void(SynthRig&)> play;  // up to the block looked at
        std::vector<int> written;             // the outputs written frame by frame in it
    };
    const Case cases[] = {
        {"at rest", {}, [](SynthRig& r) { playSteadily(r); }, {}},
        {"pressure and timbre moving", {},
         [](SynthRig& r) {
             playSteadily(r);
             r.send(kMsgVoicePressure, 0, 0.0f, 0.9f);
             r.send(kMsgVoiceTimbre, 1, 0.0f, 0.7f);
         },
         {SynthNode::kAftertouch, SynthNode::kModWheel}},
        {"a note gliding", {.bare = false, .glide = 0.0005f},
         [](SynthRig& r) {
             r.send(kMsgVoiceOn, 0, 60.0f, 0.8f);
             r.render();
         },
         {SynthNode::kPitch}},
    };
    const int outputs[] = {SynthNode::kPitch,      SynthNode::kPitchWheel, SynthNode::kModWheel, SynthNode::kVelocity,
                           SynthNode::kAftertouch, SynthNode::kRibbon1,    SynthNode::kRibbon2,  SynthNode::kGlide};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SynthRig rig(c.options);
        c.play(rig);
        rig.render();
        for (int offset : outputs) {
            const bool written = std::find(c.written.begin(), c.written.end(), offset) != c.written.end();
            EXPECT_EQ(rig.graph->getPort(offset)->heldLength >= rig.blockSize(), !written) << "output " << offset;
        }
    }
}

// Twin nodes play the same; before every compared block the reference forgets what its outputs
// hold, so it writes them in full as a fresh render does. Whatever happened to the blocks in
// between, the held outputs must read the same, bit for bit.
TEST(SynthNodeHeldBlocks, OutputsMatchAFullRenderAfterWhateverTouchedTheirBlocks) {
    struct Case {
        const char* name;
        std::function<void(SynthRig&)> touch;
    };
    const Case cases[] = {
        {"nothing", [](SynthRig&) {}},
        {"a cable into every output and out again (the blocks cleared)",
         [](SynthRig& r) {
             Port& spare = *r.graph->getPort(kCV0P + 20);
             for (int offset = 0; offset < SynthNode::kPortCount; ++offset) {
                 r.graph->getPort(offset)->wire(spare);
                 r.graph->getPort(offset)->unwire(spare);
             }
         }},
        {"a reset", [](SynthRig& r) {
             r.graph->requestReset();
             r.graph->takeResetRequest();
         }},
        {"a short block with the wheel moved, then full blocks again",
         [](SynthRig& r) {
             setSlice(r, 16);
             r.pitchWheel->setValue(-0.25f);
             r.render();
             setSlice(r, 64);
         }},
        {"settings changed as by a preset",
         [](SynthRig& r) {
             r.modWheel->setValue(0.9f);
             r.ribbonSelect->setValue(0.0f);
             r.ribbon2->setValue(0.1f);
             r.glide->setValue(0.8f);
         }},
        {"the ribbons switched off", [](SynthRig& r) { r.ribbonOnOff->setValue(1.0f); }},
        {"pressure and timbre moved away and back to the values held",
         [](SynthRig& r) {
             r.send(kMsgVoicePressure, 0, 0.0f, 0.9f);
             r.send(kMsgVoiceTimbre, 1, 0.0f, 0.7f);
             r.render(5);
             r.send(kMsgVoicePressure, 0, 0.0f, 0.4f);
             r.send(kMsgVoiceTimbre, 1, 0.0f, 0.2f);
             r.render(300);
         }},
        {"the mod wheel's parameter unpatched, another patched in",
         [](SynthRig& r) {
             Port& modWheel = *r.graph->getPort(SynthNode::kModWheel);
             modWheel.unwire(*r.graph->getPort(kModWheelP + 20));
             modWheel.wire(*r.graph->getPort(kRibbon2P + 20));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SynthRig held, full;
        playSteadily(held);
        playSteadily(full);
        c.touch(held);
        c.touch(full);
        for (int block = 0; block < 3; ++block) {
            for (int offset = 0; offset < SynthNode::kPortCount; ++offset) full.graph->getPort(offset)->forgetHeld();
            held.render();
            full.render();
            const std::vector<float4> a = outputBlocks(held), b = outputBlocks(full);
            ASSERT_EQ(a.size(), b.size());
            for (size_t i = 0; i < a.size(); ++i)
                ASSERT_EQ(std::memcmp(&a[i], &b[i], sizeof(float4)), 0)
                    << "block " << block << ", output " << i / held.blockSize() << ", frame " << i % held.blockSize();
        }
    }
}

// ---------------------------------------------------------------------------------------------
// MIDI output records

TEST(SynthNodeMidiOutput, StatusRecordsAreSent) {
    struct Case {
        const char* name;
        int type;
        int channel, data1, data2;
        std::vector<uint8_t> bytes;  // empty: nothing sent
    };
    const Case cases[] = {
        {"note on", 0x90, 2, 60, 100, {0x92, 60, 100}},
        {"note off", 0x80, 0, 60, 0, {0x80, 60, 0}},
        {"poly pressure", 0xA0, 15, 61, 5, {0xAF, 61, 5}},
        {"controller", 0xB0, 1, 16, 127, {0xB1, 16, 127}},
        {"pitch bend", 0xE0, 3, 0, 64, {0xE3, 0, 64}},
        {"channel pressure, two bytes", 0xD0, 4, 0, 90, {0xD4, 90}},
        {"program change is not a queued output", 0xC0, 0, 5, 0, {}},
        {"status with a channel nibble", 0x91, 0, 60, 100, {}},
        {"system", 0xF0, 0, 1, 2, {}},
        // A channel beyond 15 must not change the kind of message.
        {"channel overflow", 0x80, 17, 60, 0, {0x81, 60, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SynthRig rig;
        rig.send(c.type, c.channel * 16384 + c.data1 * 128 + c.data2, 0.0f, 0.0f, 123456);
        rig.render();
        if (c.bytes.empty()) {
            EXPECT_TRUE(rig.device.audiobusMidi.empty());
            continue;
        }
        ASSERT_EQ(rig.device.audiobusMidi.size(), 1u);
        EXPECT_EQ(rig.device.audiobusMidi[0].first, 123456u);
        EXPECT_EQ(rig.device.audiobusMidi[0].second, c.bytes);
    }
}

TEST(SynthNodeMidiOutput, FacadeChannelMessageReachesTheDevice) {
    SynthRig rig;
    rig.vizer->sendMidiChannelMessage(0xB0, 16, 63);
    rig.render();
    ASSERT_EQ(rig.device.audiobusMidi.size(), 1u);
    EXPECT_EQ(rig.device.audiobusMidi[0].second, (std::vector<uint8_t>{0xB0, 16, 63}));
}

}  // namespace
