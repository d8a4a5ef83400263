// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The node library's small DSP kit: four-lane vector types and per-lane math, block operations
// over blocks of four-lane vectors, the cubic soft clip, and the linear-congruential four-lane
// random source that the oscillators, the ladder filter and the bender draw their drift from.

#include <cmath>
#include <cstdint>
#include <cstring>

#include "Float4.h"

#if defined(__SSE__)
#include <xmmintrin.h>
#endif

typedef int32_t int4 __attribute__((vector_size(16)));
typedef uint32_t uint4 __attribute__((vector_size(16)));

// Marks a per-sample kernel that is also built for the newer x86-64 instruction sets (three-operand
// forms, more registers, std::fma as one instruction rather than a library call); the loader
// picks the best the CPU runs. Contraction of multiply-adds stays off, so every build computes
// the same values: GCC takes that per function, clang for the whole engine library (its
// -ffp-contract=off; the baseline has no fused multiply-add to contract into anyway).
// ThreadSanitizer's runtime is not ready when the loader resolves the clones, so its builds take
// the single baseline kernel.
#if defined(__clang__) && defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define DSP_KERNEL_THREAD_SANITIZER 1
#endif
#endif
#if defined(__x86_64__) && defined(__linux__) && defined(__GNUC__) && !defined(__SANITIZE_THREAD__) && \
    !defined(DSP_KERNEL_THREAD_SANITIZER)
#if defined(__clang__)
// clang 14 takes an "arch=" clone for one processor model only, so it is given the features the
// loader tests instead (AVX-512F brings FMA and AVX2 with it; the AVX2 clone calls std::fma).
#define DSP_KERNEL_CLONES __attribute__((target_clones("avx512f", "avx2", "default")))
#else
#define DSP_KERNEL_CLONES \
    __attribute__((target_clones("arch=x86-64-v4", "arch=x86-64-v3", "default"), optimize("fp-contract=off")))
#endif
#else
#define DSP_KERNEL_CLONES
#endif

// Marks a kernel written for sixteen-lane registers alone, which the caller takes only where the
// processor has them (platform::cpuHasAVX512F); contraction off as in the clones.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__SANITIZE_THREAD__) && !defined(DSP_KERNEL_THREAD_SANITIZER)
#if defined(__clang__)
#define DSP_KERNEL_AVX512 __attribute__((target("avx512f")))
#else
#define DSP_KERNEL_AVX512 __attribute__((target("avx512f"), optimize("fp-contract=off")))
#endif
#else
#define DSP_KERNEL_AVX512
#endif

