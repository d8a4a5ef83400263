// Cost of the filter bank, the one-pole low-pass and high-pass, the feedback saturator and the
// output down-sampler: each renders 256-frame blocks with its inputs driven and its output read.

#include <benchmark/benchmark.h>

#include "BankNode.h"
#include "BenchGraph.h"
#include "DownSampleNode.h"
#include "FeedSatNode.h"
#include "HighPassNode.h"
#include "LowPassNode.h"

namespace {

// A sawtooth-like test signal, different in each lane.
class SawSource : public Node {
public:
    SawSource(Graph* g, int port) : Node(g, "saw", -1), port_(port) {
        graph->getPort(port)->init(this, "out", port, Port::Output, 0.0f);
    }
    void process() override {
        float4* y = graph->getPort(port_)->signal;
        const float4 step{0.0113f, 0.0071f, 0.0029f, 0.0191f}, one = float4Splat(1.0f);
        for (int i = 0; i < globals->blockSize; ++i) {
            x_ += step;
            x_ -= x_ >= one ? one : float4{};
            y[i] = x_ * float4Splat(1.6f) - float4Splat(0.8f);
        }
    }

private:
    int port_;
    float4 x_{};
};

class ConstantSource : public Node {
public:
    ConstantSource(Graph* g, int port, float v) : Node(g, "constant", -1), port_(port), v_(v) {
        graph->getPort(port)->init(this, "out", port, Port::Output, 0.0f);
    }
    void process() override {
        float4* y = graph->getPort(port_)->signal;
        for (int i = 0; i < globals->blockSize; ++i) y[i] = float4Splat(v_);
    }

private:
    int port_;
    float v_;
};

class Sink : public Node {
public:
    Sink(Graph* g, int port) : Node(g, "sink", -1) { graph->getPort(port)->init(this, "in", port, Port::Input, 0.0f); }
    void process() override {}
};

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
    engine.graph->requestAllowDynamicProcessing();  // eco mode on: connected outputs still run
    for (auto _ : state) {
        engine.renderBlock();
        benchmark::DoNotOptimize(engine.graph->getPort(controls + 1)->signal[0]);
    }
    reportFrames(state, engine.graph->globals.blockSize);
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
