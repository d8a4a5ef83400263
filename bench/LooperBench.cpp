// SPDX-License-Identifier: GPL-3.0-or-later
// Cost of the looper's audio pass while it plays a take and while it overdubs onto it: a
// 12-second take at 44.1 kHz (so chunk boundaries and the wrap fall inside the run), the real
// recorder files in a temporary folder and a real disk thread beside the render. The figure
// includes the source that drives the looper and the beep after it.

#include <benchmark/benchmark.h>
#include <sys/stat.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "BeepNode.h"
#include "BenchGraph.h"
#include "RecorderNode.h"

// Named as well: in a unity build the files of this program share one translation unit.
namespace looper_bench {
namespace {

class ToneSource : public Node {
public:
    ToneSource(Graph* g, int port) : Node(g, "tone", -1), port_(port) {
        graph->getPort(port)->init(this, "out", port, Port::Output, 0.0f);
    }
    void process() override {
        float4* y = graph->getPort(port_)->signal;
        for (int i = 0; i < globals->hostFramesPerBlock; ++i, ++n_) {
            const float v = 0.3f * std::sin(0.031f * static_cast<float>(n_ % 100000));
            y[i] = float4{v, -v, 0.0f, 0.0f};
        }
    }

private:
    int port_;
    long n_ = 0;
};

class Sink : public Node {
public:
    Sink(Graph* g, int port) : Node(g, "sink", -1) { graph->getPort(port)->init(this, "in", port, Port::Input, 0.0f); }
    void process() override {}
};

class LooperBenchGraph : public BenchGraph {
public:
    using BenchGraph::BenchGraph;
    RecorderNode* looper = nullptr;
    RecorderNode* recorderNode() override { return looper; }
};

class LooperNode : public RecorderNode {
public:
    using RecorderNode::RecorderNode;
    void processRecorderUI() override {}
};

class LooperDevice : public SoundDevice {
public:
    bool isStarted() override { return true; }
    bool isRecorderSupported() override { return true; }
};

// Records the take (disk passes inline), then leaves a disk thread running beside the render.
struct LooperBenchEngine {
    static constexpr int kRec = 0, kBeep = 3, kTone = 10, kSink = 11;
    std::string root;
    LooperDevice device;
    std::unique_ptr<LooperBenchGraph> graph;
    std::unique_ptr<Vizer> vizer;
    RecorderNode* looper = nullptr;
    std::unique_ptr<RecorderIORunner> runner;
    std::thread disk;

    LooperBenchEngine() {
        char tmpl[] = "/tmp/corvan-looper-bench-XXXXXX";
        root = std::string(mkdtemp(tmpl)) + "/";
        for (const char* sub : {"res", "app", "shared", "shared/app", "caches"}) mkdir((root + sub).c_str(), 0755);
        graph = std::make_unique<LooperBenchGraph>(32, 8, [this](BenchGraph& g) {
            g.add<ToneSource>("tone", kTone);
            auto* beep = new BeepNode(&g, kBeep);
            looper = new LooperNode(&g, kRec, beep);
            g.addNode("recorder", looper, g.nextNode++);
            g.addNode("beep", beep, g.nextNode++);
            g.add<Sink>("sink", kSink);
            g.getPort(kRec + RecorderNode::In)->wire(*g.getPort(kTone));
            g.getPort(kBeep + BeepNode::In)->wire(*g.getPort(kRec + RecorderNode::Out));
            g.getPort(kSink)->wire(*g.getPort(kBeep + BeepNode::Out));
        });
        vizer = std::make_unique<Vizer>(&device, graph.get(), ".crvs", ".crvp", "Corvan", false, root + "res/",
                                        root + "app/", root + "shared/", root + "caches/");
        device.setVizer(vizer.get());
        graph->globals.framesPerSlice = 64;
        graph->globals.dirty = 1;
        graph->globals.sync();
        for (int i = 0; i < 4; ++i) device.initRecorderFile(i);
        graph->createSignalPath();
        graph->looper = looper;
        vizer->setPowered(true);

        const int frames = graph->globals.hostFramesPerBlock;
        auto block = [&] {
            graph->render();
            device.processRecorderIO();
        };
        block();
        looper->rec();
        while (looper->getState() != RecorderState::Recording) block();
        const int take = static_cast<int>(12.0 * graph->globals.hostRate);
        for (int n = 0; n < take; n += frames) block();
        looper->play();
        for (int n = 0; n < frames * 64; n += frames) block();
        runner = std::make_unique<RecorderIORunner>(&device);
        disk = std::thread([this] { runner->run(); });
    }
    ~LooperBenchEngine() {
        runner->stop();
        disk.join();
        vizer->deactivate();
        graph.reset();
        vizer.reset();
        std::filesystem::remove_all(root);
    }
};

void runLooper(benchmark::State& state, bool overdub) {
    LooperBenchEngine engine;
    if (overdub) engine.looper->overdub(true);
    for (auto _ : state) {
        engine.graph->render();
        benchmark::DoNotOptimize(engine.graph->getPort(LooperBenchEngine::kRec + RecorderNode::Out)->signal[0]);
    }
    reportFrames(state, engine.graph->globals.blockSize);
}

void BM_LooperPlaying(benchmark::State& state) { runLooper(state, false); }
void BM_LooperOverdubbing(benchmark::State& state) { runLooper(state, true); }

}  // namespace

BENCHMARK(BM_LooperPlaying);
BENCHMARK(BM_LooperOverdubbing);

}  // namespace looper_bench
