// SPDX-License-Identifier: GPL-3.0-or-later
// The product graph's answers to the engine (polyphony, voice gates, note detune, locks, the
// wiring rule), its looper and arpeggiator display passes, the quiet preset switch and the host
// output stage: silence before the patch exists, the power fade and the audio bridge's decimator.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "ADSRNode.h"
#include "CorvanArpParameters.h"
#include "DelayNode.h"
#include "KeyBoard.h"
#include "Midi.h"
#include "PatchRig.h"
#include "Signal.h"
#include "TrunkNode.h"
#include "VoiceExpression.h"
#include "foundation/MainQueue.h"

namespace {

constexpr int kSlice = 64;  // host frames per slice at 4x oversampling and 256-frame slices

struct Rig : PatchRig {
    explicit Rig(bool looper = true) : PatchRig(looper) {
        setRate(44100.0f);
        start();
    }
    Wire* cable(const char* a, const char* b) { return graph->wire(graph->getJack(a), graph->getJack(b), "red"); }
};

// Host-rate stereo buffers of one slice for the bridge path.
struct BridgeSlice {
    std::vector<float> inA = std::vector<float>(2 * kSlice), inB = std::vector<float>(2 * kSlice);
    std::vector<float> main = std::vector<float>(2 * kSlice), outA = std::vector<float>(2 * kSlice),
                       outB = std::vector<float>(2 * kSlice);
    void run(CorvanGraph& g, bool first) {
        g.result(first, inA.data(), inB.data(), main.data(), outA.data(), outB.data());
    }
};

float softClip(float x) { return x * (1.5f - 0.5f * x * x); }

}  // namespace

TEST(CorvanGraphVoices, OperatingAsPolyNeedsAKeyboardCableWhenControlsGoToTheModules) {
    struct Case {
        bool poly;
        bool oscillators;
        bool envelopes;
        const char* from;  // a cable from the synth node's pitch or gate, or none
        const char* to;
        bool expected;
    };
    const Case cases[] = {
        {false, false, false, nullptr, nullptr, false},
        {true, false, false, nullptr, nullptr, true},
        {true, true, false, nullptr, nullptr, true},
        {true, false, true, nullptr, nullptr, true},
        {true, true, true, nullptr, nullptr, false},
        {true, true, true, "ctrlout_pitch_port0", "vco0_dcmod", true},
        {true, true, true, "ctrlout_gate_trig2", "adsr0_gate", true},
        {true, true, true, "ctrlout_modwheel_port0", "vco0_dcmod", false},
        {false, true, true, "ctrlout_pitch_port0", "vco0_dcmod", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.poly << c.oscillators << c.envelopes << (c.from ? c.from : "-"));
        Rig rig;
        CorvanGraph& g = *rig.graph;
        g.setPolyphonic(c.poly);
        EXPECT_EQ(g.ctrlout_mono_poly_t->value, c.poly ? 1.0f : 0.0f);
        EXPECT_EQ(g.getPolyphonic(), c.poly);
        g.controlsto0_oscillators_t->updateValue(c.oscillators ? 1.0f : 0.0f);
        g.controlsto0_envelopes_t->updateValue(c.envelopes ? 1.0f : 0.0f);
        if (c.from) {
            ASSERT_NE(rig.cable(c.from, c.to), nullptr);
        }
        EXPECT_EQ(g.isOperatingAsPoly(), c.expected);
        EXPECT_EQ(g.getLegato(), !c.expected);
        EXPECT_FALSE(g.useModernMonoLegato());
    }
}

TEST(CorvanGraphVoices, VoiceGateIsReadFromTheVoicesLane) {
    Rig rig;
    CorvanGraph& g = *rig.graph;
    g.getPort(CorvanGraph::kSynthGatePort)->signal[0] = float4{0.0f, 1.0f, 0.0f, 1.0f};
    for (int voice = 0; voice < 8; ++voice) {
        SCOPED_TRACE(voice);
        EXPECT_EQ(g.isVoiceGateClosed(voice), voice % 2 == 0);
    }
    // An open gate with a gate-off queued for the voice counts as closed.
    g.syn->expressionGroup->gateOffQueued = float4{0.0f, 0.0f, 0.0f, 1.0f};
    EXPECT_TRUE(g.isVoiceGateClosed(3));
    EXPECT_FALSE(g.isVoiceGateClosed(1));
}

