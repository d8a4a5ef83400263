// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Midi.h"
#include "TestGraph.h"

namespace {

using Record = RecordingSynthNode::Record;

// A graph with a recording synth node and two bindable parameters (range 0 to 10), its facade
// (standalone or plug-in) and a recording device.
struct OutRig {
    TestSoundDevice device;
    RecordingUI ui;
    // The facade takes this graph as a raw pointer, so the graph has to exist before the facade is
    // built in the constructor.
    std::unique_ptr<TestGraph> graph = std::make_unique<TestGraph>();
    std::unique_ptr<Vizer> vizer;
    // Both stay null until the build callback runs and assigns them, so tests may use them only
    // after the constructor has finished.
    Param* p1 = nullptr;
    Param* p2 = nullptr;

    // The build callback has to be in place before createSignalPath, and the device has to know
    // the facade and the UI by then too. The callback captures this, so a rig must stay at its
    // address; the declared destructor and the unique_ptr members already rule out moving and
    // copying it.
    explicit OutRig(bool plugin = false) {
        graph->build = [this](TestGraph& g) {
            g.synth = g.add<RecordingSynthNode>("synth");
            p1 = g.addKParam("p1_k", 40, 10, 0.0f, 10.0f, 0.0f, 0, nullptr);
            p2 = g.addKParam("p2_k", 41, 11, 0.0f, 10.0f, 0.0f, 0, nullptr);
        };
        vizer = std::make_unique<Vizer>(&device, graph.get(), ".crvs", ".crvp", "Corvan", plugin, "/res/", "/app/",
                                        "/shared/", "/caches/");
        device.setVizer(vizer.get());
        device.setSynthUIProtocol(&ui);
        graph->createSignalPath();
        vizer->setPowered(true);
    }
    // Deactivation comes first, while graph and facade both still exist. The explicit resets then
    // destroy the graph before the facade; without them the members would go in reverse order of
    // declaration, the facade first.
    ~OutRig() {
        vizer->deactivate();
        graph.reset();
        vizer.reset();
    }

    Midi& midi() { return *vizer->midi(); }
    // The channel is ORed into the status byte, so it has to be 0 to 15: channel 3 gives 0xB3,
    // while 16 would change the message type.
    void cc(int controller, int value, int channel = 0) {
        midi().midiEvent(1, static_cast<uint8_t>(0xB0 | channel), static_cast<uint8_t>(controller),
                         static_cast<uint8_t>(value));
    }
    // Clearing before the queue is handed over means the result holds only records queued since
    // the last drain. The return value is a copy, so a later drain does not change it.
    std::vector<Record> drain() {
        graph->synth->received.clear();
        graph->checkSynthMessages();
        return graph->synth->received;
    }
    // Lists holding the parameter, by controller number.
    std::vector<int> listsHolding(Param* p) {
        // A parameter held twice by one list adds that number twice, so comparing the result with
        // {20} also proves that there is no duplicate entry.
        std::vector<int> out;
        for (int c = 0; c < 128; ++c)
            for (Param* q : midi().ccParams[c].snapshot())
                if (q == p) out.push_back(c);
        return out;
    }
};

// The record a queued controller message makes: type 0xB0, channel and bytes packed in data.
struct Cc {
    int channel, controller, value;
};

// The data field packs channel * 16384 + controller * 128 + value: channel 1, controller 100,
// value 0 is 16384 + 12800 = 29184. The size assertion only leaves this helper, not the calling
// test, but it keeps the loop from indexing past the end of expected.
void expectControllers(const std::vector<Record>& rs, const std::vector<Cc>& expected) {
    ASSERT_EQ(rs.size(), expected.size());
    for (size_t i = 0; i < rs.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(rs[i].type, 0xB0);
        EXPECT_EQ(rs[i].data, expected[i].channel * 16384 + expected[i].controller * 128 + expected[i].value);
    }
}

// Builds the six messages of a registered parameter change: select the number with controllers 101
// and 100, send the data with 6 and 38, then deselect with 127 and 127 so that later data entry
// changes nothing. Number 6 splits into 0 and 6; it is the MPE configuration message, and number 0
// is the pitch bend range.
std::vector<Cc> rpn(int channel, int number, int msb, int lsb) {
    return {{channel, 101, number >> 7}, {channel, 100, number & 0x7F}, {channel, 6, msb},
            {channel, 38, lsb},          {channel, 101, 127},           {channel, 100, 127}};
}

}  // namespace

