// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The toolbar tests' rig: a resource folder with the "toolbar" atlas (tab, arrow, save and gear
// sprites drawn here by code), the text styles of this folder with their colours, a screen that
// answers tooltip texts, a renderer over a layout of this folder, and the owner's side: the panel
// map, the settings switch as panel switch, and logs of what the toolbar, the preset item and the
// notification centre say.

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "ImageFixtures.h"
#include "Notifications.h"
#include "RenderingRig.h"
#include "ZVDevice.h"
#include "ZVMetalView.h"
#include "ZVMetalViewRenderer.h"
#include "ZVSwitchWidget.h"
#include "ZVTextStyles.h"
#include "ZVTextWidget.h"
#include "ZVTextureManager.h"
#include "ZVToolbarPresetWidget.h"
#include "ZVToolbarWidget.h"
#include "foundation/MainQueue.h"
#include "gpu/Gpu.h"

namespace toolbar {

inline std::string readFixture(const std::string& name) {
    std::ifstream in(std::string(CORVAN_TOOLBAR_FIXTURES) + "/" + name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

struct RGB {
    uint8_t r, g, b;
};
inline constexpr RGB kRim{70, 74, 84};
inline constexpr RGB kPlateOff{44, 47, 56};
inline constexpr RGB kPlateOn{62, 66, 80};
inline constexpr RGB kUnderline{255, 170, 40};
inline constexpr RGB kGlyphOff{120, 124, 136};
inline constexpr RGB kGlyphOn{240, 240, 245};
inline constexpr RGB kArrow{190, 194, 206};
inline constexpr RGB kArrowPressed{255, 255, 255};
// Panel colours of Toolbar.xml.
inline constexpr RGB kPanelOsc{0x2A, 0x4A, 0x7A};
inline constexpr RGB kPanelFilter{0x7A, 0x2A, 0x2A};
inline constexpr RGB kPanelFx{0x2A, 0x7A, 0x3A};
inline constexpr RGB kPanelSettings{0x6A, 0x5A, 0x20};
inline constexpr RGB kBar{0x30, 0x33, 0x3C};

inline void paint(platform::gpu::ImageRGBA& image, int x, int y, int w, int h, RGB c) {
    fixtures::fill(image, uint32_t(x), uint32_t(y), uint32_t(w), uint32_t(h), c.r, c.g, c.b);
}

// A 48 x 32 tab at (x0, 0): rim, plate, a glyph of 2-point strokes given as y(x) over x 8..39,
// and when on a lit underline.
template <class Glyph>
void tab(platform::gpu::ImageRGBA& a, int x0, bool on, Glyph glyph) {
    paint(a, x0, 0, 48, 32, kRim);
    paint(a, x0 + 1, 1, 46, 30, on ? kPlateOn : kPlateOff);
    for (int x = 8; x < 40; ++x) paint(a, x0 + x, glyph(x), 1, 2, on ? kGlyphOn : kGlyphOff);
    if (on) paint(a, x0 + 4, 26, 40, 3, kUnderline);
}

// A 24 x 32 cell at (x0, 32) with a triangle pointing left or right.
inline void arrow(platform::gpu::ImageRGBA& a, int x0, bool right, RGB c) {
    for (int dy = -8; dy <= 8; ++dy) {
        const int len = 9 - std::abs(dy);
        const int from = right ? 7 : 17 - len;
        paint(a, x0 + from, 32 + 16 + dy, len, 1, c);
    }
}

// The atlas of toolbar-xml.xml.
inline platform::gpu::ImageRGBA atlas() {
    platform::gpu::ImageRGBA a = fixtures::solidImage(256, 64, 0, 0, 0, 0);
    auto sine = [](int x) { return int(std::lround(13 - 7 * std::sin((x - 8) * 2 * M_PI / 32))); };
    auto lowpass = [](int x) { return x < 24 ? 8 : 8 + (x - 24) * 14 / 16; };
    for (int on = 0; on < 2; ++on) {
        tab(a, 48 * on, on, sine);
        tab(a, 96 + 48 * on, on, lowpass);
    }
    tab(a, 192, false, [](int) { return 15; });
    for (int on = 0; on < 2; ++on) {
        arrow(a, 24 * on, false, on ? kArrowPressed : kArrow);
        arrow(a, 48 + 24 * on, true, on ? kArrowPressed : kArrow);
        // Save: a square outline with a solid top band; gear: a filled disc with a hole.
        const RGB c = on ? kArrowPressed : kArrow;
        const int s = 96 + 24 * on;
        paint(a, s + 4, 32 + 8, 16, 16, c);
        paint(a, s + 6, 32 + 14, 12, 8, kPlateOff);
        const int g = 144 + 24 * on;
        for (int y = 0; y < 32; ++y)
            for (int x = 0; x < 24; ++x) {
                const double d = std::hypot(x - 11.5, y - 15.5);
                if (d <= 8 && d >= 3) paint(a, g + x, 32 + y, 1, 1, c);
            }
    }
    return a;
}

}  // namespace toolbar

class ToolbarAtlases : public ZVTextureManager {
public:
    std::optional<std::map<std::string, std::string>> getTextureAtlasses() override {
        return std::map<std::string, std::string>{{"toolbar", "toolbar-xml"}};
    }
};

// The screen answers the tooltip texts of the control under the finger.
class ToolbarScreen : public TestScreen {
public:
    std::string legend, value;
    std::string currentTooltipLegend() override { return legend; }
    std::string currentTooltipValue() override { return value; }
};

// One log for everything the owner hears: "panel <name>", "switch <name>", "save", and the
// notifications "ZV:PresetPrevious" / "ZV:PresetNext".
class OwnerLog : public ZVToolbarWidgetDelegate, public ZVToolbarPresetWidgetDelegate {
public:
    std::vector<std::string> calls;
    void toolbarPanelSelected(const std::string& name) override { calls.push_back("panel " + name); }
    void toolbarSwitchSelected(const std::string& name) override { calls.push_back("switch " + name); }
    void savePreset() override { calls.push_back("save"); }
    std::vector<std::string> take() { return std::exchange(calls, {}); }
};

struct ToolbarRig {
    // The layout (a fixture name, or the text of a layout when it starts with "<").
    explicit ToolbarRig(const std::string& layout = "Toolbar.xml", double width = 400, double height = 200) {
        platform::MainQueue::shared().setMainThread();
        ZVDeviceFacts facts = ZVDevice::facts();
        facts.namedColors["TextLight"] = ZVColor{0.92, 0.93, 0.95, 1};
        facts.namedColors["TextDim"] = ZVColor{0.55, 0.57, 0.62, 1};
        facts.namedColors["TextAccent"] = ZVColor{1.0, 0.67, 0.16, 1};
        ZVDevice::setFacts(facts);
        resources.write("toolbar-xml.xml", toolbar::readFixture("toolbar-xml.xml"));
        resources.write("toolbar.png", fixtures::png(toolbar::atlas()));
        resources.write("VectorProperties.plist", toolbar::readFixture("VectorProperties.plist"));
        ZVTextStyles::purgeCache();
        std::string file = layout;
        if (!layout.empty() && layout[0] == '<') {
            file = "Inline.xml";
            resources.write(file, layout);
        } else {
            resources.write(file, toolbar::readFixture(layout));
        }
        screen->textures = std::make_shared<ToolbarAtlases>();
        view = std::make_shared<ZVMetalView>(CGRectMake(0, 0, width, height), device);
        renderer = ZVMetalViewRenderer::createWithXMLFile(file, device, 0, screen);
        renderer->loadTextRenderPipeline = true;
        renderer->configure(view.get());
        screen->textures->ensureTextures(*device);
        for (const char* name : {ZVPresetPreviousNotification, ZVPresetNextNotification})
            screen->centre.addObserver(name, [this](const platform::Notification& n) { owner->calls.push_back(n.name); });
        if (auto t = bar()) {
            t->setDelegate(owner);
            t->setPresetDelegate(owner);
        }
    }
    ~ToolbarRig() { ZVTextStyles::purgeCache(); }

    // What the screen that loads Toolbar.xml does: the panel map and the settings switch.
    void ownFixture() {
        auto t = bar();
        t->setWidgetDict({{"osc", widget("panelOsc")},
                          {"filter", widget("panelFilter")},
                          {"fx", widget("panelFx")},
                          {"settings", widget("panelSettings")}});
        t->addPanelSwitch(sw("toolbar.settings"));
    }

    std::shared_ptr<ZVWidget> root() const { return renderer->rootWidgets().empty() ? nullptr : renderer->rootWidgets().begin()->second; }
    std::shared_ptr<ZVWidget> widget(const std::string& path) const {
        auto r = root();
        return r ? r->widgetWithPath(path, true) : nullptr;
    }
    std::shared_ptr<ZVToolbarWidget> bar() const { return std::dynamic_pointer_cast<ZVToolbarWidget>(widget("toolbar")); }
    std::shared_ptr<ZVToolbarItemWidget> item(const std::string& name) const {
        return std::dynamic_pointer_cast<ZVToolbarItemWidget>(widget("toolbar." + name));
    }
    std::shared_ptr<ZVToolbarPresetWidget> preset() const { return std::dynamic_pointer_cast<ZVToolbarPresetWidget>(widget("toolbar.preset")); }
    std::shared_ptr<ZVSwitchWidget> sw(const std::string& path) const { return std::dynamic_pointer_cast<ZVSwitchWidget>(widget(path)); }
    std::shared_ptr<ZVTextWidget> presetName() const { return std::dynamic_pointer_cast<ZVTextWidget>(preset()->textWidget()); }

    // The panels shown, in layout order.
    std::vector<std::string> shownPanels() const {
        std::vector<std::string> out;
        for (const char* p : {"panelOsc", "panelFilter", "panelFx", "panelSettings"})
            if (!widget(p)->isHidden()) out.push_back(p);
        return out;
    }
    // The items that look selected.
    std::vector<std::string> selectedLooks() const {
        std::vector<std::string> out;
        for (auto& i : bar()->toolbarItems())
            if (i->isSelected()) out.push_back(i->name());
        return out;
    }
    // One frame's refresh of every root (frame index 0).
    void refresh() const {
        for (auto& [name, w] : renderer->rootWidgets()) w->refreshBeforeRender(0);
    }

    ResourceFolder resources;
    std::shared_ptr<ToolbarScreen> screen = std::make_shared<ToolbarScreen>();
    std::shared_ptr<OwnerLog> owner = std::make_shared<OwnerLog>();
    std::shared_ptr<platform::gpu::Device> device = platform::gpu::Device::createSystemDefaultDevice();
    std::shared_ptr<ZVMetalView> view;
    std::shared_ptr<ZVMetalViewRenderer> renderer;
};
