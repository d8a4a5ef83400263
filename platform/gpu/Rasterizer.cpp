// SPDX-License-Identifier: GPL-3.0-or-later
// The CPU rasterizer: vertex stage, triangle set-up in 24.8 fixed point with the top-left fill rule,
// affine varyings, span fragment calls, depth test and source-over blending.
#include "gpu/Rasterizer.h"
#include "gpu/VertexStage.h"
#include "foundation/CpuFeatures.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace platform::gpu::detail {

BoundBytes Binding::view() const {
    if (bytes) return BoundBytes{bytes->data(), bytes->size()};
    if (!buffer || offset > buffer->length()) return BoundBytes{};
    return BoundBytes{static_cast<const uint8_t*>(buffer->contents()) + offset, buffer->length() - offset};
}

// ---------------------------------------------------------------------------------------------

WorkerPool::WorkerPool(unsigned threads) {
    for (unsigned band = 1; band < std::max(1u, threads); ++band) workers_.emplace_back([this, band] { loop(band); });
}

WorkerPool::~WorkerPool() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        quit_ = true;
    }
    start_.notify_all();
    for (auto& t : workers_) t.join();
}

void WorkerPool::loop(unsigned band) {
    uint64_t seen = 0;
    for (;;) {
        const std::function<void(unsigned)>* job;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            start_.wait(lock, [&] { return quit_ || generation_ != seen; });
            if (quit_) return;
            seen = generation_;
            job = job_;
        }
        (*job)(band);
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (--pending_ == 0) done_.notify_one();
        }
    }
}

void WorkerPool::run(const std::function<void(unsigned)>& job) {
    if (workers_.empty()) {
        job(0);
        return;
    }
    {
        std::lock_guard<std::mutex> lock(mutex_);
        job_ = &job;
        pending_ = unsigned(workers_.size());
        ++generation_;
    }
    start_.notify_all();
    job(0);
    std::unique_lock<std::mutex> lock(mutex_);
    done_.wait(lock, [&] { return pending_ == 0; });
}

// ---------------------------------------------------------------------------------------------

