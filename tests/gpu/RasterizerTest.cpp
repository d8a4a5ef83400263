// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <algorithm>
#include <functional>
#include <random>
#include <string>
#include <utility>

#include "GpuTestSupport.h"
#include "foundation/ResourceBundle.h"
#include "gpu/Image.h"
#include "gpu/Rasterizer.h"

using namespace gputest;

namespace {

// Drives the GPU device through its public interface and checks the bytes that come out: coverage,
// blending, depth, texture sampling, command buffer states, layer drawables and PNG output. The
// drawing tests build a Rig, take a pipeline from it, record draws through run and then read
// colour or depth back from the rig's targets. run commits and requires the Completed status, so a
// test may read its target as soon as run returns. The sampling and blending tests at the end skip
// command buffers and call the span routines directly, comparing them with a reference or with a
// differently capped run of the same routine.
void run(Rig& rig, const RenderPassDescriptor& pass, const std::function<void(RenderCommandEncoder&)>& body) {
    auto cb = rig.queue->commandBuffer();
    auto enc = cb->renderCommandEncoder(pass);
    // A failed ASSERT returns only from the function it stands in, so a null encoder leaves run
    // here and the calling test goes on to its own checks.
    ASSERT_TRUE(enc);
    body(*enc);
    // The encoder has to be closed before the commit: a buffer committed with an open encoder ends
    // in the Error status, which the check below would report.
    enc->endEncoding();
    cb->commit();
    // There is no wait between commit and this check, because the work is expected to be finished
    // when commit returns.
    ASSERT_EQ(cb->status(), CommandBufferStatus::Completed) << (cb->error() ? cb->error()->description : "");
}

}  // namespace

// A fan of triangles with fractional corners, drawn additively: every pixel whose centre lies inside
// the polygon is drawn exactly once, pixels outside never, whatever edge they sit on.
TEST(Rasterizer, SharedEdgesCoverEachPixelExactlyOnce) {
    // The centre stays within 18 to 22 and the radius below 17, so the corners lie between 1 and
    // 39 and the whole polygon fits the 40 by 40 target without clipping.
    Rig rig(40, 40);
    // Both blend factors are One, so each triangle that covers a pixel adds its colour to what is
    // stored there.
    auto pipe = rig.pipeline("colorFragment", true, BlendFactor::One, BlendFactor::One);
    // A fixed seed makes the same polygons on each run, so a failing trial number can be
    // reproduced.
    std::mt19937 rng(7);
    for (int trial = 0; trial < 20; ++trial) {
        const double cx = 20.0 + std::uniform_real_distribution<double>(-2, 2)(rng);
        const double cy = 20.0 + std::uniform_real_distribution<double>(-2, 2)(rng);
        std::vector<std::pair<double, double>> poly;
        // Corners on a circle at random angles: a convex polygon, so that "inside" is simple to tell.
        const double r = std::uniform_real_distribution<double>(10, 17)(rng);
        double angle = std::uniform_real_distribution<double>(0, 0.5)(rng);
        // Stopping 0.3 short of a full turn keeps the last corner clear of the first. The closing
        // gap is at most 0.3 + 0.9 + 0.5 = 1.7 radians, less than half a turn, so the centre stays
        // inside the polygon and the fan has no reversed triangle.
        while (angle < 2 * M_PI - 0.3) {
            // Corners on the 1/256 grid, as the rasterizer snaps them.
            poly.emplace_back(std::round((cx + r * std::cos(angle)) * 256) / 256,
                              std::round((cy + r * std::sin(angle)) * 256) / 256);
            angle += std::uniform_real_distribution<double>(0.2, 0.9)(rng);
        }
        // One step of an 8-bit channel. With a target cleared to zero the stored byte is then the
        // number of times the pixel was drawn: 0 outside, 1 inside, 2 where two triangles both
        // claimed a shared edge.
        const float one = 1.0f / 255.0f;
        std::vector<TestVertex> verts;
        // Unlike the corners, the centre is not rounded to the grid here. Each triangle gets the
        // identical value, so the inner edges still match, and the centre plays no part in the
        // inside test.
        const TestVertex centre{float(cx), float(cy), 0, one, one, one, one, 0, 0};
        for (size_t i = 0; i < poly.size(); ++i) {
            const auto& p = poly[i];
            // The modulo joins the last corner to the first, which closes the fan.
            const auto& q = poly[(i + 1) % poly.size()];
            verts.push_back(centre);
            verts.push_back({float(p.first), float(p.second), 0, one, one, one, one, 0, 0});
            verts.push_back({float(q.first), float(q.second), 0, one, one, one, one, 0, 0});
        }
        run(rig, rig.pass(LoadAction::Clear, {0, 0, 0, 0}), [&](RenderCommandEncoder& e) {
            e.setRenderPipelineState(pipe);
            rig.draw(e, verts);
        });
        // Signed distance of a point to the polygon's edges (positive inside; the polygon turns with
        // growing angle, clockwise on a y-down screen).
        auto inside = [&](double x, double y) {
            // Starts above any distance that can occur in the target, so the first edge always
            // replaces it.
            double d = 1e9;
            for (size_t i = 0; i < poly.size(); ++i) {
                const auto& p = poly[i];
                const auto& q = poly[(i + 1) % poly.size()];
                const double ex = q.first - p.first, ey = q.second - p.second;
                // The cross product divided by the edge length is the distance to the edge's line,
                // and the minimum over the edges decides. For an edge from (0,0) to (10,0) and the
                // point (5,2) it is (10*2 - 0*5) / 10 = 2, so positive means inside.
                d = std::min(d, (ex * (y - p.second) - ey * (x - p.first)) / std::hypot(ex, ey));
            }
            return d;
        };
        for (uint32_t y = 0; y < rig.height; ++y)
            for (uint32_t x = 0; x < rig.width; ++x) {
                const int r = rig.pixel(x, y)[0];
                // The limit of one draw holds for each pixel, including those whose centre lies
                // right on an edge and which neither of the two checks below covers.
                ASSERT_LE(r, 1) << "pixel " << x << "," << y << " drawn twice, trial " << trial;
                const double d = inside(x + 0.5, y + 0.5);
                // Centres within a thousandth of a pixel of the outline are left out, since
                // rounding may put them on either side. Inner edges are far from this band except
                // near the corners, so gaps along them are still caught.
                if (d > 1e-3) {
                    ASSERT_EQ(r, 1) << "gap at " << x << "," << y << " trial " << trial;
                }
                if (d < -1e-3) {
                    ASSERT_EQ(r, 0) << "outside pixel drawn " << x << "," << y;
                }
            }
    }
}