// ---- learning ----

TEST(MidiLearn, SecondOfTwoControllersBindsTheSelectedParameter) {
    struct Case {
        std::vector<int> controllers;
        int cc;
        bool is14Bit;
    };
    // One message alone binds nothing. Two messages whose numbers differ by 32 make a 14-bit
    // binding on the lower number, in either order: 12 and 44 give 12, 100 and 68 give 68. For
    // other pairs the later number wins as a 7-bit binding. Learning goes on after a binding, so
    // 7, 7, 10 ends at 10. Controllers from 120 up cannot be bound: 20, 120 leaves nothing, and 7,
    // 7, 121 even loses the binding to 7. 119 is the highest number that works.
    const std::vector<Case> cases = {
        {{7}, -1, false},         {{7, 7}, 7, false},       {{12, 44}, 12, true},   {{44, 12}, 12, true},
        {{7, 10}, 10, false},     {{7, 7, 10}, 10, false},  {{7, 7, 121}, -1, false}, {{20, 120}, -1, false},
        {{100, 68}, 68, true},    {{119, 119}, 119, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.controllers));
        // A new rig for each case keeps remembered controllers and bindings from reaching the next
        // one.
        OutRig rig;
        rig.midi().mappingEnabled(true);
        rig.midi().selectParam(rig.p1);
        for (int controller : c.controllers) rig.cc(controller, 64);
        EXPECT_EQ(rig.p1->midiCC, c.cc);
        EXPECT_EQ(rig.p1->midiCC14Bit, c.is14Bit);
        EXPECT_EQ(rig.listsHolding(rig.p1), c.cc >= 0 ? std::vector<int>{c.cc} : std::vector<int>{});
        EXPECT_FLOAT_EQ(rig.p1->value, 0.0f);  // learning never sets the value
    }
}

TEST(MidiLearn, SelectingOrSwitchingLearnOnAgainNeedsTwoMessagesAgain) {
    OutRig rig;
    rig.midi().mappingEnabled(true);
    rig.midi().selectParam(rig.p1);
    rig.cc(7, 1);
    // Selecting again, even the same parameter, forgets the controller 7 just received, so the
    // next message counts as a first one.
    rig.midi().selectParam(rig.p1);
    rig.cc(7, 2);
    EXPECT_EQ(rig.p1->midiCC, -1);
    rig.midi().mappingEnabled(true);
    // Had the 7 before mappingEnabled been remembered, this 9 would be the second message and
    // would bind at once. It is a first message instead, and only the next 9 binds.
    rig.cc(9, 3);
    EXPECT_EQ(rig.p1->midiCC, -1);
    rig.cc(9, 4);
    EXPECT_EQ(rig.p1->midiCC, 9);
    // Learn off: the selection stays but nothing is learnt; the binding now acts.
    rig.midi().mappingEnabled(false);
    rig.cc(7, 127);
    rig.cc(7, 127);
    EXPECT_EQ(rig.p1->midiCC, 9);
    rig.cc(9, 127);
    EXPECT_FLOAT_EQ(rig.p1->value, 10.0f);
}

