// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The 24-byte record carried by the graph's message queue into the render thread.

#include <cstdint>

struct SynthMessage {
    uint64_t time;  // host time; 0 = now
    int32_t type;
    int32_t data;
    float a;
    float b;
};
static_assert(sizeof(SynthMessage) == 24, "SynthMessage must stay 24 bytes");

// Voice command types (negative); positive types 128..224 are MIDI output status bytes.
enum SynthMessageType : int32_t {
    kMsgVoiceOff = -128,
    kMsgNoteChange = -129,
    kMsgNoteOffset = -130,
    kMsgVoicePressure = -131,
    kMsgVoiceTimbre = -132,
    kMsgVoiceAngle = -133,
    kMsgPitchControlVoltage = -134,
    kMsgVoiceHeld = -135,
    kMsgHeldVoicesOff = -136,
    kMsgAllVoicesOff = -137,
    kMsgParameterValue = -138,
    kMsgVoiceOn = -144,
    kMsgController = -176,
    kMsgGlobalPressure = -208,
    kMsgPitchWheel = -224,
};