namespace {

constexpr int kSubBits = 8;
constexpr int kSub = 1 << kSubBits;
constexpr float kGuard = 8192.0f;  // window coordinates beyond the target plus this are clipped
constexpr int kBandRows = 16;              // rows per chunk: drawn while in cache, the unit split over threads

struct DrawState {
    const DrawCommand* cmd;
    FragmentFunction fragment;
    FragmentContext ctx;
    bool blend;
    bool standardBlend;  // blending on with source alpha / one minus source alpha for colour and alpha
    BlendFactor srcRGB, dstRGB, srcA, dstA;
    bool depthTest;  // a depth state is set and the pass has a depth target
    CompareFunction compare;
    bool depthWrite;
};

inline int64_t floorDiv(int64_t a, int64_t b) {  // b > 0
    int64_t q = a / b;
    if ((a % b != 0) && (a < 0)) --q;
    return q;
}
inline int64_t ceilDiv(int64_t a, int64_t b) { return -floorDiv(-a, b); }

struct Triangle {
    int draw;
    int64_t A[3], B[3], C[3];  // edge functions in subpixel units, fill-rule bias folded into C
    int xmin, xmax, ymin, ymax;
    float x0, y0;
    float a0[kAttr], dadx[kAttr], dady[kAttr];
    bool depthClip;  // some depth lies outside 0..1: test per pixel
    // The previous triangle has the same draw and the same attribute planes (the other half of a
    // quad): each row of the two is drawn as one span when their runs meet (the first's RowRange
    // says pairedWithNext).
    bool mergedWithPrevious = false;
};

// The pixels of row y inside t, clamped to its bounding box; false when there are none.
inline bool rowSpan(const Triangle& t, int y, int& left, int& right) {
    if (y < t.ymin || y > t.ymax) return false;
    const int64_t py = int64_t(y) * kSub + kSub / 2;
    int64_t xl = t.xmin, xr = t.xmax;
    for (int e = 0; e < 3; ++e) {
        // A' x + K >= 0 with x in whole pixels.
        const int64_t Ap = t.A[e] * kSub;
        const int64_t K = t.A[e] * (kSub / 2) + t.B[e] * py + t.C[e];
        if (Ap > 0) xl = std::max(xl, ceilDiv(-K, Ap));
        else if (Ap < 0) xr = std::min(xr, floorDiv(K, -Ap));
        else if (K < 0) return false;
    }
    left = int(xl);
    right = int(xr);
    return xl <= xr;
}

// Whether b's attribute planes are a's: equal steps, and b's plane through a's origin within
// rounding of a's value there.
inline bool samePlanes(const Triangle& a, const Triangle& b) {
    for (int k = 0; k < kAttr; ++k) {
        if (a.dadx[k] != b.dadx[k] || a.dady[k] != b.dady[k]) return false;
        const float atA = b.a0[k] + b.dadx[k] * (a.x0 - b.x0) + b.dady[k] * (a.y0 - b.y0);
        if (!(std::fabs(atA - a.a0[k]) <= 1.0e-6f * std::max(1.0f, std::fabs(a.a0[k])))) return false;
    }
    return true;
}


inline uint32_t swapRB(uint32_t c) { return (c & 0xFF00FF00u) | ((c >> 16) & 0xFFu) | ((c & 0xFFu) << 16); }

// Per-lane x / 255, rounded, for two 16-bit lanes holding at most 255 * 255.
inline uint32_t div255x2(uint32_t x) {
    x += 0x00800080u;
    return ((x + ((x >> 8) & 0x00FF00FFu)) >> 8) & 0x00FF00FFu;
}

inline uint32_t blendOver(uint32_t s, uint32_t d) {
    const uint32_t a = s >> 24;
    if (a == 255) return s;
    if (a == 0) return d;
    const uint32_t ia = 255 - a;
    const uint32_t rb = div255x2((s & 0x00FF00FFu) * a + (d & 0x00FF00FFu) * ia);
    const uint32_t ag = div255x2(((s >> 8) & 0x00FF00FFu) * a + ((d >> 8) & 0x00FF00FFu) * ia);
    return rb | (ag << 8);
}

// Source-over for a run of pixels, the source first swizzled to the target's order when asked;
// identical results to blendOver.
void blendOverSpan(const uint32_t* src, uint32_t* dst, int n, bool swap) {
    for (int i = 0; i < n; ++i) dst[i] = blendOver(swap ? swapRB(src[i]) : src[i], dst[i]);
}

#if defined(__x86_64__)
__attribute__((target("avx2"))) inline __m256i div255x8(__m256i x) {
    x = _mm256_add_epi16(x, _mm256_set1_epi16(0x80));
    return _mm256_srli_epi16(_mm256_add_epi16(x, _mm256_srli_epi16(x, 8)), 8);
}

__attribute__((target("avx2"))) void blendOverSpanAVX2(const uint32_t* src, uint32_t* dst, int n, bool swap) {
    const __m256i m = _mm256_set1_epi32(0x00FF00FF), c255 = _mm256_set1_epi16(255);
    const __m256i swizzle = swap ? _mm256_setr_epi8(2, 1, 0, 3, 6, 5, 4, 7, 10, 9, 8, 11, 14, 13, 12, 15, 2, 1, 0, 3, 6,
                                                    5, 4, 7, 10, 9, 8, 11, 14, 13, 12, 15)
                                 : _mm256_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 0, 1, 2, 3, 4,
                                                    5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    const __m256i alphaBits = _mm256_set1_epi32(int(0xFF000000u));
    const __m256i lane = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    // The tail stays in this function on purpose: a tail call into the SSE version used to leave
    // the upper vector halves dirty (no vzeroupper), which slowed every later SSE routine on the
    // thread, Cairo's included, by a factor of two or more.
    for (int i = 0; i < n; i += 8) {
        // A short last group goes through masked loads and stores (its missing lanes read as clear).
        const bool full = i + 8 <= n;
        const __m256i mask = _mm256_cmpgt_epi32(_mm256_set1_epi32(n - i), lane);
        const __m256i s = _mm256_shuffle_epi8(
            full ? _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + i))
                 : _mm256_maskload_epi32(reinterpret_cast<const int*>(src + i), mask),
            swizzle);
        const __m256i alpha = _mm256_and_si256(s, alphaBits);
        // All opaque: the source replaces; all clear: nothing changes.
        if (full && _mm256_testc_si256(alpha, alphaBits)) {
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + i), s);
            continue;
        }
        if (_mm256_testz_si256(alpha, alphaBits)) continue;
        const __m256i d = full ? _mm256_loadu_si256(reinterpret_cast<const __m256i*>(dst + i))
                               : _mm256_maskload_epi32(reinterpret_cast<const int*>(dst + i), mask);
        // Alpha into both 16-bit halves of each pixel.
        const __m256i a = _mm256_srli_epi32(s, 24);
        const __m256i a2 = _mm256_or_si256(a, _mm256_slli_epi32(a, 16));
        const __m256i ia2 = _mm256_sub_epi16(c255, a2);
        const __m256i rb = div255x8(_mm256_add_epi16(_mm256_mullo_epi16(_mm256_and_si256(s, m), a2),
                                                     _mm256_mullo_epi16(_mm256_and_si256(d, m), ia2)));
        const __m256i ag = div255x8(_mm256_add_epi16(_mm256_mullo_epi16(_mm256_srli_epi16(s, 8), a2),
                                                     _mm256_mullo_epi16(_mm256_srli_epi16(d, 8), ia2)));
        const __m256i out = _mm256_or_si256(rb, _mm256_slli_epi16(ag, 8));
        if (full) _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + i), out);
        else _mm256_maskstore_epi32(reinterpret_cast<int*>(dst + i), mask, out);
    }
}

