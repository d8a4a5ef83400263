// SPDX-License-Identifier: GPL-3.0-or-later
#include "audiounit/AudioFormat.h"

namespace platform {

// Allocates zeroed float samples for a format and describes them in two buffer lists that point at
// the same memory, so re-pointing the mutable list leaves the other as it was.
AVAudioPCMBuffer::AVAudioPCMBuffer(const AVAudioFormat& format, uint32_t frameCapacity)
    : format_(format), frameCapacity_(frameCapacity) {
    const uint32_t buffers = format.interleaved ? 1u : format.channelCount;
    const uint32_t perBuffer = format.interleaved ? format.channelCount : 1u;
    // A list has room for 8 buffers: a non-interleaved format of 10 channels gets storage for its
    // first 8, and channelData(8) is null.
    const uint32_t listed = buffers < AudioBufferList::kMaxBuffers ? buffers : AudioBufferList::kMaxBuffers;
    storage_.resize(listed);
    original_.mNumberBuffers = listed;
    for (uint32_t b = 0; b < listed; ++b) {
        storage_[b].assign(static_cast<size_t>(frameCapacity) * perBuffer, 0.0f);
        original_.mBuffers[b].mNumberChannels = perBuffer;
        original_.mBuffers[b].mDataByteSize = static_cast<uint32_t>(storage_[b].size() * sizeof(float));
        original_.mBuffers[b].mData = storage_[b].data();
    }
    mutable_ = original_;
}

float* AVAudioPCMBuffer::channelData(uint32_t c) { return c < storage_.size() ? storage_[c].data() : nullptr; }

}  // namespace platform
