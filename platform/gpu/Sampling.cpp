// SPDX-License-Identifier: GPL-3.0-or-later
#include "gpu/Sampling.h"

#include "foundation/CpuFeatures.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace platform::gpu {

namespace {

const SamplerDescriptor kDefaultSampler = [] {
    SamplerDescriptor d;
    d.minFilter = SamplerMinMagFilter::Linear;
    d.magFilter = SamplerMinMagFilter::Linear;
    d.mipFilter = SamplerMipFilter::Linear;
    return d;
}();

inline uint32_t swapRB(uint32_t c) { return (c & 0xFF00FF00u) | ((c >> 16) & 0xFFu) | ((c & 0xFFu) << 16); }

// Mixes two packed colours channel by channel, w of 256 towards b.
inline uint32_t lerp8(uint32_t a, uint32_t b, uint32_t w) {
    const uint32_t iw = 256 - w;
    const uint32_t rb = (((a & 0x00FF00FFu) * iw + (b & 0x00FF00FFu) * w) >> 8) & 0x00FF00FFu;
    const uint32_t ag = ((((a >> 8) & 0x00FF00FFu) * iw + ((b >> 8) & 0x00FF00FFu) * w) >> 8) & 0x00FF00FFu;
    return rb | (ag << 8);
}

// Texel coordinates are kept in 16.16 fixed point; the float value is bounded first so that any
// coordinate (huge, infinite or NaN) ends up clamped to the edge instead of overflowing.
inline int64_t toFixed(double texels) {
    if (!(texels > -1.0e6)) texels = -1.0e6;  // also catches NaN
    if (texels > 1.0e6) texels = 1.0e6;
    return int64_t(std::floor(texels * 65536.0));
}

// (delta / (n - 1)) truncated, as integer division gives it. The operands are below 2^38 and the
// quotient's distance from the next integer is at least 1/(n - 1), far above double rounding, so the
// double division is exact after truncation and much cheaper than a 64-bit divide.
inline int64_t stepOf(int64_t delta, int n) {
    return n > 1 && delta != 0 ? int64_t(double(delta) / double(n - 1)) : 0;
}

struct LevelView {
    const uint32_t* texels;
    int w, h;
};

// 32-bit fixed-point walk of one bilinear span (start and step in 16.16 texels, all positions
// within +-2^30), scalar.
void bilinearSpan32(const LevelView& lv, int32_t fx, int32_t fy, int32_t sx, int32_t sy, int i, int n, uint32_t* out) {
    const int wMax = lv.w - 1, hMax = lv.h - 1;
    fx += sx * i;
    fy += sy * i;
    // Wrapping steps: the step past the last pixel may leave the range; it is never used.
    for (; i < n; ++i, fx = int32_t(uint32_t(fx) + uint32_t(sx)), fy = int32_t(uint32_t(fy) + uint32_t(sy))) {
        const int x0 = fx >> 16, y0 = fy >> 16;
        const uint32_t wx = uint32_t(fx >> 8) & 0xFFu, wy = uint32_t(fy >> 8) & 0xFFu;
        const int xa = std::clamp(x0, 0, wMax), xb = std::clamp(x0 + 1, 0, wMax);
        const uint32_t* r0 = lv.texels + size_t(std::clamp(y0, 0, hMax)) * lv.w;
        const uint32_t* r1 = lv.texels + size_t(std::clamp(y0 + 1, 0, hMax)) * lv.w;
        out[i] = lerp8(lerp8(r0[xa], r0[xb], wx), lerp8(r1[xa], r1[xb], wx), wy);
    }
}

#if defined(__x86_64__)
// The same walk, eight pixels at a time (AVX2 gathers; identical results to the scalar walk).
__attribute__((target("avx2"))) inline __m256i lerp8x8(__m256i a, __m256i b, __m256i w, __m256i iw) {
    const __m256i m = _mm256_set1_epi32(0x00FF00FF);
    const __m256i rb = _mm256_srli_epi16(
        _mm256_add_epi16(_mm256_mullo_epi16(_mm256_and_si256(a, m), iw), _mm256_mullo_epi16(_mm256_and_si256(b, m), w)), 8);
    const __m256i ag = _mm256_add_epi16(_mm256_mullo_epi16(_mm256_srli_epi16(a, 8), iw),
                                        _mm256_mullo_epi16(_mm256_srli_epi16(b, 8), w));
    return _mm256_or_si256(rb, _mm256_andnot_si256(m, ag));
}

__attribute__((target("avx2"))) int bilinearSpanAVX2(const LevelView& lv, int32_t fx, int32_t fy, int32_t sx, int32_t sy,
                                                      int n, uint32_t* out) {
    const __m256i lane = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    __m256i vx = _mm256_add_epi32(_mm256_set1_epi32(fx), _mm256_mullo_epi32(lane, _mm256_set1_epi32(sx)));
    __m256i vy = _mm256_add_epi32(_mm256_set1_epi32(fy), _mm256_mullo_epi32(lane, _mm256_set1_epi32(sy)));
    const __m256i stepX = _mm256_set1_epi32(int32_t(uint32_t(sx) * 8u)), stepY = _mm256_set1_epi32(int32_t(uint32_t(sy) * 8u));
    const __m256i zero = _mm256_setzero_si256(), one = _mm256_set1_epi32(1), ff = _mm256_set1_epi32(0xFF);
    const __m256i wMax = _mm256_set1_epi32(lv.w - 1), hMax = _mm256_set1_epi32(lv.h - 1);
    const __m256i width = _mm256_set1_epi32(lv.w), w256 = _mm256_set1_epi32(256);
    const int* base = reinterpret_cast<const int*>(lv.texels);
    int i = 0;
    for (; i + 8 <= n; i += 8) {
        const __m256i x0 = _mm256_srai_epi32(vx, 16), y0 = _mm256_srai_epi32(vy, 16);
        const __m256i wx = _mm256_and_si256(_mm256_srli_epi32(vx, 8), ff);
        const __m256i wy = _mm256_and_si256(_mm256_srli_epi32(vy, 8), ff);
        const __m256i xa = _mm256_min_epi32(_mm256_max_epi32(x0, zero), wMax);
        const __m256i xb = _mm256_min_epi32(_mm256_max_epi32(_mm256_add_epi32(x0, one), zero), wMax);
        const __m256i ra = _mm256_mullo_epi32(_mm256_min_epi32(_mm256_max_epi32(y0, zero), hMax), width);
        const __m256i rb = _mm256_mullo_epi32(_mm256_min_epi32(_mm256_max_epi32(_mm256_add_epi32(y0, one), zero), hMax), width);
        const __m256i t00 = _mm256_i32gather_epi32(base, _mm256_add_epi32(ra, xa), 4);
        const __m256i t01 = _mm256_i32gather_epi32(base, _mm256_add_epi32(ra, xb), 4);
        const __m256i t10 = _mm256_i32gather_epi32(base, _mm256_add_epi32(rb, xa), 4);
        const __m256i t11 = _mm256_i32gather_epi32(base, _mm256_add_epi32(rb, xb), 4);
        const __m256i wx2 = _mm256_or_si256(wx, _mm256_slli_epi32(wx, 16));
        const __m256i iwx = _mm256_sub_epi32(w256, wx), iwx2 = _mm256_or_si256(iwx, _mm256_slli_epi32(iwx, 16));
        const __m256i wy2 = _mm256_or_si256(wy, _mm256_slli_epi32(wy, 16));
        const __m256i iwy = _mm256_sub_epi32(w256, wy), iwy2 = _mm256_or_si256(iwy, _mm256_slli_epi32(iwy, 16));
        const __m256i top = lerp8x8(t00, t01, wx2, iwx2), bottom = lerp8x8(t10, t11, wx2, iwx2);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), lerp8x8(top, bottom, wy2, iwy2));
        vx = _mm256_add_epi32(vx, stepX);
        vy = _mm256_add_epi32(vy, stepY);
    }
    return i;
}

