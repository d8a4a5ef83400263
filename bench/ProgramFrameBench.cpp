// SPDX-License-Identifier: GPL-3.0-or-later
// The desktop program's frame at 1920 x 1080 on one core: the main screen over the real engine with
// the generated panel (tests/support/MainScreenRig.h) in a window's view tree, drawn by the CPU
// rasterizer, then the whole window composed into the picture the window shows and copied out as
// the window surface takes it. What corvan's frame loop does per display-link frame, without SDL.
//
// Reported:
//   BM_ProgramFrameScrolling    the panel scrolled a few pixels every frame at zoom 1
//   BM_ProgramFrameZooming      the panel zoomed a little every frame near its smallest zoom
//   BM_ProgramFrameIdle         nothing changed since the last frame
//   ..._RenderView variants     the same with the composition the program used before: the whole
//                               tree drawn into a new image (renderView), flattened onto black
// Each frame is the shell's display-link frame (renderloop) and the window's composition.

#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

#include "MainScreenRig.h"
#include "gpu/Image.h"
#include "ui/canvas/Compositor.h"
#include "ui/views/Window.h"

namespace {

enum class Motion { Scroll, Zoom, None };
enum class Compose { Kept, RenderView };

void runProgramFrames(benchmark::State& state, Motion motion, Compose compose) {
    MainScreenRig s(CORVAN_BUILD_RESOURCES);
    if (!s.start()) {
        state.SkipWithError("the main screen did not start");
        return;
    }
    auto window = std::make_shared<platform::ui::Window>(platform::ui::Size{1920, 1080});
    window->addSubview(s.screen->view());
    ZVMetalView& metal = *s.screen->metalView();
    const double least = metal.minimumZoomScale();
    metal.setZoomScale(motion == Motion::Zoom ? least : 1.0);
    metal.setContentOffset(CGPoint{motion == Motion::Zoom ? 0.0 : 1000.0, motion == Motion::Zoom ? 0.0 : 100.0});
    platform::ui::WindowCompositor kept;
    // The window surface the picture is copied into (what SDL_ConvertPixels writes on X11).
    std::vector<uint32_t> surface(size_t(1920) * 1080);
    auto frame = [&] {
        s.screen->renderloop();
        if (compose == Compose::Kept) {
            if (kept.update(*window, 1.0) && kept.pixels())
                for (uint32_t y = 0; y < kept.height(); ++y)
                    std::memcpy(surface.data() + size_t(y) * 1920,
                                reinterpret_cast<const uint8_t*>(kept.pixels()) + y * kept.stride(), size_t(kept.width()) * 4);
        } else {
            auto image = platform::ui::renderView(*window, 1.0);
            if (image) {
                platform::gpu::flattenOntoBlack(*image);
                std::memcpy(surface.data(), image->pixels.data(), std::min(surface.size() * 4, image->pixels.size()));
            }
        }
    };
    frame();
    frame();
    long step = 0;
    for (auto _ : state) {
        ++step;
        if (motion == Motion::Scroll) {
            // Back and forth over 64 pixels, three pixels a frame, as a wheel scroll moves it.
            const long phase = step % 44;
            const double x = 1000.0 + 3.0 * double(phase < 22 ? phase : 44 - phase);
            metal.setContentOffset(CGPoint{x, 100.0});
        } else if (motion == Motion::Zoom) {
            const long phase = step % 20;
            metal.setZoomScale(least * (1.0 + 0.01 * double(phase < 10 ? phase : 20 - phase)));
        }
        frame();
    }
    window->removeFromSuperview();
    s.screen->view()->removeFromSuperview();
}

void BM_ProgramFrameScrolling(benchmark::State& state) { runProgramFrames(state, Motion::Scroll, Compose::Kept); }
void BM_ProgramFrameZooming(benchmark::State& state) { runProgramFrames(state, Motion::Zoom, Compose::Kept); }
void BM_ProgramFrameIdle(benchmark::State& state) { runProgramFrames(state, Motion::None, Compose::Kept); }

void BM_ProgramFrameScrolling_RenderView(benchmark::State& state) {
    runProgramFrames(state, Motion::Scroll, Compose::RenderView);
}
void BM_ProgramFrameZooming_RenderView(benchmark::State& state) { runProgramFrames(state, Motion::Zoom, Compose::RenderView); }
void BM_ProgramFrameIdle_RenderView(benchmark::State& state) { runProgramFrames(state, Motion::None, Compose::RenderView); }

}  // namespace

BENCHMARK(BM_ProgramFrameScrolling)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ProgramFrameZooming)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ProgramFrameIdle)->Unit(benchmark::kMillisecond);

BENCHMARK(BM_ProgramFrameScrolling_RenderView)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ProgramFrameZooming_RenderView)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ProgramFrameIdle_RenderView)->Unit(benchmark::kMillisecond);
