// SPDX-License-Identifier: GPL-3.0-or-later
// The graph widgets on the CPU rasterizer: the spline's per-frame tessellation while a point is
// dragged (16 points, 15 segments), the audio graph's mapping of a full 16384-sample block, and
// one drawn frame of each widget (800x500 layout pixels on a 960x640 target, colour filled in as
// a style provider would).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "ZVAudioGraphWidget.h"
#include "ZVMetalViewRenderer.h"
#include "ZVShaderManager.h"
#include "ZVSplineWidget.h"
#include "ZVWidgetIntegrationProtocol.h"
#include "foundation/MainQueue.h"
#include "foundation/NotificationCenter.h"
#include "gpu/Gpu.h"

using namespace platform::gpu;

namespace {

// A Rig supplies the renderer, target and transform, and the widgets are created by hand on top of
// it instead of from a layout file. The two geometry benchmarks stop after refreshBeforeRender(),
// so they time the filling of buffers without drawing; the two frame benchmarks pass a prepared
// widget to Rig::draw(), which refreshes and renders it in one pass. Index 0 is used throughout
// for the per-frame buffers, so colours are written to that one alone.
constexpr int kWidth = 960, kHeight = 640;

class BenchScreen : public ZVWidgetIntegrationProtocol {
public:
    ZVEngineFacade* vizer() override { return nullptr; }
    platform::NotificationCenter* notificationCenter() override { return &centre; }
    ZVShaderManager* shaderManager() override { return &shaders; }
    void uiAddToMap(const std::shared_ptr<ZVWidget>&, const std::string&) override {}
    void uiReceiveValueFromSynth(const std::string&, float) override {}
    platform::NotificationCenter centre;
    ZVShaderManager shaders;
};

// The initialisers run in declaration order, and the view takes the device, so device has to stay
// above it.
struct Rig {
    std::shared_ptr<BenchScreen> screen = std::make_shared<BenchScreen>();
    std::shared_ptr<Device> device = Device::createSystemDefaultDevice();
    std::shared_ptr<ZVMetalView> view = std::make_shared<ZVMetalView>(CGRectMake(0, 0, kWidth, kHeight), device);
    std::shared_ptr<ZVMetalViewRenderer> renderer;
    std::shared_ptr<Texture> target;

