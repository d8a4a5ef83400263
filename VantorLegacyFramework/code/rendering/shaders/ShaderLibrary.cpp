// SPDX-License-Identifier: GPL-3.0-or-later
// The shader functions of the drawing pipelines, as C++ for the CPU rasterizer.
//
// Arithmetic (ours to choose; the records and bindings are fixed by ShaderTypes.h):
//   textured rect, text, wire: atlas texel (bilinear, nearest mip level unless the encoder binds a
//   sampler) with its alpha times the record / uniform / cable alpha;
//   fixed colour: the colour with alpha = the alpha buffer (the colour's own alpha is 1 by contract);
//   busy: colour times per-vertex alpha, vertices at or past `step` dimmed to a quarter;
//   vector-style widgets (widget, knob, glow, solid): drawn from the style buffer, which holds
//   `layerCount` RGBA float colours; without a style they draw nothing (the style provider is
//   absent in this system, so in practice these pipelines stay unused);
//   spline and audio graph: in the colour of their own uniform block (zero, so invisible, while no
//   style provider fills it in), see their functions below.
#include "ShaderLibrary.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "ShaderTypes.h"
#include "gpu/Gpu.h"
#include "gpu/Sampling.h"

using namespace platform::gpu;

namespace {

namespace sb = shader_binding;

// The sampler of the textured functions when the encoder binds none: bilinear within the mip level
// nearest to the scale (one bilinear lookup per pixel), clamped to the edge.
const SamplerState kAtlasSampler = [] {
    SamplerDescriptor d;
    d.minFilter = d.magFilter = SamplerMinMagFilter::Linear;
    d.mipFilter = SamplerMipFilter::Nearest;
    return SamplerState(d);
}();

const SamplerState* atlasSampler(const FragmentContext& ctx) { return ctx.samplers[0] ? ctx.samplers[0] : &kAtlasSampler; }

void transformPoint(const TransformRecord* m, const ShaderFloat4& p, float out[4]) {
    for (int r = 0; r < 4; ++r)
        out[r] = m->columns[0][r] * p.x + m->columns[1][r] * p.y + m->columns[2][r] * p.z + m->columns[3][r] * p.w;
}

// A vertex that the rasterizer drops (missing data).
void dropVertex(VertexOut& out) { out.position[3] = 0.0f; }

// Fills the span with one straight-alpha colour.
void fillSpan(FragmentOutput& out, int n, float r, float g, float b, float a) {
    const uint32_t c = packRGBA(unitToByte(r), unitToByte(g), unitToByte(b), unitToByte(a));
    std::fill(out.color, out.color + n, c);
}

// Calls f(i, u, v) for every pixel, with (u, v) the texture-coordinate varyings at that pixel; f
// returns the pixel's colour.
template <class F>
void perPixel(const FragmentSpan& span, FragmentOutput& out, F f) {
    float u = span.v[kVaryingTexCoord], v = span.v[kVaryingTexCoord + 1];
    const float du = span.dvdx[kVaryingTexCoord], dv = span.dvdx[kVaryingTexCoord + 1];
    for (int i = 0; i < span.count; ++i, u += du, v += dv) out.color[i] = f(i, u, v);
}

uint32_t colorFromFloats(const float c[4], float alpha) {
    return packRGBA(unitToByte(c[0]), unitToByte(c[1]), unitToByte(c[2]), unitToByte(c[3] * alpha));
}

// Style layer k of the vector-style buffer, or null.
const float* styleLayer(const FragmentContext& ctx, const WidgetUniforms* u, int k) {
    if (!u || k >= u->layerCount) return nullptr;
    const ShaderFloat4* c = ctx.get<ShaderFloat4>(sb::kWidgetStyle, size_t(k) * sizeof(ShaderFloat4));
    return c ? &c->x : nullptr;
}

// ---- textured rect ----

void texturedRectVertex(const VertexContext& ctx, uint32_t vid, uint32_t, VertexOut& out) {
    const auto* rec = ctx.get<TexturedRectRecord>(sb::kQuadRecord);
    const auto* m = ctx.get<TransformRecord>(sb::kQuadTransform);
    if (!rec || !m || vid >= 6) return dropVertex(out);
    transformPoint(m, rec->positions[vid], out.position);
    out.varyings[kVaryingTexCoord] = rec->texCoords[vid].x;
    out.varyings[kVaryingTexCoord + 1] = rec->texCoords[vid].y;
    out.varyings[kVaryingExtra] = rec->alpha;
}

void texturedRectFragment(const FragmentContext& ctx, const FragmentSpan& span, FragmentOutput& out) {
    sampleSpan(ctx.textures[sb::kAtlasTexture], atlasSampler(ctx), span, kVaryingTexCoord, out.color);
    scaleAlpha(out.color, span.count, span.v[kVaryingExtra]);
}

// ---- fixed-colour rect ----

void fixedColorRectVertex(const VertexContext& ctx, uint32_t vid, uint32_t, VertexOut& out) {
    const auto* verts = ctx.get<SixVertexRecord>(sb::kFixedVertices);
    const auto* color = ctx.get<FixedColorRecord>(sb::kFixedColor);
    const auto* alpha = ctx.get<AlphaRecord>(sb::kFixedAlpha);
    const auto* m = ctx.get<TransformRecord>(sb::kFixedTransform);
    if (!verts || !color || !alpha || !m || vid >= 6) return dropVertex(out);
    transformPoint(m, verts->vertices[vid], out.position);
    out.varyings[kVaryingColor] = color->red;
    out.varyings[kVaryingColor + 1] = color->green;
    out.varyings[kVaryingColor + 2] = color->blue;
    out.varyings[kVaryingColor + 3] = alpha->alpha;
}

void fixedColorRectFragment(const FragmentContext&, const FragmentSpan& span, FragmentOutput& out) {
    fillSpan(out, span.count, span.v[0], span.v[1], span.v[2], span.v[3]);
}

// ---- wire ----

void wireVertex(const VertexContext& ctx, uint32_t vid, uint32_t, VertexOut& out) {
    const auto* p = ctx.get<ShaderFloat4>(sb::kWireVertices, size_t(vid) * sizeof(ShaderFloat4));
    const auto* t = ctx.get<ShaderFloat2>(sb::kWireTexCoords, size_t(vid) * sizeof(ShaderFloat2));
    const auto* a = ctx.get<AlphaRecord>(sb::kWireAlpha);
    const auto* m = ctx.get<TransformRecord>(sb::kWireTransform);
    if (!p || !t || !a || !m) return dropVertex(out);
    transformPoint(m, *p, out.position);
    out.varyings[kVaryingTexCoord] = t->x;
    out.varyings[kVaryingTexCoord + 1] = t->y;
    out.varyings[kVaryingExtra] = a->alpha;
}

// ---- busy indicator ----

void busyVertex(const VertexContext& ctx, uint32_t vid, uint32_t, VertexOut& out) {
    const auto* p = ctx.get<ShaderFloat4>(sb::kBusyVertices, size_t(vid) * sizeof(ShaderFloat4));
    const auto* c = ctx.get<ShaderFloat4>(sb::kBusyColor);
    const auto* a = ctx.get<float>(sb::kBusyAlpha, size_t(vid) * sizeof(float));
    const auto* step = ctx.get<uint16_t>(sb::kBusyStep);
    const auto* m = ctx.get<TransformRecord>(sb::kBusyTransform);
    if (!p || !c || !a || !step || !m) return dropVertex(out);
    transformPoint(m, *p, out.position);
    const float lit = vid < *step ? 1.0f : 0.25f;
    out.varyings[kVaryingColor] = c->x;
    out.varyings[kVaryingColor + 1] = c->y;
    out.varyings[kVaryingColor + 2] = c->z;
    out.varyings[kVaryingColor + 3] = c->w * *a * lit;
}

void busyFragment(const FragmentContext&, const FragmentSpan& span, FragmentOutput& out) {
    float a = span.v[3];
    const float da = span.dvdx[3];
    const uint32_t rgb = packRGBA(unitToByte(span.v[0]), unitToByte(span.v[1]), unitToByte(span.v[2]), 0);
    for (int i = 0; i < span.count; ++i, a += da) out.color[i] = rgb | (unitToByte(a) << 24);
}

// ---- six-vertex quads: widgets, text, solid, spline ----

// Position from a six-vertex record and the quad corner as texture coordinate.
void sixVertexQuad(const VertexContext& ctx, uint32_t vid, VertexOut& out) {
    const auto* verts = ctx.get<SixVertexRecord>(sb::kQuadRecord);
    const auto* m = ctx.get<TransformRecord>(sb::kQuadTransform);
    if (!verts || !m || vid >= 6) return dropVertex(out);
    transformPoint(m, verts->vertices[vid], out.position);
    out.varyings[kVaryingTexCoord] = kQuadCorners[vid][0];
    out.varyings[kVaryingTexCoord + 1] = kQuadCorners[vid][1];
}

void widgetVertex(const VertexContext& ctx, uint32_t vid, uint32_t, VertexOut& out) { sixVertexQuad(ctx, vid, out); }
void widgetVertexSolid(const VertexContext& ctx, uint32_t vid, uint32_t, VertexOut& out) { sixVertexQuad(ctx, vid, out); }
void textRectVertex(const VertexContext& ctx, uint32_t vid, uint32_t, VertexOut& out) { sixVertexQuad(ctx, vid, out); }

void textRectFragment(const FragmentContext& ctx, const FragmentSpan& span, FragmentOutput& out) {
    sampleSpan(ctx.textures[sb::kAtlasTexture], atlasSampler(ctx), span, kVaryingTexCoord, out.color);
    const auto* u = ctx.get<WidgetUniforms>(sb::kWidgetUniforms);
    scaleAlpha(out.color, span.count, u ? u->alpha : 1.0f);
}

// Flat fill with style layer 0.
void widgetFragment(const FragmentContext& ctx, const FragmentSpan& span, FragmentOutput& out) {
    const auto* u = ctx.get<WidgetUniforms>(sb::kWidgetUniforms);
    const float* c0 = styleLayer(ctx, u, 0);
    if (!c0) return fillSpan(out, span.count, 0, 0, 0, 0);
    fillSpan(out, span.count, c0[0], c0[1], c0[2], c0[3] * u->alpha);
}

// A ring of `thicknessNorm` width: layer 0 is the track, layer 1 the arc from `valueOrigin` to
// `modulatedValue` over a 300 degree sweep starting at the lower left.
void knobFragment(const FragmentContext& ctx, const FragmentSpan& span, FragmentOutput& out) {
    const auto* u = ctx.get<WidgetUniforms>(sb::kWidgetUniforms);
    const float* track = styleLayer(ctx, u, 0);
    const float* arc = styleLayer(ctx, u, 1);
    if (!track) return fillSpan(out, span.count, 0, 0, 0, 0);
    const float inner = std::max(0.0f, 0.5f - u->thicknessNorm);
    const float lo = std::min(u->valueOrigin, u->modulatedValue), hi = std::max(u->valueOrigin, u->modulatedValue);
    perPixel(span, out, [&](int, float x, float y) -> uint32_t {
        const float dx = x - 0.5f, dy = y - 0.5f;
        const float r = std::sqrt(dx * dx + dy * dy);
        if (r > 0.5f || r < inner) return 0u;
        // Angle from the bottom, clockwise, in units of the sweep.
        const float angle = std::atan2(-dx, dy);  // 0 at the bottom
        float t = (angle < 0 ? angle + 6.2831853f : angle) / 6.2831853f;
        t = (t - 30.0f / 360.0f) / (300.0f / 360.0f);
        const bool onArc = arc && t >= lo && t <= hi;
        return colorFromFloats(onArc ? arc : track, u->alpha);
    });
}

// A radial glow in layer 0's colour, strength `value`.
void glowFragment(const FragmentContext& ctx, const FragmentSpan& span, FragmentOutput& out) {
    const auto* u = ctx.get<WidgetUniforms>(sb::kWidgetUniforms);
    const float* c = styleLayer(ctx, u, 0);
    if (!c) return fillSpan(out, span.count, 0, 0, 0, 0);
    perPixel(span, out, [&](int, float x, float y) -> uint32_t {
        const float dx = x - 0.5f, dy = y - 0.5f;
        const float k = std::max(0.0f, 1.0f - 2.0f * std::sqrt(dx * dx + dy * dy));
        return colorFromFloats(c, u->alpha * u->value * k * k);
    });
}

// Audio graph: the amplitudes of buffer 2 (`length` of them, negative upwards) from `offset` up to
// `trim` before the end, spread over the width and shifted right by `pan` (units of `size`). Each
// pixel column covers the amplitudes under it, joined to their neighbours by straight lines, and
// is lit where that range, widened by about a pixel, crosses it. Grid lines every `gridSpacing`,
// `gridThickness` wide, in the colour at a third of its alpha, under the waveform.
void widgetFragmentAudioGraph(const FragmentContext& ctx, const FragmentSpan& span, FragmentOutput& out) {
    const auto* u = ctx.get<AudioGraphUniforms>(sb::kAudioGraphUniforms);
    if (!u) return fillSpan(out, span.count, 0, 0, 0, 0);
    const BoundBytes& bound = ctx.buffers[sb::kAudioGraphAmplitudes];
    const auto* amp = reinterpret_cast<const float*>(bound.data);
    const int64_t available = amp ? int64_t(bound.length / sizeof(float)) : 0;
    const int64_t n = std::min<int64_t>({int64_t(u->length), available, int64_t(sb::kAudioGraphMaxSamples)});
    const int64_t first = std::clamp<int64_t>(u->offset, 0, n);
    const int64_t last = std::clamp<int64_t>(n - std::max<int64_t>(u->trim, 0), first, n);
    const int64_t count = last - first;
    const float width = u->size.x, height = u->size.y;
    const float shift = width > 0 ? float(u->pan) / width : 0.0f;
    const float du = span.dvdx[kVaryingTexCoord], dv = span.dvdx[kVaryingTexCoord + 1];
    const float halfLine = 0.75f * std::max(std::fabs(span.dvdy[kVaryingTexCoord + 1]), 1e-4f);
    const uint32_t wave = colorFromFloats(u->color, 1.0f), grid = colorFromFloats(u->color, 1.0f / 3.0f);
    // This runs for every pixel of the frame: no library rounding calls, truncation instead
    // (the values are not negative and not huge where it is used).
    auto floorOf = [](float v) { return v >= 0 && v < 1e18f ? float(int64_t(v)) : std::floor(v); };
    auto onGrid = [&](float at, float spacing, float thickness) {
        return spacing > 0 && at - floorOf(at / spacing) * spacing < thickness;
    };
    // Amplitude at a fractional sample position, straight between samples, held at the ends.
    const float lastIndex = float(count - 1);
    auto at = [&](float x) {
        x = std::min(std::max(x, 0.0f), lastIndex);
        const int64_t k = int64_t(x);
        const int64_t k1 = std::min(k + 1, count - 1);
        const float f = x - float(k);
        return amp[first + k] * (1 - f) + amp[first + k1] * f;
    };
    // Pixel i covers the sample positions [edge, edge + samplesPerPixel), sample j sitting at the
    // centre of its share of the width; the waveform over a pixel spans the amplitudes at both
    // edges and every sample in between.
    const float samplesPerPixel = du * float(count);
    float edge = (span.v[kVaryingTexCoord] - shift - du / 2) * float(count) - 0.5f;
    float y = span.v[kVaryingTexCoord + 1];
    float x = span.v[kVaryingTexCoord];
    const bool rowOnGrid = onGrid(y * height, u->gridSpacing.y, u->gridThickness.y);
    float aLeft = count > 0 ? at(edge) : 0.0f;
    for (int i = 0; i < span.count; ++i, x += du, y += dv) {
        const float next = edge + samplesPerPixel;
        const float aRight = count > 0 ? at(next) : 0.0f;
        uint32_t c = 0;
        if (count > 0 && std::max(edge, next) >= -0.5f && std::min(edge, next) <= lastIndex + 0.5f) {
            float lo = std::min(aLeft, aRight), hi = std::max(aLeft, aRight);
            const float a = std::min(edge, next), b = std::max(edge, next);
            const int64_t from = a < 0 ? 0 : int64_t(a) + 1;
            const int64_t to = b < 0 ? -1 : b >= lastIndex ? count - 1 : int64_t(b);
            for (int64_t j = from; j <= to; ++j) lo = std::min(lo, amp[first + j]), hi = std::max(hi, amp[first + j]);
            if (y >= 0.5f + 0.5f * lo - halfLine && y <= 0.5f + 0.5f * hi + halfLine) c = wave;
        }
        if (!c) {
            const bool row = dv == 0 ? rowOnGrid : onGrid(y * height, u->gridSpacing.y, u->gridThickness.y);
            c = row || onGrid(x * width, u->gridSpacing.x, u->gridThickness.x) ? grid : 0u;
        }
        out.color[i] = c;
        edge = next;
        aLeft = aRight;
    }
}

// Solid widgets: the style rectangle holds the fill colour (RGBA floats), times the record's alpha.
void widgetFragmentSolid(const FragmentContext& ctx, const FragmentSpan& span, FragmentOutput& out) {
    const auto* s = ctx.get<SolidUniforms>(sb::kSolidUniforms);
    if (!s) return fillSpan(out, span.count, 0, 0, 0, 0);
    fillSpan(out, span.count, s->shaderRect[0], s->shaderRect[1], s->shaderRect[2], s->shaderRect[3] * s->alpha);
}

// Spline: vertices and four-float texture coordinates per vertex id (buffers 0 and 2); the third
// coordinate, the kind, travels in the extra varying.
void widgetVertexSpline(const VertexContext& ctx, uint32_t vid, uint32_t, VertexOut& out) {
    const auto* p = ctx.get<ShaderFloat4>(sb::kSplineVertices, size_t(vid) * sizeof(ShaderFloat4));
    const auto* t = ctx.get<ShaderFloat4>(sb::kSplineTexCoords, size_t(vid) * sizeof(ShaderFloat4));
    const auto* m = ctx.get<TransformRecord>(sb::kSplineTransform);
    if (!p || !t || !m) return dropVertex(out);
    transformPoint(m, *p, out.position);
    out.varyings[kVaryingTexCoord] = t->x;
    out.varyings[kVaryingTexCoord + 1] = t->y;
    out.varyings[kVaryingExtra] = t->z;
}

// Spline fragments in the block's colour times its alpha: curve (kind 0) solid; handle (kind 1) a
// solid border around a faint square; grid lines and dashed steps (kind 2) at 45 %. With a clip
// range, pixels whose centre lies outside it are left out (the range is in the block's units,
// which the drag maths also takes as drawable pixels).
void widgetFragmentSpline(const FragmentContext& ctx, const FragmentSpan& span, FragmentOutput& out) {
    const auto* u = ctx.get<SplineUniforms>(sb::kSplineUniforms);
    if (!u) return fillSpan(out, span.count, 0, 0, 0, 0);
    const float k = span.v[kVaryingExtra];
    const int kind = k > 1.5f ? 2 : k > 0.5f ? 1 : 0;
    const bool clipped = !(u->clipX.x == 0 && u->clipX.y == 0);
    perPixel(span, out, [&](int i, float x, float y) -> uint32_t {
        if (clipped) {
            const float px = float(span.x + i) + 0.5f;
            if (px < u->clipX.x || px > u->clipX.y) return 0u;
        }
        float a = u->alpha;
        if (kind == 1) {
            const float edge = std::min(std::min(x, 1 - x), std::min(y, 1 - y));
            a *= edge < 0.17f ? 1.0f : 0.3f;
        } else if (kind == 2) {
            a *= 0.45f;
        }
        return colorFromFloats(u->color, a);
    });
}

// Same bindings and varyings as the textured rect: atlas texture 0, cable alpha in the extra varying.
void wireFragment(const FragmentContext& ctx, const FragmentSpan& span, FragmentOutput& out) {
    texturedRectFragment(ctx, span, out);
}

// ---- GLSL versions for the OpenGL back end (same arithmetic as the functions above) ----
// Records are read word by word from the fragment buffers (word = byte offset / 4, ShaderTypes.h).

// Textured rect and wire: the atlas texel with its alpha times the alpha in the extra varying.
const char* const kTexturedRectGlsl = R"(
void main() {
    vec4 c = texture(tex0, vTexCoord);
    fragColor = vec4(c.rgb, c.a * clamp(vExtra0, 0.0, 1.0));
}
)";