// GCC 12's AVX-512 intrinsics pass an undefined vector as the unused merge source of their shifts,
// logic operations and broadcasts, and its uninitialised-use checks report each one where it is
// inlined.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"
#endif
// blendOverSpanAVX2 sixteen pixels at a time; the short last group through masked loads and stores.
__attribute__((target("avx512f,avx512bw"))) void blendOverSpanAVX512(const uint32_t* src, uint32_t* dst, int n,
                                                                     bool swap) {
    const __m512i m = _mm512_set1_epi32(0x00FF00FF), c255 = _mm512_set1_epi16(255);
    const __m512i swizzle = _mm512_broadcast_i32x4(swap ? _mm_setr_epi8(2, 1, 0, 3, 6, 5, 4, 7, 10, 9, 8, 11, 14, 13, 12, 15)
                                                        : _mm_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15));
    const __m512i alphaBits = _mm512_set1_epi32(int(0xFF000000u));
    for (int i = 0; i < n; i += 16) {
        const __mmask16 lanes = i + 16 <= n ? __mmask16(0xFFFF) : __mmask16((1u << (n - i)) - 1u);
        const __m512i s = _mm512_shuffle_epi8(_mm512_maskz_loadu_epi32(lanes, src + i), swizzle);
        const __m512i alpha = _mm512_and_si512(s, alphaBits);
        // All opaque: the source replaces; all clear: nothing changes.
        if ((_mm512_cmpeq_epi32_mask(alpha, alphaBits) & lanes) == lanes) {
            _mm512_mask_storeu_epi32(dst + i, lanes, s);
            continue;
        }
        if (_mm512_test_epi32_mask(alpha, alphaBits) == 0) continue;
        const __m512i d = _mm512_maskz_loadu_epi32(lanes, dst + i);
        // Alpha into both 16-bit halves of each pixel.
        const __m512i a = _mm512_srli_epi32(s, 24);
        const __m512i a2 = _mm512_or_si512(a, _mm512_slli_epi32(a, 16));
        const __m512i ia2 = _mm512_sub_epi16(c255, a2);
        const __m512i half = _mm512_set1_epi16(0x80);
        __m512i rb = _mm512_add_epi16(_mm512_add_epi16(_mm512_mullo_epi16(_mm512_and_si512(s, m), a2),
                                                       _mm512_mullo_epi16(_mm512_and_si512(d, m), ia2)),
                                      half);
        rb = _mm512_srli_epi16(_mm512_add_epi16(rb, _mm512_srli_epi16(rb, 8)), 8);
        __m512i ag = _mm512_add_epi16(_mm512_add_epi16(_mm512_mullo_epi16(_mm512_srli_epi16(s, 8), a2),
                                                       _mm512_mullo_epi16(_mm512_srli_epi16(d, 8), ia2)),
                                      half);
        ag = _mm512_srli_epi16(_mm512_add_epi16(ag, _mm512_srli_epi16(ag, 8)), 8);
        _mm512_mask_storeu_epi32(dst + i, lanes, _mm512_or_si512(rb, _mm512_slli_epi16(ag, 8)));
    }
}
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

const bool kCpuAVX2 = platform::cpuHasAVX2();
const bool kCpuAVX512 = platform::cpuHasAVX512BW();
// What the blend uses: what the processor has, unless a test capped it (limitBlendingVectors).
bool blendAVX2 = kCpuAVX2;
bool blendAVX512 = kCpuAVX512;
#endif

inline uint32_t factorWeight(BlendFactor f, uint32_t sa) {
    switch (f) {
        case BlendFactor::Zero: return 0;
        case BlendFactor::One: return 255;
        case BlendFactor::SourceAlpha: return sa;
        case BlendFactor::OneMinusSourceAlpha: return 255 - sa;
    }
    return 0;
}

uint32_t blendGeneric(uint32_t s, uint32_t d, const DrawState& st) {
    const uint32_t sa = s >> 24;
    const uint32_t fs = factorWeight(st.srcRGB, sa), fd = factorWeight(st.dstRGB, sa);
    const uint32_t fsa = factorWeight(st.srcA, sa), fda = factorWeight(st.dstA, sa);
    uint32_t out = 0;
    for (int c = 0; c < 4; ++c) {
        const uint32_t sc = (s >> (8 * c)) & 0xFF, dc = (d >> (8 * c)) & 0xFF;
        const uint32_t ws = c == 3 ? fsa : fs, wd = c == 3 ? fda : fd;
        const uint32_t v = std::min<uint32_t>(255, (sc * ws + dc * wd + 127) / 255);
        out |= v << (8 * c);
    }
    return out;
}

inline bool depthPasses(CompareFunction f, float z, float stored) {
    switch (f) {
        case CompareFunction::Never: return false;
        case CompareFunction::Less: return z < stored;
        case CompareFunction::Equal: return z == stored;
        case CompareFunction::LessEqual: return z <= stored;
        case CompareFunction::Greater: return z > stored;
        case CompareFunction::NotEqual: return z != stored;
        case CompareFunction::GreaterEqual: return z >= stored;
        case CompareFunction::Always: return true;
    }
    return false;
}

// A triangle clipped by the four guard-band limits has at most 3 + 4 corners; the room for 16 also
// covers what rounding could make of it (one clip turns n corners into at most 4n/3 + 1).
struct ClipPolygon {
    WinVertex v[16];
    size_t size = 0;
    void push_back(const WinVertex& w) { v[size++] = w; }
};

