// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// One controller strip over the fixture layouts of tests/support/mainscreen/strips (a top file with
// the arpeggiator and the ribbon, a bottom file with two standard keyboards and a scale keyboard),
// shown in a window and touched through the touch driver on the virtual clock.
//
// The screen behind the strip records what the strip asks of it (tooltips, keyboard form, scales
// page, knob changes, switch focus) as text lines. Its engine facade records MIDI and patch writes
// and, when given one, passes everything else to a real engine over the test graph, whose ribbon
// gate is recorded.

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "FacadeRig.h"
#include "KeyboardAtlas.h"
#include "RenderingRig.h"
#include "Vizer.h"
#include "ZVControllersViewController.h"
#include "ZVKeyboardKeyStates.h"
#include "ZVMetalView.h"
#include "ZVMetalViewRenderer.h"
#include "ZVShaderManager.h"
#include "foundation/MainQueue.h"
#include "ui/gestures/TouchDriver.h"
#include "ui/views/Window.h"

namespace strip_controls {

// A test graph that remembers the ribbon gate values it was given.
class GateGraph : public TestGraph {
public:
    std::vector<float> gates;
    void triggerRibbonGate(float value) override { gates.push_back(value); }
};

class StripFacade : public RecordingFacade {
public:
    Vizer* real = nullptr;
    int patchWrites = 0;
    void writePatchState() override { ++patchWrites; }
    Vizer* engine() override { return real; }
};

class KnobLog : public ZVKnobWidgetDelegate {
public:
    std::vector<std::string> lines;
    void knobWidgetValueChanged(ZVKnobWidget& knob, ZVValueChangeType type) override {
        lines.push_back(knob.name() + " " + std::to_string(static_cast<int>(type)));
    }
    bool knobWidgetAction(ZVKnobWidget&) override { return true; }
    bool fineControlEnabled(platform::ui::GestureRecognizer&) override { return false; }
    void knobWidgetTapped(ZVKnobWidget& knob) override { lines.push_back("tapped " + knob.name()); }
};

class KeyAtlases : public ZVTextureManager {
public:
    std::optional<std::map<std::string, std::string>> getTextureAtlasses() override {
        return std::map<std::string, std::string>{{"keys", "keys-xml"}};
    }
};

class StripScreen : public ZVWidgetIntegrationProtocol {
public:
    std::shared_ptr<ZVTextureManager> textures = std::make_shared<KeyAtlases>();
    StripFacade facade;
    platform::NotificationCenter centre;
    ZVShaderManager shaders;
    ZVKeyboardKeyStates keyStates;
    std::shared_ptr<KnobLog> knobs = std::make_shared<KnobLog>();
    // "show", "hide", "focus <name>", "bigSwitch", "toggleKBScales".
    std::vector<std::string> log;
    bool topVisible = true;
    // Tags handed out by name, from 100 on; the controller of a tag is 20 + (tag - 100).
    std::map<std::string, int64_t> tags;

    ZVEngineFacade* vizer() override { return &facade; }
    platform::NotificationCenter* notificationCenter() override { return &centre; }
    ZVKeyboardKeyStates* keyboardKeyStates() override { return &keyStates; }
    ZVShaderManager* shaderManager() override { return &shaders; }
    std::shared_ptr<ZVTextureManager> textureManager() override { return textures; }
    void uiAddToMap(const std::shared_ptr<ZVWidget>& widget, const std::string& name) override {
        auto [it, added] = tags.emplace(name, 100 + static_cast<int64_t>(tags.size()));
        widget->setTag(it->second);
        facade.controllers[static_cast<int>(it->second)] = static_cast<int>(20 + it->second - 100);
    }
    void uiReceiveValueFromSynth(const std::string&, float) override {}
    void showTooltip() override { log.push_back("show"); }
    void hideTooltip() override { log.push_back("hide"); }
    void setTooltipFocus(ZVTooltipProtocol* focus) override {
        auto* w = dynamic_cast<ZVWidget*>(focus);
        log.push_back("focus " + (w ? w->name() : std::string("?")));
    }
    void bigSwitch() override { log.push_back("bigSwitch"); }
    void toggleKBScales() override { log.push_back("toggleKBScales"); }
    bool topControllerVisible() override { return topVisible; }
    ZVKnobWidgetDelegate* knobWidgetDelegate() override { return knobs.get(); }
};

inline std::string fixture(const std::string& name) { return std::string(CORVAN_STRIP_LAYOUTS) + "/" + name; }

struct StripRig {
    static constexpr double kWidth = 1000, kHeight = 260;

