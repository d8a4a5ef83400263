// SPDX-License-Identifier: GPL-3.0-or-later
// Cost of the output stage, the amplifiers, mixers, faders and attenuators, the routing nodes and
// the audio bridge: each renders 256-frame blocks with every input driven (signal and phase) and
// every output read, eco mode on. The figure includes the trivial sources that drive the node.

#include <benchmark/benchmark.h>

#include <functional>
#include <vector>

#include "AmplifierNode.h"
#include "AttenuatorNode.h"
#include "AudioBridgeNode.h"
#include "BenchGraph.h"
#include "BenchSources.h"
#include "CrossFaderNode.h"
#include "FaderNode.h"
#include "MixerDuoNode.h"
#include "MixerNode.h"
#include "MultiplesNode.h"
#include "RouterNode.h"
#include "SwitchNode.h"
#include "TrunkNode.h"
#include "VCANode.h"

// Named as well: in a unity build the files of this program share one translation unit.
namespace mixing_bench {
namespace {

// Where the drive (two saws with their phase, and a constant) and the listeners live.
constexpr int kSaw = 100, kSaw2 = 101, kControl = 102, kFirstSink = 110;

struct Layout {
    std::vector<int> signals;   // inputs fed by the saws (alternately)
    std::vector<int> controls;  // inputs fed by the constant
    std::vector<int> outputs;   // outputs read by a sink each
};

// `make` adds the node under test at port 0 onwards (and any parameter it needs).
void runBench(benchmark::State& state, const Layout& layout, float control, std::function<void(BenchGraph&)> make) {
    BenchEngine engine(128, 32, [&](BenchGraph& g) {
        g.add<SawSource>("saw", kSaw, SawSource::kAudioStep, true);
        g.add<SawSource>("saw2", kSaw2, SawSource::kAudioStep, true);
        g.add<ConstantSource>("control", kControl, control);
        make(g);
        for (size_t k = 0; k < layout.signals.size(); ++k)
            g.getPort(layout.signals[k])->wire(*g.getPort(k % 2 ? kSaw2 : kSaw));
        for (int c : layout.controls) g.getPort(c)->wire(*g.getPort(kControl));
        for (size_t k = 0; k < layout.outputs.size(); ++k) {
            const int sink = kFirstSink + static_cast<int>(k);
            g.add<Sink>("sink", sink);
            g.getPort(sink)->wire(*g.getPort(layout.outputs[k]));
        }
    });
    runEco(state, engine, layout.outputs.front());
}

// Trunk: volume at port 3 (a stand-in input), gate block at port 4; both sides patched.
class VoiceStub : public Node {
public:
    VoiceStub(Graph* g) : Node(g, "synth", -1) {
        graph->getPort(3)->init(this, "volume", 3, Port::Input, 0.0f);
        graph->getPort(4)->init(this, "gate", 4, Port::Output, 0.0f);
        graph->getPort(4)->signal[0] = float4{1.0f, 0.0f, 0.0f, 0.0f};
    }
    void process() override {}
};

void BM_TrunkNode(benchmark::State& state) {
    runBench(state, {{0, 1}, {3}, {2}}, 0.8f, [](BenchGraph& g) {
        g.add<VoiceStub>("synth");
        g.add<TrunkNode>("trunk", 0, 3, 4, 0.5f);
    });
}

void BM_VCANode(benchmark::State& state) {
    runBench(state, {{0, 1}, {3, 4}, {5, 6}}, 0.5f,
             [](BenchGraph& g) { g.add<VCANode>("vca0", "vca0", 0, ClippingType::Hard); });
}

void BM_CrossFaderNode(benchmark::State& state) {
    runBench(state, {{0, 1}, {2}, {3}}, 0.3f, [](BenchGraph& g) { g.add<CrossFaderNode>("xf", "xf", 0); });
}

// The product's mixer: four inputs and their gains, the master gain.
void BM_MixerNode(benchmark::State& state) {
    runBench(state, {{0, 1, 2, 3}, {5, 6, 7, 8, 10}, {11, 12}}, 0.7f, [](BenchGraph& g) {
        g.add<MixerNode>("mixer0", 0, ClippingType::Hard, -6.5f, 3.5f, -6.5f, 6.5f, true, false, 1.0f);
    });
}

void BM_MixerDuoNode(benchmark::State& state) {
    runBench(state, {{0, 1}, {2, 3}, {4, 5}}, 0.7f, [](BenchGraph& g) {
        g.add<MixerDuoNode>("duo", 0, ClippingType::Hard, -6.5f, 3.5f, -6.5f, 6.5f, true, false, 1.0f);
    });
}

void BM_AmplifierNode(benchmark::State& state) {
    runBench(state, {{0, 1}, {2, 3}, {4, 5}}, 0.5f,
             [](BenchGraph& g) { g.add<AmplifierNode>("amplifier", "amplifier", 0, ClippingType::Hard); });
}

void BM_FaderNode(benchmark::State& state) {
    runBench(state, {{0}, {1, 3}, {2}}, -0.3f, [](BenchGraph& g) { g.add<FaderNode>("rev", "rev", 0); });
}

// All three inputs patched, tapered levels.
void BM_AttenuatorNode(benchmark::State& state) {
    runBench(state, {{0, 1, 2}, {3, 4, 5}, {6, 7, 8}}, 0.6f,
             [](BenchGraph& g) { g.add<AttenuatorNode>("attenuator", "attenuator", 0, LevelType::Tapered); });
}

// Two outputs into multiple 0, linked to multiple 1; one jack of each read.
void BM_MultiplesNode(benchmark::State& state) {
    runBench(state, {{0, 1}, {}, {2, 6}}, 0.0f, [](BenchGraph& g) {
        g.add<MultiplesNode>("multiples", 0);
        g.getPort(3)->wire(*g.getPort(4));  // the link
    });
}

void BM_RouterNode(benchmark::State& state) {
    runBench(state, {{0}, {1, 2}, {3, 4, 5, 6, 7, 8}}, 0.8f,
             [](BenchGraph& g) { g.add<RouterNode>("router", "router", 0); });
}

void BM_SwitchNode(benchmark::State& state) {
    runBench(state, {{0, 1}, {2}, {3}}, 1.0f, [](BenchGraph& g) { g.add<SwitchNode>("switch", "switch", 0); });
}

// Both buses mono in polyphonic operation (the summing path); host input held constant.
void BM_AudioBridgeNode(benchmark::State& state) {
    runBench(state, {{0, 1, 2, 3}, {}, {4, 5, 6, 7, 8}}, 0.0f, [](BenchGraph& g) {
        g.addTParam("audiobridge_bus1_mono_stereo_t", g.nextNode++, 20, 0.0f, 1.0f, 0.0f, 2, nullptr);
        g.addTParam("audiobridge_bus2_mono_stereo_t", g.nextNode++, 21, 0.0f, 1.0f, 0.0f, 2, nullptr);
        g.add<AudioBridgeNode>("audiobridge", 0, g.nextNode - 2);
        for (int i = 0; i < kMaxBlockSize; ++i) g.getPort(9)->signal[i] = float4{0.1f, -0.1f, 0.2f, -0.2f};
    });
}

}  // namespace

BENCHMARK(BM_TrunkNode);
BENCHMARK(BM_VCANode);
BENCHMARK(BM_CrossFaderNode);
BENCHMARK(BM_MixerNode);
BENCHMARK(BM_MixerDuoNode);
BENCHMARK(BM_AmplifierNode);
BENCHMARK(BM_FaderNode);
BENCHMARK(BM_AttenuatorNode);
BENCHMARK(BM_MultiplesNode);
BENCHMARK(BM_RouterNode);
BENCHMARK(BM_SwitchNode);
BENCHMARK(BM_AudioBridgeNode);

}  // namespace mixing_bench
