// SPDX-License-Identifier: GPL-3.0-or-later
#include "LadderFilter.h"

#include <cmath>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace dsp::ladder {
namespace {

// Both saturators are clamped where their curve peaks, so they stay monotonic: 1/sqrt(0.32).
constexpr float kSaturationBound = 1.767767f;
// The loop's saturator works on v = sqrt(0.32) u, which puts the clamp at |v| = 1.
constexpr float kSqrtOfPoint32 = 0.56568542f;
constexpr float kMaxCutoff = 80000.0f;

// Lane-wise 32-bit wrapping multiply. Plain SSE2 has no such instruction and the compiler
// otherwise spells a constant factor out as a long chain of shifts and adds.
inline uint4 multiply(uint4 x, uint32_t m) {
#if defined(__SSE2__) && !defined(__SSE4_1__)
    const __m128i a = (__m128i)x, b = _mm_set1_epi32(static_cast<int>(m));
    const __m128i even = _mm_mul_epu32(a, b);
    const __m128i odd = _mm_mul_epu32(_mm_srli_epi64(a, 32), b);
    return (uint4)_mm_unpacklo_epi32(_mm_shuffle_epi32(even, 0x08), _mm_shuffle_epi32(odd, 0x08));
#else
    return x * m;
#endif
}
constexpr uint32_t kLcgMul = 1103515245u, kLcgAdd = 12345u;
// A generator state read as signed and scaled into [-1, 1).
inline float4 toUnit(uint4 x) { return __builtin_convertvector((int4)x, float4) * splat(4.656613e-10f); }

inline bool allLanes(int4 mask) {
#if defined(__SSE2__)
    return _mm_movemask_ps((__m128)mask) == 0xf;
#else
    return (mask[0] & mask[1] & mask[2] & mask[3]) != 0;
#endif
}
inline bool anyLane(int4 mask) {
#if defined(__SSE2__)
    return _mm_movemask_ps((__m128)mask) != 0;
#else
    return dsp::anyLane(mask);
#endif
}
inline float laneSum(float4 x) { return (x[0] + x[1]) + (x[2] + x[3]); }

// Four frames of four lanes in one vector, for the per-frame work that no recursion feeds: the
// newer instruction sets take it in one or two registers instead of four. Each lane goes through
// exactly the operations of the four-lane code, so the values are the same. Written out in the
// loop, as a function taking or returning one would be built for a calling convention that
// differs between the instruction sets.
typedef float float16 __attribute__((vector_size(64)));
typedef int32_t int16 __attribute__((vector_size(64)));

// Natural logarithm for positive normal inputs (0 gives about -88), to about 1e-7: exponent
// from the bits, the mantissa folded into [sqrt(1/2), sqrt(2)) and a polynomial for ln(1 + t).
inline float4 vlog(float4 x) {
    const int4 bits = (int4)x;
    int4 e = ((bits >> 23) & 0xff) - 127;
    float4 m = (float4)((bits & 0x007fffff) | 0x3f800000);
    const int4 big = m > splat(1.41421356f);
    m = dsp::select(big, m * splat(0.5f), m);
    e -= big;  // a set mask lane is -1
    const float4 t = m - splat(1.0f);
    const float4 z = t * t;
    float4 p = splat(7.0376836292e-2f);
    p = p * t - splat(1.1514610310e-1f);
    p = p * t + splat(1.1676998740e-1f);
    p = p * t - splat(1.2420140846e-1f);
    p = p * t + splat(1.4249322787e-1f);
    p = p * t - splat(1.6668057665e-1f);
    p = p * t + splat(2.0000714765e-1f);
    p = p * t - splat(2.4999993993e-1f);
    p = p * t + splat(3.3333331174e-1f);
    const float4 y = p * t * z - splat(0.5f) * z;
    return t + y + __builtin_convertvector(e, float4) * splat(0.69314718f);
}

// The saturator's peak B with x's sign.
inline float4 withSign(float4 x) {
    return (float4)(((int4)x & int4{INT32_MIN, INT32_MIN, INT32_MIN, INT32_MIN}) | (int4)splat(kSaturationBound));
}

// The loop's saturator 2u / (1 + 0.32 u^2), u clamped to +-1.767767, taken as a function of
// v = sqrt(0.32) u: 2B v / (1 + v^2) with B = 1.767767, the clamp at |v| = 1 and the peak
// value B beyond it. The peak is blended in after the division and a division is used rather
// than a refined reciprocal estimate: both keep the solver's chain of dependent operations short.
inline float4 saturate(float4 v) {
    const float4 a = (splat(2.0f * kSaturationBound) * v) / (splat(1.0f) + v * v);
    const float4 peak = (float4)(((int4)v & int4{INT32_MIN, INT32_MIN, INT32_MIN, INT32_MIN}) |
                                 (int4)splat(kSaturationBound));  // B with v's sign
    return dsp::select(dsp::vabs(v) > splat(1.0f), peak, a);
}

// The first pass of the solver: from the first saturator input v, with DC = D - M C,
// MG4 = M G4 and CI = C - I for the guess I, the saturator output at the accelerated guess, the
// value aitkenCorrection and three saturators give. Each quotient is carried as a numerator over
// a denominator and divided once at the end, so a single division sits on the solver's chain:
// the first output is n1 / Y, the second n2 / d2 (Y in [1, 2] and d2 in [1, 8], so none of the
// products under- or overflows), the step between them sn / q, the second difference jn / q and
// the final input P + M step^2 / J is N / E. A guess that is already the fixed point makes the
// step 0 and gives the first output again.
struct FirstPass {
    float4 a, sn, q, jn, n2, d2;
    int4 corrected;
};
__attribute__((always_inline)) inline FirstPass solveFirstPass(float4 v, float4 DC, float4 MG4, float4 G4, float4 M,
                                                               float4 CI) {
    const float4 one = splat(1.0f), twoB = splat(2.0f * kSaturationBound);
    const int4 clamped1 = dsp::vabs(v) > one;
    const float4 Y = dsp::select(clamped1, one, one + v * v);
    const float4 n1 = dsp::select(clamped1, withSign(v), twoB * v);
    const float4 X = DC * Y - MG4 * n1;  // the second saturator's input is X / Y
    const int4 clamped2 = dsp::vabs(X) > Y;
    const float4 n2 = dsp::select(clamped2, withSign(X), twoB * X * Y);
    const float4 d2 = dsp::select(clamped2, one, Y * Y + X * X);
    const float4 q = d2 * Y;
    const float4 G4n1d2 = G4 * (n1 * d2);
    const float4 sn = G4 * (n2 * Y) - G4n1d2;
    const float4 jn = sn - (CI * q + G4n1d2);  // (A - I) q = (C - I) q + G4 n1 d2
    const float4 p = DC * d2 - MG4 * n2;       // D - M B = p / d2
    const int4 corrected = dsp::vabs(jn) >= splat(1e-15f) * q;
    const float4 N = dsp::select(corrected, p * q * jn + M * sn * sn * d2, p);
    const float4 E = dsp::select(corrected, d2 * q * jn, d2);
    const float4 a = (twoB * N * E) / (E * E + N * N);
    const int4 negative = (N < float4{}) ^ (E < float4{});
    const float4 peak = dsp::select(negative, splat(-kSaturationBound), splat(kSaturationBound));
    return {dsp::select(dsp::vabs(N) > dsp::vabs(E), peak, a), sn, q, jn, n2, d2, corrected};
}

// One pass of the solver's acceleration: from a guess I and the evaluations A = L(I) and
// B = L(A), the correction to subtract from B. The second difference J takes the sign of the
// guess's error, so the guard is on its magnitude: a sign test would skip the acceleration
// whenever a guess lies below the solution, and since a skipped lane reports no correction the
// search would then stop with the loop unsolved.
inline float4 aitkenCorrection(float4 step, float4 J) {
    return dsp::select(dsp::vabs(J) >= splat(1e-15f), step * step / J, float4{});
}

// Passes 2 to 8 of the solver, for L(I) = C + G4 sat(D - M I). Entered with the guess I and the
// saturator output a at I when A = L(I) = C + G4 a missed I; returns the saturator output at the
// solution (at the last guess when 8 passes were not enough). Arranged like the first pass, so
// that each evaluation follows the previous saturator output after a single multiply-add.
__attribute__((always_inline)) inline float4 finishSolve(float4 I, float4 a, float4 C, float4 G4, float4 M, float4 D) {
    const float4 DC = D - M * C, MG4 = M * G4;
    for (int pass = 1; pass < 8; ++pass) {
        const float4 A = C + G4 * a;
        if (pass > 1 && allLanes(A == I)) break;
        const float4 aB = saturate(DC - MG4 * a);
        const float4 B = C + G4 * aB;
        const float4 step = G4 * (aB - a);  // B - A
        const float4 delta = aitkenCorrection(step, step - (A - I));
        I = B - delta;
        a = saturate((D - M * B) + M * delta);  // at the new I
        if (laneSum(dsp::vabs(delta)) < 4e-15f) break;
    }
    return a;
}

}  // namespace
}  // namespace dsp::ladder