__attribute__((target("avx2"))) int blendRowsAVX2(const uint32_t* r0, const uint32_t* r1, uint32_t wy, int n, uint32_t* out) {
    const __m256i w = _mm256_set1_epi32(int(wy | (wy << 16)));
    const __m256i iw = _mm256_set1_epi32(int((256 - wy) | ((256 - wy) << 16)));
    int k = 0;
    for (; k + 8 <= n; k += 8) {
        const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(r0 + k));
        const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(r1 + k));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + k), lerp8x8(a, b, w, iw));
    }
    if (k < n) {
        // The last few with masked loads and stores: nothing outside the rows is touched.
        const __m256i mask = _mm256_cmpgt_epi32(_mm256_set1_epi32(n - k), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
        const __m256i a = _mm256_maskload_epi32(reinterpret_cast<const int*>(r0 + k), mask);
        const __m256i b = _mm256_maskload_epi32(reinterpret_cast<const int*>(r1 + k), mask);
        _mm256_maskstore_epi32(reinterpret_cast<int*>(out + k), mask, lerp8x8(a, b, w, iw));
        k = n;
    }
    return k;
}

const bool kCpuAVX2 = platform::cpuHasAVX2();
const bool kCpuAVX512 = platform::cpuHasAVX512BW();
// What the samplers use: what the processor has, unless a test capped it (limitSamplingVectors).
bool haveAVX2 = kCpuAVX2;
bool haveAVX512 = kCpuAVX512;
#endif

