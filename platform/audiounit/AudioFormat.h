// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Stream formats and PCM buffers of the audio-unit stand-in. Every format here is 32-bit float;
// the standard format is non-interleaved (one buffer per channel).

#include <cstdint>
#include <memory>
#include <vector>

#include "audiounit/AudioUnitTypes.h"

namespace platform {

struct AVAudioFormat {
    double sampleRate = 44100.0;
    uint32_t channelCount = 2;
    bool interleaved = false;

    // Non-interleaved 32-bit float.
    static AVAudioFormat standard(double sampleRate, uint32_t channels) {
        return AVAudioFormat{sampleRate, channels, false};
    }
    bool operator==(const AVAudioFormat&) const = default;
};

// A buffer with room for frameCapacity frames of its format, and the two buffer-list views of it:
// audioBufferList() describes the buffer as allocated (byte sizes = capacity); the mutable list
// starts equal and is the one a caller may re-point and resize for one call.
class AVAudioPCMBuffer {
public:
    AVAudioPCMBuffer(const AVAudioFormat& format, uint32_t frameCapacity);
    AVAudioPCMBuffer(const AVAudioPCMBuffer&) = delete;
    AVAudioPCMBuffer& operator=(const AVAudioPCMBuffer&) = delete;

    const AVAudioFormat& format() const { return format_; }
    uint32_t frameCapacity() const { return frameCapacity_; }
    const AudioBufferList* audioBufferList() const { return &original_; }
    AudioBufferList* mutableAudioBufferList() { return &mutable_; }
    // Channel c's samples (non-interleaved), or the interleaved frames for c = 0.
    float* channelData(uint32_t c);

private:
    AVAudioFormat format_;
    uint32_t frameCapacity_;
    std::vector<std::vector<float>> storage_;
    AudioBufferList original_;
    AudioBufferList mutable_;
};

}  // namespace platform
