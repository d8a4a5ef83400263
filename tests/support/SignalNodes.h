// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Nodes and helpers for tests that measure a module on rendered signals: a source computed from
// the running internal frame number, a sink that gives an output a downstream connection, and
// per-lane views of what was rendered.

#include <cmath>
#include <cstdint>
#include <functional>
#include <vector>

#include "TestGraph.h"

namespace signaltest {

// Writes a signal (and, once given one, a phase) computed from the running internal frame number.
// A level the test changes between renders is a signal that reads it by reference.
class Source : public Node {
public:
    using Fn = std::function<float4(long)>;
    Fn signal;
    Fn phase;
    long frame = 0;

    Source(Graph* g, int port, Fn s, Fn p = {}) : Node(g, "source", -1), signal(std::move(s)), phase(std::move(p)), port_(port) {
        graph->getPort(port)->init(this, "out", port, Port::Output, 0.0f);
    }
    void process() override {
        Port& out = *graph->getPort(port_);
        for (int i = 0; i < globals->blockSize; ++i, ++frame) {
            out.signal[i] = signal ? signal(frame) : float4{};
            if (phase) out.phase[i] = phase(frame);  // the port's phase starts zeroed
        }
    }

private:
    int port_;
};

// Its input makes the output wired into it count as connected downstream.
class Sink : public Node {
public:
    Sink(Graph* g, int port) : Node(g, "sink", -1) { graph->getPort(port)->init(this, "in", port, Port::Input, 0.0f); }
    void process() override {}
};

// The same level in every frame, read from `v` at each render.
inline Source::Fn level(const float4& v) {
    return [&v](long) { return v; };
}

// `amplitude` at frame `at`, silence elsewhere.
inline Source::Fn impulseAt(long at, float4 amplitude) {
    return [=](long n) { return n == at ? amplitude : float4{}; };
}

inline Source::Fn constant(float v) {
    return [v](long) { return float4Splat(v); };
}

// The internal rate of the test graphs (four times oversampled 44.1 kHz).
constexpr double kInternalRate = 4 * 44100.0;

// A sine of `hz` and `amplitude` in every lane, at `rate` frames a second.
inline Source::Fn sine(double hz, double amplitude, double rate = kInternalRate) {
    return [=](long n) { return float4Splat(static_cast<float>(amplitude * std::sin(2.0 * M_PI * hz * n / rate))); };
}

// A ratio in decibels.
inline double dB(double ratio) { return 20.0 * std::log10(ratio); }

// Lane `l` of frames [from, to).
inline std::vector<float> lane(const std::vector<float4>& x, int l, size_t from = 0, size_t to = SIZE_MAX) {
    std::vector<float> y;
    for (size_t i = from; i < x.size() && i < to; ++i) y.push_back(x[i][l]);
    return y;
}

inline bool noSubnormals(const std::vector<float4>& x) {
    for (const float4& v : x)
        for (int l = 0; l < 4; ++l)
            if (std::fpclassify(v[l]) == FP_SUBNORMAL) return false;
    return true;
}

}  // namespace signaltest
