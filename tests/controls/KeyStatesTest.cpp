// SPDX-License-Identifier: GPL-3.0-or-later
// The shared key states: the three layers combine, the replay to a newly attached keyboard, note
// 0 and the note range, held flags, and MIDI-layer updates that arrive on another thread.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "KeyboardRig.h"

namespace {

using Strings = std::vector<std::string>;

struct KeyStatesTest : ::testing::Test {
    ZVKeyboardKeyStates states;
    std::shared_ptr<TestKeyboard> kb = std::make_shared<TestKeyboard>();
    void SetUp() override { states.setKeyboardWidget(kb); }
    Strings shown() { return std::exchange(kb->displays, {}); }
};

}  // namespace

TEST_F(KeyStatesTest, LayersCombineAndTheDisplayResetsOnlyWhenAllAreOff) {
    states.setTouchKeyStateWithTouchIndex(2, 60, true);
    states.displayTouchKeyPressure(0.5f, 2, 60, 59);
    states.displayMidiKeyStateWithVelocity(0.75f, 5, 60, true);
    states.drainMidiKeyUpdates();
    EXPECT_EQ(shown(), (Strings{"show 0.5 2 60 59", "show 0.75 5 60 60"}));
    states.setTouchKeyStateWithTouchIndex(2, 60, false);
    EXPECT_TRUE(states.combined(60));
    EXPECT_EQ(states.touchKeyPressure(60), 0.0f);
    EXPECT_TRUE(shown().empty());  // still lit by MIDI: no reset
    states.displayMidiKeyPressure(0.25f, 5, 60);
    states.displayMidiKeyStateWithVelocity(0.75f, 5, 60, false);
    states.drainMidiKeyUpdates();
    EXPECT_EQ(shown(), (Strings{"show 0.25 5 60 60", "reset 60"}));
    EXPECT_FALSE(states.combined(60));
    EXPECT_EQ(states.midiKeyPressure(60), 0.0f);  // off clears the pressure, keeps the velocity
    EXPECT_EQ(states.midiKeyVelocity(60), 0.75f);

    states.displayKeyboardKeyStateWithVelocity(0.6f, 1, 61, true);
    EXPECT_EQ(shown(), (Strings{"show 0.6 1 61 61"}));
    states.allKeysOff(61);
    EXPECT_FALSE(states.combined(61));
    EXPECT_TRUE(shown().empty());  // allKeysOff neither shows nor resets
}

TEST_F(KeyStatesTest, ANewKeyboardGetsTheLitKeysReplayedLayerByLayer) {
    states.displayKeyboardKeyStateWithVelocity(0.3f, 7, 40, true);
    states.displayMidiKeyStateWithVelocity(0.4f, 6, 70, true);
    states.displayMidiKeyPressure(0.9f, 6, 50);  // pressure for a key that is off: not replayed
    states.displayMidiKeyStateWithVelocity(0.2f, 4, 40, true);
    states.drainMidiKeyUpdates();
    states.setTouchKeyStateWithTouchIndex(3, 80, true);
    states.displayTouchKeyPressure(0.8f, 3, 80, 78);
    states.setTouchKeyStateWithTouchIndex(1, 40, true);
    shown();
    auto second = std::make_shared<TestKeyboard>();
    states.setKeyboardWidget(second);
    EXPECT_EQ(second->displays, (Strings{"show 0 1 40 40", "show 0.8 3 80 78", "show 0.2 4 40 40", "show 0.4 6 70 70",
                                         "show 0.3 7 40 40"}));
    EXPECT_TRUE(shown().empty());
    EXPECT_EQ(states.keyboardWidget(), second);
    second.reset();  // held weakly: a gone keyboard gets nothing and nothing breaks
    states.setTouchKeyStateWithTouchIndex(1, 41, true);
    EXPECT_EQ(states.keyboardWidget(), nullptr);
}