#if defined(__x86_64__)
// GCC 12's AVX-512 intrinsics pass an undefined vector as the unused merge source of their shifts
// and logic operations, and its uninitialised-use check reports each one where it is inlined.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
// blendRowsAVX2 sixteen texels at a time, stopping before the last short group.
__attribute__((target("avx512f,avx512bw"))) int blendRowsAVX512(const uint32_t* r0, const uint32_t* r1, uint32_t wy,
                                                                int n, uint32_t* out) {
    const __m512i w = _mm512_set1_epi32(int(wy | (wy << 16)));
    const __m512i iw = _mm512_set1_epi32(int((256 - wy) | ((256 - wy) << 16)));
    const __m512i m = _mm512_set1_epi32(0x00FF00FF);
    int k = 0;
    for (; k + 16 <= n; k += 16) {
        const __m512i a = _mm512_loadu_si512(r0 + k), b = _mm512_loadu_si512(r1 + k);
        const __m512i rb = _mm512_srli_epi16(_mm512_add_epi16(_mm512_mullo_epi16(_mm512_and_si512(a, m), iw),
                                                              _mm512_mullo_epi16(_mm512_and_si512(b, m), w)),
                                             8);
        const __m512i ag = _mm512_add_epi16(_mm512_mullo_epi16(_mm512_srli_epi16(a, 8), iw),
                                            _mm512_mullo_epi16(_mm512_srli_epi16(b, 8), w));
        _mm512_storeu_si512(out + k, _mm512_or_si512(rb, _mm512_andnot_si512(m, ag)));
    }
    return k;
}
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
#endif

// Rows blended vertically: out[k] = lerp(r0[k], r1[k], wy) for k < n.
void blendRows(const uint32_t* r0, const uint32_t* r1, uint32_t wy, int n, uint32_t* out) {
    int k = 0;
#if defined(__x86_64__)
    if (haveAVX512) k = blendRowsAVX512(r0, r1, wy, n, out);
    if (haveAVX2) k += blendRowsAVX2(r0 + k, r1 + k, wy, n - k, out + k);
#endif
    for (; k < n; ++k) out[k] = lerp8(r0[k], r1[k], wy);
}

