// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The samples of a rendered sound file, for tests that compare what a program wrote.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "media/AudioFile.h"

// The interleaved stereo samples of FILE; empty (and a failed expectation) when it cannot be read.
inline std::vector<float> wavSamples(const std::string& file) {
    std::string error;
    auto wav = platform::AudioFile::openRead(file, &error);
    EXPECT_TRUE(wav) << error;
    if (!wav) return {};
    std::vector<float> frames(2 * static_cast<size_t>(wav->info().frames));
    wav->readFrames(frames.data(), wav->info().frames);
    return frames;
}