TEST(CorvanGraphVoices, NotesAreDetunedPerVoice) {
    Rig rig;
    const double detune[4] = {1.0, 0.9998997687, 1.0006216538, 0.9998047644};
    for (int voice = 0; voice < 6; ++voice)
        for (float note : {0.0f, 60.0f, 69.5f, 127.0f}) {
            SCOPED_TRACE(::testing::Message() << voice << " " << note);
            EXPECT_EQ(rig.graph->scaleVoiceNote(voice, note), static_cast<float>(note * detune[voice % 4]));
        }
}

TEST(CorvanGraphVoices, HoldTogglesThroughTheMessageQueue) {
    Rig rig;
    CorvanGraph& g = *rig.graph;
    EXPECT_FALSE(g.isSynthHeld());
    EXPECT_FALSE(g.toggleHold());  // now on
    rig.render(kSlice);
    EXPECT_TRUE(g.isSynthHeld());
    EXPECT_EQ(g.keyboard_hold_t->value, 1.0f);

    // Switching it off goes through the press callback, which releases the held voices.
    rig.vizer->voiceOn(0, 60.0f, 1.0f);
    rig.vizer->voiceHeld(0);
    rig.render(kSlice);
    ASSERT_NE(g.getPort(CorvanGraph::kSynthGatePort)->signal[0][0], 0.0f);
    EXPECT_TRUE(g.toggleHold());  // now off
    rig.render(kSlice);
    EXPECT_FALSE(g.isSynthHeld());
    EXPECT_EQ(g.getPort(CorvanGraph::kSynthGatePort)->signal[0][0], 0.0f);
}

TEST(CorvanGraphVoices, RibbonGateIsWrittenIntoBothRibbonGatePorts) {
    Rig rig;
    rig.graph->triggerRibbonGate(0.75f);
    for (int port : {CorvanGraph::kRibbon1GatePort, CorvanGraph::kRibbon2GatePort})
        for (int lane = 0; lane < 4; ++lane) EXPECT_EQ(rig.graph->getPort(port)->signal[0][lane], 0.75f);
}

TEST(CorvanGraphVoices, ArpIsOnWhenEitherSwitchIs) {
    Rig rig;
    CorvanGraph& g = *rig.graph;
    EXPECT_FALSE(g.isArpOn());
    g.syn_arp_on_off_t->updateValue(1.0f);
    EXPECT_TRUE(g.isArpOn());
    g.syn_arp_on_off_t->updateValue(0.0f);
    g.arp_on_off_t->updateValue(1.0f);
    EXPECT_TRUE(g.isArpOn());
}

TEST(CorvanGraphLocks, ParameterNamesLockedByScaleAndArpeggiatorLocks) {
    struct Case {
        bool scale;
        bool arp;
        const char* name;
        bool locked;
    };
    const Case cases[] = {
        {false, false, "plexa_keyboard_scale_s", false},
        {true, false, "plexa_keyboard_scale_s", true},
        {true, false, "standard_keyboard_scroller_s", true},
        {true, false, "plexa_keyboard_scroller_s", true},
        {true, false, "plexa_keyboard_scroller_width_s", true},
        {true, false, "arp_gate1_k", false},
        {true, false, "syn_volume_k", false},
        {false, true, "arp_gate1_k", true},
        {false, true, "arp_on_off_t", true},
        {false, true, "syn_arp_on_off_t", false},
        {false, true, "plexa_keyboard_scale_s", false},
        {true, true, "arp_latch_t", true},
    };
    Rig rig;
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.scale << c.arp << " " << c.name);
        rig.vizer->lockScale(c.scale);
        rig.vizer->lockArpeggiator(c.arp);
        EXPECT_EQ(rig.graph->isParamNameLocked(c.name), c.locked);
    }
}

