// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The arpeggiator steps at the tempo the host gives: 1.5 s of ACID SEQUENCE's sixteenths are 12
// steps at 120 BPM and 6 at 60, in either half of a 3 s render (as the LV2 plug-in's test counts
// them). The CLAP and VST3 host tests share the check.

#include <gtest/gtest.h>

#include <cstddef>
#include <functional>
#include <utility>
#include <vector>

#include "StereoRender.h"

// `play(bpm)`: 144000 frames at 48 kHz of ACID SEQUENCE, key 57 held from frame 0, in 512-frame
// blocks, the host's tempo at bpm.
inline void expectArpeggioStepsAtTheHostTempo(const std::function<std::vector<float>(double)>& play) {
    for (const double bpm : {120.0, 60.0}) {
        SCOPED_TRACE(bpm);
        const std::vector<float> out = channel(play(bpm), 0);
        for (const auto& [from, to] : {std::pair<size_t, size_t>{0, 72100}, {72100, 144000}})
            EXPECT_NEAR(countOnsets(slice(out, from, to), 48000.0), 1.5 * bpm / 60.0 * 4, 1.0) << from;
    }
}