#if defined(__x86_64__)
// Horizontal mixes of a blended row, eight pixels at a time, for steps below two texels per pixel:
// the sixteen texels from the first pixel's texel on are loaded once and permuted into place (no
// gathers). b is indexed by texel x and readable 16 entries past hi. Stops where a pixel's right
// neighbour would leave hi; returns the next pixel.
// `row` holds the blend of texels lo..hi (row[0] is texel lo).
__attribute__((target("avx2"))) int rowMixAVX2(const uint32_t* row, int lo, int hi, int32_t fx, int32_t sx, int i,
                                               int n, uint32_t* out) {
    const __m256i lane = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    const __m256i ff = _mm256_set1_epi32(0xFF), seven = _mm256_set1_epi32(7), one = _mm256_set1_epi32(1);
    const __m256i w256 = _mm256_set1_epi32(256);
    const __m256i step = _mm256_mullo_epi32(lane, _mm256_set1_epi32(sx));
    for (; i < n; i += 8) {
        // The last group may be short: its lanes past n are computed from the padded row and not
        // stored.
        const int lanes = std::min(8, n - i);
        const int32_t f0 = int32_t(uint32_t(fx) + uint32_t(sx) * uint32_t(i));
        const int32_t f7 = int32_t(uint32_t(f0) + uint32_t(sx) * uint32_t(lanes - 1));
        const int first = f0 >> 16;
        if (first < lo || (f7 >> 16) + 1 > hi) break;
        const __m256i vx = _mm256_add_epi32(_mm256_set1_epi32(f0), step);
        const __m256i rel = _mm256_sub_epi32(_mm256_srai_epi32(vx, 16), _mm256_set1_epi32(first));
        const __m256i rel1 = _mm256_add_epi32(rel, one);
        const __m256i A = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row + (first - lo)));
        const __m256i B = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row + (first - lo) + 8));
        const __m256i ta = _mm256_blendv_epi8(_mm256_permutevar8x32_epi32(A, rel), _mm256_permutevar8x32_epi32(B, rel),
                                              _mm256_cmpgt_epi32(rel, seven));
        const __m256i tb = _mm256_blendv_epi8(_mm256_permutevar8x32_epi32(A, rel1),
                                              _mm256_permutevar8x32_epi32(B, rel1), _mm256_cmpgt_epi32(rel1, seven));
        const __m256i wx = _mm256_and_si256(_mm256_srli_epi32(vx, 8), ff);
        const __m256i iwx = _mm256_sub_epi32(w256, wx);
        const __m256i mixed = lerp8x8(ta, tb, _mm256_or_si256(wx, _mm256_slli_epi32(wx, 16)),
                                      _mm256_or_si256(iwx, _mm256_slli_epi32(iwx, 16)));
        if (lanes == 8) {
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), mixed);
        } else {
            _mm256_maskstore_epi32(reinterpret_cast<int*>(out + i), _mm256_cmpgt_epi32(_mm256_set1_epi32(lanes), lane),
                                   mixed);
            return n;
        }
    }
    return i;
}
#endif