// A pixel belongs to the rectangle when its centre does. Column 2 has its centre at 2.5 and is in,
// column 10 has its centre at 10.5 and is out, so edges on whole coordinates must give exactly 8
// by 4 pixels.
TEST(Rasterizer, PixelAlignedRectangleCoversExactlyItsPixels) {
    Rig rig(16, 16);
    auto pipe = rig.pipeline("colorFragment");
    run(rig, rig.pass(), [&](RenderCommandEncoder& e) {
        e.setRenderPipelineState(pipe);
        rig.draw(e, Rig::rect(2, 3, 10, 7, 0, 1, 1, 1, 1));
    });
    for (uint32_t y = 0; y < 16; ++y)
        for (uint32_t x = 0; x < 16; ++x)
            EXPECT_EQ(rig.pixel(x, y)[0], (x >= 2 && x < 10 && y >= 3 && y < 7) ? 255 : 0) << x << "," << y;
}

// Two triangles share the diagonal and carry the same colour ramps, so the values must run on
// across it without a step.
TEST(Rasterizer, VaryingsInterpolateAffinely) {
    Rig rig(32, 32);
    auto pipe = rig.pipeline("colorFragment");
    // Red grows to the right, green downwards.
    std::vector<TestVertex> v = {{0, 0, 0, 0, 0, 0, 1, 0, 0},   {32, 0, 0, 1, 0, 0, 1, 0, 0},
                                 {0, 32, 0, 0, 1, 0, 1, 0, 0},  {32, 0, 0, 1, 0, 0, 1, 0, 0},
                                 {0, 32, 0, 0, 1, 0, 1, 0, 0},  {32, 32, 0, 1, 1, 0, 1, 0, 0}};
    run(rig, rig.pass(), [&](RenderCommandEncoder& e) {
        e.setRenderPipelineState(pipe);
        rig.draw(e, v);
    });
    // A step of 3 samples pixels on both sides of the diagonal without visiting all 1024.
    for (uint32_t y = 0; y < 32; y += 3)
        for (uint32_t x = 0; x < 32; x += 3) {
            auto p = rig.pixel(x, y);
            // Varyings are taken at the pixel centre, hence the half: column 0 expects 0.5 / 32 *
            // 255 = 3.98 and column 30 expects 243.05. The tolerance leaves room for rounding to a
            // whole byte.
            EXPECT_NEAR(p[0], (x + 0.5) / 32 * 255, 1.01) << x << "," << y;
            EXPECT_NEAR(p[1], (y + 0.5) / 32 * 255, 1.01) << x << "," << y;
        }
}

// Taken in plain order, the corners 0,1,2 and 1,2,3 of this strip turn in opposite directions. The
// strip has to flip the second triangle, or culling would remove one half of the square and keep
// the other.
TEST(Rasterizer, TriangleStripDrawsBothTriangles) {
    Rig rig(8, 8);
    auto pipe = rig.pipeline("colorFragment");
    std::vector<TestVertex> v = {{0, 0, 0, 1, 1, 1, 1, 0, 0}, {8, 0, 0, 1, 1, 1, 1, 0, 0},
                                 {0, 8, 0, 1, 1, 1, 1, 0, 0}, {8, 8, 0, 1, 1, 1, 1, 0, 0}};
    run(rig, rig.pass(), [&](RenderCommandEncoder& e) {
        e.setRenderPipelineState(pipe);
        e.setCullMode(CullMode::Back);  // odd strip triangles keep the strip's winding
        rig.draw(e, v, PrimitiveType::TriangleStrip);
    });
    int covered = 0;
    for (uint32_t y = 0; y < 8; ++y)
        for (uint32_t x = 0; x < 8; ++x) covered += rig.pixel(x, y)[0] == 255;
    // Which winding counts as front is left open here. A count strictly between 0 and 64 would
    // mean that the two triangles were judged differently.
    EXPECT_TRUE(covered == 64 || covered == 0);  // both triangles share one winding: all or none culled
    run(rig, rig.pass(), [&](RenderCommandEncoder& e) {
        e.setRenderPipelineState(pipe);
        e.setCullMode(CullMode::Front);
        rig.draw(e, v, PrimitiveType::TriangleStrip);
    });
    int covered2 = 0;
    for (uint32_t y = 0; y < 8; ++y)
        for (uint32_t x = 0; x < 8; ++x) covered2 += rig.pixel(x, y)[0] == 255;
    // Back and front culling must complement each other. If culling were ignored the sum would be
    // 128, and if both modes dropped the square it would be 0.
    EXPECT_EQ(covered + covered2, 64);
}

// The two texels span eight pixels, so their centres fall at screen positions 2 and 6. Between
// those the result is a ramp, beyond them the edge texel is repeated.
TEST(Rasterizer, BilinearMagnificationClampsToEdge) {
    Rig rig(8, 8);
    auto tex = rig.device->makeTexture(TextureDescriptor::texture2D(PixelFormat::RGBA8Unorm, 2, 2, false));
    // Black then white, with both rows alike, so the result depends on x only. The pitch of 8
    // bytes passed below is two texels of four bytes.
    const uint8_t px[16] = {0, 0, 0, 255, 255, 255, 255, 255, 0, 0, 0, 255, 255, 255, 255, 255};
    ASSERT_TRUE(tex->replaceRegion(Region::make2D(0, 0, 2, 2), 0, px, 8));
    SamplerDescriptor sd;
    sd.minFilter = sd.magFilter = SamplerMinMagFilter::Linear;
    auto sampler = rig.device->makeSamplerState(sd);
    auto pipe = rig.pipeline("textureFragment");
    run(rig, rig.pass(), [&](RenderCommandEncoder& e) {
        e.setRenderPipelineState(pipe);
        e.setFragmentTexture(tex, 0);
        e.setFragmentSamplerState(sampler, 0);
        rig.draw(e, Rig::rect(0, 0, 8, 8, 0, 0, 0, 0, 1));
    });
    // Texel position is (x + 0.5) / 8 * 2 - 0.5. Pixel 2 gives 0.125, so 0.125 * 255 = 32, and
    // pixel 3 gives 0.375, so 96. Pixel 0 gives -0.375 and clamps to black; wrapping round would
    // mix in white and give about 96 instead.
    const int expected[8] = {0, 0, 32, 96, 159, 223, 255, 255};
    for (uint32_t x = 0; x < 8; ++x) EXPECT_NEAR(rig.pixel(x, 4)[0], expected[x], 2) << x;
}