TEST(MidiLearn, LearningTakesThePlaceOfBindingsAndBuiltInMeaningsStillApply) {
    OutRig rig;
    // p2 holds controller 1 before learning starts, so the two messages below could move it if
    // bindings still acted.
    rig.midi().bindCC(1, false, rig.p2);
    rig.midi().mappingEnabled(true);
    rig.midi().selectParam(rig.p1);
    rig.cc(1, 100);
    rig.cc(1, 110);
    EXPECT_EQ(rig.p1->midiCC, 1);
    EXPECT_FLOAT_EQ(rig.p2->value, 0.0f);  // its binding does not act while learning
    // Nothing was drained between the two messages, so both wheel records are still queued.
    // Records of other types are left out of the count.
    int wheel = 0;
    for (const Record& r : rig.drain()) wheel += r.type == kMsgController;
    EXPECT_EQ(wheel, 2);  // the modulation wheel still moved
}

TEST(MidiLearn, WithoutASelectedParameterBoundControllersActAsUsual) {
    OutRig rig;
    rig.midi().bindCC(30, false, rig.p1);
    rig.midi().mappingEnabled(true);
    rig.cc(30, 127);
    EXPECT_FLOAT_EQ(rig.p1->value, 10.0f);
    // A second message of the same controller would complete a learn if one were running. With no
    // parameter selected the binding just stays at 30.
    rig.cc(30, 127);
    EXPECT_EQ(rig.p1->midiCC, 30);
}

TEST(MidiLearn, ClearMappingRemovesEveryBindingAndTheSelection) {
    OutRig rig;
    // Both parameters share list 3, one with a 14-bit and one with a 7-bit binding, so clearing
    // has to empty a list with several entries and reset the 14-bit flag as well.
    rig.midi().bindCC(3, true, rig.p1);
    rig.midi().bindCC(3, false, rig.p2);
    rig.midi().mappingEnabled(true);
    rig.midi().selectParam(rig.p2);
    rig.midi().clearMapping();
    EXPECT_EQ(rig.p1->midiCC, -1);
    EXPECT_FALSE(rig.p1->midiCC14Bit);
    EXPECT_EQ(rig.p2->midiCC, -1);
    EXPECT_EQ(rig.midi().ccParams[3].size(), 0u);
    EXPECT_EQ(rig.midi().selectedParam, nullptr);
    // Only the bindings and the selection go; learn mode itself stays on.
    EXPECT_TRUE(rig.midi().isMappingEnabled());
    rig.cc(3, 127);
    EXPECT_FLOAT_EQ(rig.p1->value, 0.0f);
}

// ---- bound controllers ----

TEST(MidiControllerBinding, BindCCMovesUnbindsAndShowsTheBinding) {
    OutRig rig;
    Midi& m = rig.midi();
    m.bindCC(20, true, rig.p1);
    EXPECT_EQ(rig.listsHolding(rig.p1), std::vector<int>{20});
    EXPECT_TRUE(rig.p1->midiCC14Bit);
    const size_t shown = rig.ui.values.size();
    EXPECT_GE(shown, 1u);
    // Binding again moves the parameter: it leaves list 20 before it shows up in 21, and the
    // 14-bit flag follows the new call.
    m.bindCC(21, false, rig.p1);
    EXPECT_EQ(rig.listsHolding(rig.p1), std::vector<int>{21});
    EXPECT_FALSE(rig.p1->midiCC14Bit);
    // 120 to 127 are channel mode messages in MIDI and not free controllers; 128 and the negative
    // numbers lie outside the 128 lists. All of them act as a request to unbind.
    for (int bad : {120, 127, 128, -1, -50}) {
        // Each round binds to 21 first, so there is a binding to remove. The UI count is taken
        // after this call because binding itself sends an update.
        m.bindCC(21, true, rig.p1);
        const size_t before = rig.ui.values.size();
        m.bindCC(bad, true, rig.p1);
        EXPECT_EQ(rig.p1->midiCC, -1) << bad;
        EXPECT_FALSE(rig.p1->midiCC14Bit);
        EXPECT_TRUE(rig.listsHolding(rig.p1).empty());
        EXPECT_EQ(rig.ui.values.size(), before);  // no UI update when unbinding
    }
}

