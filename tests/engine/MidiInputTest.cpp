// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "Midi.h"
#include "TestGraph.h"
#include "foundation/MainQueue.h"

namespace {

using Record = RecordingSynthNode::Record;

// An engine with a recording synth node and one bindable parameter; sends MIDI to its Midi and
// collects what the queue delivers.
struct MidiRig {
    Param* param = nullptr;
    TestEngine e{[this](TestGraph& g) {
        g.synth = g.add<RecordingSynthNode>("synth");
        param = g.addKParam("cutoff_k", 40, 10, 0.0f, 10.0f, 0.0f, 0, nullptr);
    }};

    Midi& midi() { return *e.vizer->midi(); }
    TestGraph& graph() { return *e.graph; }
    TestSoundDevice& device() { return e.device; }

    void send(uint8_t status, uint8_t d1, uint8_t d2 = 0, uint64_t time = 777) { midi().midiEvent(time, status, d1, d2); }
    void cc(int channel, int controller, int value) {
        send(static_cast<uint8_t>(0xB0 | channel), static_cast<uint8_t>(controller), static_cast<uint8_t>(value));
    }

    // Delivers what is queued and returns it.
    std::vector<Record> drain() {
        auto& got = graph().synth->received;
        got.clear();
        graph().checkSynthMessages();
        return got;
    }
    std::vector<Record> drainOfType(int type) {
        std::vector<Record> out;
        for (const Record& r : drain())
            if (r.type == type) out.push_back(r);
        return out;
    }
};

bool expectRecord(const Record& r, int type, int data, float a, float b) {
    EXPECT_EQ(r.type, type);
    EXPECT_EQ(r.data, data);
    EXPECT_FLOAT_EQ(r.a, a);
    EXPECT_FLOAT_EQ(r.b, b);
    return r.type == type && r.data == data;
}

int voiceOns(const std::vector<Record>& rs) {
    int n = 0;
    for (const Record& r : rs) n += r.type == kMsgVoiceOn;
    return n;
}

}  // namespace

// ---- channel filter ----

TEST(MidiInputChannelFilter, AcceptsChannelsByTheInputChannelSetting) {
    struct Case {
        const char* what;
        int managerChannel;  // -2: plain input channel; else setInputMPEActive(manager, members)
        int members;
        int inputChannel;
        std::vector<int> passing;  // channels 0-15 whose note on sounds
    };
    const std::vector<Case> cases = {
        {"omni", -2, 0, 0, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}},
        {"channel 5", -2, 0, 5, {4}},
        {"channel 16", -2, 0, 16, {15}},
        {"lower zone of 15", 0, 15, 17, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}},
        {"lower zone of 3", 0, 3, 17, {0, 1, 2, 3}},
        {"upper zone of 3", 15, 3, 17, {12, 13, 14, 15}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MidiRig rig;
        if (c.managerChannel == -2)
            rig.midi().setInputChannel(c.inputChannel);
        else
            rig.midi().setInputMPEActive(c.managerChannel, c.members);
        ASSERT_EQ(rig.midi().getInputChannel(), c.inputChannel);
        rig.drain();
        std::vector<int> passed;
        for (int ch = 0; ch < 16; ++ch) {
            rig.send(static_cast<uint8_t>(0x90 | ch), 60, 100);
            if (voiceOns(rig.drain()) == 1) passed.push_back(ch);
        }
        EXPECT_EQ(passed, c.passing);
    }
}

TEST(MidiInputChannelFilter, MpeSettingWithoutAZoneLetsNothingThroughButTheClock) {
    MidiRig rig;
    rig.midi().inputChannel = 17;  // as a settings file may leave it, with no zone
    rig.midi().inputManagerChannel = -1;
    ASSERT_FALSE(rig.midi().isMPEInputActive());
    for (int ch = 0; ch < 16; ++ch) rig.send(static_cast<uint8_t>(0x90 | ch), 60, 100);
    EXPECT_TRUE(rig.drain().empty());
    // Clock passes without a channel test.
    rig.graph().activeTempo = 100.0f;
    for (int i = 0; i < 25; ++i) rig.send(0xF8, 0, 0, static_cast<uint64_t>(i * 10'000'000ull));
    EXPECT_FLOAT_EQ(rig.graph().activeTempo, 250.0f);
}

TEST(MidiInputChannelFilter, EveryCallRaisesTheInputActivityFlagEvenWhenFilteredOut) {
    MidiRig rig;
    rig.midi().setInputChannel(5);
    rig.graph().checkAndResetMidiInputEvent();
    rig.send(0x99, 60, 100);
    EXPECT_TRUE(rig.graph().checkAndResetMidiInputEvent());
    EXPECT_TRUE(rig.drain().empty());
}

// ---- notes ----

TEST(MidiInputNotes, NoteOnQueuesOffsetTimbrePressureAndVoiceOnWithTheMessageTime) {
    MidiRig rig;
    rig.send(0x93, 64, 127, 123456789);
    const auto rs = rig.drain();
    ASSERT_EQ(rs.size(), 4u);
    expectRecord(rs[0], kMsgNoteOffset, 0, -1.0f, 0.0f);
    expectRecord(rs[1], kMsgVoiceTimbre, 0, 64.0f, 0.0f);
    expectRecord(rs[2], kMsgVoicePressure, 0, 64.0f, 0.0f);
    expectRecord(rs[3], kMsgVoiceOn, 0, 64.0f, 1.0f);
    for (const Record& r : rs) EXPECT_EQ(r.time, 123456789u);
    ASSERT_EQ(rig.device().midiKeyCalls.size(), 1u);
    EXPECT_EQ(rig.device().midiKeyCalls[0].kind, "on");
    EXPECT_EQ(rig.device().midiKeyCalls[0].note, 64);
}

