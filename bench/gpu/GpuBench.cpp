// SPDX-License-Identifier: GPL-3.0-or-later
// A full panel: one background quad covering a 1920x1080 target, 300 sprites of 96x96 layout
// pixels from a mip-mapped atlas at zoom 0.6, 40 fixed-colour rectangles, alpha blending on.
// Drawn through the shader library's pipelines on the CPU rasterizer (1, 2, 4 threads) and, for
// comparison, with Cairo on an image surface with the bilinear filter (pixman).
#include <benchmark/benchmark.h>
#include <cairo.h>

#include <cmath>
#include <cstring>
#include <random>

#include "ShaderLibrary.h"
#include "ShaderTypes.h"
#include "gpu/Gpu.h"

using namespace platform::gpu;

namespace {

// Both renderers draw one shared Scene of generated pixels and placements, in the same order:
// background, sprites, rectangles. GpuScene turns it into textures, vertex records and two
// pipelines in its constructor, so that frame() only encodes and commits a pass. The Cairo
// benchmark converts the same pixels to surfaces before its loop and draws with the layout
// coordinates scaled by kZoom. Set-up therefore stays outside the timed loops on both sides.
constexpr int kWidth = 1920, kHeight = 1080;
constexpr float kZoom = 0.6f;
// Ten cells of 100 take 1000 of the 1024 atlas pixels each way. The 4 empty pixels between sprites
// keep a neighbour from bleeding in through bilinear filtering and the first mip level.
constexpr int kAtlasSize = 1024, kSprite = 96, kSpritePitch = 100, kSpritesPerRow = 10;
constexpr int kBackgroundW = 3200, kBackgroundH = 1800;  // layout pixels: 1920x1080 at zoom 0.6

// The position is the top-left corner; sprite is an atlas cell from 0 to 99, counted row by row.
struct SpritePlacement {
    float x, y;  // layout pixels
    int sprite;
};
struct RectPlacement {
    float x, y, w, h;
    float r, g, b, a;
};

struct Scene {
    // Red is in the low byte and alpha in the high one, which on a little-endian machine gives the
    // R, G, B, A byte order that RGBA8Unorm expects.
    std::vector<uint32_t> atlasPixels;       // RGBA, straight alpha
    std::vector<uint32_t> backgroundPixels;  // RGBA, opaque
    std::vector<SpritePlacement> sprites;
    std::vector<RectPlacement> rects;

    Scene() {
        atlasPixels.assign(size_t(kAtlasSize) * kAtlasSize, 0);
        // Cell 37 is column 7, row 3, so its pixels start at (700, 300).
        for (int s = 0; s < kSpritesPerRow * kSpritesPerRow; ++s) {
            const int ox = (s % kSpritesPerRow) * kSpritePitch, oy = (s / kSpritesPerRow) * kSpritePitch;
            for (int y = 0; y < kSprite; ++y)
                for (int x = 0; x < kSprite; ++x) {
                    // A knob-like disc with a soft edge and a coloured ring.
                    const float dx = x + 0.5f - 48, dy = y + 0.5f - 48, r = std::sqrt(dx * dx + dy * dy);
                    // Opaque up to 45 pixels from the centre and gone at 46; at 45.5 the value is
                    // 0.5, stored as 127.
                    const float a = std::clamp(46.0f - r, 0.0f, 1.0f);
                    // The channels are joined by shifts without masking, so each must stay below
                    // 256: red reaches at most 168 inside and 159 in the ring, green 195, blue
                    // 139. A larger value would spill into the next channel.
                    const uint32_t c = r > 36 ? uint32_t(60 + s) : uint32_t(180 - x);
                    atlasPixels[size_t(oy + y) * kAtlasSize + ox + x] =
                        c | (uint32_t(100 + y) << 8) | (uint32_t(40 + s) << 16) | (uint32_t(a * 255) << 24);
                }
        }
        backgroundPixels.resize(size_t(kBackgroundW) * kBackgroundH);
        // Red steps every 16 pixels through 32 values and green every 8 pixels through 16, so the
        // pattern repeats after 512 pixels across and 128 down.
        for (int y = 0; y < kBackgroundH; ++y)
            for (int x = 0; x < kBackgroundW; ++x)
                backgroundPixels[size_t(y) * kBackgroundW + x] =
                    uint32_t(40 + (x >> 4) % 32) | (uint32_t(44 + (y >> 3) % 16) << 8) | (50u << 16) | 0xFF000000u;
        // The fixed seed gives both renderers and repeated runs the same placements. The standard
        // fixes the generator's sequence but not how the distributions map it, so another standard
        // library may place things differently.
        std::mt19937 rng(42);
        // The upper bounds, 3104 and 1704, keep a whole sprite on the background.
        std::uniform_real_distribution<float> px(0, kBackgroundW - kSprite), py(0, kBackgroundH - kSprite);
        // Braces evaluate left to right, so x is drawn from the generator before y. Over 300
        // sprites each atlas cell is used three times.
        for (int i = 0; i < 300; ++i) sprites.push_back({px(rng), py(rng), i % 100});
        std::uniform_real_distribution<float> col(0, 1);
        for (int i = 0; i < 40; ++i) rects.push_back({px(rng), py(rng), 160, 60, col(rng), col(rng), col(rng), 0.8f});
    }
};

// Built on the first call and kept until exit. The callers first reach it during set-up, so the
// cost of generating the pixels is not timed.
const Scene& scene() {
    static const Scene s;
    return s;
}

// Splits the rectangle into two triangles that share the diagonal from top right to bottom left.
// The two wind in opposite directions, so a pipeline that culled one facing would lose half of
// each quad.
void setQuad(ShaderFloat4* v, float x0, float y0, float x1, float y1) {
    const float c[6][2] = {{x0, y0}, {x1, y0}, {x0, y1}, {x1, y0}, {x0, y1}, {x1, y1}};
    for (int i = 0; i < 6; ++i) v[i] = ShaderFloat4{c[i][0], c[i][1], 0, 1};
}

// Must keep the corner order of setQuad(), since vertex i takes its position from one array and
// its texture coordinate from the other.
void setTexCoords(ShaderFloat2* t, float u0, float v0, float u1, float v1) {
    const float c[6][2] = {{u0, v0}, {u1, v0}, {u0, v1}, {u1, v0}, {u0, v1}, {u1, v1}};
    for (int i = 0; i < 6; ++i) t[i] = ShaderFloat2{c[i][0], c[i][1]};
}

struct GpuScene {
    std::shared_ptr<Device> device;
    std::shared_ptr<CommandQueue> queue;
    std::shared_ptr<Texture> target, depth, atlas, background;
    std::shared_ptr<Buffer> transform, records;
    std::vector<std::shared_ptr<Buffer>> rectVertices, rectColors, rectAlphas;
    std::shared_ptr<RenderPipelineState> textured, fixed;
    std::shared_ptr<SamplerState> sampler;

