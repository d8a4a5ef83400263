// SPDX-License-Identifier: GPL-3.0-or-later
// The effect processing in place: hosts often hand it one buffer per channel as both input and
// output. It must play exactly as with separate buffers, for blocks shorter and longer than the
// stretch it renders at a time, and with its bypass gliding (which mixes in the dry input).

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <vector>

#include "Lv2Rig.h"
#include "Signal.h"

CORVAN_LV2_LEAK_SUPPRESSIONS

namespace {

constexpr double kRate = 48000.0;
constexpr uint32_t kTotal = 60000;
// The bypass is off over this stretch of frames (it glides over 10 ms at each end).
constexpr uint32_t kBypassFrom = 25000, kBypassTo = 45000;

// Two tones and a little noise (a fixed generator, so both instances get the same input).
std::array<std::vector<float>, 2> testInput() {
    std::array<std::vector<float>, 2> in;
    uint32_t noise = 12345;
    for (int c = 0; c < 2; ++c) {
        in[c].resize(kTotal);
        for (uint32_t i = 0; i < kTotal; ++i) {
            noise = noise * 1664525u + 1013904223u;
            const double t = static_cast<double>(i) / kRate;
            in[c][i] = static_cast<float>(0.3 * std::sin(2.0 * M_PI * (c ? 330.0 : 220.0) * t) +
                                          0.2 * std::sin(2.0 * M_PI * 1870.0 * t) +
                                          0.05 * (static_cast<double>(noise >> 8) / 8388608.0 - 1.0));
        }
    }
    return in;
}

// Plays the input through a fresh effect in blocks of the given lengths (repeated until the end),
// in place (one buffer per channel for input and output) or not; returns each channel's output.
std::array<std::vector<float>, 2> play(const std::array<std::vector<float>, 2>& input,
                                       const std::vector<uint32_t>& blocks, bool inPlace) {
    std::array<std::vector<float>, 2> output;
    Lv2Plugin effect(kEffectUri, kRate);
    EXPECT_TRUE(effect.ok());
    if (!effect.ok()) return output;
    uint32_t longest = 0;
    for (uint32_t b : blocks) longest = std::max(longest, b);
    std::array<std::vector<float>, 2> in, out;
    for (int c = 0; c < 2; ++c) {
        in[c].assign(longest, 0.0f);
        out[c] = inPlace ? std::vector<float>() : std::vector<float>(longest, 0.0f);
        float* audioOut = inPlace ? in[c].data() : out[c].data();
        lilv_instance_connect_port(effect.instance(), effect.port(c ? "in_right" : "in_left"), in[c].data());
        lilv_instance_connect_port(effect.instance(), effect.port(c ? "out_right" : "out_left"), audioOut);
    }
    for (uint32_t done = 0, k = 0; done < kTotal; ++k) {
        const uint32_t n = std::min(blocks[k % blocks.size()], kTotal - done);
        effect.control("enabled") = done >= kBypassFrom && done < kBypassTo ? 0.0f : 1.0f;
        for (int c = 0; c < 2; ++c) std::copy(&input[c][done], &input[c][done] + n, in[c].begin());
        effect.runInPlace(n);
        for (int c = 0; c < 2; ++c) {
            const std::vector<float>& result = inPlace ? in[c] : out[c];
            output[c].insert(output[c].end(), result.begin(), result.begin() + n);
        }
        done += n;
    }
    return output;
}

// Both instances draw from the same seed (CORVAN_SEED, set by the rig), so the samples are the
// same bit for bit; any read of an input sample after its output was written shows.
TEST(Lv2InPlace, OneBufferForInputAndOutputPlaysAsSeparateBuffers) {
    const auto input = testInput();
    struct Case {
        const char* name;
        std::vector<uint32_t> blocks;
    };
    // 8192 frames is the stretch the effect renders at a time; 20000 takes three of them.
    const std::vector<Case> cases = {
        {"64", {64}},
        {"1000", {1000}},
        {"20000", {20000}},
        {"mixed, around the stretch", {1, 8191, 8192, 8193, 64, 20000, 1000}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto separate = play(input, c.blocks, false);
        const auto shared = play(input, c.blocks, true);
        for (int ch = 0; ch < 2; ++ch) {
            SCOPED_TRACE(ch ? "right" : "left");
            ASSERT_EQ(separate[ch].size(), kTotal);
            ASSERT_EQ(shared[ch].size(), kTotal);
            EXPECT_GT(measure::rms(separate[ch]), 0.05);
            size_t differing = 0, first = kTotal;
            for (size_t i = 0; i < kTotal; ++i)
                if (std::memcmp(&separate[ch][i], &shared[ch][i], sizeof(float)) != 0) {
                    if (!differing++) first = i;
                }
            EXPECT_EQ(differing, 0u) << "first at frame " << first << ": " << separate[ch][first] << " apart, "
                                     << shared[ch][first] << " in place";
        }
    }
}

}  // namespace
