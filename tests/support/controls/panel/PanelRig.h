// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A modular panel of mixed controls: one renderer over a layout with knobs, switches, jacks and
// the three cable layers, the painted knob, switch and cable atlases of the control tests loaded
// together, and cables added between two jacks in the owner's calling order. Used by the panel
// snapshot and the panel bench.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "CableRig.h"
#include "KnobAtlas.h"
#include "SwitchRig.h"
#include "ZVJackWidget.h"
#include "ZVKnobWidget.h"
#include "ZVSwitchWidget.h"
#include "ZVTextStyles.h"
#include "ZVWireBodiesWidget.h"
#include "ZVWireWidget.h"
#include "gpu/Image.h"

class PanelAtlases : public ZVTextureManager {
public:
    std::optional<std::map<std::string, std::string>> getTextureAtlasses() override {
        return std::map<std::string, std::string>{
            {"knobs", "knobs-xml"}, {"switches", "switches-xml"}, {"cables", "cables-xml"}};
    }
};

struct PanelRig {
    // `layoutText` is a whole layout (<UI>...</UI>) whose root panel holds the cable layers
    // "wires_shadow", "wires_background" and "wires_body"; the view shows it at `zoom`.
    PanelRig(const std::string& layoutText, double width, double height, double zoom) {
        platform::MainQueue::shared().setMainThread();
        const auto knobs = knobfixtures::makeAtlas();
        resources.write("knobs.png", fixtures::png(knobs.image));
        resources.write("knobs-xml.xml", knobs.table);
        resources.write("switches.png", fixtures::png(switchfixtures::switchAtlas()));
        resources.write("switches-xml.xml", switchfixtures::readFixture("switches-xml.xml"));
        resources.write("cables.png", fixtures::png(cablefixtures::atlas()));
        resources.write("cables-xml.xml", cablefixtures::spriteTable());
        resources.copyFixture("VectorProperties.plist");
        ZVTextStyles::purgeCache();
        resources.write("Panel.xml", layoutText);
        screen->textures = std::make_shared<PanelAtlases>();
        view = std::make_shared<ZVMetalView>(CGRectMake(0, 0, width, height), device);
        view->setMinimumZoomScale(std::min(zoom, 1.0));
        view->setZoomScale(zoom);
        renderer = ZVMetalViewRenderer::createWithXMLFile("Panel.xml", device, 0, screen);
        renderer->loadWirePipeline = true;
        renderer->configure(view.get());
        view->setDelegate(renderer);
        screen->textures->ensureTextures(*device);
        if (auto p = panel()) {
            view->setContentFullRect(p->frame());
            bodies = std::dynamic_pointer_cast<ZVWireBodiesWidget>(p->widgetWithPath("wires_body"));
            shadows = p->widgetWithPath("wires_shadow");
            heads = p->widgetWithPath("wires_background");
        }
    }
    ~PanelRig() { ZVTextStyles::purgeCache(); }
    PanelRig(const PanelRig&) = delete;
    PanelRig& operator=(const PanelRig&) = delete;

    std::shared_ptr<ZVWidget> panel() const {
        return renderer && !renderer->rootWidgets().empty() ? renderer->rootWidgets().begin()->second : nullptr;
    }
    template <class W>
    std::shared_ptr<W> widget(const std::string& path) const {
        auto p = panel();
        return p ? std::dynamic_pointer_cast<W>(p->widgetWithPath(path, true)) : nullptr;
    }

    // A cable from jack `from` to jack `to` (jack centres, the first jack's type), added to the
    // three layers and told about every cable of the panel.
    std::shared_ptr<ZVWireWidget> connect(ZVJackWidget& from, ZVJackWidget& to, const std::string& colour) {
        if (!bodies || !shadows || !heads) return nullptr;
        auto cable = ZVWireWidget::createUnprepared(from.center(), to.center(), from.type(), colour, renderer.get(), screen);
        if (!cable) return nullptr;
        cable->prepareForUse();
        shadows->addRefreshBeforeRenderLink(cable);
        shadows->addSubWidget(cable->wireShadows());
        heads->addSubWidget(cable->wireHeads());
        bodies->addSubWidget(cable);
        cable->configure(renderer.get());
        cable->setAlpha(1.0f);
        cables.push_back(cable);
        std::vector<std::weak_ptr<ZVWireWidget>> all(cables.begin(), cables.end());
        for (auto& c : cables) c->setAllWires(all);
        return cable;
    }

    // One frame through the CPU rasterizer; the view is opaque, so alpha is set to full.
    std::optional<platform::gpu::ImageRGBA> draw() const {
        view->display();
        auto texture = view->metalLayer()->presentedTexture();
        if (!texture) return std::nullopt;
        auto image = platform::gpu::textureImage(*texture);
        if (image)
            for (size_t k = 3; k < image->pixels.size(); k += 4) image->pixels[k] = 255;
        return image;
    }

    ResourceFolder resources;
    std::shared_ptr<CableScreen> screen = std::make_shared<CableScreen>();
    std::shared_ptr<platform::gpu::Device> device = platform::gpu::Device::createSystemDefaultDevice();
    std::shared_ptr<ZVMetalView> view;
    std::shared_ptr<ZVMetalViewRenderer> renderer;
    std::shared_ptr<ZVWireBodiesWidget> bodies;
    std::shared_ptr<ZVWidget> shadows, heads;
    std::vector<std::shared_ptr<ZVWireWidget>> cables;
};
