// SPDX-License-Identifier: GPL-3.0-or-later
// One display-loop frame of the shell over the real engine and the product's patch, with an idle
// screen: a layout of twelve knobs registered through the widget map, nothing changing.
//
// Reported: the shell's own per-frame work (the loop's checks, the engine values handed to the
// widgets, the engine's pending UI changes and recorder display, the product hook) with a Metal
// view whose renderer draws nothing, so rasterization is not part of it; and, for reference, the
// same frame with the layout drawn by the CPU rasterizer.

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <sstream>
#include <string>

#include "CorvanGraph.h"
#include "SoundDeviceAudioUnit.h"
#include "Vizer.h"
#include "ZVDevice.h"
#include "ZVKnobWidget.h"
#include "ZVMainViewController.h"
#include "ZVMetalView.h"
#include "ZVMetalViewRenderer.h"
#include "foundation/MainQueue.h"
#include "foundation/UserDefaults.h"
#include "gpu/Gpu.h"

namespace {

// One entry per knob of the layout: the registration loop reads kParams[i] for i from 0 to 11, so
// the array must stay at least as long as that loop. Five parameters repeat, so several knobs
// share one; k0, k5 and k10 are all registered for vcf0_freq_k.
const char* const kParams[] = {"vcf0_freq_k", "vcf0_range_k", "vcf0_regen_k", "vco0_semi_k", "vco0_range_k",
                               "vcf0_freq_k", "vcf0_range_k", "vcf0_regen_k", "vco0_semi_k", "vco0_range_k",
                               "vcf0_freq_k", "vcf0_range_k"};

// Answers the shell with fixed values and does nothing on its notifications, apart from counting
// the product hook's calls.
class BenchDelegate : public ZVMainViewControllerDelegate {
public:
    std::string groupIdentifier() override { return "group.bench.corvan"; }
    std::string patchSuffix() override { return ".crvp"; }
    std::string settingsSuffix() override { return ".crvs"; }
    void customSetup(platform::NotificationCenter&) override {}
    // Goes up by one per customRenderLoop call; runShellFrame compares its growth with the
    // iteration count to prove that no timed frame left the hook out.
    long frames = 0;
    void customRenderLoop() override { ++frames; }
    void postCleanupViewControllerMetal() override {}
    void saveUserPreferences() override {}
    void busyIndicatorActive(bool) override {}
    std::string currentBank() override { return ""; }
    bool supportsCloudArpeggios() override { return false; }
    bool supportsCloudCCMaps() override { return false; }
    bool supportsCloudPatches() override { return false; }
    bool supportsCloudPGMMaps() override { return false; }
    bool supportsCloudTimbres() override { return false; }
    bool slowDownPluginFrameRate() override { return false; }
    long preferredFrameRate() override { return 60; }
};

// Fills in the shell's preset and MIDI key display methods with empty bodies, so those displays
// add no work to the measured frame. The inherited constructor takes the delegate.
class BenchShell : public ZVMainViewController {
public:
    using ZVMainViewController::ZVMainViewController;
    void newPreset() override {}
    void randomPreset() override {}
    std::string currentBank() override { return ""; }
    void displayMidiKeyStateWithVelocity(float, int, int, bool) override {}
    void displayMidiKeyPressure(float, int, int) override {}
    void displayMidiKeyNoteChange(int, int) override {}
    void setMidiKeyHeldWithNoteIndex(int) override {}
};

// Draws nothing: the frame without rasterization.
class IdleRenderer : public ZVMetalViewDelegate {
public:
    bool initedFromXML() const override { return false; }
    void reshape(ZVMetalView*) override {}
    void render(ZVMetalView*) override {}
};

// Builds a throwaway data folder, a layout and a running shell, times renderloop alone, then takes
// everything down again. `rasterize` changes nothing but the view's delegate, so the two
// benchmarks differ by the cost of drawing.
void runShellFrame(benchmark::State& state, bool rasterize) {
    // mkdtemp writes the finished name over the X's, hence a writable array rather than a string
    // literal.
    char pattern[] = "/tmp/corvan-shellbench-XXXXXX";
    const std::filesystem::path root = mkdtemp(pattern) ? pattern : "/tmp/corvan-shellbench";
    setenv("CORVAN_DATA_DIR", (root / "app/").c_str(), 1);
    setenv("CORVAN_SHARED_DIR", (root / "shared/").c_str(), 1);
    setenv("CORVAN_CACHE_DIR", (root / "caches/").c_str(), 1);
    platform::UserDefaults::setRootDirectory((root / "config").string());
    std::filesystem::create_directories(root / "res");
    // A link instead of a copy: the remove_all at the end deletes the link itself and leaves the
    // source tree's presets alone.
    std::filesystem::create_directory_symlink(std::filesystem::path(CORVAN_SOURCE_DIR) / "Resources" / "presets",
                                              root / "res" / "presets");
    std::ostringstream layout;
    layout << R"(<UI><View name="panel" x="0" y="0" width="800" height="300">)";
    // Two rows of six. Knob 7 gets x = 20 + 1 * 120 = 140 and y = 20 + 1 * 140 = 160; the last,
    // k11, ends at 700 by 240, inside the 800 by 300 panel. The names k0 to k11 are looked up
    // again below.
    for (int i = 0; i < 12; ++i)
        layout << "<Knob name=\"k" << i << "\" x=\"" << 20 + (i % 6) * 120 << "\" y=\"" << 20 + (i / 6) * 140
               << "\" width=\"80\" height=\"80\" vectorStyle=\"knob\"/>";
    layout << "</View></UI>";
    { FILE* f = fopen((root / "res" / "Layout.xml").c_str(), "w"); fputs(layout.str().c_str(), f); fclose(f); }
    ZVDeviceFacts facts;
    // The folder just filled with Layout.xml and the presets link; the renderer is later given the
    // layout by its bare file name.
    facts.frameworkResourceRoot = (root / "res").string();
    facts.mainScreenScale = 1.0;
    ZVDevice::setFacts(facts);
    platform::MainQueue::shared().setMainThread();
    {
        // Declared before the shell, which gets its address, so that it is destroyed after it.
        BenchDelegate delegate;
        SoundDeviceAudioUnit device;
        auto graph = std::make_unique<CorvanGraph>();
        auto shell = std::make_shared<BenchShell>(&delegate);
        shell->view()->setFrame({{0, 0}, 800, 300});
        // The device and the graph go in as raw pointers: this function still owns both and has to
        // keep them alive while the engine runs.
        if (!shell->setup(&device, graph.get(), std::nullopt, std::nullopt, [] { return 0; })) {
            state.SkipWithError("the engine did not start");
            return;
        }
        auto gpu = platform::gpu::Device::createSystemDefaultDevice();
        auto view = std::make_shared<ZVMetalView>(CGRectMake(0, 0, 800, 300), gpu);
        // Weak, because the shell is handed the renderer further down; a strong pointer back could
        // keep both alive for good.
        std::weak_ptr<ZVWidgetIntegrationProtocol> wip = std::static_pointer_cast<ZVWidgetIntegrationProtocol>(shell);
        auto renderer = ZVMetalViewRenderer::createWithXMLFile("Layout.xml", gpu, 0, wip);
        renderer->configure(view.get());
        auto idle = std::make_shared<IdleRenderer>();
        if (rasterize)
            view->setDelegate(renderer);
        else
            view->setDelegate(idle);
        shell->setMetalView(view);
        // The shell gets the layout's renderer in both modes, so the twelve knobs exist and are
        // registered even when the view draws nothing.
        shell->setRenderer(renderer);
        shell->setReadyForAppearance(true);
        // The layout has a single top-level View, so the first root widget is the panel.
        auto panel = renderer->rootWidgets().begin()->second;
        for (int i = 0; i < 12; ++i) {
            std::string name = "k";
            name += std::to_string(i);
            if (auto knob = panel->widgetWithPath(name, true)) shell->uiAddToMap(knob, kParams[i]);
        }
        // Runs what the setup has queued now, so that it does not land in the timed frames.
        platform::MainQueue::shared().runUntilIdle();
        shell->setPaused(false);
        shell->renderloop();  // the first frame settles the view

        // Taken after the settling frame, which also reaches the hook: with a count of 1 here and
        // 1000 iterations, the end count has to be 1001.
        const long before = delegate.frames;
        for (auto _ : state) shell->renderloop();
        // Every timed frame ran the whole loop, the product's hook included.
        if (delegate.frames - before != static_cast<long>(state.iterations())) state.SkipWithError("a frame was skipped");

        // The shell and the engine stop before the graph they were set up with is freed. The last
        // drain runs what the teardown queued while the device and the delegate still exist.
        shell->deactivate();
        shell->engine()->deactivate();
        graph.reset();
        shell.reset();
        platform::MainQueue::shared().runUntilIdle();
    }
    // The facts and the preferences root are process-wide, so they are put back before the folder
    // they point to goes away.
    ZVDevice::setFacts(ZVDeviceFacts{});
    platform::UserDefaults::setRootDirectory(platform::UserDefaults::defaultRootDirectory());
    std::error_code ignored;
    std::filesystem::remove_all(root, ignored);
}

void BM_ShellIdleFrame(benchmark::State& state) { runShellFrame(state, false); }
void BM_ShellIdleFrameRasterized(benchmark::State& state) { runShellFrame(state, true); }

}  // namespace

BENCHMARK(BM_ShellIdleFrame)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ShellIdleFrameRasterized)->Unit(benchmark::kMicrosecond);