// Clips a convex polygon against one axis-aligned limit (Sutherland-Hodgman); affine attributes stay
// exact because they are linear in window space.
ClipPolygon clipAxis(const ClipPolygon& in, bool isX, float limit, bool keepBelow) {
    ClipPolygon out;
    const size_t n = in.size;
    for (size_t i = 0; i < n; ++i) {
        const WinVertex& p = in.v[i];
        const WinVertex& q = in.v[(i + 1) % n];
        const float pv = isX ? p.x : p.y, qv = isX ? q.x : q.y;
        const bool pin = keepBelow ? pv <= limit : pv >= limit;
        const bool qin = keepBelow ? qv <= limit : qv >= limit;
        if (pin) out.push_back(p);
        if (pin != qin) {
            const float t = (limit - pv) / (qv - pv);
            WinVertex r;
            r.x = p.x + (q.x - p.x) * t;
            r.y = p.y + (q.y - p.y) * t;
            for (int k = 0; k < kAttr; ++k) r.a[k] = p.a[k] + (q.a[k] - p.a[k]) * t;
            if (isX) r.x = limit; else r.y = limit;
            out.push_back(r);
        }
    }
    return out;
}

class PassRunner {
public:
    PassRunner(const RenderPassCommand& pass, Error* error) : pass_(pass), error_(error) {
        // The lists of the last pass on this thread, emptied: a pass of thousands of triangles
        // grew them from nothing, copying and faulting in a megabyte on every frame.
        Lists& kept = keptLists();
        triangles_.swap(kept.triangles);
        rows_.swap(kept.rows);
        chunkStart_.swap(kept.chunkStart);
        chunkTriangles_.swap(kept.chunkTriangles);
        triangles_.clear();
        rows_.clear();
    }
    ~PassRunner() {
        Lists& kept = keptLists();
        triangles_.swap(kept.triangles);
        rows_.swap(kept.rows);
        chunkStart_.swap(kept.chunkStart);
        chunkTriangles_.swap(kept.chunkTriangles);
    }
    PassRunner(const PassRunner&) = delete;
    PassRunner& operator=(const PassRunner&) = delete;
    bool run(WorkerPool* pool, const LimitChooser& chooseLimit);

private:
    void fail(long code, const std::string& what) {
        ok_ = false;
        if (error_ && error_->description.empty()) *error_ = Error{code, what};
    }
    void setUpDraw(const DrawCommand& cmd);
    void addTriangle(int draw, const WinVertex& v0, const WinVertex& v1, const WinVertex& v2);
    void setUpTriangle(int draw, WinVertex v0, WinVertex v1, WinVertex v2);
    void rasterizeBand(unsigned band, unsigned bands);
    void drawSpan(const Triangle& t, const DrawState& st, int y, int xl, int xr);
    void clearColorRow(int y);
    void clearDepthRow(int y);

    const RenderPassCommand& pass_;
    Error* error_;
    bool ok_ = true;
    Texture* color_ = nullptr;
    // The targets' storage, taken once per pass (taking it marks the textures changed).
    uint32_t* colorBase_ = nullptr;
    float* depthBase_ = nullptr;
    Texture* depth_ = nullptr;
    int width_ = 0, height_ = 0;
    bool bgra_ = true;
    uint32_t clearPixel_ = 0;
    float clearDepth_ = 1.0f;
    std::vector<uint8_t> depthRowReady_;  // depth rows are cleared when first used
    std::vector<DrawState> draws_;
    std::vector<Triangle> triangles_;
    struct RowRange {
        int ymin, ymax;
        bool pairedWithNext;  // the next triangle is the other half of this one's quad
    };
    std::vector<RowRange> rows_;  // the triangles' rows, compact for binning
    // Per chunk of kBandRows rows, the triangles (pairs by their first) whose rows reach it, in
    // submission order: chunk c's are chunkTriangles_[chunkStart_[c] .. chunkStart_[c + 1]).
    std::vector<uint32_t> chunkStart_, chunkTriangles_;
    void binTriangles();
    struct Lists {
        std::vector<Triangle> triangles;
        std::vector<RowRange> rows;
        std::vector<uint32_t> chunkStart, chunkTriangles;
    };
    static Lists& keptLists() {
        thread_local Lists lists;
        return lists;
    }
    VertexStage vertexStage_;
    // The part of the target cleared and drawn (the rest keeps its pixels): all of it by default.
    PixelBox limit_{0, 0, 0, 0};
};

