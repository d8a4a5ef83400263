// SPDX-License-Identifier: GPL-3.0-or-later
// The OpenGL back end against the CPU rasterizer: the same scenes drawn by both must give the same
// images within a small tolerance. Skips itself where no headless GL context can be made.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <sstream>

#include "GpuTestSupport.h"
#include "ShaderLibrary.h"
#include "ShaderTypes.h"
#include "gpu/GlDevice.h"

using namespace gputest;

namespace {

// GLSL versions of the test rig's fragment functions.
const GlslFragment kColorGlsl{"void main() { fragColor = vColor; }\n"};
const GlslFragment kTextureGlsl{"void main() { fragColor = texture(tex0, vTexCoord); }\n"};
const GlslFragment kDiscardGlsl{"void main() { if (vColor.a < 127.5 / 255.0) discard; fragColor = vColor; }\n"};

std::shared_ptr<Device> glDeviceOrWhy(std::string* why) { return makeGlDevice(makeHeadlessGlContext(why), why); }

#define REQUIRE_GL_DEVICE(name)                                                      \
    std::string why_##name;                                                          \
    auto name = glDeviceOrWhy(&why_##name);                                          \
    if (!name) GTEST_SKIP() << "no headless OpenGL context here: " << why_##name

// A device on each headless API there is here: OpenGL 3.3 core and OpenGL ES 3.
struct ApiDevice {
    const char* api;
    std::shared_ptr<Device> device;
};
std::vector<ApiDevice> glDevicesOrWhy(std::string* why) {
    std::vector<ApiDevice> devices;
    for (auto [api, name] : {std::pair{GlApi::OpenGL, "OpenGL"}, std::pair{GlApi::OpenGLES, "OpenGL ES"}}) {
        std::string w;
        if (auto d = makeGlDevice(makeHeadlessGlContext(&w, api), &w)) devices.push_back({name, d});
        else *why += std::string(name) + ": " + w + "; ";
    }
    if (!why->empty()) std::printf("not compared here: %s\n", why->c_str());
    return devices;
}

#define REQUIRE_GL_DEVICES(name)                                                     \
    std::string why_##name;                                                          \
    auto name = glDevicesOrWhy(&why_##name);                                         \
    if (name.empty()) GTEST_SKIP() << "no headless OpenGL context here: " << why_##name

// A test rig drawing with the given device; its fragment functions carry their GLSL versions.
std::unique_ptr<Rig> rigOn(std::shared_ptr<Device> device, uint32_t w, uint32_t h, PixelFormat format) {
    auto rig = std::make_unique<Rig>(w, h, format);
    rig->device = std::move(device);
    rig->queue = rig->device->newCommandQueue();
    rig->library.addFunction("colorFragment", colorFragment, kColorGlsl);
    rig->library.addFunction("textureFragment", textureFragment, kTextureGlsl);
    rig->library.addFunction("discardingFragment", discardingFragment, kDiscardGlsl);
    return rig;
}

// Pixels of a colour target as r, g, b, a.
std::vector<std::array<int, 4>> imageOf(const Rig& rig) {
    std::vector<std::array<int, 4>> image;
    for (uint32_t y = 0; y < rig.height; ++y)
        for (uint32_t x = 0; x < rig.width; ++x) image.push_back(rig.pixel(x, y));
    return image;
}

// Empty when every channel of every pixel is within tolerance; else the first differences.
std::string differences(const Rig& a, const Rig& b, int tolerance) {
    const auto ia = imageOf(a), ib = imageOf(b);
    std::ostringstream out;
    int shown = 0, count = 0;
    for (size_t i = 0; i < ia.size(); ++i) {
        bool same = true;
        for (int k = 0; k < 4; ++k) same = same && std::abs(ia[i][k] - ib[i][k]) <= tolerance;
        if (same) continue;
        ++count;
        if (shown++ < 6)
            out << " (" << i % a.width << "," << i / a.width << ") cpu " << ia[i][0] << "," << ia[i][1] << ","
                << ia[i][2] << "," << ia[i][3] << " gl " << ib[i][0] << "," << ib[i][1] << "," << ib[i][2] << ","
                << ib[i][3] << ";";
    }
    if (count) out << " " << count << " pixels differ";
    return out.str();
}

// Runs one command buffer with one render pass on the rig.
void frame(Rig& rig, const RenderPassDescriptor& pass, const std::function<void(RenderCommandEncoder&)>& body) {
    auto cb = rig.queue->commandBuffer();
    auto enc = cb->renderCommandEncoder(pass);
    ASSERT_TRUE(enc);
    body(*enc);
    enc->endEncoding();
    cb->commit();
    ASSERT_EQ(cb->status(), CommandBufferStatus::Completed) << (cb->error() ? cb->error()->description : "");
}

// A mipmapped 32x32 texture: level 0 a gradient, every further level a colour of its own, so that
// a wrong level choice shows as a wrong colour.
std::shared_ptr<Texture> levelsTexture(Device& device, PixelFormat format) {
    auto t = device.makeTexture(TextureDescriptor::texture2D(format, 32, 32, true));
    const uint8_t levelColors[6][3] = {{0, 0, 0}, {250, 40, 40}, {40, 250, 40}, {40, 40, 250}, {250, 250, 40}, {40, 250, 250}};
    for (uint32_t level = 0; level < t->mipmapLevelCount(); ++level) {
        const uint32_t w = t->levelWidth(level), h = t->levelHeight(level);
        std::vector<uint8_t> px(size_t(w) * h * 4);
        for (uint32_t y = 0; y < h; ++y)
            for (uint32_t x = 0; x < w; ++x) {
                uint8_t* p = &px[(size_t(y) * w + x) * 4];
                uint8_t rgba[4] = {levelColors[level][0], levelColors[level][1], levelColors[level][2], 255};
                if (level == 0) {
                    rgba[0] = uint8_t(x * 8);
                    rgba[1] = uint8_t(y * 8);
                    rgba[2] = uint8_t(255 - x * 4);
                    rgba[3] = uint8_t(128 + y * 4);
                }
                const bool bgra = format == PixelFormat::BGRA8Unorm;
                p[0] = bgra ? rgba[2] : rgba[0];
                p[1] = rgba[1];
                p[2] = bgra ? rgba[0] : rgba[2];
                p[3] = rgba[3];
            }
        t->replaceRegion(Region::make2D(0, 0, w, h), level, px.data(), size_t(w) * 4);
    }
    return t;
}

struct Scene {
    const char* name;
    PixelFormat target;
    int tolerance;
    std::function<void(Rig&)> draw;
};

// Quads over a mipmapped texture at several scales and with each kind of sampler.
void texturedScene(Rig& rig, PixelFormat textureFormat) {
    auto tex = levelsTexture(*rig.device, textureFormat);
    SamplerDescriptor nearestMip;
    nearestMip.minFilter = nearestMip.magFilter = SamplerMinMagFilter::Linear;
    nearestMip.mipFilter = SamplerMipFilter::Nearest;
    SamplerDescriptor plain;  // nearest, level 0 only
    const std::shared_ptr<SamplerState> samplers[] = {nullptr, rig.device->makeSamplerState(nearestMip),
                                                      rig.device->makeSamplerState(plain)};
    auto pipeline = rig.pipeline("textureFragment");
    frame(rig, rig.pass(LoadAction::Clear, {0.1, 0.2, 0.3, 1}), [&](RenderCommandEncoder& e) {
        e.setRenderPipelineState(pipeline);
        e.setFragmentTexture(tex, 0);
        float y = 0;
        for (const auto& s : samplers) {
            e.setFragmentSamplerState(s, 0);
            // Magnified (level 0), then a half, a quarter and an eighth of the size. Offset by 0.3 pixel:
            // no pixel centre then maps onto a texel edge, where nearest sampling may go either way.
            const float o = 0.3f;
            rig.draw(e, Rig::rect(o, y + o, 48 + o, y + 48 + o, 0.5f, 1, 1, 1, 1));
            rig.draw(e, Rig::rect(52 + o, y + o, 68 + o, y + 16 + o, 0.5f, 1, 1, 1, 1));
            rig.draw(e, Rig::rect(72 + o, y + o, 80 + o, y + 8 + o, 0.5f, 1, 1, 1, 1));
            rig.draw(e, Rig::rect(84 + o, y + o, 88 + o, y + 4 + o, 0.5f, 1, 1, 1, 1));
            y += 52;
        }
    });
}

const Scene kScenes[] = {
    {"RGBA texture with mip levels", PixelFormat::BGRA8Unorm, 4, [](Rig& rig) { texturedScene(rig, PixelFormat::RGBA8Unorm); }},
    {"BGRA texture into an RGBA target", PixelFormat::RGBA8Unorm, 4, [](Rig& rig) { texturedScene(rig, PixelFormat::BGRA8Unorm); }},
    {"blending", PixelFormat::BGRA8Unorm, 2,
     [](Rig& rig) {
         auto over = rig.pipeline("colorFragment");
         auto add = rig.pipeline("colorFragment", true, BlendFactor::One, BlendFactor::One);
         auto replace = rig.pipeline("colorFragment", false);
         auto discarding = rig.pipeline("discardingFragment", false);
         frame(rig, rig.pass(LoadAction::Clear, {0.2, 0.3, 0.4, 1}), [&](RenderCommandEncoder& e) {
             e.setRenderPipelineState(replace);
             rig.draw(e, Rig::rect(4, 4, 40, 40, 0.5f, 0.9f, 0.1f, 0.1f, 0.3f));  // written as is, alpha too
             e.setRenderPipelineState(over);
             rig.draw(e, Rig::rect(20, 20, 60, 60, 0.5f, 0.1f, 0.8f, 0.2f, 0.5f));
             rig.draw(e, Rig::rect(30, 10, 50, 70, 0.5f, 1.0f, 1.0f, 1.0f, 0.25f));
             e.setRenderPipelineState(add);
             rig.draw(e, Rig::rect(50, 40, 90, 80, 0.5f, 0.3f, 0.2f, 0.1f, 0.5f));
             // A colour gradient over a triangle, and a discarding draw whose alpha runs across one half.
             e.setRenderPipelineState(over);
             rig.draw(e, {{0, 90, 0.5f, 1, 0, 0, 1, 0, 0}, {90, 90, 0.5f, 0, 1, 0, 0.5f, 0, 0}, {0, 150, 0.5f, 0, 0, 1, 1, 0, 0}});
             e.setRenderPipelineState(discarding);
             rig.draw(e, {{100, 10, 0.5f, 1, 1, 0, 0, 0, 0}, {156, 10, 0.5f, 1, 1, 0, 1, 0, 0}, {100, 60, 0.5f, 1, 1, 0, 0, 0, 0},
                          {156, 10, 0.5f, 1, 1, 0, 1, 0, 0}, {100, 60, 0.5f, 1, 1, 0, 0, 0, 0}, {156, 60, 0.5f, 1, 1, 0, 1, 0, 0}});
             // A viewport: the target's upper right quarter holds the whole 160 x 160 picture, halved.
             Viewport vp{80, 0, 80, 80, 0, 1};
             e.setViewport(vp);
             e.setRenderPipelineState(replace);
             rig.draw(e, Rig::rect(40, 120, 160, 160, 0.5f, 0.5f, 0.5f, 1.0f, 1.0f));
         });
     }},
    {"depth compare functions, then a second pass on the loaded targets", PixelFormat::BGRA8Unorm, 2,
     [](Rig& rig) {
         auto pipe = rig.pipeline("colorFragment", false);
         auto state = [&](CompareFunction f, bool write) {
             DepthStencilDescriptor d;
             d.depthCompareFunction = f;
             d.depthWriteEnabled = write;
             return rig.device->makeDepthStencilState(d);
         };
         frame(rig, rig.pass(LoadAction::Clear), [&](RenderCommandEncoder& e) {
             e.setRenderPipelineState(pipe);
             e.setDepthStencilState(state(CompareFunction::Always, true));
             rig.draw(e, Rig::rect(0, 0, 160, 80, 0.5f, 0.5f, 0.5f, 0.5f, 1));
             // A column per compare function: upper half nearer than the stored depth, lower half further,
             // a middle band at the same depth.
             for (uint32_t f = 0; f <= 7; ++f) {
                 e.setDepthStencilState(state(CompareFunction(f), f % 2 == 1));
                 const float x = float(f) * 20;
                 rig.draw(e, Rig::rect(x, 0, x + 16, 30, 0.25f, 1, 0, 0, 1));
                 rig.draw(e, Rig::rect(x, 30, x + 16, 50, 0.5f, 0, 1, 0, 1));
                 rig.draw(e, Rig::rect(x, 50, x + 16, 80, 0.75f, 0, 0, 1, 1));
             }
             // No depth state: drawn over everything, depth left alone.
             e.setDepthStencilState(nullptr);
             rig.draw(e, Rig::rect(0, 100, 160, 110, 0.9f, 1, 1, 0, 1));
         });
         // The second pass sees the first one's colour and depth.
         frame(rig, rig.pass(LoadAction::Load), [&](RenderCommandEncoder& e) {
             e.setRenderPipelineState(pipe);
             e.setDepthStencilState(state(CompareFunction::Less, true));
             rig.draw(e, Rig::rect(0, 20, 160, 60, 0.4f, 0, 1, 1, 1));
         });
     }},
};

}  // namespace

TEST(GlBackend, FixtureScenesMatchTheCpuRasterizer) {
    REQUIRE_GL_DEVICES(devices);
    for (const auto& [api, gl] : devices)
    for (const Scene& scene : kScenes) {
        SCOPED_TRACE(api);
        SCOPED_TRACE(scene.name);
        auto cpu = rigOn(Device::createSystemDefaultDevice(), 160, 160, scene.target);
        auto glRig = rigOn(gl, 160, 160, scene.target);
        scene.draw(*cpu);
        scene.draw(*glRig);
        EXPECT_EQ(differences(*cpu, *glRig, scene.tolerance), "");
        if (gl->name().find("OpenGL ES") == std::string::npos) {
            // Depth comes back too (OpenGL ES cannot read it).
            int depthOff = 0;
            for (uint32_t y = 0; y < 160; ++y)
                for (uint32_t x = 0; x < 160; ++x) depthOff += std::abs(cpu->depthAt(x, y) - glRig->depthAt(x, y)) > 1e-5f;
            EXPECT_EQ(depthOff, 0);
        }
    }
}

// The panel's pipelines with their GLSL versions: textured rect (atlas with mips), fixed-colour
// rect, wire and busy indicator, through the view transform, blended over each other.
TEST(GlBackend, PanelPipelinesMatchTheCpuRasterizer) {
    REQUIRE_GL_DEVICES(devices);
    constexpr uint32_t W = 96, H = 64;
    auto drawPanel = [&](Rig& rig) {
        auto library = newDefaultShaderLibrary();
        auto pipeline = [&](const char* v, const char* f) {
            auto state = rig.device->makeRenderPipelineState(blendedPipeline(*library, v, f));
            EXPECT_TRUE(state) << f;
            return state;
        };
        // Content pixels to clip space, y down, as the frame renderer's view transform does.
        TransformRecord m{};
        const float cols[4][4] = {{2.0f / W, 0, 0, 0}, {0, -2.0f / H, 0, 0}, {0, 0, 1, 0}, {-1, 1, 0, 1}};
        std::memcpy(m.columns, cols, sizeof cols);
        auto atlas = levelsTexture(*rig.device, PixelFormat::BGRA8Unorm);
        auto quad = [](ShaderFloat4* v, float x0, float y0, float x1, float y1) {
            const float c[6][2] = {{x0, y0}, {x1, y0}, {x0, y1}, {x1, y0}, {x0, y1}, {x1, y1}};
            for (int i = 0; i < 6; ++i) v[i] = ShaderFloat4{c[i][0], c[i][1], 0.5f, 1};
        };
        frame(rig, rig.pass(LoadAction::Clear, {0.05, 0.05, 0.08, 1}), [&](RenderCommandEncoder& e) {
            namespace sb = shader_binding;
            // Fixed-colour background panel at 0.8 alpha.
            SixVertexRecord verts{};
            quad(verts.vertices, 2, 2, 94, 62);
            const FixedColorRecord color{0.3f, 0.4f, 0.5f, 1};
            const AlphaRecord alpha{0.8f};
            e.setRenderPipelineState(pipeline("fixedColorRectVertex", "fixedColorRectFragment"));
            e.setVertexBytes(&verts, sizeof verts, sb::kFixedVertices);
            e.setVertexBytes(&color, sizeof color, sb::kFixedColor);
            e.setVertexBytes(&alpha, sizeof alpha, sb::kFixedAlpha);
            e.setVertexBytes(&m, sizeof m, sb::kFixedTransform);
            e.drawPrimitives(PrimitiveType::Triangle, 0, 6);
            // Sprites from the atlas: full size, half and quarter (nearest mip level), at 0.7 alpha.
            e.setRenderPipelineState(pipeline("texturedRectVertex", "texturedRectFragment"));
            e.setFragmentTexture(atlas, sb::kAtlasTexture);
            e.setVertexBytes(&m, sizeof m, sb::kQuadTransform);
            const float rects[][4] = {{4, 4, 36, 36}, {40, 4, 56, 20}, {60, 4, 68, 12}, {40, 24, 52, 36}};
            for (const auto& r : rects) {
                TexturedRectRecord rec = defaultTexturedRectRecord();
                quad(rec.positions, r[0], r[1], r[2], r[3]);
                rec.alpha = 0.7f;
                e.setVertexBytes(&rec, sizeof rec, sb::kQuadRecord);
                e.drawPrimitives(PrimitiveType::Triangle, 0, 6);
            }
            // A wire: a strip across the panel with the atlas's texture coordinates.
            const ShaderFloat4 wv[] = {{4, 40, 0.5f, 1}, {4, 48, 0.5f, 1}, {90, 44, 0.5f, 1}, {90, 52, 0.5f, 1}};
            const ShaderFloat2 wt[] = {{0, 0}, {0, 1}, {1, 0}, {1, 1}};
            const AlphaRecord wireAlpha{0.9f};
            e.setRenderPipelineState(pipeline("wireVertex", "wireFragment"));
            e.setVertexBytes(wv, sizeof wv, sb::kWireVertices);
            e.setVertexBytes(wt, sizeof wt, sb::kWireTexCoords);
            e.setVertexBytes(&wireAlpha, sizeof wireAlpha, sb::kWireAlpha);
            e.setVertexBytes(&m, sizeof m, sb::kWireTransform);
            e.drawPrimitives(PrimitiveType::TriangleStrip, 0, 4);
            // The busy indicator: two triangles, the second past the step and dimmed.
            const ShaderFloat4 bv[] = {{70, 20, 0.5f, 1}, {90, 20, 0.5f, 1}, {80, 36, 0.5f, 1},
                                       {70, 40, 0.5f, 1}, {90, 40, 0.5f, 1}, {80, 58, 0.5f, 1}};
            const ShaderFloat4 bc{1, 0.8f, 0.2f, 1};
            const float ba[] = {1, 0.5f, 1, 1, 1, 0.5f};
            const uint16_t step = 3;
            e.setRenderPipelineState(pipeline("busyVertex", "busyFragment"));
            e.setVertexBytes(bv, sizeof bv, sb::kBusyVertices);
            e.setVertexBytes(&bc, sizeof bc, sb::kBusyColor);
            e.setVertexBytes(ba, sizeof ba, sb::kBusyAlpha);
            e.setVertexBytes(&step, sizeof step, sb::kBusyStep);
            e.setVertexBytes(&m, sizeof m, sb::kBusyTransform);
            e.drawPrimitives(PrimitiveType::Triangle, 0, 6);
        });
    };
    auto cpu = rigOn(Device::createSystemDefaultDevice(), W, H, PixelFormat::BGRA8Unorm);
    drawPanel(*cpu);
    EXPECT_NE(cpu->pixel(20, 20), cpu->pixel(1, 1)) << "the scene drew something";
    for (const auto& [api, gl] : devices) {
        SCOPED_TRACE(api);
        auto glRig = rigOn(gl, W, H, PixelFormat::BGRA8Unorm);
        drawPanel(*glRig);
        EXPECT_EQ(differences(*cpu, *glRig, 4), "");
    }
}

// Texture contents are read when a command buffer runs: a change between two commits shows in the
// second, and a render target drawn by GL can be sampled by the next pass.
TEST(GlBackend, ReadsTextureContentsAtEachCommitAndRendersToTexture) {
    REQUIRE_GL_DEVICE(gl);
    auto rig = rigOn(gl, 16, 16, PixelFormat::RGBA8Unorm);
    auto tex = gl->makeTexture(TextureDescriptor::texture2D(PixelFormat::RGBA8Unorm, 4, 4, false));
    auto fill = [&](uint8_t r, uint8_t g, uint8_t b) {
        std::vector<uint8_t> px(4 * 4 * 4);
        for (size_t i = 0; i < px.size(); i += 4) px[i] = r, px[i + 1] = g, px[i + 2] = b, px[i + 3] = 255;
        tex->replaceRegion(Region::make2D(0, 0, 4, 4), 0, px.data(), 16);
    };
    auto pipeline = rig->pipeline("textureFragment", false);
    auto drawTexture = [&](std::shared_ptr<Texture> t) {
        frame(*rig, rig->pass(LoadAction::Clear), [&](RenderCommandEncoder& e) {
            e.setRenderPipelineState(pipeline);
            e.setFragmentTexture(t, 0);
            rig->draw(e, Rig::rect(0, 0, 16, 16, 0.5f, 1, 1, 1, 1));
        });
    };
    fill(200, 0, 0);
    drawTexture(tex);
    EXPECT_EQ(rig->pixel(8, 8), (std::array<int, 4>{200, 0, 0, 255}));
    fill(0, 0, 200);
    drawTexture(tex);
    EXPECT_EQ(rig->pixel(8, 8), (std::array<int, 4>{0, 0, 200, 255}));

    // The picture just drawn, sampled into a second target.
    auto second = rigOn(gl, 16, 16, PixelFormat::RGBA8Unorm);
    frame(*second, second->pass(LoadAction::Clear), [&](RenderCommandEncoder& e) {
        e.setRenderPipelineState(second->pipeline("textureFragment", false));
        e.setFragmentTexture(rig->color, 0);
        second->draw(e, Rig::rect(0, 0, 16, 16, 0.5f, 1, 1, 1, 1));
    });
    EXPECT_EQ(second->pixel(3, 12), (std::array<int, 4>{0, 0, 200, 255}));
}

TEST(GlBackend, RefusesPipelinesWhoseFragmentFunctionHasNoGlslVersion) {
    REQUIRE_GL_DEVICE(gl);
    Library library;
    library.addFunction("pixelVertex", pixelVertex);
    library.addFunction("cpuOnly", colorFragment);
    RenderPipelineDescriptor d;
    d.vertexFunction = library.newFunction("pixelVertex");
    d.fragmentFunction = library.newFunction("cpuOnly");
    d.colorAttachments[0].pixelFormat = PixelFormat::BGRA8Unorm;
    Error error;
    EXPECT_FALSE(gl->makeRenderPipelineState(d, &error));
    EXPECT_NE(error.description.find("cpuOnly"), std::string::npos) << error.description;
    // The CPU device takes it.
    EXPECT_TRUE(Device::createSystemDefaultDevice()->makeRenderPipelineState(d));
}

// A context that cannot be used gives no GL device, and asking for OpenGL always gives a device.
TEST(GlBackend, FallsBackWhenNoContextCanBeUsed) {
    struct DeadContext final : GlContext {
        bool makeCurrent() override { return false; }
        void release() override {}
        bool isES() const override { return false; }
    };
    std::string why;
    EXPECT_FALSE(makeGlDevice(std::make_unique<DeadContext>(), &why));
    EXPECT_FALSE(why.empty());
    EXPECT_FALSE(makeGlDevice(nullptr, &why));

    EXPECT_EQ(Device::create(Device::Backend::Cpu)->name(), "CPU rasterizer");
    auto asked = Device::create(Device::Backend::OpenGL);
    ASSERT_TRUE(asked);
    std::string unused;
    const bool glHere = makeHeadlessGlContext(&unused) != nullptr;
    EXPECT_EQ(asked->name().rfind("OpenGL", 0) == 0, glHere) << asked->name();
}

namespace {

namespace sb = shader_binding;

// Content pixels to clip space, y down, as the frame renderer's view transform does.
TransformRecord viewTransform(float w, float h) {
    TransformRecord m{};
    const float cols[4][4] = {{2.0f / w, 0, 0, 0}, {0, -2.0f / h, 0, 0}, {0, 0, 1, 0}, {-1, 1, 0, 1}};
    std::memcpy(m.columns, cols, sizeof cols);
    return m;
}

// A pipeline of the product's shader library, source-over blending, for a BGRA8 target with depth.
std::shared_ptr<RenderPipelineState> productPipeline(Device& device, const char* vertex, const char* fragment) {
    static const auto library = newDefaultShaderLibrary();
    Error error;
    auto state = device.makeRenderPipelineState(blendedPipeline(*library, vertex, fragment), &error);
    EXPECT_TRUE(state) << fragment << ": " << error.description;
    return state;
}

SixVertexRecord quadRecord(float x0, float y0, float x1, float y1) {
    SixVertexRecord r = defaultSixVertexRecord();
    setQuadRect(r, x0, y0, x1, y1, 0.5f);
    return r;
}

constexpr uint32_t kShaderW = 160, kShaderH = 96;

// Draws a quad of a six-vertex pipeline (widget, solid, text, audio graph) with its fragment bytes.
void drawQuad(RenderCommandEncoder& e, const float rect[4], const void* uniforms, size_t uniformBytes,
              uint32_t uniformIndex = 1) {
    const SixVertexRecord verts = quadRecord(rect[0], rect[1], rect[2], rect[3]);
    const TransformRecord m = viewTransform(kShaderW, kShaderH);
    e.setVertexBytes(&verts, sizeof verts, sb::kQuadRecord);
    e.setVertexBytes(&m, sizeof m, sb::kQuadTransform);
    if (uniforms) e.setFragmentBytes(uniforms, uniformBytes, uniformIndex);
    e.drawPrimitives(PrimitiveType::Triangle, 0, 6);
}

WidgetUniforms widgetUniforms(float alpha, int layers) {
    WidgetUniforms u = defaultWidgetUniforms();
    u.alpha = alpha;
    u.layerCount = layers;
    u.thicknessNorm = 0.18f;
    u.valueOrigin = 0.1f;
    u.modulatedValue = 0.65f;
    u.value = 0.8f;
    return u;
}

const ShaderFloat4 kStyle[2] = {{0.2f, 0.6f, 0.9f, 0.9f}, {1.0f, 0.5f, 0.1f, 1.0f}};

// One scene per shader function, each with the cases the function tells apart.
struct ShaderScene {
    const char* fragment;
    std::function<void(Device&, RenderCommandEncoder&)> draw;
};

const ShaderScene kShaderScenes[] = {
    {"textRectFragment",
     [](Device& d, RenderCommandEncoder& e) {
         e.setRenderPipelineState(productPipeline(d, "textRectVertex", "textRectFragment"));
         e.setFragmentTexture(levelsTexture(d, PixelFormat::BGRA8Unorm), sb::kAtlasTexture);
         const WidgetUniforms u = widgetUniforms(0.6f, 0);
         const float a[4] = {4, 4, 68, 68}, b[4] = {72, 4, 88, 20}, c[4] = {92, 4, 124, 36};
         drawQuad(e, a, &u, sizeof u);
         drawQuad(e, b, &u, sizeof u);
         drawQuad(e, c, nullptr, 0);  // without a record: alpha 1
     }},
    {"widgetFragment",
     [](Device& d, RenderCommandEncoder& e) {
         e.setRenderPipelineState(productPipeline(d, "widgetVertex", "widgetFragment"));
         const WidgetUniforms u = widgetUniforms(0.7f, 2), none = widgetUniforms(0.7f, 0);
         e.setFragmentBytes(kStyle, sizeof kStyle, sb::kWidgetStyle);
         const float a[4] = {10, 10, 70, 50}, b[4] = {80, 10, 150, 50};
         drawQuad(e, a, &u, sizeof u);
         drawQuad(e, b, &none, sizeof none);  // no style layer: nothing
     }},
    {"knobFragment",
     [](Device& d, RenderCommandEncoder& e) {
         e.setRenderPipelineState(productPipeline(d, "widgetVertex", "knobFragment"));
         e.setFragmentBytes(kStyle, sizeof kStyle, sb::kWidgetStyle);
         WidgetUniforms u = widgetUniforms(0.9f, 2), trackOnly = widgetUniforms(0.5f, 1);
         const float a[4] = {4, 4, 84, 84}, b[4] = {96, 20, 150, 74};
         drawQuad(e, a, &u, sizeof u);
         drawQuad(e, b, &trackOnly, sizeof trackOnly);
     }},
    {"glowFragment",
     [](Device& d, RenderCommandEncoder& e) {
         e.setRenderPipelineState(productPipeline(d, "widgetVertex", "glowFragment"));
         e.setFragmentBytes(kStyle, sizeof kStyle, sb::kWidgetStyle);
         const WidgetUniforms u = widgetUniforms(1.0f, 1);
         const float a[4] = {10, 6, 94, 90};
         drawQuad(e, a, &u, sizeof u);
     }},
    {"widgetFragmentSolid",
     [](Device& d, RenderCommandEncoder& e) {
         e.setRenderPipelineState(productPipeline(d, "widgetVertexSolid", "widgetFragmentSolid"));
         SolidUniforms u = defaultSolidUniforms();
         const float fill[4] = {0.9f, 0.3f, 0.2f, 0.8f};
         std::memcpy(u.shaderRect, fill, sizeof fill);
         u.alpha = 0.75f;
         const float a[4] = {10, 10, 60, 60}, b[4] = {70, 10, 120, 60};
         drawQuad(e, a, &u, sizeof u, sb::kSolidUniforms);
         drawQuad(e, b, nullptr, 0);  // without a record: nothing
     }},
    {"widgetFragmentSpline",
     [](Device& d, RenderCommandEncoder& e) {
         e.setRenderPipelineState(productPipeline(d, "widgetVertexSpline", "widgetFragmentSpline"));
         const TransformRecord m = viewTransform(kShaderW, kShaderH);
         // Three quads, one of each kind, the last one also clipped to x 100..130.
         std::vector<ShaderFloat4> verts, coords;
         const float rects[3][4] = {{6, 6, 50, 40}, {56, 6, 96, 46}, {100, 6, 156, 90}};
         for (int kind = 0; kind < 3; ++kind)
             for (int k = 0; k < 6; ++k) {
                 const float* r = rects[kind];
                 verts.push_back({kQuadCorners[k][0] == 0 ? r[0] : r[2], kQuadCorners[k][1] == 0 ? r[1] : r[3], 0.5f, 1});
                 coords.push_back({kQuadCorners[k][0], kQuadCorners[k][1], float(kind), 0});
             }
         SplineUniforms u{};
         const float color[4] = {0.3f, 1.0f, 0.4f, 1.0f};
         std::memcpy(u.color, color, sizeof color);
         u.alpha = 0.9f;
         e.setVertexBytes(verts.data(), verts.size() * sizeof(ShaderFloat4), sb::kSplineVertices);
         e.setVertexBytes(coords.data(), coords.size() * sizeof(ShaderFloat4), sb::kSplineTexCoords);
         e.setVertexBytes(&m, sizeof m, sb::kSplineTransform);
         e.setFragmentBytes(&u, sizeof u, sb::kSplineUniforms);
         e.drawPrimitives(PrimitiveType::Triangle, 0, 12);
         u.clipX = {110.0f, 130.5f};
         e.setFragmentBytes(&u, sizeof u, sb::kSplineUniforms);
         e.drawPrimitives(PrimitiveType::Triangle, 12, 6);
     }},
    {"widgetFragmentAudioGraph",
     [](Device& d, RenderCommandEncoder& e) {
         e.setRenderPipelineState(productPipeline(d, "widgetVertex", "widgetFragmentAudioGraph"));
         // Many samples a pixel (a decaying chirp), then a few stretched over many pixels.
         std::vector<float> amplitudes(3000);
         for (size_t i = 0; i < amplitudes.size(); ++i)
             amplitudes[i] = float(std::sin(0.00002 * double(i * i)) * std::exp(-double(i) / 2000.0));
         auto buffer = d.makeBuffer(amplitudes.data(), amplitudes.size() * sizeof(float), 0);
         e.setFragmentBuffer(buffer, 0, sb::kAudioGraphAmplitudes);
         AudioGraphUniforms u{};
         u.size = {150, 40};
         const float color[4] = {0.9f, 0.9f, 0.3f, 1.0f};
         std::memcpy(u.color, color, sizeof color);
         u.length = 3000;
         u.offset = 200;
         u.trim = 300;
         u.pan = 10;
         u.gridSpacing = {25, 10};
         u.gridThickness = {1, 1};
         const float a[4] = {5, 4, 155, 44};
         drawQuad(e, a, &u, sizeof u, sb::kAudioGraphUniforms);
         u.offset = 1000;
         u.trim = 1960;
         u.pan = -20;
         u.gridSpacing = {0, 0};
         const float b[4] = {5, 50, 155, 90};
         drawQuad(e, b, &u, sizeof u, sb::kAudioGraphUniforms);
     }},
};

// Pixels of two images further apart than the tolerance in some channel.
int pixelsApart(const Rig& a, const Rig& b, int tolerance) {
    int count = 0;
    for (uint32_t y = 0; y < a.height; ++y)
        for (uint32_t x = 0; x < a.width; ++x) {
            const auto p = a.pixel(x, y), q = b.pixel(x, y);
            for (int k = 0; k < 4; ++k)
                if (std::abs(p[k] - q[k]) > tolerance) {
                    ++count;
                    break;
                }
        }
    return count;
}

}  // namespace

// Every shader function the screens build, drawn by its C++ version and its GLSL version. The
// colours agree within 2 levels; where a pixel is in or out by a comparison on interpolated values
// (the knob's ring and arc ends, the waveform's extent), both sides agree except on the odd pixel
// at such a border, which rounding places either way (at most 0.1 % of the image).
TEST(GlBackend, EveryShaderFunctionMatchesTheCpuRasterizer) {
    REQUIRE_GL_DEVICES(devices);
    for (const ShaderScene& scene : kShaderScenes) {
        SCOPED_TRACE(scene.fragment);
        auto cpu = rigOn(Device::createSystemDefaultDevice(), kShaderW, kShaderH, PixelFormat::BGRA8Unorm);
        auto drawOn = [&](Rig& rig) {
            frame(rig, rig.pass(LoadAction::Clear, {0.1, 0.1, 0.15, 1}),
                  [&](RenderCommandEncoder& e) { scene.draw(*rig.device, e); });
        };
        drawOn(*cpu);
        int drawn = 0;
        for (uint32_t y = 0; y < kShaderH; ++y)
            for (uint32_t x = 0; x < kShaderW; ++x) drawn += cpu->pixel(x, y) != cpu->pixel(0, 0);
        EXPECT_GT(drawn, 200) << "the scene drew something";
        for (const auto& [api, gl] : devices) {
            SCOPED_TRACE(api);
            auto glRig = rigOn(gl, kShaderW, kShaderH, PixelFormat::BGRA8Unorm);
            drawOn(*glRig);
            const int apart = pixelsApart(*cpu, *glRig, 2);
            std::printf("%s on %s: %d pixels apart\n", scene.fragment, api, apart);
            EXPECT_LE(apart, int(kShaderW * kShaderH / 1000)) << differences(*cpu, *glRig, 2);
        }
    }
}

// A sampled texture goes to GL once and again only after its contents changed (written, mipmaps
// made, copied into, rendered to); the GL copy of a texture that is gone is released.
TEST(GlBackend, CopiesSampledTexturesToGlOnlyWhenTheyChanged) {
    REQUIRE_GL_DEVICE(gl);
    auto rig = rigOn(gl, 16, 16, PixelFormat::RGBA8Unorm);
    auto pipeline = rig->pipeline("textureFragment", false);
    auto drawTexture = [&](std::shared_ptr<Texture> t) {
        frame(*rig, rig->pass(LoadAction::Clear), [&](RenderCommandEncoder& e) {
            e.setRenderPipelineState(pipeline);
            e.setFragmentTexture(t, 0);
            rig->draw(e, Rig::rect(0, 0, 16, 16, 0.5f, 1, 1, 1, 1));
            rig->draw(e, Rig::rect(0, 0, 8, 8, 0.5f, 1, 1, 1, 1));  // the same texture twice in a pass
        });
    };
    auto solid = [](uint8_t r, uint8_t g, uint8_t b) {
        std::vector<uint8_t> px(16 * 16 * 4);
        for (size_t i = 0; i < px.size(); i += 4) px[i] = r, px[i + 1] = g, px[i + 2] = b, px[i + 3] = 255;
        return px;
    };
    auto tex = gl->makeTexture(TextureDescriptor::texture2D(PixelFormat::RGBA8Unorm, 16, 16, true));
    auto source = gl->makeTexture(TextureDescriptor::texture2D(PixelFormat::RGBA8Unorm, 16, 16, false));
    source->replaceRegion(Region::make2D(0, 0, 16, 16), 0, solid(0, 150, 0).data(), 64);
    auto blit = [&](const std::function<void(BlitCommandEncoder&)>& body) {
        auto cb = rig->queue->commandBuffer();
        auto b = cb->blitCommandEncoder();
        body(*b);
        b->endEncoding();
        cb->commit();
        ASSERT_EQ(cb->status(), CommandBufferStatus::Completed);
    };
    const uint64_t before = glTextureStats(*gl).uploads;
    auto uploadsSince = [&] { return glTextureStats(*gl).uploads - before; };

    tex->replaceRegion(Region::make2D(0, 0, 16, 16), 0, solid(200, 0, 0).data(), 64);
    drawTexture(tex);
    drawTexture(tex);
    EXPECT_EQ(uploadsSince(), 1u);
    EXPECT_EQ(rig->pixel(12, 12), (std::array<int, 4>{200, 0, 0, 255}));

    struct Change {
        const char* what;
        std::function<void()> make;
        std::array<int, 4> seen;  // at the centre of the 16 x 16 draw, level 0
    } changes[] = {
        {"replaceRegion", [&] { tex->replaceRegion(Region::make2D(0, 0, 16, 16), 0, solid(0, 0, 200).data(), 64); },
         {0, 0, 200, 255}},
        {"blit copy", [&] {
             blit([&](BlitCommandEncoder& b) { b.copyFromTexture(source, 0, 0, {0, 0, 0}, {16, 16, 1}, tex, 0, 0, {0, 0, 0}); });
         },
         {0, 150, 0, 255}},
        {"blit mipmaps", [&] { blit([&](BlitCommandEncoder& b) { b.generateMipmaps(tex); }); }, {0, 150, 0, 255}},
    };
    uint64_t expected = 1;
    for (const Change& c : changes) {
        SCOPED_TRACE(c.what);
        c.make();
        drawTexture(tex);
        EXPECT_EQ(uploadsSince(), ++expected);
        EXPECT_EQ(rig->pixel(12, 12), c.seen);
    }

    // A render target drawn into is copied again when sampled after that pass.
    auto second = rigOn(gl, 16, 16, PixelFormat::RGBA8Unorm);
    auto samplePicture = [&] {
        frame(*second, second->pass(LoadAction::Clear), [&](RenderCommandEncoder& e) {
            e.setRenderPipelineState(second->pipeline("textureFragment", false));
            e.setFragmentTexture(rig->color, 0);
            second->draw(e, Rig::rect(0, 0, 16, 16, 0.5f, 1, 1, 1, 1));
        });
    };
    samplePicture();
    EXPECT_EQ(second->pixel(12, 12), (std::array<int, 4>{0, 150, 0, 255}));
    tex->replaceRegion(Region::make2D(0, 0, 16, 16), 0, solid(90, 90, 0).data(), 64);
    drawTexture(tex);
    samplePicture();
    EXPECT_EQ(second->pixel(12, 12), (std::array<int, 4>{90, 90, 0, 255}));

    // Textures that are gone leave no GL copy behind (seen at the next pass): here the texture goes
    // and the source comes, then the source goes too.
    const size_t held = glTextureStats(*gl).held;
    EXPECT_GE(held, 2u);
    tex.reset();
    drawTexture(source);
    EXPECT_EQ(glTextureStats(*gl).held, held);
    source.reset();
    drawTexture(nullptr);
    EXPECT_EQ(glTextureStats(*gl).held, held - 1);
}
