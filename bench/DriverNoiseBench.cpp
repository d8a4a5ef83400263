// SPDX-License-Identifier: GPL-3.0-or-later
// Costs of the oscillator driver and the noise source: one 256-sample internal block per
// iteration, inputs fed and outputs read (so eco mode does not skip the work).

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "BenchGraph.h"
#include "DriverNode.h"
#include "NoiseNode.h"

// Named as well: in a unity build the files of this program share one translation unit.
namespace driver_noise_bench {
namespace {

// A slowly moving control signal, different in each lane.
class ControlSource : public Node {
public:
    ControlSource(Graph* g, int port) : Node(g, "control", -1), port_(port) {
        graph->getPort(port_)->init(this, "out", port_, Port::Output, 0.0f);
    }
    void process() override {
        float4* y = graph->getPort(port_)->signal;
        for (int i = 0; i < globals->blockSize; ++i) {
            t_ += 0.0001f;
            y[i] = float4{t_, t_ + 0.1f, t_ + 0.2f, t_ + 0.3f};
        }
        if (t_ > 1.0f) t_ = 0.0f;
    }

private:
    int port_;
    float t_ = 0.0f;
};

// Collects the given ports each block, so they count as read.
class Sink : public Node {
public:
    Sink(Graph* g, std::vector<int> ports) : Node(g, "sink", -1), ports_(std::move(ports)) {
        for (int p : ports_) graph->getPort(p)->init(this, "in", p, Port::Input, 0.0f);
    }
    void process() override {
        for (int p : ports_) benchmark::DoNotOptimize(graph->getPort(p)->collect()[globals->blockSize - 1]);
    }

private:
    std::vector<int> ports_;
};

// Driver at ports 0-6; parameters semi 10, range 11, width 12, key switch 13 (node 13, at 0 so
// the key pitch is added); sources freq 14, width control 15, key pitch 16; sink 20-21.
void BM_DriverNode(benchmark::State& state) {
    BenchEngine e(24, 16, [](BenchGraph& g) {
        g.add<ControlSource>("freqsrc", 14);
        g.add<ControlSource>("widthsrc", 15);
        g.add<ControlSource>("keysrc", 16);
        g.add<DriverNode>("driver", 0, 13, 16);
        g.add<Sink>("sink", std::vector<int>{20, 21});
        g.addTParam("drv_semi_t", 10, 10, -12.0f, 12.0f, 2.0f, 0, nullptr);
        g.addTParam("drv_range_t", 11, 11, 0.0f, 1.0f, 1.0f, 0, nullptr);
        g.addKParam("drv_width_t", 12, 12, 0.0f, 1.0f, 0.5f, 0, nullptr);
        g.addTParam("drv_key_t", 13, 13, 0.0f, 1.0f, 0.0f, 0, nullptr);
        g.getPort(DriverNode::Semi)->wire(*g.getPort(10));
        g.getPort(DriverNode::Range)->wire(*g.getPort(11));
        g.getPort(DriverNode::Width)->wire(*g.getPort(12));
        g.getPort(DriverNode::Freq)->wire(*g.getPort(14));
        g.getPort(DriverNode::WidthControl)->wire(*g.getPort(15));
        g.getPort(20)->wire(*g.getPort(DriverNode::WidthOut));
        g.getPort(21)->wire(*g.getPort(DriverNode::Out));
    });
    e.graph->requestAllowDynamicProcessing();
    for (auto _ : state) e.renderBlock();
    reportFrames(state, e.graph->globals.blockSize);
}
BENCHMARK(BM_DriverNode);

// Noise at ports 0-2 with the product's gains; sink 4-6.
void BM_NoiseNode(benchmark::State& state) {
    BenchEngine e(8, 4, [](BenchGraph& g) {
        g.add<NoiseNode>("noise", 0, 1.2f, 2.8f, 2.8f);
        g.add<Sink>("sink", std::vector<int>{4, 5, 6});
        for (int k = 0; k < 3; ++k) g.getPort(4 + k)->wire(*g.getPort(k));
    });
    e.graph->requestAllowDynamicProcessing();
    for (auto _ : state) e.renderBlock();
    reportFrames(state, e.graph->globals.blockSize);
}
BENCHMARK(BM_NoiseNode);

}  // namespace

}  // namespace driver_noise_bench
