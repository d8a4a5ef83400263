// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

#include "RenderReport.h"

TEST(RenderReport, MeterTakesPeakAndRmsOverBothChannels) {
    render::LevelMeter meter;
    const float first[] = {0.5f, -0.5f, 0.5f, -0.5f};
    const float second[] = {0.0f, -1.0f, 0.0f, 0.0f};
    meter.add(first, 4);
    meter.add(second, 4);
    EXPECT_DOUBLE_EQ(meter.peak(), 1.0);
    EXPECT_NEAR(meter.rms(), std::sqrt((4 * 0.25 + 1.0) / 8.0), 1e-12);
    EXPECT_TRUE(meter.finite());

    const float broken[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()};
    meter.add(broken, 2);
    EXPECT_FALSE(meter.finite());
    EXPECT_DOUBLE_EQ(meter.peak(), 1.0);  // non-finite samples do not poison the figures
}

TEST(RenderReport, SummaryLineNamesFileLengthLevelsAndSpeed) {
    render::LevelMeter meter;
    const float half[] = {0.5f, 0.5f};
    meter.add(half, 2);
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
    EXPECT_EQ(std::ftell(stream), 0L);
    std::fclose(stream);
}