// Each level has one flat colour, so the colour read back tells which level was sampled and, for a
// mix, in what share.
TEST(Rasterizer, MipLevelFollowsTheScale) {
    Rig rig(16, 16);
    auto tex = rig.device->makeTexture(TextureDescriptor::texture2D(PixelFormat::RGBA8Unorm, 16, 16, true));
    // The chain for 16 by 16 is 16, 8, 4, 2 and 1. levelColor and the loop below depend on this
    // count.
    ASSERT_EQ(tex->mipmapLevelCount(), 5u);
    // The lowest byte is red and the highest is alpha, so the first three levels are red, green
    // and blue. The two smallest are white, which would show up in every channel if the level
    // choice went too far.
    const uint32_t levelColor[5] = {0xFF0000FFu, 0xFF00FF00u, 0xFFFF0000u, 0xFFFFFFFFu, 0xFFFFFFFFu};
    for (uint32_t l = 0; l < 5; ++l) {
        std::vector<uint32_t> fill(size_t(tex->levelWidth(l)) * tex->levelHeight(l), levelColor[l]);
        tex->replaceRegion(Region::make2D(0, 0, tex->levelWidth(l), tex->levelHeight(l)), l, fill.data(),
                           tex->levelWidth(l) * 4);
    }
    // The level of detail is log2(16 * uMax / size), the number of texels per pixel as a power of
    // two. Size 8 with uMax 1 gives 2 texels and level 1; with uMax 1.414 it gives 2.83 texels and
    // level 1.5.
    struct Case {
        float size, uMax;  // quad size in pixels, texture coordinate range
        SamplerMipFilter mip;
        std::array<int, 3> rgb;
    } cases[] = {
        {16, 1, SamplerMipFilter::Linear, {255, 0, 0}},        // lod 0
        {8, 1, SamplerMipFilter::Linear, {0, 255, 0}},         // lod 1
        {4, 1, SamplerMipFilter::Linear, {0, 0, 255}},         // lod 2
        {8, 1.41421356f, SamplerMipFilter::Linear, {0, 128, 128}},  // lod 1.5: half level 1, half level 2
        {8, 1.41421356f, SamplerMipFilter::Nearest, {0, 0, 255}},   // rounds to level 2
        {8, 1, SamplerMipFilter::NotMipmapped, {255, 0, 0}},
    };
    for (const Case& c : cases) {
        SamplerDescriptor sd;
        sd.minFilter = sd.magFilter = SamplerMinMagFilter::Linear;
        sd.mipFilter = c.mip;
        auto sampler = rig.device->makeSamplerState(sd);
        auto pipe = rig.pipeline("textureFragment");
        auto quad = Rig::rect(0, 0, c.size, c.size, 0, 0, 0, 0, 1);
        for (auto& v : quad) {
            // Stretching the coordinates raises the texels per pixel without changing the quad's
            // size. At 1.414 the quad's far side runs past the texture, but the pixel that is read
            // has u = 1.5 / 8 * 1.414 = 0.27.
            v.u *= c.uMax;
            v.v *= c.uMax;
        }
        run(rig, rig.pass(), [&](RenderCommandEncoder& e) {
            e.setRenderPipelineState(pipe);
            e.setFragmentTexture(tex, 0);
            e.setFragmentSamplerState(sampler, 0);
            rig.draw(e, quad);
        });
        // Pixel (1,1) lies inside even the smallest quad of 4 by 4.
        auto p = rig.pixel(1, 1);
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(p[k], c.rgb[k], 2) << "size " << c.size << " channel " << k;
    }
}

// Every compare function, with writes on and off, against a stored depth of 0.5.
TEST(Rasterizer, DepthCompareFunctionsAndWrites) {
    Rig rig(8, 8);
    auto pipe = rig.pipeline("colorFragment");
    // This state only lays down the known depth of 0.5 before each tested draw, whatever was
    // stored before.
    DepthStencilDescriptor always;
    always.depthCompareFunction = CompareFunction::Always;
    always.depthWriteEnabled = true;
    auto writeAlways = rig.device->makeDepthStencilState(always);
    // Below, equal to and above the stored depth. All three are exact in binary floating point, so
    // the equality cases do not hang on rounding.
    const float incoming[] = {0.25f, 0.5f, 0.75f};
    for (uint32_t f = 0; f <= 7; ++f) {
        for (bool write : {false, true}) {
            for (float z : incoming) {
                DepthStencilDescriptor dd;
                // The number is cast straight to the enum, so the order of the enum's values and
                // the order of the pass table below have to stay in step.
                dd.depthCompareFunction = CompareFunction(f);
                dd.depthWriteEnabled = write;
                auto state = rig.device->makeDepthStencilState(dd);
                run(rig, rig.pass(), [&](RenderCommandEncoder& e) {
                    e.setRenderPipelineState(pipe);
                    e.setDepthStencilState(writeAlways);
                    rig.draw(e, Rig::rect(0, 0, 8, 8, 0.5f, 1, 0, 0, 1));  // red at 0.5
                    e.setDepthStencilState(state);
                    rig.draw(e, Rig::rect(0, 0, 8, 8, z, 0, 1, 0, 1));  // green at z
                });
                // Indexed by f, with z on the left as the incoming depth and 0.5 as the stored
                // one. For z = 0.25, entries 1, 3, 5 and 7 are true.
                const bool pass[8] = {false, z < 0.5f, z == 0.5f, z <= 0.5f, z > 0.5f, z != 0.5f, z >= 0.5f, true};
                const auto p = rig.pixel(3, 3);
                EXPECT_EQ(p[1], pass[f] ? 255 : 0) << "compare " << f << " z " << z;
                EXPECT_EQ(p[0], pass[f] ? 0 : 255) << "compare " << f << " z " << z;
                // Depth changes only when the comparison passes and writes are on. With writes off
                // a passing draw still replaces the colour, which the two checks above expect for
                // both values of write.
                EXPECT_FLOAT_EQ(rig.depthAt(3, 3), write && pass[f] ? z : 0.5f) << "compare " << f << " z " << z;
            }
        }
    }
}

// The second draw lies farther away, 0.9 against 0.1. It can only win if no depth test takes
// place, and the depth can only still be 1.0 if neither draw wrote it.
TEST(Rasterizer, WithoutDepthStateLaterDrawsCoverAndDepthStaysCleared) {
    Rig rig(8, 8);
    auto pipe = rig.pipeline("colorFragment");
    run(rig, rig.pass(), [&](RenderCommandEncoder& e) {
        e.setRenderPipelineState(pipe);
        rig.draw(e, Rig::rect(0, 0, 8, 8, 0.1f, 1, 0, 0, 1));
        rig.draw(e, Rig::rect(0, 0, 8, 8, 0.9f, 0, 0, 1, 1));
    });
    EXPECT_EQ(rig.pixel(4, 4)[2], 255);
    EXPECT_EQ(rig.depthAt(4, 4), 1.0f);
}

