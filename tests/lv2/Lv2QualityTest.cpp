// SPDX-License-Identifier: GPL-3.0-or-later
// The engine quality through the LV2 plug-in: the latency port holds where an impulse comes out
// of the effect, in the quality chosen on the Quality port, and free-wheeling plays Studio.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "Lv2Rig.h"
#include "QualityChoice.h"

// Named: the suite is built as one unit with the host test.
namespace lv2_quality {

// The left channel's frame of largest magnitude.
long peakFrame(const std::vector<float>& stereo) {
    long best = 0;
    for (size_t i = 0; i < stereo.size() / 2; ++i)
        if (std::fabs(stereo[2 * i]) > std::fabs(stereo[2 * size_t(best)])) best = long(i);
    return best;
}

struct Measured {
    long delay;
    float told;
};

// The effect with its low-pass filter opened and without resonance (the impulse keeps its shape),
// `quality` and `freeWheeling` on their ports, an impulse at frame 1000 of 8192 in 256-frame runs.
Measured impulseThroughEffect(float quality, float freeWheeling) {
    Lv2Plugin p(kEffectUri, 48000.0);
    if (!p.ok()) return {-1, -1.0f};
    p.control("quality") = quality;
    p.control("free_wheeling") = freeWheeling;
    std::vector<float> input(8192, 0.0f), out;
    // The first run takes the controls as the patch has them; the filter's move is the second's.
    p.run(256, input.data(), input.data());
    p.control("vcf0_freq_k") = 1.0f;
    p.control("vcf0_regen_k") = 0.0f;
    input[1000] = 0.5f;
    for (uint32_t at = 0; at < input.size(); at += 256) {
        const std::vector<float> part = p.run(256, input.data() + at, input.data() + at);
        out.insert(out.end(), part.begin(), part.end());
    }
    return {peakFrame(out) - 1000, p.control("latency")};
}

}  // namespace lv2_quality

TEST(Lv2Quality, TheLatencyPortHoldsTheDelayOfTheQualityPlayed) {
    using corvan::plugin::latencyFrames;
    struct Case {
        float quality, freeWheeling;
        EngineQuality played;
    };
    for (const Case c :
         {Case{0, 0, EngineQuality::Live}, Case{1, 0, EngineQuality::Studio}, Case{0, 1, EngineQuality::Studio}}) {
        SCOPED_TRACE("quality " + std::to_string(c.quality) + ", free-wheeling " + std::to_string(c.freeWheeling));
        const lv2_quality::Measured m = lv2_quality::impulseThroughEffect(c.quality, c.freeWheeling);
        EXPECT_EQ(m.told, static_cast<float>(latencyFrames(c.played, true)));
        EXPECT_NEAR(double(m.delay), double(m.told), 2.0);
    }
}
