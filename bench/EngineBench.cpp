// SPDX-License-Identifier: GPL-3.0-or-later
// Engine core costs: the render pass over a chain of gain nodes, and one message through the
// queue into the render thread.

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "BenchGraph.h"

namespace {

class SinkNode : public Node {
public:
    explicit SinkNode(Graph* g) : Node(g, "sink", -1) {}
    uint64_t count = 0;
    void onMessage(uint64_t, int, int data, float, float) override { count += static_cast<uint64_t>(data); }
    using Node::onMessage;
    void process() override {}
};

// A constant source whose level changes each block, so nothing folds away.
class SourceNode : public Node {
public:
    SourceNode(Graph* g, int port) : Node(g, "source", -1), port_(port) {
        graph->getPort(port_)->init(this, "out", port_, Port::Output, 0.0f);
    }
    void process() override {
        float4* y = graph->getPort(port_)->signal;
        const float4 v = float4Splat(phase_ += 0.001f);
        for (int i = 0; i < globals->blockSize; ++i) y[i] = v;
    }

private:
    int port_;
    float phase_ = 0.0f;
};

class GainNode : public Node {
public:
    GainNode(Graph* g, int first) : Node(g, "gain", -1), first_(first) {
        graph->getPort(first)->init(this, "in", first, Port::Input, 1000.0f);
        graph->getPort(first + 1)->init(this, "out", first + 1, Port::Output, 1000.0f);
    }
    void process() override {
        const float4* x = graph->getPort(first_)->collect();
        float4* y = graph->getPort(first_ + 1)->signal;
        const float4 g = float4Splat(0.999f);
        for (int i = 0; i < globals->blockSize; ++i) y[i] = x[i] * g;
    }

private:
    int first_;
};

constexpr int kGains = 30;

// source -> gain0 -> ... -> gain29; the synth node only consumes messages.
struct Engine : BenchEngine {
    Engine()
        : BenchEngine(1 + 2 * kGains, kGains + 2, [](BenchGraph& g) {
              g.synth = g.add<SinkNode>("synth");
              g.add<SourceNode>("source", 0);
              for (int k = 0; k < kGains; ++k) {
                  const int in = 1 + 2 * k;
                  g.add<GainNode>("gain" + std::to_string(k), in);
                  g.getPort(in)->wire(*g.getPort(in - 1));
              }
          }) {}
    SinkNode* sink() const { return static_cast<SinkNode*>(graph->synth); }
};

// One host buffer of 256 frames at 44.1 kHz, rendered as the audio unit does: four slices of
// 64 host frames, each one 256-sample internal block at 4x oversampling.
void BM_RenderChain30(benchmark::State& state) {
    Engine e;
    float out[2 * 64];
    constexpr int kFrames = 256;
    double sampleTime = 0.0;
    for (auto _ : state) {
        sampleTime += kFrames;
        e.graph->bufferStart(kFrames, 0, sampleTime, 0, 0.0, 0.0, false, false, 0.0);
        for (int done = 0; done < kFrames; done += e.graph->globals.hostFramesPerBlock) {
            e.graph->globals.framesPerSlice = kFrames - done;
            e.graph->globals.dirty = 1;
            e.graph->globals.sync();
            e.graph->resultTrunk(done == 0, 2 * kGains, nullptr, out);
        }
        benchmark::DoNotOptimize(out);
    }
    const double audioSeconds = static_cast<double>(state.iterations()) * kFrames / 44100.0;
    // Seconds of audio rendered per second of CPU.
    state.counters["realtime_factor"] = benchmark::Counter(audioSeconds, benchmark::Counter::kIsRate);
    state.counters["ns_per_internal_frame"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * kFrames * 4, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_RenderChain30);

// One record written by a producer and drained by the render thread's consumer.
void BM_MessageWriteAndDrain(benchmark::State& state) {
    Engine e;
    const int batch = static_cast<int>(state.range(0));
    for (auto _ : state) {
        for (int i = 0; i < batch; ++i) e.graph->messageSynth(0, -144, i, 60.0f, 1.0f);
        e.graph->checkSynthMessages();
    }
    benchmark::DoNotOptimize(e.sink()->count);
    state.SetItemsProcessed(state.iterations() * batch);
    state.counters["ns_per_message"] = benchmark::Counter(static_cast<double>(state.iterations()) * batch,
                                                          benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_MessageWriteAndDrain)->Arg(1)->Arg(64);

}  // namespace
