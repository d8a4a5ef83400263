// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// One-pole ramp used by parameters, output gains and several nodes: v += c (target - v) a sample
// (one fused multiply-add), snapping to the target once a step no longer changes v. The time
// constant is given as c at the reference rate R (reference oversampling x 44100); at the internal rate in
// force it becomes K / (K + rate) with K = R c / (1 - c), the same time in seconds at any host rate
// (c = 1, a jump, stays 1).

#include <cmath>

#include "DspGlobals.h"

namespace dsp {

// The rate a time constant is given at; 0 without globals.
inline float smootherReferenceRate(const DspGlobals* g) {
    return g ? static_cast<float>(g->referenceOversampling) * 44100.0f : 0.0f;
}

// The per-sample coefficient at `rate` that ramps as fast in seconds as `timeConstant` does at the
// reference rate; 1 (a jump) stays 1.
inline float smootherCoefficient(const DspGlobals& g, float timeConstant, float rate) {
    if (timeConstant == 1.0f) return 1.0f;
    const double reference = static_cast<double>(g.referenceOversampling) * 44100.0;
    const double k = reference * timeConstant / (1.0 - timeConstant);
    return static_cast<float>(k / (k + rate));
}

struct OnePoleSmoother {
    const DspGlobals* globals = nullptr;
    float value = 0.0f;
    float target = 0.0f;
    float timeConstant = 0.0005f;
    float cachedRate = 0.0f;
    float coefficient = 0.0005f;

    // Value and target := v; the coefficient is taken as valid at the reference rate.
    void init(const DspGlobals* g, float v, float tc) {
        globals = g;
        value = target = v;
        timeConstant = tc;
        coefficient = tc;
        cachedRate = smootherReferenceRate(g);
    }

    void setTc(float tc) {
        timeConstant = tc;
        coefficient = tc;
        cachedRate = smootherReferenceRate(globals);
    }

    bool atTarget() const { return value == target; }

    void updateCoefficient() {
        const float rate = globals->internalRate;
        if (cachedRate == rate) return;
        coefficient = smootherCoefficient(*globals, timeConstant, rate);
        cachedRate = rate;
    }

    // One step towards the target; snaps to it once a step no longer changes the stored float.
    // At the target a step would only snap again (a zero of the other sign to the target's): that
    // is done without the fused multiply-add, a library call on the x86-64 baseline.
    void step() {
        if (value == target) {
            value = target;
            return;
        }
        updateCoefficient();
        const float v = std::fma(target - value, coefficient, value);
        value = (v == value) ? target : v;
    }
};

}  // namespace dsp