TEST(MidiInputNotes, NoteOffAndZeroVelocityNoteOnReleaseTheSlot) {
    for (bool zeroVelocity : {false, true}) {
        SCOPED_TRACE(zeroVelocity ? "0x90 velocity 0" : "0x80");
        MidiRig rig;
        rig.send(0x90, 60, 100);
        rig.drain();
        if (zeroVelocity)
            rig.send(0x90, 60, 0);
        else
            rig.send(0x80, 60, 64);
        const auto rs = rig.drain();
        ASSERT_EQ(rs.size(), 1u);
        expectRecord(rs[0], kMsgVoiceOff, 0, 60.0f, zeroVelocity ? 0.0f : 64.0f / 127.0f);
        EXPECT_EQ(rig.device().midiKeyCalls.back().kind, "off");
        // The slot is free: the same note sounds again as a new voice.
        rig.send(0x90, 60, 100);
        EXPECT_EQ(voiceOns(rig.drain()), 1);
    }
}

TEST(MidiInputNotes, HoldSwitchTurnsNoteOffIntoVoiceHeld) {
    MidiRig rig;
    rig.send(0x90, 60, 100);
    rig.graph().held = true;
    rig.send(0x80, 60, 10);
    const auto rs = rig.drain();
    ASSERT_EQ(rs.size(), 5u);
    expectRecord(rs[4], kMsgVoiceHeld, 0, 60.0f, 10.0f / 127.0f);
    EXPECT_EQ(rig.device().midiKeyCalls.back().kind, "held");
    EXPECT_EQ(rig.device().midiKeyCalls.back().note, 60);
}

TEST(MidiInputNotes, RepeatedNoteOnRefreshesWithoutASecondVoice) {
    MidiRig rig;
    rig.send(0x90, 60, 100);
    rig.drain();
    rig.send(0x90, 60, 90);
    const auto rs = rig.drain();
    ASSERT_EQ(rs.size(), 3u);
    EXPECT_EQ(rs[0].type, kMsgNoteOffset);
    EXPECT_EQ(rs[1].type, kMsgVoiceTimbre);
    EXPECT_EQ(rs[2].type, kMsgVoicePressure);
    EXPECT_EQ(rs[2].data, 0);
}

TEST(MidiInputNotes, SameNoteOnDifferentChannelsTakesDifferentSlots) {
    MidiRig rig;
    rig.send(0x90, 60, 100);
    rig.send(0x91, 60, 100);
    const auto ons = rig.drainOfType(kMsgVoiceOn);
    ASSERT_EQ(ons.size(), 2u);
    EXPECT_NE(ons[0].data, ons[1].data);
    rig.send(0x81, 60, 0);
    const auto offs = rig.drainOfType(kMsgVoiceOff);
    ASSERT_EQ(offs.size(), 1u);
    EXPECT_EQ(offs[0].data, ons[1].data);
}

TEST(MidiInputNotes, NineteenthNoteIsIgnoredAndItsNoteOffToo) {
    MidiRig rig;
    for (int n = 0; n < 18; ++n) rig.send(0x90, static_cast<uint8_t>(40 + n), 100);
    EXPECT_EQ(voiceOns(rig.drain()), 18);
    rig.send(0x90, 90, 100);
    EXPECT_TRUE(rig.drain().empty());
    rig.send(0x80, 90, 0);
    EXPECT_TRUE(rig.drain().empty());
    // Releasing one frees exactly that slot for the next note.
    rig.send(0x80, 45, 0);
    const int freed = rig.drain().at(0).data;
    rig.send(0x90, 91, 100);
    const auto ons = rig.drainOfType(kMsgVoiceOn);
    ASSERT_EQ(ons.size(), 1u);
    EXPECT_EQ(ons[0].data, freed);
}

TEST(MidiInputNotes, NoteOffOrPressureForANoteWithoutSlotDoNothing) {
    MidiRig rig;
    rig.send(0x80, 60, 0);
    rig.send(0xA0, 60, 100);
    EXPECT_TRUE(rig.drain().empty());
    EXPECT_TRUE(rig.device().midiKeyCalls.empty());
}

TEST(MidiInputNotes, ModeFourReusesTheChannelsSlotAsANoteChange) {
    MidiRig rig;
    rig.cc(0, 124, 0);  // omni off
    rig.cc(0, 126, 0);  // mono
    ASSERT_EQ(rig.midi().getMidiMode(), 4);
    rig.send(0x90, 60, 100);
    const int slot = rig.drainOfType(kMsgVoiceOn).at(0).data;
    rig.send(0x90, 64, 100);
    const auto rs = rig.drain();
    ASSERT_EQ(rs.size(), 4u);
    expectRecord(rs[0], kMsgNoteChange, slot, -1.0f, 64.0f);
    EXPECT_EQ(rs[1].type, kMsgNoteOffset);
    EXPECT_EQ(rs[2].type, kMsgVoiceTimbre);
    EXPECT_EQ(rs[3].type, kMsgVoicePressure);
    EXPECT_EQ(voiceOns(rs), 0);
    // The slot now holds 64: releasing 60 does nothing, releasing 64 frees it.
    rig.send(0x80, 60, 0);
    EXPECT_TRUE(rig.drain().empty());
    rig.send(0x80, 64, 0);
    EXPECT_EQ(rig.drainOfType(kMsgVoiceOff).size(), 1u);
}

