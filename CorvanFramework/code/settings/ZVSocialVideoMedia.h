// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The performance video's media work over FFmpeg's libraries: reading the recording as 16-bit
// stereo frames, writing the silent picture movie (H.264 High 4.1 in MPEG-4) and joining it with
// the recording into the final QuickTime movie (the pictures copied, the sound as AAC). Every
// failure comes back as false with a reason; nothing here posts or logs.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace zvvideo {

enum class ReadEnd { completed, stopped, failed };

// Decodes the file's first audio stream and hands it on in buffers of interleaved stereo 16-bit
// frames (a mono file is doubled into both channels); `buffer` answers false to stop reading.
// Before each buffer `reading` is asked whether to go on (the cancel check).
ReadEnd readStereo16(const std::string& path, const std::function<bool()>& reading,
                     const std::function<void(const int16_t* frames, size_t count)>& buffer, std::string* why);

// The silent movie: frames of a fixed size at 30 per second, fed as 32-bit BGRA rows (Cairo's
// ARGB32 in memory).
class MovieWriter {
public:
    MovieWriter();
    ~MovieWriter();
    MovieWriter(const MovieWriter&) = delete;
    MovieWriter& operator=(const MovieWriter&) = delete;

    // Width and height must be even (4:2:0 pictures).
    bool open(const std::string& path, int width, int height, std::string* why);
    // Frame `index` at index / 30 s. An encoder that will not take the frame after 10 attempts is
    // a failure, never a silently missing frame.
    bool append(const uint8_t* bgra, int stride, int64_t index, std::string* why);
    // Drains the encoder and closes a playable file (also after a cancel, for the frames so far).
    bool finish(std::string* why);

private:
    struct State;
    std::unique_ptr<State> state_;
};

// The final movie at `outPath`: the movie's video stream copied from 0 to its end and the
// recording's sound from 0 to its end, both from time 0. False (and no file) on failure.
bool composeMovie(const std::string& moviePath, const std::string& audioPath, const std::string& outPath,
                  std::string* why);

}  // namespace zvvideo
