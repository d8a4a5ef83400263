// SPDX-License-Identifier: GPL-3.0-or-later
// corvan-render end to end: every factory preset and INIT, played with held notes and a few note,
// controller and pitch-wheel changes at frames no buffer size lines up with, renders to the same
// samples, bit for bit, whatever the host's buffer size. One test per preset, so they run side
// by side.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <bit>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "RenderRig.h"
#include "WavSamples.h"

namespace {

using namespace render_rig;

// The first is the reference the others are compared with.
constexpr int kBufferSizes[] = {256, 1, 17, 4096, 8192};
// Long enough for eight arpeggio steps, the held notes' release halfway and every event below;
// short enough that the one-frame render stays quick under the sanitizers.
constexpr const char* kSeconds = "1";

// A low note held for most of the render, short notes over it, the modulation wheel, a filter
// controller and the pitch wheel.
std::string midiFile() {
    return midiFileOf({
        {0, {0x90, 48, 90}},       {25, {0x90, 55, 80}},     {271, {0xB0, 1, 64}},   {487, {0x80, 55, 0}},
        {601, {0x90, 62, 100}},    {877, {0xB0, 74, 20}},    {1183, {0x80, 62, 0}},  {1333, {0x90, 59, 70}},
        {1541, {0xE0, 0x10, 0x50}}, {1747, {0x80, 59, 0}},   {1789, {0xB0, 1, 0}},   {1867, {0x80, 48, 0}},
    });
}

class BufferSizes : public ::testing::TestWithParam<FactoryPreset> {};

TEST_P(BufferSizes, EveryBufferSizeRendersTheSameSamples) {
    const std::string preset = GetParam().name;
    RenderRig rig;
    {
        std::ofstream(rig.path("events.mid"), std::ios::binary) << midiFile();
    }
    std::vector<std::string> args = {"--preset", presetReference(preset), "--midi", rig.path("events.mid"),
                                     "--notes", "60,67", "--seconds", kSeconds, "--seed", "7"};
    if (GetParam().effect) {
        ASSERT_TRUE(rig.writeInput(rig.path("input.wav")));
        args.insert(args.end(), {"--effect", "--input", rig.path("input.wav")});
    }
    std::vector<float> reference;
    for (const int frames : kBufferSizes) {
        const std::string out = rig.path("buffer" + std::to_string(frames) + ".wav");
        std::vector<std::string> withBuffer = args;
        withBuffer.insert(withBuffer.end(), {"--buffer", std::to_string(frames), "-o", out});
        std::string err;
        const int code = rig.run(withBuffer, nullptr, &err);
        ASSERT_EQ(code, 0) << preset << ", buffer " << frames << ": " << err;
        const std::vector<float> rendered = wavSamples(out);
        if (reference.empty()) {
            reference = rendered;
            // Silence would match at any buffer size and prove nothing.
            float peak = 0.0f;
            for (float x : reference) peak = std::max(peak, std::abs(x));
            ASSERT_GT(peak, 1e-3f) << preset << " rendered silence";
            continue;
        }
        ASSERT_EQ(rendered.size(), reference.size()) << preset << ", buffer " << frames;
        for (size_t i = 0; i < rendered.size(); ++i) {
            if (std::bit_cast<uint32_t>(rendered[i]) == std::bit_cast<uint32_t>(reference[i])) continue;
            FAIL() << preset << ": with " << frames << "-frame buffers the output first differs from the "
                   << kBufferSizes[0] << "-frame render at frame " << i / 2 << " (" << (i % 2 ? "right" : "left")
                   << " " << rendered[i] << " instead of " << reference[i] << ")";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(FactoryPresets, BufferSizes, ::testing::ValuesIn(kFactoryPresets), testName);
INSTANTIATE_TEST_SUITE_P(RootPresets, BufferSizes, ::testing::Values(kInitPreset), testName);

TEST(BufferSizesPresetList, CoversEveryFactoryPreset) {
    RenderRig rig;
    std::string out, err;
    ASSERT_EQ(rig.run({"--list-presets"}, &out, &err), 0) << err;
    std::set<std::string> listed;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
        const size_t tab = line.find('\t');
        if (tab == std::string::npos || line.compare(0, tab, "-1") == 0) continue;  // "-1" is the separator entry
        listed.insert(line.substr(tab + 1));
    }
    std::set<std::string> covered;
    for (const FactoryPreset& p : kFactoryPresets) covered.insert(p.name);
    EXPECT_EQ(listed, covered);
}

}  // namespace
