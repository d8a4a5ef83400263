// SPDX-License-Identifier: GPL-3.0-or-later
// The peer bench's scores (an eight-note chord held 60 s; 60 s of pads, a 16th-note arpeggio and
// a bass line; 30 s of silence; 64 s of sparse chords) rendered two ways, at 48 kHz in buffers of
// 256 frames with the default preset:
//   render   corvan-render's own path, in process: the score as a MIDI file, --seconds for its
//            length, the output streamed into a WAV file and metered (the run's start-up is not
//            counted)
//   plug-in  the instrument as the peer bench plays it in process: the same unit in a scripted
//            host, the score's events given block by block, the output thrown away
// Both count the rendering thread's CPU time over the whole loop, the main-queue pass after each
// buffer included; the render's own wall-clock factor (what its summary line prints) is reported
// beside it. The paths differ in one way besides the output:
// corvan-render runs the host's transport, so the default preset's arpeggio follows the host's
// beats. Rounds alternate the two (CORVAN_BENCH_ROUNDS, 5); the median round counts. The program
// pins itself to one core (CORVAN_BENCH_CPU, else the core it started on).

#include <benchmark/benchmark.h>
#include <sched.h>
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "../BenchCore.h"
#include "CorvanPeer.h"
#include "PeerScore.h"
#include "RenderOptions.h"
#include "RenderSession.h"
#include "ScoreMidiFile.h"

namespace {

constexpr int kRate = 48000;
constexpr uint32_t kBlock = 256;

int pinToOneCore() {
    const int cpu = pinToBenchCore();
    if (cpu < 0) std::fprintf(stderr, "corvan_bench_render_path: could not pin to a core\n");
    return cpu;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n == 0 ? 0.0 : n % 2 ? v[n / 2] : 0.5 * (v[n / 2 - 1] + v[n / 2]);
}

// The rendering thread's CPU seconds for the score through the plug-in; negative when it did not start.
double renderThroughPlugin(const PeerScore& score) {
    std::string why;
    std::unique_ptr<PeerSynth> synth = corvanPeer("")(kRate, kBlock, &why);
    if (!synth) {
        std::fprintf(stderr, "plug-in: %s\n", why.c_str());
        return -1.0;
    }
    std::vector<float> left(kBlock), right(kBlock);
    size_t next = 0;
    // The whole loop, as the render's is counted: its main-queue pass after each buffer included.
    const double started = threadCpuSeconds();
    for (int64_t at = 0; at < score.frames; at += kBlock) {
        const uint32_t frames = static_cast<uint32_t>(std::min<int64_t>(kBlock, score.frames - at));
        const size_t first = next;
        while (next < score.events.size() && score.events[next].frame < at + frames) ++next;
        synth->block(at, frames, score.events.data() + first, next - first, left.data(), right.data());
        synth->idle();
    }
    return threadCpuSeconds() - started;
}

void runRenderPath(benchmark::State& state, const PeerScore& score, const char* seconds) {
    const int cpu = pinToOneCore();
    const char* env = std::getenv("CORVAN_BENCH_ROUNDS");
    const int rounds = std::max(1, env && *env ? std::atoi(env) : 5);

    namespace fs = std::filesystem;
    char pattern[] = "/tmp/corvan-bench-render-path-XXXXXX";
    const std::string dir = mkdtemp(pattern) ? pattern : "/tmp/corvan-bench-render-path";
    const std::string midi = dir + "/score.mid";
    std::ofstream(midi, std::ios::binary) << scoreMidiFile(score, kRate);
    render::RenderOptions options;
    std::string error;
    if (!render::parseArguments(
            {"--midi", midi, "--seconds", seconds, "--sample-rate", std::to_string(kRate), "--buffer",
             std::to_string(kBlock), "--data-dir", dir + "/data", "-o", dir + "/score.wav"},
            options, &error)) {
        state.SkipWithError(error.c_str());
        return;
    }

    std::vector<double> renderCpu, renderWall, pluginCpu;
    for (auto _ : state) {
        for (int round = 0; round < rounds; ++round) {
            FILE* out = std::tmpfile();
            FILE* err = std::tmpfile();
            render::RenderTiming timing;
            const int code = render::runRender(options, out, err, false, &timing);
            if (out) std::fclose(out);
            if (err) std::fclose(err);
            if (code != 0) {
                state.SkipWithError(("corvan-render failed with exit code " + std::to_string(code)).c_str());
                break;
            }
            renderCpu.push_back(timing.cpuSeconds);
            renderWall.push_back(timing.wallSeconds);
            const double plugin = renderThroughPlugin(score);
            if (plugin < 0.0) {
                state.SkipWithError("the plug-in did not start");
                break;
            }
            pluginCpu.push_back(plugin);
        }
    }
    std::error_code ignored;
    fs::remove_all(dir, ignored);
    if (pluginCpu.empty()) return;

    const double audio = static_cast<double>(score.frames) / kRate;
    const double render = audio / median(renderCpu);
    const double wall = audio / median(renderWall);
    const double plugin = audio / median(pluginCpu);
    const auto spread = [](const std::vector<double>& v) {
        const auto [lo, hi] = std::minmax_element(v.begin(), v.end());
        return *lo > 0.0 ? 100.0 * (*hi - *lo) / *lo : 0.0;
    };
    std::printf("\n%s, %.0f s at %d Hz, buffers of %u, core %d, median of %d rounds\n", score.name.c_str(), audio,
                kRate, kBlock, cpu, rounds);
    std::printf(
        "  corvan-render  %6.1fx real time (thread CPU, spread %.1f%%), %6.1fx (wall clock, its summary line)\n",
        render, spread(renderCpu), wall);
    std::printf("  plug-in        %6.1fx real time (thread CPU, spread %.1f%%)\n", plugin, spread(pluginCpu));
    std::printf("  render / plug-in %.2f\n\n", render / plugin);
    std::fflush(stdout);
    state.counters["render_rt"] = render;
    state.counters["render_wall_rt"] = wall;
    state.counters["plugin_rt"] = plugin;
    state.counters["render/plugin"] = render / plugin;
}

void BM_RenderPathHeldChord(benchmark::State& state) { runRenderPath(state, PeerScore::heldChord(kRate, 60.0), "60"); }
BENCHMARK(BM_RenderPathHeldChord)->Iterations(1)->Unit(benchmark::kSecond);

void BM_RenderPathBusyScore(benchmark::State& state) {
    runRenderPath(state, PeerScore::busySequence(kRate, 60.0), "60");
}
BENCHMARK(BM_RenderPathBusyScore)->Iterations(1)->Unit(benchmark::kSecond);

void BM_RenderPathSilence(benchmark::State& state) { runRenderPath(state, PeerScore::silence(kRate, 30.0), "30"); }
BENCHMARK(BM_RenderPathSilence)->Iterations(1)->Unit(benchmark::kSecond);

void BM_RenderPathSparseChords(benchmark::State& state) {
    runRenderPath(state, PeerScore::sparseChords(kRate, 64.0), "64");
}
BENCHMARK(BM_RenderPathSparseChords)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