// Fixed-colour rect and busy indicator: the interpolated colour.
const char* const kColorGlsl = R"(
void main() {
    fragColor = vColor;
}
)";

// Text: the atlas texel with its alpha times the widget record's alpha (1 without a record).
const char* const kTextRectGlsl = R"(
void main() {
    vec4 c = texture(tex0, vTexCoord);
    float a = bufWords[1] >= 16 ? bufFloat(buf1, 10) : 1.0;
    fragColor = vec4(c.rgb, c.a * clamp(a, 0.0, 1.0));
}
)";

// The widget record (buffer 1, 16 words: alpha at word 10, layerCount at 14) and the style layers
// (buffer 2, four floats each) of the vector-style widgets.
const char* const kWidgetStyleGlsl = R"(
bool haveWidget() { return bufWords[1] >= 16; }
float widgetFloat(int word) { return bufFloat(buf1, word); }
bool styleLayer(int k, out vec4 c) {
    c = vec4(0.0);
    if (!haveWidget() || k >= bufInt(buf1, 14) || bufWords[2] < 4 * (k + 1)) return false;
    c = vec4(bufFloat(buf2, 4 * k), bufFloat(buf2, 4 * k + 1), bufFloat(buf2, 4 * k + 2), bufFloat(buf2, 4 * k + 3));
    return true;
}
)";

