// SPDX-License-Identifier: GPL-3.0-or-later
// Cost of the filter bank, the one-pole low-pass and high-pass, the feedback saturator and the
// output down-sampler: each renders 256-frame blocks with its inputs driven and its output read.

#include <benchmark/benchmark.h>

#include "BankNode.h"
#include "BenchGraph.h"
#include "BenchSources.h"
#include "DownSampleNode.h"
#include "FeedSatNode.h"
#include "HighPassNode.h"
#include "LowPassNode.h"

// Named as well: in a unity build the files of this program share one translation unit.
namespace filters_bench {
namespace {

constexpr int kSaw = 40, kControl = 41, kSink = 42;

// node at port 0: input at 0, `controls` control inputs after it, output next.
template <class N>
void runBench(benchmark::State& state, const char* name, int controls, float controlValue) {
    BenchEngine engine(64, 16, [&](BenchGraph& g) {
        g.add<SawSource>("saw", kSaw);
        g.add<ConstantSource>("control", kControl, controlValue);
        g.add<N>(name, 0);
        g.getPort(0)->wire(*g.getPort(kSaw));
        for (int c = 1; c <= controls; ++c) g.getPort(c)->wire(*g.getPort(kControl));
        g.add<Sink>("sink", kSink);
        g.getPort(kSink)->wire(*g.getPort(controls + 1));
    });
    runEco(state, engine, controls + 1);
}

// All ten bands on.
void BM_BankNode(benchmark::State& state) { runBench<BankNode>(state, "bank", 10, 0.5f); }
void BM_LowPassNode(benchmark::State& state) { runBench<LowPassNode>(state, "lp", 1, 0.5f); }
void BM_HighPassNode(benchmark::State& state) { runBench<HighPassNode>(state, "hp", 1, 0.5f); }
void BM_FeedSatNode(benchmark::State& state) { runBench<FeedSatNode>(state, "feedsat", 0, 0.0f); }
void BM_DownSampleNode(benchmark::State& state) { runBench<DownSampleNode>(state, "down sample", 0, 0.0f); }

}  // namespace

BENCHMARK(BM_BankNode);
BENCHMARK(BM_LowPassNode);
BENCHMARK(BM_HighPassNode);
BENCHMARK(BM_FeedSatNode);
BENCHMARK(BM_DownSampleNode);

}  // namespace filters_bench