namespace dsp {

// ---- per-lane helpers ----

inline float4 splat(float v) { return float4{v, v, v, v}; }
// a < b ? a : b and a > b ? a : b. The SSE minimum and maximum give exactly these (the second
// operand when the comparison fails: for NaN, and for zeros of either sign), in one instruction
// where the compilers would spell out the comparison and a select.
inline float4 vmin(float4 a, float4 b) {
#if defined(__SSE__)
    return (float4)_mm_min_ps((__m128)a, (__m128)b);
#else
    return a < b ? a : b;
#endif
}
inline float4 vmax(float4 a, float4 b) {
#if defined(__SSE__)
    return (float4)_mm_max_ps((__m128)a, (__m128)b);
#else
    return a > b ? a : b;
#endif
}
inline float4 clamp(float4 x, float lo, float hi) { return vmin(vmax(x, splat(lo)), splat(hi)); }
inline float4 clamp(float4 x, float4 lo, float4 hi) { return vmin(vmax(x, lo), hi); }
// 1 / x from the hardware estimate refined by one Newton step (about 22 bits).
inline float4 reciprocal(float4 x) {
#if defined(__SSE__)
    const float4 r = (float4)_mm_rcp_ps((__m128)x);
    return r * (splat(2.0f) - x * r);
#else
    return splat(1.0f) / x;
#endif
}
inline float4 vabs(float4 x) {
    const int4 mask = int4{0x7fffffff, 0x7fffffff, 0x7fffffff, 0x7fffffff};
    return (float4)((int4)x & mask);
}
// Lane-wise select: where mask (from a vector comparison) is set, a; else b.
inline float4 select(int4 mask, float4 a, float4 b) { return mask ? a : b; }
// Truncation towards zero and floor, lane by lane.
inline float4 vtrunc(float4 x) { return __builtin_convertvector(__builtin_convertvector(x, int4), float4); }
inline float4 vfloor(float4 x) {
    const float4 t = vtrunc(x);
    return t - select(t > x, splat(1.0f), splat(0.0f));
}
// Applies a scalar function to each lane.
template <class F>
inline float4 map(float4 x, F f) {
    return float4{f(x[0]), f(x[1]), f(x[2]), f(x[3])};
}
// 2^x inline, within 1e-7 relative (1 ulp of the correctly rounded value) for |x| <= 126: four
// libm calls would cost more and force the caller's vector registers to memory. Beyond that the
// result saturates at 2^-126 and 2^126 (both far outside any cutoff or pitch); NaN stays NaN.
inline float4 vexp2(float4 x) {
    const float4 c = clamp(x, -126.0f, 126.0f);
    const float4 n = vfloor(c + splat(0.5f));
    const float4 f = c - n;  // exact, in [-0.5, 0.5]
    float4 p = splat(1.535336188319500e-4f);
    p = p * f + splat(1.339887440266574e-3f);
    p = p * f + splat(9.618437357674640e-3f);
    p = p * f + splat(5.550332471162809e-2f);
    p = p * f + splat(2.402264791363012e-1f);
    p = p * f + splat(6.931472028550421e-1f);
    p = p * f + splat(1.0f);
    const float4 scale = (float4)((__builtin_convertvector(n, int4) + 127) << 23);
    return select(x == x, p * scale, x);
}
// For masks from vector comparisons (every lane all ones or all zeros).
inline bool anyLane(int4 mask) {
#if defined(__SSE2__)
    // One sign-bit gather instead of four lane extractions: this runs once a frame in the kernels.
    return __builtin_ia32_movmskps((float4)mask) != 0;
#else
    return (mask[0] | mask[1] | mask[2] | mask[3]) != 0;
#endif
}

inline bool allLanes(int4 mask) {
#if defined(__SSE2__)
    return __builtin_ia32_movmskps((float4)mask) == 0xf;
#else
    return (mask[0] & mask[1] & mask[2] & mask[3]) != 0;
#endif
}

// Cubic soft clip: clamp to +-1, then x * (1.5 - 0.5 x^2). Stays within [-1, 1].
inline float4 softClip(float4 x) {
    x = clamp(x, -1.0f, 1.0f);
    // Below 1e-18 the square cannot change 1.5 - 0.5 x^2 (it is 1.5 exactly), but forming it would
    // underflow, and underflow is slow on x86: decaying tails would stall on every sample.
    const float4 s = select(vabs(x) < splat(1e-18f), splat(0.0f), x);
    return x * (splat(1.5f) - splat(0.5f) * s * s);
}
inline float softClip(float x) {
    x = x < -1.0f ? -1.0f : (x > 1.0f ? 1.0f : x);
    return x * (1.5f - 0.5f * x * x);
}

// Pitch and cutoff law: 8.175799 x 2^(semitones / 12) Hz (note 0 of the MIDI scale).
constexpr float kNoteZeroHz = 8.175799f;

// ---- block operations (n four-lane vectors) ----

inline void clearBlock(float4* b, int n) { std::memset(static_cast<void*>(b), 0, sizeof(float4) * n); }
inline void copyBlock(float4* dst, const float4* src, int n) {
    if (dst != src) std::memcpy(static_cast<void*>(dst), src, sizeof(float4) * n);
}
inline void fillBlock(float4* b, float4 v, int n) {
    for (int i = 0; i < n; ++i) b[i] = v;
}
inline void addBlock(float4* dst, const float4* a, const float4* b, int n) {
    for (int i = 0; i < n; ++i) dst[i] = a[i] + b[i];
}
inline void scaleBlock(float4* dst, const float4* src, float s, int n) {
    const float4 v = splat(s);
    for (int i = 0; i < n; ++i) dst[i] = src[i] * v;
}
// dst = a * s + b
inline void multiplyAddBlock(float4* dst, const float4* a, float s, const float4* b, int n) {
    const float4 v = splat(s);
    for (int i = 0; i < n; ++i) dst[i] = a[i] * v + b[i];
}
inline void multiplyBlock(float4* dst, const float4* a, const float4* b, int n) {
    for (int i = 0; i < n; ++i) dst[i] = a[i] * b[i];
}
inline void softClipBlock(float4* dst, const float4* src, int n) {
    for (int i = 0; i < n; ++i) dst[i] = softClip(src[i]);
}
// Values too small to matter become exact zeros, so recursive filters never run on denormals.
inline void flushDenormals(float4* b, int n) {
    const float4 tiny = splat(1e-30f);
    for (int i = 0; i < n; ++i) b[i] = select(vabs(b[i]) < tiny, splat(0.0f), b[i]);
}
inline float4 flushDenormals(float4 x) { return select(vabs(x) < splat(1e-30f), splat(0.0f), x); }

// ---- four-lane random source ----

// State of one linear-congruential generator per lane: x -> x * 1103515245 + 12345 (32-bit wrap).
struct DrandState {
    uint4 seed;
    static constexpr uint4 kInitial = {1137007256u, 371872225u, 574573927u, 777384087u};
    DrandState() : seed(kInitial) {}
    void reset() { seed = kInitial; }
};

// A state's draw: each lane read as a signed 32-bit integer times 2^-31, in [-1, 1).
inline float4 drandValue(uint4 seed) { return __builtin_convertvector((int4)seed, float4) * splat(4.656613e-10f); }

// One step; returns the new state's draw.
inline float4 drand(DrandState& s) {
    s.seed = s.seed * 1103515245u + 12345u;
    return drandValue(s.seed);
}

// The state `steps` steps on, in a handful of multiplies: every step is the same affine map
// x -> a x + c (mod 2^32), so its powers are composed by repeated squaring. Lets a kernel that
// needs a draw only now and then skip the steps in between and still hand on the same state.
inline uint4 drandSkip(uint4 seed, uint32_t steps) {
    uint32_t mul = 1u, add = 0u;           // the map of the steps taken so far
    uint32_t m = 1103515245u, c = 12345u;  // the map of 2^k steps
    while (steps != 0u) {
        if (steps & 1u) {
            mul *= m;
            add = add * m + c;
        }
        c = c * m + c;
        m *= m;
        steps >>= 1;
    }
    return seed * mul + add;
}

// Filter state guard: lanes too small to matter (on their way to denormals) or not finite become
// exact zeros, so one bad input sample cannot leave a recursive filter stuck at NaN or inf.
inline float4 flushState(float4 x) {
    const float4 a = vabs(x);
    return select((a >= splat(1e-30f)) & (a <= splat(3.4028235e38f)), x, splat(0.0f));
}

}  // namespace dsp
