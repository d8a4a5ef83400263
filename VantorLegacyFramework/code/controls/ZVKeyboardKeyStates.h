// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The one record of which keys of the on-screen keyboard are lit, in three layers: touch (the
// touch engine), MIDI (incoming notes reported by the engine) and computer keyboard (the main
// screen's key commands). A key is drawn pressed when any layer has it on. Each layer keeps the
// value the keyboard shows as pressure, the touch (voice) index and the note the touch began on,
// and passes changes on to the attached keyboard.
//
// Only notes 1..127 are ever written or reported; every operation ignores note 0 and notes
// outside 0..127.
//
// Threads: everything runs on the main thread except the MIDI-layer operations, which arrive on
// the thread that parses incoming MIDI (the render thread inside a host). Those only put a fixed
// record into a lock-free queue (no lock, no allocation); drainMidiKeyUpdates(), called by the
// keyboard's per-frame refresh on the main thread, applies them in order. So all state and every
// call to the keyboard stay on the main thread.

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>

#include "ZVKeyboardTouchTarget.h"

class ZVKeyboardKeyStates {
public:
    static constexpr int kNotes = 128;
    // Pending MIDI-layer updates the queue holds; more between two frames are dropped (counted).
    static constexpr uint32_t kMidiQueueSize = 1024;

    ZVKeyboardKeyStates();
    ZVKeyboardKeyStates(const ZVKeyboardKeyStates&) = delete;
    ZVKeyboardKeyStates& operator=(const ZVKeyboardKeyStates&) = delete;

    // Touch, MIDI or computer-keyboard state on; false outside 1..127.
    bool combined(int note) const;

    // Stores the keyboard weakly, then replays every lit key's value to it, layer by layer.
    void setKeyboardWidget(const std::shared_ptr<ZVKeyboardKeyDisplay>& widget);
    std::shared_ptr<ZVKeyboardKeyDisplay> keyboardWidget() const { return widget_.lock(); }

    // Touch layer (main thread).
    void setTouchKeyStateWithTouchIndex(int touchIdx, int note, bool active);
    void displayTouchKeyPressure(float pressure, int touchIdx, int note, int originalNote);

    // MIDI layer: any thread; queued and applied by drainMidiKeyUpdates().
    void displayMidiKeyStateWithVelocity(float velocity, int touchIdx, int note, bool active);
    void displayMidiKeyPressure(float pressure, int touchIdx, int note);
    void displayMidiKeyNoteChange(int note, int oldNote);
    void setMidiKeyHeldWithNoteIndex(int note);
    // Main thread: applies the queued MIDI-layer updates in the order they were made.
    void drainMidiKeyUpdates();
    uint64_t droppedMidiKeyUpdates() const { return dropped_.load(std::memory_order_relaxed); }

    // Computer-keyboard layer (main thread).
    void displayKeyboardKeyStateWithVelocity(float velocity, int touchIdx, int note, bool active);
    void setKeyboardKeyHeldWithNoteIndex(int note);

    // All layers (main thread). Neither shows nor resets; the caller does.
    void allKeysOff(int note);
    void nonPersistedKeysOff(int note);

    // Read access for the keyboard and tests.
    bool touchKeyState(int note) const { return valid(note) && touch_[note].on; }
    float touchKeyPressure(int note) const { return valid(note) ? touch_[note].value : 0.0f; }
    int touchKeyTouchIdx(int note) const { return valid(note) ? touch_[note].touchIdx : -1; }
    bool midiKeyState(int note) const { return valid(note) && midi_[note].on; }
    bool midiKeyHeld(int note) const { return valid(note) && midi_[note].held; }
    float midiKeyVelocity(int note) const { return valid(note) ? midi_[note].velocity : 0.0f; }
    float midiKeyPressure(int note) const { return valid(note) ? midi_[note].value : 0.0f; }
    int midiKeyOriginalNoteIdx(int note) const { return valid(note) ? midi_[note].originalNote : -1; }
    bool keyboardKeyState(int note) const { return valid(note) && keyboard_[note].on; }
    bool keyboardKeyHeld(int note) const { return valid(note) && keyboard_[note].held; }

private:
    // One key of one layer. `value` is the pressure (touch, MIDI) or the velocity (computer
    // keyboard); `velocity` is used by the MIDI layer only.
    struct Key {
        bool on = false;
        bool held = false;
        float velocity = 0.0f;
        float value = 0.0f;
        int touchIdx = -1;
        int originalNote = -1;
    };
    enum class MidiOp : uint8_t { state, pressure, noteChange, held };
    struct MidiUpdate {
        MidiOp op;
        bool active;
        float value;
        int touchIdx;
        int note;
        int oldNote;
    };
    // Bounded multi-producer, single-consumer queue: each cell carries a sequence number that
    // tells producers and the consumer whose turn it is, so neither waits on the other.
    struct Cell {
        std::atomic<uint32_t> sequence;
        MidiUpdate update;
    };

    static bool valid(int note) { return note >= 1 && note < kNotes; }
    void show(float value, int touchIdx, int note, int originalNote);
    void resetIfDark(int note);
    void pushMidi(const MidiUpdate& update);
    void apply(const MidiUpdate& update);
    static float midiShownValue(const Key& k) { return k.value > 0.0f ? k.value : k.velocity; }

    std::array<Key, kNotes> touch_{};
    std::array<Key, kNotes> midi_{};
    std::array<Key, kNotes> keyboard_{};
    std::weak_ptr<ZVKeyboardKeyDisplay> widget_;

    std::array<Cell, kMidiQueueSize> cells_;
    std::atomic<uint32_t> enqueuePos_{0};
    uint32_t dequeuePos_ = 0;  // consumer only
    std::atomic<uint64_t> dropped_{0};
};