void PassRunner::setUpDraw(const DrawCommand& cmd) {
    if (!cmd.pipeline) {
        fail(1, "draw without a render pipeline state");
        return;
    }
    const RenderPipelineDescriptor& pd = cmd.pipeline->descriptor();
    if (!pd.vertexFunction || !pd.fragmentFunction) {
        fail(2, "pipeline without functions");
        return;
    }
    if (pd.colorAttachments[0].pixelFormat != color_->pixelFormat()) {
        fail(3, "pipeline colour format does not match the render target");
        return;
    }
    const int index = int(draws_.size());
    DrawState st{};
    st.cmd = &cmd;
    st.fragment = pd.fragmentFunction->fragmentFunction();
    for (uint32_t i = 0; i < kMaxBufferBindings; ++i) st.ctx.buffers[i] = cmd.fragmentBuffers[i].view();
    for (uint32_t i = 0; i < kMaxTextureBindings; ++i) st.ctx.textures[i] = cmd.textures[i].get();
    for (uint32_t i = 0; i < kMaxSamplerBindings; ++i) st.ctx.samplers[i] = cmd.samplers[i].get();
    const auto& ca = pd.colorAttachments[0];
    st.blend = ca.blendingEnabled;
    st.srcRGB = ca.sourceRGBBlendFactor;
    st.dstRGB = ca.destinationRGBBlendFactor;
    st.srcA = ca.sourceAlphaBlendFactor;
    st.dstA = ca.destinationAlphaBlendFactor;
    st.standardBlend = st.blend && st.srcRGB == BlendFactor::SourceAlpha && st.dstRGB == BlendFactor::OneMinusSourceAlpha &&
                       st.srcA == BlendFactor::SourceAlpha && st.dstA == BlendFactor::OneMinusSourceAlpha;
    st.depthTest = cmd.depthState && depth_;
    st.compare = cmd.depthState ? cmd.depthState->descriptor().depthCompareFunction : CompareFunction::Always;
    st.depthWrite = cmd.depthState && cmd.depthState->descriptor().depthWriteEnabled;
    if (st.depthTest && st.compare == CompareFunction::Never) return;  // nothing can pass
    draws_.push_back(st);

    vertexStage_.run(cmd, width_, height_, [&](const WinVertex& a, const WinVertex& b, const WinVertex& c) {
        addTriangle(index, a, b, c);
    });
}

// Clips what reaches beyond the guard band (the vertex stage has culled and dropped the rest).
void PassRunner::addTriangle(int draw, const WinVertex& v0, const WinVertex& v1, const WinVertex& v2) {
    const float lo = -kGuard, hiX = float(width_) + kGuard, hiY = float(height_) + kGuard;
    auto inside = [&](const WinVertex& v) { return v.x >= lo && v.x <= hiX && v.y >= lo && v.y <= hiY; };
    if (inside(v0) && inside(v1) && inside(v2)) {
        setUpTriangle(draw, v0, v1, v2);
        return;
    }
    ClipPolygon poly;
    poly.push_back(v0);
    poly.push_back(v1);
    poly.push_back(v2);
    poly = clipAxis(poly, true, lo, false);
    if (poly.size) poly = clipAxis(poly, true, hiX, true);
    if (poly.size) poly = clipAxis(poly, false, lo, false);
    if (poly.size) poly = clipAxis(poly, false, hiY, true);
    for (size_t i = 1; i + 1 < poly.size; ++i) setUpTriangle(draw, poly.v[0], poly.v[i], poly.v[i + 1]);
}

void PassRunner::setUpTriangle(int draw, WinVertex v0, WinVertex v1, WinVertex v2) {
    int64_t X[3], Y[3];
    const WinVertex* v[3] = {&v0, &v1, &v2};
    for (int i = 0; i < 3; ++i) {
        X[i] = std::llround(double(v[i]->x) * kSub);
        Y[i] = std::llround(double(v[i]->y) * kSub);
    }
    int64_t area2 = (X[1] - X[0]) * (Y[2] - Y[0]) - (Y[1] - Y[0]) * (X[2] - X[0]);
    if (area2 == 0) return;  // degenerate after snapping
    if (area2 < 0) {
        std::swap(X[1], X[2]);
        std::swap(Y[1], Y[2]);
        std::swap(v[1], v[2]);
        area2 = -area2;
    }
    Triangle t;
    t.draw = draw;
    for (int e = 0; e < 3; ++e) {
        const int a = e, b = (e + 1) % 3;
        // E(p) = (Xb - Xa)(Py - Ya) - (Yb - Ya)(Px - Xa): positive inside.
        const int64_t A = Y[a] - Y[b], B = X[b] - X[a];
        int64_t C = (Y[b] - Y[a]) * X[a] - (X[b] - X[a]) * Y[a];
        // Top-left rule: pixel centres exactly on a left or top edge belong to the triangle.
        const bool topLeft = A > 0 || (A == 0 && B > 0);
        if (!topLeft) C -= 1;
        t.A[e] = A;
        t.B[e] = B;
        t.C[e] = C;
    }
    const int64_t minX = std::min({X[0], X[1], X[2]}), maxX = std::max({X[0], X[1], X[2]});
    const int64_t minY = std::min({Y[0], Y[1], Y[2]}), maxY = std::max({Y[0], Y[1], Y[2]});
    t.xmin = int(std::max<int64_t>(0, floorDiv(minX, kSub)));
    t.xmax = int(std::min<int64_t>(width_ - 1, floorDiv(maxX, kSub)));
    t.ymin = int(std::max<int64_t>(0, floorDiv(minY, kSub)));
    t.ymax = int(std::min<int64_t>(height_ - 1, floorDiv(maxY, kSub)));
    if (t.xmin > t.xmax || t.ymin > t.ymax) return;

    // Attribute planes from the snapped positions.
    const double x0 = double(X[0]) / kSub, y0 = double(Y[0]) / kSub;
    const double x1 = double(X[1]) / kSub - x0, y1 = double(Y[1]) / kSub - y0;
    const double x2 = double(X[2]) / kSub - x0, y2 = double(Y[2]) / kSub - y0;
    const double det = x1 * y2 - x2 * y1;
    t.x0 = float(x0);
    t.y0 = float(y0);
    float zmin = 1, zmax = 0;
    for (int k = 0; k < kAttr; ++k) {
        const double a0 = v[0]->a[k], d1 = v[1]->a[k] - a0, d2 = v[2]->a[k] - a0;
        t.a0[k] = float(a0);
        t.dadx[k] = float((d1 * y2 - d2 * y1) / det);
        t.dady[k] = float((d2 * x1 - d1 * x2) / det);
    }
    for (int i = 0; i < 3; ++i) {
        zmin = std::min(zmin, v[i]->a[0]);
        zmax = std::max(zmax, v[i]->a[0]);
    }
    t.depthClip = zmin < 0.0f || zmax > 1.0f;
    if (!triangles_.empty()) {
        Triangle& prev = triangles_.back();
        if (prev.draw == draw && !prev.mergedWithPrevious && prev.depthClip == t.depthClip && samePlanes(prev, t)) {
            t.mergedWithPrevious = true;
            RowRange& r = rows_.back();
            r.ymin = std::min(r.ymin, t.ymin);
            r.ymax = std::max(r.ymax, t.ymax);
            r.pairedWithNext = true;
        }
    }
    triangles_.push_back(t);
    rows_.push_back(RowRange{t.ymin, t.ymax, false});
}