#if defined(__x86_64__)
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"  // as above
#endif
// rowMixAVX2 sixteen pixels at a time: the 32 texels from the first pixel's texel on are loaded
// once and each pixel's two picked out of them in one permutation each (identical results). b
// must be readable 32 entries past hi.
__attribute__((target("avx512f,avx512bw"))) int rowMixAVX512(const uint32_t* row, int lo, int hi, int32_t fx,
                                                             int32_t sx, int i, int n, uint32_t* out) {
    const __m512i lane = _mm512_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    const __m512i ff = _mm512_set1_epi32(0xFF), one = _mm512_set1_epi32(1), w256 = _mm512_set1_epi32(256);
    const __m512i m = _mm512_set1_epi32(0x00FF00FF);
    const __m512i step = _mm512_mullo_epi32(lane, _mm512_set1_epi32(sx));
    for (; i < n; i += 16) {
        const int lanes = std::min(16, n - i);
        const int32_t f0 = int32_t(uint32_t(fx) + uint32_t(sx) * uint32_t(i));
        const int32_t fl = int32_t(uint32_t(f0) + uint32_t(sx) * uint32_t(lanes - 1));
        const int first = f0 >> 16;
        if (first < lo || (fl >> 16) + 1 > hi) break;
        const __m512i vx = _mm512_add_epi32(_mm512_set1_epi32(f0), step);
        const __m512i rel = _mm512_sub_epi32(_mm512_srai_epi32(vx, 16), _mm512_set1_epi32(first));
        const __m512i A = _mm512_loadu_si512(row + (first - lo));
        const __m512i B = _mm512_loadu_si512(row + (first - lo) + 16);
        const __m512i a = _mm512_permutex2var_epi32(A, rel, B);
        const __m512i b = _mm512_permutex2var_epi32(A, _mm512_add_epi32(rel, one), B);
        const __m512i wx = _mm512_and_si512(_mm512_srli_epi32(vx, 8), ff);
        const __m512i iwx = _mm512_sub_epi32(w256, wx);
        const __m512i w = _mm512_or_si512(wx, _mm512_slli_epi32(wx, 16));
        const __m512i iw = _mm512_or_si512(iwx, _mm512_slli_epi32(iwx, 16));
        const __m512i rb = _mm512_srli_epi16(_mm512_add_epi16(_mm512_mullo_epi16(_mm512_and_si512(a, m), iw),
                                                              _mm512_mullo_epi16(_mm512_and_si512(b, m), w)),
                                             8);
        const __m512i ag = _mm512_add_epi16(_mm512_mullo_epi16(_mm512_srli_epi16(a, 8), iw),
                                            _mm512_mullo_epi16(_mm512_srli_epi16(b, 8), w));
        const __m512i mixed = _mm512_or_si512(rb, _mm512_andnot_si512(m, ag));
        if (lanes == 16) {
            _mm512_storeu_si512(out + i, mixed);
        } else {
            _mm512_mask_storeu_epi32(out + i, __mmask16((1u << lanes) - 1), mixed);
            return n;
        }
    }
    return i;
}
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
#endif

// A span whose texture rows do not change along it (dv/dx = 0, the common case of screen-aligned
// quads): the two rows are blended once over the texels the span touches, then each pixel mixes two
// neighbours of that blend (equal to the general walk within one step of rounding). False when the
// span touches too many texels for the scratch row.
bool bilinearRowSpan(const LevelView& lv, int32_t fx, int32_t fy, int32_t sx, int n, uint32_t* out) {
    constexpr int kScratch = 1024;
    const int wMax = lv.w - 1, hMax = lv.h - 1;
    const int64_t last = int64_t(fx) + int64_t(sx) * (n - 1);
    const int lo = std::clamp(int(std::min<int64_t>(fx, last) >> 16), 0, wMax);
    const int hi = std::clamp(int((std::max<int64_t>(fx, last) >> 16) + 1), 0, wMax);
    if (hi - lo + 1 > kScratch) return false;
    uint32_t blended[kScratch + 32];
    const int y0 = fy >> 16;
    const uint32_t wy = uint32_t(fy >> 8) & 0xFFu;
    const uint32_t* r0 = lv.texels + size_t(std::clamp(y0, 0, hMax)) * lv.w;
    const uint32_t* r1 = lv.texels + size_t(std::clamp(y0 + 1, 0, hMax)) * lv.w;
    const int count = hi - lo + 1;
    blendRows(r0 + lo, r1 + lo, wy, count, blended);
    std::fill(blended + count, blended + count + 32, 0u);  // read by the vector mixes, never used
    // Texel x of the span is blended[x - lo].
    auto pixel = [&](int i) {
        const int32_t f = int32_t(uint32_t(fx) + uint32_t(sx) * uint32_t(i));
        const int x0 = f >> 16;
        const uint32_t wx = uint32_t(f >> 8) & 0xFFu;
        const int xa = std::clamp(x0, lo, hi), xb = std::clamp(x0 + 1, lo, hi);
        out[i] = lerp8(blended[xa - lo], blended[xb - lo], wx);
    };
    int i = 0;
#if defined(__x86_64__)
    if (haveAVX2 && sx >= 0 && sx < (2 << 16)) {
        // Pixels left of the texture's first texel go one by one, then eight at a time.
        while (i < n && int32_t(uint32_t(fx) + uint32_t(sx) * uint32_t(i)) < 0) pixel(i++);
        if (haveAVX512) i = rowMixAVX512(blended, lo, hi, fx, sx, i, n, out);
        i = rowMixAVX2(blended, lo, hi, fx, sx, i, n, out);
    }
#endif
    for (; i < n; ++i) pixel(i);
    return true;
}

