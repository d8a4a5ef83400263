// The whole product patch as a plug-in renders it: the default preset, four voices held, 44.1 kHz,
// 256-frame host buffers in slices of one internal block. Reports the real-time factor, and in a
// second run the share of the render time spent in each node class.

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <typeinfo>
#include <vector>

#include "CorvanGraph.h"
#include "MidiMemoryBackend.h"
#include "SoundDevice.h"
#include "Vizer.h"
#include "foundation/StorageRoots.h"

namespace {

constexpr int kBufferFrames = 256;
constexpr float kRate = 44100.0f;

struct PatchEngine {
    std::shared_ptr<MidiMemoryBackend> midiSystem = std::make_shared<MidiMemoryBackend>();
    ScopedMidiBackend useMidi{midiSystem};
    std::string root;
    SoundDevice device;
    std::unique_ptr<CorvanGraph> graph = std::make_unique<CorvanGraph>();
    std::unique_ptr<Vizer> vizer;
    std::vector<float> out = std::vector<float>(2 * kBufferFrames);
    double sampleTime = 0.0;
    bool presetLoaded = false;

    PatchEngine() {
        char pattern[] = "/tmp/corvan-bench-XXXXXX";
        root = mkdtemp(pattern) ? pattern : "/tmp";
        const std::string resources = platform::defaultStorageRoots().resources;
        vizer = std::make_unique<Vizer>(&device, graph.get(), ".crvs", ".crvp", "Corvan", true, resources,
                                        root + "/app/", root + "/shared/", root + "/caches/");
        device.setVizer(vizer.get());
        graph->createSignalPath();
        vizer->setPowered(true);
        graph->globals.hostRate = kRate;
        graph->globals.framesPerSlice = kBufferFrames;
        graph->globals.dirty = 1;
        graph->globals.sync();
        std::string description, bank, name;
        presetLoaded = vizer->readPreset(resources + "presets/ARPEGGIO/ARPEGGIATEDPLUCK.crvp", description, bank, name);
        const float chord[4] = {48.0f, 51.0f, 55.0f, 60.0f};
        for (int v = 0; v < 4; ++v) vizer->voiceOn(v, chord[v], 0.8f);
        for (int i = 0; i < 200; ++i) buffer();  // past the attack, arpeggiator running
    }
    ~PatchEngine() {
        vizer->deactivate();
        graph.reset();
        std::error_code ignored;
        std::filesystem::remove_all(root, ignored);
    }

    void buffer() {
        sampleTime += kBufferFrames;
        graph->bufferStart(kBufferFrames, 0, sampleTime, 0, 0.0, 0.0, false, false, 0.0);
        const int slice = graph->globals.hostFramesPerBlock;
        for (int at = 0; at < kBufferFrames; at += slice) graph->result(at == 0, nullptr, nullptr, out.data() + 2 * at, nullptr, nullptr);
    }
};

void BM_FullPatch(benchmark::State& state) {
    PatchEngine engine;
    if (!engine.presetLoaded) state.SkipWithError("default preset not found");
    for (auto _ : state) {
        engine.buffer();
        benchmark::DoNotOptimize(engine.out.data());
    }
    const double seconds = static_cast<double>(state.iterations()) * kBufferFrames / kRate;
    state.counters["audio_s"] = seconds;
    state.counters["rt_factor"] = benchmark::Counter(seconds, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_FullPatch)->Unit(benchmark::kMicrosecond);

// The render pass again, node by node with a clock around each process call, to attribute the
// time to node classes. The clock reads add a little to every node; the shares are what counts.
void BM_FullPatchProfile(benchmark::State& state) {
    PatchEngine engine;
    if (!engine.presetLoaded) state.SkipWithError("default preset not found");
    CorvanGraph& g = *engine.graph;
    std::map<std::string, double> perClass;
    double total = 0.0;
    using Clock = std::chrono::steady_clock;
    for (auto _ : state) {
        engine.sampleTime += kBufferFrames;
        g.bufferStart(kBufferFrames, 0, engine.sampleTime, 0, 0.0, 0.0, false, false, 0.0);
        const int slice = g.globals.hostFramesPerBlock;
        for (int at = 0; at < kBufferFrames; at += slice) {
            g.setFirstRenderInBuffer(at == 0);
            g.outputGain.target = 1.0f;
            g.checkSynthMessages();
            for (Node* n : g.processingList) n->processed = 0;
            for (Node* n : g.processingList) {
                if (n->isParam) continue;
                g.checkSynthMessages();
                const auto t0 = Clock::now();
                n->process();
                const double dt = std::chrono::duration<double>(Clock::now() - t0).count();
                n->processed = 1;
                perClass[typeid(*n).name()] += dt;
                total += dt;
            }
            const auto t0 = Clock::now();
            for (Node* n : g.processingList)
                if (n->isParam) n->postProcess();
            for (int i = 0; i < g.getPortIndexMax(); ++i) g.getPort(i)->postProcess();
            const double dt = std::chrono::duration<double>(Clock::now() - t0).count();
            perClass["(parameters and ports)"] += dt;
            total += dt;
        }
    }
    for (auto& [cls, t] : perClass) {
        std::string name = cls;
        // Itanium mangling of a plain class name: length followed by the name.
        size_t i = 0;
        while (i < name.size() && std::isdigit(static_cast<unsigned char>(name[i]))) ++i;
        if (i > 0 && i < name.size()) name = name.substr(i);
        state.counters[name + "_%"] = total > 0.0 ? 100.0 * t / total : 0.0;
    }
}
BENCHMARK(BM_FullPatchProfile)->Unit(benchmark::kMicrosecond);

}  // namespace
