// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Which output channels of a block are silent, for the formats' silence reports (CLAP's constant
// mask, VST3's silence flags): a host skips the work after a silent channel.

#include <cstdint>

namespace corvan::plugin {

// Bit c set for each of the first `count` (at most 64) channels whose `frames` samples are all zero.
inline uint64_t silentChannels(const float* const* channels, uint32_t count, uint32_t frames) {
    uint64_t mask = 0;
    for (uint32_t c = 0; c < count && c < 64; ++c) {
        const float* samples = channels[c];
        if (!samples) continue;
        uint32_t i = 0;
        while (i < frames && samples[i] == 0.0f) ++i;
        if (i == frames) mask |= uint64_t(1) << c;
    }
    return mask;
}

}  // namespace corvan::plugin
