// SPDX-License-Identifier: GPL-3.0-or-later
// Every factory preset comes to a full rest once its notes have ended and its tail has died
// away: a chord (for the effect template, a host tone through the bridge), then silence, until
// the whole patch stands still within a bounded time; a chord then wakes it. A twin computing
// its resting blocks must give the same bits all along. A patch that still sounds after the bound
// (a drone) is shown to sound instead. With no key at all, a preset rests at once at whatever
// rate a host runs it. When a preset stays awake, the failure names the heard nodes that are not
// at rest.

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "PatchRig.h"
#include "Signal.h"
#include "WakeReport.h"
#include "foundation/RandomSource.h"

namespace fs = std::filesystem;

namespace {

constexpr float kRate = 44100.0f;
constexpr int kBuffer = 256;
// From the last key up (or the end of the host's tone) to the full rest, at most: the longest
// echo's feedback dies away below its floor in about 28 s.
constexpr double kRestWithinSeconds = 30.0;

// Presets that sound with no key down, so they never fall silent: an oscillator wired to the
// output through a filter alone, and the effect template, whose filter's dither (-100 dB) reaches
// the output whatever comes in.
const std::set<std::string> kDrones = {"SIGNAL FLOW PART 1", "DEVUDARUVID LPF EFFECT"};

struct Preset {
    std::string bank, name, path;
};
void PrintTo(const Preset& p, std::ostream* os) { *os << p.bank << "/" << p.name; }

std::vector<Preset> factoryPresets() {
    const fs::path root = fs::path(CORVAN_SOURCE_DIR) / "Resources/presets";
    std::vector<Preset> found;
    for (const auto& entry : fs::recursive_directory_iterator(root))
        if (entry.is_regular_file() && entry.path().extension() == ".crvp")
            found.push_back({entry.path().parent_path() == root ? "" : entry.path().parent_path().filename().string(),
                             entry.path().stem().string(), entry.path().string()});
    std::sort(found.begin(), found.end(), [](const Preset& a, const Preset& b) { return a.path < b.path; });
    return found;
}

std::string testName(const testing::TestParamInfo<Preset>& info) {
    std::string s = (info.param.bank.empty() ? "ROOT" : info.param.bank) + "_" + info.param.name;
    for (char& c : s)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    return s;
}

struct PresetPlayer {
    PatchRig rig{false};
    CorvanGraph* g = nullptr;
    bool effect = false;

    PresetPlayer(const Preset& preset, bool resting) : effect(preset.bank == "TEMPLATES") {
        platform::seedRandom(2024);
        rig.start();
        rig.setRate(kRate);
        if (rig.loadPresetForRender(preset.path, resting)) g = rig.graph.get();
    }

    // One host buffer; the effect template hears `level` of a 220 Hz tone, its bridge's output
    // comes back. Interleaved stereo.
    std::vector<float> buffer(float level) {
        if (!effect) return rig.render(kBuffer, kBuffer);
        std::vector<float> host(2 * kBuffer), silence(2 * kBuffer, 0.0f), main(2 * kBuffer), out(2 * kBuffer),
            unused(2 * kBuffer);
        for (int i = 0; i < kBuffer; ++i)
            host[2 * i] = host[2 * i + 1] =
                level * static_cast<float>(std::sin(2.0 * M_PI * 220.0 * (rig.sampleTime + i) / kRate));
        rig.sampleTime += kBuffer;
        g->bufferStart(kBuffer, 0, rig.sampleTime, 0, 0.0, 0.0, false, false, 0.0);
        for (int at = 0; at < kBuffer; at += g->globals.hostFramesPerBlock) {
            const size_t o = 2 * static_cast<size_t>(at);
            g->result(at == 0, host.data() + o, silence.data() + o, main.data() + o, out.data() + o, unused.data() + o);
        }
        return out;
    }

