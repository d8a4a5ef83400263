// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The product's main screen over the real engine and the generated panel, ready for cable work:
// the shared main-screen rig set up, shown in a window 1920 wide (1080 high unless asked
// otherwise). Gives the jacks by name and converts panel points to window points at the current
// zoom and offset.

#include <memory>
#include <string>

#include "MainScreenRig.h"
#include "ZVMetalView.h"
#include "ui/views/Window.h"

struct CablePanel {
    MainScreenRig rig;
    std::shared_ptr<platform::ui::Window> window;
    ZVCorvanViewController* screen;
    SoundDeviceAudioUnit* device;
    CorvanGraph* graph;
    bool ready = false;

    explicit CablePanel(const char* resources, double height = 1080)
        : rig(resources, height),
          window(std::make_shared<platform::ui::Window>(platform::ui::Size{1920, height})),
          screen(rig.screen.get()),
          device(rig.device()),
          graph(rig.graph()) {
        window->addSubview(screen->view());
        ready = rig.setUp() && screen->modularWidget() != nullptr && !screen->jackArray().empty();
    }
    // The window lets go of the screen's view before the rig takes the screen down.
    ~CablePanel() { screen->view()->removeFromSuperview(); }
    CablePanel(const CablePanel&) = delete;
    CablePanel& operator=(const CablePanel&) = delete;

    void run() { rig.run(); }
    ZVCorvanViewController& s() { return *screen; }
    std::shared_ptr<ZVJackWidget> jack(const std::string& name) { return screen->jackWidgetNamed(name); }

    // The Metal view's point (the window's: the view stands at its origin) of a panel point.
    CGPoint viewPoint(CGPoint content) const {
        const ZVMetalView& metal = *screen->metalView();
        const CGPoint o = metal.locationInContent({0, 0}), u = metal.locationInContent({1, 1});
        return CGPoint{(content.x - o.x) / (u.x - o.x), (content.y - o.y) / (u.y - o.y)};
    }
};
