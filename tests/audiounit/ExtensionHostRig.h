// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The extension loaded by the in-process extension host over fresh storage folders: the
// engine's data folders (set up as after a first run of the standalone program, or left empty),
// a resources root of the test's own with a "presets" folder, an in-memory MIDI system and the
// drawing layer's log read into `log`.

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "CorvanGraph.h"
#include "MidiMemoryBackend.h"
#include "ScopedDataDirs.h"
#include "Vizer.h"
#include "ZVCorvanAppExtensionAudioUnit.h"
#include "ZVCorvanAudioUnitViewController.h"
#include "ZVCorvanViewController.h"
#include "ZVDevice.h"
#include "ZVLog.h"
#include "audiounit/AudioSession.h"
#include "audiounit/ExtensionHost.h"
#include "foundation/MainQueue.h"
#include "foundation/RandomSource.h"

struct ExtensionHostRig {
    static constexpr uint64_t kEngineSeed = 2024;
    std::shared_ptr<MidiMemoryBackend> midiSystem = std::make_shared<MidiMemoryBackend>();
    ScopedMidiBackend useMidi{midiSystem};
    std::filesystem::path root;
    std::optional<ScopedDataDirs> dirs;
    std::vector<std::string> log;      // the drawing layer's log lines
    std::vector<std::string> hostLog;  // the host's refusals
    std::unique_ptr<platform::ExtensionHost> host;

    // `storage`: the shared folders exist, as after the standalone program's first run.
    explicit ExtensionHostRig(bool storage = true) {
        char pattern[] = "/tmp/corvan-extension-XXXXXX";
        root = ::mkdtemp(pattern);
        dirs.emplace(root);
        std::filesystem::create_directories(root / "res" / "presets");
        if (storage) {
            std::filesystem::create_directories(root / "shared" / "app");
            std::filesystem::create_directories(root / "shared" / "presets");
        }
        ::setenv("CORVAN_RESOURCES_DIR", resources().c_str(), 1);
        // The noise, ladder and filter bank nodes seed their generators from the platform source
        // when the engine is built; seeded here, every rig builds the same engine, as plug-in
        // instances do (each from its own fixed seed).
        platform::seedRandom(kEngineSeed);
        platform::MainQueue::shared().setMainThread();
        platform::AudioSession::shared().setSampleRate(44100.0);
        ZVDeviceFacts facts;
        facts.screenBounds = CGSize{1024, 768};
        ZVDevice::setFacts(facts);
        zvSetLogSink([this](const std::string& line) { log.push_back(line); });
        host = std::make_unique<platform::ExtensionHost>(
            [this] { return ZVCorvanAudioUnitViewController::initWithCoder(platform::ResourceBundle(resources())); },
            [this](const std::string& line) { hostLog.push_back(line); });
    }
    ~ExtensionHostRig() {
        host.reset();
        run();
        zvSetLogSink(nullptr);
        ZVDevice::setFacts(ZVDeviceFacts{});
        ::unsetenv("CORVAN_RESOURCES_DIR");
        dirs.reset();
        std::error_code ignored;
        std::filesystem::remove_all(root, ignored);
    }
    ExtensionHostRig(const ExtensionHostRig&) = delete;
    ExtensionHostRig& operator=(const ExtensionHostRig&) = delete;

    std::string resources() const { return (root / "res").string() + "/"; }
    // A preset file of the resources' "presets" folder (a bank folder, or the root when empty).
    void addPresetFile(const std::string& bank, const std::string& file, const std::string& text) {
        const std::filesystem::path folder = root / "res" / "presets" / bank;
        std::filesystem::create_directories(folder);
        std::ofstream(folder / file, std::ios::binary) << text;
    }

    ZVCorvanAudioUnitViewController* controller() {
        return static_cast<ZVCorvanAudioUnitViewController*>(host->viewController());
    }
    // The host loads the view (the start-up) without showing it.
    void loadView() {
        controller()->view()->setFrame(platform::ui::Rect{{0, 0}, 1024, 768});
        run();
    }
    std::shared_ptr<ZVCorvanAppExtensionAudioUnit> requestUnit(
        const platform::AudioComponentDescription& description = corvanInstrumentDescription()) {
        return std::dynamic_pointer_cast<ZVCorvanAppExtensionAudioUnit>(host->requestAudioUnit(description));
    }
    // The unit ready to render at 44.1 kHz.
    bool allocate() {
        platform::ScriptedHost& s = *host->scripted();
        return s.setFormat(44100.0) && s.allocate();
    }
    // As after a preset load, with every random source reset, so renders repeat exactly.
    void resetRandom() {
        if (CorvanGraph* g = controller()->graph()) {
            g->requestAllowDynamicProcessing();
            g->oscillatorRandom.reset();
            g->filterRandom.reset();
            g->benderRandom.reset();
        }
        platform::seedRandom(12345);
        std::srand(1);
    }
    bool logged(const std::string& line) const {
        for (const std::string& l : log)
            if (l == line) return true;
        return false;
    }
    void run() { platform::MainQueue::shared().runUntilIdle(); }
};

// The text of the shipped starting patch (a saw through the filter, opened by the envelope).
inline std::string initPresetText() {
    std::ifstream in(std::string(CORVAN_SOURCE_DIR) + "/Resources/presets/INIT.crvp", std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}
