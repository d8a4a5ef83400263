// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A small rig for drawing test triangles: vertices in window pixels, a colour or texture fragment.

#include <cstring>
#include <memory>
#include <vector>

#include "gpu/Gpu.h"
#include "gpu/Sampling.h"

namespace gputest {

using namespace platform::gpu;

// Draws small test triangles through the gpu layer and reads the result back pixel by pixel. A Rig
// owns the device, the queue and one colour and one depth target, and registers the vertex and
// fragment functions below by name in its library. A test takes pipeline() and pass() from it,
// makes an encoder, calls draw() and afterwards reads pixel() and depthAt(). The buffer indices 0
// and 1 are shared between draw() and pixelVertex, so a change to one needs the same change in the
// other.
struct TestVertex {
    float x, y, z;
    float r, g, b, a;
    float u, v;
};

// A pipeline of two library functions drawing BGRA with source-over blending and a depth buffer,
// as the panel's pipelines are set up.
inline RenderPipelineDescriptor blendedPipeline(Library& library, const char* vertex, const char* fragment) {
    RenderPipelineDescriptor d;
    d.vertexFunction = library.newFunction(vertex);
    d.fragmentFunction = library.newFunction(fragment);
    auto& ca = d.colorAttachments[0];
    ca.pixelFormat = PixelFormat::BGRA8Unorm;
    ca.blendingEnabled = true;
    // The same factors apply to colour and alpha, so source alpha is also multiplied by itself:
    // alpha 0.5 over an opaque target leaves 0.5 * 0.5 + 1 * 0.5 = 0.75.
    ca.sourceRGBBlendFactor = ca.sourceAlphaBlendFactor = BlendFactor::SourceAlpha;
    ca.destinationRGBBlendFactor = ca.destinationAlphaBlendFactor = BlendFactor::OneMinusSourceAlpha;
    d.depthAttachmentPixelFormat = PixelFormat::Depth32Float;
    return d;
}

// Buffer 0: TestVertex[], buffer 1: float[2] target size.
inline void pixelVertex(const VertexContext& ctx, uint32_t vid, uint32_t, VertexOut& out) {
    const auto* v = ctx.get<TestVertex>(0, size_t(vid) * sizeof(TestVertex));
    const auto* size = ctx.get<float[2]>(1);
    if (!v || !size) {
        // When either lookup gives null, w becomes 0 and the function returns before using the
        // pointers; the other outputs keep what they held.
        out.position[3] = 0;
        return;
    }
    // Pixels become clip space with y turned over, since row 0 is the top: on a 32 x 32 target the
    // point (8, 8) becomes (-0.5, 0.5).
    out.position[0] = 2.0f * v->x / (*size)[0] - 1.0f;
    out.position[1] = 1.0f - 2.0f * v->y / (*size)[1];
    out.position[2] = v->z;
    // With w at 1 the perspective divide changes nothing, so the varyings run linearly across the
    // triangle.
    out.position[3] = 1.0f;
    out.varyings[kVaryingColor] = v->r;
    out.varyings[kVaryingColor + 1] = v->g;
    out.varyings[kVaryingColor + 2] = v->b;
    out.varyings[kVaryingColor + 3] = v->a;
    out.varyings[kVaryingTexCoord] = v->u;
    out.varyings[kVaryingTexCoord + 1] = v->v;
}

inline void colorFragment(const FragmentContext&, const FragmentSpan& s, FragmentOutput& out) {
    for (int i = 0; i < s.count; ++i) {
        uint32_t c[4];
        // Each pixel is computed from the span's start, not from its neighbour, so rounding errors
        // do not add up. The colour is read from varyings 0 to 3.
        for (int k = 0; k < 4; ++k) c[k] = unitToByte(s.v[k] + s.dvdx[k] * float(i));
        out.color[i] = packRGBA(c[0], c[1], c[2], c[3]);
    }
}

inline void textureFragment(const FragmentContext& ctx, const FragmentSpan& s, FragmentOutput& out) {
    sampleSpan(ctx.textures[0], ctx.samplers[0], s, kVaryingTexCoord, out.color);
}

// Discards every pixel whose colour alpha is below one half.
inline void discardingFragment(const FragmentContext& ctx, const FragmentSpan& s, FragmentOutput& out) {
    // The colour must be written first, because the test below reads alpha from the top byte of
    // the packed pixel: 127 is discarded, 128 is kept.
    colorFragment(ctx, s, out);
    for (int i = 0; i < s.count; ++i)
        if ((out.color[i] >> 24) < 128) {
            // Both flags are only ever set here, so they must arrive cleared.
            out.discarded[i] = 1;
            out.anyDiscarded = true;
        }
}

struct Rig {
    std::shared_ptr<Device> device;
    std::shared_ptr<CommandQueue> queue;
    std::shared_ptr<Texture> color, depth;
    Library library;
    uint32_t width, height;