const char* const kWidgetGlsl = R"(
void main() {
    vec4 c;
    if (!styleLayer(0, c)) { fragColor = vec4(0.0); return; }
    fragColor = vec4(c.rgb, c.a * widgetFloat(10));
}
)";

const char* const kKnobGlsl = R"(
void main() {
    vec4 track, arc;
    if (!styleLayer(0, track)) { fragColor = vec4(0.0); return; }
    bool hasArc = styleLayer(1, arc);
    float inner = max(0.0, 0.5 - widgetFloat(12));
    float lo = min(widgetFloat(7), widgetFloat(8)), hi = max(widgetFloat(7), widgetFloat(8));
    float dx = vTexCoord.x - 0.5, dy = vTexCoord.y - 0.5;
    float r = sqrt(dx * dx + dy * dy);
    if (r > 0.5 || r < inner) { fragColor = vec4(0.0); return; }
    float angle = atan(-dx, dy);
    float t = (angle < 0.0 ? angle + 6.2831853 : angle) / 6.2831853;
    t = (t - 30.0 / 360.0) / (300.0 / 360.0);
    vec4 c = hasArc && t >= lo && t <= hi ? arc : track;
    fragColor = vec4(c.rgb, c.a * widgetFloat(10));
}
)";

const char* const kGlowGlsl = R"(
void main() {
    vec4 c;
    if (!styleLayer(0, c)) { fragColor = vec4(0.0); return; }
    float dx = vTexCoord.x - 0.5, dy = vTexCoord.y - 0.5;
    float k = max(0.0, 1.0 - 2.0 * sqrt(dx * dx + dy * dy));
    fragColor = vec4(c.rgb, c.a * (widgetFloat(10) * widgetFloat(6) * k * k));
}
)";

