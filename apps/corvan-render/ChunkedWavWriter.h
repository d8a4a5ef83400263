// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The render's output on its way into the WAV file: the two channels of each host buffer are
// interleaved into one large piece, which goes to the file once full. Written buffer by buffer
// (a 256-frame buffer is 2 KB), the file cost a system call each and about a twentieth of the
// whole render. A thread of the writer's own writes each full piece (and meters it) while the
// render fills the other: on the rendering thread the file and the meter cost the render as much
// as the engine's own silent blocks did.

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "media/AudioFile.h"

namespace render {

class LevelMeter;

class ChunkedWavWriter {
public:
    // Frames held before a write: 128 KB of stereo float.
    static constexpr int kChunkFrames = 16384;

    // `maxFrames` is the longest buffer add() will be given; the piece holds at least that.
    // `meter`, when given, is fed every frame written, in order, on the writing thread: read it
    // after flush().
    ChunkedWavWriter(platform::AudioFile& file, int maxFrames, LevelMeter* meter = nullptr);
    // Waits for the piece being written; what is still held is not written.
    ~ChunkedWavWriter();
    ChunkedWavWriter(const ChunkedWavWriter&) = delete;
    ChunkedWavWriter& operator=(const ChunkedWavWriter&) = delete;

    // Interleaves `frames` frames of the two channels after those held (handing those to the
    // writing thread first when they leave no room) and answers where they now are, interleaved;
    // null when an earlier piece's write failed (the file's lastError() says why).
    const float* add(const float* left, const float* right, int frames);
    // Writes what is held and waits for every write; false when the file refused one.
    bool flush();

    int64_t framesHeld() const { return held_; }

private:
    bool handOff();
    void writeLoop();

    platform::AudioFile& file_;
    LevelMeter* meter_;
    std::vector<float> pieces_[2];
    int current_ = 0;  // the piece add() fills
    int64_t capacity_;
    int64_t held_ = 0;
    std::mutex mutex_;
    std::condition_variable changed_;
    int64_t pending_ = 0;  // frames of the other piece the thread is to write (0: none)
    bool failed_ = false;
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace render
