// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The render's output on its way into the WAV file: the two channels of each host buffer are
// interleaved into one large piece, which goes to the file once full. Written buffer by buffer
// (a 256-frame buffer is 2 KB), the file cost a system call each and about a twentieth of the
// whole render.

#include <cstdint>
#include <vector>

#include "media/AudioFile.h"

namespace render {

class ChunkedWavWriter {
public:
    // Frames held before a write: 128 KB of stereo float.
    static constexpr int kChunkFrames = 16384;

    // `maxFrames` is the longest buffer add() will be given; the piece holds at least that.
    ChunkedWavWriter(platform::AudioFile& file, int maxFrames);

    // Interleaves `frames` frames of the two channels after those held (writing those first when
    // they leave no room) and answers where they now are, interleaved; null when that write
    // failed (the file's lastError() says why).
    const float* add(const float* left, const float* right, int frames);
    // Writes what is held; false when the file refused it.
    bool flush();

    int64_t framesHeld() const { return held_; }

private:
    platform::AudioFile& file_;
    std::vector<float> piece_;
    int64_t capacity_;
    int64_t held_ = 0;
};

}  // namespace render