namespace dsp {

using ladder::kSaturationBound;

namespace {

// Both DC blockers' g: pi x 18.78 Hz (= 59.00871). The product of a fitted scale and an
// exponential is kept as it was first written, so the coefficient rounds as it always did.
inline float dcBlockerPiFc() { return 25.685032f * std::exp(0.8317766f); }

// "regen" enters squared; NaN counts as 0 and absurd values are limited so nothing overflows.
__attribute__((always_inline)) inline float4 saneRegen(float4 r) {
    return dsp::clamp(dsp::select(r == r, r, float4{}), -1e4f, 1e4f);
}

// One step of a trapezoidal one-pole DC blocker with coefficient Gb: x minus its low-passed self.
__attribute__((always_inline)) inline float4 dcBlock(float4 x, float4 Gb, float4& state) {
    const float4 v = (x - state) * Gb;
    const float4 y = state + v;
    state = y + v;
    return x - y;
}

// The drive's blocker: non-finite or absurd input would poison its state for good, so NaN counts
// as silence and the rest is limited far beyond any working level.
__attribute__((always_inline)) inline float4 blockInput(float4 x, float4 Gb, float4& state) {
    x = dsp::clamp(dsp::select(x == x, x, float4{}), -1e9f, 1e9f);
    return dcBlock(x, Gb, state);
}

}  // namespace

// What the stages of one block share: its inputs and the values worked out once for it.
struct LadderFilter::Block {
    int n;
    float T;  // the internal sampling period
    float lowBound, highBound;
    const float4* in;
    const float4* freq;
    const float4* regen;
    const float4* control;
    float4* out;
    const float4* phaseIn;
    float4* phaseOut;
    const float4* cutoff;   // the master's when there is one
    const float4* dithers;  // likewise
    float4 Gb;              // both DC blockers' coefficient
};

// The drift generators' and the dither's state, worked on in registers through the block.
struct LadderFilter::Drift {
    float4 sPhase, sTarget, sValue;
    float4 fPhase, fTarget, fValue;
    float4 sStep, fStep, sCoef, fCoef;
    uint4 dither;
    uint4 seed;
};

// Control rate: the DC blockers' coefficient and, for a filter of its own, the drift's rates.
__attribute__((always_inline)) inline void LadderFilter::setBlockCoefficients() {
    const float T = globals->internalRateReciprocal;
    const float gb = dcBlockerPiFc() * T;
    inputBlocker.coefficient = outputBlocker.coefficient = splat(gb / (1.0f + gb));
    if (!master) {
        // New slow targets every 2 seconds, fast ones 45 times a second: the phases run at these
        // increments per second and wrap from 1 to -1. The generators step once per internal
        // frame while the coefficients are those of the host rate (as the reference factor counts it).
        slowIncrement = splat(1.0f);
        slowCoefficient = std::exp(-1.0001f / globals->referenceHostRate);
        fastIncrement = splat(90.0f);
        fastCoefficient = std::exp(-12.700026f / globals->referenceHostRate);
    }
}

// A filter of its own: the cutoff law into cutoffBuffer, then the drift added in place, and the
// dither into ditherBuffer.
__attribute__((always_inline)) inline void LadderFilter::writeCutoffAndDither(const Block& b, Drift& d) {
    using ladder::kLcgAdd;
    using ladder::kLcgMul;
    using ladder::multiply;
    using ladder::toUnit;
    const int n = b.n;
    const float lowBound = b.lowBound, highBound = b.highBound;
    const float4* freq = b.freq;
    const float4* control = b.control;
    const float4 one = splat(1.0f);
    const float4 zero{};
    // The drift generator takes two steps a frame; stepping twice at once keeps one multiply per
    // frame on its chain, the first step's value is formed beside it.
    constexpr uint32_t kTwoStepsMul = kLcgMul * kLcgMul, kTwoStepsAdd = kLcgAdd * (kLcgMul + 1u);
    const float4 low = splat(lowBound), high = splat(highBound), span = splat(highBound - lowBound);
    const ladder::float16 zero16{}, one16 = zero16 + 1.0f;
    // The cutoff law: the span's position, the control's offset, 2^(s/12) in Hz.
    const ladder::float16 low16 = zero16 + lowBound, high16 = zero16 + highBound;
    const ladder::float16 span16 = zero16 + (highBound - lowBound);
    int i = 0;
    for (; i + 4 <= n; i += 4) {
        using ladder::float16;
        using ladder::int16;
        float16 u, ctl;
        __builtin_memcpy(&u, freq + i, sizeof u);
        __builtin_memcpy(&ctl, control + i, sizeof ctl);
        // The four-lane steps below, operation for operation: dsp::clamp and dsp::select,
        // then dsp::vexp2.
        float16 s = low16 + span16 * u;
        s = s > low16 ? s : low16;
        s = s < high16 ? s : high16;
        s = u == zero16 ? low16 : s;
        s = u == one16 ? high16 : s;
        s = s - 6.0f + 15.0f * ctl;
        const float16 x = s * (1.0f / 12.0f);
        float16 c = x > -126.0f ? x : zero16 - 126.0f;
        c = c < 126.0f ? c : zero16 + 126.0f;
        const float16 h = c + 0.5f;
        const float16 t = __builtin_convertvector(__builtin_convertvector(h, int16), float16);
        const float16 e = t - (t > h ? one16 : zero16);
        const float16 f = c - e;
        float16 q = zero16 + 1.535336188319500e-4f;
        q = q * f + 1.339887440266574e-3f;
        q = q * f + 9.618437357674640e-3f;
        q = q * f + 5.550332471162809e-2f;
        q = q * f + 2.402264791363012e-1f;
        q = q * f + 6.931472028550421e-1f;
        q = q * f + 1.0f;
        const float16 scale = (float16)((__builtin_convertvector(e, int16) + 127) << 23);
        const float16 law = dsp::kNoteZeroHz * (x == x ? q * scale : x);
        __builtin_memcpy(cutoffBuffer + i, &law, sizeof law);
    }
    for (; i < n; ++i) {
        const float4 u = freq[i];
        float4 s = dsp::clamp(low + span * u, low, high);
        s = dsp::select(u == zero, low, s);
        s = dsp::select(u == one, high, s);
        s = s - splat(6.0f) + splat(15.0f) * control[i];
        cutoffBuffer[i] = splat(dsp::kNoteZeroHz) * dsp::vexp2(s * splat(1.0f / 12.0f));
    }
    // The drift, a slow and a fast smoothed random walk, and the dither.
    for (i = 0; i < n; ++i) {
        const uint4 first = multiply(d.seed, kLcgMul) + kLcgAdd;
        d.seed = multiply(d.seed, kTwoStepsMul) + kTwoStepsAdd;
        d.sPhase += d.sStep;
        const int4 sWrap = d.sPhase > one;
        d.sTarget = dsp::select(sWrap, toUnit(first), d.sTarget);
        d.sPhase -= dsp::select(sWrap, splat(2.0f), zero);
        d.sValue = d.sTarget + (d.sValue - d.sTarget) * d.sCoef;
        d.fPhase += d.fStep;
        const int4 fWrap = d.fPhase > one;
        d.fTarget = dsp::select(fWrap, toUnit(d.seed), d.fTarget);
        d.fPhase -= dsp::select(fWrap, splat(2.0f), zero);
        d.fValue = d.fTarget + (d.fValue - d.fTarget) * d.fCoef;
        // The drift is added in Hz, so it matters most at the bottom of the span. A NaN
        // control ends at 0 Hz here (the clamp takes the lower bound for it).
        cutoffBuffer[i] = dsp::clamp(cutoffBuffer[i] + one + d.sValue + d.fValue, 0.0f, ladder::kMaxCutoff);
        // Dither of +-1e-5 keeps the loop away from denormals.
        d.dither = multiply(d.dither, kLcgMul) + kLcgAdd;
        ditherBuffer[i] = __builtin_convertvector((int4)d.dither, float4) * splat(4.6566128e-15f);
    }
}

// Everything per frame that the ladder's state does not feed back into: the stage gain from the
// (unwarped) cutoff, the loop gain from the resonance, which fades out below 400 Hz, and the
// inverted drive, raised with the resonance, into driveBuffer until it is DC-blocked. Four frames at once where the instruction set allows.
__attribute__((always_inline)) inline void LadderFilter::writeGainsAndDrive(const Block& b) {
    using ladder::float16;
    const int n = b.n;
    const float T = b.T;
    const float4 T4 = splat(T);
    const float4 one = splat(1.0f);
    const float16 zero16{};
    const float4* cutoff = b.cutoff;
    const float4* regen = b.regen;
    const float4* in = b.in;
    int i = 0;
    for (; i + 4 <= n; i += 4) {
        float16 fc, rg, x;
        __builtin_memcpy(&fc, cutoff + i, sizeof fc);
        __builtin_memcpy(&rg, regen + i, sizeof rg);
        __builtin_memcpy(&x, in + i, sizeof x);
        const float16 wc = 3.1415927f * fc * T;
        float4 w4[4], d4[4];
        const float16 den = 1.0f + wc;
        __builtin_memcpy(w4, &wc, sizeof w4);
        __builtin_memcpy(d4, &den, sizeof d4);
        for (int j = 0; j < 4; ++j) stageGain[i + j] = w4[j] * dsp::reciprocal(d4[j]);
        // saneRegen, operation for operation.
        float16 r = rg == rg ? rg : zero16;
        r = r > -1e4f ? r : zero16 - 1e4f;
        r = r < 1e4f ? r : zero16 + 1e4f;
        float16 k = 0.9f * r * r;
        k = fc < 400.0f ? k * fc * 0.0025f : k;
        const float16 loop = 4.0f * k;
        __builtin_memcpy(loopGain + i, &loop, sizeof loop);
        const float16 inverted = -(1.0f + k) * x;
        __builtin_memcpy(driveBuffer + i, &inverted, sizeof inverted);
    }
    for (; i < n; ++i) {
        const float4 fc = cutoff[i];
        const float4 wc = splat(3.1415927f) * fc * T4;
        stageGain[i] = wc * dsp::reciprocal(one + wc);
        const float4 r = saneRegen(regen[i]);
        float4 k = splat(0.9f) * r * r;
        k = dsp::select(fc < splat(400.0f), k * fc * splat(0.0025f), k);
        loopGain[i] = splat(4.0f) * k;
        driveBuffer[i] = -(one + k) * in[i];
    }
}

// The drive DC-blocked, at half gain, with the dither.
__attribute__((always_inline)) inline void LadderFilter::blockDrive(const Block& b, float4& inState) {
    for (int i = 0; i < b.n; ++i)
        driveBuffer[i] = b.dithers[i] + splat(0.5f) * blockInput(driveBuffer[i], b.Gb, inState);
}

// The ladder, sample by sample. Each stage is y = s + Gs (x - s), so the fourth stage's output is
// affine in the first stage's input a: y4 = C + Gs^4 a with C from the states alone, and an
// evaluation of the loop for a guess I of y4 is L(I) = C + Gs^4 sat(drive - K I), one saturator
// and a multiply-add. The solver's chain of dependent evaluations bounds the speed, so the rest is
// kept off it: the next frame's C and first saturator input are formed as affine functions of this
// frame's a, and everything else works beside the chain.
__attribute__((always_inline)) inline void LadderFilter::runLadder(const Block& b) {
    using ladder::allLanes;
    using ladder::finishSolve;
    using ladder::FirstPass;
    using ladder::laneSum;
    using ladder::solveFirstPass;
    using ladder::vlog;
    const int n = b.n;
    const float4* regen = b.regen;
    const float4* cutoff = b.cutoff;
    const float4 Gb = b.Gb;
    const float4 one = splat(1.0f);
    const float4 zero{};
    const float4 sigma = splat(ladder::kSqrtOfPoint32);
    float4 s1 = stage1, s2 = stage2, s3 = stage3, s4 = stage4;
    float4 outState = outputBlocker.state;
    float4 res = resolved;
    float4 C{}, vFirst{};
    const float4 bound = splat(kSaturationBound);
    for (int i = 0; i < n; ++i) {
        const float4 G = stageGain[i], K = loopGain[i];
        const float4 H = one - G;
        const float4 G2 = G * G, G3 = G2 * G, G4 = G2 * G2;
        // The first three stages' outputs without the input's share (y = H s + G x, x from the
        // stage before).
        const float4 p1 = H * s1;
        const float4 p2 = H * s2 + G * p1;
        const float4 p3 = H * s3 + G * p2;
        const float4 drive = driveBuffer[i];
        // The saturator's input in its own units: v = D - M I.
        const float4 D = sigma * drive, M = sigma * K;
        if (i == 0 && !carried) {
            C = H * s4 + G * p3;
            vFirst = D - M * res;
        } else if (i == 0) {
            // As the loop below forms them for the frame after, from the previous block's last
            // frame: the other way round rounds differently, and the output would depend on
            // where the host's buffers (and so the blocks) begin.
            vFirst = (D - M * carryC) - M * carryG4 * carryA;
            const float4 offset = H * (carryQ4 + G * (carryQ3 + G * (carryQ2 + G * carryQ1)));
            const float4 slope = H * (carryG4 + G * (carryG3 + G * (carryG2 + G * carryG))) * splat(2.0f);
            C = offset + slope * carryA;
        }

        // Solve I = L(I), starting from the previous frame's y4, with Aitken-accelerated
        // fixed-point passes (at most 8).
        const FirstPass first = solveFirstPass(vFirst, D - M * C, M * G4, G4, M, C - res);
        float4 a = first.a;
        // The correction step^2 / J decides whether the search goes on; it and the guess are
        // worked out beside the chain. The stages need a at the guess in any case; it is also the
        // next pass's first evaluation, which nearly always finds the guess to be the fixed point.
        const float4 delta = dsp::select(first.corrected, first.sn * first.sn / (first.q * first.jn), float4{});
        if (laneSum(dsp::vabs(delta)) >= 4e-15f) {
            const float4 I = (C + G4 * (first.n2 / first.d2)) - delta;
            if (!allLanes(C + G4 * a == I)) a = finishSolve(I, a, C, G4, M, D);
        }

        // Advance the stages, the trapezoidal integrators' update: each state becomes 2y - s.
        const float4 q1 = p1 + p1 - s1, q2 = p2 + p2 - s2, q3 = p3 + p3 - s3, q4 = C + C - s4;
        const float4 twoA = a + a;
        s1 = q1 + G * twoA;
        s2 = q2 + G2 * twoA;
        s3 = q3 + G3 * twoA;
        s4 = q4 + G4 * twoA;
        const float4 y4 = C + G4 * a;
        res = y4;

        // The next frame's C = H'(s4' + G' s3' + G'^2 s2' + G'^3 s1') and first saturator input
        // D' - M' y4, both affine in a.
        if (i + 1 < n) {
            const float4 Gn = stageGain[i + 1], Mn = sigma * loopGain[i + 1];
            const float4 Hn = one - Gn;
            vFirst = (sigma * driveBuffer[i + 1] - Mn * C) - Mn * G4 * a;
            const float4 offset = Hn * (q4 + Gn * (q3 + Gn * (q2 + Gn * q1)));
            const float4 slope = Hn * (G4 + Gn * (G3 + Gn * (G2 + Gn * G))) * splat(2.0f);
            C = offset + slope * a;
        } else {
            // Flushed as the stages are below, so a tail without dither still ends at zero.
            carried = true;
            carryQ1 = dsp::flushDenormals(q1);
            carryQ2 = dsp::flushDenormals(q2);
            carryQ3 = dsp::flushDenormals(q3);
            carryQ4 = dsp::flushDenormals(q4);
            carryA = dsp::flushDenormals(a);
            carryC = dsp::flushDenormals(C);
            carryG = G;
            carryG2 = G2;
            carryG3 = G3;
            carryG4 = G4;
        }

        // The output shaper (the input saturator at half gain) and the output DC blocker.
        const float4 c = dsp::clamp(y4, -bound, bound);
        const float4 o = c / (one + splat(0.32f) * c * c);
        b.out[i] = dcBlock(o, Gb, outState);

        // Phase: shifted by the resonance and, towards low cutoffs, by the cutoff itself
        // (0.1223122 = 1 / 8.175799 Hz, 0.12823956 = 1 / (11.25 ln 2)).
        if (b.phaseIn && b.phaseOut) {
            const float4 r = saneRegen(regen[i]);
            const float4 h = one - dsp::clamp(splat(0.12823956f) * vlog(splat(0.1223122f) * cutoff[i]), 0.0f, 1.0f);
            float4 p = b.phaseIn[i] + splat(0.5f) - splat(0.1125f) * r * r + splat(0.25f) * h * h * h;
            p -= dsp::select(p >= one, one, zero);
            // Only a "regen" beyond the working range reaches below 0; keep the phase in [0, 1).
            p += dsp::select(p < zero, one, zero);
            b.phaseOut[i] = p;
        }
    }

    // Recursive state is flushed once a block: whatever decays below 1e-30 becomes an exact zero
    // instead of sinking into denormals. The dither keeps the ladder itself well above that.
    stage1 = dsp::flushDenormals(s1);
    stage2 = dsp::flushDenormals(s2);
    stage3 = dsp::flushDenormals(s3);
    stage4 = dsp::flushDenormals(s4);
    outputBlocker.state = dsp::flushDenormals(outState);
    resolved = dsp::flushDenormals(res);
}

// The kernel is bound by its instruction count and the solver's chain of dependent operations;
// it takes the shared kernel clones (see DSP_KERNEL_CLONES), contraction off, so the newer
// instruction sets compute the same values as the baseline. The stages are inlined into it.
DSP_KERNEL_CLONES
void LadderFilter::processBlock(float lowBound, float highBound, const float4* in, const float4* freq,
                                const float4* regen, const float4* control, float4* out, const float4* phaseIn,
                                float4* phaseOut) {
    const int n = globals->blockSize;
    if (n <= 0) return;
    setBlockCoefficients();

    Block b;
    b.n = n;
    b.T = globals->internalRateReciprocal;
    b.lowBound = lowBound;
    b.highBound = highBound;
    b.in = in;
    b.freq = freq;
    b.regen = regen;
    b.control = control;
    b.out = out;
    b.phaseIn = phaseIn;
    b.phaseOut = phaseOut;
    b.cutoff = master ? master->cutoffBuffer : cutoffBuffer;
    b.dithers = master ? master->ditherBuffer : ditherBuffer;
    b.Gb = inputBlocker.coefficient;

    const float4 T4 = splat(b.T);
    Drift drift{slowPhase,
                slowTarget,
                slowValue,
                fastPhase,
                fastTarget,
                fastValue,
                slowIncrement * T4,
                fastIncrement * T4,
                splat(slowCoefficient),
                splat(fastCoefficient),
                ditherState,
                random ? random->seed : uint4{}};
    if (!master) writeCutoffAndDither(b, drift);
    writeGainsAndDrive(b);
    float4 inState = inputBlocker.state;
    blockDrive(b, inState);
    runLadder(b);

    inputBlocker.state = dsp::flushDenormals(inState);
    slowPhase = drift.sPhase;
    slowTarget = drift.sTarget;
    slowValue = dsp::flushDenormals(drift.sValue);
    fastPhase = drift.fPhase;
    fastTarget = drift.fTarget;
    fastValue = dsp::flushDenormals(drift.fValue);
    ditherState = drift.dither;
    if (random && !master) random->seed = drift.seed;
}

void LadderFilter::process(float lowBound, float highBound, const float4* in, const float4* freq, const float4* regen,
                           const float4* control, float4* out, const float4* phaseIn, float4* phaseOut) {
    processBlock(lowBound, highBound, in, freq, regen, control, out, phaseIn, phaseOut);
}

void LadderFilter::reset() {
    resolved = float4{};
    stage1 = stage2 = stage3 = stage4 = float4{};
    carried = false;
    inputBlocker.state = outputBlocker.state = float4{};
}

}  // namespace dsp
