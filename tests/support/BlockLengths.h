// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Any block length a host picks gives the samples of 256-frame blocks: the engine cuts its slices
// at the events' frames, not at the host's block edges. Measured bit-identical; 1e-6 (-120 dB)
// still catches an event moved by a frame. The CLAP and VST3 host tests share the table.

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <vector>

#include "Signal.h"
#include "StereoRender.h"

inline constexpr uint32_t kReferenceBlockLength = 256;
// One frame, a few, a prime, a length that is no power of two, and longer than most hosts run.
inline constexpr uint32_t kBlockLengths[] = {1, 8, 17, 1000, 8192};

// `render(block)` plays the same events from the same state in blocks of that many frames.
inline void expectTheSameOutputAtEveryBlockLength(const std::function<std::vector<float>(uint32_t)>& render) {
    const std::vector<float> reference = render(kReferenceBlockLength);
    ASSERT_GT(measure::rms(reference), 0.01);
    for (const uint32_t block : kBlockLengths) {
        SCOPED_TRACE(block);
        EXPECT_LE(maxDifference(render(block), reference), 1e-6);
    }
}
