// SPDX-License-Identifier: GPL-3.0-or-later
// The audio graph widget: its buffers and pooled quad, the display amplitude mapping, lengths
// beyond the buffer and other bad input, each frame slot taking new samples and display values
// only at its own frame, the quad and uniform block, and a snapshot of a sine over a grid.

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "RenderingRig.h"
#include "TestWidgets.h"
#include "ZVAudioGraphWidget.h"
#include "ZVMetalViewRenderer.h"
#include "foundation/MainQueue.h"
#include "gpu/Image.h"

using namespace platform::gpu;

namespace {

struct AudioGraphTest : ::testing::Test {
    void SetUp() override {
        platform::MainQueue::shared().setMainThread();
        resources.write("E.xml", "<UI/>");
        renderer = ZVMetalViewRenderer::createWithXMLFile("E.xml", device, 0, screen);
        renderer->loadAudioGraphPipeline = true;
        ASSERT_TRUE(renderer->configure(view.get()));
    }
    // A widget at (10, 20), 200 x 100, configured.
    std::shared_ptr<ZVAudioGraphWidget> makeGraph() {
        ZVAttributes a{{"name", "graph"}, {"x", "10"}, {"y", "20"}, {"width", "200"}, {"height", "100"}, {"z", "3"}};
        auto w = std::dynamic_pointer_cast<ZVAudioGraphWidget>(ZVAudioGraphWidget::create(a, renderer.get(), screen));
        if (w) w->configure(renderer.get());
        return w;
    }
    const float* amplitudes(const ZVAudioGraphWidget& w, uint64_t i) {
        return static_cast<const float*>(w.audioBuffer(i)->contents());
    }
    const AudioGraphUniforms& block(const ZVAudioGraphWidget& w, uint64_t i) {
        return *static_cast<const AudioGraphUniforms*>(w.uniformBuffer(i)->contents());
    }

    ResourceFolder resources;
    std::shared_ptr<TestScreen> screen = std::make_shared<TestScreen>();
    std::shared_ptr<Device> device = Device::createSystemDefaultDevice();
    std::shared_ptr<ZVMetalView> view = std::make_shared<ZVMetalView>(CGRectMake(0, 0, 240, 160), device);
    std::shared_ptr<ZVMetalViewRenderer> renderer;
};

}  // namespace

TEST_F(AudioGraphTest, BuffersAndPooledQuadComeAndGo) {
    auto w = makeGraph();
    ASSERT_TRUE(w);
    EXPECT_TRUE(w->isVector());
    EXPECT_EQ(w->vectorStyle(), "rect_foreground");
    EXPECT_EQ(w->gain(), 1.0f);
    EXPECT_EQ(w->length(), 0);
    for (uint64_t i : {0u, 1u}) {
        EXPECT_EQ(w->uniformBuffer(i)->length(), 80u);
        EXPECT_EQ(w->uniformBuffer(i)->label(), "AudioGraph Uniform");
        EXPECT_EQ(w->audioBuffer(i)->length(), 65536u);
        EXPECT_EQ(w->audioBuffer(i)->label(), "AudioGraph Audio");
        EXPECT_EQ(w->audioBuffer(i)->options(), ResourceCPUCacheModeWriteCombined);
        EXPECT_EQ(block(*w, i).color[3], 0.0f) << "no style provider: no colour";
    }
    EXPECT_EQ(w->audioBuffer(2), nullptr);
    ASSERT_TRUE(w->buffer());
    const uint64_t slot = w->buffer()->poolOffset();
    w.reset();
    EXPECT_EQ(renderer->instantiateSixVertexBuffer()->poolOffset(), slot) << "the slot went back to the pool";

    // No device, or a buffer that cannot be made: no widget, and the quad slot is returned.
    auto bare = ZVMetalViewRenderer::create();
    EXPECT_EQ(ZVAudioGraphWidget::create({}, bare.get(), screen), nullptr);
    EXPECT_EQ(ZVAudioGraphWidget::create({}, nullptr, screen), nullptr);
    device->setAllocationFailureHook([](size_t bytes) { return bytes == 65536; });
    auto probe = renderer->instantiateSixVertexBuffer();
    const uint64_t next = probe->poolOffset();
    renderer->releaseSixVertexBuffer(probe);
    EXPECT_EQ(ZVAudioGraphWidget::create({}, renderer.get(), screen), nullptr);
    device->setAllocationFailureHook(nullptr);
    EXPECT_EQ(renderer->instantiateSixVertexBuffer()->poolOffset(), next);
}

