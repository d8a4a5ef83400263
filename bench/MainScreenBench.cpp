// SPDX-License-Identifier: GPL-3.0-or-later
// The main screen over the real engine with the generated panel, in a 1920 x 1080 window at
// render scale 1 (set up by tests/support/MainScreenRig.h).
//
// Reported: start-up (set-up of the shell and engine, activation, the Metal set-up: layout load,
// atlas load, controls, overlays, colour wheels, and the first frame), and one frame of the whole
// screen at the smallest zoom and at zoom 1 (the shell's loop: the panel drawn, engine values to
// the widgets, the product's frame work), one core, drawn by the CPU rasterizer and by the OpenGL
// back end (on a headless context: Mesa's software driver where there is no GPU; skipped without one).
// Each frame draws the whole panel (it moves a little and back between frames).

#include <benchmark/benchmark.h>

#include <memory>
#include <optional>

#include "MainScreenRig.h"
#include "gpu/Gpu.h"

namespace {

using platform::gpu::Device;

void BM_MainScreenStartUp(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        auto s = std::make_unique<MainScreenRig>(CORVAN_BUILD_RESOURCES);
        state.ResumeTiming();
        if (!s->start()) state.SkipWithError("the main screen did not start");
        state.PauseTiming();
        s.reset();
        state.ResumeTiming();
    }
}

// Views made while this lives draw with the OpenGL device; no device when there is no GL here.
struct OpenGLDefault {
    std::shared_ptr<Device> device;
    OpenGLDefault() {
        device = Device::create(Device::Backend::OpenGL);
        if (device->name().rfind("OpenGL", 0) != 0) device.reset();
        else Device::setSystemDefaultDevice(device);
    }
    ~OpenGLDefault() { Device::setSystemDefaultDevice(nullptr); }
};

void runFrames(benchmark::State& state, bool wholePanel, bool openGL) {
    std::optional<OpenGLDefault> gl;
    if (openGL) {
        gl.emplace();
        if (!gl->device) {
            state.SkipWithError("no headless OpenGL context");
            return;
        }
        state.SetLabel(gl->device->name());
    }
    MainScreenRig s(CORVAN_BUILD_RESOURCES);
    if (!s.start()) {
        state.SkipWithError("the main screen did not start");
        return;
    }
    s.showWholePanel(wholePanel);
    s.screen->renderloop();
    // The panel moves by a pixel and back from frame to frame (the whole panel, which cannot move,
    // zooms by a twentieth of a percent and back): a frame that changed nothing would keep the
    // last picture without drawing (the CPU device compares passes), and this bench measures the
    // whole panel drawn.
    ZVMetalView& metal = *s.screen->metalView();
    const CGPoint offset = metal.contentOffset();
    const double zoom = metal.zoomScale();
    bool shifted = false;
    for (auto _ : state) {
        shifted = !shifted;
        if (wholePanel)
            metal.setZoomScale(zoom * (shifted ? 1.0005 : 1.0));
        else
            metal.setContentOffset(CGPoint{offset.x + (shifted ? 1.0 : 0.0), offset.y});
        s.screen->renderloop();
    }
}

void BM_MainScreenFrameMinimumZoom(benchmark::State& state) { runFrames(state, true, false); }
void BM_MainScreenFrameZoom1(benchmark::State& state) { runFrames(state, false, false); }
void BM_MainScreenFrameMinimumZoomOpenGL(benchmark::State& state) { runFrames(state, true, true); }
void BM_MainScreenFrameZoom1OpenGL(benchmark::State& state) { runFrames(state, false, true); }

}  // namespace

BENCHMARK(BM_MainScreenStartUp)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_MainScreenFrameMinimumZoom)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MainScreenFrameZoom1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MainScreenFrameMinimumZoomOpenGL)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MainScreenFrameZoom1OpenGL)->Unit(benchmark::kMillisecond);
