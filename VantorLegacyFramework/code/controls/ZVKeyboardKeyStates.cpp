// SPDX-License-Identifier: GPL-3.0-or-later
#include "ZVKeyboardKeyStates.h"

// Records which keys are lit in three per-note arrays and forwards what should be shown to a
// weakly held keyboard widget. Touch and computer-keyboard calls change their array at once. MIDI
// calls are checked for a valid note, packed into a record and queued by pushMidi; they take
// effect when drainMidiKeyUpdates takes them out and hands them to apply. A key's display is reset
// only after all three layers have it off, so one layer going dark cannot blank a key another
// still lights.
ZVKeyboardKeyStates::ZVKeyboardKeyStates() {
    // A cell whose sequence equals a position is free for the producer claiming that position. If
    // all cells started at 0, position 1 would see a difference of -1 and be dropped as if the
    // queue were full.
    for (uint32_t i = 0; i < kMidiQueueSize; ++i) cells_[i].sequence.store(i, std::memory_order_relaxed);
}

bool ZVKeyboardKeyStates::combined(int note) const {
    return valid(note) && (touch_[note].on || midi_[note].on || keyboard_[note].on);
}

void ZVKeyboardKeyStates::show(float value, int touchIdx, int note, int originalNote) {
    if (auto w = widget_.lock()) w->displayPressure(value, touchIdx, note, originalNote);
}

// Callers run this after switching a key on as well as off; the early return makes the first case
// harmless.
void ZVKeyboardKeyStates::resetIfDark(int note) {
    if (combined(note)) return;
    if (auto w = widget_.lock()) w->resetPressureDisplay(note);
}

void ZVKeyboardKeyStates::setKeyboardWidget(const std::shared_ptr<ZVKeyboardKeyDisplay>& widget) {
    widget_ = widget;
    if (!widget) return;
    // Layer by layer, so a key lit in two layers ends showing the later one's value.
    for (int n = 0; n < kNotes; ++n)
        if (touch_[n].on) widget->displayPressure(touch_[n].value, touch_[n].touchIdx, n, touch_[n].originalNote);
    for (int n = 0; n < kNotes; ++n)
        if (midi_[n].on) widget->displayPressure(midiShownValue(midi_[n]), midi_[n].touchIdx, n, midi_[n].originalNote);
    for (int n = 0; n < kNotes; ++n)
        if (keyboard_[n].on) widget->displayPressure(keyboard_[n].value, keyboard_[n].touchIdx, n, n);
}

// ---- touch layer ----

void ZVKeyboardKeyStates::setTouchKeyStateWithTouchIndex(int touchIdx, int note, bool active) {
    if (!valid(note)) return;
    Key& k = touch_[note];
    k.on = active;
    k.touchIdx = touchIdx;
    k.originalNote = note;
    // Clearing the pressure on release keeps the next press of this key from starting with the old
    // value. Switching on shows nothing by itself; the value arrives through
    // displayTouchKeyPressure.
    if (!active) k.value = 0.0f;
    resetIfDark(note);
}

// Updates the value without touching the on flag, so a pressure alone does not make combined()
// true.
void ZVKeyboardKeyStates::displayTouchKeyPressure(float pressure, int touchIdx, int note, int originalNote) {
    if (!valid(note)) return;
    Key& k = touch_[note];
    k.value = pressure;
    k.touchIdx = touchIdx;
    k.originalNote = originalNote;
    show(pressure, touchIdx, note, originalNote);
}

// ---- MIDI layer: the producer side never blocks and never allocates ----

void ZVKeyboardKeyStates::pushMidi(const MidiUpdate& update) {
    uint32_t pos = enqueuePos_.load(std::memory_order_relaxed);
    for (;;) {
        Cell& cell = cells_[pos % kMidiQueueSize];
        const uint32_t seq = cell.sequence.load(std::memory_order_acquire);
        // The signed difference tells the cell's state and survives wrap-around of the 32-bit
        // counters. Position 5 finds sequence 5, so 0 means free. Once published the cell holds 6,
        // so position 1029, one lap later, gets -1023: full. After the consumer has read it the
        // cell holds 1029 and is free again.
        const int32_t diff = static_cast<int32_t>(seq - pos);
        if (diff == 0) {
            // On failure the exchange loads the current position into pos, so the loop retries
            // with a fresh cell.
            if (enqueuePos_.compare_exchange_weak(pos, pos + 1, std::memory_order_relaxed)) {
                cell.update = update;
                // The release store must follow the write of the record: it pairs with the acquire
                // load in drainMidiKeyUpdates, which could otherwise read a half-written update.
                cell.sequence.store(pos + 1, std::memory_order_release);
                return;
            }
        } else if (diff < 0) {
            // Full: the display loop has not run for a long time. Drop rather than wait.
            dropped_.fetch_add(1, std::memory_order_relaxed);
            return;
        } else {
            pos = enqueuePos_.load(std::memory_order_relaxed);
        }
    }
}

