// SPDX-License-Identifier: GPL-3.0-or-later
// Corvan against other synthesizers on the same scores: real-time factors (seconds of audio
// rendered per second of the rendering thread's CPU time) and Corvan's factor divided by each
// peer's.
//
// Four scores, each rendered at 48 kHz in blocks of 256 frames with the same MIDI:
//   held chord      an eight-note chord held 60 s
//   busy sequence   60 s of pads, a 16th-note arpeggio and a bass line at 120 beats a minute
//   silence         30 s without a note: what a synthesizer costs while it waits
//   sparse chords   64 s of a four-note chord held 1.5 s every 8 s: waiting, a chord, its tail
// and, in process only, the silence score once for every factory preset (BM_PeersSilenceEveryPreset).
// played by:
//   corvan lv2      the instrument plug-in from the build's bundle, through the same lilv host as
//                   the LV2 peers, its initial preset (ARPEGGIO/ARPEGGIATEDPLUCK), each instance
//                   over user folders of its own
//   corvan default  the instrument in process (the extension and a scripted host, no LV2 adapter)
//                   with its default preset, the same as the plug-in's
//   corvan INIT     the same with the INIT preset
//   zynaddsubfx     LV2 (Debian's zynaddsubfx-lv2) with its default instrument: part 1 with the
//                   default AddSynth voice, master effects at their defaults
//   synthv1         LV2 (synthv1-lv2), control ports at their defaults
//   amsynth         DSSI (amsynth, /usr/lib/dssi/amsynth_dssi.so) with its first program ("basic11"),
//                   which a DSSI host selects at start
// A peer that is not installed is skipped with a note. The program pins itself to one core
// (CORVAN_BENCH_CPU, else the core it started on), so the plug-ins' own threads share that core,
// and renders in rounds: every synth plays the whole score once per round, in the same order
// (A B C D A B C D ...), from a fresh instance made off the clock. The median round counts.
// CORVAN_PEER_ROUNDS sets the number of rounds (5).
//
// Only the render calls are timed, on the thread's CPU clock, in chunks of 64 blocks (a clock
// read is not free), so other load on the machine slows no synth's figure directly; the MIDI
// each host writes for a block is inside the timed part, the main-queue work Corvan leaves for a
// host's main thread is not (it runs between chunks in process, on the plug-in's own thread
// through LV2), nor is what the plug-ins' own threads do.

#include <benchmark/benchmark.h>
#include <sched.h>
#include <time.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "../BenchCore.h"
#include "CorvanLv2Peer.h"
#include "CorvanPeer.h"
#include "Lv2Peer.h"
#include "PeerScore.h"
#include "PeerSynth.h"
#include "ScoreRender.h"
#include "foundation/StorageRoots.h"
#ifdef CORVAN_PEERS_DSSI
#include "DssiPeer.h"
#endif