void sampleLevelSpan(const LevelView& lv, bool linear, double u, double v, double du, double dv, int n,
                     uint32_t* out) {
    const int wMax = lv.w - 1, hMax = lv.h - 1;
    if (linear) {
        // Rows of one quad repeat the same horizontal walk: the last one is remembered.
        struct LastWalk {
            double u = 0, du = 0;
            int n = 0, w = 0;
            int64_t fx = 0, end = 0, step = 0;
        };
        thread_local LastWalk last;
        if (!(last.u == u && last.du == du && last.n == n && last.w == lv.w)) {
            last.u = u;
            last.du = du;
            last.n = n;
            last.w = lv.w;
            last.fx = toFixed(u * lv.w - 0.5);
            last.end = toFixed((u + du * (n - 1)) * lv.w - 0.5);
            last.step = stepOf(last.end - last.fx, n);
        }
        int64_t fx = last.fx, fy = toFixed(v * lv.h - 0.5);
        const int64_t end_x = last.end;
        const int64_t end_y = dv == 0 ? fy : toFixed((v + dv * (n - 1)) * lv.h - 0.5);
        const int64_t sx = last.step, sy = stepOf(end_y - fy, n);
        constexpr int64_t kLimit = (int64_t(1) << 30) - (int64_t(1) << 16);
        auto small = [&](int64_t a) { return a > -kLimit && a < kLimit; };
        if (small(fx) && small(fy) && small(end_x) && small(end_y)) {
            if (sy == 0 && bilinearRowSpan(lv, int32_t(fx), int32_t(fy), int32_t(sx), n, out)) return;
            int i = 0;
#if defined(__x86_64__)
            if (haveAVX2) i = bilinearSpanAVX2(lv, int32_t(fx), int32_t(fy), int32_t(sx), int32_t(sy), n, out);
#endif
            bilinearSpan32(lv, int32_t(fx), int32_t(fy), int32_t(sx), int32_t(sy), i, n, out);
            return;
        }
        // Far-off coordinates: 64-bit walk, clamped to the edge.
        for (int i = 0; i < n; ++i, fx += sx, fy += sy) {
            const int x0 = int(fx >> 16), y0 = int(fy >> 16);
            const uint32_t wx = uint32_t(fx >> 8) & 0xFFu, wy = uint32_t(fy >> 8) & 0xFFu;
            const int xa = std::clamp(x0, 0, wMax), xb = std::clamp(x0 + 1, 0, wMax);
            const uint32_t* r0 = lv.texels + size_t(std::clamp(y0, 0, hMax)) * lv.w;
            const uint32_t* r1 = lv.texels + size_t(std::clamp(y0 + 1, 0, hMax)) * lv.w;
            out[i] = lerp8(lerp8(r0[xa], r0[xb], wx), lerp8(r1[xa], r1[xb], wx), wy);
        }
    } else {
        int64_t fx = toFixed(u * lv.w), fy = toFixed(v * lv.h);
        const int64_t end_x = toFixed((u + du * (n - 1)) * lv.w);
        const int64_t end_y = toFixed((v + dv * (n - 1)) * lv.h);
        const int64_t sx = n > 1 ? (end_x - fx) / (n - 1) : 0, sy = n > 1 ? (end_y - fy) / (n - 1) : 0;
        for (int i = 0; i < n; ++i, fx += sx, fy += sy) {
            const int x = std::clamp(int(fx >> 16), 0, wMax), y = std::clamp(int(fy >> 16), 0, hMax);
            out[i] = lv.texels[size_t(y) * lv.w + x];
        }
    }
}

