// SPDX-License-Identifier: GPL-3.0-or-later
// How long a host waits for a state restore of the LV2 instrument through lilv, as a host browsing
// presets does: on a fresh instance (activated, never run), right after it played 200 blocks and
// the host stopped calling run(), 50 ms after that, and after the host deactivated it. A restore
// hands the switch over to a render that runs; these find none, so they should cost the load
// alone. The state restored is the instrument's own, saved once (its default preset).
// CORVAN_BENCH_LV2_DIR names another folder holding a corvan.lv2 bundle (an older build's, to
// compare with); the build's own by default.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <thread>

namespace {
const char* bundleFolder() {
    const char* other = std::getenv("CORVAN_BENCH_LV2_DIR");
    return other && *other ? other : CORVAN_BUILD_LV2_DIR;
}
}  // namespace

#define CORVAN_LV2_DIR bundleFolder()
#include "Lv2Rig.h"

CORVAN_LV2_LEAK_SUPPRESSIONS

namespace {

constexpr double kRate = 48000.0;
constexpr uint32_t kBlock = 256;
constexpr int kPlayedBlocks = 200;

enum class Before { Fresh, Stopped, StoppedAWhile, Deactivated };

void play(Lv2Plugin& p) {
    p.midi(0, {0x90, 60, 100});
    p.midi(0, {0x90, 64, 100});
    for (int i = 0; i < kPlayedBlocks; ++i) p.run(kBlock);
}

void restore(benchmark::State& state, Before before) {
    Lv2Plugin p(kInstrumentUri, kRate);
    if (!p.ok()) {
        state.SkipWithError("the instrument did not instantiate");
        return;
    }
    LilvState* saved = p.saveState();
    for (auto _ : state) {
        state.PauseTiming();
        if (before != Before::Fresh) play(p);
        if (before == Before::StoppedAWhile) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        if (before == Before::Deactivated) lilv_instance_deactivate(p.instance());
        state.ResumeTiming();
        p.restoreState(saved);
        state.PauseTiming();
        if (before == Before::Deactivated) lilv_instance_activate(p.instance());
        state.ResumeTiming();
    }
    lilv_state_free(saved);
}

}  // namespace

BENCHMARK_CAPTURE(restore, fresh, Before::Fresh)->Unit(benchmark::kMillisecond)->Iterations(20)->UseRealTime();
BENCHMARK_CAPTURE(restore, played_then_run_stopped, Before::Stopped)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(20)
    ->UseRealTime();
BENCHMARK_CAPTURE(restore, played_then_run_stopped_50ms_before, Before::StoppedAWhile)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(20)
    ->UseRealTime();
BENCHMARK_CAPTURE(restore, played_then_deactivated, Before::Deactivated)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(20)
    ->UseRealTime();

BENCHMARK_MAIN();
