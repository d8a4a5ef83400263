// SPDX-License-Identifier: GPL-3.0-or-later
#include "InputAudio.h"

#include <algorithm>
#include <cmath>

namespace render {

namespace {
// Delivers a file as stereo blocks of whatever size the caller asks for, reading it in pieces of
// at most this many frames. At equal rates the frames go straight to the caller; otherwise they
// pass through a pending buffer into the converter, which may take and give different amounts on
// each call. Two flags carry the end across calls: one says the file is exhausted, the other that
// the converter has given its last frame.
constexpr int64_t kChunkFrames = 1024;
}

std::unique_ptr<InputAudio> InputAudio::open(const std::string& path, double sampleRate, std::string* error) {
    std::string why;
    std::unique_ptr<platform::AudioFile> file = platform::AudioFile::openRead(path, &why);
    if (!file) {
        if (error) *error = "cannot read input file '" + path + "': " + why;
        return nullptr;
    }
    const platform::AudioFileInfo& info = file->info();
    // Written as a negated comparison so that a NaN rate is refused too.
    if (info.channels < 1 || !(info.sampleRate > 0.0)) {
        if (error) *error = "cannot read input file '" + path + "': no audio channels";
        return nullptr;
    }
    std::unique_ptr<InputAudio> input(new InputAudio());
    if (std::fabs(info.sampleRate - sampleRate) > 1e-6) {
        // Two channels whatever the file has, because readStereo() has already made the frames
        // stereo.
        input->converter_ = std::make_unique<platform::RateConverter>(2, info.sampleRate, sampleRate);
        if (!input->converter_->valid()) {
            if (error) *error = "cannot convert input file '" + path + "': " + input->converter_->error();
            return nullptr;
        }
    }
    input->raw_.resize(static_cast<size_t>(kChunkFrames * info.channels));
    input->file_ = std::move(file);
    return input;
}

int64_t InputAudio::readStereo(float* out, int64_t frames) {
    const int channels = file_->info().channels;
    int64_t done = 0;
    while (done < frames && !fileEnded_) {
        const int64_t want = std::min(kChunkFrames, frames - done);
        const int64_t got = file_->readFrames(raw_.data(), want);
        if (got < 0) {
            error_ = file_->lastError();
            return -1;
        }
        if (got == 0) {
            fileEnded_ = true;
            break;
        }
        for (int64_t f = 0; f < got; ++f) {
            const float* in = raw_.data() + f * channels;
            out[2 * (done + f)] = in[0];
            out[2 * (done + f) + 1] = channels > 1 ? in[1] : in[0];
        }
        done += got;
    }
    return done;
}

bool InputAudio::read(float* stereo, int frames) {
    // Silence goes in first, so whatever the file or converter does not fill is already right.
    std::fill(stereo, stereo + 2 * static_cast<size_t>(frames), 0.0f);
    if (!converter_) return readStereo(stereo, frames) >= 0;

    int64_t written = 0;
    while (written < frames && !converterDrained_) {
        // Refills only once every pending frame is consumed. With 2500 frames in the file the
        // refills bring 1024, 1024 and 452, and the last one also finds the end.
        if (pendingUsed_ * 2 >= pending_.size() && !fileEnded_) {
            pending_.resize(2 * static_cast<size_t>(kChunkFrames));
            const int64_t got = readStereo(pending_.data(), kChunkFrames);
            if (got < 0) return false;
            pending_.resize(2 * static_cast<size_t>(got));
            pendingUsed_ = 0;
        }
        const int64_t available = static_cast<int64_t>(pending_.size() / 2 - pendingUsed_);
        platform::RateConverter::Result result;
        // The end is announced only after the pending frames are used up, with a null input; those
        // calls draw out what the converter still holds.
        if (!converter_->process(available > 0 ? pending_.data() + 2 * pendingUsed_ : nullptr, available,
                                 stereo + 2 * written, frames - written, fileEnded_ && available == 0, result)) {
            error_ = converter_->error();
            return false;
        }
        pendingUsed_ += static_cast<size_t>(result.inputUsed);
        written += result.outputWritten;
        // With all input given and nothing more produced the converter is empty.
        if (fileEnded_ && available == 0 && result.outputWritten == 0) converterDrained_ = true;
    }
    return true;
}

}  // namespace render