void PassRunner::clearColorRow(int y) {
    uint32_t* row = colorBase_ + size_t(y) * width_;
    std::fill(row + limit_.x0, row + limit_.x1, clearPixel_);
}

void PassRunner::clearDepthRow(int y) {
    float* row = depthBase_ + size_t(y) * width_;
    std::fill(row, row + width_, clearDepth_);
}

void PassRunner::drawSpan(const Triangle& t, const DrawState& st, int y, int xl, int xr) {
    uint32_t* colorRow = colorBase_ + size_t(y) * width_;
    float* depthRow = nullptr;
    if (st.depthTest) {
        if (!depthRowReady_[y]) {
            clearDepthRow(y);
            depthRowReady_[y] = 1;
        }
        depthRow = depthBase_ + size_t(y) * width_;
    }
    uint32_t colors[kMaxSpan];
    // Zero between spans: only flags a fragment function set are re-zeroed below, which saves
    // clearing the whole array per span.
    thread_local uint8_t discarded[kMaxSpan] = {};
    for (int xs = xl; xs <= xr; xs += kMaxSpan) {
        int n = std::min(kMaxSpan, xr - xs + 1);
        // Runs outside the limit are skipped whole; one that reaches into it is shaded whole (a
        // run's texels follow from where it starts) and written only inside it.
        if (xs + n <= limit_.x0 || xs >= limit_.x1) continue;
        FragmentSpan span;
        span.x = xs;
        span.y = y;
        span.count = n;
        const float dx = float(xs) + 0.5f - t.x0, dy = float(y) + 0.5f - t.y0;
        for (int k = 0; k < kVaryingCount; ++k) {
            span.v[k] = t.a0[1 + k] + t.dadx[1 + k] * dx + t.dady[1 + k] * dy;
            span.dvdx[k] = t.dadx[1 + k];
            span.dvdy[k] = t.dady[1 + k];
        }
        FragmentOutput out{colors, discarded, false};
        st.fragment(st.ctx, span, out);
        int skip = 0;
        if (xs < limit_.x0 || xs + n > limit_.x1) {
            skip = std::max(0, limit_.x0 - xs);
            const int end = std::min(n, limit_.x1 - xs);
            if (skip > 0) {
                // Flags of the fragments left out are zeroed as the loop below would.
                for (int i = 0; i < skip; ++i) discarded[i] = 0;
            }
            for (int i = end; i < n; ++i) discarded[i] = 0;
            n = end;
        }
        uint32_t* dst = colorRow + xs;
        const bool plain = !out.anyDiscarded && !depthRow && !t.depthClip;
        if (plain && st.standardBlend) {
            blendSourceOverSpan(colors + skip, dst + skip, n - skip, bgra_);
            continue;
        }
        if (bgra_)
            for (int i = skip; i < n; ++i) colors[i] = swapRB(colors[i]);
        if (plain) {
            if (!st.blend) {
                std::memcpy(dst + skip, colors + skip, size_t(n - skip) * 4);
            } else {
                for (int i = skip; i < n; ++i) dst[i] = blendGeneric(colors[i], dst[i], st);
            }
            continue;
        }
        const float z0 = t.a0[0] + t.dadx[0] * dx + t.dady[0] * dy, dz = t.dadx[0];
        for (int i = skip; i < n; ++i) {
            if (discarded[i]) {
                discarded[i] = 0;
                continue;
            }
            const float z = z0 + dz * float(i);
            if (t.depthClip && !(z >= 0.0f && z <= 1.0f)) continue;
            if (depthRow) {
                float& stored = depthRow[xs + i];
                if (!depthPasses(st.compare, z, stored)) continue;
                if (st.depthWrite) stored = z;
            }
            dst[i] = !st.blend ? colors[i] : st.standardBlend ? blendOver(colors[i], dst[i]) : blendGeneric(colors[i], dst[i], st);
        }
    }
}