TEST(MidiInputNotes, ModeControllersFollowOmniAndPoly) {
    struct Case {
        std::vector<int> controllers;
        int mode;
    };
    const std::vector<Case> cases = {
        {{}, 3}, {{125}, 1}, {{125, 126}, 2}, {{126}, 4}, {{126, 127}, 3}, {{125, 126, 124}, 4}, {{126, 125, 127}, 1},
    };
    for (const Case& c : cases) {
        MidiRig rig;
        for (int controller : c.controllers) rig.cc(0, controller, 0);
        EXPECT_EQ(rig.midi().getMidiMode(), c.mode) << ::testing::PrintToString(c.controllers);
    }
}

TEST(MidiInputNotes, PortamentoControllerGlidesFromAHeldNoteOnce) {
    MidiRig rig;
    rig.send(0x90, 60, 100);
    const int slot = rig.drainOfType(kMsgVoiceOn).at(0).data;
    rig.cc(0, 84, 60);
    rig.send(0x90, 64, 100);
    const auto rs = rig.drain();
    ASSERT_EQ(rs.size(), 1u);
    expectRecord(rs[0], kMsgNoteChange, slot, -1.0f, 64.0f);
    EXPECT_EQ(rig.device().midiKeyCalls.back().kind, "change");
    EXPECT_EQ(rig.device().midiKeyCalls.back().note, 64);
    EXPECT_FLOAT_EQ(rig.device().midiKeyCalls.back().value, 60.0f);
    // Consumed: the next note is an ordinary one.
    rig.send(0x90, 67, 100);
    EXPECT_EQ(voiceOns(rig.drain()), 1);

    // From a note that is not held: an ordinary note on, and the setting is consumed all the same.
    rig.cc(0, 84, 50);
    rig.send(0x90, 70, 100);
    EXPECT_EQ(voiceOns(rig.drain()), 1);
    EXPECT_EQ(rig.midi().portamentoNote, -1);
    // A note off, found or not, consumes it too.
    rig.cc(0, 84, 64);
    rig.send(0x80, 20, 0);
    EXPECT_EQ(rig.midi().portamentoNote, -1);
}

TEST(MidiInputNotes, NoteMapTakesTheLeastRecentlyUsedFreeSlot) {
    Midi::NoteMap map;
    bool isNew = false;
    EXPECT_EQ(map.get(0, 60, isNew), 0);
    EXPECT_EQ(map.get(0, 61, isNew), 1);
    EXPECT_EQ(map.get(0, 62, isNew), 2);
    EXPECT_TRUE(isNew);
    // A freed slot keeps its place in the order: slot 3, never used, comes before slot 1.
    EXPECT_EQ(map.release(0, 61), 1);
    EXPECT_EQ(map.get(0, 63, isNew), 3);
    // An existing note is found, not duplicated.
    EXPECT_EQ(map.get(0, 60, isNew), 0);
    EXPECT_FALSE(isNew);
    EXPECT_EQ(map.changeNote(0, 62, 70), 2);
    EXPECT_EQ(map.find(0, 70), 2);
    EXPECT_EQ(map.changeNote(0, 99, 70), -1);
    EXPECT_EQ(map.reuseChannel(1, 50), -1);
    EXPECT_EQ(map.reuseChannel(0, 50), 3);  // first of channel 0 in order: 3 (then 0 and 2 were moved later)
    std::vector<int> visited;
    map.forChannel(0, [&](int slot) { visited.push_back(slot); });
    EXPECT_EQ(visited, (std::vector<int>{0, 2, 3}));
}

// ---- pressure, bend, timbre ----

TEST(MidiInputExpression, PolyAndChannelPressureReachTheirSlots) {
    MidiRig rig;
    rig.send(0x90, 60, 100);
    rig.send(0x90, 62, 100);
    rig.send(0x91, 60, 100);
    rig.drain();
    rig.device().midiKeyCalls.clear();

    rig.send(0xA0, 62, 127);
    auto rs = rig.drain();
    ASSERT_EQ(rs.size(), 1u);
    expectRecord(rs[0], kMsgVoicePressure, 1, 62.0f, 1.0f);
    ASSERT_EQ(rig.device().midiKeyCalls.size(), 1u);
    EXPECT_EQ(rig.device().midiKeyCalls[0].kind, "pressure");

    rig.send(0xD0, 64);
    rs = rig.drain();
    ASSERT_EQ(rs.size(), 2u);  // the two slots of channel 0 only
    expectRecord(rs[0], kMsgVoicePressure, 0, -1.0f, 64.0f / 127.0f);
    expectRecord(rs[1], kMsgVoicePressure, 1, -1.0f, 64.0f / 127.0f);
    EXPECT_EQ(rig.device().midiKeyCalls.size(), 3u);

    // A new note starts with the larger of channel and poly pressure.
    rig.send(0xA0, 65, 127);  // no slot yet, but remembered
    rig.send(0x90, 65, 100);
    rs = rig.drainOfType(kMsgVoicePressure);
    ASSERT_EQ(rs.size(), 1u);
    EXPECT_FLOAT_EQ(rs[0].b, 1.0f);
    rig.send(0x90, 67, 100);
    EXPECT_FLOAT_EQ(rig.drainOfType(kMsgVoicePressure).at(0).b, 64.0f / 127.0f);
    // A note off clears the note's poly pressure.
    rig.send(0x80, 65, 0);
    rig.send(0x90, 65, 100);
    EXPECT_FLOAT_EQ(rig.drainOfType(kMsgVoicePressure).at(0).b, 64.0f / 127.0f);
}

