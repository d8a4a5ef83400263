// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Rules shared by the amplifiers, mixers, faders and attenuators: the output clipping choice,
// the level law, and the ways their outputs pass on the per-frame phase that oscillators sync to.

#include "Dsp.h"
#include "Float4.h"

// Hard clips the outputs to each node's fixed bounds; any other value leaves them unclipped.
enum class ClippingType : int { None = 0, Hard = 1 };
// Tapered passes the levels through the level taper; any other value uses them as they are.
enum class LevelType : int { Tapered = 0, Linear = 1 };

namespace mixing {

// Level taper per lane: sign(g) * m / (2 - m), m = min(|g|, 1.99999). Unity at +-1, 1/3 at 0.5,
// steep towards 2; the cap keeps the denominator away from zero.
inline float4 levelTaper(float4 g) {
    const float4 m = dsp::vmin(dsp::vabs(g), dsp::splat(1.99999f));
    const float4 t = m / (dsp::splat(2.0f) - m);
    return dsp::select(g < dsp::splat(0.0f), -t, t);
}

// Phase advance from `before` to `now`, taken modulo 1 (a wrap counts as a forward step).
inline float4 phaseIncrement(float4 now, float4 before) {
    const float4 d = now - before;
    return d + dsp::select(d < dsp::splat(0.0f), dsp::splat(1.0f), dsp::splat(0.0f));
}

// p modulo 1 for p in [0, 2).
inline float4 wrapPhase(float4 p) {
    return p - dsp::select(p >= dsp::splat(1.0f), dsp::splat(1.0f), dsp::splat(0.0f));
}

// The phase half a cycle later: what an inverted output carries.
inline float4 invertedPhase(float4 p) { return wrapPhase(p + dsp::splat(0.5f)); }

// dst = src in the lanes where gate >= threshold, else 0.
inline void gatedPhaseCopy(float4* dst, const float4* src, const float4* gate, float threshold, int n) {
    const float4 t = dsp::splat(threshold);
    for (int i = 0; i < n; ++i) dst[i] = dsp::select(gate[i] >= t, src[i], dsp::splat(0.0f));
}

// dst = src in the lanes where gate is not exactly 0, else 0.
inline void nonZeroPhaseCopy(float4* dst, const float4* src, const float4* gate, int n) {
    for (int i = 0; i < n; ++i) dst[i] = dsp::select(gate[i] != dsp::splat(0.0f), src[i], dsp::splat(0.0f));
}

// Per-frame increments of one collected input phase. The last frame of the previous block is kept
// here, so frame 0 measures against what this input delivered last time, whatever its source.
struct PhaseFollower {
    float4 previous{};

    float4 increment(const float4* phase, int i) const {
        return phaseIncrement(phase[i], i == 0 ? previous : phase[i - 1]);
    }
    void endBlock(const float4* phase, int n) { previous = phase[n - 1]; }
};

}  // namespace mixing
