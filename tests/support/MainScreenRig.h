// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The product's main screen over the real engine with the generated panel, in a 1920-point wide
// view 1080 high at render scale 1 (or of another size and scale where asked), set up as the
// program starts it: storage folders under a fresh temporary
// folder, the screen's set-up and activation, its Metal set-up and a first frame. Shared by the
// benches and the tests that draw the whole screen. The view draws with the device that
// platform::gpu::Device::createSystemDefaultDevice hands out when the rig is made.

#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "CorvanGraph.h"
#include "ScopedDataDirs.h"
#include "SoundDeviceAudioUnit.h"
#include "Vizer.h"
#include "ZVCorvanViewController.h"
#include "ZVDevice.h"
#include "ZVMetalView.h"
#include "foundation/MainQueue.h"
#include "foundation/UserDefaults.h"

class MainScreenRig {
public:
    explicit MainScreenRig(const std::string& resourcesRoot, double height = 1080, double width = 1920, double scale = 1) {
        ZVDeviceFacts facts;
        facts.frameworkResourceRoot = resourcesRoot;
        facts.mainScreenScale = scale;
        facts.deviceType = ZVDeviceTypes::Mac;
        ZVDevice::setFacts(facts);
        char pattern[] = "/tmp/corvan-mainscreen-XXXXXX";
        data_ = ::mkdtemp(pattern);
        dirs_.emplace(data_);
        // A returning user: the quick start, which covers the whole screen, does not come up by
        // itself (a test of the quick start removes the key).
        platform::UserDefaults::standardUserDefaults()->setBool(true, PREF_PREVENT_QUICKSTART);
        platform::MainQueue::shared().setMainThread();
        screen = std::make_shared<ZVCorvanViewController>();
        screen->view()->setFrame({{0, 0}, width, height});
        screen->metalView()->setFrame(CGRectMake(0, 0, width, height));
    }
    ~MainScreenRig() {
        screen->deactivate();
        if (Vizer* v = screen->engine()) v->deactivate();
        run();
        graph_.reset();
        screen.reset();
        run();
        dirs_.reset();
        ZVDevice::setFacts(ZVDeviceFacts{});
        std::error_code ignored;
        std::filesystem::remove_all(data_, ignored);
    }
    MainScreenRig(const MainScreenRig&) = delete;
    MainScreenRig& operator=(const MainScreenRig&) = delete;

    // Set-up, activation, the Metal set-up and the layout; false when the screen did not start.
    bool setUp() {
        if (!screen->setup(&device_, graph_.get(), std::nullopt, std::nullopt, [] { return 0; })) return false;
        screen->activateViewController();
        run();
        screen->setupViewControllerMetal();
        screen->drainMetalQueue();
        run();
        screen->redoSubviewsLayout();
        return true;
    }
    // setUp and the first frame.
    bool start() {
        if (!setUp()) return false;
        screen->renderloop();
        return screen->renderer() != nullptr;
    }

    // The two views the benches and tests look at: the whole panel at the smallest zoom, and zoom 1
    // somewhere inside it.
    void showWholePanel(bool wholePanel) {
        ZVMetalView& metal = *screen->metalView();
        metal.setZoomScale(wholePanel ? metal.minimumZoomScale() : 1.0);
        metal.setContentOffset(CGPoint{wholePanel ? 0.0 : 1000.0, wholePanel ? 0.0 : 100.0});
    }

    void run() { platform::MainQueue::shared().runUntilIdle(); }

    // The fresh folder the storage roots stand in (app/, shared/, caches/ ...).
    const std::filesystem::path& dataFolder() const { return data_; }
    SoundDeviceAudioUnit* device() { return &device_; }
    CorvanGraph* graph() { return graph_.get(); }

    std::shared_ptr<ZVCorvanViewController> screen;

private:
    std::filesystem::path data_;
    std::optional<ScopedDataDirs> dirs_;
    SoundDeviceAudioUnit device_;
    std::unique_ptr<CorvanGraph> graph_ = std::make_unique<CorvanGraph>();
};
