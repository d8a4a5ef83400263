// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Four attack-decay-sustain-release envelopes, one per voice lane, sharing one set of settings.
//
// The model, per internal sample, for the level v of each lane and its stage:
//
//   attack    linear curve: v += a (a ramp of t seconds, a = 1 / (internal rate x t), t a bell
//             fitted to the knob: 10.21 e^(-7.851 (knob - 1.0278)^2) s, held to [2 ms, 10.165 s]);
//             exponential curve: v += a (2.5873 - v), a one-pole aimed past 1 (kTop) so the
//             attack ends, when v passes 1, on a slope rather than flattening out.
//   decay     v += d (0.99 x sustain - v), a one-pole towards the sustain level.
//   release   v -= r v, a one-pole towards 0; exactly 0 below kReleaseFloor.
//   retrigger v -= k, a quick linear ramp down, then the attack once v < 1e-6 (a retrigger starts
//             from silence without a click).
//   output    o = v (4/3 - v/3), the level's gentle upper bend, held to [0, 1] and scaled;
//             the gate output is 1 where o >= 1e-6.
//
// The one-pole coefficients d and r (and the exponential attack's a) are curves fitted to the
// knobs at the reference rate R (oversampling x 44.1 kHz), the pow() expressions of setADSR. A
// coefficient k fitted there becomes K / (K + rate) with K = R k / (1 - k) at the internal rate in
// force, which keeps each stage's time constant in seconds.

#include "Dsp.h"
#include "DspGlobals.h"
#include "Float4.h"

namespace dsp {

enum class EnvelopeCurve : int { Linear = 0, Exponential = 1 };

// The four envelopes: fitted-curve coefficients and the per-sample stage machine.
struct Envelope {
    // Level the exponential attack approaches and the ceiling of every stage.
    static constexpr float kTop = 2.5873017f;
    // A release ends at exactly 0 once its level falls below this, -120 dB under the full level:
    // the exponential curve would otherwise take a minute to reach the smallest float, and the
    // patch could not rest until it did.
    static constexpr float kReleaseFloor = 1e-6f;
    static float4 releaseFloor(float4 v) { return dsp::select(v < dsp::splat(kReleaseFloor), float4{}, v); }

    // The rates the envelopes run at; the owner's, kept alive by it.
    const DspGlobals* globals = nullptr;
    EnvelopeCurve variation = EnvelopeCurve::Linear;
    int4 stage{2, 2, 2, 2};  // 0 attack, 1 decay/sustain, 2 release/idle, 3 retrigger ramp
    float4 value{};
    float4 progress{1.0f, 1.0f, 1.0f, 1.0f};
    // The progress candidates of the last frame, carried from block to block: a candidate
    // snaps to its target once it stops moving, wherever a block begins.
    float4 lastAttack{}, lastDecay{}, lastRelease{};
    float4 attack = dsp::splat(0.1f);
    float4 decay = dsp::splat(0.1f);
    float4 release = dsp::splat(0.0001f);
    float4 sustain = dsp::splat(1.0f);
    float4 retrigger = dsp::splat(0.1f);
    // What the coefficients above were last worked out for: the knobs change far less often than
    // every block, and the curves take several pow calls.
    float4 cookedSettings = dsp::splat(__builtin_nanf(""));
    float cookedRate = 0.0f;
    float cookedReferenceRate = 0.0f;
    EnvelopeCurve cookedVariation = EnvelopeCurve::Linear;

    // settings = (attack, decay, sustain, release) knob values.
    void setADSR(float4 settings);
    // The linear curve's knobs in seconds, as setADSR works them out: the attack ramp's length,
    // and the time a decay or release takes to fall 60 dB at the reference rate `rate` (the
    // one-pole's time constant x ln 1000). For showing the knobs to a user.
    static float linearAttackSeconds(float knob);
    static double linearDecaySeconds(float knob, float rate);
    // Advances every lane over one block; phaseOut may be null. out gets the curve clamped to
    // [0, 1] times outputScale; gateOut is 1 where the curve is at least 1e-6.
    void process(float4* out, float4* phaseOut, float4* gateOut, float outputScale);
    // Every lane released to a level that one more frame leaves exactly as it is.
    bool idle() const;

private:
    // process() itself, in the kernel clones (DSP_KERNEL_CLONES): clang 14 names a cloned function
    // so that only its own file can call it.
    void processBlock(float4* out, float4* phaseOut, float4* gateOut, float outputScale);
};

}  // namespace dsp