TEST(CorvanGraphLocks, WireableJackTypes) {
    using T = Port::PortType;
    const T in = Port::Input, out = Port::Output, bi = Port::Bidirectional, gin = Port::GateInput,
            gout = Port::GateOutput;
    struct Case {
        T a, b;
        bool wireable;
    };
    const Case cases[] = {
        {in, in, false},   {in, out, true},    {in, bi, true},     {in, gin, false},  {in, gout, false},
        {out, out, false}, {out, bi, true},    {out, gin, false},  {out, gout, false}, {bi, bi, true},
        {bi, gin, false},  {bi, gout, false},  {gin, gin, false},  {gin, gout, true},  {gout, gout, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.a << " " << c.b);
        EXPECT_EQ(isWireable(c.a, c.b), c.wireable);
        EXPECT_EQ(isWireable(c.b, c.a), c.wireable);
    }
}

TEST(CorvanGraphDisplay, LooperDisplayValuesAreMirroredIntoItsButtons) {
    Rig rig;
    CorvanGraph& g = *rig.graph;
    RecorderNode& looper = *g.recorder;
    looper.playProgress = 0.25f;
    looper.recordProgress = 0.75f;
    looper.playIndicator = 1.0f;
    looper.beatIndicator = 0.5f;
    looper.overdubIndicator = -1.0f;  // nothing new
    g.recorder_overdub_t->updateValue(1.0f);
    rig.vizer->processRecorderUI();
    EXPECT_FLOAT_EQ(g.recorder_playbusy_t->value, 0.25f);
    EXPECT_FLOAT_EQ(g.recorder_recordbusy_t->value, 0.75f);
    EXPECT_EQ(g.recorder_play_t->value, 1.0f);
    EXPECT_EQ(g.recorder_record_t->value, 0.5f);  // the record button shows the beat blink
    EXPECT_EQ(g.recorder_overdub_t->value, 1.0f);
    for (const std::atomic<float>* v : {&looper.playProgress, &looper.recordProgress, &looper.playIndicator,
                                        &looper.beatIndicator, &looper.overdubIndicator})
        EXPECT_EQ(v->load(), -1.0f);
    // Mirroring is not a button press: the looper did not start playing or recording.
    EXPECT_EQ(looper.getState(), RecorderState::Idle);

    // Without the looper there is nothing to mirror.
    Rig plugin(false);
    plugin.graph->processRecorderUI();
    EXPECT_EQ(plugin.graph->recorder_play_t->value, 0.0f);
}

TEST(CorvanGraphDisplay, ArpeggiatorParametersAreHandedOverInStepOrder) {
    Rig rig;
    CorvanGraph& g = *rig.graph;
    CorvanArpParameters& arp = *g.arpParameters;
    EXPECT_EQ(arp.graph, &g);
    EXPECT_EQ(arp.latch, g.arp_latch_t);
    EXPECT_EQ(arp.retrigger, g.arp_retrigger_t);
    EXPECT_EQ(arp.gateLength, g.arp_gatelength_k);
    for (int s = 0; s < ArpParameters::kSteps; ++s) {
        SCOPED_TRACE(s);
        const std::string n = std::to_string(s + 1);
        EXPECT_EQ(arp.gate[s], g.getParam("arp_gate" + n + "_k"));
        EXPECT_EQ(arp.velocity[s], g.getParam("arp_velocity" + n + "_k"));
        EXPECT_EQ(arp.pitch[s], g.getParam("arp_pitch" + n + "_k"));
        EXPECT_EQ(arp.stepSwitch[s], g.getParam("arp_step" + n + "_t"));
        EXPECT_EQ(arp.stepLight[s], g.getParam("arp_step" + n + "_active_t"));
    }
    EXPECT_EQ(g.syn->keyboard->arpParameters, &arp);

    // The answers read the parameters.
    EXPECT_FALSE(arp.arpLatch());
    EXPECT_FLOAT_EQ(arp.arpGateLength(), 0.5f);
    EXPECT_TRUE(arp.arpStepActive(2));
    g.arp_latch_t->updateValue(1.0f);
    g.arp_retrigger_t->updateValue(1.0f);
    g.arp_step3_t->updateValue(0.0f);
    g.arp_pitch3_k->updateValue(5.0f);
    g.arp_velocity3_k->updateValue(-0.5f);
    g.arp_gate3_k->updateValue(0.25f);
    EXPECT_TRUE(arp.arpLatch());
    EXPECT_TRUE(arp.arpRetrigger());
    EXPECT_FALSE(arp.arpStepActive(2));
    EXPECT_TRUE(arp.arpStepActive(1));
    EXPECT_EQ(arp.arpPitchOffset(2), 5.0f);
    EXPECT_EQ(arp.arpVelocityOffset(2), -0.5f);
    EXPECT_EQ(arp.arpGateLength(2), 0.25f);
}

