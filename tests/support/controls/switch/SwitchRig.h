// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The switch tests' rig: a resource folder with the "switches" atlas (sprites drawn here), the
// text-style table of the drawing tests, a screen that offers an undo manager, a renderer over a
// layout of this folder, and a delegate that logs what the switch reports.

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "ImageFixtures.h"
#include "RenderingRig.h"
#include "ZVMainUndoManagerSource.h"
#include "ZVMetalView.h"
#include "ZVMetalViewRenderer.h"
#include "ZVSwitchWidget.h"
#include "ZVTextStyles.h"
#include "ZVTextureManager.h"
#include "foundation/MainQueue.h"
#include "foundation/UndoManager.h"
#include "gpu/Gpu.h"

namespace switchfixtures {

inline std::string readFixture(const std::string& name) {
    std::ifstream in(std::string(CORVAN_SWITCH_FIXTURES) + "/" + name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Colours of the sprites, for the snapshot's checks.
struct RGB {
    uint8_t r, g, b;
};
inline constexpr RGB kPlate{48, 50, 58};
inline constexpr RGB kRim{96, 100, 112};
inline constexpr RGB kSlot{14, 14, 16};
inline constexpr RGB kLever{226, 228, 232};
inline constexpr RGB kLedOn{70, 230, 100};
inline constexpr RGB kLedOff{24, 60, 34};
inline constexpr RGB kMark{110, 112, 124};
inline constexpr RGB kIndicator{255, 170, 40};

inline void paint(platform::gpu::ImageRGBA& image, uint32_t x, uint32_t y, uint32_t w, uint32_t h, RGB c) {
    fixtures::fill(image, x, y, w, h, c.r, c.g, c.b);
}

// A 24 x 40 plate with a one-pixel rim at (x0, 0).
inline void plate(platform::gpu::ImageRGBA& image, uint32_t x0) {
    paint(image, x0, 0, 24, 40, kRim);
    paint(image, x0 + 1, 1, 22, 38, kPlate);
}

// The atlas: a toggle off (lever down, LED dark) and on (lever up, LED lit), then a selector at
// positions 0 to 3 (four marks from the bottom up, the current one an amber bar).
inline platform::gpu::ImageRGBA switchAtlas() {
    platform::gpu::ImageRGBA atlas = fixtures::solidImage(160, 48, 0, 0, 0, 0);
    for (int on = 0; on < 2; ++on) {
        const uint32_t x0 = 24 * on;
        plate(atlas, x0);
        paint(atlas, x0 + 10, 3, 4, 3, on ? kLedOn : kLedOff);
        paint(atlas, x0 + 9, 9, 6, 28, kSlot);
        paint(atlas, x0 + 5, on ? 9 : 27, 14, 10, kLever);
    }
    for (uint32_t k = 0; k < 4; ++k) {
        const uint32_t x0 = 48 + 24 * k;
        plate(atlas, x0);
        for (uint32_t m = 0; m < 4; ++m) {
            const uint32_t y = 31 - 8 * m;  // position 0 at the bottom
            if (m == k)
                paint(atlas, x0 + 3, y - 1, 18, 5, kIndicator);
            else
                paint(atlas, x0 + 6, y + 1, 12, 2, kMark);
        }
    }
    return atlas;
}

}  // namespace switchfixtures

class SwitchAtlases : public ZVTextureManager {
public:
    std::optional<std::map<std::string, std::string>> getTextureAtlasses() override {
        return std::map<std::string, std::string>{{"switches", "switches-xml"}};
    }
};

// The test screen with the shell's undo manager; swipes on unless a test turns them off.
class SwitchScreen : public TestScreen, public ZVMainUndoManagerSource {
public:
    platform::UndoManager undo;
    bool swipeByDefault = true;
    bool offersUndo = true;
    platform::UndoManager* mainUndoManager() override { return offersUndo ? &undo : nullptr; }
    bool switchesSupportSwipeByDefault() override { return swipeByDefault; }
};

// Logs "changed <ratio>" and "action <ratio>" for each report.
class SwitchLog : public ZVSwitchWidgetDelegate {
public:
    std::vector<std::string> calls;
    void switchWidgetValueChanged(ZVSwitchWidget& sw) override { calls.push_back(entry("changed", sw.ratioValue())); }
    bool switchWidgetAction(ZVSwitchWidget& sw) override {
        calls.push_back(entry("action", sw.ratioValue()));
        return true;
    }
    static std::string entry(const char* kind, double ratio) {
        char buf[64];
        std::snprintf(buf, sizeof buf, "%s %.4g", kind, ratio);
        return buf;
    }
};

struct SwitchRig {
    explicit SwitchRig(const std::string& layout = "Switches.xml", double width = 200, double height = 100, bool swipe = true) {
        platform::MainQueue::shared().setMainThread();
        screen->swipeByDefault = swipe;
        resources.write("switches-xml.xml", switchfixtures::readFixture("switches-xml.xml"));
        resources.write("switches.png", fixtures::png(switchfixtures::switchAtlas()));
        resources.copyFixture("VectorProperties.plist");
        ZVTextStyles::purgeCache();
        resources.write(layout, switchfixtures::readFixture(layout));
        screen->textures = std::make_shared<SwitchAtlases>();
        view = std::make_shared<ZVMetalView>(CGRectMake(0, 0, width, height), device);
        renderer = ZVMetalViewRenderer::createWithXMLFile(layout, device, 0, screen);
        renderer->configure(view.get());
        screen->textures->ensureTextures(*device);
    }
    ~SwitchRig() { ZVTextStyles::purgeCache(); }
    ZVMetalViewRenderer* r() const { return renderer.get(); }

    std::shared_ptr<ZVWidget> root() const { return renderer->rootWidgets().empty() ? nullptr : renderer->rootWidgets().begin()->second; }
    std::shared_ptr<ZVSwitchWidget> sw(const std::string& name) const {
        auto r = root();
        return r ? std::dynamic_pointer_cast<ZVSwitchWidget>(r->widgetWithPath(name, true)) : nullptr;
    }
    // A switch of the layout with the log as its delegate.
    std::shared_ptr<ZVSwitchWidget> logged(const std::string& name) {
        auto s = sw(name);
        if (s) s->setDelegate(log);
        return s;
    }
    // One frame's refresh of every root (frame index 0).
    void refresh() const {
        for (auto& [name, w] : renderer->rootWidgets()) w->refreshBeforeRender(0);
    }

    ResourceFolder resources;
    std::shared_ptr<SwitchScreen> screen = std::make_shared<SwitchScreen>();
    std::shared_ptr<SwitchLog> log = std::make_shared<SwitchLog>();
    std::shared_ptr<platform::gpu::Device> device = platform::gpu::Device::createSystemDefaultDevice();
    std::shared_ptr<ZVMetalView> view;
    std::shared_ptr<ZVMetalViewRenderer> renderer;
};