    explicit Rig(uint32_t w = 32, uint32_t h = 32, PixelFormat format = PixelFormat::BGRA8Unorm, unsigned threads = 1)
        : width(w), height(h) {
        device = Device::createSystemDefaultDevice(threads);
        queue = device->newCommandQueue();
        auto cd = TextureDescriptor::texture2D(format, w, h, false);
        cd.usage = TextureUsageRenderTarget;
        color = device->makeTexture(cd);
        auto dd = TextureDescriptor::texture2D(PixelFormat::Depth32Float, w, h, false);
        dd.usage = TextureUsageRenderTarget;
        depth = device->makeTexture(dd);
        // pipeline() finds these functions by name, so they are registered before a test can ask
        // for one.
        library.addFunction("pixelVertex", pixelVertex);
        library.addFunction("colorFragment", colorFragment);
        library.addFunction("textureFragment", textureFragment);
        library.addFunction("discardingFragment", discardingFragment);
    }

    std::shared_ptr<RenderPipelineState> pipeline(const char* fragment, bool blending = true,
                                                  BlendFactor src = BlendFactor::SourceAlpha,
                                                  BlendFactor dst = BlendFactor::OneMinusSourceAlpha) {
        RenderPipelineDescriptor d;
        d.vertexFunction = library.newFunction("pixelVertex");
        d.fragmentFunction = library.newFunction(fragment);
        auto& ca = d.colorAttachments[0];
        // The format follows the colour target, so a Rig made with another format gets a matching
        // pipeline.
        ca.pixelFormat = color->pixelFormat();
        ca.blendingEnabled = blending;
        ca.sourceRGBBlendFactor = ca.sourceAlphaBlendFactor = src;
        ca.destinationRGBBlendFactor = ca.destinationAlphaBlendFactor = dst;
        d.depthAttachmentPixelFormat = PixelFormat::Depth32Float;
        return device->makeRenderPipelineState(d);
    }

    RenderPassDescriptor pass(LoadAction load = LoadAction::Clear, ClearColor clear = {0, 0, 0, 1}) {
        RenderPassDescriptor p;
        p.colorAttachments[0].texture = color;
        p.colorAttachments[0].loadAction = load;
        p.colorAttachments[0].clearColor = clear;
        p.depthAttachment.texture = depth;
        // One load action serves both targets: with Load, a second pass keeps the earlier depths
        // as well as the colours.
        p.depthAttachment.loadAction = load;
        // The depth must be stored, or depthAt() would have nothing dependable to read after the
        // pass.
        p.depthAttachment.storeAction = StoreAction::Store;
        p.depthAttachment.clearDepth = 1.0;
        return p;
    }

    // Binds the vertices and the target size and draws them as a triangle list.
    void draw(RenderCommandEncoder& enc, const std::vector<TestVertex>& verts,
              PrimitiveType type = PrimitiveType::Triangle) {
        const float size[2] = {float(width), float(height)};
        // Every call makes its own buffer, so several draws in one pass do not overwrite each
        // other's vertices.
        auto buf = device->makeBuffer(verts.data(), verts.size() * sizeof(TestVertex), 0);
        enc.setVertexBuffer(buf, 0, 0);
        enc.setVertexBytes(size, sizeof size, 1);
        enc.drawPrimitives(type, 0, uint32_t(verts.size()));
    }

    // An axis-aligned rectangle as two triangles, one colour, one depth.
    static std::vector<TestVertex> rect(float x0, float y0, float x1, float y1, float z, float r, float g, float b,
                                        float a) {
        // The two triangles wind in opposite directions, so culling either face would remove half
        // of the rectangle.
        return {{x0, y0, z, r, g, b, a, 0, 0}, {x1, y0, z, r, g, b, a, 1, 0}, {x0, y1, z, r, g, b, a, 0, 1},
                {x1, y0, z, r, g, b, a, 1, 0}, {x0, y1, z, r, g, b, a, 0, 1}, {x1, y1, z, r, g, b, a, 1, 1}};
    }

    // Pixel (x, y) of the colour target as r, g, b, a (whatever the target's byte order).
    std::array<int, 4> pixel(uint32_t x, uint32_t y) const {
        // Rows are taken as tightly packed at 4 bytes a pixel: at width 32, pixel (1, 2) starts at
        // byte (2 * 32 + 1) * 4 = 260. Coordinates are not checked.
        const uint8_t* p = color->levelData(0) + (size_t(y) * width + x) * 4;
        if (color->pixelFormat() == PixelFormat::BGRA8Unorm) return {p[2], p[1], p[0], p[3]};
        return {p[0], p[1], p[2], p[3]};
    }
    float depthAt(uint32_t x, uint32_t y) const {
        float d;
        std::memcpy(&d, depth->levelData(0) + (size_t(y) * width + x) * 4, 4);
        return d;
    }
};

}  // namespace gputest