TEST(MidiControllerBinding, SevenBitScalesToTheRange) {
    OutRig rig;
    rig.midi().bindCC(20, false, rig.p1);
    // The value is v / 127 of the range, so 127 reaches exactly 10 and 64 gives 640 / 127, about
    // 5.04, not the middle.
    for (auto [v, expected] : {std::pair{127, 10.0f}, std::pair{0, 0.0f}, std::pair{64, 640.0f / 127.0f}}) {
        rig.cc(20, v);
        EXPECT_FLOAT_EQ(rig.p1->value, expected) << v;
    }
}

TEST(MidiControllerBinding, FourteenBitCoarseThenFine) {
    OutRig rig;
    rig.midi().bindCC(20, true, rig.p1);
    // Until the fine half arrives, the coarse value alone places the parameter at 64 / 127 of the
    // range.
    rig.cc(20, 64);
    EXPECT_NEAR(rig.p1->value, 5.0394f, 1e-4f);
    // 52 is 20 + 32, the fine partner. Both halves now combine to 64 * 128 + 0 = 8192 of 16383,
    // about 5.0003. A repeated coarse 64 must not throw the parameter back to 5.0394.
    rig.cc(52, 0);
    EXPECT_FLOAT_EQ(rig.p1->value, 8192.0f / 16383.0f * 10.0f);
    rig.cc(20, 64);  // unchanged coarse value: no move
    EXPECT_FLOAT_EQ(rig.p1->value, 8192.0f / 16383.0f * 10.0f);
    rig.cc(52, 127);  // the partner still refines
    EXPECT_FLOAT_EQ(rig.p1->value, (64 * 128 + 127) / 16383.0f * 10.0f);
    // A 7-bit parameter on the partner controller is an ordinary binding of that number.
    rig.midi().bindCC(52, false, rig.p2);
    rig.cc(52, 127);
    EXPECT_FLOAT_EQ(rig.p2->value, 10.0f);
}

TEST(MidiControllerBinding, FourteenBitFineBeforeAnyCoarseValue) {
    OutRig rig;
    rig.midi().bindCC(10, true, rig.p1);
    // 42 is the partner of 10. With a coarse half of 0 the combined value is just 127 of 16383,
    // about 0.078.
    rig.cc(42, 127);  // the coarse controller is still 0
    EXPECT_FLOAT_EQ(rig.p1->value, 127.0f / 16383.0f * 10.0f);
}

TEST(MidiControllerBinding, LockedParameterKeepsItsBindingButIgnoresTheController) {
    OutRig rig;
    rig.midi().bindCC(20, true, rig.p1);
    rig.p1->midiLocked = true;
    rig.cc(20, 127);
    rig.cc(52, 127);
    EXPECT_FLOAT_EQ(rig.p1->value, 0.0f);
    EXPECT_EQ(rig.p1->midiCC, 20);
    rig.p1->midiLocked = false;
    // The lock stops the parameter but not the bookkeeping: the coarse 127 received while locked
    // is still used here, which gives 127 * 128 = 16256 of 16383. Had it been lost, the result
    // would be 0.
    rig.cc(52, 0);
    EXPECT_FLOAT_EQ(rig.p1->value, 127 * 128 / 16383.0f * 10.0f);
}

TEST(MidiControllerBinding, SharedControllerServesParametersInBindingOrderAndCallsTheirPressCallbacks) {
    OutRig rig;
    std::vector<std::string> order;
    rig.p1->pressCallback = [&](Vizer*, Param* p, float) { order.push_back(p->name); };
    rig.p2->pressCallback = rig.p1->pressCallback;
    // p2 is bound first although p1 was created first, so the expected order can only come from
    // the order of binding.
    rig.midi().bindCC(5, false, rig.p2);
    rig.midi().bindCC(5, false, rig.p1);
    rig.cc(5, 127);
    EXPECT_EQ(order, (std::vector<std::string>{"p2_k", "p1_k"}));
    EXPECT_FLOAT_EQ(rig.p1->value, 10.0f);
    EXPECT_FLOAT_EQ(rig.p2->value, 10.0f);
}

