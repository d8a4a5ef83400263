// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Trivial nodes that drive and read the node under test in the module benches: a sawtooth, a
// constant and a sink. Their cost is part of every figure, so they stay as cheap as possible.

#include "Float4.h"
#include "Graph.h"
#include "Node.h"
#include "Port.h"

// A sawtooth-like signal between -0.8 and 0.8, rising by `step` per frame (different in each
// lane). With `writePhase` the port's phase carries the ramp under the signal.
class SawSource : public Node {
public:
    static constexpr float4 kAudioStep{0.0113f, 0.0071f, 0.0029f, 0.0191f};

    SawSource(Graph* g, int port, float4 step = kAudioStep, bool writePhase = false)
        : Node(g, "saw", -1), port_(port), step_(step), writePhase_(writePhase) {
        graph->getPort(port)->init(this, "out", port, Port::Output, 0.0f);
    }
    void process() override {
        Port& p = *graph->getPort(port_);
        if (writePhase_) p.updateLastPhase();
        const float4 one = float4Splat(1.0f);
        float4 x = x_;
        for (int i = 0; i < globals->blockSize; ++i) {
            x += step_;
            x -= x >= one ? one : float4{};
            if (writePhase_) p.phase[i] = x;
            p.signal[i] = x * float4Splat(1.6f) - float4Splat(0.8f);
        }
        x_ = x;
    }

private:
    int port_;
    float4 step_;
    bool writePhase_;
    float4 x_{};
};

class ConstantSource : public Node {
public:
    ConstantSource(Graph* g, int port, float v) : Node(g, "constant", -1), port_(port), v_(v) {
        graph->getPort(port)->init(this, "out", port, Port::Output, 0.0f);
    }
    void process() override {
        float4* y = graph->getPort(port_)->signal;
        for (int i = 0; i < globals->blockSize; ++i) y[i] = float4Splat(v_);
    }

private:
    int port_;
    float v_;
};

// Listens on `count` consecutive ports from `first`, so that the outputs wired to them are live.
class Sink : public Node {
public:
    Sink(Graph* g, int first, int count = 1) : Node(g, "sink", -1) {
        for (int k = 0; k < count; ++k) graph->getPort(first + k)->init(this, "in", first + k, Port::Input, 0.0f);
    }
    void process() override {}
};