LevelView levelView(const Texture& t, uint32_t level) {
    return LevelView{reinterpret_cast<const uint32_t*>(t.levelData(level)), int(t.levelWidth(level)),
                     int(t.levelHeight(level))};
}

bool sampleable(const Texture* t) {
    return t && (t->pixelFormat() == PixelFormat::RGBA8Unorm || t->pixelFormat() == PixelFormat::BGRA8Unorm) &&
           t->width() > 0 && t->height() > 0;
}

// Chooses the levels and their weight: level a, and level b with weight wb (0..256) when mixing.
struct LevelChoice {
    uint32_t a = 0, b = 0;
    uint32_t wb = 0;
    bool linear = true;
};

LevelChoice chooseLevels(const Texture& t, const SamplerDescriptor& d, float lod) {
    LevelChoice c;
    const bool minifying = lod > 0.0f;
    c.linear = (minifying ? d.minFilter : d.magFilter) == SamplerMinMagFilter::Linear;
    const uint32_t last = t.mipmapLevelCount() - 1;
    if (!minifying || d.mipFilter == SamplerMipFilter::NotMipmapped || last == 0) return c;
    if (d.mipFilter == SamplerMipFilter::Nearest) {
        c.a = c.b = std::min<uint32_t>(last, uint32_t(std::floor(lod + 0.5f)));
        return c;
    }
    const float fl = std::floor(lod);
    if (fl >= float(last)) {
        c.a = c.b = last;
        return c;
    }
    c.a = uint32_t(fl);
    c.b = c.a + 1;
    c.wb = uint32_t((lod - fl) * 256.0f + 0.5f);
    if (c.wb == 0) c.b = c.a;
    if (c.wb >= 256) {
        c.a = c.b;
        c.wb = 0;
    }
    return c;
}

}  // namespace

float spanLevelOfDetail(const Texture& texture, const FragmentSpan& span, int uvSlot) {
    const float w = float(texture.width()), h = float(texture.height());
    const float ax = span.dvdx[uvSlot] * w, ay = span.dvdx[uvSlot + 1] * h;
    const float bx = span.dvdy[uvSlot] * w, by = span.dvdy[uvSlot + 1] * h;
    const float rho2 = std::max(ax * ax + ay * ay, bx * bx + by * by);
    if (!(rho2 > 0.0f)) return 0.0f;
    return 0.5f * std::log2(rho2);
}