    Rig() {
        platform::MainQueue::shared().setMainThread();
        renderer = ZVMetalViewRenderer::createWithXMLFile("", device, 0, screen);
        // Set ahead of configure(), so the request for both pipelines is in place when the
        // renderer is configured.
        renderer->loadSplineRenderPipeline = renderer->loadAudioGraphPipeline = true;
        renderer->configure(view.get());
        auto td = TextureDescriptor::texture2D(PixelFormat::BGRA8Unorm, kWidth, kHeight, false);
        td.usage = TextureUsageRenderTarget;
        target = device->makeTexture(td);
        // Layout pixels onto the target, y down (zoom 1, no offset, render scale 1).
        const float r = float(kHeight) / kWidth, h = r * 0.5f, k = h * kWidth;
        // Four columns that send (x, y, 0, 1) to (r*x - k, k - y, k, k). With r = 0.667 and k =
        // 320, (0, 0) ends at (-1, 1) and (960, 640) at (1, -1).
        const float cols[4][4] = {{r, 0, 0, 0}, {0, -1, 0, 0}, {0, 0, -1, 0}, {-k, k, k, k}};
        for (uint64_t i : {0u, 1u}) std::memcpy(renderer->transformBuffer(i)->contents(), cols, sizeof cols);
    }
    // Centres the widget on the target: 80 + 800 + 80 = 960 and 70 + 500 + 70 = 640.
    ZVAttributes frameAttributes() const {
        return {{"x", "80"}, {"y", "70"}, {"width", "800"}, {"height", "500"}, {"vectorStyle", "bench"}};
    }
    void draw(ZVWidget& w) {
        RenderPassDescriptor pass;
        pass.colorAttachments[0].texture = target;
        pass.colorAttachments[0].loadAction = LoadAction::Clear;
        auto cb = renderer->commandQueue()->commandBuffer();
        auto enc = cb->renderCommandEncoder(pass);
        // Each call makes a new encoder with no pipeline bound, so the renderer's note of the
        // current pipeline is cleared to match.
        renderer->setCurrentRenderPipeline(nullptr);
        // The refresh comes first and uses the same index as the render, so the pass draws from
        // the buffers just updated.
        w.refreshBeforeRender(0);
        w.render(0, enc.get(), CGRectMake(0, 0, kWidth, kHeight));
        enc->endEncoding();
        cb->commit();
    }
};

// The offset is in bytes, and the buffer must have room for four floats from there.
void fillColour(const std::shared_ptr<Buffer>& b, size_t at) {
    const float c[4] = {1.0f, 0.6f, 0.1f, 1.0f};
    std::memcpy(static_cast<char*>(b->contents()) + at, c, sizeof c);
}

std::shared_ptr<ZVSplineWidget> makeSpline(Rig& rig) {
    auto w = std::dynamic_pointer_cast<ZVSplineWidget>(ZVSplineWidget::create(rig.frameAttributes(), rig.renderer.get(), rig.screen));
    w->configure(rig.renderer.get());
    // The points run from x = 0.02 to 0.92 in steps of 0.06, with y between 0.1 and 0.9, inside
    // the bounds of 0 to 1 set for each.
    for (int k = 0; k < 16; ++k) {
        w->setPointBounds(k, 0, 0, 1, 1);
        w->setPoint(k, 0.02f + 0.06f * float(k), 0.5f + 0.4f * std::sin(float(k)), k % 3 == 2 ? 5 : 1, k % 2 == 1);
        // The two control positions lie 0.02 to either side of the point: point 5 is at 0.32, its
        // controls at 0.30 and 0.34.
        w->setPointControl(k, 0.06f * float(k), 0.3f, 0.04f + 0.06f * float(k), 0.7f);
    }
    w->setGridX(8, 4);
    fillColour(w->uniformBuffer(0), offsetof(SplineUniforms, color));
    return w;
}

void BM_SplineDragGeometry(benchmark::State& state) {
    Rig rig;
    auto w = makeSpline(rig);
    float y = 0.2f;
    for (auto _ : state) {
        // Climbs by 0.01 and returns to 0.2 once past 0.8, so the point has moved at every
        // refresh.
        y = y > 0.8f ? 0.2f : y + 0.01f;
        // Point 5 keeps the x it was given at set-up, 0.02 + 5 * 0.06 = 0.32, so the drag is
        // purely vertical.
        w->setPoint(5, 0.32f, y, 1, true);
        w->refreshBeforeRender(0);
        benchmark::DoNotOptimize(w->vertexBuffer(0)->contents());
    }
}
BENCHMARK(BM_SplineDragGeometry)->Unit(benchmark::kMicrosecond);

void BM_SplineFrame(benchmark::State& state) {
    Rig rig;
    auto w = makeSpline(rig);
    for (auto _ : state) rig.draw(*w);
}
BENCHMARK(BM_SplineFrame)->Unit(benchmark::kMillisecond)->UseRealTime();

// Three full periods over the longest block the widget takes, with a peak of 0.8; one twelfth of
// the way in, the phase is a quarter turn and the value is at that peak.
std::vector<float> sine() {
    std::vector<float> s(static_cast<size_t>(ZVAudioGraphWidget::kMaxSamples));
    for (size_t k = 0; k < s.size(); ++k) s[k] = 0.8f * float(std::sin(2 * M_PI * 3 * double(k) / double(s.size())));
    return s;
}

// The widget is never configured or rendered here; only the mapping of samples into its audio
// buffer is timed.
void BM_AudioGraphSetAudio(benchmark::State& state) {
    Rig rig;
    auto w = std::dynamic_pointer_cast<ZVAudioGraphWidget>(ZVAudioGraphWidget::create(rig.frameAttributes(), rig.renderer.get(), rig.screen));
    const auto samples = sine();
    for (auto _ : state) {
        w->setAudio(samples.data(), int(samples.size()));
        w->refreshBeforeRender(0);
        benchmark::DoNotOptimize(w->audioBuffer(0)->contents());
    }
    // Lets the report show samples per second as well as time per block.
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(samples.size()));
}
BENCHMARK(BM_AudioGraphSetAudio)->Unit(benchmark::kMicrosecond);

void BM_AudioGraphFrame(benchmark::State& state) {
    Rig rig;
    auto w = std::dynamic_pointer_cast<ZVAudioGraphWidget>(ZVAudioGraphWidget::create(rig.frameAttributes(), rig.renderer.get(), rig.screen));
    w->configure(rig.renderer.get());
    const auto samples = sine();
    // The count comes from the benchmark argument and is paired with a raw pointer, so no argument
    // may exceed the size of the sine block. Audio is set once, outside the timed loop.
    w->setAudio(samples.data(), int(state.range(0)));
    w->setGrid(true, 50, 50, 1, 1);
    fillColour(w->uniformBuffer(0), offsetof(AudioGraphUniforms, color));
    for (auto _ : state) rig.draw(*w);
}
BENCHMARK(BM_AudioGraphFrame)->Arg(512)->Arg(16384)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
