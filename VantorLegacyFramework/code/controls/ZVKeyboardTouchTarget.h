// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What the touch engine and the key states need of the on-screen keyboard. The keyboard widget
// implements both; the touch engine reaches it through its `widget` (a ZVWidget), so a widget
// that does not implement ZVKeyboardTouchTarget plays no notes.

#include "ZVGeometry.h"

// Pressure shown on a key (the key states call it for every layer).
class ZVKeyboardKeyDisplay {
public:
    virtual ~ZVKeyboardKeyDisplay() = default;
    // value 0..1, the touch (voice) index that wrote it, the note and the note the touch began on.
    virtual void displayPressure(float value, int touchIdx, int noteIndex, int originalNoteIndex) = 0;
    // The key went dark in every layer.
    virtual void resetPressureDisplay(int noteIndex) = 0;
};

// Hit testing and voice operations: points are in the layout's content coordinates; voice
// numbers are the touch engine's slots 0..17.
class ZVKeyboardTouchTarget : public ZVKeyboardKeyDisplay {
public:
    // The note under the point (-1 for none); velocity 0..1 is the vertical position on that
    // key, fraction the pitch offset in semitones. Both are 0 when there is no note.
    virtual int noteIndexWithPoint(CGPoint point, float* velocity, float* noteFraction) = 0;
    // How high on the key of `noteIndex` the point lies, 0..1 (0 for a key that is not shown).
    virtual float verticalValueWithPoint(CGPoint point, int noteIndex) = 0;

    virtual void voiceOn(int voice, float note, float velocity) = 0;
    virtual void voiceOff(int voice) = 0;
    virtual void noteForVoice(int voice, float note) = 0;
    virtual void pressureForVoice(int voice, float value) = 0;
    virtual void timbreForVoice(int voice, float value) = 0;
    virtual void angleForVoice(int voice, float value) = 0;
    virtual void allVoicesOff() = 0;
};