TEST(MidiInputExpression, PitchBendScale) {
    struct Case {
        uint8_t lsb, msb;
        float bend;
    };
    for (const Case& c : {Case{0, 0, -8192.0f / 8191.0f}, Case{0, 64, 0.0f}, Case{127, 127, 1.0f}, Case{1, 64, 1.0f / 8191.0f}}) {
        MidiRig rig;
        rig.send(0xE5, c.lsb, c.msb);
        const auto rs = rig.drain();
        ASSERT_EQ(rs.size(), 1u);
        expectRecord(rs[0], kMsgPitchWheel, -1, -1.0f, c.bend);
    }
}

TEST(MpeInput, MemberBendMovesOnlyThatChannelsNotesAndManagerBendIsTheWheel) {
    MidiRig rig;
    rig.midi().setInputMPEActive(0, 15);
    rig.send(0x93, 60, 100);
    rig.send(0x93, 64, 100);
    rig.send(0x94, 67, 100);
    rig.drain();

    rig.send(0xE3, 127, 127);
    auto rs = rig.drain();
    ASSERT_EQ(rs.size(), 2u);
    expectRecord(rs[0], kMsgNoteOffset, 0, -1.0f, 1.0f);
    expectRecord(rs[1], kMsgNoteOffset, 1, -1.0f, 1.0f);

    rig.send(0xE0, 0, 64);
    rs = rig.drain();
    ASSERT_EQ(rs.size(), 1u);
    expectRecord(rs[0], kMsgPitchWheel, -1, -1.0f, 0.0f);
}

TEST(MpeInput, NewNoteStartsWithItsChannelsBendAndTimbre) {
    MidiRig rig;
    rig.midi().setInputMPEActive(0, 15);
    rig.send(0xE2, 127, 127);
    rig.cc(2, 74, 127);
    rig.drain();
    rig.send(0x92, 60, 100);
    const auto rs = rig.drain();
    ASSERT_EQ(rs.size(), 4u);
    expectRecord(rs[0], kMsgNoteOffset, 0, -1.0f, 1.0f);
    expectRecord(rs[1], kMsgVoiceTimbre, 0, 60.0f, 1.0f);
    // Timbre follows controller 74 for every note of the channel.
    rig.cc(2, 74, 0);
    const auto t = rig.drain();
    ASSERT_EQ(t.size(), 1u);
    expectRecord(t[0], kMsgVoiceTimbre, 0, -1.0f, 0.0f);
}

TEST(MpeInput, OutsideMpeBendAndTimbreDoNotReachNotes) {
    MidiRig rig;
    rig.send(0xE2, 127, 127);
    rig.cc(2, 74, 127);
    rig.drain();
    rig.send(0x92, 60, 100);
    const auto rs = rig.drain();
    ASSERT_EQ(rs.size(), 4u);
    EXPECT_FLOAT_EQ(rs[0].b, 0.0f);
    EXPECT_FLOAT_EQ(rs[1].b, 0.0f);
    rig.cc(2, 74, 10);
    EXPECT_TRUE(rig.drain().empty());
}

// ---- MPE zones and registered parameters ----

TEST(MpeInput, SetInputMPEActiveEntersAndLeavesTheZoneAndAnnouncesIt) {
    MidiRig rig;
    Midi& m = rig.midi();
    const int savesBefore = rig.graph().settingsSaves;
    const int notesBefore = rig.device().midiSettingsNotifications;
    m.setInputMPEActive(0, 15);
    EXPECT_TRUE(m.isMPEInputActive());
    EXPECT_EQ(m.getInputChannel(), 17);
    EXPECT_FLOAT_EQ(rig.graph().managerPitchBendSensitivity, 2.0f);
    EXPECT_FLOAT_EQ(rig.graph().memberPitchBendSensitivity, 48.0f);
    EXPECT_EQ(rig.graph().settingsSaves, savesBefore + 1);
    EXPECT_GT(rig.device().midiSettingsNotifications, notesBefore);
    EXPECT_EQ(rig.drainOfType(kMsgAllVoicesOff).size(), 1u);

    for (auto [manager, members] : {std::pair{1, 15}, std::pair{0, 0}, std::pair{-1, 15}}) {
        m.setInputMPEActive(0, 15);
        m.setInputMPEActive(manager, members);
        EXPECT_FALSE(m.isMPEInputActive());
        EXPECT_EQ(m.getInputChannel(), 0);
        EXPECT_EQ(m.inputManagerChannel, -1);
        EXPECT_EQ(m.inputMemberChannels, 0);
        EXPECT_FLOAT_EQ(rig.graph().managerPitchBendSensitivity, 0.0f);
        EXPECT_FLOAT_EQ(rig.graph().memberPitchBendSensitivity, 0.0f);
    }
}

TEST(MpeInput, SetInputChannelClampsDerivesTheZoneAndStopsNoVoices) {
    struct Case {
        int given, stored, manager, members;
        float memberSensitivity;
    };
    for (const Case& c : {Case{-4, 0, -1, 0, 0.0f}, Case{5, 5, -1, 0, 0.0f}, Case{17, 17, 0, 15, 48.0f},
                          Case{99, 17, 0, 15, 48.0f}}) {
        MidiRig rig;
        rig.drain();
        rig.midi().setInputChannel(c.given);
        EXPECT_EQ(rig.midi().getInputChannel(), c.stored);
        EXPECT_EQ(rig.midi().inputManagerChannel, c.manager);
        EXPECT_EQ(rig.midi().inputMemberChannels, c.members);
        EXPECT_FLOAT_EQ(rig.graph().memberPitchBendSensitivity, c.memberSensitivity);
        EXPECT_EQ(rig.graph().settingsSaves, 1);
        EXPECT_TRUE(rig.drain().empty());
    }
}