namespace {

constexpr double kPeerRate = 48000.0;
constexpr uint32_t kPeerBlock = 256;
constexpr double kScoreSeconds = 60.0;
constexpr double kSilenceSeconds = 30.0;
constexpr double kSparseSeconds = 64.0;  // eight chords, each with its 8 s

struct Contender {
    const char* name;   // in the table
    const char* label;  // in counter names
    bool corvan;
    PeerFactory make;
};

std::vector<Contender> contenders() {
    std::vector<Contender> all = {
        {"corvan lv2", "corvan_lv2", true, corvanLv2Peer(CORVAN_LV2_BUNDLE_DIR)},
        {"corvan default", "corvan_default", true, corvanPeer("")},
        {"corvan INIT", "corvan_init", true, corvanPeer("INIT.crvp")},
        {"zynaddsubfx", "zynaddsubfx", false, lv2Peer("http://zynaddsubfx.sourceforge.net")},
        {"synthv1", "synthv1", false, lv2Peer("http://synthv1.sourceforge.net/lv2")},
    };
#ifdef CORVAN_PEERS_DSSI
    all.push_back({"amsynth", "amsynth", false, dssiPeer("amsynth_dssi.so")});
#else
    std::printf("skipped: amsynth (built without the DSSI host: install dssi-dev and build again)\n");
#endif
    return all;
}

// Pins the process's rendering thread (and the threads the plug-ins start after it) to one core.
int pinToOneCore() {
    static const int cpu = [] {
        const int pinned = pinToBenchCore();
        if (pinned < 0) std::fprintf(stderr, "corvan_bench_peers: could not pin to a core; run under taskset -c N\n");
        return pinned;
    }();
    return cpu;
}

void runPeers(benchmark::State& state, const PeerScore& score) {
    const int cpu = pinToOneCore();
    const char* env = std::getenv("CORVAN_PEER_ROUNDS");
    const int rounds = std::max(1, env && *env ? std::atoi(env) : 5);
    std::vector<Contender> all = contenders();
    std::vector<bool> present(all.size(), true);
    std::vector<std::vector<double>> cpuSeconds(all.size());
    std::vector<double> rms(all.size(), 0.0);
    for (auto _ : state) {
        for (int round = 0; round < rounds; ++round) {
            for (size_t c = 0; c < all.size(); ++c) {
                if (!present[c]) continue;
                std::string why;
                std::unique_ptr<PeerSynth> synth = all[c].make(kPeerRate, kPeerBlock, &why);
                if (!synth) {
                    present[c] = false;
                    std::printf("skipped: %s %s\n", all[c].name, why.c_str());
                    if (all[c].corvan) state.SkipWithError(("Corvan did not start: " + why).c_str());
                    continue;
                }
                const ScoreRender r = renderScore(*synth, score, kPeerBlock);
                cpuSeconds[c].push_back(r.cpuSeconds);
                rms[c] = r.rms;
            }
        }
    }
    const double audio = static_cast<double>(score.frames) / kPeerRate;
    std::vector<double> factor(all.size(), 0.0);
    std::printf("\n%s, %.0f s at %.0f Hz, blocks of %u, core %d, median of %d rounds\n", score.name.c_str(), audio,
                kPeerRate, kPeerBlock, cpu, rounds);
    std::printf("  %-16s %10s %10s %10s %9s\n", "synth", "cpu ms", "rt factor", "spread", "level");
    for (size_t c = 0; c < all.size(); ++c) {
        if (!present[c] || cpuSeconds[c].empty()) continue;
        const double m = median(cpuSeconds[c]);
        factor[c] = m > 0.0 ? audio / m : 0.0;
        const auto [lo, hi] = std::minmax_element(cpuSeconds[c].begin(), cpuSeconds[c].end());
        // Spread: the slowest round against the fastest, in per cent.
        const double spread = *lo > 0.0 ? 100.0 * (*hi - *lo) / *lo : 0.0;
        std::printf("  %-16s %10.1f %9.1fx %9.1f%%", all[c].name, 1000.0 * m, factor[c], spread);
        if (rms[c] > 0.0)
            std::printf(" %6.1f dB\n", 20.0 * std::log10(rms[c]));
        else
            std::printf("    silent\n");
        state.counters[std::string(all[c].label) + "_rt"] = factor[c];
    }
    for (size_t c = 0; c < all.size(); ++c) {
        if (!all[c].corvan || factor[c] <= 0.0) continue;
        std::printf("  %s against:", all[c].name);
        for (size_t p = 0; p < all.size(); ++p) {
            if (all[p].corvan || factor[p] <= 0.0) continue;
            const double ratio = factor[c] / factor[p];
            std::printf("  %s %.3gx", all[p].name, ratio);
            state.counters[std::string(all[c].label) + "/" + all[p].label] = ratio;
        }
        std::printf("\n");
    }
    std::printf("\n");
    std::fflush(stdout);
}

void BM_PeersHeldChord(benchmark::State& state) { runPeers(state, PeerScore::heldChord(kPeerRate, kScoreSeconds)); }
BENCHMARK(BM_PeersHeldChord)->Iterations(1)->Unit(benchmark::kSecond);

void BM_PeersBusySequence(benchmark::State& state) {
    runPeers(state, PeerScore::busySequence(kPeerRate, kScoreSeconds));
}
BENCHMARK(BM_PeersBusySequence)->Iterations(1)->Unit(benchmark::kSecond);

void BM_PeersSilence(benchmark::State& state) { runPeers(state, PeerScore::silence(kPeerRate, kSilenceSeconds)); }
BENCHMARK(BM_PeersSilence)->Iterations(1)->Unit(benchmark::kSecond);

// Every factory preset (and INIT) in process on the silence score: what each costs while it waits.
// A patch that rests costs almost nothing; one kept awake costs what playing does.
void BM_PeersSilenceEveryPreset(benchmark::State& state) {
    const int cpu = pinToOneCore();
    const char* env = std::getenv("CORVAN_PEER_ROUNDS");
    const int rounds = std::max(1, env && *env ? std::atoi(env) : 5);
    const std::filesystem::path root = std::filesystem::path(platform::defaultStorageRoots().resources) / "presets";
    std::vector<std::string> presets;
    std::error_code ec;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root, ec))
        if (entry.is_regular_file() && entry.path().extension() == ".crvp")
            presets.push_back(std::filesystem::relative(entry.path(), root).string());
    std::sort(presets.begin(), presets.end());
    if (presets.empty()) state.SkipWithError(("no presets in " + root.string()).c_str());
    const PeerScore score = PeerScore::silence(kPeerRate, kSilenceSeconds);
    std::vector<std::vector<double>> cpuSeconds(presets.size());
    for (auto _ : state) {
        for (int round = 0; round < rounds; ++round) {
            for (size_t p = 0; p < presets.size(); ++p) {
                std::string why;
                std::unique_ptr<PeerSynth> synth = corvanPeer(presets[p])(kPeerRate, kPeerBlock, &why);
                if (!synth) {
                    state.SkipWithError((presets[p] + ": " + why).c_str());
                    return;
                }
                cpuSeconds[p].push_back(renderScore(*synth, score, kPeerBlock).cpuSeconds);
            }
        }
    }
    const double audio = static_cast<double>(score.frames) / kPeerRate;
    std::printf("\nsilence, every preset, %.0f s at %.0f Hz, blocks of %u, core %d, median of %d rounds\n", audio,
                kPeerRate, kPeerBlock, cpu, rounds);
    std::printf("  %-58s %10s %10s %9s\n", "preset", "cpu ms", "rt factor", "spread");
    for (size_t p = 0; p < presets.size(); ++p) {
        if (cpuSeconds[p].empty()) continue;
        const double m = median(cpuSeconds[p]);
        const auto [lo, hi] = std::minmax_element(cpuSeconds[p].begin(), cpuSeconds[p].end());
        const double factor = m > 0.0 ? audio / m : 0.0;
        std::printf("  %-58s %10.2f %9.0fx %8.1f%%\n", presets[p].c_str(), 1000.0 * m, factor,
                    *lo > 0.0 ? 100.0 * (*hi - *lo) / *lo : 0.0);
        std::string label = presets[p].substr(0, presets[p].size() - 5);
        for (char& c : label)
            if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
        state.counters[label + "_rt"] = factor;
    }
    std::printf("\n");
    std::fflush(stdout);
}
BENCHMARK(BM_PeersSilenceEveryPreset)->Iterations(1)->Unit(benchmark::kSecond);

void BM_PeersSparseChords(benchmark::State& state) {
    runPeers(state, PeerScore::sparseChords(kPeerRate, kSparseSeconds));
}
BENCHMARK(BM_PeersSparseChords)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
