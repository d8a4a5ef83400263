// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A test graph for one module under test: the module is built by the test at port 0 onwards,
// then constant sources (ports 100+) are patched into its inputs and listeners (ports 200+) onto
// its outputs, case by case, after the signal path is ready.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "TestGraph.h"

namespace moduletest {

// A constant per-lane level, with a phase that advances by `step` per internal sample and keeps
// its lastPhase up to date as an oscillator does.
class LevelSource : public Node {
public:
    int port;
    float4 value;
    float4 step;
    float4 current{};
    LevelSource(Graph* g, int out, float4 v, float4 phaseStep = float4{})
        : Node(g, "level", -1), port(out), value(v), step(phaseStep) {
        graph->getPort(port)->init(this, "out", port, Port::Output, 0.0f);
    }
    void process() override {
        Port& p = *graph->getPort(port);
        p.updateLastPhase();
        for (int i = 0; i < globals->blockSize; ++i) {
            p.signal[i] = value;
            current += step;
            current -= current >= float4Splat(1.0f) ? float4Splat(1.0f) : float4{};
            p.phase[i] = current;
        }
    }
};

// Collects its input each pass and keeps the block it saw; gives the module a downstream
// connection.
class Listener : public Node {
public:
    int port;
    std::vector<float4> last;  // the last block collected
    Listener(Graph* g, int in) : Node(g, "listener", -1), port(in) {
        graph->getPort(port)->init(this, "in", port, Port::Input, 0.0f);
        last.reserve(kMaxBlockSize);
    }
    void process() override {
        const float4* x = graph->getPort(port)->collect();
        last.assign(x, x + globals->blockSize);
    }
};

class ModuleRig {
public:
    static constexpr int kFirstSource = 100;
    static constexpr int kFirstListener = 200;
    std::unique_ptr<TestEngine> engine;
    int nextSource = kFirstSource;
    int nextListener = kFirstListener;

    // `make` adds the module under test (and anything else the case needs) while the patch is
    // built; `hostFrames` 64 gives 256-sample blocks.
    explicit ModuleRig(std::function<void(TestGraph&)> make, int hostFrames = 64) {
        engine = std::make_unique<TestEngine>(std::move(make), 256, 64);
        engine->setSlice(hostFrames);  // also makes the previous block size known
    }
    ~ModuleRig() {
        engine.reset();  // the graph frees the nodes it knows; the rig's own go after it
    }
    TestGraph& g() { return *engine->graph; }
    Port& port(int i) { return *g().getPort(i); }
    int blockSize() { return g().globals.blockSize; }

    // Patches a new constant source into `input`; it runs before everything else in a pass.
    LevelSource* feed(int input, float4 v, float4 phaseStep = float4{}) {
        auto* s = new LevelSource(&g(), nextSource, v, phaseStep);
        g().processingList.insert(g().processingList.begin(), s);
        owned_.emplace_back(s);
        port(input).wire(port(nextSource++));
        return s;
    }
    LevelSource* feed(int input, float v) { return feed(input, float4Splat(v)); }
    // Patches a new listener onto `output`; it runs after everything else in a pass.
    Listener* listen(int output) {
        auto* s = new Listener(&g(), nextListener);
        g().processingList.push_back(s);
        owned_.emplace_back(s);
        port(nextListener++).wire(port(output));
        return s;
    }
    void render(int blocks = 1) {
        for (int b = 0; b < blocks; ++b) g().render();
    }
    float4 at(int outPort, int frame = 0) { return port(outPort).signal[frame]; }
    float4 phaseAt(int outPort, int frame) { return port(outPort).phase[frame]; }

private:
    std::vector<std::unique_ptr<Node>> owned_;
};

// Each lane of `got` within `tol` of `want`, the failure naming `what` and the lane.
inline void expectLanes(float4 got, float4 want, float tol, const std::string& what) {
    for (int k = 0; k < 4; ++k) EXPECT_NEAR(got[k], want[k], tol) << what << " lane " << k;
}

inline bool allZero(const float4* block, int n) {
    for (int i = 0; i < n; ++i)
        for (int k = 0; k < 4; ++k)
            if (block[i][k] != 0.0f) return false;
    return true;
}

// Mean per-frame advance of a phase block (wrapped), over frames 1..n-1.
inline float4 meanAdvance(const float4* phase, int n) {
    float4 sum{};
    for (int i = 1; i < n; ++i) {
        float4 d = phase[i] - phase[i - 1];
        d += d < float4{} ? float4Splat(1.0f) : float4{};
        sum += d;
    }
    return sum / float4Splat(static_cast<float>(n - 1));
}

}  // namespace moduletest
