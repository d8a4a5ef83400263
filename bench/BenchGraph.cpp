// SPDX-License-Identifier: GPL-3.0-or-later
#include <benchmark/benchmark.h>

#include "BenchGraph.h"

// Builds a powered engine around a bench-supplied patch and turns its rendering into per-frame
// figures. The Vizer takes the graph's address, so the graph exists first, and the signal path is
// built before power goes on.
BenchEngine::BenchEngine(int portMax, int nodeMax, std::function<void(BenchGraph&)> build)
    : graph(std::make_unique<BenchGraph>(portMax, nodeMax, std::move(build))) {
    vizer = std::make_unique<Vizer>(&device, graph.get(), ".crvs", ".crvp", "Corvan", false, "/", "/", "/", "/");
    graph->createSignalPath();
    vizer->setPowered(true);
}

BenchEngine::~BenchEngine() {
    vizer->deactivate();
    // Releases the graph before the Vizer; member order alone would do the reverse.
    graph.reset();
    vizer.reset();
}

void reportFrames(benchmark::State& state, double framesPerIteration) {
    // Needs the finished loop's iteration count: 1000 iterations of 256 frames in 25.6 ms give 100
    // ns per frame.
    const double frames = static_cast<double>(state.iterations()) * framesPerIteration;
    state.counters["ns_per_internal_frame"] =
        benchmark::Counter(frames, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    // Internal frames run at 4 x 44100 per second of audio.
    state.counters["realtime_factor"] = benchmark::Counter(frames / (4.0 * 44100.0), benchmark::Counter::kIsRate);
}

void runEco(benchmark::State& state, BenchEngine& engine, int outPort) {
    engine.graph->requestAllowDynamicProcessing();
    for (auto _ : state) {
        engine.renderBlock();
        benchmark::DoNotOptimize(engine.graph->getPort(outPort)->signal[0]);
    }
    // An iteration renders one block, so blockSize is its frame count.
    reportFrames(state, engine.graph->globals.blockSize);
}