TEST(MpeInput, RegisteredParameterSixConfiguresTheZone) {
    MidiRig rig;
    Midi& m = rig.midi();
    auto rpn6 = [&](int channel, int members) {
        rig.cc(channel, 101, 0);
        rig.cc(channel, 100, 6);
        rig.cc(channel, 6, members);
    };
    rpn6(15, 3);
    EXPECT_TRUE(m.isMPEInputActive());
    EXPECT_EQ(m.inputManagerChannel, 15);
    EXPECT_EQ(m.inputMemberChannels, 3);
    EXPECT_EQ(m.getInputChannel(), 17);
    EXPECT_EQ(rig.drainOfType(kMsgAllVoicesOff).size(), 1u);

    rpn6(15, 0);  // no member channels: MPE off, omni
    EXPECT_FALSE(m.isMPEInputActive());
    EXPECT_EQ(m.getInputChannel(), 0);

    rpn6(0, 15);
    ASSERT_TRUE(m.isMPEInputActive());
    rpn6(5, 4);  // not a manager channel
    EXPECT_FALSE(m.isMPEInputActive());
    EXPECT_EQ(m.getInputChannel(), 0);

    // An oversized member count is stored as sent; every channel of the zone side passes and
    // nothing breaks.
    rpn6(0, 127);
    EXPECT_TRUE(m.isMPEInputActive());
    rig.drain();
    for (int ch = 0; ch < 16; ++ch) rig.send(static_cast<uint8_t>(0x90 | ch), 60, 100);
    EXPECT_EQ(voiceOns(rig.drain()), 16);
}

TEST(MpeInput, PitchBendSensitivityGoesToManagerOrMembers) {
    MidiRig rig;
    auto rpn0 = [&](int channel, int msb, int lsb) {
        rig.cc(channel, 101, 0);
        rig.cc(channel, 100, 0);
        rig.cc(channel, 6, msb);
        rig.cc(channel, 38, lsb);
    };
    rpn0(3, 12, 50);
    EXPECT_NEAR(rig.graph().managerPitchBendSensitivity, 12.5f, 1e-5f);

    rig.midi().setInputMPEActive(0, 15);
    rpn0(4, 24, 0);
    EXPECT_FLOAT_EQ(rig.graph().memberPitchBendSensitivity, 24.0f);
    EXPECT_FLOAT_EQ(rig.graph().managerPitchBendSensitivity, 2.0f);
    rpn0(0, 7, 0);
    EXPECT_FLOAT_EQ(rig.graph().managerPitchBendSensitivity, 7.0f);
    // The selection persists: data entry alone changes it again.
    rig.cc(0, 6, 3);
    EXPECT_FLOAT_EQ(rig.graph().managerPitchBendSensitivity, 3.0f);
}

TEST(MpeInput, UnknownRegisteredParametersChangeNothing) {
    for (auto [msb, lsb] : {std::pair{0, 1}, std::pair{0, 5}, std::pair{0, 7}, std::pair{127, 0}, std::pair{0, 127},
                            std::pair{64, 6}}) {
        MidiRig rig;
        rig.cc(0, 101, msb);
        rig.cc(0, 100, lsb);
        rig.cc(0, 6, 99);
        rig.cc(0, 38, 99);
        EXPECT_FLOAT_EQ(rig.graph().managerPitchBendSensitivity, 0.0f);
        EXPECT_FLOAT_EQ(rig.graph().memberPitchBendSensitivity, 0.0f);
        EXPECT_EQ(rig.midi().getInputChannel(), 0);
        EXPECT_EQ(rig.graph().settingsSaves, 0);
    }
}

TEST(MpeInput, DataEntryWithoutSelectionIsAnOrdinaryController) {
    MidiRig rig;
    rig.midi().bindCC(6, false, rig.param);
    rig.cc(0, 6, 127);
    EXPECT_FLOAT_EQ(rig.param->value, 10.0f);
    EXPECT_FLOAT_EQ(rig.graph().managerPitchBendSensitivity, 0.0f);
    // Once a parameter number is selected, data entry goes there instead of the binding.
    rig.cc(0, 101, 0);
    rig.cc(0, 100, 0);
    rig.cc(0, 6, 0);
    EXPECT_FLOAT_EQ(rig.param->value, 10.0f);
}

// ---- controllers with a built-in meaning ----

TEST(MidiInputControllers, ModulationWheelQueuesOnlyChanges) {
    MidiRig rig;
    rig.cc(0, 1, 0);  // equal to the start value
    EXPECT_TRUE(rig.drain().empty());
    rig.cc(0, 1, 127);
    rig.cc(0, 1, 127);
    auto rs = rig.drain();
    ASSERT_EQ(rs.size(), 1u);
    expectRecord(rs[0], kMsgController, -1, 1.0f, 1.0f);
    rig.cc(0, 33, 127);  // fine part: 127 x 128 + 127 = 16383
    rs = rig.drain();
    ASSERT_EQ(rs.size(), 1u);
    expectRecord(rs[0], kMsgController, -1, 1.0f, 1.0f);
}

TEST(MidiInputControllers, ControlVoltagesSevenAndFourteenBit) {
    MidiRig rig;
    rig.cc(0, 16, 64);
    rig.cc(0, 16, 64);
    rig.cc(0, 53, 0);  // bridge off: the fine controllers do nothing
    auto rs = rig.drain();
    ASSERT_EQ(rs.size(), 2u);
    expectRecord(rs[0], kMsgParameterValue, 0, (64 * 2.0f / 127.0f - 1.0f) * 5.0f, 0.0f);

    rig.midi().setMidiBridge14Bit(true);
    rig.cc(0, 21, 0);   // unchanged from the start value: nothing with the bridge on
    rig.cc(0, 16, 64);  // unchanged: nothing
    rig.cc(0, 48, 0);
    rig.cc(0, 53, 127);  // cv 5: coarse 0, fine 127
    rs = rig.drain();
    ASSERT_EQ(rs.size(), 2u);
    expectRecord(rs[0], kMsgParameterValue, 0, (8192 * 2.0f / 16383.0f - 1.0f) * 5.0f, 0.0f);
    EXPECT_NEAR(rs[0].a, 0.0003f, 1e-4f);
    expectRecord(rs[1], kMsgParameterValue, 5, (127 * 2.0f / 16383.0f - 1.0f) * 5.0f, 0.0f);
}