void ZVKeyboardKeyStates::drainMidiKeyUpdates() {
    for (;;) {
        Cell& cell = cells_[dequeuePos_ % kMidiQueueSize];
        const uint32_t seq = cell.sequence.load(std::memory_order_acquire);
        // A cell that is claimed but not yet published also stops the drain, even if later cells
        // are ready, which preserves the order.
        if (static_cast<int32_t>(seq - (dequeuePos_ + 1)) < 0) return;  // empty (or not yet published)
        // The record is copied before the cell is given back, because a producer may overwrite it
        // right after the store below.
        const MidiUpdate update = cell.update;
        cell.sequence.store(dequeuePos_ + kMidiQueueSize, std::memory_order_release);
        ++dequeuePos_;
        apply(update);
    }
}

void ZVKeyboardKeyStates::displayMidiKeyStateWithVelocity(float velocity, int touchIdx, int note, bool active) {
    if (valid(note)) pushMidi({MidiOp::state, active, velocity, touchIdx, note, -1});
}

void ZVKeyboardKeyStates::displayMidiKeyPressure(float pressure, int touchIdx, int note) {
    if (valid(note)) pushMidi({MidiOp::pressure, false, pressure, touchIdx, note, -1});
}

void ZVKeyboardKeyStates::displayMidiKeyNoteChange(int note, int oldNote) {
    if (valid(note) && valid(oldNote)) pushMidi({MidiOp::noteChange, false, 0.0f, -1, note, oldNote});
}

void ZVKeyboardKeyStates::setMidiKeyHeldWithNoteIndex(int note) {
    if (valid(note)) pushMidi({MidiOp::held, false, 0.0f, -1, note, -1});
}

void ZVKeyboardKeyStates::apply(const MidiUpdate& u) {
    Key& k = midi_[u.note];
    switch (u.op) {
        case MidiOp::state:
            k.on = u.active;
            k.velocity = u.value;
            k.touchIdx = u.touchIdx;
            k.originalNote = u.note;
            if (u.active) {
                // The velocity is shown but not stored as the pressure, so midiShownValue falls
                // back to it until a pressure above 0 arrives.
                show(u.value, u.touchIdx, u.note, u.note);
            } else {
                k.value = 0.0f;
            }
            resetIfDark(u.note);
            break;
        case MidiOp::pressure:
            k.value = u.value;
            k.touchIdx = u.touchIdx;
            show(u.value, u.touchIdx, u.note, k.originalNote);
            break;
        case MidiOp::noteChange: {
            if (u.note == u.oldNote) break;  // moving a key onto itself would clear it
            // The whole entry moves, including originalNote. Moving 60 to 62 leaves 62 lit with
            // original note 60, and later pressures on 62 are still shown with 60 as their origin.
            // Whatever 62 held before is overwritten.
            midi_[u.note] = midi_[u.oldNote];
            midi_[u.oldNote] = Key{};
            const Key& moved = midi_[u.note];
            show(midiShownValue(moved), moved.touchIdx, u.note, moved.originalNote);
            resetIfDark(u.oldNote);
            break;
        }
        case MidiOp::held:
            // The mark survives a later state-off and goes when the whole entry is replaced;
            // nonPersistedKeysOff uses it to choose what to clear.
            k.held = true;
            break;
    }
}

// ---- computer-keyboard layer ----

void ZVKeyboardKeyStates::displayKeyboardKeyStateWithVelocity(float velocity, int touchIdx, int note, bool active) {
    if (!valid(note)) return;
    Key& k = keyboard_[note];
    k.on = active;
    k.value = velocity;
    k.touchIdx = touchIdx;
    k.originalNote = note;
    if (active) show(velocity, touchIdx, note, note);
    resetIfDark(note);
}

void ZVKeyboardKeyStates::setKeyboardKeyHeldWithNoteIndex(int note) {
    if (valid(note)) keyboard_[note].held = true;
}

// ---- all layers ----

void ZVKeyboardKeyStates::allKeysOff(int note) {
    if (!valid(note)) return;
    touch_[note] = Key{};
    midi_[note] = Key{};
    keyboard_[note] = Key{};
}

void ZVKeyboardKeyStates::nonPersistedKeysOff(int note) {
    // The touch layer is left alone here; entries of the other two layers without the held mark
    // also stay as they are.
    if (!valid(note)) return;
    if (midi_[note].held) midi_[note] = Key{};
    if (keyboard_[note].held) keyboard_[note] = Key{};
}
