#include "gpu/Sampling.h"

#include <algorithm>
#include <cmath>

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

struct LevelView {
    const uint32_t* texels;
    int w, h;
};

void sampleLevelSpan(const LevelView& lv, bool linear, double u, double v, double du, double dv, int n,
                     uint32_t* out) {
    const int wMax = lv.w - 1, hMax = lv.h - 1;
    if (linear) {
        int64_t fx = toFixed(u * lv.w - 0.5), fy = toFixed(v * lv.h - 0.5);
        const int64_t end_x = toFixed((u + du * (n - 1)) * lv.w - 0.5);
        const int64_t end_y = toFixed((v + dv * (n - 1)) * lv.h - 0.5);
        const int64_t sx = n > 1 ? (end_x - fx) / (n - 1) : 0, sy = n > 1 ? (end_y - fy) / (n - 1) : 0;
        if (sy == 0) {
            // The usual case for screen-aligned quads: one pair of rows for the whole span.
            const int y0 = int(fy >> 16);
            const uint32_t wy = uint32_t(fy >> 8) & 0xFFu;
            const uint32_t* r0 = lv.texels + size_t(std::clamp(y0, 0, hMax)) * lv.w;
            const uint32_t* r1 = lv.texels + size_t(std::clamp(y0 + 1, 0, hMax)) * lv.w;
            for (int i = 0; i < n; ++i, fx += sx) {
                const int x0 = int(fx >> 16);
                const uint32_t wx = uint32_t(fx >> 8) & 0xFFu;
                int xa, xb;
                if (x0 >= 0 && x0 < wMax) {
                    xa = x0;
                    xb = x0 + 1;
                } else {
                    xa = std::clamp(x0, 0, wMax);
                    xb = std::clamp(x0 + 1, 0, wMax);
                }
                const uint32_t top = lerp8(r0[xa], r0[xb], wx);
                const uint32_t bottom = lerp8(r1[xa], r1[xb], wx);
                out[i] = lerp8(top, bottom, wy);
            }
        } else {
            for (int i = 0; i < n; ++i, fx += sx, fy += sy) {
                const int x0 = int(fx >> 16), y0 = int(fy >> 16);
                const uint32_t wx = uint32_t(fx >> 8) & 0xFFu, wy = uint32_t(fy >> 8) & 0xFFu;
                const int xa = std::clamp(x0, 0, wMax), xb = std::clamp(x0 + 1, 0, wMax);
                const uint32_t* r0 = lv.texels + size_t(std::clamp(y0, 0, hMax)) * lv.w;
                const uint32_t* r1 = lv.texels + size_t(std::clamp(y0 + 1, 0, hMax)) * lv.w;
                out[i] = lerp8(lerp8(r0[xa], r0[xb], wx), lerp8(r1[xa], r1[xb], wx), wy);
            }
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
    const LevelChoice c = chooseLevels(*texture, d, spanLevelOfDetail(*texture, span, uvSlot));
    const double u = span.v[uvSlot], v = span.v[uvSlot + 1];
    const double du = span.dvdx[uvSlot], dv = span.dvdx[uvSlot + 1];
    sampleLevelSpan(levelView(*texture, c.a), c.linear, u, v, du, dv, n, out);
    if (c.wb > 0 && c.b != c.a) {
        uint32_t second[kMaxSpan];
        sampleLevelSpan(levelView(*texture, c.b), c.linear, u, v, du, dv, n, second);
        for (int i = 0; i < n; ++i) out[i] = lerp8(out[i], second[i], c.wb);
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