    explicit GpuScene(unsigned threads) {
        const Scene& s = scene();
        device = Device::createSystemDefaultDevice(threads);
        queue = device->newCommandQueue();
        auto td = TextureDescriptor::texture2D(PixelFormat::BGRA8Unorm, kWidth, kHeight, false);
        td.usage = TextureUsageRenderTarget;
        target = device->makeTexture(td);
        depth = device->makeTexture(TextureDescriptor::texture2D(PixelFormat::Depth32Float, kWidth, kHeight, false));
        atlas = device->makeTexture(TextureDescriptor::texture2D(PixelFormat::RGBA8Unorm, kAtlasSize, kAtlasSize, true));
        atlas->replaceRegion(Region::make2D(0, 0, kAtlasSize, kAtlasSize), 0, s.atlasPixels.data(), kAtlasSize * 4);
        // The smaller levels are derived from level 0, so this has to follow the upload; the
        // background below needs the same order.
        atlas->generateMipmaps();
        background =
            device->makeTexture(TextureDescriptor::texture2D(PixelFormat::RGBA8Unorm, kBackgroundW, kBackgroundH, true));
        background->replaceRegion(Region::make2D(0, 0, kBackgroundW, kBackgroundH), 0, s.backgroundPixels.data(),
                                  kBackgroundW * 4);
        background->generateMipmaps();

        // The frame renderer's transform at zoom 0.6, no offset, render scale 1.
        const float r = float(kHeight) / kWidth, h = r * 0.5f / kZoom, k = h * kWidth;
        TransformRecord t{};
        // Columns, not rows: a point (x, y, 0, 1) becomes (r*x - k, k - y, k, k). Here r = 0.5625
        // and k = 900, so after the divide by w the layout point (0, 0) is at (-1, 1) and (3200,
        // 1800) is at (1, -1), the full target.
        const float cols[4][4] = {{r, 0, 0, 0}, {0, -1, 0, 0}, {0, 0, -1, 0}, {-k, k, k, k}};
        std::memcpy(t.columns, cols, sizeof cols);
        transform = device->makeBuffer(&t, sizeof t, 0);

        // One buffer holds every textured quad: record 0 is the background and record 1 + i is
        // sprite i, which frame() selects by byte offset.
        records = device->makeBuffer(sizeof(TexturedRectRecord) * (1 + s.sprites.size()), ResourceCPUCacheModeWriteCombined);
        auto* rec = static_cast<TexturedRectRecord*>(records->contents());
        // Only the positions are replaced here; the background is drawn with the default record's
        // texture coordinates, while the sprites set their own.
        rec[0] = defaultTexturedRectRecord();
        setQuad(rec[0].positions, 0, 0, kBackgroundW, kBackgroundH);
        for (size_t i = 0; i < s.sprites.size(); ++i) {
            const SpritePlacement& p = s.sprites[i];
            TexturedRectRecord& q = rec[1 + i];
            q = defaultTexturedRectRecord();
            setQuad(q.positions, p.x, p.y, p.x + kSprite, p.y + kSprite);
            const float sx = float((p.sprite % kSpritesPerRow) * kSpritePitch), sy = float((p.sprite / kSpritesPerRow) * kSpritePitch);
            // Atlas pixels divided by the atlas size: for cell 37, u runs from 700/1024 = 0.684 to
            // 796/1024 = 0.777.
            setTexCoords(q.texCoords, sx / kAtlasSize, sy / kAtlasSize, (sx + kSprite) / kAtlasSize, (sy + kSprite) / kAtlasSize);
        }
        for (const RectPlacement& rp : s.rects) {
            SixVertexRecord v;
            setQuad(v.vertices, rp.x, rp.y, rp.x + rp.w, rp.y + rp.h);
            // The colour's own fourth component stays 1; the rectangle's opacity travels in the
            // separate alpha record.
            const FixedColorRecord c{rp.r, rp.g, rp.b, 1};
            const AlphaRecord a{rp.a};
            rectVertices.push_back(device->makeBuffer(&v, sizeof v, ResourceCPUCacheModeWriteCombined));
            rectColors.push_back(device->makeBuffer(&c, sizeof c, ResourceCPUCacheModeWriteCombined));
            rectAlphas.push_back(device->makeBuffer(&a, sizeof a, ResourceCPUCacheModeWriteCombined));
        }
        auto lib = newDefaultShaderLibrary();
        RenderPipelineDescriptor pd;
        auto& ca = pd.colorAttachments[0];
        ca.pixelFormat = PixelFormat::BGRA8Unorm;
        ca.blendingEnabled = true;
        // The textures hold straight alpha, so the blend multiplies the source by its alpha: a
        // channel of 1.0 at alpha 0.8 over 0.2 gives 0.8 + 0.04 = 0.84.
        ca.sourceRGBBlendFactor = ca.sourceAlphaBlendFactor = BlendFactor::SourceAlpha;
        ca.destinationRGBBlendFactor = ca.destinationAlphaBlendFactor = BlendFactor::OneMinusSourceAlpha;
        pd.depthAttachmentPixelFormat = PixelFormat::Depth32Float;
        pd.vertexFunction = lib->newFunction("texturedRectVertex");
        pd.fragmentFunction = lib->newFunction("texturedRectFragment");
        textured = device->makeRenderPipelineState(pd);
        // The descriptor is reused with only the functions changed, so both pipelines share the
        // blending and attachment formats and can serve in the same pass.
        pd.vertexFunction = lib->newFunction("fixedColorRectVertex");
        pd.fragmentFunction = lib->newFunction("fixedColorRectFragment");
        fixed = device->makeRenderPipelineState(pd);
    }