TEST(Rasterizer, SourceOverBlendingAndBlendingOff) {
    // For the blended case alpha is 0.5 * 0.5 + 1 * 0.5 = 0.75, or 191. With blending off the
    // source is stored as it is, so its alpha of 0.5 appears as 128.
    struct Case {
        bool blending;
        std::array<int, 4> rgba;
    } cases[] = {
        // red at alpha 0.5 over opaque blue: colour mixes, alpha = a*a + 1*(1-a)
        {true, {128, 0, 127, 191}},
        {false, {255, 0, 0, 128}},
    };
    for (const Case& c : cases) {
        // The same expected values serve both formats because rig.pixel is read as red, green,
        // blue, alpha whatever the byte order of the target.
        for (PixelFormat fmt : {PixelFormat::BGRA8Unorm, PixelFormat::RGBA8Unorm}) {
            Rig rig(8, 8, fmt);
            auto pipe = rig.pipeline("colorFragment", c.blending);
            run(rig, rig.pass(LoadAction::Clear, {0, 0, 1, 1}), [&](RenderCommandEncoder& e) {
                e.setRenderPipelineState(pipe);
                rig.draw(e, Rig::rect(0, 0, 8, 8, 0, 1, 0, 0, 0.5f));
            });
            const auto p = rig.pixel(2, 2);
            for (int k = 0; k < 4; ++k) EXPECT_NEAR(p[k], c.rgba[k], 1) << "blending " << c.blending << " channel " << k;
        }
    }
}

// Runs of every width from 1 to 19, one row each, rows crossing the rasterizer's row chunks: every
// covered pixel is blended, and none beside the run is touched (short vector tails are masked).
TEST(Rasterizer, BlendedRunsOfAnyWidthTouchOnlyTheirPixels) {
    for (PixelFormat fmt : {PixelFormat::BGRA8Unorm, PixelFormat::RGBA8Unorm}) {
        Rig rig(32, 40, fmt);
        auto pipe = rig.pipeline("colorFragment");
        run(rig, rig.pass(LoadAction::Clear, {0, 0, 1, 1}), [&](RenderCommandEncoder& e) {
            e.setRenderPipelineState(pipe);
            // The run of width w sits alone on row 2 * w and starts at column 3, so the start is
            // not on a multiple of a vector's width. The odd rows and the columns beside each run
            // stay empty to show stray writes.
            for (int w = 1; w <= 19; ++w) rig.draw(e, Rig::rect(3, float(2 * w), float(3 + w), float(2 * w + 1), 0, 1, 0, 0, 0.5f));
        });
        for (uint32_t y = 0; y < rig.height; ++y)
            for (uint32_t x = 0; x < rig.width; ++x) {
                const int w = int(y) / 2;
                // Undoes the layout used for drawing: row 10 holds the run of width 5, which
                // covers columns 3 to 7, and row 11 must be untouched.
                const bool covered = y % 2 == 0 && w >= 1 && w <= 19 && int(x) >= 3 && int(x) < 3 + w;
                const std::array<int, 4> want = covered ? std::array<int, 4>{128, 0, 127, 191} : std::array<int, 4>{0, 0, 255, 255};
                // An exact match is required here, without tolerance, so a run's masked tail must
                // round just as its full vectors do.
                ASSERT_EQ(rig.pixel(x, y), want) << "pixel " << x << "," << y;
            }
    }
}

// Triangles of one draw with the same attribute planes are drawn together row by row; when they
// overlap, the overlap is still blended once per triangle, in order, as separate draws would.
TEST(Rasterizer, OverlappingTrianglesOfOneDrawBlendLikeSeparateDraws) {
    const auto quad = Rig::rect(2.5f, 1.5f, 13.0f, 11.0f, 0, 1, 0, 0, 0.5f);
    // The first triangle goes in twice and the quad's other triangle follows once, nine vertices
    // in all, so one draw contains both an exact overlap and a shared diagonal.
    std::vector<TestVertex> twice(quad.begin(), quad.begin() + 3);
    twice.insert(twice.end(), quad.begin(), quad.begin() + 3);
    twice.insert(twice.end(), quad.begin() + 3, quad.end());
    Rig together(16, 16), apart(16, 16);
    auto p1 = together.pipeline("colorFragment"), p2 = apart.pipeline("colorFragment");
    run(together, together.pass(LoadAction::Clear, {0, 0, 1, 1}), [&](RenderCommandEncoder& e) {
        e.setRenderPipelineState(p1);
        together.draw(e, twice);
    });
    run(apart, apart.pass(LoadAction::Clear, {0, 0, 1, 1}), [&](RenderCommandEncoder& e) {
        e.setRenderPipelineState(p2);
        // Sends the same nine vertices three at a time and in the same order, so the only
        // difference from the other rig is how the triangles are grouped into draws.
        for (size_t i = 0; i < twice.size(); i += 3) apart.draw(e, {twice[i], twice[i + 1], twice[i + 2]});
    });
    int overlapped = 0;
    for (uint32_t y = 0; y < 16; ++y)
        for (uint32_t x = 0; x < 16; ++x) {
            ASSERT_EQ(together.pixel(x, y), apart.pixel(x, y)) << "pixel " << x << "," << y;
            overlapped += together.pixel(x, y)[3] > 191;
        }
    EXPECT_GT(overlapped, 10);
}

TEST(Rasterizer, DiscardedPixelsWriteNeitherColourNorDepth) {
    Rig rig(8, 8);
    auto pipe = rig.pipeline("discardingFragment", false);
    // With Always and writes on, the depth test lets each pixel through. Discarding is then the
    // only thing that can leave the depth at its cleared value.
    DepthStencilDescriptor dd;
    dd.depthCompareFunction = CompareFunction::Always;
    dd.depthWriteEnabled = true;
    auto state = rig.device->makeDepthStencilState(dd);
    // Alpha runs from 0 at the left to 1 at the right: the left half is discarded.
    std::vector<TestVertex> v = {{0, 0, 0.3f, 1, 1, 1, 0, 0, 0}, {8, 0, 0.3f, 1, 1, 1, 1, 0, 0},
                                 {0, 8, 0.3f, 1, 1, 1, 0, 0, 0}, {8, 0, 0.3f, 1, 1, 1, 1, 0, 0},
                                 {0, 8, 0.3f, 1, 1, 1, 0, 0, 0}, {8, 8, 0.3f, 1, 1, 1, 1, 0, 0}};
    run(rig, rig.pass(), [&](RenderCommandEncoder& e) {
        e.setRenderPipelineState(pipe);
        e.setDepthStencilState(state);
        rig.draw(e, v);
    });
    // Alpha is 1.5 / 8 = 0.19 at column 1 and 6.5 / 8 = 0.81 at column 6. Both are well away from
    // the middle, so the checks do not hang on how the threshold itself is treated.
    EXPECT_EQ(rig.pixel(1, 4)[0], 0);
    EXPECT_EQ(rig.depthAt(1, 4), 1.0f);
    EXPECT_EQ(rig.pixel(6, 4)[0], 255);
    EXPECT_FLOAT_EQ(rig.depthAt(6, 4), 0.3f);
}