TEST_F(AudioGraphTest, AmplitudeMapping) {
    auto w = makeGraph();
    struct Case {
        float gain, sample, want;
    } cases[] = {
        {1, 1.0f, -1.0f},
        {1, -1.0f, 1.0f},
        {1, -0.25f, 0.5f},  // the table keeps six digits: 0.500031
        {1, 0.0f, -0.0f},
        {4, 0.25f, -1.0f},   // full scale
        {4, 0.5f, -1.0f},    // limited to full scale
        {4, -0.1f, 0.632456f},
        {1, 1e-5f, -0.0f},   // below half a step
        {1, NAN, -0.0f},     // garbage shows as silence
        {1, INFINITY, -1.0f},
        {NAN, 0.5f, -0.0f},
        {-2, 0.5f, -0.0f},   // a negative gain shows nothing
    };
    for (const auto& c : cases) {
        w->setAudioGain(c.gain);
        w->setAudio(&c.sample, 1);
        w->refreshBeforeRender(0);
        const float got = amplitudes(*w, 0)[0];
        EXPECT_NEAR(got, c.want, 1e-4f) << c.gain << " x " << c.sample;
        EXPECT_EQ(std::signbit(got), std::signbit(c.want)) << c.gain << " x " << c.sample;
    }
    // The exact steps: q = round(m * 8191), then the root of q / 8191.
    const float quarter = -0.25f;
    w->setAudioGain(1);
    w->setAudio(&quarter, 1);
    w->refreshBeforeRender(0);
    EXPECT_FLOAT_EQ(amplitudes(*w, 0)[0], 0.500031f);

    // A gain change maps the samples already given.
    const float s[3] = {0.25f, -0.0625f, 0.5f};
    w->setAudio(s, 3);
    w->setAudioGain(4);
    w->refreshBeforeRender(0);
    EXPECT_FLOAT_EQ(amplitudes(*w, 0)[0], -1.0f);
    EXPECT_NEAR(amplitudes(*w, 0)[1], 0.5f, 1e-4f);
    EXPECT_FLOAT_EQ(amplitudes(*w, 0)[2], -1.0f);
}

TEST_F(AudioGraphTest, LengthsBeyondTheBufferAndOtherBadInput) {
    auto w = makeGraph();
    std::vector<float> big(20000, 0.25f);
    big[16383] = -1.0f;
    w->setAudio(big.data(), int(big.size()));
    EXPECT_EQ(w->length(), 16384);
    w->refreshBeforeRender(0);
    EXPECT_EQ(block(*w, 0).length, 16384u);
    EXPECT_FLOAT_EQ(amplitudes(*w, 0)[16383], 1.0f);
    for (int n : {-5, INT32_MIN}) {
        w->setAudio(big.data(), n);
        EXPECT_EQ(w->length(), 0) << n;
    }
    w->setAudio(nullptr, 100);
    EXPECT_EQ(w->length(), 0);
    w->setAudio(big.data(), INT32_MAX);
    EXPECT_EQ(w->length(), 16384);

    // Entries past a shorter block keep their older values.
    const float two[2] = {-1.0f, -1.0f};
    w->setAudioGain(1);
    w->setAudio(two, 2);
    w->refreshBeforeRender(0);
    EXPECT_EQ(block(*w, 0).length, 2u);
    EXPECT_FLOAT_EQ(amplitudes(*w, 0)[1], 1.0f);
    EXPECT_FLOAT_EQ(amplitudes(*w, 0)[2], -0.500031f);  // 0.25 at gain 1
}

