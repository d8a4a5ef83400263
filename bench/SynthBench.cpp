// SPDX-License-Identifier: GPL-3.0-or-later
// Cost of the synth node: four voices held with their pressure and timbre moving every block (so
// each block drains eight queued records), smoothed wheels and glide patched in, all outputs
// written; and the same four voices held at rest, where every output repeats its last block.

#include <benchmark/benchmark.h>

#include "ArpParameters.h"
#include "BenchGraph.h"
#include "Param.h"
#include "SynthMessage.h"
#include "SynthNode.h"

// Named as well: in a unity build the files of this program share one translation unit.
namespace synth_bench {
namespace {

class NoArp : public ArpParameters {
public:
    bool arpLatch() override { return false; }
    bool arpRetrigger() override { return false; }
    float arpGateLength() override { return 0.5f; }
    float arpGateLength(int) override { return 0.0f; }
    float arpVelocityOffset(int) override { return 0.0f; }
    float arpPitchOffset(int) override { return 0.0f; }
    bool arpStepActive(int) override { return true; }
    void processArpUI() override {}
};

// The synth node with its wheel, glide and ribbon parameters patched in as the product has them.
BenchEngine synthEngine(NoArp& arp) {
    return BenchEngine(64, 24, [&arp](BenchGraph& g) {
        Param* mod = g.addKParam("syn_modWheel_k", 1, 20, 0.0f, 1.0f, 0.0f, 0, nullptr);
        Param* bend = g.addKParam("syn_pitchWheel_k", 2, 21, -1.0f, 1.0f, 0.0f, 0, nullptr);
        g.addKParam("glide", 3, 22, 0.0f, 1.0f, 0.01f, 0, nullptr);
        g.addKParam("ribbon_1_2_t", 4, 23, 0.0f, 1.0f, 0.0f, 2, nullptr);
        g.addKParam("ribbon_on_off_t", 5, 24, 0.0f, 1.0f, 0.0f, 2, nullptr);
        auto* synth = new SynthNode(&g, &arp, 48.0f, 0, 0, mod, bend, nullptr, 5.0f, 5, 4);
        g.addNode("syn", synth, 0);
        g.synth = synth;
        g.getPort(SynthNode::kModWheel)->wire(*g.getPort(20));
        g.getPort(SynthNode::kPitchWheel)->wire(*g.getPort(21));
        g.getPort(SynthNode::kGlide)->wire(*g.getPort(22));
    });
}

void BM_SynthNode(benchmark::State& state) {
    NoArp arp;
    BenchEngine engine = synthEngine(arp);
    Graph& g = *engine.graph;
    for (int touch = 0; touch < 4; ++touch) g.messageSynth(0, kMsgVoiceOn, touch, 48.0f + 7.0f * touch, 0.8f);
    float x = 0.0f;
    for (auto _ : state) {
        x = x > 1.0f ? 0.0f : x + 0.01f;
        for (int touch = 0; touch < 4; ++touch) {
            g.messageSynth(0, kMsgVoicePressure, touch, 0.0f, x);
            g.messageSynth(0, kMsgVoiceTimbre, touch, 0.0f, 1.0f - x);
        }
        engine.renderBlock();
        benchmark::DoNotOptimize(g.getPort(SynthNode::kPitch)->signal[0]);
    }
    reportFrames(state, g.globals.blockSize);
}

void BM_SynthNodeAtRest(benchmark::State& state) {
    NoArp arp;
    BenchEngine engine = synthEngine(arp);
    Graph& g = *engine.graph;
    for (int touch = 0; touch < 4; ++touch) g.messageSynth(0, kMsgVoiceOn, touch, 48.0f + 7.0f * touch, 0.8f);
    for (int i = 0; i < 2000; ++i) engine.renderBlock();  // every smoother and parameter at rest
    for (auto _ : state) {
        engine.renderBlock();
        benchmark::DoNotOptimize(g.getPort(SynthNode::kPitch)->signal[0]);
    }
    reportFrames(state, g.globals.blockSize);
}

}  // namespace

BENCHMARK(BM_SynthNode);
BENCHMARK(BM_SynthNodeAtRest);

}  // namespace synth_bench