    // A chord (the effect template hears the host's tone instead).
    void press() {
        if (!effect)
            for (int v = 0; v < 3; ++v) rig.vizer->voiceOn(v, 55.0f + 4.0f * static_cast<float>(v), 0.8f);
    }
    void release() {
        if (!effect)
            for (int v = 0; v < 3; ++v) rig.vizer->voiceOff(v);
    }
};

class RestingPresets : public testing::TestWithParam<Preset> {};

// What a player rendered: a chord, the silence up to the full rest (or the bound), two seconds
// more, a chord that wakes it and three seconds of its tail (the longest echo comes back in it).
struct Script {
    std::vector<float> out, lastBuffer;
    int buffersToRest = -1;  // -1: no rest within the bound
    bool restingAfter = false, wokeByItself = false, wokeToTheChord = false;
    std::string awake;
};

Script runScript(const Preset& preset, bool resting) {
    Script run;
    PresetPlayer player(preset, resting);
    if (!player.g) return run;
    auto buffer = [&](float level) {
        run.lastBuffer = player.buffer(level);
        run.out.insert(run.out.end(), run.lastBuffer.begin(), run.lastBuffer.end());
    };
    auto chord = [&] {
        player.press();
        for (int b = 0; b < static_cast<int>(0.5 * kRate) / kBuffer; ++b) buffer(0.3f);
        player.release();
    };
    chord();
    const int bound = static_cast<int>(kRestWithinSeconds * kRate) / kBuffer;
    for (int waited = 0; waited < bound && run.buffersToRest < 0; ++waited) {
        buffer(0.0f);
        if (player.g->isResting()) run.buffersToRest = waited + 1;
    }
    if (run.buffersToRest < 0) {
        run.awake = wakeReport(*player.g);
        return run;
    }
    for (int b = 0; b < static_cast<int>(2.0 * kRate) / kBuffer; ++b) {
        buffer(0.0f);
        run.wokeByItself = run.wokeByItself || !player.g->isResting();
    }
    if (run.wokeByItself) run.awake = wakeReport(*player.g);
    chord();
    run.wokeToTheChord = !player.g->isResting();
    for (int b = 0; b < static_cast<int>(3.0 * kRate) / kBuffer; ++b) buffer(0.0f);
    return run;
}

// Beside it, a twin that computes its resting blocks (--no-rest): both must give the same bits
// all along, through the rest and the chord that wakes it. (One after the other: the players
// draw from the thread's random source.)
TEST_P(RestingPresets, ComeToAFullRestOnceTheirNotesHaveEnded) {
    const Script on = runScript(GetParam(), true);
    ASSERT_FALSE(on.out.empty()) << "the preset did not load";
    if (kDrones.count(GetParam().name)) {
        // Not silent: the last buffer before the bound still carries sound.
        EXPECT_EQ(on.buffersToRest, -1) << "a drone rested";
        EXPECT_GT(measure::peak(on.lastBuffer, 0), 1e-6) << "the drone fell silent: it should rest";
        std::printf("still sounding after %.0f s: RMS %.1f dBFS\n", kRestWithinSeconds,
                    20.0 * std::log10(std::max(measure::rms(on.lastBuffer, 0), 1e-30)));
        return;
    }
    ASSERT_GT(on.buffersToRest, 0) << "still awake " << kRestWithinSeconds << " s after the notes ended:\n" << on.awake;
    const double seconds = on.buffersToRest * kBuffer / kRate;
    std::printf("rest after %.2f s\n", seconds);
    RecordProperty("seconds_to_rest", std::to_string(seconds));
    // It stays at rest (what wakes a patch is an event, not time), and wakes to the chord.
    EXPECT_FALSE(on.wokeByItself) << on.awake;
    EXPECT_TRUE(on.wokeToTheChord);

    const Script off = runScript(GetParam(), false);
    EXPECT_EQ(off.buffersToRest, on.buffersToRest) << "the switch turns skipping off, not the decision";
    ASSERT_EQ(off.out.size(), on.out.size());
    for (size_t i = 0; i < on.out.size(); ++i)
        ASSERT_EQ(std::bit_cast<uint32_t>(on.out[i]), std::bit_cast<uint32_t>(off.out[i]))
            << "resting changed frame " << i / 2 << ": " << on.out[i] << " instead of " << off.out[i];
}

// A host gives its rate after the preset is read (corvan-render, the plug-ins), so a patch often
// first runs at another rate than it was loaded at. With no key down nothing has a tail to let
// die away: the patch rests within its first checks, whatever the rate (an echo's empty line,
// resized for the rate, is as empty as before).
TEST_P(RestingPresets, RestAtOnceWithNoKeyAtAnotherRateThanTheyWereLoadedAt) {
    if (kDrones.count(GetParam().name)) GTEST_SKIP() << "sounds with no key";
    constexpr double kWithinSeconds = 0.05;
    for (const float rate : {48000.0f, 96000.0f, 22050.0f}) {
        PresetPlayer player(GetParam(), true);
        ASSERT_NE(player.g, nullptr) << "the preset did not load";
        player.rig.setRate(rate);
        player.g->prepareForRate();
        const int bound = static_cast<int>(kWithinSeconds * rate) / kBuffer + 1;
        bool rested = false;
        for (int b = 0; b < bound && !rested; ++b) {
            player.buffer(0.0f);
            rested = player.g->isResting();
        }
        EXPECT_TRUE(rested) << "at " << rate << " Hz, still awake after " << 1000.0 * kWithinSeconds << " ms:\n"
                            << wakeReport(*player.g);
    }
}

INSTANTIATE_TEST_SUITE_P(FactoryPresets, RestingPresets, testing::ValuesIn(factoryPresets()), testName);

}  // namespace