// The green triangle comes first and the invalid ones are red and opaque, so any pixel drawn from
// a bad corner would overwrite green and fail the loop at the end.
TEST(Rasterizer, HugeAndInvalidGeometryIsClippedOrDropped) {
    Rig rig(16, 16);
    auto pipe = rig.pipeline("colorFragment");
    const float nan = std::nanf("");
    run(rig, rig.pass(), [&](RenderCommandEncoder& e) {
        e.setRenderPipelineState(pipe);
        // A triangle far larger than the guard band: covers the whole target after clipping.
        rig.draw(e, {{-1e6f, -1e6f, 0, 0, 1, 0, 1, 0, 0}, {3e6f, -1e6f, 0, 0, 1, 0, 1, 0, 0}, {-1e6f, 3e6f, 0, 0, 1, 0, 1, 0, 0}});
        // NaN and infinite corners: dropped.
        rig.draw(e, {{nan, 0, 0, 1, 0, 0, 1, 0, 0}, {16, 0, 0, 1, 0, 0, 1, 0, 0}, {0, 16, 0, 1, 0, 0, 1, 0, 0}});
        rig.draw(e, {{0, 0, 0, 1, 0, 0, 1, 0, 0}, {INFINITY, 0, 0, 1, 0, 0, 1, 0, 0}, {0, 16, 0, 1, 0, 0, 1, 0, 0}});
    });
    for (uint32_t y = 0; y < 16; ++y)
        for (uint32_t x = 0; x < 16; ++x) ASSERT_EQ(rig.pixel(x, y)[1], 255) << x << "," << y;
    EXPECT_EQ(rig.pixel(3, 3)[0], 0);
}

// Splitting a pass over threads gives the same bytes as one thread.
TEST(Rasterizer, ThreadedPassMatchesSingleThread) {
    std::vector<uint8_t> images[2];
    const unsigned threads[2] = {1, 4};
    for (int i = 0; i < 2; ++i) {
        Rig rig(100, 90, PixelFormat::BGRA8Unorm, threads[i]);
        auto pipe = rig.pipeline("colorFragment");
        // Seeded afresh for each thread count, so both passes get the same 60 triangles.
        std::mt19937 rng(3);
        // The range goes past the 100 by 90 target on all sides, so some triangles may be cut at
        // its border. The random alphas make the blended result depend on draw order, which the
        // threads must therefore keep.
        std::uniform_real_distribution<float> pos(-10, 110), col(0, 1);
        run(rig, rig.pass(), [&](RenderCommandEncoder& e) {
            e.setRenderPipelineState(pipe);
            std::vector<TestVertex> v;
            for (int k = 0; k < 60 * 3; ++k) v.push_back({pos(rng), pos(rng), 0, col(rng), col(rng), col(rng), col(rng), 0, 0});
            rig.draw(e, v);
        });
        images[i].assign(rig.color->levelData(0), rig.color->levelData(0) + 100 * 90 * 4);
    }
    EXPECT_EQ(images[0], images[1]);
}

// The CPU device keeps a target's picture when a pass draws it again unchanged, and redraws only
// where the draws that changed lie: frame after frame, the kept target must hold exactly what a
// fresh target gets from the whole pass, whichever draws moved, changed colour, went or came.
TEST(Rasterizer, APassRedrawnOnlyWhereItsDrawsChangedMatchesTheWholePass) {
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> pos(-10, 110), col(0, 1);
    auto triangle = [&] {
        std::vector<TestVertex> t;
        for (int k = 0; k < 3; ++k) t.push_back({pos(rng), pos(rng), 0, col(rng), col(rng), col(rng), col(rng), 0, 0});
        return t;
    };
    // One entry is one draw. The steps below edit this list in place, so each frame differs from
    // the one before it only by its own step.
    std::vector<std::vector<TestVertex>> scene;
    for (int i = 0; i < 40; ++i) scene.push_back(triangle());
    auto draw = [](Rig& rig, const std::vector<std::vector<TestVertex>>& draws) {
        auto pipe = rig.pipeline("colorFragment");
        RenderPassDescriptor pass;  // a cleared target and no kept depth: the pass alone makes the picture
        pass.colorAttachments[0].texture = rig.color;
        pass.colorAttachments[0].loadAction = LoadAction::Clear;
        pass.colorAttachments[0].clearColor = ClearColor{0.1, 0.2, 0.3, 1};
        run(rig, pass, [&](RenderCommandEncoder& e) {
            e.setRenderPipelineState(pipe);
            for (const auto& t : draws) rig.draw(e, t);
        });
    };
    auto bytes = [](const Rig& rig) {
        // The const of rig does not reach through rig.color to the texture, so as_const is what
        // makes this a read through a const object.
        const uint8_t* p = std::as_const(*rig.color).levelData(0);
        return std::vector<uint8_t>(p, p + size_t(rig.width) * rig.height * 4);
    };
    // Lives through all the steps and so carries its picture from frame to frame, while the fresh
    // rig in the loop starts from nothing each time.
    Rig kept(100, 90);
    struct Step {
        const char* what;
        std::function<void()> change;
    };
    // The steps build on each other and draw from the same random generator, so their order is
    // part of the test. The scene goes from 40 triangles to 39, then 40, then 41.
    const Step steps[] = {
        {"the first frame", [] {}},
        {"nothing changed", [] {}},
        {"a triangle moved", [&] { scene[7] = triangle(); }},
        {"a colour changed and a triangle went", [&] {
             for (auto& v : scene[20]) v.g = 1 - v.g;
             scene.erase(scene.begin() + 30);
         }},
        {"a triangle came on top", [&] { scene.push_back(triangle()); }},
        {"one came underneath", [&] { scene.insert(scene.begin(), triangle()); }},
    };
    for (const Step& step : steps) {
        step.change();
        const uint64_t before = kept.color->generation();
        draw(kept, scene);
        // Recognises the step by its text, so the name here and in the table must be changed
        // together or this check silently stops running.
        if (std::string(step.what) == "nothing changed") {
            // Equal pictures alone would not show that work was saved; an unmoved generation shows
            // that the target was left alone.
            EXPECT_EQ(kept.color->generation(), before) << "an unchanged pass drew the target again";
        }
        Rig fresh(100, 90);
        draw(fresh, scene);
        EXPECT_EQ(bytes(kept), bytes(fresh)) << step.what;
    }
}

