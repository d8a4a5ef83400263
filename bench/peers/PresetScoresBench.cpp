// SPDX-License-Identifier: GPL-3.0-or-later
// What the dearer presets cost on the peer bench's scores, in process, in both qualities: INIT,
// SQUARE LEAD and the attenuator tutorials play a held chord, a busy sequence and sparse chords
// (48 kHz, blocks of 256 frames), and every factory preset the silence score. Real-time factors
// (seconds of audio per second of the rendering thread's CPU time), from the median of
// CORVAN_PEER_ROUNDS rounds (5); every case is played once a round, in turn, from a fresh
// instance made off the clock. The program pins itself to one core (CORVAN_BENCH_CPU).

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "../BenchCore.h"
#include "CorvanPeer.h"
#include "PeerScore.h"
#include "ScoreRender.h"
#include "foundation/StorageRoots.h"

namespace {

constexpr double kRate = 48000.0;
constexpr uint32_t kBlock = 256;

const char* const kPresets[] = {
    "INIT.crvp",
    "LEADS/SQUARE LEAD.crvp",
    "TUTORIAL/UTILITIES PART 1 - K85 ATTENUATORS.crvp",
    "TUTORIAL/UTILITIES PART 3 - REVERSIBLE ATTENUATORS.crvp",
};

int rounds() {
    const char* env = std::getenv("CORVAN_PEER_ROUNDS");
    return std::max(1, env && *env ? std::atoi(env) : 5);
}

struct Case {
    std::string preset;
    EngineQuality quality;
    std::vector<double> cpuSeconds;
};

// Plays every case once a round, in turn, and prints each one's median real-time factor.
void playRounds(benchmark::State& state, std::vector<Case>& cases, const PeerScore& score) {
    const int cpu = pinToBenchCore();
    const int n = rounds();
    for (auto _ : state) {
        for (int round = 0; round < n; ++round) {
            for (Case& c : cases) {
                std::string why;
                std::unique_ptr<PeerSynth> synth = corvanPeer(c.preset, c.quality)(kRate, kBlock, &why);
                if (!synth) {
                    state.SkipWithError((c.preset + ": " + why).c_str());
                    return;
                }
                c.cpuSeconds.push_back(renderScore(*synth, score, kBlock).cpuSeconds);
            }
        }
    }
    const double audio = static_cast<double>(score.frames) / kRate;
    std::printf("\n%s, %.0f s, core %d, median of %d rounds\n", score.name.c_str(), audio, cpu, n);
    for (const Case& c : cases) {
        const double m = median(c.cpuSeconds);
        const auto [lo, hi] = std::minmax_element(c.cpuSeconds.begin(), c.cpuSeconds.end());
        std::printf("  %-58s %-6s %9.1fx  spread %5.1f%%\n", c.preset.c_str(),
                    c.quality == EngineQuality::Live ? "live" : "studio", m > 0.0 ? audio / m : 0.0,
                    *lo > 0.0 ? 100.0 * (*hi - *lo) / *lo : 0.0);
    }
    std::fflush(stdout);
}

void playDearerPresets(benchmark::State& state, const PeerScore& score) {
    std::vector<Case> cases;
    for (const char* p : kPresets)
        for (EngineQuality q : {EngineQuality::Live, EngineQuality::Studio}) cases.push_back({p, q, {}});
    playRounds(state, cases, score);
}

void BM_PresetsHeldChord(benchmark::State& state) { playDearerPresets(state, PeerScore::heldChord(kRate, 10.0)); }
BENCHMARK(BM_PresetsHeldChord)->Iterations(1)->Unit(benchmark::kSecond);

void BM_PresetsBusySequence(benchmark::State& state) { playDearerPresets(state, PeerScore::busySequence(kRate, 10.0)); }
BENCHMARK(BM_PresetsBusySequence)->Iterations(1)->Unit(benchmark::kSecond);

void BM_PresetsSparseChords(benchmark::State& state) { playDearerPresets(state, PeerScore::sparseChords(kRate, 16.0)); }
BENCHMARK(BM_PresetsSparseChords)->Iterations(1)->Unit(benchmark::kSecond);

// Every factory preset waiting, in Live (what a host plays in real time).
void BM_PresetsSilence(benchmark::State& state) {
    const std::filesystem::path root = std::filesystem::path(platform::defaultStorageRoots().resources) / "presets";
    std::vector<Case> cases;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root))
        if (entry.path().extension() == ".crvp")
            cases.push_back({std::filesystem::relative(entry.path(), root).string(), EngineQuality::Live, {}});
    std::sort(cases.begin(), cases.end(), [](const Case& a, const Case& b) { return a.preset < b.preset; });
    playRounds(state, cases, PeerScore::silence(kRate, 10.0));
}
BENCHMARK(BM_PresetsSilence)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
