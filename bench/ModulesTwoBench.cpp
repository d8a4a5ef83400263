// SPDX-License-Identifier: GPL-3.0-or-later
// Cost of the ramp generator, the envelope generator, the delay, the bender and the beep: each
// renders 256-frame blocks with its inputs driven and its outputs read.

#include <benchmark/benchmark.h>

#include <string>

#include "ADSRNode.h"
#include "BeepNode.h"
#include "BenchGraph.h"
#include "BenchSources.h"
#include "BenderNode.h"
#include "DelayNode.h"
#include "RampNode.h"

// Named as well: in a unity build the files of this program share one translation unit.
namespace modules_two_bench {
namespace {

// A constant, or a square that flips between 0 and the value every `period` blocks.
class LevelSource : public Node {
public:
    LevelSource(Graph* g, int port, float v, int period = 0)
        : Node(g, "level", -1), port_(port), v_(v), period_(period) {
        graph->getPort(port)->init(this, "out", port, Port::Output, 0.0f);
    }
    void process() override {
        const bool on = period_ == 0 || (blocks_++ / period_) % 2 == 0;
        const float4 v = float4Splat(on ? v_ : 0.0f);
        float4* y = graph->getPort(port_)->signal;
        for (int i = 0; i < globals->blockSize; ++i) y[i] = v;
    }

private:
    int port_;
    float v_;
    int period_;
    int blocks_ = 0;
};

constexpr int kSaw = 40, kGate = 41, kTrigger = 42, kSink = 50, kSink2 = 51;
constexpr int kControls = 20;  // controls at kControls, kControls + 1, ...

// Adds constant controls for the given values and wires them into consecutive inputs.
void wireControls(BenchGraph& g, int firstInput, std::initializer_list<float> values) {
    int k = 0;
    for (float v : values) {
        g.add<LevelSource>("control " + std::to_string(k), kControls + k, v);
        g.getPort(firstInput + k)->wire(*g.getPort(kControls + k));
        ++k;
    }
}

template <class Build>
void run(benchmark::State& state, int outPort, Build build) {
    BenchEngine engine(64, 24, build);
    runEco(state, engine, outPort);
}

// Restarted every 16 blocks (the watched value flips), a 0.3 release ramp from 1 to 0.
void BM_RampNode(benchmark::State& state) {
    run(state, RampNode::Out, [](BenchGraph& g) {
        g.add<LevelSource>("watch", kGate, 1.0f, 16);
        g.add<LevelSource>("enable", kTrigger, 1.0f);
        g.add<RampNode>("ramp", std::string("ramp"), 0, kGate, kTrigger, -1);
        wireControls(g, RampNode::Begin, {1.0f, 0.0f, 0.3f});
        g.add<Sink>("sink", kSink);
        g.getPort(kSink)->wire(*g.getPort(RampNode::Out));
    });
}

// The keyboard gate opens and closes every 64 blocks: attack, decay, sustain and release all run.
void BM_ADSRNode(benchmark::State& state) {
    run(state, ADSRNode::Out, [](BenchGraph& g) {
        g.add<LevelSource>("keyboard gate", kGate, 1.0f, 64);
        g.add<LevelSource>("keyboard trigger", kTrigger, 0.0f);
        const int routing = g.nextNode++;
        g.addKParam("controlsto0_envelopes_t", routing, kControls + 9, 0, 1, 0, 2, nullptr);
        g.add<ADSRNode>("adsr0", std::string("adsr0"), ADSRNodeVariation::Linear, 0, kGate, kTrigger, routing);
        wireControls(g, ADSRNode::Att, {0.2f, 0.3f, 0.4f, 0.6f});
        g.add<Sink>("sink", kSink);
        g.getPort(kSink)->wire(*g.getPort(ADSRNode::Out));
        g.add<Sink>("gate sink", kSink2);
        g.getPort(kSink2)->wire(*g.getPort(ADSRNode::GateOut));
    });
}

// A saw through 0.42 s of delay (with "len" patched), feedback 0.6, mix 0.5.
void BM_DelayNode(benchmark::State& state) {
    run(state, DelayNode::Out, [](BenchGraph& g) {
        g.add<SawSource>("saw", kSaw);
        g.add<DelayNode>("delay0", 0);
        g.getPort(DelayNode::In)->wire(*g.getPort(kSaw));
        wireControls(g, DelayNode::ClockSync, {0.0f, 0.3f, 0.1f, 0.6f, 0.5f});
        g.add<Sink>("sink", kSink);
        g.getPort(kSink)->wire(*g.getPort(DelayNode::Out));
    });
}

// A saw through the bender at mid settings with feedback.
void BM_BenderNode(benchmark::State& state) {
    run(state, BenderNode::Out, [](BenchGraph& g) {
        g.add<SawSource>("saw", kSaw);
        g.add<BenderNode>("bender", 0);
        g.getPort(BenderNode::In)->wire(*g.getPort(kSaw));
        wireControls(g, BenderNode::Rate, {0.5f, 0.5f, 0.5f, 0.6f, 0.5f});
        g.add<Sink>("sink", kSink);
        g.getPort(kSink)->wire(*g.getPort(BenderNode::Out));
    });
}

// Counting in at 120 beats a minute (host-rate blocks: 64 host frames per 256 internal).
void BM_BeepNode(benchmark::State& state) {
    BeepNode* beep = nullptr;
    run(state, BeepNode::Out, [&beep](BenchGraph& g) {
        g.add<SawSource>("saw", kSaw);
        beep = g.add<BeepNode>("beep", 0);
        g.getPort(BeepNode::In)->wire(*g.getPort(kSaw));
        wireControls(g, BeepNode::Bypass, {0.0f});
        g.add<Sink>("sink", kSink);
        g.getPort(kSink)->wire(*g.getPort(BeepNode::Out));
        beep->play();
    });
}

}  // namespace

BENCHMARK(BM_RampNode);
BENCHMARK(BM_ADSRNode);
BENCHMARK(BM_DelayNode);
BENCHMARK(BM_BenderNode);
BENCHMARK(BM_BeepNode);

}  // namespace modules_two_bench
