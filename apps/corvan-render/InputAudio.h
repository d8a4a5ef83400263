// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The insert effect's input: an audio file read as stereo frames at the render's sample rate,
// a buffer at a time. Mono files feed both channels; channels past the second are left out;
// other sample rates are converted. After the end of the file it delivers silence.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "media/AudioFile.h"
#include "media/RateConverter.h"

namespace render {

class InputAudio {
public:
    // Null with *error (naming the file) when it cannot be opened or is not audio.
    static std::unique_ptr<InputAudio> open(const std::string& path, double sampleRate, std::string* error);

    // Fills `frames` interleaved stereo frames. False (with error()) when reading fails.
    bool read(float* stereo, int frames);
    const std::string& error() const { return error_; }
    const platform::AudioFileInfo& info() const { return file_->info(); }

private:
    InputAudio() = default;
    // Reads up to `frames` stereo frames of the file's own rate into `out`; 0 at the end.
    int64_t readStereo(float* out, int64_t frames);

    std::unique_ptr<platform::AudioFile> file_;
    std::unique_ptr<platform::RateConverter> converter_;
    std::vector<float> raw_;      // file frames, the file's channel count
    std::vector<float> pending_;  // stereo frames at the file's rate not yet converted
    size_t pendingUsed_ = 0;      // frames of pending_ already consumed
    bool fileEnded_ = false;
    bool converterDrained_ = false;
    std::string error_;
};

}  // namespace render