TEST(CorvanGraphDisplay, ArpeggiatorWithoutParametersAnswersNeutrally) {
    CorvanArpParameters arp(nullptr);
    EXPECT_FALSE(arp.arpLatch());
    EXPECT_FALSE(arp.arpRetrigger());
    EXPECT_EQ(arp.arpGateLength(), 0.0f);
    for (int s = 0; s < ArpParameters::kSteps; ++s) {
        EXPECT_EQ(arp.arpGateLength(s), 0.0f);
        EXPECT_EQ(arp.arpVelocityOffset(s), 0.0f);
        EXPECT_EQ(arp.arpPitchOffset(s), 0.0f);
        EXPECT_FALSE(arp.arpStepActive(s));
    }
    arp.stepStates[4] = 2;
    arp.processArpUI();
    EXPECT_EQ(arp.stepStates[4], 0);
}

TEST(CorvanGraphDisplay, StepLightsShowSoundingAndJustEndedSteps) {
    Rig rig;
    RecordingUI ui;
    rig.device->setSynthUIProtocol(&ui);
    CorvanArpParameters& arp = *rig.graph->arpParameters;
    auto pass = [&] {
        ui.hidden.clear();
        rig.vizer->processArpUI();
        platform::MainQueue::shared().runUntilIdle();
        std::map<std::string, bool> seen(ui.hidden.begin(), ui.hidden.end());
        EXPECT_EQ(seen.size(), 16u);
        return seen;
    };
    // Step 0 idle, step 1 sounding, step 2 just ended.
    arp.stepStates[1] = 1;
    arp.stepStates[2] = 2;
    auto first = pass();
    EXPECT_FALSE(first["arp_step1_t"]);
    EXPECT_TRUE(first["arp_step1_active_t"]);
    for (const char* step : {"2", "3"}) {
        SCOPED_TRACE(step);
        EXPECT_TRUE(first[std::string("arp_step") + step + "_t"]);  // the switch gives way to the light
        EXPECT_FALSE(first[std::string("arp_step") + step + "_active_t"]);
    }
    EXPECT_EQ(arp.stepStates[1], 1);
    EXPECT_EQ(arp.stepStates[2], 0);

    // The next frame: the sounding step stays lit, the ended one goes dark.
    auto second = pass();
    EXPECT_FALSE(second["arp_step2_active_t"]);
    EXPECT_TRUE(second["arp_step3_active_t"]);
    EXPECT_FALSE(second["arp_step3_t"]);
    rig.device->setSynthUIProtocol(nullptr);
}

TEST(CorvanGraphOutput, BeforeThePatchExistsEveryGivenOutputIsSilent) {
    PatchRig rig;  // not started: no signal path
    rig.setRate(44100.0f);
    const float sentinel = 7.0f;
    std::vector<float> inA(2 * kSlice, 0.5f), inB(2 * kSlice, 0.5f);
    for (bool bridges : {true, false}) {
        SCOPED_TRACE(bridges);
        // One slice and a guard behind it.
        std::vector<float> main(2 * kSlice + 8, sentinel), outA(2 * kSlice + 8, sentinel),
            outB(2 * kSlice + 8, sentinel);
        rig.graph->result(true, inA.data(), inB.data(), main.data(), bridges ? outA.data() : nullptr,
                          bridges ? outB.data() : nullptr);
        for (std::vector<float>* out : {&main, &outA, &outB}) {
            const bool given = out == &main || bridges;
            for (size_t i = 0; i < out->size(); ++i)
                ASSERT_EQ((*out)[i], given && i < 2 * kSlice ? 0.0f : sentinel) << i;
        }
    }
    EXPECT_TRUE(rig.graph->firstRenderInBuffer());
    EXPECT_EQ(rig.graph->syn, nullptr);
}