void PassRunner::rasterizeBand(unsigned band, unsigned bands) {
    // The target is walked in chunks of kBandRows rows (every bands-th chunk is this band's): each
    // chunk is cleared and then drawn by every triangle that reaches it, in submission order, so the
    // chunk stays in cache from its clear to its last blend instead of the whole target streaming
    // through memory once per layer. Each pixel sees the same operations in the same order as
    // drawing triangle after triangle.
    const auto& ca = pass_.pass.colorAttachments[0];
    const bool clearColor = ca.loadAction == LoadAction::Clear;
    const bool clearDepthAtEnd = depth_ && pass_.pass.depthAttachment.storeAction != StoreAction::DontCare &&
                                 pass_.pass.depthAttachment.loadAction == LoadAction::Clear;
    const int chunks = (height_ + kBandRows - 1) / kBandRows;
    for (int chunk = 0; chunk < chunks; ++chunk) {
        if (bands > 1 && unsigned(chunk) % bands != band) continue;
        // Rows outside the limit keep their pixels (a stored depth buffer never has a limit).
        const int y0 = std::max(chunk * kBandRows, limit_.y0), y1 = std::min({height_, chunk * kBandRows + kBandRows, limit_.y1});
        if (y0 >= y1) continue;
        if (clearColor)
            for (int y = y0; y < y1; ++y) clearColorRow(y);
        for (uint32_t k = chunkStart_[size_t(chunk)]; k < chunkStart_[size_t(chunk) + 1]; ++k) {
            const size_t index = chunkTriangles_[k];
            const RowRange r = rows_[index];
            if (r.ymax < y0 || r.ymin >= y1) continue;
            const Triangle& t = triangles_[index];
            const Triangle* pair = r.pairedWithNext ? &triangles_[index + 1] : nullptr;
            const DrawState& st = draws_[size_t(t.draw)];
            const int ya = std::max(r.ymin, y0), yb = std::min(r.ymax, y1 - 1);
            for (int y = ya; y <= yb; ++y) {
                int xl = 0, xr = -1, pl = 0, pr = -1;
                const bool own = rowSpan(t, y, xl, xr);
                const bool other = pair && rowSpan(*pair, y, pl, pr);
                if (own && other) {
                    // The two halves' runs meet on their shared edge: one span (same planes).
                    // Otherwise (overlapping halves) each is drawn, in their order.
                    if (xr + 1 == pl) {
                        xr = pr;
                    } else if (pr + 1 == xl) {
                        xl = pl;
                    } else {
                        drawSpan(t, st, y, xl, xr);
                        xl = pl;
                        xr = pr;
                    }
                } else if (other) {
                    xl = pl;
                    xr = pr;
                }
                if (xl <= xr) drawSpan(t, st, y, xl, xr);
            }
        }
        // A stored depth attachment ends up fully cleared even where nothing was tested.
        if (clearDepthAtEnd)
            for (int y = y0; y < y1; ++y)
                if (!depthRowReady_[y]) clearDepthRow(y);
    }
}

void PassRunner::binTriangles() {
    // A pass of thousands of sprites reaches each chunk with a few dozen: scanning all of them per
    // chunk cost more than drawing some.
    const size_t chunks = size_t((height_ + kBandRows - 1) / kBandRows);
    chunkStart_.assign(chunks + 1, 0);
    for (size_t i = 0; i < rows_.size(); i += rows_[i].pairedWithNext ? 2 : 1)
        for (int c = rows_[i].ymin / kBandRows; c <= rows_[i].ymax / kBandRows; ++c) ++chunkStart_[size_t(c) + 1];
    for (size_t c = 0; c < chunks; ++c) chunkStart_[c + 1] += chunkStart_[c];
    chunkTriangles_.resize(chunkStart_[chunks]);
    std::vector<uint32_t> next(chunkStart_.begin(), chunkStart_.end() - 1);
    for (size_t i = 0; i < rows_.size(); i += rows_[i].pairedWithNext ? 2 : 1)
        for (int c = rows_[i].ymin / kBandRows; c <= rows_[i].ymax / kBandRows; ++c)
            chunkTriangles_[next[size_t(c)]++] = uint32_t(i);
}

