// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Plain types of the audio-unit stand-in: component descriptions, time stamps, buffer lists,
// render events and the host's blocks (transport, musical context, MIDI output, input pull).
//
// Blocks are std::function values; an empty function means the host gave none.

#include <cstdint>
#include <functional>
#include <string>

namespace platform {

using FourCharCode = uint32_t;

// 'abcd' as a number, high byte first (avoids multi-character literals).
constexpr FourCharCode fourCC(const char (&code)[5]) {
    return (static_cast<FourCharCode>(static_cast<unsigned char>(code[0])) << 24) |
           (static_cast<FourCharCode>(static_cast<unsigned char>(code[1])) << 16) |
           (static_cast<FourCharCode>(static_cast<unsigned char>(code[2])) << 8) |
           static_cast<FourCharCode>(static_cast<unsigned char>(code[3]));
}

// Component types the units here use.
inline constexpr FourCharCode kComponentTypeMusicDevice = fourCC("aumu");  // instrument
inline constexpr FourCharCode kComponentTypeEffect = fourCC("aufx");
inline constexpr FourCharCode kComponentTypeMusicEffect = fourCC("aumf");

struct AudioComponentDescription {
    FourCharCode componentType = 0;
    FourCharCode componentSubType = 0;
    FourCharCode componentManufacturer = 0;
    uint32_t componentFlags = 0;
    uint32_t componentFlagsMask = 0;
};

// Status codes (0 is success).
inline constexpr int32_t kNoErr = 0;
inline constexpr int32_t kErrInvalidDescription = -10863;
inline constexpr int32_t kErrTooManyFramesToProcess = -10874;
inline constexpr int32_t kErrFormatNotSupported = -10875;
inline constexpr int32_t kErrNoInput = -10876;

inline constexpr const char* kOSStatusErrorDomain = "NSOSStatusErrorDomain";

// An error reported through an out-parameter.
struct AUError {
    std::string domain;
    int64_t code = 0;
};

struct AudioTimeStamp {
    static constexpr uint32_t kSampleTimeValid = 1u << 0;
    static constexpr uint32_t kHostTimeValid = 1u << 1;
    double mSampleTime = 0.0;  // host frames
    uint64_t mHostTime = 0;    // host clock ticks
    uint32_t mFlags = kSampleTimeValid | kHostTimeValid;
};

struct AudioBuffer {
    uint32_t mNumberChannels = 1;  // interleaved channels in this buffer (its stride in floats)
    uint32_t mDataByteSize = 0;
    void* mData = nullptr;
};

// A fixed-capacity list (the host's list may hold fewer buffers).
struct AudioBufferList {
    static constexpr uint32_t kMaxBuffers = 8;
    uint32_t mNumberBuffers = 0;
    AudioBuffer mBuffers[kMaxBuffers];
};

// Render events: the host's list for one buffer, linked in time order and walked in place.
enum class AURenderEventType : uint8_t { Parameter = 1, ParameterRamp = 2, MIDI = 8, MIDISysEx = 9 };

struct AURenderEvent {
    const AURenderEvent* next = nullptr;
    int64_t eventSampleTime = 0;  // host sample time of the event
    AURenderEventType eventType = AURenderEventType::Parameter;
    // Parameter and ramp events.
    uint32_t rampDurationSampleFrames = 0;
    uint64_t parameterAddress = 0;
    float value = 0.0f;
    // MIDI events.
    uint16_t length = 0;
    uint8_t cable = 0;
    uint8_t data[3] = {0, 0, 0};

    static AURenderEvent parameter(int64_t sampleTime, uint64_t address, float value) {
        AURenderEvent e;
        e.eventSampleTime = sampleTime;
        e.eventType = AURenderEventType::Parameter;
        e.parameterAddress = address;
        e.value = value;
        return e;
    }
    static AURenderEvent midi(int64_t sampleTime, uint8_t status, uint8_t data1, uint8_t data2, uint16_t length = 3) {
        AURenderEvent e;
        e.eventSampleTime = sampleTime;
        e.eventType = AURenderEventType::MIDI;
        e.length = length;
        e.data[0] = status;
        e.data[1] = data1;
        e.data[2] = data2;
        return e;
    }
};

// Action flags of the render and pull calls (carried, not interpreted here).
using AudioUnitRenderActionFlags = uint32_t;

// The host's input: fills inputData (buffers with data pointers set by the caller) with
// frameCount frames of bus inputBusNumber at the time stamp; 0 on success.
using AURenderPullInputBlock = std::function<int32_t(AudioUnitRenderActionFlags* actionFlags,
                                                     const AudioTimeStamp* timestamp, uint32_t frameCount,
                                                     int64_t inputBusNumber, AudioBufferList* inputData)>;

// What the unit hands the host to render one buffer. pullInputBlock may be null.
using AUInternalRenderBlock = std::function<int32_t(
    AudioUnitRenderActionFlags* actionFlags, const AudioTimeStamp* timestamp, uint32_t frameCount,
    int64_t outputBusNumber, AudioBufferList* outputData, const AURenderEvent* realtimeEventListHead,
    const AURenderPullInputBlock* pullInputBlock)>;

// Transport-state flags.
inline constexpr uint32_t kTransportChanged = 1u << 0;
inline constexpr uint32_t kTransportMoving = 1u << 1;
inline constexpr uint32_t kTransportRecording = 1u << 2;
inline constexpr uint32_t kTransportCycling = 1u << 3;

// Every out-parameter may be null (the caller does not want it). False when the host cannot answer.
using AUHostTransportStateBlock = std::function<bool(uint32_t* transportStateFlags, double* currentSamplePosition,
                                                     double* cycleStartBeatPosition, double* cycleEndBeatPosition)>;
using AUHostMusicalContextBlock = std::function<bool(double* currentTempo, double* timeSignatureNumerator,
                                                     int64_t* timeSignatureDenominator, double* currentBeatPosition,
                                                     int64_t* sampleOffsetToNextBeat,
                                                     double* currentMeasureDownbeatPosition)>;

// The host's MIDI output: event sample time, cable, byte count, bytes; answers a status.
// (The same signature as SoundDevice::MidiOutputBlock, so one can be passed as the other.)
using AUMIDIOutputEventBlock =
    std::function<int32_t(int64_t eventSampleTime, uint8_t cable, long length, const uint8_t* midiBytes)>;

}  // namespace platform