TEST(CorvanGraphOutput, BridgeCarriesHostInputsBackDecimated) {
    Rig rig;
    CorvanGraph& g = *rig.graph;
    ASSERT_NE(rig.cable("audiobridge_from_port0", "audiobridge_to_port0"), nullptr);
    ASSERT_NE(rig.cable("audiobridge_from_port2", "audiobridge_to_port2"), nullptr);
    BridgeSlice s;

    // Constant inputs come back at their (soft-clipped) level: the decimator's gain is 1.
    for (int i = 0; i < kSlice; ++i) {
        s.inA[2 * i] = 0.25f, s.inA[2 * i + 1] = -0.125f;
        s.inB[2 * i] = 0.5f, s.inB[2 * i + 1] = -0.375f;
    }
    for (int n = 0; n < 4; ++n) s.run(g, true);
    for (int i = 0; i < kSlice; ++i) {
        ASSERT_NEAR(s.outA[2 * i], softClip(0.25f), 1e-5f);
        ASSERT_NEAR(s.outA[2 * i + 1], softClip(-0.125f), 1e-5f);
        ASSERT_NEAR(s.outB[2 * i], softClip(0.5f), 1e-5f);
        ASSERT_NEAR(s.outB[2 * i + 1], softClip(-0.375f), 1e-5f);
    }

    // Tones keep their pitch and level through the 4x round trip.
    std::vector<float> aLeft, bRight;
    for (int slice = 0; slice < 200; ++slice) {
        for (int i = 0; i < kSlice; ++i) {
            const double t = (slice * kSlice + i) / 44100.0;
            s.inA[2 * i] = s.inA[2 * i + 1] = static_cast<float>(0.2 * std::sin(2 * M_PI * 1000.0 * t));
            s.inB[2 * i] = s.inB[2 * i + 1] = static_cast<float>(0.2 * std::sin(2 * M_PI * 3000.0 * t));
        }
        s.run(g, true);
        for (int i = 0; i < kSlice; ++i) {
            aLeft.push_back(s.outA[2 * i]);
            bRight.push_back(s.outB[2 * i + 1]);
        }
    }
    EXPECT_NEAR(measure::dominantFrequency(aLeft, 44100.0, 100.0, 10000.0, 2048), 1000.0, 2.0);
    EXPECT_NEAR(measure::dominantFrequency(bRight, 44100.0, 100.0, 10000.0, 2048), 3000.0, 6.0);
    EXPECT_NEAR(measure::toneAmplitude(aLeft, 44100.0, 1000.0, 2048), 0.29, 0.02);  // soft clip of 0.2: ~0.296
    EXPECT_NEAR(measure::toneAmplitude(bRight, 44100.0, 3000.0, 2048), 0.29, 0.03);
    // Nothing feeds the main output.
    EXPECT_EQ(measure::peak(s.main), 0.0);
}

TEST(CorvanGraphOutput, APulledBridgeCableLetsTheDecimatorsTailOutThenHoldsPlusZero) {
    // Once nothing is patched through, the bridge's block holds +0; what the decimator still
    // holds of the sound before comes out first, then every frame is +0.
    Rig rig;
    CorvanGraph& g = *rig.graph;
    g.requestAllowDynamicProcessing();
    Wire* a = rig.cable("audiobridge_from_port0", "audiobridge_to_port0");
    Wire* b = rig.cable("audiobridge_from_port2", "audiobridge_to_port2");
    ASSERT_TRUE(a && b);
    BridgeSlice s;
    for (int i = 0; i < kSlice; ++i) s.inA[2 * i] = s.inB[2 * i + 1] = 0.25f * static_cast<float>((i % 7) - 3);
    for (int n = 0; n < 4; ++n) s.run(g, true);
    ASSERT_TRUE(g.unwire(a) && g.unwire(b));
    std::fill(s.inA.begin(), s.inA.end(), 0.0f);
    std::fill(s.inB.begin(), s.inB.end(), 0.0f);
    s.run(g, true);
    EXPECT_NE(s.outA[0], 0.0f) << "the decimator's carry was dropped";
    EXPECT_NE(s.outB[3], 0.0f) << "the decimator's history was dropped";
    for (int n = 0; n < 2; ++n) {
        s.run(g, true);
        for (const std::vector<float>* out : {&s.outA, &s.outB})
            for (size_t i = 0; i < out->size(); ++i) ASSERT_EQ(std::bit_cast<uint32_t>((*out)[i]), 0u) << i;
    }
}

