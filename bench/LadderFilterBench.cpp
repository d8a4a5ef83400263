// SPDX-License-Identifier: GPL-3.0-or-later
// The ladder filter at four lanes and 4x oversampling: one node fed a sawtooth per lane (four
// pitches) with constant controls, its output read so eco mode does not skip it.

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "BenchGraph.h"
#include "VCFNode.h"

// Named as well: in a unity build the files of this program share one translation unit.
namespace ladder_filter_bench {
namespace {

constexpr int kFeed = 0;  // in, freq, range, regen, control
constexpr int kVcf = 10;
constexpr int kSink = 20;

// Four detuned sawtooth lanes and constant controls, precomputed so the bench measures the filter.
class LadderFeed : public Node {
public:
    float4 freq, range, regen, control;
    LadderFeed(Graph* g, float4 freq_, float regen_)
        : Node(g, "feed", -1), freq(freq_), range(float4Splat(1.0f)), regen(float4Splat(regen_)),
          control(float4Splat(0.4f)) {
        const char* names[] = {"in", "freq", "range", "regen", "control"};
        for (int i = 0; i < 5; ++i) graph->getPort(kFeed + i)->init(this, names[i], kFeed + i, Port::Output, 0.0f);
    }
    void process() override {
        // A precomputed cycle of 64 blocks (a few periods of each lane), copied block by block.
        const int n = globals->blockSize;
        if (table_.empty()) {
            table_.resize(static_cast<size_t>(n) * 64);
            const float4 step = float4{110.0f, 138.6f, 164.8f, 220.0f} * float4Splat(globals->internalRateReciprocal);
            float4 phase{};
            for (float4& x : table_) {
                phase += step;
                phase -= phase >= float4Splat(1.0f) ? float4Splat(1.0f) : float4{};
                x = float4Splat(0.8f) - float4Splat(1.6f) * phase;
            }
            const float4 values[4] = {freq, range, regen, control};
            for (int p = 0; p < 4; ++p) {
                float4* y = graph->getPort(kFeed + 1 + p)->signal;
                for (int i = 0; i < kMaxBlockSize; ++i) y[i] = values[p];
            }
        }
        std::memcpy(static_cast<void*>(graph->getPort(kFeed)->signal), &table_[static_cast<size_t>(n) * block_],
                    sizeof(float4) * n);
        block_ = (block_ + 1) % 64;
    }

private:
    std::vector<float4> table_;
    int block_ = 0;
};

class LadderSink : public Node {
public:
    explicit LadderSink(Graph* g) : Node(g, "sink", -1) {
        graph->getPort(kSink)->init(this, "in", kSink, Port::Input, 0.0f);
    }
    float4 sum{};
    void process() override {
        const float4* x = graph->getPort(kSink)->collect();
        for (int i = 0; i < globals->blockSize; ++i) sum += x[i];
        benchmark::DoNotOptimize(sum);
    }
};

void renderLadder(benchmark::State& state, float4 freq, float regen) {
    BenchEngine engine(32, 8, [&](BenchGraph& g) {
        g.add<LadderFeed>("feed", freq, regen);
        VCFNode* vcf = g.add<VCFNode>("vcf0", kVcf, 0.0f, 0.0f);
        g.add<LadderSink>("sink");
        for (int i = 0; i < 5; ++i) vcf->port(static_cast<VCFNode::PortOffset>(i)).wire(*g.getPort(kFeed + i));
        g.getPort(kSink)->wire(vcf->port(VCFNode::Out));
    });
    for (int i = 0; i < 200; ++i) engine.renderBlock();  // past the start-up transient
    for (auto _ : state) engine.renderBlock();
    reportFrames(state, engine.graph->globals.blockSize);
}

// Cutoffs from 350 Hz to 3.5 kHz (range 1), moderate resonance: the everyday case.
void BM_LadderFilter(benchmark::State& state) {
    renderLadder(state, float4{0.5f, 0.6f, 0.7f, 0.8f}, 0.5f);
}
BENCHMARK(BM_LadderFilter);

// Full resonance, self-oscillating over the input, cutoffs up to 20 kHz: the solver works hardest.
void BM_LadderFilterSelfOscillating(benchmark::State& state) {
    renderLadder(state, float4{0.7f, 0.8f, 0.9f, 1.0f}, 1.0f);
}
BENCHMARK(BM_LadderFilterSelfOscillating);

}  // namespace

}  // namespace ladder_filter_bench
