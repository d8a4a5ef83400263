// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Per-step arpeggiator data supplied by the product, and the step display states the
// arpeggiator reports back for the step lights.

#include <cstdint>

class ArpParameters {
public:
    static constexpr int kSteps = 8;

    // Display state per step: 0 idle, 1 sounding, 2 ended and still to be shown once.
    // Written by the render thread, read and reset by the display pass on the main thread without
    // a lock; a lost update only delays a light by a frame.
    int64_t stepStates[kSteps] = {0, 0, 0, 0, 0, 0, 0, 0};

    virtual ~ArpParameters() = default;
    virtual bool arpLatch() = 0;
    virtual bool arpRetrigger() = 0;
    virtual float arpGateLength() = 0;             // common gate length, in steps
    virtual float arpGateLength(int step) = 0;     // the step's gate offset
    virtual float arpVelocityOffset(int step) = 0;
    virtual float arpPitchOffset(int step) = 0;    // semitones
    virtual bool arpStepActive(int step) = 0;
    virtual void processArpUI() = 0;               // main thread
};