// The blocks take a buffer through success, a recording error and an encoder left open. In the
// first, the second commit must have no effect, so the handler runs once.
TEST(CommandBuffer, CompletesAtCommitAndReportsErrors) {
    Rig rig(8, 8);
    auto pipe = rig.pipeline("colorFragment");
    {
        auto cb = rig.queue->commandBuffer();
        int calls = 0;
        cb->addCompletedHandler([&](CommandBuffer& b) {
            ++calls;
            EXPECT_EQ(b.status(), CommandBufferStatus::Completed);
        });
        auto enc = cb->renderCommandEncoder(rig.pass());
        ASSERT_TRUE(enc);
        EXPECT_FALSE(cb->renderCommandEncoder(rig.pass())) << "second encoder while one is open";
        enc->endEncoding();
        // Closing the encoder does not submit anything; the status moves on only at commit.
        EXPECT_EQ(cb->status(), CommandBufferStatus::NotEnqueued);
        cb->commit();
        cb->commit();
        EXPECT_EQ(calls, 1);
    }
    {
        auto cb = rig.queue->commandBuffer();
        int calls = 0;
        cb->addCompletedHandler([&](CommandBuffer&) { ++calls; });
        auto enc = cb->renderCommandEncoder(rig.pass());
        // The mistake is not reported at this call. It surfaces at commit, where the handler still
        // runs once and the buffer carries a description of the error.
        rig.draw(*enc, Rig::rect(0, 0, 8, 8, 0, 1, 1, 1, 1));  // no pipeline set
        enc->endEncoding();
        cb->commit();
        EXPECT_EQ(calls, 1);
        EXPECT_EQ(cb->status(), CommandBufferStatus::Error);
        ASSERT_TRUE(cb->error());
        EXPECT_FALSE(cb->error()->description.empty());
    }
    {
        RenderPassDescriptor noTarget;
        auto cb = rig.queue->commandBuffer();
        EXPECT_FALSE(cb->renderCommandEncoder(noTarget));
        // Held in a variable so that the encoder is still alive and open when the buffer is
        // committed.
        auto enc = cb->renderCommandEncoder(rig.pass());
        cb->commit();  // encoder left open
        EXPECT_EQ(cb->status(), CommandBufferStatus::Error);
    }
}

TEST(CommandBuffer, BlitCopiesALevelAndGeneratesMipmaps) {
    Rig rig(4, 4);
    auto src = rig.device->makeTexture(TextureDescriptor::texture2D(PixelFormat::RGBA8Unorm, 4, 4, true));
    auto dst = rig.device->makeTexture(TextureDescriptor::texture2D(PixelFormat::RGBA8Unorm, 4, 4, true));
    // One flat colour, so averaging it down from 4 by 4 to 2 by 2 to 1 by 1 must give back the
    // identical value.
    std::vector<uint32_t> fill(16, 0xFF204080u);
    src->replaceRegion(Region::make2D(0, 0, 4, 4), 0, fill.data(), 16);
    auto cb = rig.queue->commandBuffer();
    auto blit = cb->blitCommandEncoder();
    // Has to be recorded before the copy, which reads level 2 of the source; until then only level
    // 0 has been filled.
    blit->generateMipmaps(src);
    blit->copyFromTexture(src, 0, 2, Origin{}, Size{1, 1, 1}, dst, 0, 2, Origin{});
    blit->endEncoding();
    cb->commit();
    EXPECT_EQ(cb->status(), CommandBufferStatus::Completed);
    uint32_t out = 0;
    // Level 2 is a single pixel, so four bytes are the whole row.
    ASSERT_TRUE(dst->getBytes(&out, 4, Region::make2D(0, 0, 1, 1), 2));
    EXPECT_EQ(out, 0xFF204080u);
}

TEST(MetalLayer, HandsOutAtMostItsDrawablesAndKeepsThePresentedImage) {
    auto device = Device::createSystemDefaultDevice();
    MetalLayer layer(device);
    EXPECT_FALSE(layer.nextDrawable()) << "no size yet";
    layer.setDrawableSize(Size{8, 4, 1});
    // A request for 7 is cut to 3, while 2 is taken as given.
    layer.setMaximumDrawableCount(7);
    EXPECT_EQ(layer.maximumDrawableCount(), 3u);
    layer.setMaximumDrawableCount(2);
    EXPECT_EQ(layer.maximumDrawableCount(), 2u);
    auto a = layer.nextDrawable();
    auto b = layer.nextDrawable();
    ASSERT_TRUE(a && b);
    EXPECT_NE(a, b);
    // Both drawables are still held by a and b, so the layer has none left and returns null
    // instead of a third.
    EXPECT_FALSE(layer.nextDrawable());
    EXPECT_EQ(a->texture()->pixelFormat(), PixelFormat::BGRA8Unorm);
    EXPECT_EQ(a->texture()->width(), 8u);

    auto queue = device->newCommandQueue();
    auto cb = queue->commandBuffer();
    RenderPassDescriptor pass;
    pass.colorAttachments[0].texture = a->texture();
    pass.colorAttachments[0].loadAction = LoadAction::Clear;
    pass.colorAttachments[0].clearColor = {1, 0, 0, 1};
    auto enc = cb->renderCommandEncoder(pass);
    // No draw is recorded: the clear alone has to produce the red picture checked further down.
    enc->endEncoding();
    cb->presentDrawable(a);
    // Keeps the texture for the later checks, since the drawable itself is let go on the next
    // line.
    auto presented = a->texture();
    // Drops the test's own hold. From here the command buffer keeps the drawable in use until it
    // completes.
    a.reset();
    EXPECT_FALSE(layer.nextDrawable()) << "the command buffer still holds the drawable";
    cb->commit();
    EXPECT_EQ(layer.presentedCount(), 1u);
    EXPECT_EQ(layer.presentedTexture(), presented);
    // b is still held, so the one handed out here must be the drawable that was presented.
    EXPECT_TRUE(layer.nextDrawable()) << "back after completion";
    auto image = textureImage(*presented);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->pixels[0], 255);  // red after the BGRA to RGBA swizzle
    EXPECT_EQ(image->pixels[2], 0);

    // A drawable that outlives its layer presents into nothing.
    auto orphan = std::make_unique<MetalLayer>(device);
    orphan->setDrawableSize(Size{4, 4, 1});
    auto d = orphan->nextDrawable();
    // Destroys the layer while d still exists. Presenting d afterwards must not reach for the
    // layer, and the buffer must still complete.
    orphan.reset();
    auto cb2 = queue->commandBuffer();
    cb2->presentDrawable(d);
    cb2->commit();
    EXPECT_EQ(cb2->status(), CommandBufferStatus::Completed);
}