TEST(CorvanGraphOutput, PowerOffFadesTheOutputsOneStepPerHostFrame) {
    Rig rig;
    CorvanGraph& g = *rig.graph;
    ASSERT_NE(rig.cable("audiobridge_from_port0", "audiobridge_to_port0"), nullptr);
    BridgeSlice s;
    for (int i = 0; i < 2 * kSlice; ++i) s.inA[i] = 0.25f;
    for (int n = 0; n < 4; ++n) s.run(g, true);
    const float level = s.outA[0];
    ASSERT_NEAR(level, softClip(0.25f), 1e-5f);

    // One-pole steps with coefficient 0.0005 at 44.1 kHz x 4 (the reference rate).
    rig.vizer->setPowered(false);
    double gain = 1.0;
    for (int slice = 0; slice < 4; ++slice) {
        s.run(g, true);
        for (int i = 0; i < kSlice; ++i) {
            gain *= 1.0 - 0.0005;
            ASSERT_NEAR(s.outA[2 * i] / level, gain, 1e-4) << slice << " " << i;
        }
    }
    for (int slice = 0; slice < 700; ++slice) s.run(g, true);  // about a second
    EXPECT_LT(std::fabs(s.outA[2 * kSlice - 2]), 1e-6f);

    rig.vizer->setPowered(true);
    s.run(g, true);
    EXPECT_NEAR(s.outA[0] / level, 0.0005, 1e-5);
    EXPECT_NEAR(s.outA[2 * kSlice - 2] / level, 1.0 - std::pow(0.9995, 64), 1e-4);
}

TEST(CorvanGraphOutput, PowerOffFadesTheMainOutput) {
    Rig rig;
    ASSERT_NE(rig.cable("vco0_saw", "trunk_left"), nullptr);
    rig.vizer->voiceOn(0, 57.0f, 1.0f);
    const std::vector<float> before = rig.render(8192);
    rig.vizer->setPowered(false);
    const std::vector<float> after = rig.render(44032);
    std::vector<float> head(after.begin(), after.begin() + 2 * 512), tail(after.end() - 2 * 4096, after.end());
    // Not cut at once: the first 512 frames keep most of the level; a second later nothing is left.
    EXPECT_GT(measure::rms(head), 0.7 * measure::rms(before, 8192));
    EXPECT_LT(measure::peak(tail), 1e-5);
}

TEST(CorvanGraphStateSwitch, StoppedEngineSwitchesWithoutTheQuietSteps) {
    Rig rig;
    CorvanGraph& g = *rig.graph;
    rig.vizer->setSilentPresetChanges(true);
    rig.vizer->setPowered(false);
    ASSERT_NE(rig.cable("vco0_saw", "trunk_left"), nullptr);
    g.syn->keyboard->stepSize = 2;
    g.beginStateSwitch();
    EXPECT_TRUE(g.wires.empty());
    EXPECT_EQ(g.syn->keyboard->stepSize, 4);  // arpeggiator options back to their defaults
    g.endStateSwitch();
    rig.vizer->setPowered(true);
    rig.render(kSlice);
    EXPECT_FLOAT_EQ(g.syn_volume_k->value, 0.7f);  // no knob was turned down
    EXPECT_FALSE(g.trunk->isSilent());

    // A locked arpeggiator keeps its options.
    rig.vizer->lockArpeggiator(true);
    g.syn->keyboard->stepSize = 2;
    g.beginStateSwitch();
    g.endStateSwitch();
    EXPECT_EQ(g.syn->keyboard->stepSize, 2);
}