// Solid record (buffer 1, 16 words): fill colour at words 8-11, alpha at 12.
const char* const kSolidGlsl = R"(
void main() {
    if (bufWords[1] < 16) { fragColor = vec4(0.0); return; }
    fragColor = vec4(bufFloat(buf1, 8), bufFloat(buf1, 9), bufFloat(buf1, 10), bufFloat(buf1, 11) * bufFloat(buf1, 12));
}
)";

// Spline block (buffer 1, 16 words): colour at words 8-11, clip range at 12-13, alpha at 14.
const char* const kSplineGlsl = R"(
void main() {
    if (bufWords[1] < 16) { fragColor = vec4(0.0); return; }
    int kind = vExtra0 > 1.5 ? 2 : vExtra0 > 0.5 ? 1 : 0;
    vec2 clipX = vec2(bufFloat(buf1, 12), bufFloat(buf1, 13));
    if (!(clipX.x == 0.0 && clipX.y == 0.0) && (gl_FragCoord.x < clipX.x || gl_FragCoord.x > clipX.y)) {
        fragColor = vec4(0.0);
        return;
    }
    float a = bufFloat(buf1, 14);
    if (kind == 1) {
        float edge = min(min(vTexCoord.x, 1.0 - vTexCoord.x), min(vTexCoord.y, 1.0 - vTexCoord.y));
        a *= edge < 0.17 ? 1.0 : 0.3;
    } else if (kind == 2) {
        a *= 0.45;
    }
    vec4 c = vec4(bufFloat(buf1, 8), bufFloat(buf1, 9), bufFloat(buf1, 10), bufFloat(buf1, 11));
    fragColor = vec4(c.rgb, c.a * a);
}
)";

