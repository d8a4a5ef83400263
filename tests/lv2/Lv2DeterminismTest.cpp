// SPDX-License-Identifier: GPL-3.0-or-later
// The plug-in renders bit for bit the same samples from the same state and the same input, with
// no seed given (CORVAN_SEED unset, as in a user's host): two fresh instances in one process, and
// fresh instances in two processes of their own (other addresses, another time, another pid).
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "Lv2Rig.h"
#include "Signal.h"
#include "TempDir.h"

CORVAN_LV2_LEAK_SUPPRESSIONS

namespace {

constexpr double kRate = 48000.0;
constexpr uint32_t kBlock = 512;
constexpr uint32_t kBlocks = 120;  // 1.28 s

// A state and what the host plays into it. `preset` empty: the state an instance starts with.
struct Case {
    const char* uri;
    const char* preset;
};

// The sources of randomness each reaches: the ladder filters' dither and drift (every patch), the
// random arpeggio, the noise generator, the filter bank's dither, and the effect's input path.
const Case kCases[] = {
    {kInstrumentUri, ""},
    {kInstrumentUri, "ARPEGGIO: RANDOM SPARKLES"},
    {kInstrumentUri, "EFFECTS: NOISE SWEEP"},
    {kInstrumentUri, "TUTORIAL: K47A FIXED FILTER BANK"},
    {kEffectUri, "TEMPLATES: DEVUDARUVID LPF EFFECT"},
};

std::string nameOf(const Case& c) {
    return std::string(std::strcmp(c.uri, kEffectUri) == 0 ? "effect " : "instrument ") + c.preset;
}

// The test host's world without the seed its rig gives every other test.
Lv2World& unseededWorld() {
    Lv2World& world = Lv2World::get();
    ::unsetenv("CORVAN_SEED");
    return world;
}

std::string presetUri(const Case& c) {
    for (const auto& [uri, label] : unseededWorld().presets(c.uri))
        if (label == c.preset) return uri;
    return {};
}

// The host's side of one block: transport, a chord, pitch bend, mod wheel, sustain and releases,
// and a sine into the effect.
void drive(Lv2Plugin& p, uint32_t block, std::vector<float>& input) {
    if (block == 0) {
        p.position(0, 120.0, 0.0, 1.0f);
        for (uint8_t note : {57, 60, 64}) p.midi(7 * note % kBlock, {0x90, note, static_cast<uint8_t>(note + 30)});
    }
    if (block == 20) p.midi(100, {0xE0, 0x00, 0x50});  // bend up
    if (block == 30) p.midi(3, {0xB0, 0x01, 90});      // mod wheel
    if (block == 40) p.midi(0, {0xB0, 0x40, 127});     // sustain on
    if (block == 60)
        for (uint8_t note : {57, 60, 64}) p.midi(note, {0x80, note, 0});
    if (block == 70) p.midi(200, {0x90, 69, 127});
    if (block == 100) p.midi(511, {0xB0, 0x40, 0});  // sustain off: every note ends
    for (uint32_t i = 0; i < kBlock; ++i)
        input[i] = 0.5f * static_cast<float>(std::sin(2.0 * M_PI * 220.0 * (block * kBlock + i) / kRate));
}

// A fresh instance, or several run block by block side by side, each given the case's state and
// the same driving; their stereo output, interleaved.
std::vector<std::vector<float>> renderFresh(const Case& c, int instances) {
    unseededWorld();
    const std::string uri = *c.preset ? presetUri(c) : std::string();
    std::vector<std::unique_ptr<Lv2Plugin>> plugins;
    std::vector<std::vector<float>> out(static_cast<size_t>(instances));
    for (int i = 0; i < instances; ++i) {
        plugins.push_back(std::make_unique<Lv2Plugin>(c.uri, kRate));
        if (!plugins.back()->ok()) return {};
        if (*c.preset && (uri.empty() || !plugins.back()->loadPreset(uri))) return {};
    }
    std::vector<float> input(kBlock);
    for (uint32_t b = 0; b < kBlocks; ++b)
        for (int i = 0; i < instances; ++i) {
            drive(*plugins[i], b, input);
            const std::vector<float> part = plugins[i]->run(kBlock, input.data(), input.data());
            out[i].insert(out[i].end(), part.begin(), part.end());
        }
    return out;
}

// Empty when the two are the same to the bit; else where they part and by how much.
std::string differences(const std::vector<float>& a, const std::vector<float>& b) {
    if (a.size() != b.size()) return "lengths " + std::to_string(a.size()) + " and " + std::to_string(b.size());
    if (std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0) return {};
    size_t first = a.size();
    double peak = 0.0;
    for (size_t i = 0; i < a.size(); ++i) {
        if (std::memcmp(&a[i], &b[i], sizeof(float)) == 0) continue;
        first = std::min(first, i);
        peak = std::max(peak, std::fabs(static_cast<double>(a[i]) - b[i]));
    }
    return "first difference at frame " + std::to_string(first / 2) + ", at most " +
           std::to_string(20.0 * std::log10(peak)) + " dBFS";
}

void expectAudible(const std::vector<float>& render) {
    EXPECT_TRUE(measure::allFinite(render));
    EXPECT_GT(measure::rms(render), 1e-3);
}

TEST(Lv2Determinism, TwoFreshInstancesInOneProcessRenderTheSameSamples) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(nameOf(c));
        const std::vector<std::vector<float>> both = renderFresh(c, 2);
        ASSERT_EQ(both.size(), 2u);
        expectAudible(both[0]);
        EXPECT_EQ(differences(both[0], both[1]), "");
    }
}