TEST(CorvanGraphStateSwitch, ASwitchAfterTheRenderStoppedWaitsForNoRender) {
    struct Case {
        const char* what;
        bool hostSaysSo;  // else the host just stops sending buffers
    };
    const Case cases[] = {{"the host stopped processing or deactivated", true},
                          {"no buffer for a few buffers' time", false}};
    for (const Case& c : cases) {
        Rig rig;
        CorvanGraph& g = *rig.graph;
        rig.vizer->setSilentPresetChanges(true);
        ASSERT_NE(rig.cable("vco0_saw", "trunk_left"), nullptr);
        g.delay0_mix_k->updateValue(0.5f);
        g.delay0_time_k->updateValue(0.3f);
        rig.vizer->voiceOn(0, 57.0f, 1.0f);
        rig.render(200 * kSlice);
        if (c.hostSaysSo) {
            g.renderStopped();
        } else {
            // Four 256-frame buffers and the slack are about 25 ms.
            std::this_thread::sleep_for(std::chrono::milliseconds(60));
        }
        const uint64_t sleeps = g.renderProgress().sleeps();
        g.beginStateSwitch();
        EXPECT_EQ(g.lastSwitchWaits()[0], RenderProgress::Outcome::NotRendering) << c.what;
        EXPECT_EQ(g.lastSwitchWaits()[1], RenderProgress::Outcome::NotRendering) << c.what;
        EXPECT_EQ(g.renderProgress().sleeps(), sleeps) << c.what;
        EXPECT_TRUE(g.wires.empty()) << c.what;
        // The quiet steps were asked all the same: the blocks that follow take them (the
        // envelopes close within about 12 ms).
        rig.render(1024);
        EXPECT_TRUE(g.delay0->wasCleared()) << c.what;
        EXPECT_TRUE(g.adsr0->isGateClosed() && g.adsr1->isGateClosed()) << c.what;
        EXPECT_LT(g.trunk->muteLevel(), 1.0f) << c.what;
        EXPECT_EQ(g.syn_volume_k->value, 0.0f) << c.what;
        g.endStateSwitch();
        rig.render(4096);
        EXPECT_FALSE(g.trunk->isSilent()) << c.what;
    }
}

TEST(CorvanGraphStateSwitch, QuietSwitchMutesAndEmptiesThePatchWhileItRenders) {
    Rig rig;
    CorvanGraph& g = *rig.graph;
    rig.vizer->setSilentPresetChanges(true);
    ASSERT_NE(rig.cable("vco0_saw", "trunk_left"), nullptr);
    g.delay0_mix_k->updateValue(0.5f);
    g.delay0_time_k->updateValue(0.3f);
    rig.vizer->voiceOn(0, 57.0f, 1.0f);
    rig.render(4096);

    std::atomic<bool> stop{false};
    std::thread renderer([&] {
        while (!stop.load()) rig.render(256);
    });
    g.beginStateSwitch();
    // Each step was handed over on the render thread's acknowledgement: what a step waited for
    // held when the switch went on. The render cannot have run out of slices for either; only on
    // a machine too loaded to render for a few buffers' time can the switch have gone on without
    // it (the render then counts as stopped).
    const auto waits = g.lastSwitchWaits();
    const float muteAtReturn = g.trunk->muteLevel();
    const bool emptiedAtReturn = g.delay0->wasCleared() && g.adsr0->isGateClosed() && g.adsr1->isGateClosed();
    stop = true;
    renderer.join();
    EXPECT_NE(waits[0], RenderProgress::Outcome::Bounded);
    EXPECT_NE(waits[1], RenderProgress::Outcome::Bounded);
    if (waits[0] == RenderProgress::Outcome::Done) {
        EXPECT_LE(muteAtReturn, 1e-5f);
    }
    if (waits[1] == RenderProgress::Outcome::Done) {
        EXPECT_TRUE(emptiedAtReturn);
    }
    // The steps go on after the switch when the renderer had not got that far: the test lets
    // them finish rather than timing them.
    auto quiet = [&] {
        return g.trunk->isSilent() && g.delay0->wasCleared() && g.adsr0->isGateClosed() && g.adsr1->isGateClosed();
    };
    rig.render(kSlice);  // drains what the switch queued, if the renderer had not yet
    for (int i = 0; i < 2000 && !quiet(); ++i) rig.render(kSlice);

    EXPECT_TRUE(g.trunk->isSilent());
    EXPECT_TRUE(g.delay0->wasCleared());
    EXPECT_TRUE(g.adsr0->isGateClosed() && g.adsr1->isGateClosed());
    EXPECT_TRUE(g.wires.empty());
    for (Param* p : {g.syn_volume_k, g.adsr0_att_k, g.adsr0_dec_k, g.adsr0_sus_k, g.adsr0_rel_k, g.adsr1_att_k,
                     g.adsr1_dec_k, g.adsr1_sus_k, g.adsr1_rel_k, g.delay0_fed_k, g.delay0_time_k, g.delay0_mix_k})
        EXPECT_EQ(p->value, 0.0f) << p->name;
    g.endStateSwitch();
    rig.render(4096);
    EXPECT_FALSE(g.trunk->isSilent());
}

