// SPDX-License-Identifier: GPL-3.0-or-later
// corvan-render end to end: a patch that rests while nothing can be heard sounds exactly as one
// that computes every block. Every factory preset and INIT plays a phrase with long silences (a
// chord, a controller change and a pitch bend while nothing sounds, lone notes after them), at
// host buffers of 1, 17, 256 and 8192 frames, with resting on and off (--no-rest); all eight
// renders must match the first bit for bit. One test per preset, so they run side by side.

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <iterator>
#include <cstdint>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "RenderRig.h"
#include "WavSamples.h"

namespace {

using namespace render_rig;

constexpr int kBufferSizes[] = {256, 1, 17, 8192};
constexpr const char* kSeconds = "4";

// 1920 ticks a second. The chord is let go at 0.3 s; the wheel moves at 1.5 s and the pitch
// bends at 2.7 s, both while most presets rest; lone notes at 2.0 s and 3.0 s wake them.
std::string restingPhrase() {
    return midiFileOf({
        {0, {0x90, 60, 100}},
        {40, {0x90, 64, 90}},
        {576, {0x80, 60, 0}},
        {577, {0x80, 64, 0}},
        {2880, {0xB0, 1, 64}},
        {3841, {0x90, 67, 80}},
        {4321, {0x80, 67, 0}},
        {5185, {0xE0, 0x00, 0x50}},
        {5761, {0x90, 55, 110}},
        {6050, {0x80, 55, 0}},
    });
}

// The frames the render rested, from its verbose report; -1 when the report has no such line.
long long restedFrames(const std::string& err) {
    std::smatch m;
    static const std::regex line("the patch rested ([0-9]+) of ([0-9]+) frames");
    return std::regex_search(err, m, line) ? std::stoll(m[1].str()) : -1;
}

class Resting : public ::testing::TestWithParam<FactoryPreset> {};

TEST_P(Resting, RestingOnAndOffRenderTheSameSamplesAtEveryBufferSize) {
    const std::string preset = GetParam().name;
    RenderRig rig;
    {
        std::ofstream(rig.path("phrase.mid"), std::ios::binary) << restingPhrase();
    }
    std::vector<std::string> args = {"--preset", presetReference(preset), "--midi", rig.path("phrase.mid"),
                                     "--seconds", kSeconds, "--seed", "7", "--verbose"};
    if (GetParam().effect) {
        ASSERT_TRUE(rig.writeInput(rig.path("input.wav")));
        args.insert(args.end(), {"--effect", "--input", rig.path("input.wav")});
    }
    std::vector<float> reference;
    std::string referenceName;
    long long restedAt256 = 0;
    for (const int frames : kBufferSizes) {
        for (const bool rest : {true, false}) {
            const std::string name = std::to_string(frames) + (rest ? "-frame buffers" : "-frame buffers, --no-rest");
            const std::string out = rig.path("b" + std::to_string(frames) + (rest ? "r" : "n") + ".wav");
            std::vector<std::string> run = args;
            run.insert(run.end(), {"--buffer", std::to_string(frames), "-o", out});
            if (!rest) run.push_back("--no-rest");
            std::string err;
            ASSERT_EQ(rig.run(run, nullptr, &err), 0) << preset << ", " << name << ": " << err;
            const long long rested = restedFrames(err);
            ASSERT_GE(rested, 0) << preset << ": no rest report in\n" << err;
            if (reference.empty()) restedAt256 = rested;
            // Where a rest begins is the same at every buffer size, on or off.
            EXPECT_EQ(rested, restedAt256) << preset << ", " << name;
            const std::vector<float> rendered = wavSamples(out);
            if (reference.empty()) {
                reference = rendered;
                referenceName = name;
                continue;
            }
            ASSERT_EQ(rendered.size(), reference.size()) << preset << ", " << name;
            for (size_t i = 0; i < rendered.size(); ++i) {
                if (std::bit_cast<uint32_t>(rendered[i]) == std::bit_cast<uint32_t>(reference[i])) continue;
                FAIL() << preset << ": with " << name << " the output first differs from the render with "
                       << referenceName << " at frame " << i / 2 << " (" << (i % 2 ? "right" : "left") << " "
                       << rendered[i] << " instead of " << reference[i] << "); rested " << rested << " frames";
            }
        }
    }
    RecordProperty("rested_frames", std::to_string(restedAt256));
    std::printf("%s rested %lld frames\n", preset.c_str(), restedAt256);
    // The plainest patch must rest between its notes, or this test compares nothing.
    if (preset == kInitPreset.name) {
        EXPECT_GT(restedAt256, 8192) << "INIT hardly rested";
    }
}

// Seven suites of four presets: ctest runs a suite a process, so they run side by side.
constexpr size_t kPerSuite = 4;
static_assert(std::size(kFactoryPresets) <= 7 * kPerSuite);
auto presetsFrom(size_t first) {
    const size_t end = std::min(first + kPerSuite, std::size(kFactoryPresets));
    return ::testing::ValuesIn(kFactoryPresets + first, kFactoryPresets + end);
}
INSTANTIATE_TEST_SUITE_P(FactoryPresets1, Resting, presetsFrom(0), testName);
INSTANTIATE_TEST_SUITE_P(FactoryPresets2, Resting, presetsFrom(4), testName);
INSTANTIATE_TEST_SUITE_P(FactoryPresets3, Resting, presetsFrom(8), testName);
INSTANTIATE_TEST_SUITE_P(FactoryPresets4, Resting, presetsFrom(12), testName);
INSTANTIATE_TEST_SUITE_P(FactoryPresets5, Resting, presetsFrom(16), testName);
INSTANTIATE_TEST_SUITE_P(FactoryPresets6, Resting, presetsFrom(20), testName);
INSTANTIATE_TEST_SUITE_P(FactoryPresets7, Resting, presetsFrom(24), testName);
INSTANTIATE_TEST_SUITE_P(RootPresets, Resting, ::testing::Values(kInitPreset), testName);

}  // namespace