// ---------------------------------------------------------------------------------------------
// Two processes

std::string fileOf(const std::string& folder, int run, size_t c) {
    return folder + "/run" + std::to_string(run) + "-case" + std::to_string(c) + ".f32";
}

// Run as a child of its own: renders every case into a fresh instance and writes the samples.
[[noreturn]] void renderEveryCaseInto(const std::string& folder, int run) {
    bool written = true;
    for (size_t c = 0; c < std::size(kCases); ++c) {
        const std::vector<std::vector<float>> one = renderFresh(kCases[c], 1);
        std::ofstream file(fileOf(folder, run, c), std::ios::binary);
        if (one.size() == 1)
            file.write(reinterpret_cast<const char*>(one[0].data()), static_cast<std::streamsize>(one[0].size() * 4));
        written = written && one.size() == 1 && file.good();
    }
    // The user folders this process made for its instances.
    std::error_code ignored;
    std::filesystem::remove_all(Lv2World::get().dataDir, ignored);
    std::_Exit(written ? 0 : 1);
}

std::vector<float> readSamples(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    const std::vector<char> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    std::vector<float> samples(bytes.size() / sizeof(float));
    std::memcpy(samples.data(), bytes.data(), samples.size() * sizeof(float));
    return samples;
}

TEST(Lv2Determinism, FreshInstancesInTwoProcessesRenderTheSameSamples) {
    // Each child is this program run again (fork and exec) up to its render; it finds the folder
    // its parent made in the environment it inherits.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    constexpr const char* kFolderVariable = "CORVAN_DETERMINISM_FOLDER";
    std::optional<TempDir> made;
    if (!::getenv(kFolderVariable)) {
        made.emplace("corvan-determinism");
        ::setenv(kFolderVariable, made->path.c_str(), 1);
    }
    const std::string folder = ::getenv(kFolderVariable);
    for (int run = 0; run < 2; ++run)
        EXPECT_EXIT(renderEveryCaseInto(folder, run), ::testing::ExitedWithCode(0), "") << "run " << run;
    ::unsetenv(kFolderVariable);

    for (size_t c = 0; c < std::size(kCases); ++c) {
        SCOPED_TRACE(nameOf(kCases[c]));
        const std::vector<float> first = readSamples(fileOf(folder, 0, c));
        expectAudible(first);
        EXPECT_EQ(differences(first, readSamples(fileOf(folder, 1, c))), "");
        // And this process, where other instances came before.
        const std::vector<std::vector<float>> here = renderFresh(kCases[c], 1);
        ASSERT_EQ(here.size(), 1u);
        EXPECT_EQ(differences(first, here[0]), "") << "this process";
    }
}

}  // namespace