TEST(MidiInputControllers, BankSelectAnnouncesOnTheLeastSignificantPart) {
    MidiRig rig;
    rig.cc(0, 0, 1);
    EXPECT_TRUE(rig.device().bankChanges.empty());
    rig.cc(0, 32, 2);
    EXPECT_EQ(rig.device().bankChanges, (std::vector<int>{130}));
    rig.cc(0, 32, 5);
    EXPECT_EQ(rig.device().bankChanges, (std::vector<int>{130, 133}));

    // Bound controllers 0 and 32 set their parameter instead of selecting a bank.
    rig.midi().bindCC(32, false, rig.param);
    rig.cc(0, 32, 127);
    EXPECT_EQ(rig.device().bankChanges.size(), 2u);
    EXPECT_FLOAT_EQ(rig.param->value, 10.0f);
    rig.midi().bindCC(0, false, rig.param);
    rig.cc(0, 0, 0);
    EXPECT_FLOAT_EQ(rig.param->value, 0.0f);
    EXPECT_EQ(rig.midi().bankMSB, 1);
}

// ---- program change ----

TEST(MidiInputProgramChange, StopsDrainingAndAsksForThePreset) {
    MidiRig rig;
    rig.send(0xC0, 5);
    EXPECT_FALSE(rig.graph().isProcessingSynthMessages());
    EXPECT_EQ(rig.device().programChanges, (std::vector<int>{5}));
    platform::MainQueue::shared().runUntilIdle();
}

TEST(MidiInputProgramChange, DrainingResumesWhenNoPresetAnswers) {
    MidiRig rig;  // the test device loads nothing
    rig.send(0xC0, 99);
    rig.send(0x90, 60, 100);
    EXPECT_TRUE(rig.drain().empty());  // held back while the request is open
    platform::MainQueue::shared().runUntilIdle();
    EXPECT_TRUE(rig.graph().isProcessingSynthMessages());
    EXPECT_EQ(voiceOns(rig.drain()), 1);  // nothing was lost
}

TEST(MidiInputProgramChange, RenderThreadEndsTheHoldWhenNoMainQueueRuns) {
    MidiRig rig;
    rig.graph().globals.hostRate = 44100.0f;
    const int hold = static_cast<int>(44100.0 * Graph::kProgramChangeHoldSeconds);
    rig.send(0xC0, 5);
    rig.send(0x90, 60, 100);
    EXPECT_TRUE(rig.drain().empty());
    rig.graph().advanceProgramChangeHold(hold - 1);
    EXPECT_TRUE(rig.drain().empty());  // still within the hold
    rig.graph().advanceProgramChangeHold(1);
    EXPECT_EQ(voiceOns(rig.drain()), 1);
    EXPECT_FALSE(rig.graph().isProgramChangeHoldPending());

    // A preset switch under way keeps draining off; its end switches it on.
    rig.send(0xC0, 6);
    rig.graph().beginSwitchingState();
    rig.graph().advanceProgramChangeHold(hold);
    EXPECT_FALSE(rig.graph().isProcessingSynthMessages());
    rig.graph().endSwitchingState();
    EXPECT_TRUE(rig.graph().isProcessingSynthMessages());
    platform::MainQueue::shared().runUntilIdle();
}

TEST(MidiInputProgramChange, ALoadingPresetStillEndsWithDrainingOn) {
    MidiRig rig;
    int loads = 0;
    // Stands in for the preset library: loads on the main queue and switches draining on at the end.
    rig.device().onProgramChange = [&](int) {
        platform::MainQueue::shared().async([&] {
            ++loads;
            rig.graph().beginSwitchingState();
            rig.graph().endSwitchingState();
            rig.graph().flagStartProcessingSynthMessages();
        });
    };
    rig.send(0xC0, 1);
    EXPECT_FALSE(rig.graph().isProcessingSynthMessages());
    platform::MainQueue::shared().runUntilIdle();
    EXPECT_EQ(loads, 1);
    EXPECT_TRUE(rig.graph().isProcessingSynthMessages());
}

TEST(MidiInputProgramChange, ARequestOutlivingTheEngineIsDropped) {
    {
        MidiRig rig;
        rig.send(0xC0, 3);
    }
    // The engine is gone; the pending block must not touch it (the sanitizer would report it).
    platform::MainQueue::shared().runUntilIdle();
}

// ---- clock ----

TEST(MidiInputClock, TempoFromTwentyFiveClocks) {
    struct Case {
        double interval;  // seconds
        float tempo;
    };
    for (const Case& c : {Case{0.5 / 24.0, 120.0f}, Case{0.010, 250.0f}, Case{0.001, 360.0f}, Case{0.2, 20.0f}}) {
        MidiRig rig;
        rig.graph().activeTempo = 90.0f;
        for (int i = 0; i < 24; ++i) rig.send(0xF8, 0, 0, static_cast<uint64_t>(i * c.interval * 1e9 + 0.5));
        EXPECT_FLOAT_EQ(rig.graph().activeTempo, 90.0f);
        EXPECT_EQ(rig.device().tempoNotifications, 0);
        rig.send(0xF8, 0, 0, static_cast<uint64_t>(24 * c.interval * 1e9 + 0.5));
        EXPECT_FLOAT_EQ(rig.graph().activeTempo, c.tempo) << c.interval;
        EXPECT_EQ(rig.device().tempoNotifications, 1);
        // An unchanged tempo announces nothing more.
        rig.send(0xF8, 0, 0, static_cast<uint64_t>(25 * c.interval * 1e9 + 0.5));
        EXPECT_EQ(rig.device().tempoNotifications, 1);
    }
}