TEST(Image, DrawableWrittenAsPNGReadsBackTheSamePixels) {
    Rig rig(24, 16);
    auto pipe = rig.pipeline("colorFragment");
    run(rig, rig.pass(LoadAction::Clear, {0.2, 0.4, 0.6, 1}), [&](RenderCommandEncoder& e) {
        e.setRenderPipelineState(pipe);
        // Drawing at alpha 0.7 leaves an alpha of 0.7 * 0.7 + 0.3 = 0.79 in the target, so the
        // round trip also covers pixels that are not opaque.
        rig.draw(e, Rig::rect(3, 2, 20, 12, 0, 1, 0.5f, 0, 0.7f));
    });
    // An array and not a pointer to a literal, because mkdtemp writes the chosen name over the X
    // characters.
    char dir[] = "/tmp/gputestXXXXXX";
    ASSERT_TRUE(mkdtemp(dir));
    const std::string path = std::string(dir) + "/shot.png";
    ASSERT_TRUE(writePNG(path, *rig.color));
    auto bytes = platform::readFileBytes(path);
    ASSERT_TRUE(bytes);
    auto decoded = decodePNG(bytes->data(), bytes->size());
    ASSERT_TRUE(decoded);
    auto direct = textureImage(*rig.color);
    ASSERT_TRUE(direct);
    EXPECT_EQ(decoded->width, 24u);
    EXPECT_EQ(decoded->height, 16u);
    EXPECT_EQ(decoded->pixels, direct->pixels);
    // The first pixel lies outside the rectangle and shows the clear colour: 0.2 * 255 = 51.
    // Reading blue first would give 153.
    EXPECT_EQ(decoded->pixels[0], 51);  // clear colour red 0.2, in RGBA order
    // The file has to go first, as rmdir removes only an empty directory.
    std::remove(path.c_str());
    rmdir(dir);
    EXPECT_FALSE(writePNG("/nonexistent-dir/x.png", *rig.color));
}

TEST(Device, RefusesWhatItCannotMake) {
    auto device = Device::createSystemDefaultDevice();
    EXPECT_FALSE(device->makeBuffer(0, 0));
    EXPECT_FALSE(device->makeTexture(TextureDescriptor::texture2D(PixelFormat::RGBA8Unorm, 0, 0, false)));
    EXPECT_FALSE(device->makeTexture(TextureDescriptor::texture2D(PixelFormat::ASTC_4x4_LDR, 16, 16, false)));
    EXPECT_FALSE(device->supportsPixelFormat(PixelFormat::PVRTC_RGBA_4BPP));
    auto ms = TextureDescriptor::texture2D(PixelFormat::BGRA8Unorm, 4, 4, false);
    ms.sampleCount = 4;
    EXPECT_FALSE(device->makeTexture(ms));
    auto tooMany = TextureDescriptor::texture2D(PixelFormat::RGBA8Unorm, 4, 4, false);
    // A 4 by 4 texture has three levels, 4, 2 and 1, so four is one too many.
    tooMany.mipmapLevelCount = 4;
    EXPECT_FALSE(device->makeTexture(tooMany));
    // The hook refuses requests of exactly 64 bytes, so the 96-byte buffer shows that others still
    // pass. Once it is removed, 64 bytes must work again.
    device->setAllocationFailureHook([](size_t bytes) { return bytes == 64; });
    EXPECT_FALSE(device->makeBuffer(64, ResourceCPUCacheModeWriteCombined));
    EXPECT_TRUE(device->makeBuffer(96, ResourceCPUCacheModeWriteCombined));
    device->setAllocationFailureHook(nullptr);
    EXPECT_TRUE(device->makeBuffer(64, 0));
    Library lib;
    RenderPipelineDescriptor pd;
    pd.colorAttachments[0].pixelFormat = PixelFormat::BGRA8Unorm;
    pd.vertexFunction = lib.newFunction("missing");
    // Failure has to be reported twice over, by a null result and by a code in err.
    Error err;
    EXPECT_FALSE(device->makeRenderPipelineState(pd, &err));
    EXPECT_EQ(err.code, 1);
}

// The span samplers take AVX-512, AVX2 or scalar code by what the processor has; capped in turn,
// every level must give the same texels: row-blended spans wide enough for sixteen-pixel steps,
// general walks, spans that run off the texture or backwards, and blends of two mip levels.
TEST(Sampling, EveryVectorLevelGivesTheSameTexels) {
    auto device = Device::createSystemDefaultDevice();
    const uint32_t W = 301, H = 9;
    std::mt19937 rng(9);
    std::vector<uint8_t> texels(W * H * 4);
    for (auto& t : texels) t = uint8_t(rng());
    auto flat = device->makeTexture(TextureDescriptor::texture2D(PixelFormat::RGBA8Unorm, W, H, false));
    flat->replaceRegion(Region::make2D(0, 0, W, H), 0, texels.data(), W * 4);
    auto mipmapped = device->makeTexture(TextureDescriptor::texture2D(PixelFormat::BGRA8Unorm, W, H, true));
    mipmapped->replaceRegion(Region::make2D(0, 0, W, H), 0, texels.data(), W * 4);
    mipmapped->generateMipmaps();
    SamplerDescriptor sd;
    sd.minFilter = sd.magFilter = SamplerMinMagFilter::Linear;
    auto bilinear = device->makeSamplerState(sd);
    // The descriptor is reused, so the two samplers differ in their mip filter alone.
    sd.mipFilter = SamplerMipFilter::Linear;
    auto trilinear = device->makeSamplerState(sd);
    std::uniform_real_distribution<double> start(-0.3, 1.3), unit(0.0, 1.0);
    // Returns the cap that was in force, which is put back at the end so that later tests run as
    // before.
    const int saved = limitSamplingVectors(512);
    for (int trial = 0; trial < 600; ++trial) {
        // One trial in four samples the mipmapped texture, which also has the other channel order.
        const bool mips = trial % 4 == 3;
        FragmentSpan span{};
        span.count = 1 + int(rng() % kMaxSpan);
        span.v[kVaryingTexCoord] = float(start(rng));
        span.v[kVaryingTexCoord + 1] = float(start(rng));
        // Mostly under two texels a pixel (the vector row mixes), some backwards or far larger.
        const double texelsPerPixel = trial % 5 == 0 ? -2.0 * unit(rng) : trial % 7 == 0 ? 6.0 * unit(rng) : 1.99 * unit(rng);
        // Dividing by W turns texels into texture coordinates. For the mipmapped trials the factor
        // 2.5 lengthens the step, up to nearly 5 texels a pixel in the common case.
        span.dvdx[kVaryingTexCoord] = float(texelsPerPixel * (mips ? 2.5 : 1.0) / W);
        // Two trials in three keep v constant along the span; the others drift by at most 0.15 of
        // a texel row per pixel.
        span.dvdx[kVaryingTexCoord + 1] = trial % 3 == 0 ? float(0.3 * (unit(rng) - 0.5) / H) : 0.0f;
        // Two texel rows per pixel downwards, so the texture is being shrunk even when the
        // horizontal step is close to zero.
        span.dvdy[kVaryingTexCoord + 1] = mips ? float(2.0 / H) : 0.0f;
        uint32_t want[kMaxSpan];
        // 512 has to come first, because its output fills want and the other levels are compared
        // with it exactly.
        for (int level : {512, 2, 0}) {
            limitSamplingVectors(level);
            uint32_t out[kMaxSpan];
            sampleSpan(mips ? mipmapped.get() : flat.get(), mips ? trilinear.get() : bilinear.get(), span,
                       kVaryingTexCoord, out);
            if (level == 512) std::copy(out, out + span.count, want);
            for (int i = 0; i < span.count; ++i)
                ASSERT_EQ(out[i], want[i]) << "trial " << trial << " level " << level << " pixel " << i;
        }
    }
    limitSamplingVectors(saved);
}

