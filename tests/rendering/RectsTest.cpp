// SPDX-License-Identifier: GPL-3.0-or-later
// Textured and fixed-colour quads: trimmed sprites, texture-frame rules, alpha, copies, the
// per-frame-index marks and skipping while pipeline, texture or frame is missing.

#include <gtest/gtest.h>

#include "ImageFixtures.h"
#include "RenderingRig.h"
#include "ZVMetalViewRenderer.h"
#include "ZVTexture.h"
#include "ZVTexturedRect.h"
#include "foundation/MainQueue.h"
#include "shaders/ShaderTypes.h"

using namespace platform::gpu;

namespace {

// The renderer is configured before a test makes its quads, and the texture is finalized on the
// same device. Its size of 100 x 64 pixels is what the expected texture coordinates and the
// clamped texture frames are worked out from.
struct RectsTest : ::testing::Test {
    void SetUp() override {
        platform::MainQueue::shared().setMainThread();
        resources.write("E.xml", "<UI/>");
        renderer = ZVMetalViewRenderer::createWithXMLFile("E.xml", device, 0, screen);
        renderer->configure(view.get());
        texture = std::make_shared<ZVTexture>(fixtures::png(fixtures::solidImage(100, 64, 1, 2, 3)), "atlas");
        ASSERT_TRUE(texture->finalize(*device));
    }
    // Returns a reference into the quad's live pool memory for frame index i, not a snapshot: a
    // later refresh of that index shows through it.
    const TexturedRectRecord& record(const ZVTexturedRect& q, uint64_t i) {
        return *static_cast<const TexturedRectRecord*>(q.buffer()->data(i));
    }

    ResourceFolder resources;
    std::shared_ptr<TestScreen> screen = std::make_shared<TestScreen>();
    std::shared_ptr<Device> device = Device::createSystemDefaultDevice();
    std::shared_ptr<ZVMetalView> view = std::make_shared<ZVMetalView>(CGRectMake(0, 0, 64, 64), device);
    std::shared_ptr<ZVMetalViewRenderer> renderer;
    std::shared_ptr<ZVTexture> texture;
};

}  // namespace

TEST_F(RectsTest, TrimmedSpriteKeepsItsPlace) {
    // The last rectangle gives the trim offset (5, 10) and the untrimmed size 60 x 60. The frame
    // is 120 wide, so the scale is 120 / 60 = 2. The quad starts at (5 * 2, 10 * 2) = (10, 20) and
    // ends at (10 + 50 * 2, 20 + 40 * 2) = (110, 100). Texture coordinates are pixels over the
    // texture size: 50 / 100 and 40 / 64.
    auto q = ZVTexturedRect::create(renderer.get(), CGRectMake(0, 0, 120, 120), texture, CGRectMake(0, 0, 50, 40),
                                    CGRectMake(5, 10, 60, 60));
    ASSERT_NE(q, nullptr);
    q->setZPosition(3);
    q->refreshBeforeRender(0);
    const auto& r0 = record(*q, 0);
    EXPECT_EQ(r0.positions[0].x, 10);
    EXPECT_EQ(r0.positions[0].y, 20);
    EXPECT_EQ(r0.positions[5].x, 110);
    EXPECT_EQ(r0.positions[5].y, 100);
    EXPECT_EQ(r0.positions[5].z, 3);
    EXPECT_EQ(r0.positions[5].w, 1);
    EXPECT_FLOAT_EQ(r0.texCoords[5].x, 0.5f);
    EXPECT_FLOAT_EQ(r0.texCoords[5].y, 40.0f / 64);
    // Only index 0 was prepared; index 1 still holds the default until its own frame.
    EXPECT_EQ(record(*q, 1).positions[5].x, 1);
    q->refreshBeforeRender(1);
    EXPECT_EQ(record(*q, 1).positions[5].x, 110);

    // Untrimmed: the sprite fills its frame.
    auto plain = ZVTexturedRect::create(renderer.get(), CGRectMake(4, 6, 8, 10), texture, CGRectMake(0, 0, 10, 10), CGRect{});
    plain->refreshBeforeRender(0);
    EXPECT_EQ(record(*plain, 0).positions[0].x, 4);
    EXPECT_EQ(record(*plain, 0).positions[5].y, 16);
}