TEST(MidiInputClock, StartContinueAndStopEmptyTheHistory) {
    for (uint8_t reset : {uint8_t{0xFA}, uint8_t{0xFB}, uint8_t{0xFC}}) {
        MidiRig rig;
        rig.graph().activeTempo = 90.0f;
        uint64_t t = 0;
        const uint64_t step = 10'000'000;  // 250 BPM
        for (int i = 0; i < 20; ++i, t += step) rig.send(0xF8, 0, 0, t);
        rig.send(reset, 0);
        for (int i = 0; i < 24; ++i, t += step) rig.send(0xF8, 0, 0, t);
        EXPECT_FLOAT_EQ(rig.graph().activeTempo, 90.0f) << int(reset);
        rig.send(0xF8, 0, 0, t);
        EXPECT_FLOAT_EQ(rig.graph().activeTempo, 250.0f);
    }
}

TEST(MidiInputClock, HistoryKeepsTheLatestFortyEight) {
    MidiRig rig;
    uint64_t t = 0;
    for (int i = 0; i < 60; ++i, t += 10'000'000) rig.send(0xF8, 0, 0, t);
    EXPECT_EQ(rig.midi().clockCount, Midi::kClockHistory);
    t -= 10'000'000;  // the last clock sent
    // After a jump to 120 BPM the old 250 BPM times age out of the 48-long window.
    for (int i = 0; i < 47; ++i) {
        t += 20'833'333;
        rig.send(0xF8, 0, 0, t);
    }
    EXPECT_FLOAT_EQ(rig.graph().activeTempo, 120.0f);
}

TEST(MidiInputClock, ContinueObeysTheChannelFilterWhileClockDoesNot) {
    MidiRig rig;
    rig.midi().setInputChannel(5);
    rig.graph().activeTempo = 90.0f;
    uint64_t t = 0;
    for (int i = 0; i < 20; ++i, t += 10'000'000) rig.send(0xF8, 0, 0, t);
    rig.send(0xFB, 0);  // tested as channel 11: filtered out, the history stays
    for (int i = 0; i < 5; ++i, t += 10'000'000) rig.send(0xF8, 0, 0, t);
    EXPECT_FLOAT_EQ(rig.graph().activeTempo, 250.0f);
}

// ---- bad input ----

TEST(MidiInputBadBytes, StatusBytesInDataAndMeaninglessStatusesAreIgnored) {
    MidiRig rig;
    const std::vector<std::vector<uint8_t>> garbage = {
        {0x90, 0x90, 0x40},  // status byte where the note should be
        {0x90, 0x3C, 0xF8},  // real-time byte where the velocity should be
        {0x80, 0x3C, 0x80},
        {0xB0, 0x81, 0x10},
        {0xE0, 0x00, 0xFF},
        {0xC0, 0x85, 0x00},
        {0x3C, 0x40, 0x00},  // a data byte as status
        {0x7F, 0x7F, 0x7F},
        {0xF0, 0x7E, 0x7F},  // system exclusive start
        {0xF7, 0x00, 0x00},
        {0xF1, 0x10, 0x00},
        {0xF2, 0x10, 0x20},
        {0xF3, 0x01, 0x00},
        {0xFE, 0x00, 0x00},
        {0xFF, 0x00, 0x00},
    };
    for (const auto& m : garbage) rig.send(m[0], m[1], m[2]);
    EXPECT_TRUE(rig.drain().empty());
    EXPECT_TRUE(rig.graph().isProcessingSynthMessages());  // no program change slipped through
    EXPECT_TRUE(rig.device().programChanges.empty());
    EXPECT_TRUE(rig.device().midiKeyCalls.empty());
    // The processor still works afterwards.
    rig.send(0x90, 60, 100);
    EXPECT_EQ(voiceOns(rig.drain()), 1);
}

TEST(MidiInputBadBytes, FourteenBitPairsOutOfOrder) {
    MidiRig rig;
    rig.midi().setMidiBridge14Bit(true);
    // Fine part first, coarse part after: each message is applied with what is known at the time.
    rig.cc(0, 48, 127);
    rig.cc(0, 16, 127);
    auto rs = rig.drain();
    ASSERT_EQ(rs.size(), 2u);
    EXPECT_FLOAT_EQ(rs[0].a, (127 * 2.0f / 16383.0f - 1.0f) * 5.0f);
    EXPECT_FLOAT_EQ(rs[1].a, 5.0f);
    // Modulation fine part before any coarse part.
    rig.cc(0, 33, 64);
    rs = rig.drain();
    ASSERT_EQ(rs.size(), 1u);
    EXPECT_FLOAT_EQ(rs[0].b, 64 / 16383.0f);
}

// ---- host events ----