TEST_F(AudioGraphTest, EachSlotTakesNewValuesOnlyAtItsOwnFrame) {
    auto w = makeGraph();
    const float s[2] = {1.0f, -1.0f};
    w->setAudio(s, 2);
    w->setAudioOffset(5);
    w->setAudioTrim(7);
    w->setAudioPan(-3);
    EXPECT_EQ(w->offset(), 5);
    // Nothing reaches a slot until a frame of that slot is prepared: slot 1 may still be drawing.
    for (uint64_t i : {0u, 1u}) {
        EXPECT_EQ(amplitudes(*w, i)[0], 0.0f);
        EXPECT_EQ(block(*w, i).length, 0u);
        EXPECT_EQ(block(*w, i).offset, 0);
    }
    w->refreshBeforeRender(0);
    EXPECT_EQ(amplitudes(*w, 0)[0], -1.0f);
    EXPECT_EQ(block(*w, 0).length, 2u);
    EXPECT_EQ(block(*w, 0).offset, 5);
    EXPECT_EQ(block(*w, 0).trim, 7);
    EXPECT_EQ(block(*w, 0).pan, -3);
    EXPECT_EQ(amplitudes(*w, 1)[0], 0.0f);
    EXPECT_EQ(block(*w, 1).length, 0u);
    w->refreshBeforeRender(1);
    EXPECT_EQ(amplitudes(*w, 1)[1], 1.0f);
    EXPECT_EQ(block(*w, 1).pan, -3);
    EXPECT_EQ(block(*w, 1).fadeInBitmask, 0u);
}

TEST_F(AudioGraphTest, QuadAndUniformBlockFollowFrameGridAndZoom) {
    auto w = makeGraph();
    w->setGrid(false, 10, 20, 1.5f, 2);
    w->refreshBeforeRender(0);
    const auto& b = block(*w, 0);
    EXPECT_FLOAT_EQ(b.position.x, 10);
    EXPECT_FLOAT_EQ(b.position.y, 20);
    EXPECT_FLOAT_EQ(b.size.x, 200);
    EXPECT_FLOAT_EQ(b.size.y, 100);
    EXPECT_FLOAT_EQ(b.gridSpacing.x, 10);
    EXPECT_FLOAT_EQ(b.gridThickness.y, 2);
    const auto* quad = static_cast<const SixVertexRecord*>(w->buffer()->data(0));
    const float xs[6] = {10, 210, 10, 210, 10, 210}, ys[6] = {20, 20, 120, 20, 120, 120};
    for (int k = 0; k < 6; ++k) {
        EXPECT_EQ(quad->vertices[k].x, xs[k]) << k;
        EXPECT_EQ(quad->vertices[k].y, ys[k]) << k;
        EXPECT_EQ(quad->vertices[k].z, 3.0f);
        EXPECT_EQ(quad->vertices[k].w, 1.0f);
    }
    EXPECT_EQ(block(*w, 1).size.x, 0.0f) << "slot 1 waits for its frame";

    view->setMaximumZoomScale(4);
    view->setZoomScale(2);
    w->setX(30);
    w->refreshBeforeRender(1);
    EXPECT_FLOAT_EQ(block(*w, 1).position.x, 60);
    EXPECT_FLOAT_EQ(block(*w, 1).size.y, 200);
    EXPECT_FLOAT_EQ(block(*w, 1).gridSpacing.y, 40);
    EXPECT_FLOAT_EQ(block(*w, 1).gridThickness.x, 1.5f) << "thickness is not zoomed";
    EXPECT_EQ(static_cast<const SixVertexRecord*>(w->buffer()->data(1))->vertices[0].x, 30);
}

