#pragma once
// The product's main screen over the real engine and the generated panel, ready for cable work:
// set up, activated and its Metal side built, shown in a window 1920 wide (1080 high unless
// asked otherwise). Gives the jacks by
// name and converts panel points to window points at the current zoom and offset.

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include <unistd.h>

#include "CorvanGraph.h"
#include "ScopedDataDirs.h"
#include "SoundDeviceAudioUnit.h"
#include "Vizer.h"
#include "ZVCorvanViewController.h"
#include "ZVDevice.h"
#include "ZVMetalView.h"
#include "foundation/MainQueue.h"
#include "ui/views/Window.h"

struct CablePanel {
    std::filesystem::path data;
    std::optional<ScopedDataDirs> dirs;  // restored after the screen is gone
    std::unique_ptr<SoundDeviceAudioUnit> device = std::make_unique<SoundDeviceAudioUnit>();
    std::unique_ptr<CorvanGraph> graph = std::make_unique<CorvanGraph>();
    std::shared_ptr<ZVCorvanViewController> screen;
    std::shared_ptr<platform::ui::Window> window;
    bool ready = false;

    explicit CablePanel(const char* resources, double height = 1080)
        : window(std::make_shared<platform::ui::Window>(platform::ui::Size{1920, height})) {
        ZVDeviceFacts facts;
        facts.frameworkResourceRoot = resources;
        facts.mainScreenScale = 1.0;
        facts.deviceType = ZVDeviceTypes::Mac;
        ZVDevice::setFacts(facts);
        char pattern[] = "/tmp/corvan-cables-XXXXXX";
        data = ::mkdtemp(pattern);
        dirs.emplace(data);
        platform::MainQueue::shared().setMainThread();
        screen = std::make_shared<ZVCorvanViewController>();
        screen->view()->setFrame({{0, 0}, 1920, height});
        screen->metalView()->setFrame(CGRectMake(0, 0, 1920, height));
        window->addSubview(screen->view());
        ZVCorvanViewController& s = *screen;
        if (!s.setup(device.get(), graph.get(), std::nullopt, std::nullopt, [] { return 0; })) return;
        s.activateViewController();
        run();
        s.setupViewControllerMetal();
        s.drainMetalQueue();
        run();
        s.redoSubviewsLayout();
        ready = s.modularWidget() != nullptr && !s.jackArray().empty();
    }
    ~CablePanel() {
        screen->deactivate();
        if (Vizer* v = screen->engine()) v->deactivate();
        run();
        graph.reset();
        screen.reset();
        window.reset();
        run();
        ZVDevice::setFacts(ZVDeviceFacts{});
        std::error_code ignored;
        std::filesystem::remove_all(data, ignored);
    }
    CablePanel(const CablePanel&) = delete;
    CablePanel& operator=(const CablePanel&) = delete;

    void run() { platform::MainQueue::shared().runUntilIdle(); }
    ZVCorvanViewController& s() { return *screen; }
    std::shared_ptr<ZVJackWidget> jack(const std::string& name) { return screen->jackWidgetNamed(name); }

    // The Metal view's point (the window's: the view stands at its origin) of a panel point.
    CGPoint viewPoint(CGPoint content) const {
        const ZVMetalView& metal = *screen->metalView();
        const CGPoint o = metal.locationInContent({0, 0}), u = metal.locationInContent({1, 1});
        return CGPoint{(content.x - o.x) / (u.x - o.x), (content.y - o.y) / (u.y - o.y)};
    }
};