TEST(MidiControllerBinding, NormalisedControllerValues) {
    OutRig rig;
    Midi& m = rig.midi();
    rig.cc(16, 0);
    rig.cc(17, 127);
    rig.cc(18, 64);
    // A controller maps to -5 to 5 as (value * 2 / 127 - 1) * 5, so 64 lands slightly above zero,
    // at about 0.04.
    EXPECT_FLOAT_EQ(m.ccValueNorm(16), -5.0f);
    EXPECT_FLOAT_EQ(m.ccValueNorm(17), 5.0f);
    EXPECT_FLOAT_EQ(m.ccValueNorm(18), (128.0f / 127.0f - 1.0f) * 5.0f);
    rig.cc(50, 0);
    // A second argument names the fine controller, and the scale becomes 16383: 64 * 128 + 0 =
    // 8192 gives almost exactly zero. Controller 49 never sent anything and counts as 0, so even a
    // coarse 127 stays below 5, at about 4.92.
    EXPECT_FLOAT_EQ(m.ccValueNorm(18, 50), (8192 * 2.0f / 16383.0f - 1.0f) * 5.0f);
    EXPECT_FLOAT_EQ(m.ccValueNorm(17, 49), 5.0f * (16256 * 2.0f / 16383.0f - 1.0f));
    EXPECT_FLOAT_EQ(m.ccValueNorm(200), 0.0f);  // out of range: no read outside the table
    EXPECT_FLOAT_EQ(m.ccValueNorm(-1, 3), 0.0f);
}

// ---- output zone ----

TEST(MidiOutputChannel, SetOutputChannelClampsAndSetsTheZone) {
    struct Case {
        int given, stored, manager, members;
        bool mpe;
    };
    // Settings are clamped to 1 to 17, so 0 becomes 1 and 40 becomes 17. 17 stands for MPE and
    // sets up the lower zone with manager channel 0 and 15 members; 1 to 16 are single channels
    // and leave manager -1 and no members.
    for (const Case& c : {Case{17, 17, 0, 15, true}, Case{0, 1, -1, 0, false}, Case{40, 17, 0, 15, true},
                          Case{5, 5, -1, 0, false}, Case{16, 16, -1, 0, false}}) {
        OutRig rig;
        rig.midi().setOutputChannel(c.given);
        EXPECT_EQ(rig.midi().getOutputChannel(), c.stored) << c.given;
        EXPECT_EQ(rig.midi().isMPEOutputActive(), c.mpe);
        EXPECT_EQ(rig.midi().outputManagerChannel, c.manager);
        EXPECT_EQ(rig.midi().outputMemberChannels, c.members);
        EXPECT_EQ(rig.graph->settingsSaves, 1);
    }
}

TEST(MidiOutputChannel, ZoneWithoutMembersAnswersTheManagerChannel) {
    OutRig rig;
    Midi& m = rig.midi();
    // The fields are written directly, because setOutputChannel(17) gives the zone 15 members. The
    // manager is counted from 0 and the answer from 1, so manager 15 answers 16.
    m.outputChannel = 17;
    m.outputMemberChannels = 0;
    m.outputManagerChannel = 0;
    EXPECT_EQ(m.getOutputChannel(), 1);
    m.outputManagerChannel = 15;
    EXPECT_EQ(m.getOutputChannel(), 16);
    EXPECT_FALSE(m.isMPEOutputActive());
    m.outputManagerChannel = -1;  // no zone at all
    EXPECT_EQ(m.getOutputChannel(), 17);
}

