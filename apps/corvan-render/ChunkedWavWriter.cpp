// SPDX-License-Identifier: GPL-3.0-or-later
#include "ChunkedWavWriter.h"

#include <algorithm>

namespace render {

ChunkedWavWriter::ChunkedWavWriter(platform::AudioFile& file, int maxFrames)
    : file_(file), capacity_(std::max(kChunkFrames, maxFrames)) {
    piece_.resize(2 * static_cast<size_t>(capacity_));
}

const float* ChunkedWavWriter::add(const float* left, const float* right, int frames) {
    if (frames <= 0) return piece_.data() + 2 * held_;
    if (held_ + frames > capacity_ && !flush()) return nullptr;
    if (frames > capacity_) {  // longer than promised: the piece grows rather than overflows
        capacity_ = frames;
        piece_.resize(2 * static_cast<size_t>(capacity_));
    }
    float* to = piece_.data() + 2 * held_;
    for (int i = 0; i < frames; ++i) {
        to[2 * i] = left[i];
        to[2 * i + 1] = right[i];
    }
    held_ += frames;
    return to;
}

bool ChunkedWavWriter::flush() {
    if (held_ == 0) return true;
    const int64_t written = file_.writeFrames(piece_.data(), held_);
    if (written != held_) return false;
    held_ = 0;
    return true;
}

}  // namespace render