// ---- MIDI panic through the whole patch ----

namespace {

int keysDown(CorvanGraph& g) {
    int n = 0;
    for (int t = 0; t < KeyBoard::kTouches; ++t) n += g.syn->keyboard->tracker->touches[t].active;
    return n;
}

bool anyGateOpen(CorvanGraph& g) {
    for (int v = 0; v < 4; ++v)
        if (!g.isVoiceGateClosed(v)) return true;
    return false;
}

}  // namespace

TEST(CorvanGraphPanic, AllNotesOffAndAllSoundOffReachTheKeysAndTheArpeggiator) {
    struct Case {
        const char* what;
        bool arp;
        bool hold;  // the sustain (the keyboard's hold) is down
        int controller;
    };
    const Case cases[] = {
        {"all notes off", false, false, 123},           {"all notes off, arpeggiated", true, false, 123},
        {"all notes off, sustained", false, true, 123}, {"all notes off, arpeggiated, sustained", true, true, 123},
        {"all sound off", false, false, 120},           {"all sound off, arpeggiated, sustained", true, true, 120},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Rig rig;
        CorvanGraph& g = *rig.graph;
        Midi& midi = *rig.vizer->midi();
        if (c.arp) g.arp_on_off_t->updateValue(1.0f);
        for (uint8_t note : {57, 60, 64}) midi.midiEvent(0, 0x90, note, 100);
        rig.render(4096);
        ASSERT_EQ(keysDown(g), 3);
        if (c.hold) g.keyboard_hold_t->updateValue(1.0f);

        midi.midiEvent(0, 0xB0, static_cast<uint8_t>(c.controller), 0);
        rig.render(kSlice);
        if (c.controller == 120) {
            // Silent at once, sustain or not: no key down, every gate shut after one slice.
            EXPECT_EQ(keysDown(g), 0);
            EXPECT_FALSE(anyGateOpen(g));
            EXPECT_TRUE(g.syn->keyboard->arpNotes.empty());
        } else if (c.hold) {
            // Ended as a note-off would: into the hold, sounding on until it is let go.
            EXPECT_EQ(keysDown(g), 3);
            rig.render(4096);
            EXPECT_EQ(keysDown(g), 3);
            g.keyboard_hold_t->updateValue(0.0f);
            rig.vizer->heldVoicesOff();  // as letting go of the hold switch does
            rig.render(4096);
            EXPECT_EQ(keysDown(g), 0);
        } else {
            EXPECT_EQ(keysDown(g), 0);
        }
        rig.render(8192);
        EXPECT_FALSE(anyGateOpen(g));
        // Every key plays again at its next note-on.
        midi.midiEvent(0, 0x90, 60, 100);
        rig.render(4096);
        EXPECT_EQ(keysDown(g), 1);
    }
}
