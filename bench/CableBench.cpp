// SPDX-License-Identifier: GPL-3.0-or-later
// Patch cables on the modular panel: after a panel zoom every cable's ribbon is marked stale and
// rebuilt on the next frame. Reports the rebuild of 100 cables per frame (reshape + refresh of the
// cable layer), and the same frame drawn through the CPU rasterizer.

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "ZVDevice.h"
#include "ZVMetalView.h"
#include "ZVMetalViewRenderer.h"
#include "ZVShaderManager.h"
#include "ZVTextureManager.h"
#include "ZVWidget.h"
#include "ZVWidgetIntegrationProtocol.h"
#include "ZVWireBodiesWidget.h"
#include "ZVWireWidget.h"
#include "foundation/MainQueue.h"
#include "foundation/NotificationCenter.h"
#include "gpu/Image.h"

namespace {

class BenchAtlases : public ZVTextureManager {
public:
    std::optional<std::map<std::string, std::string>> getTextureAtlasses() override {
        return std::map<std::string, std::string>{{"cables", "cables-xml"}};
    }
};

class BenchScreen : public ZVWidgetIntegrationProtocol {
public:
    platform::NotificationCenter centre;
    ZVShaderManager shaders;
    std::shared_ptr<ZVTextureManager> textures = std::make_shared<BenchAtlases>();
    ZVEngineFacade* vizer() override { return nullptr; }
    platform::NotificationCenter* notificationCenter() override { return &centre; }
    ZVShaderManager* shaderManager() override { return &shaders; }
    std::shared_ptr<ZVTextureManager> textureManager() override { return textures; }
    void uiAddToMap(const std::shared_ptr<ZVWidget>&, const std::string&) override {}
    void uiReceiveValueFromSynth(const std::string&, float) override {}
};

// A panel (the modular canvas) with the three cable layers and 100 cables between jack positions
// spread over it, in a 1024 x 768 view at a quarter zoom.
struct CablePanel {
    std::string root;
    std::shared_ptr<BenchScreen> screen = std::make_shared<BenchScreen>();
    std::shared_ptr<platform::gpu::Device> device = platform::gpu::Device::createSystemDefaultDevice();
    std::shared_ptr<ZVMetalView> view;
    std::shared_ptr<ZVMetalViewRenderer> renderer;
    std::shared_ptr<ZVWidget> panel;
    std::shared_ptr<ZVWireBodiesWidget> bodies;
    std::vector<std::shared_ptr<ZVWireWidget>> cables;

