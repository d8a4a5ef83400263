// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <cstring>

#include "GpuTestSupport.h"
#include "ShaderLibrary.h"
#include "ShaderTypes.h"
#include "gpu/Gpu.h"

using namespace platform::gpu;

namespace {

// The view transform for zoom 1, no offset, render scale 1 on a W x H view, built as the frame
// renderer builds it: content pixels map onto the view, y down, depth 1 - z / k.
TransformRecord viewTransform(float W, float H) {
    // k comes to H / 2 and is also the constant w, so the divide by w gives the view range. For 32
    // x 24, r is 0.75 and k is 12: x = 0 gives -12 / 12 = -1, x = 32 gives 12 / 12 = 1, and y = 24
    // gives -1, the bottom edge.
    const float r = H / W, h = r * 0.5f, k = h * W;
    TransformRecord t{};
    const float cols[4][4] = {{r, 0, 0, 0}, {0, -1, 0, 0}, {0, 0, -1, 0}, {-(h * W), h * W, k, k}};
    std::memcpy(t.columns, cols, sizeof cols);
    return t;
}

// One device with a small colour target and the matching transform, made anew by each test that
// draws. The members initialise in the order declared, so device must stay ahead of queue, which
// is made from it.
struct ShaderRig {
    std::shared_ptr<Device> device = Device::createSystemDefaultDevice();
    std::shared_ptr<CommandQueue> queue = device->newCommandQueue();
    std::shared_ptr<Library> library = newDefaultShaderLibrary();
    std::shared_ptr<Texture> color;
    std::shared_ptr<Buffer> transform;
    static constexpr uint32_t W = 32, H = 24;

    ShaderRig() {
        color = device->makeTexture(TextureDescriptor::texture2D(PixelFormat::BGRA8Unorm, W, H, false));
        const TransformRecord t = viewTransform(float(W), float(H));
        transform = device->makeBuffer(&t, sizeof t, 0);
    }
    std::shared_ptr<RenderPipelineState> pipeline(const char* vertex, const char* fragment) {
        return device->makeRenderPipelineState(gputest::blendedPipeline(*library, vertex, fragment));
    }
    // Each call clears the target to opaque black first, so nothing drawn by an earlier frame
    // shows in pixel(). The assertion needs a void function and on failure returns from here only:
    // the calling test carries on.
    void frame(const std::function<void(RenderCommandEncoder&)>& body) {
        RenderPassDescriptor pass;
        pass.colorAttachments[0].texture = color;
        pass.colorAttachments[0].loadAction = LoadAction::Clear;
        pass.colorAttachments[0].clearColor = {0, 0, 0, 1};
        auto cb = queue->commandBuffer();
        auto enc = cb->renderCommandEncoder(pass);
        body(*enc);
        enc->endEncoding();
        cb->commit();
        ASSERT_EQ(cb->status(), CommandBufferStatus::Completed);
    }
    std::array<int, 4> pixel(uint32_t x, uint32_t y) const {
        // Rows are W * 4 bytes with no padding, so pixel (10, 10) starts at byte (10 * 32 + 10) *
        // 4 = 1320. The target stores blue first; the result is reordered to red, green, blue,
        // alpha.
        const uint8_t* p = color->levelData(0) + (size_t(y) * W + x) * 4;
        return {p[2], p[1], p[0], p[3]};
    }
};

// Writes six vertices, so v must have room for them. The two triangles share the diagonal from
// (x1, y0) to (x0, y1) and wind in opposite directions, so a pipeline that culls one side would
// lose half the quad.
void setQuad(ShaderFloat4* v, float x0, float y0, float x1, float y1, float z) {
    const float c[6][2] = {{x0, y0}, {x1, y0}, {x0, y1}, {x1, y0}, {x0, y1}, {x1, y1}};
    for (int i = 0; i < 6; ++i) v[i] = ShaderFloat4{c[i][0], c[i][1], z, 1};
}

}  // namespace

TEST(ShaderLibrary, HoldsEveryPipelineFunctionAndEveryPipelineBuilds) {
    const auto& names = shaderFunctionNames();
    EXPECT_EQ(names.size(), 19u);
    ShaderRig rig;
    for (const auto& n : names) EXPECT_TRUE(rig.library->newFunction(n)) << n;
    // The pairs use 8 vertex and 11 fragment functions, 19 in all, the same as the count expected
    // above. widgetVertex serves four of them. A new function changes that count and needs a pair
    // here to be built.
    const char* pipelines[][2] = {
        {"texturedRectVertex", "texturedRectFragment"}, {"fixedColorRectVertex", "fixedColorRectFragment"},
        {"wireVertex", "wireFragment"},                 {"busyVertex", "busyFragment"},
        {"widgetVertex", "widgetFragment"},             {"widgetVertex", "knobFragment"},
        {"widgetVertex", "glowFragment"},               {"widgetVertexSolid", "widgetFragmentSolid"},
        {"widgetVertex", "widgetFragmentAudioGraph"},   {"widgetVertexSpline", "widgetFragmentSpline"},
        {"textRectVertex", "textRectFragment"},
    };
    for (const auto& p : pipelines) {
        auto state = rig.pipeline(p[0], p[1]);
        ASSERT_TRUE(state) << p[0] << " / " << p[1];
        // Drawn with nothing bound, every function declines quietly.
        rig.frame([&](RenderCommandEncoder& e) {
            e.setRenderPipelineState(state);
            e.drawPrimitives(PrimitiveType::Triangle, 0, 6);
        });
        EXPECT_EQ(rig.pixel(10, 10), (std::array<int, 4>{0, 0, 0, 255})) << p[1];
    }
    EXPECT_FALSE(rig.pipeline("texturedRectFragment", "texturedRectVertex")) << "functions of the wrong kind";
}

