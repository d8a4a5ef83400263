// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "KeyBoard.h"
#include "RecordingVoiceGroup.h"
#include "TestGraph.h"

namespace {

using Log = std::vector<std::string>;

// Drives a KeyBoard through key presses, releases and expression changes, and compares the strings
// a RecordingVoiceGroup logs with the calls expected for each voice. The tests share one idea:
// touches compete for a small set of voices, and the tracker's voice order, owners and touch
// records decide who sounds, who is robbed and who gets a voice back. Settings such as poly, held
// and legato are set on the TestGraph, while the arpeggiator is simulated by writing KeyBoard
// fields directly. Taking the log also empties it, so each comparison covers just the calls made
// since the last one.
class KeyBoardTest : public ::testing::Test {
protected:
    TestGraph graph;
    RecordingVoiceGroup group;
    FakeArpParameters arp;
    // Declared last because it receives pointers to the three members above: members are built in
    // declaration order and destroyed in reverse, so those objects outlive it. The 5.0f becomes
    // expressionScale, which turns a velocity of 0.5 into 2.5.
    KeyBoard kb{&graph, &group, &arp, 5.0f};

    // Voice order of the tracker, front first.
    std::vector<int> voiceOrder() const {
        return std::vector<int>(kb.tracker->voiceOrder, kb.tracker->voiceOrder + kb.tracker->voiceOrderSize);
    }
    KeyBoard::Touch& touch(int t) { return kb.tracker->touches[t]; }
};

// One performance event of a scripted sequence.
struct Event {
    char kind;  // 'd' down, 'u' up, 'h' held (released under hold), 'H' voiceOffHeld
    int touch;
    // Read for 'd' alone; the other kinds carry a 0 as filler, and 'H' ignores the touch as well.
    float note;
};

// Each press uses velocity 0.5, so scripts differ in touch and note only. An 'h' event does not
// switch hold on: the caller sets graph.held itself. A kind not listed in the switch does nothing.
void play(KeyBoard& kb, const std::vector<Event>& events) {
    for (const Event& e : events) {
        switch (e.kind) {
            case 'd': kb.voiceOn(e.touch, e.note, 0.5f); break;
            case 'u': kb.voiceOff(e.touch); break;
            case 'h': kb.voiceHeld(e.touch); break;
            case 'H': kb.voiceOffHeld(); break;
        }
    }
}

TEST_F(KeyBoardTest, ConstructionResetsTrackerStepStatesAndArpSettings) {
    FakeArpParameters dirty;
    // Start from non-zero values, so that the zeros checked below can only come from the KeyBoard
    // constructor.
    for (int64_t& s : dirty.stepStates) s = 2;
    KeyBoard other(&graph, &group, &dirty, 5.0f);
    for (int64_t s : dirty.stepStates) EXPECT_EQ(s, 0);
    EXPECT_EQ(other.tracker->voiceCount, 4);
    EXPECT_EQ(std::vector<int>(other.tracker->voiceOrder, other.tracker->voiceOrder + 4), (std::vector<int>{0, 1, 2, 3}));
    for (int t = 0; t < KeyBoard::kTouches; ++t) {
        EXPECT_EQ(other.tracker->touchOrder[t], t);
        EXPECT_EQ(other.tracker->touches[t].index, t);
        EXPECT_EQ(other.tracker->touches[t].voice, -1);
        EXPECT_FALSE(other.tracker->touches[t].active);
    }
    EXPECT_EQ(other.sortOrder, 2);
    EXPECT_EQ(other.stepSize, 4);
    EXPECT_EQ(other.arpTouch, -1);
    EXPECT_EQ(other.expressionScale, 5.0f);
}

// Log entries read as call, voice, pitch. In the first case touches 0 to 3 fill voices 0 to 3 and
// touch 4 takes voice 0, the one given out longest ago. Releasing touch 4 logs "change 0 60",
// because touch 0 is still down and gets its voice back without a new "on". Releasing touch 0 then
// ends the voice.
TEST_F(KeyBoardTest, VoiceSequencesInEveryMode) {
    struct Case {
        const char* name;
        bool poly;
        bool held;
        std::vector<Event> events;
        Log expected;
    };
    // In the case where the robbed key goes first, the release re-sends the thief's pitch as
    // "change 0 64" instead of ending voice 0. In the long hold case touch 9 gets no 'h' event, so
    // 'H' ends voices 1 to 3 and leaves voice 0 sounding for it.
    const Case cases[] = {
        {"fifth key steals the oldest voice and hands it back",
         true, false,
         {{'d', 0, 60}, {'d', 1, 61}, {'d', 2, 62}, {'d', 3, 63}, {'d', 4, 64}, {'u', 4, 0}, {'u', 0, 0}},
         {"on 0 60", "on 1 61", "on 2 62", "on 3 63", "on 0 64", "change 0 60", "voiceOff 0"}},
        {"robbed key released first: voice stays with the thief",
         true, false,
         {{'d', 0, 60}, {'d', 1, 61}, {'d', 2, 62}, {'d', 3, 63}, {'d', 4, 64}, {'u', 0, 0}, {'u', 4, 0}},
         {"on 0 60", "on 1 61", "on 2 62", "on 3 63", "on 0 64", "change 0 64", "voiceOff 0"}},
        {"freed voices are reused before sounding ones, in the order freed",
         true, false,
         {{'d', 0, 60}, {'d', 1, 61}, {'d', 2, 62}, {'d', 3, 63}, {'u', 1, 0}, {'u', 3, 0}, {'d', 5, 70}, {'d', 6, 71}},
         {"on 0 60", "on 1 61", "on 2 62", "on 3 63", "voiceOff 1", "voiceOff 3", "on 1 70", "on 3 71"}},
        {"a touch that still owns a voice reuses it",
         true, false,
         {{'d', 0, 60}, {'d', 1, 61}, {'d', 0, 65}},
         {"on 0 60", "on 1 61", "on 0 65"}},
        {"two stolen voices come back one by one",
         true, false,
         {{'d', 0, 60}, {'d', 1, 61}, {'d', 2, 62}, {'d', 3, 63}, {'d', 4, 64}, {'d', 5, 65}, {'u', 5, 0}, {'u', 4, 0}},
         {"on 0 60", "on 1 61", "on 2 62", "on 3 63", "on 0 64", "on 1 65", "change 1 61", "change 0 60"}},
        {"mono: every key restarts voice 0, release glides back",
         false, false,
         {{'d', 0, 60}, {'d', 1, 62}, {'d', 2, 64}, {'u', 2, 0}, {'u', 1, 0}, {'u', 0, 0}},
         {"on 0 60", "on 0 62", "on 0 64", "change 0 62", "change 0 60", "voiceOff 0"}},
        {"mono: releasing an older key keeps the newest sounding",
         false, false,
         {{'d', 0, 60}, {'d', 1, 62}, {'u', 0, 0}, {'u', 1, 0}},
         {"on 0 60", "on 0 62", "change 0 62", "voiceOff 0"}},
        {"hold: held keys keep sounding until voiceOffHeld",
         true, true,
         {{'d', 0, 60}, {'h', 0, 0}, {'d', 1, 61}, {'h', 1, 0}, {'H', 0, 0}},
         {"on 0 60", "on 1 61", "voiceOff 0", "voiceOff 1"}},
        {"hold: a new key takes the voice given out longest ago",
         true, true,
         {{'d', 5, 60}, {'h', 5, 0}, {'d', 6, 61}, {'h', 6, 0}, {'d', 7, 62}, {'h', 7, 0}, {'d', 8, 63}, {'h', 8, 0},
          {'d', 9, 64}, {'H', 0, 0}},
         {"on 0 60", "on 1 61", "on 2 62", "on 3 63", "on 0 64", "voiceOff 1", "voiceOff 2", "voiceOff 3"}},
        {"hold: a held key pressed again keeps its voice and ends with the others",
         true, true,
         {{'d', 0, 60}, {'h', 0, 0}, {'d', 0, 60}, {'h', 0, 0}, {'H', 0, 0}},
         {"on 0 60", "on 0 60", "voiceOff 0"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Fresh objects for each case, since owners, voice order and logged calls left by one
        // script would change the voices the next one gets.
        TestGraph g;
        g.poly = c.poly;
        g.held = c.held;
        RecordingVoiceGroup grp;
        FakeArpParameters params;
        KeyBoard k(&g, &grp, &params, 5.0f);
        play(k, c.events);
        EXPECT_EQ(grp.take(), c.expected);
    }
}

TEST_F(KeyBoardTest, VoiceOnDeliversScaledPitchAndExpression) {
    // Mixing the voice number into the pitch shows that scaling uses the voice actually assigned:
    // touch 4 lands on voice 1, so 31 * 2 + 1 = 63.
    graph.noteScale = [](int voice, float note) { return note * 2.0f + static_cast<float>(voice); };
    kb.voiceOn(3, 30.0f, 0.5f);
    kb.voiceOn(4, 31.0f, 1.0f);
    // ASSERT rather than EXPECT, so the test stops here instead of indexing past the end when
    // fewer calls were logged.
    ASSERT_EQ(group.calls.size(), 2u);
    const auto& second = group.calls[1];
    EXPECT_EQ(second.op, "on");
    EXPECT_EQ(second.voice, 1);
    EXPECT_EQ(second.touch, 4);
    EXPECT_EQ(second.pitch, 63.0f);
    EXPECT_EQ(second.velocity, 5.0f);
    EXPECT_EQ(touch(4).velocity, 5.0f);
    EXPECT_EQ(touch(3).velocity, 2.5f);
}

TEST_F(KeyBoardTest, HoldStealClearsTheRobbedTouchAndFlagsItsKey) {
    graph.held = true;
    // Touches 5 to 8 fill voices 0 to 3, so touch 9 takes voice 0 from touch 5, which was released
    // under hold.
    play(kb, {{'d', 5, 60}, {'h', 5, 0}, {'d', 6, 61}, {'d', 7, 62}, {'d', 8, 63}, {'d', 9, 64}});
    EXPECT_FALSE(touch(5).active);
    EXPECT_EQ(touch(5).voice, -1);
    EXPECT_FALSE(touch(5).held);
    // The bit is the robbed touch's number plus one: touch 5 sets bit 6.
    EXPECT_EQ(graph.noteOffFlipMask.load(), 1u << 6);
    EXPECT_EQ(kb.tracker->voiceOwner[0], 9);

    // A second steal sets a second bit without losing the first.
    kb.voiceOn(10, 65.0f, 0.5f);
    // Touch 10 takes voice 1 from touch 6, which adds bit 7. Bits accumulate until something
    // clears the mask.
    EXPECT_EQ(graph.noteOffFlipMask.load(), (1u << 6) | (1u << 7));

    // Pressing a key again that still owns its voice flags nothing.
    graph.noteOffFlipMask = 0;
    kb.voiceOn(10, 65.0f, 0.5f);
    EXPECT_EQ(graph.noteOffFlipMask.load(), 0u);
    EXPECT_TRUE(touch(10).active);
}

TEST_F(KeyBoardTest, NotHeldPrefersAVoiceWhoseGateHasClosed) {
    play(kb, {{'d', 0, 60}, {'d', 1, 61}, {'d', 2, 62}, {'d', 3, 63}, {'u', 1, 0}, {'u', 3, 0}});
    // A press moves its voice to the back, so four presses bring the order round to 0, 1, 2, 3.
    // Each release then puts its voice ahead of the sounding ones but behind those freed earlier,
    // giving 1, 3, 0, 2.
    EXPECT_EQ(voiceOrder(), (std::vector<int>{1, 3, 0, 2}));
    group.calls.clear();
    graph.openGates = 1u << 1;  // voice 1 still releasing
    // Voice 1 is at the front but its gate is open, so the search passes over it to voice 3. The
    // skipped voice keeps its place at the front.
    kb.voiceOn(5, 70.0f, 0.5f);
    EXPECT_EQ(group.take(), (Log{"on 3 70"}));
    EXPECT_EQ(voiceOrder(), (std::vector<int>{1, 0, 2, 3}));

    // Under hold the gate state is not asked: the front is taken.
    graph.held = true;
    // Voice 1 still has its bit set in openGates, so getting it here shows that hold ignores
    // gates.
    kb.voiceOn(6, 71.0f, 0.5f);
    EXPECT_EQ(group.take(), (Log{"on 1 71"}));

    // No closed gate at all: the front is taken too (a steal).
    graph.held = false;
    graph.openGates = 0xF;
    kb.voiceOn(7, 72.0f, 0.5f);
    EXPECT_EQ(group.take(), (Log{"on 0 72"}));
}

TEST_F(KeyBoardTest, ModernMonoLegatoVariants) {
    struct Case {
        const char* name;
        bool legato;
        std::vector<Event> events;
        Log expected;
        // Expected active flag of touch 0 once the script ends. In the legato case it is false
        // because the key was released; in the mono cases touch 0 is never released, so false
        // means the second press dropped it.
        bool firstTouchActiveAfter;
    };
    const Case cases[] = {
        {"legato: second key moves the note without a gate", true,
         {{'d', 0, 60}, {'d', 1, 62}, {'u', 1, 0}, {'u', 0, 0}},
         {"on 0 60", "change 0 62", "change 0 60", "voiceOff 0"}, false},
        {"mono: second key retriggers and forgets the first", false,
         {{'d', 0, 60}, {'d', 1, 62}},
         {"on 0 60", "on 0 62"}, false},
        {"mono: release of the newest does not return to the forgotten key", false,
         {{'d', 0, 60}, {'d', 1, 62}, {'u', 1, 0}},
         {"on 0 60", "on 0 62", "voiceOff 0"}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestGraph g;
        g.poly = false;
        g.legato = c.legato;
        // With this flag off, releasing the newest mono key glides back to the older one, as the
        // mono case in VoiceSequencesInEveryMode shows. With it on, that return happens in legato
        // only.
        g.modernMonoLegato = true;
        RecordingVoiceGroup grp;
        FakeArpParameters params;
        KeyBoard k(&g, &grp, &params, 5.0f);
        play(k, c.events);
        EXPECT_EQ(grp.take(), c.expected);
        EXPECT_EQ(k.tracker->touches[0].active, c.firstTouchActiveAfter);
    }
}

TEST_F(KeyBoardTest, NoteChangesAndOffsetsReachTheOwnersVoice) {
    // A quarter per voice makes the target voice visible in the pitch: note 66 on voice 1 gives
    // 66.25, while voice 0 adds nothing.
    graph.noteScale = [](int voice, float note) { return note + 0.25f * static_cast<float>(voice); };
    play(kb, {{'d', 0, 60}, {'d', 1, 61}, {'d', 2, 62}, {'d', 3, 63}, {'d', 4, 64}});
    group.calls.clear();
    kb.voiceNoteChange(1, 66.0f);     // own voice 1
    kb.voiceNoteOffset(1, 0.5f);      // offset adds to the note
    kb.voiceNoteChange(0, 70.0f);     // voice stolen by touch 4: re-sends touch 4's pitch
    kb.voiceNoteOffset(4, -1.0f);
    EXPECT_EQ(group.take(), (Log{"pitch 1 66.25", "pitch 1 66.75", "pitch 0 64", "pitch 0 63"}));
    // The robbed touch stores its new note even though it cannot sound it, so the hand-back below
    // plays 70 and not the original 60.
    EXPECT_EQ(touch(0).note, 70.0f);
    // Releasing the thief returns the robbed touch's changed note.
    kb.voiceOff(4);
    EXPECT_EQ(group.take(), (Log{"change 0 70"}));
}

TEST_F(KeyBoardTest, ExpressionIsScaledAndSentToTheOwner) {
    play(kb, {{'d', 0, 60}, {'d', 1, 61}, {'d', 2, 62}, {'d', 3, 63}, {'d', 4, 64}});
    group.calls.clear();
    // Values are multiplied by 5 before they are sent: 0.5 becomes 2.5, timbre 0.2 becomes 1 and
    // angle 0.1 becomes 0.5.
    kb.voicePressure(1, 0.5f);
    kb.voiceTimbre(1, 0.2f);
    kb.voiceAngle(1, 0.1f);
    kb.voicePressure(4, 0.4f);
    kb.voicePressure(0, 0.8f);  // robbed: the owner's (touch 4's) pressure is re-sent
    // Reaches the four voices directly, whoever owns them, with 0.2 * 5 = 1.
    kb.globalPressure(0.2f);
    EXPECT_EQ(group.take(), (Log{"pressure 1 2.5", "timbre 1 1", "angle 1 0.5", "pressure 0 2", "pressure 0 2",
                                 "pressure 0 1", "pressure 1 1", "pressure 2 1", "pressure 3 1"}));
    EXPECT_EQ(touch(0).pressure, 4.0f);
    EXPECT_EQ(touch(1).timbre, 1.0f);
    // globalPressure leaves the touch records alone.
    EXPECT_EQ(touch(1).pressure, 2.5f);
}

TEST_F(KeyBoardTest, TouchesOutsideTheSlotsAreIgnored) {
    // One valid press first, so that there is an owner and a changed voice order which a stray
    // write could disturb.
    kb.voiceOn(0, 60.0f, 0.5f);
    group.calls.clear();
    for (int bad : {-1, 18, 1000}) {
        SCOPED_TRACE(bad);
        kb.voiceOn(bad, 61.0f, 0.5f);
        kb.voiceOff(bad);
        kb.voiceNoteChange(bad, 62.0f);
        kb.voiceNoteOffset(bad, 1.0f);
        kb.voicePressure(bad, 1.0f);
        kb.voiceTimbre(bad, 1.0f);
        kb.voiceAngle(bad, 1.0f);
        kb.voiceHeld(bad);
    }
    EXPECT_TRUE(group.calls.empty());
    // The order left by the single valid press: voice 0 moved to the back and nothing since.
    EXPECT_EQ(voiceOrder(), (std::vector<int>{1, 2, 3, 0}));
    EXPECT_EQ(kb.tracker->voiceOwner[0], 0);
}

TEST_F(KeyBoardTest, VoiceOffAllForgetsEverything) {
    play(kb, {{'d', 0, 60}, {'d', 1, 61}, {'d', 2, 62}, {'d', 3, 63}, {'d', 4, 64}});
    kb.voicePressure(2, 0.5f);
    kb.step = 3;
    kb.octave = 2;
    kb.arpActive = 1;
    group.calls.clear();
    kb.voiceOffAll();
    EXPECT_EQ(group.take(), (Log{"offAll"}));
    for (int t = 0; t < KeyBoard::kTouches; ++t) {
        SCOPED_TRACE(t);
        EXPECT_FALSE(touch(t).active);
        // The index is the slot's identity rather than playing state, so it has to survive the
        // reset that clears the other fields.
        EXPECT_EQ(touch(t).index, t);
        EXPECT_EQ(touch(t).voice, -1);
        EXPECT_EQ(touch(t).pressure, 0.0f);
        EXPECT_EQ(touch(t).note, 0.0f);
    }
    for (int v = 0; v < 4; ++v) EXPECT_EQ(kb.tracker->voiceOwner[v], -1);
    EXPECT_EQ(kb.step, 0);
    EXPECT_EQ(kb.octave, 0);
    EXPECT_EQ(kb.arpActive, 0);
    // Releasing a forgotten key reaches no voice.
    kb.voiceOff(4);
    EXPECT_TRUE(group.calls.empty());
}

TEST_F(KeyBoardTest, WhileTheArpeggiatorIsActiveOnlyBookkeepingChanges) {
    // Set before the first press, so the steal by touch 4 and the return of voice 0 to touch 0
    // happen in the tracker without a logged call.
    kb.arpActive = 1;
    play(kb, {{'d', 0, 60}, {'d', 1, 61}, {'d', 2, 62}, {'d', 3, 63}, {'d', 4, 64}, {'u', 4, 0}, {'u', 1, 0}});
    kb.voiceNoteChange(0, 65.0f);
    kb.voicePressure(0, 0.5f);  // not the touch the arpeggiator plays
    EXPECT_TRUE(group.calls.empty());
    EXPECT_TRUE(touch(0).active);
    EXPECT_EQ(touch(0).voice, 0);
    EXPECT_EQ(kb.tracker->voiceOwner[0], 0);  // handed back
    EXPECT_FALSE(touch(1).active);
    EXPECT_EQ(kb.tracker->voiceOwner[1], -1);

    // The touch the arpeggiator plays sends to the arpeggiator's voice, with the step offsets.
    kb.arpTouch = 2;
    kb.arpVoice = 3;
    kb.octave = 1;
    arp.pitchOffset[0] = 7.0f;
    kb.voiceNoteOffset(2, 0.5f);
    kb.voiceTimbre(2, 0.4f);
    kb.voiceAngle(2, 0.2f);
    // The pitch adds up as note 62, plus 12 for one octave, plus the step's 7, plus the 0.5
    // offset, giving 81.5.
    EXPECT_EQ(group.take(), (Log{"pitch 3 81.5", "timbre 3 2", "angle 3 1"}));
}

// The voices that hold a note, which a new resting pitch leaves alone: those a key owns, also
// after its release under hold; while the arpeggiator runs, only the one its step sounds on.
TEST_F(KeyBoardTest, VoicesHoldingNotes) {
    auto holding = [&] {
        std::vector<int> voices;
        // Runs one past each end of the voices 0 to 3, so voice numbers out of range must be
        // answered with false as well.
        for (int v = -1; v <= 4; ++v)
            if (kb.voiceHoldsNote(v)) voices.push_back(v);
        return voices;
    };
    EXPECT_EQ(holding(), std::vector<int>{});
    play(kb, {{'d', 0, 60}, {'d', 1, 61}});
    EXPECT_EQ(holding(), (std::vector<int>{0, 1}));
    play(kb, {{'u', 0, 0}});
    EXPECT_EQ(holding(), std::vector<int>{1});
    graph.held = true;
    play(kb, {{'h', 1, 0}});
    EXPECT_EQ(holding(), std::vector<int>{1});
    play(kb, {{'H', 0, 0}});
    EXPECT_EQ(holding(), std::vector<int>{});

    kb.arpActive = 1;
    play(kb, {{'d', 2, 62}});
    // Touch 2 is down, but arpTouch is still -1, so ownership alone does not count while the
    // arpeggiator runs.
    EXPECT_EQ(holding(), std::vector<int>{}) << "between two steps";
    kb.arpTouch = 2;
    kb.arpVoice = 3;
    EXPECT_EQ(holding(), std::vector<int>{3});
}

TEST_F(KeyBoardTest, ShrinkingTheVoiceCountSilencesTheVoicesThatWent) {
    play(kb, {{'d', 0, 60}, {'d', 1, 61}, {'d', 2, 62}, {'d', 3, 63}});
    group.calls.clear();
    // Changing the count in the graph has no effect on the tracker's lists until resetVoices is
    // called.
    graph.globals.voices = 2;
    kb.resetVoices();
    // Each removed voice gets both calls, in voice order, while voices 0 and 1 are left untouched.
    EXPECT_EQ(group.take(), (Log{"voiceOff 2", "noteOff 2", "voiceOff 3", "noteOff 3"}));
    EXPECT_EQ(kb.tracker->voiceCount, 2);
    EXPECT_EQ(voiceOrder(), (std::vector<int>{0, 1}));
    // A touch left on a voice that no longer exists reaches nothing when released.
    kb.voiceOff(3);
    EXPECT_TRUE(group.calls.empty());
    // New keys use only the voices that remain.
    kb.voiceOn(5, 70.0f, 0.5f);
    kb.voiceOn(6, 71.0f, 0.5f);
    kb.voiceOn(7, 72.0f, 0.5f);
    EXPECT_EQ(group.take(), (Log{"on 0 70", "on 1 71", "on 0 72"}));

    // Growing back adds free voices and silences nothing.
    graph.globals.voices = 4;
    kb.resetVoices();
    EXPECT_TRUE(group.calls.empty());
    // The three presses above left the order at 1, 0, so this result shows that the list is
    // rebuilt in voice order rather than extended.
    EXPECT_EQ(voiceOrder(), (std::vector<int>{0, 1, 2, 3}));
}

TEST_F(KeyBoardTest, AGraphWithoutVoicesPlaysNothing) {
    TestGraph g(64, 64, 4, 0);
    RecordingVoiceGroup grp;
    FakeArpParameters params;
    KeyBoard k(&g, &grp, &params, 5.0f);
    // Both modes are tried because they pick a voice differently: poly searches the voice order,
    // which is empty here, while mono restarts voice 0, which does not exist.
    for (bool poly : {true, false}) {
        g.poly = poly;
        k.voiceOn(0, 60.0f, 0.5f);
        k.voiceOff(0);
    }
    EXPECT_TRUE(grp.calls.empty());
    // With no voices to choose from, the search reports -1, the same value that marks a touch
    // without a voice.
    EXPECT_EQ(k.tracker->findVoice(0), -1);
}

TEST_F(KeyBoardTest, DeletingThroughTheBaseIsSafe) {
    struct Derived : KeyBoard {
        using KeyBoard::KeyBoard;
        std::vector<int> payload = std::vector<int>(64, 1);  // leaks unless the destructor is virtual
    };
    // Held as a KeyBoard pointer on purpose: deleting a derived object through its base runs the
    // derived destructor only when the base destructor is virtual. There is no EXPECT, so in a
    // plain build the test may pass even if that is lost.
    KeyBoard* k = new Derived(&graph, &group, &arp, 5.0f);
    delete k;  // the sanitizer build reports a leak or mismatch otherwise
}

}  // namespace