// Audio graph block (buffer 1, 20 words): size at words 2-3, colour 4-7, length 8, offset 9, trim 10,
// pan 11, grid spacing 14-15, grid thickness 16-17; amplitudes in buffer 2. The per-pixel form of
// the span walk of the C++ function: each pixel finds its own sample range from its coordinate.
const char* const kAudioGraphGlsl = R"(
bool onGrid(float at, float spacing, float thickness) {
    return spacing > 0.0 && at - floor(at / spacing) * spacing < thickness;
}
float amplitudeAt(int first, int count, float x) {
    x = min(max(x, 0.0), float(count - 1));
    int k = int(x);
    int k1 = min(k + 1, count - 1);
    float f = x - float(k);
    return bufFloat(buf2, first + k) * (1.0 - f) + bufFloat(buf2, first + k1) * f;
}
void main() {
    if (bufWords[1] < 20) { fragColor = vec4(0.0); return; }
    float width = bufFloat(buf1, 2), height = bufFloat(buf1, 3);
    vec4 color = vec4(bufFloat(buf1, 4), bufFloat(buf1, 5), bufFloat(buf1, 6), bufFloat(buf1, 7));
    int n = int(min(bufWord(buf1, 8), uint(min(bufWords[2], 16384))));
    int first = clamp(bufInt(buf1, 9), 0, n);
    int last = clamp(n - max(bufInt(buf1, 10), 0), first, n);
    int count = last - first;
    float shift = width > 0.0 ? float(bufInt(buf1, 11)) / width : 0.0;
    vec2 gridSpacing = vec2(bufFloat(buf1, 14), bufFloat(buf1, 15));
    vec2 gridThickness = vec2(bufFloat(buf1, 16), bufFloat(buf1, 17));
    float du = dFdx(vTexCoord.x);
    float halfLine = 0.75 * max(abs(dFdy(vTexCoord.y)), 1e-4);
    float x = vTexCoord.x, y = vTexCoord.y;
    float lastIndex = float(count - 1);
    float edge = (x - shift - du / 2.0) * float(count) - 0.5;
    float next = edge + du * float(count);
    bool lit = false;
    if (count > 0 && max(edge, next) >= -0.5 && min(edge, next) <= lastIndex + 0.5) {
        float aLeft = amplitudeAt(first, count, edge), aRight = amplitudeAt(first, count, next);
        float lo = min(aLeft, aRight), hi = max(aLeft, aRight);
        float a = min(edge, next), b = max(edge, next);
        int from = a < 0.0 ? 0 : int(a) + 1;
        int to = b < 0.0 ? -1 : b >= lastIndex ? count - 1 : int(b);
        for (int j = from; j <= to; ++j) {
            float s = bufFloat(buf2, first + j);
            lo = min(lo, s);
            hi = max(hi, s);
        }
        lit = y >= 0.5 + 0.5 * lo - halfLine && y <= 0.5 + 0.5 * hi + halfLine;
    }
    if (lit) fragColor = color;
    else if (onGrid(y * height, gridSpacing.y, gridThickness.y) || onGrid(x * width, gridSpacing.x, gridThickness.x))
        fragColor = vec4(color.rgb, color.a * (1.0 / 3.0));
    else fragColor = vec4(0.0);
}
)";

