// SPDX-License-Identifier: GPL-3.0-or-later
// The whole product patch as a plug-in renders it: the default preset, four keys held, 44.1 kHz,
// 256-frame host buffers in slices of one internal block, in the Live and the Studio quality. Reports the real-time factor, and in a
// second run the share of the render time spent in each node class. Also the load of a patch file
// against the number of its cable lines, which must grow in proportion to them.

#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <typeinfo>
#include <vector>

#include "CorvanExtension.h"
#include "CorvanGraph.h"
#include "Vizer.h"
#include "ZVCorvanAudioUnit.h"
#include "audiounit/AudioSession.h"
#include "audiounit/ScriptedHost.h"
#include "foundation/StorageRoots.h"
#include "InstrumentRig.h"

namespace {

constexpr int kBufferFrames = 256;
constexpr float kRate = 44100.0f;

// The instrument as a host loads it, 256-frame buffers at 44.1 kHz, four keys held.
using PatchEngine = InstrumentRig;

// Argument 0: the Live quality, what a host plays in real time; 1: Studio, what it exports.
void BM_FullPatch(benchmark::State& state) {
    PatchEngine engine(kBufferFrames, kRate, state.range(0) == 1);
    if (!engine.started) {
        state.SkipWithError("the instrument did not start");
        return;
    }
    double energy = 0.0;
    for (auto _ : state) {
        engine.buffer();
        benchmark::DoNotOptimize(engine.left.data());
        for (float x : engine.left) energy += static_cast<double>(x) * x;
    }
    // The level shows that the patch kept playing all along.
    const double samples = static_cast<double>(state.iterations()) * kBufferFrames;
    state.counters["rms"] = samples > 0.0 ? std::sqrt(energy / samples) : 0.0;
    const double seconds = static_cast<double>(state.iterations()) * kBufferFrames / kRate;
    state.counters["audio_s"] = seconds;
    state.counters["rt_factor"] = benchmark::Counter(seconds, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_FullPatch)->ArgName("studio")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// The same patch with a dense MIDI stream on top: 1,000 channel-pressure messages a second,
// evenly spread, each of which ends a render slice. Against BM_FullPatch it gives what the
// extra slices cost.
void BM_FullPatchDenseMidi(benchmark::State& state) {
    PatchEngine engine;
    if (!engine.started) {
        state.SkipWithError("the instrument did not start");
        return;
    }
    constexpr double kEventsPerSecond = 1000.0;
    const double spacing = kRate / kEventsPerSecond;
    double next = static_cast<double>(engine.host->sampleTime);
    int64_t events = 0;
    for (auto _ : state) {
        const double end = static_cast<double>(engine.host->sampleTime + kBufferFrames);
        for (; next < end; next += spacing, ++events)
            engine.host->midi(static_cast<int64_t>(next), {0xD0, static_cast<uint8_t>(40 + (events & 63))});
        engine.buffer();
        benchmark::DoNotOptimize(engine.left.data());
    }
    const double seconds = static_cast<double>(state.iterations()) * kBufferFrames / kRate;
    state.counters["events"] = static_cast<double>(events);
    state.counters["rt_factor"] = benchmark::Counter(seconds, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_FullPatchDenseMidi)->Unit(benchmark::kMicrosecond);

// The render pass again, node by node with a clock around each process call, to attribute the
// time to node classes. The clock reads add a little to every node; the shares are what counts.
void BM_FullPatchProfile(benchmark::State& state) {
    PatchEngine engine;
    if (!engine.started) {
        state.SkipWithError("the instrument did not start");
        return;
    }
    // The render pass of the engine the unit started, driven here slice by slice.
    CorvanGraph& g = *engine.extension->graph();
    double sampleTime = 1e6;
    std::map<std::string, double> perClass;
    double total = 0.0;
    using Clock = std::chrono::steady_clock;
    for (auto _ : state) {
        sampleTime += kBufferFrames;
        g.bufferStart(kBufferFrames, 0, sampleTime, 0, 0.0, 0.0, false, false, 0.0);
        g.globals.framesPerSlice = kBufferFrames;
        g.globals.dirty = 1;
        g.globals.sync();
        const int slice = g.globals.hostFramesPerBlock;
        for (int at = 0; at < kBufferFrames; at += slice) {
            g.setFirstRenderInBuffer(at == 0);
            g.outputGain.target = 1.0f;
            g.updatePhaseDemand();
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
            g.postProcessPorts();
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

// A started engine that has rendered nothing, so a load does not wait for a quiet switch.
struct LoadRig {
    std::string root;
    std::unique_ptr<CorvanExtension> extension;
    bool started = false;

    LoadRig() {
        char pattern[] = "/tmp/corvan-bench-load-XXXXXX";
        root = mkdtemp(pattern) ? pattern : "/tmp/corvan-bench-load";
        const std::string resources = platform::defaultStorageRoots().resources;
        std::error_code ignored;
        std::filesystem::create_directories(root + "/shared/app", ignored);
        std::filesystem::copy(resources + "presets", root + "/shared/presets", std::filesystem::copy_options::recursive,
                              ignored);
        extension = std::make_unique<CorvanExtension>(
            CorvanExtension::Roots{resources, root + "/app/", root + "/shared/", root + "/caches/"});
        started = extension->start();
    }
    ~LoadRig() {
        if (extension) extension->deactivate();
        extension.reset();
        std::error_code ignored;
        std::filesystem::remove_all(root, ignored);
    }
    LoadRig(const LoadRig&) = delete;
    LoadRig& operator=(const LoadRig&) = delete;
};

// A patch file of `lines` cable lines: the first half joins distinct pairs of the patch's jacks
// in turn (most of them refused: a socket already taken, or jacks that cannot be joined), the
// second half repeats the first, as a file that was copied into itself would.
std::string cablePatchText(const CorvanGraph& g, int lines) {
    std::vector<std::string> distinct;
    const size_t n = g.jacks.size();
    for (size_t i = 0; i < n && static_cast<int>(distinct.size()) < (lines + 1) / 2; ++i)
        for (size_t j = i + 1; j < n && static_cast<int>(distinct.size()) < (lines + 1) / 2; ++j) {
            auto side = [](const Jack* k) {
                return "[\"" + k->port->_owner->name + "\", \"" + k->port->name + "\", \"" + k->name + "\"]";
            };
            distinct.push_back("\t\t{\"color\": \"blue\", " + side(g.jacks[i]) + ": " + side(g.jacks[j]) + "},\n");
        }
    std::string text = "{\n\t\"globals\": {\n\t},\n\t\"params\": {\n\t},\n\t\"wires\": {\n";
    for (int k = 0; k < lines; ++k) text += distinct[static_cast<size_t>(k) % distinct.size()];
    return text + "\t}\n}\n";
}

// One load of a patch file through the engine (the way every program and the plug-in's state
// restore read a patch) against its number of cable lines. The fitted complexity should read
// O(N) with a small RMS.
void BM_LoadPatchCables(benchmark::State& state) {
    const int lines = static_cast<int>(state.range(0));
    LoadRig rig;
    if (!rig.started) {
        state.SkipWithError("the engine did not start");
        return;
    }
    const std::string path = rig.root + "/cables.crvp";
    std::ofstream(path) << cablePatchText(*rig.extension->graph(), lines);
    // Each load names its refused cables in one line: kept off the bench's output.
    fflush(stderr);
    const int savedStderr = dup(STDERR_FILENO);
    const int quiet = open("/dev/null", O_WRONLY);
    if (quiet >= 0) dup2(quiet, STDERR_FILENO);
    bool loaded = true;
    for (auto _ : state) {
        std::string description, bank, name;
        loaded = rig.extension->vizer()->readPreset(path, description, bank, name) && loaded;
    }
    fflush(stderr);
    if (savedStderr >= 0) dup2(savedStderr, STDERR_FILENO), close(savedStderr);
    if (quiet >= 0) close(quiet);
    if (!loaded) state.SkipWithError("the patch file was not read");
    state.SetComplexityN(lines);
    state.counters["cables_kept"] = static_cast<double>(rig.extension->graph()->wires.size());
    state.counters["lines_per_s"] =
        benchmark::Counter(static_cast<double>(lines) * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_LoadPatchCables)->Arg(100)->Arg(1000)->Arg(10000)->Arg(20000)->Complexity(benchmark::oN)->Unit(benchmark::kMillisecond);

}  // namespace
