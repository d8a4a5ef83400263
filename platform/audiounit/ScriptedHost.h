// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// An in-process host that drives one audio unit with a script, for tests and the command-line
// host. Usage:
//
//   platform::AudioSession::shared().setSampleRate(48000.0);
//   auto unit = ZVCorvanAudioUnit::create(corvanInstrumentDescription(), 0, &error);
//   CorvanExtension extension(roots);  extension.start();  extension.setAudioUnit(unit);
//   platform::ScriptedHost host(*unit);
//   host.setFormat(48000.0);                    // output (and effect input) buses, 2 channels
//   if (!host.allocate(&error)) { /* error.code, e.g. -10875 */ }
//   host.tempo = 120.0;  host.transportMoving = true;
//   host.midi(0, {0x90, 60, 100});  host.midi(48000, {0x80, 60, 0});   // absolute sample times
//   host.parameter(24000, address, 0.5f);
//   std::vector<float> out = host.render(96000, 256);   // interleaved stereo, 256-frame buffers
//   for (auto& m : host.midiOutput()) { /* m.sampleTime, m.bytes */ }
//
// Buffers are rendered back to back: the sample time starts at `sampleTime` and advances by each
// buffer's frame count; the host time follows it (hostTimeBase + sample time / rate, in host
// ticks). Scheduled events go into the buffer that contains their sample time, linked in time
// order; events given to nextBuffer() go, as they are, into the next buffer's list. Between
// buffers the host runs the main queue (see runMainQueue).

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

#include "audiounit/AudioUnit.h"

namespace platform {

class ScriptedHost {
public:
    // One MIDI message the unit sent through the host's MIDI output block.
    struct MidiOut {
        int64_t sampleTime = 0;
        uint8_t cable = 0;
        long length = 0;
        std::array<uint8_t, 3> bytes{};
    };
    // The host's input for an effect: fill `frames` frames of each channel from `sampleTime` on.
    using InputSource = std::function<void(int64_t sampleTime, uint32_t frames, float* left, float* right)>;

    explicit ScriptedHost(AUAudioUnit& unit);
    ~ScriptedHost();
    ScriptedHost(const ScriptedHost&) = delete;
    ScriptedHost& operator=(const ScriptedHost&) = delete;

    // Sets the format of output bus 0 and, when the unit has one, input bus 0; false when a bus
    // refused it.
    bool setFormat(double sampleRate, uint32_t channels = 2);
    // Installs the host blocks (as the flags below ask), allocates render resources and takes the
    // render block. False with the unit's error when the unit refuses.
    bool allocate(AUError* error = nullptr);
    void deallocate();

    // Script: events at absolute sample times.
    void parameter(int64_t sampleTime, uint64_t address, float value);
    void ramp(int64_t sampleTime, uint64_t address, float value, uint32_t durationFrames);
    void midi(int64_t sampleTime, std::vector<uint8_t> bytes);
    void event(const AURenderEvent& e);
    // Events put into the next buffer's list as given (e.g. stamped before the buffer).
    void nextBuffer(const AURenderEvent& e);

    // Renders `frames` frames in buffers of `bufferFrames` (the last one may be shorter) and
    // returns the interleaved stereo output (channel 1 repeats channel 0 for a mono output).
    std::vector<float> render(int64_t frames, uint32_t bufferFrames);
    // Renders one buffer into the two channels (right may be null for one channel); answers the
    // render block's status. Nothing is rendered (status -10867) before allocate().
    int32_t renderBuffer(uint32_t frames, float* left, float* right);

    // Host state, read by the transport and musical-context blocks at each render call.
    double tempo = 120.0;           // not above 0: the context block answers false
    bool transportMoving = false;
    bool provideTransport = true;   // install a transport-state block at allocate()
    bool provideMusicalContext = true;
    double beatAtSampleZero = 0.0;  // beat position at sample time 0 while moving
    // Input for effects: channels given by the pull block (0: no pull block, 1 or 2).
    uint32_t inputChannels = 2;
    InputSource input;
    bool inputFails = false;        // the pull block answers an error
    // Output lists with the host's own data pointers (false: null pointers, the unit's buffers).
    bool hostOutputBuffers = true;

    int64_t sampleTime = 0;
    uint64_t hostTimeBase = 1000000000ull;
    double sampleRate() const { return sampleRate_; }

    // After each buffer, run what was queued on the main queue (as a host's main thread would,
    // but at a fixed point, so runs repeat exactly). Only when rendering on the main thread.
    bool runMainQueue = true;

    // Called right before and after each render-block call (e.g. to watch the render thread).
    std::function<void()> beforeRender;
    std::function<void()> afterRender;

    const std::vector<MidiOut>& midiOutput() const { return midiOut_; }
    void clearMidiOutput() { midiOut_.clear(); }
    int32_t lastStatus() const { return lastStatus_; }

private:
    AUAudioUnit& unit_;
    AUInternalRenderBlock renderBlock_;
    AURenderPullInputBlock pullBlock_;
    double sampleRate_ = 44100.0;
    std::vector<AURenderEvent> scheduled_;  // sorted by time, stable
    std::vector<AURenderEvent> immediate_;
    std::vector<AURenderEvent> bufferEvents_;
    std::vector<MidiOut> midiOut_;
    std::vector<float> inLeft_, inRight_;
    // Output channels the caller gave no buffer for; kept, so a buffer allocates nothing once the
    // sizes have been seen.
    std::vector<std::vector<float>> scratch_;
    int64_t renderingAt_ = 0;
    int32_t lastStatus_ = 0;
};

}  // namespace platform