TEST(MidiOutputChannel, EnteringMpeAnnouncesTheZone) {
    OutRig rig;
    rig.graph->pitchBendRange = 2;
    rig.midi().setOutputChannel(17);
    // The zone announcement comes first on manager channel 0, then the manager's bend range of 2,
    // then 48 semitones on each of the 15 members. That is 17 blocks of six messages, 102 records
    // in this order.
    std::vector<Cc> expected = rpn(0, 6, 15, 0);
    for (const Cc& c : rpn(0, 0, 2, 0)) expected.push_back(c);
    for (int ch = 1; ch <= 15; ++ch)
        for (const Cc& c : rpn(ch, 0, 48, 0)) expected.push_back(c);
    expectControllers(rig.drain(), expected);
}

TEST(MidiOutputChannel, AnnouncementUsesTheWheelRangeAndTheUpperZoneCountsDown) {
    OutRig rig;
    // This sensitivity takes the place of pitchBendRange once set. Only whole semitones are sent:
    // the expected fine byte is 0, so the half is dropped.
    rig.graph->managerPitchBendSensitivity = 12.5f;  // received by MIDI: truncated to 12
    Midi& m = rig.midi();
    m.outputChannel = 17;
    m.outputManagerChannel = 15;
    m.outputMemberChannels = 2;
    m.sendOutputMCM();
    std::vector<Cc> expected = rpn(15, 6, 15, 0);  // always 15 members announced
    for (const Cc& c : rpn(15, 0, 12, 0)) expected.push_back(c);
    // With the manager on 15 the members are taken downwards from 14, so two members are 14 and
    // 13. Only these get a bend range.
    for (int ch : {14, 13})
        for (const Cc& c : rpn(ch, 0, 48, 0)) expected.push_back(c);
    expectControllers(rig.drain(), expected);
}

TEST(MidiOutputChannel, LeavingMpeAnnouncesNoZoneOnBothEnds) {
    OutRig rig;
    rig.midi().setOutputChannel(17);
    // Throws away the announcement made on entering MPE, so that only the leaving messages are
    // compared.
    rig.drain();
    rig.midi().setOutputChannel(5);
    // An announcement with 0 members switches a zone off. It goes to channels 0 and 15, the two
    // possible managers, whichever zone was in use.
    std::vector<Cc> expected = rpn(0, 6, 0, 0);
    for (const Cc& c : rpn(15, 6, 0, 0)) expected.push_back(c);
    expectControllers(rig.drain(), expected);
}

TEST(MidiOutputChannel, InactiveFacadeQueuesNoAnnouncement) {
    OutRig rig;
    // The facade is switched off before the setting changes: the zone fields are still updated,
    // and only the queueing is left out.
    rig.vizer->deactivate();
    rig.midi().setOutputChannel(17);
    EXPECT_TRUE(rig.drain().empty());
    EXPECT_TRUE(rig.midi().isMPEOutputActive());
}

// Single-channel senders (arpeggiator, widgets) ask the facade to send on the output channel.
// The synth node adds the record's channel field to the status, so it must stay within 0-15.
TEST(MidiOutputChannel, SingleChannelMessagesKeepTheirStatusWhateverTheOutputSetting) {
    struct Case {
        const char* what;
        int channel, manager, members;
        int field;  // expected channel field of the record
    };
    // Settings count from 1 and the record's field from 0, so channel 5 gives 4. In MPE the
    // manager channel is used, even with no members, and without any manager the field falls back
    // to 0. Using 17 - 1 = 16 there would turn 0x80 into 0x90, a note on.
    for (const Case& c : {Case{"channel 1", 1, -1, 0, 0}, Case{"channel 5", 5, -1, 0, 4},
                          Case{"channel 16", 16, -1, 0, 15}, Case{"MPE lower zone", 17, 0, 15, 0},
                          Case{"MPE upper zone", 17, 15, 15, 15}, Case{"MPE without zone", 17, -1, 15, 0},
                          Case{"MPE without members", 17, 15, 0, 15}}) {
        SCOPED_TRACE(c.what);
        OutRig rig;
        Midi& m = rig.midi();
        m.outputChannel = c.channel;
        m.outputManagerChannel = c.manager;
        m.outputMemberChannels = c.members;
        rig.vizer->sendMidiChannelMessage(0x80, 60, 0);
        const auto rs = rig.drain();
        ASSERT_EQ(rs.size(), 1u);
        EXPECT_EQ(rs[0].type, 0x80);
        // The channel field is everything above the lower 14 bits; the rest holds note 60 and
        // velocity 0 as 60 * 128 = 7680.
        EXPECT_EQ(rs[0].data / 16384, c.field);
        EXPECT_EQ(rs[0].data % 16384, 60 * 128);
        EXPECT_EQ((rs[0].type | rs[0].data / 16384) & 0xF0, 0x80);  // still a note off
    }
}