TEST(ShaderLibrary, TexturedRectDrawsTheSpriteTimesItsAlphaWhereTheTransformPutsIt) {
    ShaderRig rig;
    auto atlas = rig.device->makeTexture(TextureDescriptor::texture2D(PixelFormat::RGBA8Unorm, 4, 4, false));
    // Left half red, right half green.
    std::vector<uint32_t> texels(16);
    // On a little-endian machine 0xFF0000FF is stored as FF 00 00 FF, which RGBA8 reads as opaque
    // red.
    for (int i = 0; i < 16; ++i) texels[i] = (i % 4) < 2 ? 0xFF0000FFu : 0xFF00FF00u;
    atlas->replaceRegion(Region::make2D(0, 0, 4, 4), 0, texels.data(), 16);
    TexturedRectRecord rec = defaultTexturedRectRecord();
    // Pixels are covered by their centres: column 8 (centre 8.5) is the first inside and column 24
    // (24.5) the first outside, likewise rows 4 and 20. The probes below sit on either side of
    // these edges.
    setQuad(rec.positions, 8, 4, 24, 20, 0);
    rec.alpha = 0.5f;
    auto buf = rig.device->makeBuffer(&rec, sizeof rec, ResourceCPUCacheModeWriteCombined);
    auto pipe = rig.pipeline("texturedRectVertex", "texturedRectFragment");
    rig.frame([&](RenderCommandEncoder& e) {
        e.setRenderPipelineState(pipe);
        e.setVertexBuffer(buf, 0, 0);
        e.setVertexBuffer(rig.transform, 0, 1);
        e.setFragmentTexture(atlas, 0);
        e.drawPrimitives(PrimitiveType::Triangle, 0, 6);
    });
    EXPECT_EQ(rig.pixel(7, 10), (std::array<int, 4>{0, 0, 0, 255}));
    EXPECT_EQ(rig.pixel(8, 4)[0], 128);    // red at half alpha over black
    EXPECT_EQ(rig.pixel(23, 19)[1], 128);  // green
    EXPECT_EQ(rig.pixel(24, 10), (std::array<int, 4>{0, 0, 0, 255}));
    EXPECT_EQ(rig.pixel(10, 20), (std::array<int, 4>{0, 0, 0, 255}));
}

TEST(ShaderLibrary, FixedColourRectIgnoresTheColoursAlphaAndUsesItsAlphaBuffer) {
    ShaderRig rig;
    SixVertexRecord verts = defaultSixVertexRecord();
    setQuad(verts.vertices, 0, 0, 16, 12, 0);
    const FixedColorRecord color{0, 0, 1, 1};
    auto pipe = rig.pipeline("fixedColorRectVertex", "fixedColorRectFragment");
    // The second pass expects 255 * 0.25 = 63.75, hence the tolerance of 1 for rounding. It also
    // relies on frame() clearing the full blue left by the first.
    for (float alpha : {1.0f, 0.25f}) {
        const AlphaRecord a{alpha};
        rig.frame([&](RenderCommandEncoder& e) {
            e.setRenderPipelineState(pipe);
            e.setVertexBytes(&verts, sizeof verts, 0);
            e.setVertexBytes(&color, sizeof color, 1);
            e.setVertexBytes(&a, sizeof a, 2);
            // The transform goes in slot 3 here, after vertices, colour and alpha; the textured
            // rectangle takes it in slot 1.
            e.setVertexBuffer(rig.transform, 0, 3);
            e.drawPrimitives(PrimitiveType::Triangle, 0, 6);
        });
        EXPECT_NEAR(rig.pixel(5, 5)[2], 255 * alpha, 1) << alpha;
        EXPECT_EQ(rig.pixel(16, 5)[2], 0);
    }
}

TEST(ShaderLibrary, DefaultRecordsMatchTheirContract) {
    const TexturedRectRecord t = defaultTexturedRectRecord();
    // With the corner order of setQuad, index 5 is the (x1, y1) corner and index 2 is (x0, y1),
    // where the texture's y is already 1.
    EXPECT_EQ(t.positions[5].x, 1.0f);
    EXPECT_EQ(t.positions[5].w, 1.0f);
    EXPECT_EQ(t.texCoords[2].y, 1.0f);
    EXPECT_EQ(t.alpha, 1.0f);
    const WidgetUniforms w = defaultWidgetUniforms();
    EXPECT_EQ(w.size.x, 1.0f);
    EXPECT_EQ(w.zoom, 1.0f);
    EXPECT_EQ(w.layerCount, 0);
    EXPECT_EQ(defaultSolidUniforms().center.y, 0.5f);
    EXPECT_EQ(defaultSixVertexRecord().vertices[3].w, 1.0f);
}