TEST_F(AudioGraphTest, SnapshotOfASineOverAGrid) {
    ScopedTestElements elements;
    resources.write("Graph.xml",
                    "<UI><View name=\"scene\" x=\"0\" y=\"0\" width=\"240\" height=\"160\">"
                    "<Quad name=\"bg\" x=\"0\" y=\"0\" width=\"240\" height=\"160\" color=\"#202020\"/>"
                    "<AudioGraph name=\"graph\" x=\"20\" y=\"30\" width=\"200\" height=\"100\"/>"
                    "</View></UI>");
    auto r = ZVMetalViewRenderer::createWithXMLFile("Graph.xml", device, 0, screen);
    r->loadAudioGraphPipeline = true;
    ASSERT_TRUE(r->configure(view.get()));
    view->setDelegate(r);
    auto w = std::dynamic_pointer_cast<ZVAudioGraphWidget>(r->rootWidgets().at("scene")->widgetWithPath("graph"));
    ASSERT_TRUE(w);
    std::vector<float> sine(512);
    for (size_t k = 0; k < sine.size(); ++k) sine[k] = 0.8f * float(std::sin(2 * M_PI * double(k) / 512.0));
    w->setAudio(sine.data(), int(sine.size()));
    w->setGrid(true, 25, 25, 1, 1);

    auto draw = [&] {
        view->display();
        auto image = textureImage(*view->metalLayer()->presentedTexture());
        EXPECT_TRUE(image);
        return image;
    };
    auto at = [](const ImageRGBA& image, int x, int y) {
        const uint8_t* p = &image.pixels[(size_t(y) * image.width + x) * 4];
        return std::array<int, 3>{p[0], p[1], p[2]};
    };
    const std::array<int, 3> background{32, 32, 32}, wave{51, 230, 102};
    // Without a style provider the colour is zero: nothing shows.
    auto plain = draw();
    ASSERT_TRUE(plain);
    EXPECT_EQ(at(*plain, 70, 35), background);
    EXPECT_EQ(at(*plain, 45, 60), background);

    for (uint64_t i : {0u, 1u}) {
        auto* b = static_cast<AudioGraphUniforms*>(w->uniformBuffer(i)->contents());
        const float c[4] = {0.2f, 0.9f, 0.4f, 1.0f};
        std::copy(c, c + 4, b->color);
    }
    auto image = draw();
    ASSERT_TRUE(image);
    const std::string path = ::testing::TempDir() + "corvan-audiograph-snapshot.png";
    EXPECT_TRUE(writePNG(path, *image));
    std::printf("snapshot: %s\n", path.c_str());
    // Crest a quarter of the way across at sqrt(0.8) above the middle, trough three quarters across.
    EXPECT_EQ(at(*image, 70, 35), wave);
    EXPECT_EQ(at(*image, 72, 40), background);
    EXPECT_EQ(at(*image, 170, 124), wave);
    EXPECT_EQ(at(*image, 172, 119), background);
    // The crossing in the middle, and the grid in a third of the colour.
    EXPECT_EQ(at(*image, 120, 80), wave);
    EXPECT_NEAR(at(*image, 45, 60)[1], 98, 2);
    EXPECT_EQ(at(*image, 80, 60), background);
    EXPECT_EQ(at(*image, 10, 10), background);

    // Offset and trim choose the samples spread over the width: either half alone puts its crest
    // or trough in the middle; an offset past the end leaves only the grid.
    w->setAudioOffset(256);
    auto half = draw();
    ASSERT_TRUE(half);
    EXPECT_EQ(at(*half, 72, 35), background);
    EXPECT_EQ(at(*half, 120, 124), wave);
    w->setAudioOffset(0);
    w->setAudioTrim(256);
    auto firstHalf = draw();
    ASSERT_TRUE(firstHalf);
    EXPECT_EQ(at(*firstHalf, 120, 35), wave);
    w->setAudioTrim(0);
    w->setAudioOffset(600);
    auto none = draw();
    ASSERT_TRUE(none);
    EXPECT_EQ(at(*none, 72, 35), background);
    EXPECT_EQ(at(*none, 122, 81), background);
    EXPECT_NEAR(at(*none, 45, 60)[1], 98, 2);
}