// ---- delivery ----

TEST(MidiOutputDelivery, PluginStampsTheSampleTimeOfTheBlockThatSendsIt) {
    // The host buffer holds 4800..4896; the wall-clock time of the message does not matter (a host
    // exporting faster than real time would otherwise get every message at the buffer's start).
    struct Case {
        unsigned framesBefore;  // rendered in this buffer before the sending block
        int64_t offsetNs;       // the message's host time from the buffer's start
        uint64_t sample;
    };
    const uint64_t begin = 5'000'000'000ull;
    // The expected sample is the buffer's end minus its length plus the frames already rendered:
    // 4896 - 96 + 17 = 4817. The offsets reach from 2 ms before the buffer to 900 ms after its
    // start and change nothing.
    for (const Case& c : {Case{0, 0, 4800}, Case{0, 1'000'000, 4800}, Case{48, -2'000'000, 4848},
                          Case{95, 0, 4895}, Case{17, 900'000'000, 4817}}) {
        OutRig rig(true);
        rig.graph->globals.hostRate = 48000.0f;
        rig.graph->bufferStart(96, begin, 4896.0, begin + 2'000'000, 0.0, 0.0, false, false, 0.0);
        rig.graph->addFramesIntoBuffer(c.framesBefore);
        rig.midi().sendMessage(begin + c.offsetNs, 0x90, 60, 100);
        // Has to be an assertion that stops the test, since the next lines read element 0.
        ASSERT_EQ(rig.device.pluginMidi.size(), 1u);
        EXPECT_EQ(rig.device.pluginMidi[0].first, c.sample) << c.framesBefore;
        EXPECT_EQ(rig.device.pluginMidi[0].second, (std::vector<uint8_t>{0x90, 60, 100}));
        EXPECT_TRUE(rig.device.audiobusMidi.empty());
    }
}

TEST(MidiOutputDelivery, StandaloneWithoutPortsGoesToTheInterAppPort) {
    OutRig rig;
    // Clears the output event flag first, so that the check after sending proves that this message
    // set it.
    rig.graph->checkAndResetMidiOutputEvent();
    // 0xD3 is a two-byte message, so the device must receive exactly two bytes, without a padded
    // third.
    rig.midi().sendMessage(42, 0xD3, 99);
    ASSERT_EQ(rig.device.audiobusMidi.size(), 1u);
    EXPECT_EQ(rig.device.audiobusMidi[0].first, 42u);
    EXPECT_EQ(rig.device.audiobusMidi[0].second, (std::vector<uint8_t>{0xD3, 99}));
    EXPECT_TRUE(rig.device.pluginMidi.empty());
    EXPECT_TRUE(rig.graph->checkAndResetMidiOutputEvent());
    // After deactivation nothing reaches the device, but nothing fails either.
    rig.vizer->deactivate();
    rig.midi().sendMessage(43, 0x90, 1, 2);
    EXPECT_EQ(rig.device.audiobusMidi.size(), 1u);
}
