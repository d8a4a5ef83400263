// SPDX-License-Identifier: GPL-3.0-or-later
#include "Envelope.h"

#include <cmath>
#include <cstring>
#include <type_traits>

namespace dsp {

namespace {

// A per-sample coefficient fitted at the reference rate, carried over to the internal rate.
float compensated(double k, const DspGlobals& g) {
    if (k == 1.0) return 1.0f;
    const double K = static_cast<double>(g.referenceRate) * k / (1.0 - k);
    return static_cast<float>(K / (K + static_cast<double>(g.internalRate)));
}

// Decay and release curve of the exponential variation. The saturating branch is written as
// 1 / (1 + c / X) so that a huge knob value (X overflowing) still lands on the curve's floor.
double exponentialDecay(float knob) {
    const double x = knob > 0.005f ? knob : 0.005f;
    double h;
    if (x >= 0.6098695) {
        const double X = std::pow(x, 14.495179);
        h = -5.88953e-5 / (1.0 + 0.0009033087 / X) + 6.12247e-5;
    } else {
        h = std::pow(10466.143 * x + 56.73422, -1.1728312);
    }
    return static_cast<float>(0.55 * h);
}

double linearDecay(float knob) { return static_cast<float>(std::pow(6.776544 * knob + 1.9789066, -6.9392467)); }

}  // namespace

float Envelope::linearAttackSeconds(float knob) {
    const double x = knob - 1.027795430763184;
    const float t = static_cast<float>(10.20998059514817 * std::exp(-7.8510200529160565 * x * x));
    return t < 0.002f ? 0.002f : (t > 10.165f ? 10.165f : t);
}

double Envelope::linearDecaySeconds(float knob, float rate) {
    const double k = linearDecay(knob);
    if (!(k > 0.0) || k >= 1.0 || !(rate > 0.0f)) return 0.0;
    return std::log(1000.0) / (-static_cast<double>(rate) * std::log1p(-k));
}

void Envelope::setADSR(float4 settings) {
    const float a = settings[0], d = settings[1], s = settings[2], r = settings[3];
    const DspGlobals& g = *globals;
    // Same knobs, rates and curve as last time: the coefficients already hold the result. (NaN
    // never compares equal, so the first call and any NaN knob always recompute.)
    if (dsp::allLanes(settings == cookedSettings) && g.internalRate == cookedRate &&
        g.referenceRate == cookedReferenceRate && variation == cookedVariation)
        return;
    double k;
    switch (variation) {
        case EnvelopeCurve::Linear: {
            attack = dsp::splat(1.0f / (g.internalRate * linearAttackSeconds(a)));
            decay = dsp::splat(compensated(linearDecay(d), g));
            release = dsp::splat(compensated(linearDecay(r), g));
            k = g.referenceRate * 0.008848253;
            break;
        }
        case EnvelopeCurve::Exponential: {
            double e;
            if (a >= 0.5980083f) {
                const double A = std::pow(static_cast<double>(a), 11.321307);
                e = static_cast<float>(-0.0028651862 / (1.0 + 4.5440656e-6 / A) + 0.0028654495);
            } else {
                e = static_cast<float>(std::pow(142195.44 * a + 139.23772, -1.0816332));
            }
            attack = dsp::splat(compensated(e, g));
            decay = dsp::splat(compensated(exponentialDecay(d), g));
            release = dsp::splat(compensated(exponentialDecay(r), g));
            k = g.referenceRate * 0.0022463456;
            break;
        }
        default: return;  // unknown variation: the coefficients keep their values
    }
    sustain = dsp::splat(0.99f * s);
    retrigger = dsp::splat(static_cast<float>(k / (k + g.internalRate)));
    cookedSettings = settings;
    cookedRate = g.internalRate;
    cookedReferenceRate = g.referenceRate;
    cookedVariation = variation;
}

DSP_KERNEL_CLONES
void Envelope::processBlock(float4* out, float4* phaseOut, float4* gateOut, float outputScale) {
    const int n = globals->blockSize;
    const float4 scale = dsp::splat(outputScale);
    const bool exponential = variation == EnvelopeCurve::Exponential;
    if (!exponential && variation != EnvelopeCurve::Linear) {
        // Unknown variation: no step is taken, and what out holds goes through the output stage
        // again, as every block's curve does.
        for (int i = 0; i < n; ++i) out[i] = dsp::clamp(out[i], 0.0f, 1.0f) * scale;
        return;
    }

    const float4 zero{}, one = dsp::splat(1.0f), top = dsp::splat(kTop);
    const int4 s0{0, 0, 0, 0}, s1{1, 1, 1, 1}, s2{2, 2, 2, 2}, s3{3, 3, 3, 3};
    float4 v = value;
    float4 p = progress;
    int4 st = stage;
    float4 lastA = lastAttack, lastD = lastDecay, lastR = lastRelease;
    // The frame's state is (v, p, st, lastA, lastD, lastR) and the outputs depend on it alone, so
    // once a frame leaves it bit for bit unchanged (a held sustain, an idle envelope) every later
    // frame of the block repeats that frame. That is tested every eighth frame.
    int4 snapV{}, snapP{}, snapA{}, snapD{}, snapR{}, snapSt{};
    auto same = [](int4 a, int4 b) { return dsp::allLanes(a == b); };
    // Every lane decaying or releasing: no stage can change within the block, and with the
    // coefficients in [0, 1], the sustain level in [0, 2.5] and the level in [0, 2.5] each step
    // lands between the level and its goal (at most an ulp past a goal that lies below the
    // ceiling), so the clamps could never act. The block then takes a short chain a frame.
    auto within = [](float4 x, float lo, float hi) {
        return dsp::allLanes((x >= dsp::splat(lo)) & (x <= dsp::splat(hi)));
    };
    const bool settled = dsp::allLanes((st == s1) | (st == s2)) && within(decay, 0.0f, 1.0f) &&
                         within(release, 0.0f, 1.0f) && within(sustain, 0.0f, 2.5f) && within(v, 0.0f, 2.5f) &&
                         (!phaseOut || within(p, 0.0f, 1.0f));
    const int4 decaying = st == s1;
    // A settled lane steps v + k (g - v): the decay's own step, or for a releasing lane (k the
    // release, g 0) v + r (-v), which rounds as v - r v does (negation is exact and rounding is
    // symmetric, and at v = +-0 both give +0). One chain of three operations without a select;
    // with every lane releasing, v - r v itself is shorter still.
    const float4 k = decaying ? decay : release;
    const float4 g = decaying ? sustain : zero;
    // mode 0: stages may change; 1: settled, every lane releasing; 2: settled.
    //
    // The floors (a release ending at exactly 0 below -120 dB, denormals to 0) are taken every
    // frame, so a level reaches its exact 0 on the same frame however the blocks are cut. On the
    // level's chain of dependent operations they would cost a third more a frame, so a block runs
    // without them first and notes beside the chain whether any frame came where one of them
    // could act (a level not +0 and below 1e-6); only then is the block run again with them.
    auto run = [&](auto modeTag, auto flooredTag) __attribute__((always_inline)) {
        constexpr int mode = decltype(modeTag)::value;
        constexpr bool floored = decltype(flooredTag)::value;
        int4 reached{};
        for (int i = 0; i < n; ++i) {
            if constexpr (mode == 1) {
                v = v - release * v;
                if constexpr (floored) v = releaseFloor(v);
            } else if constexpr (mode == 2) {
                v = v + k * (g - v);
                if constexpr (floored) v = dsp::select(decaying, dsp::flushDenormals(v), releaseFloor(v));
            } else {
                const float4 attackStep = exponential ? v + attack * (top - v) : v + attack;
                const float4 decayStep = v + decay * (sustain - v);
                const float4 retriggerStep = v - retrigger;
                float4 releaseStep = v - release * v;
                if constexpr (floored) releaseStep = releaseFloor(releaseStep);

                // Both changes look at the stage before either: the sample on which the attack
                // passes 1 already takes the decay step, the one on which the retrigger ramp ends
                // the attack step.
                const int4 toDecay = (st == s0) & (attackStep > one);
                const int4 toAttack = (st == s3) & (retriggerStep < dsp::splat(1e-6f));
                st = toDecay ? s1 : (toAttack ? s0 : st);

                v = st == s0 ? attackStep : (st == s1 ? decayStep : (st == s3 ? retriggerStep : releaseStep));
                v = dsp::clamp(v, zero, top);
                if constexpr (floored) v = dsp::flushDenormals(v);
            }
            if constexpr (!floored) reached |= ((int4)v != int4{}) & ~(v >= dsp::splat(kReleaseFloor));
            const float4 o = v * (dsp::splat(1.3333334f) - dsp::splat(0.33333334f) * v);
            out[i] = dsp::clamp(o, 0.0f, 1.0f) * scale;

            if (phaseOut) {
                float4 a = p + dsp::splat(0.33f) * attack;
                float4 d = p + decay * (dsp::splat(0.66f) - p);
                float4 r = p + release * (one - p);
                // A candidate that no longer moves snaps to its target.
                const float4 a2 = a == lastA ? dsp::splat(0.33f) : a;
                const float4 d2 = d == lastD ? dsp::splat(0.66f) : d;
                const float4 r2 = r == lastR ? one : r;
                lastA = a;
                lastD = d;
                lastR = r;
                if constexpr (mode != 0) {
                    p = decaying ? d2 : r2;
                } else {
                    p = st == s0 ? a2 : (st == s1 ? d2 : (st == s2 ? r2 : zero));
                    p = dsp::clamp(p, zero, one);
                }
                phaseOut[i] = p * (dsp::splat(1.3333334f) - dsp::splat(0.33333334f) * p);
            }
            gateOut[i] = o >= dsp::splat(1e-6f) ? one : zero;

            if ((i & 7) == 6) {
                snapV = (int4)v, snapP = (int4)p, snapA = (int4)lastA, snapD = (int4)lastD, snapR = (int4)lastR;
                snapSt = st;
            } else if ((i & 7) == 7 && same(snapV, (int4)v) && same(snapSt, st) && same(snapP, (int4)p) &&
                       same(snapA, (int4)lastA) && same(snapD, (int4)lastD) && same(snapR, (int4)lastR)) {
                dsp::fillBlock(out + i + 1, out[i], n - i - 1);
                dsp::fillBlock(gateOut + i + 1, gateOut[i], n - i - 1);
                if (phaseOut) dsp::fillBlock(phaseOut + i + 1, phaseOut[i], n - i - 1);
                break;
            }
        }
        return !dsp::anyLane(reached);
    };
    auto runExactly = [&](auto modeTag) __attribute__((always_inline)) {
        if (run(modeTag, std::false_type{})) return;
        v = value;
        p = progress;
        st = stage;
        lastA = lastAttack, lastD = lastDecay, lastR = lastRelease;
        run(modeTag, std::true_type{});
    };
    if (!settled) {
        runExactly(std::integral_constant<int, 0>{});
    } else if (!dsp::anyLane(decaying)) {
        runExactly(std::integral_constant<int, 1>{});
    } else {
        runExactly(std::integral_constant<int, 2>{});
    }
    value = v;
    stage = st;
    if (phaseOut) {
        progress = p;
        lastAttack = lastA;
        lastDecay = lastD;
        lastRelease = lastR;
    }
}

void Envelope::process(float4* out, float4* phaseOut, float4* gateOut, float outputScale) {
    processBlock(out, phaseOut, gateOut, outputScale);
}

bool Envelope::idle() const {
    // Every lane releasing, and the release step (with the per-frame floor) leaves the level as
    // it is, bit for bit: only an exact 0 does, for any release rate.
    if (!dsp::allLanes(stage == int4{2, 2, 2, 2})) return false;
    if (!dsp::allLanes((value >= float4{}) & (value <= dsp::splat(kTop)))) return false;
    const float4 next = releaseFloor(value - release * value);
    return std::memcmp(&next, &value, sizeof next) == 0;
}

}  // namespace dsp