    CablePanel() {
        platform::MainQueue::shared().setMainThread();
        char pattern[] = "/tmp/corvan-cable-bench-XXXXXX";
        root = mkdtemp(pattern) ? pattern : "/tmp";
        ZVDeviceFacts facts;
        facts.frameworkResourceRoot = root;
        ZVDevice::setFacts(facts);
        write("cables-xml.xml", "<TextureAtlas imagePath=\"cables\">\n"
                                "  <sprite n=\"wire_body_red.png\" x=\"0\" y=\"0\" w=\"16\" h=\"128\"/>\n"
                                "  <sprite n=\"jack_red_top.png\" x=\"16\" y=\"0\" w=\"48\" h=\"52\"/>\n"
                                "  <sprite n=\"wire_shadow-left.png\" x=\"16\" y=\"52\" w=\"38\" h=\"76\"/>\n"
                                "  <sprite n=\"wire_shadow-right.png\" x=\"16\" y=\"52\" w=\"38\" h=\"76\"/>\n" +
                                    headSprites() + "</TextureAtlas>\n");
        platform::gpu::ImageRGBA atlas{64, 128, std::vector<uint8_t>(64 * 128 * 4, 200)};
        auto png = platform::gpu::encodePNG(atlas);
        write("cables.png", std::string(png->begin(), png->end()));
        write("Panel.xml", "<UI><View name=\"panel\" x=\"0\" y=\"0\" width=\"4247\" height=\"9319\">"
                           "<View name=\"wires_shadow\" x=\"0\" y=\"0\" width=\"4247\" height=\"9319\"/>"
                           "<View name=\"wires_background\" x=\"0\" y=\"0\" width=\"4247\" height=\"9319\"/>"
                           "<WireView name=\"wires_body\" x=\"0\" y=\"0\" width=\"4247\" height=\"9319\"/>"
                           "</View></UI>");
        view = std::make_shared<ZVMetalView>(CGRectMake(0, 0, 1024, 768), device);
        view->setMinimumZoomScale(0.2);
        view->setMaximumZoomScale(1.0);
        view->setZoomScale(0.25);
        renderer = ZVMetalViewRenderer::createWithXMLFile("Panel.xml", device, 0, screen);
        renderer->loadWirePipeline = true;
        renderer->configure(view.get());
        view->setDelegate(renderer);
        screen->textures->ensureTextures(*device);
        panel = renderer->rootWidgets().begin()->second;
        view->setContentFullRect(panel->frame());
        bodies = std::dynamic_pointer_cast<ZVWireBodiesWidget>(panel->widgetWithPath("wires_body"));
        auto shadows = panel->widgetWithPath("wires_shadow"), heads = panel->widgetWithPath("wires_background");
        std::vector<std::weak_ptr<ZVWireWidget>> all;
        for (int k = 0; k < 100; ++k) {
            // Jack centres on a 10 x 10 grid of module columns and rows, cables to nearby rows.
            const CGPoint from{300.0 + 380 * (k % 10), 400.0 + 360 * (k / 10)};
            const CGPoint to{300.0 + 380 * ((k * 7 + 3) % 10), 400.0 + 360 * ((k / 10 + 1 + k % 3) % 10)};
            auto cable = ZVWireWidget::createUnprepared(from, to, 2, "red", renderer.get(), screen);
            cable->prepareForUse();
            shadows->addRefreshBeforeRenderLink(cable);
            shadows->addSubWidget(cable->wireShadows());
            heads->addSubWidget(cable->wireHeads());
            bodies->addSubWidget(cable);
            cable->configure(renderer.get());
            cables.push_back(cable);
            all.push_back(cable);
        }
        for (auto& c : cables) c->setAllWires(all);
        view->display();
        view->display();
    }
    ~CablePanel() {
        ZVDevice::setFacts(ZVDeviceFacts{});
        std::error_code ignored;
        std::filesystem::remove_all(root, ignored);
    }
    static std::string headSprites() {
        std::string s;
        for (int n = 1; n <= 8; ++n)
            s += "  <sprite n=\"jack_red_bottom-" + std::to_string(n) + ".png\" x=\"16\" y=\"0\" w=\"48\" h=\"52\"/>\n";
        return s;
    }
    void write(const std::string& name, const std::string& bytes) const {
        std::ofstream(root + "/" + name, std::ios::binary) << bytes;
    }
};

// A zoom step, then the frame's refresh: the reshape marks every ribbon stale and the cable layer
// rebuilds all 100 of them for the frame index being prepared.
void BM_CableRebuildAfterZoom(benchmark::State& state) {
    CablePanel p;
    uint64_t frame = 0;
    double zoom = 0.25;
    for (auto _ : state) {
        zoom = zoom == 0.25 ? 0.3 : 0.25;
        p.view->setZoomScale(zoom);
        p.renderer->reshape(p.view.get());
        const uint64_t i = frame++ & 1;
        p.panel->refreshBeforeRender(i);
        benchmark::DoNotOptimize(p.cables.front()->vertexBuffer(i)->contents());
    }
    state.counters["cables"] = double(p.cables.size());
}
BENCHMARK(BM_CableRebuildAfterZoom)->Unit(benchmark::kMicrosecond);

// The ribbon build alone, one cable.
void BM_CableRibbon(benchmark::State& state) {
    CablePanel p;
    auto& cable = *p.cables[37];
    uint64_t frame = 0;
    for (auto _ : state) {
        cable.updateBuffers(frame++ & 1);
        benchmark::DoNotOptimize(cable.vertexBuffer(0)->contents());
    }
}
BENCHMARK(BM_CableRibbon)->Unit(benchmark::kMicrosecond);

// A whole frame after a zoom step: reshape, refresh and drawing of the 100 cables with their
// heads and shadows through the CPU rasterizer (most of it is the rasterizer's time).
void BM_CableFrameAfterZoom(benchmark::State& state) {
    CablePanel p;
    double zoom = 0.25;
    for (auto _ : state) {
        zoom = zoom == 0.25 ? 0.3 : 0.25;
        p.view->setZoomScale(zoom);
        p.view->display();
    }
}
BENCHMARK(BM_CableFrameAfterZoom)->Unit(benchmark::kMillisecond);

}  // namespace
