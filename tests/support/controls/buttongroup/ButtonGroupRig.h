// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The button group tests' rig: a resource folder with the "buttons" atlas (a plate showing four
// unlit buttons and one lit button, drawn here), the text styles of the drawing tests with their
// light text colour and the text pipeline, a screen that offers an undo manager, a renderer over a
// layout of this folder (empty unless named), and a logger for the item delegate.

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "ImageFixtures.h"
#include "RenderingRig.h"
#include "ZVButtonGroupItemWidget.h"
#include "ZVMainUndoManagerSource.h"
#include "ZVMetalView.h"
#include "ZVMetalViewRenderer.h"
#include "ZVTextStyles.h"
#include "ZVTextureManager.h"
#include "foundation/MainQueue.h"
#include "foundation/UndoManager.h"
#include "gpu/Gpu.h"

namespace buttongroup {

struct RGB {
    uint8_t r, g, b;
};
inline constexpr RGB kPlate{52, 56, 64};
inline constexpr RGB kRim{100, 106, 118};
inline constexpr RGB kLit{255, 176, 48};
inline constexpr RGB kLitRim{255, 230, 170};

inline void paint(platform::gpu::ImageRGBA& image, uint32_t x, uint32_t y, uint32_t w, uint32_t h, RGB c) {
    fixtures::fill(image, x, y, w, h, c.r, c.g, c.b);
}

// One button face of 50 x 40: a rim and an inset face, 2 pixels of gap on each side.
inline void face(platform::gpu::ImageRGBA& image, uint32_t x0, uint32_t y0, RGB rim, RGB inside) {
    paint(image, x0 + 2, y0 + 2, 46, 36, rim);
    paint(image, x0 + 4, y0 + 4, 42, 32, inside);
}

// The atlas: the plate (four unlit faces in a row, 200 x 40) above one lit face (50 x 40).
inline platform::gpu::ImageRGBA atlas() {
    platform::gpu::ImageRGBA image = fixtures::solidImage(200, 80, 0, 0, 0, 0);
    for (uint32_t k = 0; k < 4; ++k) face(image, 50 * k, 0, kRim, kPlate);
    face(image, 0, 40, kLitRim, kLit);
    return image;
}

inline std::string fixturePath(const std::string& name) { return std::string(CORVAN_BUTTONGROUP_FIXTURES) + "/" + name; }

}  // namespace buttongroup

class ButtonAtlases : public ZVTextureManager {
public:
    std::optional<std::map<std::string, std::string>> getTextureAtlasses() override {
        return std::map<std::string, std::string>{{"buttons", "buttons-xml"}};
    }
};

class ButtonGroupScreen : public TestScreen, public ZVMainUndoManagerSource {
public:
    platform::UndoManager undo;
    bool offersUndo = true;
    platform::UndoManager* mainUndoManager() override { return offersUndo ? &undo : nullptr; }
};

// Logs every gesture an item hands on; answers pans with `panAnswer`.
class ItemLog : public ZVButtonGroupItemWidgetDelegate {
public:
    std::vector<std::string> calls;
    bool panAnswer = true;
    void tapGesture(platform::ui::GestureRecognizer&) override { calls.push_back("tap"); }
    bool panGesture(platform::ui::PanGestureRecognizer&, bool isScrollWheel) override {
        calls.push_back(isScrollWheel ? "pan wheel" : "pan");
        return panAnswer;
    }
    void stopMomentum() override { calls.push_back("stop"); }
};

struct ButtonGroupRig {
    explicit ButtonGroupRig(const std::string& layout = "", double width = 240, double height = 160) {
        platform::MainQueue::shared().setMainThread();
        copy("buttons-xml.xml");
        resources.write("buttons.png", fixtures::png(buttongroup::atlas()));
        resources.copyFixture("VectorProperties.plist");
        ZVDeviceFacts facts = ZVDevice::facts();
        facts.namedColors = {{"TextLight", ZVColor{0.9, 0.9, 0.9, 1}}};
        ZVDevice::setFacts(facts);
        ZVTextStyles::purgeCache();
        screen->textures = std::make_shared<ButtonAtlases>();
        std::string file = layout;
        if (file.empty()) {
            file = "Empty.xml";
            resources.write(file, "<UI/>");
        } else {
            copy(file);
        }
        view = std::make_shared<ZVMetalView>(CGRectMake(0, 0, width, height), device);
        renderer = ZVMetalViewRenderer::createWithXMLFile(file, device, 0, screen);
        renderer->loadTextRenderPipeline = true;  // labels draw in the snapshots
        renderer->configure(view.get());
        screen->textures->ensureTextures(*device);
    }
    ~ButtonGroupRig() { ZVTextStyles::purgeCache(); }
    void copy(const std::string& name) const {
        std::filesystem::copy_file(buttongroup::fixturePath(name), resources.root + "/" + name,
                                   std::filesystem::copy_options::overwrite_existing);
    }
    ZVMetalViewRenderer* r() const { return renderer.get(); }
    std::shared_ptr<ZVWidget> root() const {
        auto& roots = renderer->rootWidgets();
        return roots.empty() ? nullptr : roots.begin()->second;
    }
    template <class W>
    std::shared_ptr<W> find(const std::string& path) const {
        auto r = root();
        return r ? std::dynamic_pointer_cast<W>(r->widgetWithPath(path, true)) : nullptr;
    }
    // One frame's refresh of every root (frame index 0).
    void refresh() const {
        for (auto& [name, w] : renderer->rootWidgets()) w->refreshBeforeRender(0);
    }

    ResourceFolder resources;
    std::shared_ptr<ButtonGroupScreen> screen = std::make_shared<ButtonGroupScreen>();
    std::shared_ptr<platform::gpu::Device> device = platform::gpu::Device::createSystemDefaultDevice();
    std::shared_ptr<ZVMetalView> view;
    std::shared_ptr<ZVMetalViewRenderer> renderer;
};
