// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A shell over the real engine for tests: the product's patch and an audio-unit sound device,
// storage roots and defaults in a fresh temporary folder, a delegate that records every hook,
// and the smallest product controller (it records the incoming-MIDI key calls).
//
// Typical use:
//   ShellRig rig;                 // roots and defaults under a temporary folder
//   ASSERT_TRUE(rig.setUp());     // controller made and set up over the engine
//   ... rig.controller->... ; rig.runMainQueue();
// The destructor tears down as a host does: deactivate the controller, then the engine, the
// patch, the controller (which deletes the facade) and the device.

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "CorvanGraph.h"
#include "SoundDeviceAudioUnit.h"
#include "Vizer.h"
#include "ZVMainViewController.h"
#include "foundation/MainQueue.h"
#include "ScopedDataDirs.h"
#include "foundation/UserDefaults.h"

// Records the delegate's hooks by name, in order ("busyIndicatorActive:1", "customSetup", ...).
class RecordingShellDelegate : public ZVMainViewControllerDelegate {
public:
    std::vector<std::string> calls;
    long frameRate = 60;
    bool slowPlugin = false;
    bool cloudPatches = true;
    std::mutex busyMutex;

    std::vector<std::string> callsNamed(const std::string& prefix) const {
        std::vector<std::string> out;
        for (const auto& c : calls)
            if (c.rfind(prefix, 0) == 0) out.push_back(c);
        return out;
    }
    size_t count(const std::string& name) const { return callsNamed(name).size(); }

    std::string groupIdentifier() override { return "group.test.corvan"; }
    std::string patchSuffix() override { return ".crvp"; }
    std::string settingsSuffix() override { return ".crvs"; }
    void customSetup(platform::NotificationCenter&) override { calls.push_back("customSetup"); }
    void customRenderLoop() override { calls.push_back("customRenderLoop"); }
    void postCleanupViewControllerMetal() override { calls.push_back("postCleanupViewControllerMetal"); }
    void saveUserPreferences() override { calls.push_back("saveUserPreferences"); }
    // Busy work may end on other threads.
    void busyIndicatorActive(bool active) override {
        std::lock_guard<std::mutex> lock(busyMutex);
        calls.push_back(std::string("busyIndicatorActive:") + (active ? "1" : "0"));
    }
    std::string currentBank() override { return "Factory"; }
    bool supportsCloudArpeggios() override { return true; }
    bool supportsCloudCCMaps() override { return true; }
    bool supportsCloudPatches() override { return cloudPatches; }
    bool supportsCloudPGMMaps() override { return false; }
    bool supportsCloudTimbres() override { return false; }
    bool slowDownPluginFrameRate() override { return slowPlugin; }
    long preferredFrameRate() override { return frameRate; }

    void preCleanupViewControllerMetal() override { calls.push_back("preCleanupViewControllerMetal"); }
    void updateUndoRedoUI() override { calls.push_back("updateUndoRedoUI"); }
    void customDeactivate() override { calls.push_back("customDeactivate"); }
    void customSavedStateRestored() override { calls.push_back("customSavedStateRestored"); }
    void customPowerStateHandling(bool low) override {
        calls.push_back(std::string("customPowerStateHandling:") + (low ? "1" : "0"));
    }
    void customReleaseVisibleResources() override { calls.push_back("customReleaseVisibleResources"); }
    void customAttachVisibleResources() override { calls.push_back("customAttachVisibleResources"); }
    void customSavePreset() override { calls.push_back("customSavePreset"); }
    void customWriteDescription() override { calls.push_back("customWriteDescription"); }
    void redoSubviewsLayout() override { calls.push_back("redoSubviewsLayout"); }
};

// The product's part in its smallest form.
class TestShellController : public ZVMainViewController {
public:
    using ZVMainViewController::ZVMainViewController;
    int newPresets = 0, randomPresets = 0;
    std::vector<int> midiKeyNotes;

    void newPreset() override { ++newPresets; }
    void randomPreset() override { ++randomPresets; }
    std::string currentBank() override { return delegate()->currentBank(); }
    void displayMidiKeyStateWithVelocity(float, int, int noteIndex, bool) override { midiKeyNotes.push_back(noteIndex); }
    void displayMidiKeyPressure(float, int, int) override {}
    void displayMidiKeyNoteChange(int, int) override {}
    void setMidiKeyHeldWithNoteIndex(int) override {}
};

class ShellRig {
public:
    std::filesystem::path root;
    std::optional<ScopedDataDirs> dirs;
    RecordingShellDelegate delegate;
    std::unique_ptr<SoundDeviceAudioUnit> device;
    std::unique_ptr<CorvanGraph> graph;
    std::shared_ptr<TestShellController> controller;

    ShellRig() {
        char pattern[] = "/tmp/corvan-shell-XXXXXX";
        root = ::mkdtemp(pattern);
        dirs.emplace(root);
        ::setenv("TMPDIR", (root / "tmp").c_str(), 1);
        std::filesystem::create_directories(root / "tmp");
        platform::MainQueue::shared().setMainThread();
        makeController();
    }

    ~ShellRig() {
        tearDown();
        dirs.reset();
        ::unsetenv("TMPDIR");
        std::error_code ignored;
        std::filesystem::remove_all(root, ignored);
    }

    void makeController() {
        controller = std::make_shared<TestShellController>(&delegate);
        controller->view()->setFrame({{0, 0}, 1024, 768});
    }

    // Device and patch made, the controller set up over them.
    bool setUp(const std::optional<std::string>& bank = std::nullopt,
               const std::optional<std::string>& preset = std::nullopt, int applicationState = 0) {
        device = std::make_unique<SoundDeviceAudioUnit>();
        graph = std::make_unique<CorvanGraph>();
        return controller->setup(device.get(), graph.get(), bank, preset, [applicationState] { return applicationState; });
    }

    // Runs what the main queue has now (blocks queued by blocks included).
    void runMainQueue() { platform::MainQueue::shared().runUntilIdle(); }

    void tearDown() {
        if (controller) controller->deactivate();
        if (controller && controller->engine()) controller->engine()->deactivate();
        runMainQueue();
        graph.reset();
        controller.reset();
        device.reset();
        runMainQueue();
    }
};