TEST_F(RectsTest, TextureFrameAndAlphaRules) {
    auto q = ZVTexturedRect::create(renderer.get(), CGRectMake(0, 0, 10, 10), texture, CGRectMake(0, 0, 10, 10), CGRect{});
    q->setTextureFrame(CGRectMake(-4, 0, 20, 10));
    EXPECT_EQ(q->textureFrame(), CGRectMake(0, 0, 24, 10));
    // The frame is cut at the texture's far edges: 100 - 90 leaves a width of 10, and 64 - 60
    // leaves a height of 4.
    q->setTextureFrame(CGRectMake(90, 60, 24, 10));
    EXPECT_EQ(q->textureFrame(), CGRectMake(90, 60, 10, 4));
    // Alpha is held to the range 0 to 1. The value 0.25 used next is exact in both float and
    // double, so it can be compared for equality.
    q->setAlpha(1.7f);
    EXPECT_EQ(q->alpha(), 1.0);
    q->setAlpha(-0.2f);
    EXPECT_EQ(q->alpha(), 0.0);
    q->setAlpha(0.25f);
    q->setRotated(true);
    q->refreshBeforeRender(0);
    EXPECT_EQ(record(*q, 0).alpha, 0.25f);

    // A copy takes over the texture frame and alpha but not the rotation. It needs a pool slot of
    // its own, or refreshing one quad would overwrite the other. Comparing poolOffset is enough
    // here because so few slots are in use that both lie in the first pool.
    auto copy = q->copy();
    ASSERT_NE(copy, nullptr);
    EXPECT_FALSE(copy->rotated());
    EXPECT_EQ(copy->textureFrame(), q->textureFrame());
    EXPECT_EQ(copy->alpha(), 0.25);
    EXPECT_NE(copy->buffer()->poolOffset(), q->buffer()->poolOffset());
}

TEST_F(RectsTest, MarksWaitForPipelineTextureAndFrame) {
    // A missing texture and an empty frame are accepted at creation, so a quad can be made first
    // and filled in later. Only a missing renderer makes create return null, as the end of the
    // test shows.
    auto q = ZVTexturedRect::create(renderer.get(), CGRect{}, nullptr, CGRectMake(0, 0, 10, 10), CGRect{});
    ASSERT_NE(q, nullptr);
    q->refreshBeforeRender(0);  // no texture, empty frame: nothing written
    EXPECT_EQ(record(*q, 0).positions[5].x, 1);
    // Once both are supplied, the same frame index that was skipped before gets its vertices,
    // replacing the default far corner at 1 with 30.
    q->setTexture(texture);
    q->setFrame(CGRectMake(0, 0, 30, 30));
    q->refreshBeforeRender(0);
    EXPECT_EQ(record(*q, 0).positions[5].x, 30);

    EXPECT_EQ(ZVTexturedRect::create(nullptr, CGRect{}, texture, CGRect{}, CGRect{}), nullptr);
    EXPECT_EQ(ZVFixedColorRect::create(nullptr, CGRect{}, ZVColor{}), nullptr);
}

TEST_F(RectsTest, FixedColourIgnoresTheColoursAlpha) {
    auto q = ZVFixedColorRect::create(renderer.get(), CGRectMake(1, 2, 3, 4), ZVColor{1, 0.5, 0.25, 0.5});
    ASSERT_NE(q, nullptr);
    // There is one colour buffer for both frame indices, while vertices and alpha have one for
    // each, as the index arguments below show.
    const auto* rgb = static_cast<const FixedColorRecord*>(q->colorBuffer()->contents());
    EXPECT_EQ(rgb->one, 1.0f);
    EXPECT_EQ(rgb->green, 0.5f);
    EXPECT_EQ(q->colorBuffer()->label(), "FixedColor Color");
    // The request for 2 is clamped to 1. The record then holds 1 and not 0.5, so the alpha of the
    // colour passed to create has no part in it.
    q->setAlpha(2);
    q->setZPosition(7);
    q->refreshBeforeRender(1);
    const auto* v = static_cast<const SixVertexRecord*>(q->vertexBuffer(1)->contents());
    // The far corner is origin plus size: 1 + 3 = 4 and 2 + 4 = 6.
    EXPECT_EQ(v->vertices[5].x, 4);
    EXPECT_EQ(v->vertices[5].y, 6);
    EXPECT_EQ(v->vertices[5].z, 7);
    EXPECT_EQ(static_cast<const AlphaRecord*>(q->alphaBuffer(1)->contents())->alpha, 1.0f);
    // Index 0 keeps the unit square until a frame of index 0 is prepared.
    EXPECT_EQ(static_cast<const SixVertexRecord*>(q->vertexBuffer(0)->contents())->vertices[5].x, 1);

    // One refused 16-byte allocation is enough for create to give up and return null, so callers
    // do not get a quad that lacks a buffer.
    device->setAllocationFailureHook([](size_t bytes) { return bytes == 16; });
    EXPECT_EQ(ZVFixedColorRect::create(renderer.get(), CGRectMake(1, 2, 3, 4), ZVColor{}), nullptr);
    device->setAllocationFailureHook(nullptr);
}