TEST_F(KeyStatesTest, NoteZeroAndNotesOutOfRangeAreIgnored) {
    for (int note : {0, -1, 128, 1000}) {
        SCOPED_TRACE(note);
        states.setTouchKeyStateWithTouchIndex(0, note, true);
        states.displayTouchKeyPressure(1.0f, 0, note, note);
        states.displayMidiKeyStateWithVelocity(1.0f, 0, note, true);
        states.displayMidiKeyNoteChange(note, 60);
        states.displayMidiKeyNoteChange(60, note);
        states.setMidiKeyHeldWithNoteIndex(note);
        states.displayKeyboardKeyStateWithVelocity(1.0f, 0, note, true);
        states.drainMidiKeyUpdates();
        EXPECT_FALSE(states.combined(note));
        EXPECT_TRUE(shown().empty());
    }
    states.displayMidiKeyStateWithVelocity(1.0f, 0, 127, true);
    states.setTouchKeyStateWithTouchIndex(0, 1, true);
    states.drainMidiKeyUpdates();
    EXPECT_TRUE(states.combined(127));
    EXPECT_TRUE(states.combined(1));
}

TEST_F(KeyStatesTest, NoteChangeMovesTheHeldFlagAndStartNote) {
    states.displayMidiKeyStateWithVelocity(0.5f, 2, 60, true);
    states.setMidiKeyHeldWithNoteIndex(60);
    states.displayMidiKeyNoteChange(62, 60);
    states.drainMidiKeyUpdates();
    EXPECT_EQ(shown(), (Strings{"show 0.5 2 60 60", "show 0.5 2 62 60", "reset 60"}));
    EXPECT_TRUE(states.midiKeyHeld(62));
    EXPECT_EQ(states.midiKeyOriginalNoteIdx(62), 60);
    EXPECT_FALSE(states.combined(60));
    states.displayMidiKeyNoteChange(62, 62);  // onto itself: the key stays
    states.drainMidiKeyUpdates();
    EXPECT_TRUE(states.combined(62));

    // Hold going off releases held keys of the MIDI and computer-keyboard layers only.
    states.displayMidiKeyStateWithVelocity(0.5f, 3, 64, true);
    states.displayKeyboardKeyStateWithVelocity(0.5f, 4, 65, true);
    states.setKeyboardKeyHeldWithNoteIndex(65);
    states.displayKeyboardKeyStateWithVelocity(0.5f, 4, 66, true);
    states.setTouchKeyStateWithTouchIndex(0, 67, true);
    states.drainMidiKeyUpdates();
    for (int n = 0; n < 128; ++n) states.nonPersistedKeysOff(n);
    EXPECT_FALSE(states.combined(62));
    EXPECT_TRUE(states.combined(64));
    EXPECT_FALSE(states.combined(65));
    EXPECT_TRUE(states.combined(66));
    EXPECT_TRUE(states.combined(67));
}

TEST_F(KeyStatesTest, MidiUpdatesFromOtherThreadsReachTheKeyboardOnTheDrainingThreadInOrder) {
    // Two producer threads (MIDI input and render) turn their own keys on and off; the main
    // thread drains meanwhile. Fewer updates than the queue holds, so none may be lost, and the
    // last update of every key wins.
    std::atomic<int> done{0};
    auto produce = [&](int firstNote) {
        for (int round = 0; round < 40; ++round)
            for (int n = firstNote; n < firstNote + 10; ++n) states.displayMidiKeyStateWithVelocity(0.5f, 1, n, round % 2 == 0);
        done.fetch_add(1);
    };
    std::thread a(produce, 20), b(produce, 40);
    while (done.load() < 2) states.drainMidiKeyUpdates();
    a.join();
    b.join();
    states.drainMidiKeyUpdates();
    EXPECT_EQ(states.droppedMidiKeyUpdates(), 0u);
    for (int n = 20; n < 50; ++n) EXPECT_FALSE(states.combined(n)) << n;  // the last round turned them off
    EXPECT_TRUE(std::count(kb->displays.begin(), kb->displays.end(), "show 0.5 1 20 20") == 20);

    // A full queue drops updates instead of waiting, and counts them.
    ZVKeyboardKeyStates full;
    for (uint32_t i = 0; i < ZVKeyboardKeyStates::kMidiQueueSize + 5; ++i)
        full.displayMidiKeyStateWithVelocity(0.5f, 1, 60, true);
    EXPECT_EQ(full.droppedMidiKeyUpdates(), 5u);
    full.drainMidiKeyUpdates();
    EXPECT_TRUE(full.combined(60));
}
