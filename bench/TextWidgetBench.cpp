// SPDX-License-Identifier: GPL-3.0-or-later
// Text widgets: rebuilding one label's texture (three lines at render scale 2: the label is made,
// laid out and snapshot), and a frame of 200 text widgets drawn from their cached textures through
// the renderer on the CPU rasterizer (the "layouts" counter shows that such frames lay out no text).
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "ZVDevice.h"
#include "ZVMetalView.h"
#include "ZVMetalViewRenderer.h"
#include "ZVShaderManager.h"
#include "ZVTextStyles.h"
#include "ZVTextWidget.h"
#include "ZVWidgetIntegrationProtocol.h"
#include "foundation/MainQueue.h"
#include "foundation/NotificationCenter.h"
#include "ui/text/Label.h"

// Fontconfig and Pango keep their caches until exit; only matters in sanitizer builds.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

namespace {

// Each benchmark builds one Scene, whose Resources member writes the style table to disk and
// points the process-wide device facts at it before any renderer or widget exists. The rebuild
// benchmark then drives a single widget by hand through setText() and refreshBeforeRender(), while
// the drawing benchmark describes its widgets in an XML layout and goes through the view's
// display(). Because the facts are global and reset when a Scene dies, two Scenes must not be
// alive at once.
const char* const kStyles = R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict>
  <key>Caption</key><dict>
    <key>TextSize</key><real>11</real>
    <key>TextColor</key><string>Light</string>
    <key>TextFont</key><string>FuturaBT-Book</string>
    <key>TextLines</key><integer>3</integer>
  </dict>
</dict></plist>)";

// Smallest screen the widgets can be given: the notification centre and shader manager are real
// members, so the raw pointers handed out are valid only while this object lives; the other
// services are null or do nothing.
class BenchScreen : public ZVWidgetIntegrationProtocol {
public:
    ZVEngineFacade* vizer() override { return nullptr; }
    platform::NotificationCenter* notificationCenter() override { return &centre; }
    ZVShaderManager* shaderManager() override { return &shaders; }
    std::shared_ptr<ZVTextureManager> textureManager() override { return nullptr; }
    void uiAddToMap(const std::shared_ptr<ZVWidget>&, const std::string&) override {}
    void uiReceiveValueFromSynth(const std::string&, float) override {}
    platform::NotificationCenter centre;
    ZVShaderManager shaders;
};

// A temporary resource folder with the style table and, optionally, a layout; render scale 2.
struct Resources {
    explicit Resources(const std::string& layout) {
        // mkdtemp() writes the chosen name over the X characters, so this has to be a writable
        // array and not a pointer to a literal.
        char pattern[] = "/tmp/corvan-textbench-XXXXXX";
        root = mkdtemp(pattern) ? pattern : "/tmp";
        // The stream is a temporary that ends with this statement, which flushes and closes the
        // file before anything can read it.
        std::ofstream(root + "/VectorProperties.plist") << kStyles;
        if (!layout.empty()) std::ofstream(root + "/Bench.xml") << layout;
        ZVDeviceFacts facts;
        facts.frameworkResourceRoot = root;
        facts.mainScreenScale = 2;
        facts.namedColors = {{"Light", ZVColor{0.9, 0.9, 0.9, 1}}};
        ZVDevice::setFacts(facts);
        // Comes after setFacts(), so that styles are looked up again under the new root instead of
        // being served from an earlier Scene.
        ZVTextStyles::purgeCache();
        platform::MainQueue::shared().setMainThread();
    }
    ~Resources() {
        ZVDevice::setFacts(ZVDeviceFacts{});
        std::error_code ignored;
        std::filesystem::remove_all(root, ignored);
    }
    std::string root;
};

// Member order matters: resources is built first, so files and device facts exist before the
// device and renderer are made, and it is destroyed last, after the view and renderer have gone.
struct Scene {
    Scene(const std::string& layout, CGSize size) : resources(layout) {
        // With an empty layout no file was written, and None.xml names nothing in the resource
        // folder; the widget is then created by hand.
        renderer = ZVMetalViewRenderer::createWithXMLFile(layout.empty() ? "None.xml" : "Bench.xml", device, 0, screen);
        renderer->loadTextRenderPipeline = true;
        view = std::make_shared<ZVMetalView>(CGRectMake(0, 0, size.width, size.height), device);
        renderer->configure(view.get());
        view->setDelegate(renderer);
    }
    Resources resources;
    std::shared_ptr<BenchScreen> screen = std::make_shared<BenchScreen>();
    std::shared_ptr<platform::gpu::Device> device = platform::gpu::Device::createSystemDefaultDevice();
    std::shared_ptr<ZVMetalViewRenderer> renderer;
    std::shared_ptr<ZVMetalView> view;
};

void BM_TextWidgetRebuild(benchmark::State& state) {
    Scene scene("", {400, 300});
    auto w = ZVTextWidget::create({{"textStyle", "Caption"}}, scene.renderer.get(), scene.screen);
    w->setFrame(CGRectMake(0, 0, 220, 90));  // layout pixels: three 22-pixel lines at render scale 2
    w->configure(scene.renderer.get());
    // Two texts take turns, so no pass sets the text the widget already holds.
    const std::string texts[2] = {"Filter cutoff\nenvelope amount\nkey tracking", "Oscillator two\nfine tune\nsemitones"};
    uint64_t i = 0;
    for (auto _ : state) {
        w->setText(texts[i & 1]);
        // The same bit selects the text and the index passed here, so index 0 goes with the first
        // text and index 1 with the second.
        w->refreshBeforeRender(i & 1);
        benchmark::DoNotOptimize(w->texture().get());
        ++i;
    }
    state.counters["texture_w"] = double(w->texture() ? w->texture()->width() : 0);
    state.counters["texture_h"] = double(w->texture() ? w->texture()->height() : 0);
}
BENCHMARK(BM_TextWidgetRebuild)->Unit(benchmark::kMicrosecond);

void BM_Draw200CachedTextWidgets(benchmark::State& state) {
    std::string layout = R"(<UI><View name="scene" x="0" y="0" width="800" height="400">)";
    // Ten columns of 80 and twenty rows of 20 fill the 800x400 view exactly: widget 137 lands at x
    // = 7 * 80 = 560, y = 13 * 20 = 260.
    for (int i = 0; i < 200; ++i)
        layout += "<Text name=\"t" + std::to_string(i) + "\" text=\"Caption " + std::to_string(i) + "\" textStyle=\"Caption\" x=\"" +
                  std::to_string((i % 10) * 80) + "\" y=\"" + std::to_string((i / 10) * 20) + "\" width=\"80\" height=\"20\"/>";
    layout += "</View></UI>";
    Scene scene(layout, {800, 400});
    scene.view->display();  // first frames make the snapshots
    scene.view->display();
    // Read after the warm-up frames, so the difference below covers the timed frames alone. It is
    // a total over all iterations, not a figure per frame.
    const uint64_t layouts = platform::ui::textLayoutCount();
    for (auto _ : state) scene.view->display();
    state.counters["layouts"] = double(platform::ui::textLayoutCount() - layouts);
}
BENCHMARK(BM_Draw200CachedTextWidgets)->Unit(benchmark::kMicrosecond);

}  // namespace