TEST(MidiInputHostEvents, StampedWithTheBufferStartPlusTheFrameOffset) {
    MidiRig rig;
    rig.graph().machTimeAtBufferBegin_ = 2'000'000'000ull;
    rig.graph().globals.hostRateReciprocal = 1.0f / 48000.0f;
    rig.e.vizer->interAppMidiEvent(0x90, 60, 100, 48);  // 1 ms into the buffer
    const auto rs = rig.drain();
    ASSERT_EQ(rs.size(), 4u);
    for (const Record& r : rs) EXPECT_NEAR(static_cast<double>(r.time), 2'001'000'000.0, 1.0);
    // An inactive facade passes nothing on.
    rig.e.vizer->deactivate();
    rig.e.vizer->interAppMidiEvent(0x90, 62, 100, 0);
    EXPECT_TRUE(rig.drain().empty());
}

// ---- channel mode: a host's panic ----

namespace {

// (channel, note) of each voice-off or voice-held record, in order.
std::vector<std::pair<int, int>> releasedNotes(const std::vector<Record>& rs, int type) {
    std::vector<std::pair<int, int>> out;
    for (const Record& r : rs)
        if (r.type == type) out.emplace_back(r.data, static_cast<int>(r.a));
    return out;
}

}  // namespace

TEST(MidiInputChannelMode, AllNotesOffEndsEachNoteItCoversAsItsNoteOffWould) {
    struct Case {
        const char* what;
        bool mpe;                // a lower zone: manager channel 1, members 2-16
        bool sustained;          // the hold switch is down
        int channel;             // of the controller, 0-based
        std::vector<int> ended;  // notes that end (each note's number says its channel: 60s on 0, 70s on 1, 80s on 2)
    };
    const Case cases[] = {
        {"its own channel's notes", false, false, 0, {60, 64}},
        {"another channel's", false, false, 1, {71}},
        {"sustained: held, not ended", false, true, 0, {60, 64}},
        {"an MPE zone's manager channel: the whole zone", true, false, 0, {71, 72, 83}},
        {"an MPE member channel: that channel's notes", true, false, 1, {71, 72}},
        {"an MPE member channel, sustained", true, true, 2, {83}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MidiRig rig;
        if (c.mpe) {
            rig.midi().setInputMPEActive(0, 15);
            for (auto [ch, note] : {std::pair{1, 71}, std::pair{1, 72}, std::pair{2, 83}})
                rig.send(static_cast<uint8_t>(0x90 | ch), static_cast<uint8_t>(note), 100);
        } else {
            for (auto [ch, note] : {std::pair{0, 60}, std::pair{0, 64}, std::pair{1, 71}})
                rig.send(static_cast<uint8_t>(0x90 | ch), static_cast<uint8_t>(note), 100);
        }
        rig.drain();
        rig.graph().held = c.sustained;
        rig.cc(c.channel, 123, 0);
        const auto rs = rig.drain();
        const int type = c.sustained ? kMsgVoiceHeld : kMsgVoiceOff;
        std::vector<int> ended;
        for (auto [slot, note] : releasedNotes(rs, type)) ended.push_back(note);
        std::sort(ended.begin(), ended.end());
        EXPECT_EQ(ended, c.ended);
        EXPECT_TRUE(releasedNotes(rs, c.sustained ? kMsgVoiceOff : kMsgVoiceHeld).empty());
        // Each ended note's key is free: pressed again it is a new voice; the others still sound.
        for (int note : c.ended) {
            const int ch = note / 10 - 6;
            rig.send(static_cast<uint8_t>(0x90 | ch), static_cast<uint8_t>(note), 100);
            EXPECT_EQ(voiceOns(rig.drain()), 1) << note;
        }
    }
}

TEST(MidiInputChannelMode, AllSoundOffSilencesAtOnceAndLeavesEveryKeyPlayable) {
    struct Case {
        const char* what;
        bool mpe;
        bool sustained;
        int channel;
    };
    const Case cases[] = {{"plain", false, false, 0},
                          {"sustained", false, true, 0},
                          {"an MPE zone's manager channel", true, false, 0},
                          {"an MPE member channel", true, false, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MidiRig rig;
        if (c.mpe) rig.midi().setInputMPEActive(0, 15);
        const uint8_t on = c.mpe ? 0x93 : 0x90;
        rig.send(on, 60, 100);
        rig.send(on, 64, 100);
        rig.graph().held = c.sustained;
        rig.send(static_cast<uint8_t>(on - 0x10), 64, 0);  // one note released into the hold, or off
        rig.drain();
        rig.cc(c.channel, 120, 0);
        // At once: the next slice starts with a sound reset (voices, envelopes, tails), and
        // every voice is let go in the order of the queue.
        EXPECT_TRUE(rig.graph().isResetPending());
        EXPECT_EQ(rig.drainOfType(kMsgAllVoicesOff).size(), 1u);
        // The key still down and the one held: each sounds at its next note-on.
        rig.graph().held = false;
        for (uint8_t note : {60, 64}) {
            rig.send(on, note, 100);
            EXPECT_EQ(voiceOns(rig.drain()), 1) << int(note);
        }
        // The reset, taken after those note-ons, keeps their keys: their note-offs still end them.
        EXPECT_TRUE(rig.graph().takeResetRequest());
        rig.send(static_cast<uint8_t>(on - 0x10), 60, 0);
        rig.send(static_cast<uint8_t>(on - 0x10), 64, 0);
        EXPECT_EQ(rig.drainOfType(kMsgVoiceOff).size(), 2u);
    }
}

TEST(MidiInputChannelMode, AHostsResetStillFreesTheKeys) {
    MidiRig rig;
    rig.send(0x90, 60, 100);
    rig.drain();
    rig.graph().requestReset();
    EXPECT_TRUE(rig.graph().takeResetRequest());
    rig.send(0x80, 60, 0);  // the key was freed by the reset: nothing to end
    EXPECT_TRUE(rig.drainOfType(kMsgVoiceOff).empty());
    rig.send(0x90, 60, 100);
    EXPECT_EQ(voiceOns(rig.drain()), 1);
}