using Fallback = GlslFragment::FallbackSampler;
const GlslFragment kAtlasGlsl{kTexturedRectGlsl, Fallback::BilinearNearestMip};
const GlslFragment kPlainColorGlsl{kColorGlsl, Fallback::Trilinear};
const GlslFragment kTextGlsl{kTextRectGlsl, Fallback::BilinearNearestMip};
const GlslFragment kWidgetFillGlsl{std::string(kWidgetStyleGlsl) + kWidgetGlsl, Fallback::Trilinear};
const GlslFragment kKnobRingGlsl{std::string(kWidgetStyleGlsl) + kKnobGlsl, Fallback::Trilinear};
const GlslFragment kGlowRadialGlsl{std::string(kWidgetStyleGlsl) + kGlowGlsl, Fallback::Trilinear};
const GlslFragment kSolidFillGlsl{kSolidGlsl, Fallback::Trilinear};
const GlslFragment kSplineLinesGlsl{kSplineGlsl, Fallback::Trilinear};
const GlslFragment kAudioWaveGlsl{kAudioGraphGlsl, Fallback::Trilinear};

struct Entry {
    const char* name;
    VertexFunction vertex;
    FragmentFunction fragment;
    const GlslFragment* glsl = nullptr;
};

const Entry kEntries[] = {
    {"texturedRectVertex", texturedRectVertex, nullptr},
    {"texturedRectFragment", nullptr, texturedRectFragment, &kAtlasGlsl},
    {"fixedColorRectVertex", fixedColorRectVertex, nullptr},
    {"fixedColorRectFragment", nullptr, fixedColorRectFragment, &kPlainColorGlsl},
    {"wireVertex", wireVertex, nullptr},
    {"wireFragment", nullptr, wireFragment, &kAtlasGlsl},
    {"busyVertex", busyVertex, nullptr},
    {"busyFragment", nullptr, busyFragment, &kPlainColorGlsl},
    {"widgetVertex", widgetVertex, nullptr},
    {"widgetFragment", nullptr, widgetFragment, &kWidgetFillGlsl},
    {"knobFragment", nullptr, knobFragment, &kKnobRingGlsl},
    {"glowFragment", nullptr, glowFragment, &kGlowRadialGlsl},
    {"widgetVertexSolid", widgetVertexSolid, nullptr},
    {"widgetFragmentSolid", nullptr, widgetFragmentSolid, &kSolidFillGlsl},
    {"widgetFragmentAudioGraph", nullptr, widgetFragmentAudioGraph, &kAudioWaveGlsl},
    {"widgetVertexSpline", widgetVertexSpline, nullptr},
    {"widgetFragmentSpline", nullptr, widgetFragmentSpline, &kSplineLinesGlsl},
    {"textRectVertex", textRectVertex, nullptr},
    {"textRectFragment", nullptr, textRectFragment, &kTextGlsl},
};

}  // namespace

const std::vector<std::string>& shaderFunctionNames() {
    static const std::vector<std::string> names = [] {
        std::vector<std::string> n;
        for (const Entry& e : kEntries) n.emplace_back(e.name);
        return n;
    }();
    return names;
}

std::shared_ptr<Library> newDefaultShaderLibrary() {
    auto lib = std::make_shared<Library>();
    for (const Entry& e : kEntries) {
        if (e.vertex) lib->addFunction(e.name, e.vertex);
        else if (e.glsl) lib->addFunction(e.name, e.fragment, *e.glsl);
        else lib->addFunction(e.name, e.fragment);
    }
    return lib;
}
