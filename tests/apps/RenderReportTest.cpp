// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "RenderReport.h"

// Checks what a render reports about its output: level figures, a summary line, warnings and a
// progress line. Blocks of samples go through LevelMeter::add, which accumulates over calls, and
// summaryLine and levelWarnings then read their figures from that same meter. Each test builds its
// own meter or progress line, so none depends on the order the tests run in.
TEST(RenderReport, MeterTakesPeakAndRmsOverBothChannels) {
    render::LevelMeter meter;
    const float first[] = {0.5f, -0.5f, 0.5f, -0.5f};
    const float second[] = {0.0f, -1.0f, 0.0f, 0.0f};
    meter.add(first, 4);
    meter.add(second, 4);
    EXPECT_DOUBLE_EQ(meter.peak(), 1.0);
    // The first block adds four squares of 0.25 and the second a single 1.0, so the sum is 2.0
    // over 8 samples and the RMS is 0.5. Dividing per block instead would give another figure.
    EXPECT_NEAR(meter.rms(), std::sqrt((4 * 0.25 + 1.0) / 8.0), 1e-12);
    EXPECT_TRUE(meter.finite());

    const float broken[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()};
    meter.add(broken, 2);
    EXPECT_FALSE(meter.finite());
    EXPECT_DOUBLE_EQ(meter.peak(), 1.0);  // non-finite samples do not poison the figures
}

// The figures sample by sample, as the meter once took them: its faster passes must give them
// to the last bit, or two renders of one file would print different levels.
namespace {
struct SampleBySampleMeter {
    double peak = 0.0, sumSquares = 0.0;
    int64_t clipped = 0, samples = 0;
    bool finite = true;
    void add(const std::vector<float>& block) {
        for (const float x : block) {
            const double v = x;
            // A NaN added to the sum would turn every later RMS into NaN, so such samples only
            // lower the flag, which nothing here raises again.
            if (!std::isfinite(v)) {
                finite = false;
                continue;
            }
            peak = std::max(peak, std::fabs(v));
            if (std::fabs(v) >= 1.0) ++clipped;
            sumSquares += v * v;
        }
        // The whole block counts, skipped samples too: the 37-sample block adds 35 squares to the
        // sum but 37 to the divisor.
        samples += static_cast<int64_t>(block.size());
    }
};
}  // namespace

TEST(RenderReport, MeterFiguresAreExactlyThoseTakenSampleBySample) {
    std::mt19937 random(7);
    std::uniform_real_distribution<float> level(-1.3f, 1.3f);
    // One meter runs through all the lengths, so each comparison covers everything added so far: 1
    // sample, then 513, then 550. The empty block must leave the figures as they were. It cannot
    // come first, as the reference RMS would then be 0/0, a NaN that equals nothing.
    render::LevelMeter meter;
    SampleBySampleMeter reference;
    // Blocks of odd and even lengths, loud ones that clip, and one with a NaN and an infinity
    // amid ordinary samples (only those two are left out).
    for (const int length : {1, 512, 37, 0, 4096, 3, 511}) {
        std::vector<float> block(static_cast<size_t>(length));
        for (float& x : block) x = level(random);
        if (length == 37) {
            block[5] = std::numeric_limits<float>::quiet_NaN();
            block[20] = -std::numeric_limits<float>::infinity();
        }
        meter.add(block.data(), length);
        reference.add(block);
        EXPECT_EQ(meter.peak(), reference.peak) << length;
        EXPECT_EQ(meter.clipped(), reference.clipped) << length;
        EXPECT_EQ(meter.finite(), reference.finite) << length;
        EXPECT_EQ(meter.rms(), std::sqrt(reference.sumSquares / static_cast<double>(reference.samples))) << length;
    }
    EXPECT_FALSE(meter.finite());
    EXPECT_GT(meter.clipped(), 0);
}

TEST(RenderReport, SummaryLineNamesFileLengthLevelsAndSpeed) {
    render::LevelMeter meter;
    const float half[] = {0.5f, 0.5f};
    meter.add(half, 2);
    // A constant 0.5 has the same peak and RMS, and 20*log10(0.5) is -6.02, printed as -6.0.
    EXPECT_EQ(render::summaryLine("out.wav", 8.0, 44100.0, meter, 25.04),
              "wrote out.wav: 8.00 s, 44100 Hz stereo float, peak -6.0 dBFS, RMS -6.0 dBFS, 25.0x real time");
    EXPECT_EQ(render::decibelText(0.0), "-inf dBFS");
    EXPECT_EQ(render::decibelText(1.0), "0.0 dBFS");
}

TEST(RenderReport, WarnsOfSilenceAndClipping) {
    struct Case {
        std::vector<float> samples;
        std::vector<std::string> warnings;
    };
    // The silence limit of -90 dBFS is an amplitude of about 3.2e-5. Full scale itself counts as
    // clipping, in either sign: 1.0, -1.0 and 1.5 make three, while -0.999 stays below.
    const std::vector<Case> cases = {
        {{0.0f, 0.0f}, {"warning: the output is silent (peak below -90.0 dBFS)"}},
        {{1e-5f, -1e-5f}, {"warning: the output is silent (peak below -90.0 dBFS)"}},  // -100 dBFS
        {{1e-4f, 0.5f}, {}},
        {{0.99f, -0.999f}, {}},
        {{1.0f, -1.0f, 1.5f, 0.2f}, {"warning: 3 samples clip (at or above full scale)"}},
    };
    for (const Case& c : cases) {
        render::LevelMeter meter;
        meter.add(c.samples.data(), static_cast<int64_t>(c.samples.size()));
        EXPECT_EQ(render::levelWarnings(meter), c.warnings) << c.samples[0];
    }
}

TEST(RenderReport, NoProgressLineOffTheTerminal) {
    FILE* stream = std::tmpfile();
    ASSERT_NE(stream, nullptr);
    render::ProgressLine progress(stream, false, 10.0);
    progress.update(5.0);
    progress.finish();
    // A position still at 0 shows that neither update nor finish wrote a byte.
    EXPECT_EQ(std::ftell(stream), 0L);
    std::fclose(stream);
}
