// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The MIDI tab over the real engine: an in-memory MIDI system, a test graph with two parameters a
// controller can be bound to, and a screen that answers the engine facade, a private
// notification centre, presentation, the focused text input and the cloud and share services
// (each recording what it was asked). The tab lies in a window of the desktop size; timers and
// animations run on a manual host clock.

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "Bundle.h"
#include "FacadeRig.h"
#include "ScopedDataDirs.h"
#include "Vizer.h"
#include "ZVCloudDocuments.h"
#include "ZVDevice.h"
#include "ZVEngineFacade.h"
#include "ZVMidiViewController.h"
#include "ZVShareUtils.h"
#include "ZVUIIntegrationProtocol.h"
#include "foundation/HostClock.h"
#include "foundation/MainQueue.h"
#include "foundation/NotificationCenter.h"
#include "ui/controllers/AlertViewController.h"
#include "ui/views/Window.h"

namespace midi_rig {

class RecordingCloud : public ZVCloudDocuments {
public:
    RecordingCloud() : ZVCloudDocuments({}) {}
    std::vector<std::pair<std::string, std::string>> ccMapCopies;
    bool saveCloudCCMapWithFilename(const std::string& fileName, const std::string& sandboxPath) override {
        ccMapCopies.emplace_back(fileName, sandboxPath);
        return true;
    }
};

class RecordingShare : public ZVShareUtils {
public:
    RecordingShare() : ZVShareUtils({}, {}) {}
    struct Shared {
        std::string path;
        platform::ui::Rect rect;
        platform::ui::ViewNode* view;
    };
    std::vector<Shared> shared;
    bool shareMappingFromPath(const std::string& path, const platform::ui::Rect& rect, platform::ui::ViewNode* view) override {
        shared.push_back({path, rect, view});
        return true;
    }
};

class TestScreen : public ZVUIIntegrationProtocol {
public:
    explicit TestScreen(Vizer* engine) : facade(engine) {}
    ZVEngineFacade* vizer() override { return &facade; }
    platform::NotificationCenter* notificationCenter() override { return &centre; }
    ZVCloudDocuments* cloudDocuments() override { return &cloud; }
    ZVShareUtils* shareUtils() override { return &share; }
    void focusTextInput(platform::ui::TextField* field) override { focusCalls.push_back(field); }
    void dismissViewControllerAnimated(bool, std::function<void()> completion) override {
        ++dismissals;
        if (completion) completion();
    }

    ZVVizerFacade facade;
    platform::NotificationCenter centre;
    RecordingCloud cloud;
    RecordingShare share;
    std::vector<platform::ui::TextField*> focusCalls;
    int dismissals = 0;
};

// Builds the controls' parameters: two a map can bind.
inline void twoParams(TestGraph& g) {
    g.addKParam("vco0_freq_k", 40, 10, 0.0f, 1.0f, 0.5f, 0, nullptr);
    g.addKParam("vcf0_freq_k", 41, 11, 0.0f, 1.0f, 0.5f, 0, nullptr);
}

struct Rig {
    std::filesystem::path root;
    std::unique_ptr<ScopedDataDirs> dirs;
    platform::ManualClock clock;
    platform::ScopedHostClock useClock{clock};
    std::unique_ptr<FacadeRig> engine;
    std::shared_ptr<TestScreen> screen;
    std::shared_ptr<ZVMidiViewController> tab = std::make_shared<ZVMidiViewController>();
    platform::ui::Window window{platform::ui::Size{968, 532}};
    ZVDeviceType typeBefore = ZVDevice::type();

    // `beforeLoad` runs once the engine is up, before the tab loads.
    explicit Rig(const std::function<void(Rig&)>& beforeLoad = {}) {
        char pattern[] = "/tmp/corvan-midi-XXXXXX";
        root = mkdtemp(pattern);
        dirs = std::make_unique<ScopedDataDirs>(root);
        ZVDevice::setType(ZVDeviceTypes::Mac);
        settle();
        engine = std::make_unique<FacadeRig>(false, twoParams);
        engine->start();
        std::filesystem::create_directories(mapsFolder());
        screen = std::make_shared<TestScreen>(engine->vizer.get());
        if (beforeLoad) beforeLoad(*this);
        tab->setUip(screen);
        window.setRootViewController(tab);
        tab->layoutViewIfNeeded();
        settle();
    }
    ~Rig() {
        window.setRootViewController(nullptr);
        tab.reset();
        settle();
        engine.reset();
        screen.reset();
        dirs.reset();
        ZVDevice::setType(typeBefore);
        std::error_code ignored;
        std::filesystem::remove_all(root, ignored);
    }

    void settle() { platform::MainQueue::shared().runUntilIdle(); }
    // Moves the clock on and runs what fell due (timers, fades, completions).
    void advance(double seconds) {
        clock.advanceSeconds(seconds);
        settle();
    }

    Vizer& vizer() { return *engine->vizer; }
    std::string mapsFolder() { return engine->vizer->bundle()->ccMapsPath(""); }
    std::string mapPath(const std::string& name) { return engine->vizer->bundle()->ccMapsPath(name + ".crvc"); }

    ZVMidiSettingsPanel& panel() { return *tab->settingsPage()->midiSettingsPanel(); }
    ZVMidiSettingsViewController& settingsPage() { return *tab->settingsPage(); }
    ZVCCMapsViewController& mapsPage() { return *tab->ccMapsPage(); }
    ZVCCMapsTableViewManager& maps() { return *tab->ccMapsPage()->ccMapsTableViewManager(); }
    ZVCCMapsPanel& mapsPanel() { return *tab->ccMapsPage()->ccMapsPanel(); }

    // The alert the maps page presents now; null when none.
    std::shared_ptr<platform::ui::AlertController> alert() {
        auto shown = std::dynamic_pointer_cast<platform::ui::AlertViewController>(mapsPage().presentedViewController());
        return shown ? shown->alert() : nullptr;
    }
    // Taps an action of the alert shown now and runs what it queued.
    bool tap(const std::string& title) {
        auto shown = std::dynamic_pointer_cast<platform::ui::AlertViewController>(mapsPage().presentedViewController());
        if (!shown || !shown->tapAction(title)) return false;
        settle();
        return true;
    }
};

}  // namespace midi_rig