void sampleSpan(const Texture* texture, const SamplerState* sampler, const FragmentSpan& span, int uvSlot,
                uint32_t* out) {
    const int n = span.count;
    if (!sampleable(texture)) {
        std::fill(out, out + n, 0u);
        return;
    }
    const SamplerDescriptor& d = sampler ? sampler->descriptor() : kDefaultSampler;
    // The derivatives are constant over a triangle, so consecutive spans nearly always choose the
    // same levels: remember the last choice instead of taking a logarithm per span.
    struct LastChoice {
        const Texture* texture = nullptr;
        const SamplerDescriptor* sampler = nullptr;
        uint32_t levels = 0, width = 0, height = 0;
        SamplerMinMagFilter minFilter{}, magFilter{};
        SamplerMipFilter mipFilter{};
        float deriv[4] = {};
        LevelChoice choice;
    };
    thread_local LastChoice last;
    const float deriv[4] = {span.dvdx[uvSlot], span.dvdx[uvSlot + 1], span.dvdy[uvSlot], span.dvdy[uvSlot + 1]};
    LevelChoice c;
    if (last.texture == texture && last.sampler == &d && last.levels == texture->mipmapLevelCount() &&
        last.width == texture->width() && last.height == texture->height() && last.minFilter == d.minFilter &&
        last.magFilter == d.magFilter && last.mipFilter == d.mipFilter &&
        last.deriv[0] == deriv[0] && last.deriv[1] == deriv[1] && last.deriv[2] == deriv[2] &&
        last.deriv[3] == deriv[3]) {
        c = last.choice;
    } else {
        c = chooseLevels(*texture, d, spanLevelOfDetail(*texture, span, uvSlot));
        last.texture = texture;
        last.sampler = &d;
        last.levels = texture->mipmapLevelCount();
        last.width = texture->width();
        last.height = texture->height();
        last.minFilter = d.minFilter;
        last.magFilter = d.magFilter;
        last.mipFilter = d.mipFilter;
        std::memcpy(last.deriv, deriv, sizeof deriv);
        last.choice = c;
    }
    const double u = span.v[uvSlot], v = span.v[uvSlot + 1];
    const double du = span.dvdx[uvSlot], dv = span.dvdx[uvSlot + 1];
    sampleLevelSpan(levelView(*texture, c.a), c.linear, u, v, du, dv, n, out);
    if (c.wb > 0 && c.b != c.a) {
        uint32_t second[kMaxSpan];
        sampleLevelSpan(levelView(*texture, c.b), c.linear, u, v, du, dv, n, second);
        int i = 0;
#if defined(__x86_64__)
        if (haveAVX2) i = blendRowsAVX2(out, second, c.wb, n, out);
#endif
        for (; i < n; ++i) out[i] = lerp8(out[i], second[i], c.wb);
    }
    if (texture->pixelFormat() == PixelFormat::BGRA8Unorm)
        for (int i = 0; i < n; ++i) out[i] = swapRB(out[i]);
}

uint32_t sampleTexture(const Texture* texture, const SamplerState* sampler, float u, float v, float lod) {
    if (!sampleable(texture)) return 0;
    const SamplerDescriptor& d = sampler ? sampler->descriptor() : kDefaultSampler;
    const LevelChoice c = chooseLevels(*texture, d, lod);
    uint32_t out = 0;
    sampleLevelSpan(levelView(*texture, c.a), c.linear, u, v, 0, 0, 1, &out);
    if (c.wb > 0 && c.b != c.a) {
        uint32_t second = 0;
        sampleLevelSpan(levelView(*texture, c.b), c.linear, u, v, 0, 0, 1, &second);
        out = lerp8(out, second, c.wb);
    }
    return texture->pixelFormat() == PixelFormat::BGRA8Unorm ? swapRB(out) : out;
}

int limitSamplingVectors(int level) {
#if defined(__x86_64__)
    const int before = haveAVX512 ? 512 : haveAVX2 ? 2 : 0;
    haveAVX2 = kCpuAVX2 && level >= 2;
    haveAVX512 = kCpuAVX512 && haveAVX2 && level >= 512;
    return before;
#else
    (void)level;
    return 0;
#endif
}

void scaleAlpha(uint32_t* colors, int count, float a) {
    const uint32_t k = unitToByte(a);
    if (k == 255) return;
    for (int i = 0; i < count; ++i) {
        const uint32_t c = colors[i];
        const uint32_t na = ((c >> 24) * k + 127) / 255;
        colors[i] = (c & 0x00FFFFFFu) | (na << 24);
    }
}

}  // namespace platform::gpu
