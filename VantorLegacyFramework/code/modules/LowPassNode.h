// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// One-pole trapezoidal low-pass with a cutoff control from 10 Hz to 10.5 kHz. Also holds the
// one-pole record that the high-pass shares.

#include "Dsp.h"
#include "Node.h"

// One-pole trapezoidal filter with the cutoff law of the "freq" control: 0 -> 10.0 Hz,
// 1 -> 10548 Hz, exponential in between.
struct OnePoleFilter {
    DspGlobals* globals = nullptr;
    float4 state{};
    float4 coefficient{};
    // The cutoff exponential is recomputed only when the control (or the rate) changes.
    float4 semitones = dsp::splat(-1.0f);
    float period = 0.0f;
    // The last frame of the last block left the state bit for bit as it found it: with the same
    // input and control every following frame does the same and writes the same output.
    bool steady = false;

    // Call once a block: a changed internal rate invalidates the cached coefficient.
    void beginBlock() {
        if (period != globals->internalRateReciprocal) semitones = dsp::splat(-1.0f);
    }
    // Sets the coefficient for a "freq" value u (per lane).
    void setControl(float4 u) {
        float4 s = dsp::splat(3.48f) + dsp::splat(120.52f) * u;
        s = dsp::select(u == dsp::splat(0.0f), dsp::splat(3.48f), s);
        s = dsp::select(u == dsp::splat(1.0f), dsp::splat(124.0f), s);
        s = dsp::clamp(s, 3.48f, 124.0f);
        if (!dsp::anyLane(s != semitones)) return;
        semitones = s;
        period = globals->internalRateReciprocal;
        const float4 fc = dsp::map(s, [](float v) { return 8.175799f * std::exp(v * 0.057762265f); });
        const float4 g = fc * dsp::splat(3.1415927f * period);
        coefficient = g / (dsp::splat(1.0f) + g);
    }
    // One sample; returns the low-pass output.
    float4 step(float4 in) {
        const float4 v = (in - state) * coefficient;
        const float4 y = state + v;
        // Flushed every sample: at high cutoffs the state falls through the denormal range
        // within one block of silence.
        state = dsp::flushState(y + v);
        return y;
    }
    // Phase offset of the filter for the unclamped control u: 0.125 (1 - u)^3.
    static float4 phaseOffset(float4 u) {
        const float4 a = dsp::splat(1.0f) - u;
        return dsp::splat(0.125f) * a * a * a;
    }
    // Wraps into [0, 1). Controls outside [0, 1] give offsets outside [0, 0.125]; a single
    // +-1 correction would then leave the phase outside its range.
    static float4 wrapPhase(float4 p) {
        p -= dsp::vfloor(p);
        return p - (p >= dsp::splat(1.0f) ? dsp::splat(1.0f) : dsp::splat(0.0f));
    }
};

// The low-pass and the high-pass share their ports ("in", "freq", "out" from `port`) and their
// block: the high-pass is the input minus the low-pass, its phase offset taken the other way.
void initOnePolePorts(Node& node, OnePoleFilter& filter, int port);
void processOnePole(Node& node, OnePoleFilter& filter, int port, bool highPass);
// The rest of both: the state at its fixed point for the input it holds, at the rate in force.
bool onePoleAtRest(const Node& node, const OnePoleFilter& filter);

class LowPassNode : public Node {
public:
    OnePoleFilter filter;
    int portIndex;

    LowPassNode(Graph* graph, int port);
    void process() override;
    void reset() override { filter.state = float4{}; }
    bool atRest() const override { return onePoleAtRest(*this, filter); }
};