    // A strip at "Top" or "Bottom" showing `type`; with `engine`, its facade reaches a real engine.
    StripRig(const std::string& location, uint32_t type, Vizer* engine = nullptr) {
        platform::MainQueue::shared().setMainThread();
        for (const char* file : {"ControllersUITop_Mac.xml", "ControllersUIBottom_Mac.xml"})
            std::filesystem::copy_file(fixture(file), resources.root + "/" + file,
                                       std::filesystem::copy_options::overwrite_existing);
        const keyboard_atlas::Atlas atlas = keyboard_atlas::paint();
        resources.write("keys.png", fixtures::png(atlas.image));
        resources.write("keys-xml.xml", atlas.table("keys"));
        screen->facade.real = engine;
        // The strip draws with a device, so its keyboards have their keys.
        strip->setMetalView(metal);
        strip->setUip(screen);
        strip->setWip(screen);
        strip->setLocation(location);
        strip->view()->setFrame({{0, 0}, kWidth, kHeight});
        window->addSubview(strip->view());
        driver.setWindow(window.get());
        strip->setupViewControllerMetal();
        screen->textures->ensureTextures(*device);
        run();
        // The keyboard form the type names (the desktop's strip would show the expanded one).
        strip->setExpandedKeyboard(type == ZVControllersViewController::kTypeStandardKeyboardBig ||
                                   type == ZVControllersViewController::kTypePlexaKeyboardBig);
        strip->setType(type);
        // The layout pass that follows a type change binds the controller once more (a ribbon is
        // activated only then).
        strip->viewWillLayoutSubviews();
        run();
        frame();
    }
    // One frame of the shown controller's per-frame work (the keys are laid out there).
    void frame() {
        if (std::shared_ptr<ZVWidget> shown = strip->currentController())
            for (const auto& w : shown->widgetsWithKindOfClass<ZVKeyboardWidget>()) w->refreshBeforeRender(0);
    }
    ~StripRig() {
        driver.setWindow(nullptr);
        strip->view()->removeFromSuperview();
        strip->cleanupViewControllerMetal();
        run();
    }
    StripRig(const StripRig&) = delete;
    StripRig& operator=(const StripRig&) = delete;

    void run() { platform::MainQueue::shared().runUntilIdle(); }

    std::shared_ptr<ZVWidget> root(const std::string& name) const {
        if (!strip->renderer()) return nullptr;
        const auto& roots = strip->renderer()->rootWidgets();
        auto it = roots.find(name);
        return it == roots.end() ? nullptr : it->second;
    }
    template <class T = ZVWidget>
    std::shared_ptr<T> widget(const std::string& rootName, const std::string& name) const {
        std::shared_ptr<ZVWidget> r = root(rootName);
        return r ? std::dynamic_pointer_cast<T>(r->widgetWithPath(name, true)) : nullptr;
    }
    // The window point of a content point (the Metal view stands at the window's origin).
    platform::ui::Point at(CGPoint content) const {
        const ZVMetalView& metal = *strip->metalView();
        const CGPoint o = metal.locationInContent({0, 0}), u = metal.locationInContent({1, 1});
        return platform::ui::Point{(content.x - o.x) / (u.x - o.x), (content.y - o.y) / (u.y - o.y)};
    }
    // The window point at the centre of a widget of the shown controller.
    platform::ui::Point centreOf(const std::shared_ptr<ZVWidget>& w) const {
        const CGRect f = w->frame();
        return at(CGPoint{f.origin.x + f.size.width / 2, f.origin.y + f.size.height / 2});
    }

    ResourceFolder resources{1.0, ZVDeviceTypes::Mac};
    std::shared_ptr<StripScreen> screen = std::make_shared<StripScreen>();
    std::shared_ptr<platform::gpu::Device> device = platform::gpu::Device::createSystemDefaultDevice();
    std::shared_ptr<ZVMetalView> metal = std::make_shared<ZVMetalView>(CGRectMake(0, 0, kWidth, kHeight), device);
    std::shared_ptr<ZVControllersViewController> strip = std::make_shared<ZVControllersViewController>();
    std::shared_ptr<platform::ui::Window> window = std::make_shared<platform::ui::Window>(platform::ui::Size{kWidth, kHeight});
    platform::ui::TouchDriver driver;
};

}  // namespace strip_controls