    // Encodes one pass with 341 draws of six vertices. There is no sorting, and with blending on,
    // the draw order decides what covers what.
    void frame() {
        RenderPassDescriptor pass;
        pass.colorAttachments[0].texture = target;
        pass.colorAttachments[0].loadAction = LoadAction::Clear;
        pass.depthAttachment.texture = depth;
        pass.depthAttachment.loadAction = LoadAction::Clear;
        // Depth is used only within the pass, so nothing needs to be kept afterwards.
        pass.depthAttachment.storeAction = StoreAction::DontCare;
        auto cb = queue->commandBuffer();
        auto enc = cb->renderCommandEncoder(pass);
        enc->setRenderPipelineState(textured);
        enc->setVertexBuffer(transform, 0, 1);
        enc->setVertexBuffer(records, 0, 0);
        enc->setFragmentTexture(background, 0);
        enc->drawPrimitives(PrimitiveType::Triangle, 0, 6);
        enc->setFragmentTexture(atlas, 0);
        for (size_t i = 0; i < scene().sprites.size(); ++i) {
            // Moves the binding to the sprite's record; the transform and the atlas stay bound
            // from before the loop.
            enc->setVertexBuffer(records, sizeof(TexturedRectRecord) * (1 + i), 0);
            enc->drawPrimitives(PrimitiveType::Triangle, 0, 6);
        }
        enc->setRenderPipelineState(fixed);
        // The transform moves from index 1 to 3, because this pipeline takes position, colour and
        // alpha at 0, 1 and 2.
        enc->setVertexBuffer(transform, 0, 3);
        for (size_t i = 0; i < rectVertices.size(); ++i) {
            enc->setVertexBuffer(rectVertices[i], 0, 0);
            enc->setVertexBuffer(rectColors[i], 0, 1);
            enc->setVertexBuffer(rectAlphas[i], 0, 2);
            enc->drawPrimitives(PrimitiveType::Triangle, 0, 6);
        }
        enc->endEncoding();
        cb->commit();
    }
};

void BM_CpuRasterizerFrame(benchmark::State& state) {
    GpuScene g(unsigned(state.range(0)));
    for (auto _ : state) {
        g.frame();
        benchmark::DoNotOptimize(g.target->levelData(0)[0]);
    }
    state.counters["threads"] = double(state.range(0));
}
// Wall-clock time is needed because work done on other threads would not show in the main thread's
// CPU time.
BENCHMARK(BM_CpuRasterizerFrame)->Arg(1)->Arg(2)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();

// Cairo keeps premultiplied ARGB32; the atlas and background are converted once.
cairo_surface_t* premultipliedSurface(const std::vector<uint32_t>& rgba, int w, int h) {
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    cairo_surface_flush(s);
    uint8_t* data = cairo_image_surface_get_data(s);
    // The stride is in bytes and may exceed w * 4, so rows are found through the byte pointer.
    const int stride = cairo_image_surface_get_stride(s);
    for (int y = 0; y < h; ++y) {
        uint32_t* row = reinterpret_cast<uint32_t*>(data + size_t(y) * stride);
        for (int x = 0; x < w; ++x) {
            const uint32_t c = rgba[size_t(y) * w + x];
            // Each channel is scaled by alpha with integer division, which rounds down: 180 at
            // alpha 127 becomes 89. Red and blue also trade places, since Cairo keeps red in bits
            // 16 to 23.
            const uint32_t a = c >> 24, r = (c & 0xFF) * a / 255, g = ((c >> 8) & 0xFF) * a / 255,
                           b = ((c >> 16) & 0xFF) * a / 255;
            row[x] = (a << 24) | (r << 16) | (g << 8) | b;
        }
    }
    cairo_surface_mark_dirty(s);
    return s;
}

void BM_CairoFrame(benchmark::State& state) {
    const Scene& s = scene();
    cairo_surface_t* target = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kWidth, kHeight);
    cairo_surface_t* atlas = premultipliedSurface(s.atlasPixels, kAtlasSize, kAtlasSize);
    cairo_surface_t* background = premultipliedSurface(s.backgroundPixels, kBackgroundW, kBackgroundH);
    cairo_t* cr = cairo_create(target);
    for (auto _ : state) {
        // SOURCE replaces whatever the last frame left with opaque black; OVER is put back before
        // anything is blended.
        cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
        cairo_set_source_rgba(cr, 0, 0, 0, 1);
        cairo_paint(cr);
        cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
        // The matching restore undoes the scale. Without the pair the zoom would build up, to 0.36
        // on the second frame.
        cairo_save(cr);
        cairo_scale(cr, kZoom, kZoom);
        cairo_set_source_surface(cr, background, 0, 0);
        cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_BILINEAR);
        cairo_paint(cr);
        for (const SpritePlacement& p : s.sprites) {
            const double sx = (p.sprite % kSpritesPerRow) * kSpritePitch, sy = (p.sprite / kSpritesPerRow) * kSpritePitch;
            // Shifts the whole atlas so that the wanted cell falls on the sprite's position, and
            // the rectangle then cuts it out. For cell 37 at (1000, 500) the atlas origin goes to
            // (300, 200).
            cairo_set_source_surface(cr, atlas, p.x - sx, p.y - sy);
            // The filter belongs to the source pattern, and setting a source surface makes a new
            // pattern, so it has to be set again for every sprite.
            cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_BILINEAR);
            cairo_rectangle(cr, p.x, p.y, kSprite, kSprite);
            cairo_fill(cr);
        }
        for (const RectPlacement& r : s.rects) {
            cairo_set_source_rgba(cr, r.r, r.g, r.b, r.a);
            cairo_rectangle(cr, r.x, r.y, r.w, r.h);
            cairo_fill(cr);
        }
        cairo_restore(cr);
        // Finishes any pending drawing before the pixel memory is read directly.
        cairo_surface_flush(target);
        benchmark::DoNotOptimize(cairo_image_surface_get_data(target)[0]);
    }
    cairo_destroy(cr);
    cairo_surface_destroy(background);
    cairo_surface_destroy(atlas);
    cairo_surface_destroy(target);
}
BENCHMARK(BM_CairoFrame)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
