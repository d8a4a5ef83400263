// SPDX-License-Identifier: GPL-3.0-or-later
// Cost of the four oscillator classes: each renders 256-frame blocks (four lanes) with every input
// driven and every output read, under eco mode. Pitch inputs move every frame, so the pitch
// law's exponential is evaluated every frame (the worst case; a held note evaluates it once a
// block).

#include <benchmark/benchmark.h>

#include <vector>

#include "BenchGraph.h"
#include "BenchSources.h"
#include "LFONode.h"
#include "VCO2Node.h"
#include "VCO3Node.h"
#include "VCONode.h"

// Named as well: in a unity build the files of this program share one translation unit.
namespace oscillator_bench {
namespace {

// A slow vibrato around a different pitch in each lane, in octaves.
class PitchSource : public Node {
public:
    PitchSource(Graph* g, int port) : Node(g, "pitch", -1), port_(port) {
        graph->getPort(port)->init(this, "out", port, Port::Output, 0.0f);
    }
    void process() override {
        float4* y = graph->getPort(port_)->signal;
        const float4 base{4.0f, 5.0f, 6.0f, 7.0f}, step = float4Splat(0.0001f), one = float4Splat(1.0f);
        float4 x = x_;
        for (int i = 0; i < globals->blockSize; ++i) {
            x += step;
            x -= x >= one ? one : float4{};
            y[i] = base + x * float4Splat(0.05f);
        }
        x_ = x;
    }

private:
    int port_;
    float4 x_{};
};

constexpr int kPitch = 40, kSaw = 41, kFirstConstant = 42, kSink = 60;

// The sync source crosses zero a few hundred times a second.
constexpr float4 kSyncStep{0.0011f, 0.0017f, 0.0023f, 0.0029f};

struct Wiring {
    std::vector<int> pitchInputs;                       // port offsets fed by the moving pitch
    std::vector<int> syncInputs;                        // fed by the sawtooth
    std::vector<std::pair<int, float>> constantInputs;  // offset, value
    std::vector<int> outputs;                           // read by the sink
};

// The oscillator's ports start at 0.
template <class Make>
void runBench(benchmark::State& state, Make make, const Wiring& w) {
    BenchEngine engine(96, 32, [&](BenchGraph& g) {
        if (!w.pitchInputs.empty()) g.add<PitchSource>("pitch", kPitch);
        if (!w.syncInputs.empty()) g.add<SawSource>("saw", kSaw, kSyncStep);
        for (size_t k = 0; k < w.constantInputs.size(); ++k)
            g.add<ConstantSource>("constant" + std::to_string(k), kFirstConstant + static_cast<int>(k),
                                  w.constantInputs[k].second);
        make(g);
        for (int p : w.pitchInputs) g.getPort(p)->wire(*g.getPort(kPitch));
        for (int p : w.syncInputs) g.getPort(p)->wire(*g.getPort(kSaw));
        for (size_t k = 0; k < w.constantInputs.size(); ++k)
            g.getPort(w.constantInputs[k].first)->wire(*g.getPort(kFirstConstant + static_cast<int>(k)));
        g.add<Sink>("sink", kSink, static_cast<int>(w.outputs.size()));
        for (size_t k = 0; k < w.outputs.size(); ++k)
            g.getPort(kSink + static_cast<int>(k))->wire(*g.getPort(w.outputs[k]));
    });
    runEco(state, engine, w.outputs.front());
}

// Strong sync, AC and DC modulation, pulse width.
void BM_VCONode(benchmark::State& state) {
    runBench(
        state, [](BenchGraph& g) { g.add<VCONode>("vco", std::string("vco"), VCONodeVariation0, 0); },
        Wiring{{VCONode::In},
               {VCONode::Sync},
               {{VCONode::Semi, 0.1f},
                {VCONode::Range, -1.0f},
                {VCONode::Width, 0.4f},
                {VCONode::SyncMode, 2.0f},
                {VCONode::AcMod, 0.05f},
                {VCONode::DcMod, 0.02f}},
               {VCONode::Sin, VCONode::Tri, VCONode::Saw, VCONode::Sqr}});
}
BENCHMARK(BM_VCONode);

// Strong sync, width control, auxiliary pulse output.
void BM_VCO2Node(benchmark::State& state) {
    runBench(
        state, [](BenchGraph& g) { g.add<VCO2Node>("vco2", 0); },
        Wiring{{VCO2Node::Freq},
               {VCO2Node::Sync},
               {{VCO2Node::Scale, 0.0f},
                {VCO2Node::Coarse, 1.0f},
                {VCO2Node::Semi, 0.1f},
                {VCO2Node::Range, -1.0f},
                {VCO2Node::Width, 0.4f},
                {VCO2Node::WidthControl, 0.5f},
                {VCO2Node::AuxWave, 5.0f},
                {VCO2Node::AuxLevel, 0.7f},
                {VCO2Node::ClampingPoint, 0.0f},
                {VCO2Node::ClampTrig, 0.0f}},
               {VCO2Node::Sin, VCO2Node::Tri, VCO2Node::Saw, VCO2Node::Sqr, VCO2Node::AuxNeg, VCO2Node::AuxPos}});
}
BENCHMARK(BM_VCO2Node);

// Falling sawtooth.
void BM_VCO3Node(benchmark::State& state) {
    runBench(
        state, [](BenchGraph& g) { g.add<VCO3Node>("vco3", std::string("vco3"), VCONodeVariation0, 0); },
        Wiring{{VCO3Node::In},
               {},
               {{VCO3Node::Semi, 0.1f}, {VCO3Node::Range, -1.0f}, {VCO3Node::Wave, 3.0f}},
               {VCO3Node::Out, VCO3Node::OutCtl}});
}
BENCHMARK(BM_VCO3Node);

// Triangle at about 5 Hz.
void BM_LFONode(benchmark::State& state) {
    runBench(
        state, [](BenchGraph& g) { g.add<LFONode>("lfo", std::string("lfo"), 0); },
        Wiring{{}, {}, {{LFONode::Rate, 0.63f}, {LFONode::Wave, 1.0f}}, {LFONode::Out}});
}
BENCHMARK(BM_LFONode);

}  // namespace

}  // namespace oscillator_bench
