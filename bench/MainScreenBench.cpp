// The main screen over the real engine with the generated panel, in a 1920 x 1080 window at
// render scale 1, drawn by the CPU rasterizer.
//
// Reported: start-up (set-up of the shell and engine, activation, the Metal set-up: layout load,
// atlas load, controls, overlays, colour wheels, and the first frame), and one frame of the whole
// screen at the smallest zoom and at zoom 1 (the shell's loop: the panel drawn, engine values to
// the widgets, the product's frame work), one core.

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <string>

#include "CorvanGraph.h"
#include "SoundDeviceAudioUnit.h"
#include "Vizer.h"
#include "ZVCorvanViewController.h"
#include "ZVDevice.h"
#include "ZVMetalView.h"
#include "foundation/MainQueue.h"
#include "foundation/UserDefaults.h"

namespace {

struct Screen {
    std::filesystem::path data;
    SoundDeviceAudioUnit device;
    std::unique_ptr<CorvanGraph> graph = std::make_unique<CorvanGraph>();
    std::shared_ptr<ZVCorvanViewController> screen;

    Screen() {
        ZVDeviceFacts facts;
        facts.frameworkResourceRoot = CORVAN_BUILD_RESOURCES;
        facts.mainScreenScale = 1.0;
        facts.deviceType = ZVDeviceTypes::Mac;
        ZVDevice::setFacts(facts);
        char pattern[] = "/tmp/corvan-mainbench-XXXXXX";
        data = mkdtemp(pattern);
        setenv("CORVAN_DATA_DIR", (data / "app/").c_str(), 1);
        setenv("CORVAN_SHARED_DIR", (data / "shared/").c_str(), 1);
        setenv("CORVAN_CACHE_DIR", (data / "caches/").c_str(), 1);
        platform::UserDefaults::setRootDirectory((data / "config").string());
        platform::MainQueue::shared().setMainThread();
        screen = std::make_shared<ZVCorvanViewController>();
        screen->view()->setFrame({{0, 0}, 1920, 1080});
        screen->metalView()->setFrame(CGRectMake(0, 0, 1920, 1080));
    }
    // Set-up, activation, the Metal set-up and the first frame.
    bool start() {
        if (!screen->setup(&device, graph.get(), std::nullopt, std::nullopt, [] { return 0; })) return false;
        screen->activateViewController();
        platform::MainQueue::shared().runUntilIdle();
        screen->setupViewControllerMetal();
        screen->drainMetalQueue();
        platform::MainQueue::shared().runUntilIdle();
        screen->redoSubviewsLayout();
        screen->renderloop();
        return screen->renderer() != nullptr;
    }
    ~Screen() {
        screen->deactivate();
        if (Vizer* v = screen->engine()) v->deactivate();
        platform::MainQueue::shared().runUntilIdle();
        graph.reset();
        screen.reset();
        platform::MainQueue::shared().runUntilIdle();
        platform::UserDefaults::setRootDirectory(platform::UserDefaults::defaultRootDirectory());
        ZVDevice::setFacts(ZVDeviceFacts{});
        std::error_code ignored;
        std::filesystem::remove_all(data, ignored);
    }
};

void BM_MainScreenStartUp(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        auto s = std::make_unique<Screen>();
        state.ResumeTiming();
        if (!s->start()) state.SkipWithError("the main screen did not start");
        state.PauseTiming();
        s.reset();
        state.ResumeTiming();
    }
}

void runFrames(benchmark::State& state, bool minimumZoom) {
    Screen s;
    if (!s.start()) {
        state.SkipWithError("the main screen did not start");
        return;
    }
    ZVMetalView& metal = *s.screen->metalView();
    metal.setZoomScale(minimumZoom ? metal.minimumZoomScale() : 1.0);
    metal.setContentOffset(CGPoint{minimumZoom ? 0.0 : 1000.0, minimumZoom ? 0.0 : 100.0});
    s.screen->renderloop();
    for (auto _ : state) s.screen->renderloop();
}

void BM_MainScreenFrameMinimumZoom(benchmark::State& state) { runFrames(state, true); }
void BM_MainScreenFrameZoom1(benchmark::State& state) { runFrames(state, false); }

}  // namespace

BENCHMARK(BM_MainScreenStartUp)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_MainScreenFrameMinimumZoom)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MainScreenFrameZoom1)->Unit(benchmark::kMillisecond);