// The source-over blend of a plain run takes AVX-512, AVX2 or scalar code by what the processor has;
// capped in turn, every level must give the same pixels for runs of every length up to a span, in
// both channel orders, with groups all opaque, all clear and mixed, and touch nothing past the run.
TEST(Rasterizer, EveryBlendVectorLevelGivesTheSamePixels) {
    using platform::gpu::detail::blendSourceOverSpan;
    using platform::gpu::detail::limitBlendingVectors;
    std::mt19937 rng(11);
    const int saved = limitBlendingVectors(512);
    for (int trial = 0; trial < 800; ++trial) {
        const int n = 1 + trial % kMaxSpan;
        const bool swap = trial % 2 == 1;
        // The destination is 16 pixels longer than the run, so a vector store that goes past the
        // end lands where it can be seen.
        std::vector<uint32_t> src(static_cast<size_t>(n)), dst(static_cast<size_t>(n) + 16);
        for (int i = 0; i < n; ++i) {
            // Runs of eight in one kind so that whole vector groups are opaque or clear.
            const uint32_t kind = (uint32_t(i / 8) + uint32_t(trial)) % 4;
            // Kinds 2 and 3 both take a random alpha. In trial 0, pixels 0 to 7 are opaque, 8 to
            // 15 clear and 16 to 31 random; each later trial moves the pattern along by one group.
            const uint32_t alpha = kind == 0 ? 255u : kind == 1 ? 0u : uint32_t(rng()) & 0xFFu;
            src[size_t(i)] = (uint32_t(rng()) & 0x00FFFFFFu) | (alpha << 24);
        }
        for (auto& d : dst) d = uint32_t(rng());
        std::vector<uint32_t> want;
        // The scalar level runs first here and serves as the reference.
        for (int level : {0, 2, 512}) {
            limitBlendingVectors(level);
            // The blend works in place, so each level needs its own copy of the untouched
            // destination.
            std::vector<uint32_t> out = dst;
            blendSourceOverSpan(src.data(), out.data(), n, swap);
            if (level == 0) {
                want = out;
                // Proves that the scalar run left the tail alone. want then holds the original
                // tail, so the comparison over the full length below checks the tail for the
                // vector levels too.
                for (size_t i = size_t(n); i < dst.size(); ++i) ASSERT_EQ(out[i], dst[i]) << "trial " << trial;
            }
            for (size_t i = 0; i < out.size(); ++i)
                ASSERT_EQ(out[i], want[i]) << "trial " << trial << " level " << level << " pixel " << i;
        }
    }
    limitBlendingVectors(saved);
}

// The span sampler's fast paths (row-blended spans, vector walks, edge clamping) against a plain
// bilinear reference, over random spans that run off the texture, backwards and at large steps.
TEST(Sampling, SpansMatchAReferenceBilinearLookup) {
    auto device = Device::createSystemDefaultDevice();
    const uint32_t W = 37, H = 23;
    auto tex = device->makeTexture(TextureDescriptor::texture2D(PixelFormat::RGBA8Unorm, W, H, false));
    std::mt19937 rng(5);
    std::vector<uint8_t> texels(W * H * 4);
    for (auto& t : texels) t = uint8_t(rng());
    tex->replaceRegion(Region::make2D(0, 0, W, H), 0, texels.data(), W * 4);
    SamplerDescriptor sd;
    sd.minFilter = sd.magFilter = SamplerMinMagFilter::Linear;
    auto sampler = device->makeSamplerState(sd);
    auto ref = [&](double u, double v, int c) {
        // Texel centres lie at half positions, hence the 0.5. At u = 0, x is -0.5, so columns -1
        // and 0 are mixed half and half, and both clamp to column 0.
        const double x = u * W - 0.5, y = v * H - 0.5;
        const double fx = std::floor(x), fy = std::floor(y);
        auto at = [&](double xi, double yi) {
            // Clamping each of the four neighbours separately repeats the border texels for
            // coordinates off the texture.
            const int cx = std::clamp(int(xi), 0, int(W) - 1), cy = std::clamp(int(yi), 0, int(H) - 1);
            return double(texels[(size_t(cy) * W + cx) * 4 + c]);
        };
        const double ax = x - fx, ay = y - fy;
        return (at(fx, fy) * (1 - ax) + at(fx + 1, fy) * ax) * (1 - ay) + (at(fx, fy + 1) * (1 - ax) + at(fx + 1, fy + 1) * ax) * ay;
    };
    std::uniform_real_distribution<double> start(-0.5, 1.5), step(-0.08, 0.08);
    for (int trial = 0; trial < 400; ++trial) {
        FragmentSpan span{};
        span.count = 1 + int(rng() % kMaxSpan);
        span.v[kVaryingTexCoord] = float(start(rng));
        span.v[kVaryingTexCoord + 1] = float(start(rng));
        // One trial in three steps up to 0.08 * 37 = 2.96 texels a pixel, the others up to 1.18.
        // Negative steps walk the texture backwards.
        span.dvdx[kVaryingTexCoord] = float(trial % 3 == 0 ? step(rng) : step(rng) * 0.4);
        // Odd trials stay on one row; even ones drift by up to 0.008 * 23 = 0.18 of a row per
        // pixel.
        span.dvdx[kVaryingTexCoord + 1] = trial % 2 ? 0.0f : float(step(rng) * 0.1);
        uint32_t out[kMaxSpan];
        sampleSpan(tex.get(), sampler.get(), span, kVaryingTexCoord, out);
        for (int i = 0; i < span.count; ++i) {
            // Computed from the start for each pixel and in double precision, so the reference
            // gathers no error along the span.
            const double u = double(span.v[kVaryingTexCoord]) + double(span.dvdx[kVaryingTexCoord]) * i;
            const double v = double(span.v[kVaryingTexCoord + 1]) + double(span.dvdx[kVaryingTexCoord + 1]) * i;
            // Channel c is byte c of the packed texel, lowest first. The tolerance of 4 allows the
            // sampler coarser arithmetic than the reference, while a wrong neighbour among random
            // texels would usually miss by far more.
            for (int c = 0; c < 4; ++c)
                ASSERT_NEAR(double((out[i] >> (8 * c)) & 0xFF), ref(u, v, c), 4.0)
                    << "trial " << trial << " pixel " << i << " channel " << c;
        }
    }
}