bool PassRunner::run(WorkerPool* pool, const LimitChooser& chooseLimit) {
    const auto& ca = pass_.pass.colorAttachments[0];
    color_ = ca.texture.get();
    if (!color_ || (color_->pixelFormat() != PixelFormat::BGRA8Unorm && color_->pixelFormat() != PixelFormat::RGBA8Unorm)) {
        fail(4, "render pass without a BGRA8 or RGBA8 colour target");
        return ok_;
    }
    width_ = int(color_->width());
    height_ = int(color_->height());
    bgra_ = color_->pixelFormat() == PixelFormat::BGRA8Unorm;
    auto toByte = [](double c) { return uint32_t(std::lround(std::clamp(c, 0.0, 1.0) * 255.0)); };
    const uint32_t r = toByte(ca.clearColor.red), g = toByte(ca.clearColor.green), b = toByte(ca.clearColor.blue),
                   a = toByte(ca.clearColor.alpha);
    clearPixel_ = bgra_ ? packRGBA(b, g, r, a) : packRGBA(r, g, b, a);

    const auto& da = pass_.pass.depthAttachment;
    if (da.texture) {
        if (da.texture->pixelFormat() != PixelFormat::Depth32Float || int(da.texture->width()) != width_ ||
            int(da.texture->height()) != height_) {
            fail(5, "depth attachment is not Depth32Float of the colour target's size");
        } else {
            depth_ = da.texture.get();
            clearDepth_ = float(std::clamp(da.clearDepth, 0.0, 1.0));
        }
    }
    colorBase_ = reinterpret_cast<uint32_t*>(color_->levelData(0));
    if (depth_) depthBase_ = reinterpret_cast<float*>(depth_->levelData(0));
    depthRowReady_.assign(size_t(height_), depth_ && da.loadAction == LoadAction::Clear ? 0 : 1);

    draws_.reserve(pass_.draws.size());
    for (const DrawCommand& cmd : pass_.draws) setUpDraw(cmd);
    limit_ = PixelBox{0, 0, width_, height_};
    if (chooseLimit) {
        // Each draw's pixels: the bounds of its triangles (by command, draws without any are empty).
        std::vector<PixelBox> boxes(pass_.draws.size(), PixelBox{0, 0, 0, 0});
        for (const Triangle& t : triangles_) {
            const size_t command = size_t(draws_[size_t(t.draw)].cmd - pass_.draws.data());
            PixelBox& b = boxes[command];
            const PixelBox tb{t.xmin, t.ymin, t.xmax + 1, t.ymax + 1};
            b = b.empty() ? tb : PixelBox{std::min(b.x0, tb.x0), std::min(b.y0, tb.y0), std::max(b.x1, tb.x1), std::max(b.y1, tb.y1)};
        }
        if (const std::optional<PixelBox> chosen = chooseLimit(boxes)) {
            limit_ = PixelBox{std::clamp(chosen->x0, 0, width_), std::clamp(chosen->y0, 0, height_),
                              std::clamp(chosen->x1, 0, width_), std::clamp(chosen->y1, 0, height_)};
            if (limit_.empty()) return ok_;
        }
    }
    binTriangles();
    const unsigned bands = pool ? pool->size() : 1;
    if (bands <= 1 || height_ < int(kBandRows) * 2) {
        rasterizeBand(0, 1);
    } else {
        pool->run([&](unsigned band) { rasterizeBand(band, bands); });
    }
    return ok_;
}

}  // namespace

void blendSourceOverSpan(const uint32_t* src, uint32_t* dst, int n, bool swap) {
#if defined(__x86_64__)
    if (blendAVX512) return blendOverSpanAVX512(src, dst, n, swap);
    if (blendAVX2) return blendOverSpanAVX2(src, dst, n, swap);
#endif
    blendOverSpan(src, dst, n, swap);
}

int limitBlendingVectors(int level) {
#if defined(__x86_64__)
    const int before = blendAVX512 ? 512 : blendAVX2 ? 2 : 0;
    blendAVX2 = kCpuAVX2 && level >= 2;
    blendAVX512 = kCpuAVX512 && blendAVX2 && level >= 512;
    return before;
#else
    (void)level;
    return 0;
#endif
}

bool executeRenderPass(const RenderPassCommand& pass, WorkerPool* pool, Error* error, const LimitChooser& chooseLimit) {
    PassRunner runner(pass, error);
    return runner.run(pool, chooseLimit);
}

bool executeBlit(const BlitCommand& blit, Error* error) {
    auto fail = [&](const char* what) {
        if (error && error->description.empty()) *error = Error{6, what};
        return false;
    };
    if (!blit.destination) return fail("blit without a destination");
    if (blit.kind == BlitCommand::Kind::Mipmaps) {
        blit.destination->generateMipmaps();
        return true;
    }
    if (!blit.source || !blit.slicesValid) return fail("blit without a source or with a slice other than 0");
    const Texture& src = *blit.source;
    Texture& dst = *blit.destination;
    if (src.pixelFormat() != dst.pixelFormat() || bytesPerPixel(src.pixelFormat()) == 0)
        return fail("blit between textures of different or compressed formats");
    const Region sr{blit.sourceOrigin, blit.sourceSize};
    std::vector<uint8_t> tmp(size_t(sr.size.width) * sr.size.height * bytesPerPixel(src.pixelFormat()));
    const size_t row = size_t(sr.size.width) * bytesPerPixel(src.pixelFormat());
    if (tmp.empty()) return true;
    if (!src.getBytes(tmp.data(), row, sr, blit.sourceLevel)) return fail("blit source region out of range");
    const Region dr{blit.destinationOrigin, blit.sourceSize};
    if (!dst.replaceRegion(dr, blit.destinationLevel, tmp.data(), row)) return fail("blit destination region out of range");
    return true;
}

}  // namespace platform::gpu::detail
