// SPDX-License-Identifier: GPL-3.0-or-later
// Engine state files as the plug-in restores them: the host's saved bytes read as a property list,
// the full-state dictionary checked (component, parameter values by address) and its patch data
// read into the running engine through the main screen, then a rendered buffer.

#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "MidiMemoryBackend.h"
#include "ZVCorvanAppExtensionAudioUnit.h"
#include "ZVCorvanAudioUnit.h"
#include "ZVCorvanAudioUnitViewController.h"
#include "ZVDevice.h"
#include "audiounit/AudioSession.h"
#include "audiounit/ExtensionHost.h"
#include "audiounit/ScriptedHost.h"
#include "foundation/MainQueue.h"
#include "foundation/UserDefaults.h"

namespace {

// The extension loaded by the in-process host over fresh folders, its view loaded (the engine
// starts with it) and its unit allocated at 44.1 kHz.
struct StateRig {
    std::shared_ptr<MidiMemoryBackend> midiSystem = std::make_shared<MidiMemoryBackend>();
    ScopedMidiBackend useMidi{midiSystem};
    std::unique_ptr<platform::ExtensionHost> host;
    std::shared_ptr<platform::AUAudioUnit> unit;

    StateRig() {
        const std::filesystem::path root = fuzz::scratch() + "/state";
        for (const char* sub : {"res/presets", "app", "shared/app", "shared/presets", "caches", "config"})
            std::filesystem::create_directories(root / sub);
        ::setenv("CORVAN_DATA_DIR", (root / "app/").c_str(), 1);
        ::setenv("CORVAN_SHARED_DIR", (root / "shared/").c_str(), 1);
        ::setenv("CORVAN_CACHE_DIR", (root / "caches/").c_str(), 1);
        ::setenv("CORVAN_RESOURCES_DIR", (root / "res/").c_str(), 1);
        platform::UserDefaults::setRootDirectory((root / "config").string());
        platform::MainQueue::shared().setMainThread();
        platform::AudioSession::shared().setSampleRate(44100.0);
        ZVDeviceFacts facts;
        facts.screenBounds = CGSize{1024, 768};
        ZVDevice::setFacts(facts);
        const std::string resources = (root / "res").string() + "/";
        host = std::make_unique<platform::ExtensionHost>(
            [resources] { return ZVCorvanAudioUnitViewController::initWithCoder(platform::ResourceBundle(resources)); },
            [](const std::string&) {});
        host->viewController()->view()->setFrame(platform::ui::Rect{{0, 0}, 1024, 768});
        platform::MainQueue::shared().runUntilIdle();
        unit = host->requestAudioUnit(corvanInstrumentDescription());
        platform::ScriptedHost* scripted = host->scripted();
        if (!unit || !scripted || !scripted->setFormat(44100.0) || !scripted->allocate()) ::abort();
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Bounds bounds;
    static StateRig* rig = new StateRig;  // never deleted: libFuzzer ends the process with exit()
    fuzz::Quiet quiet;
    rig->host->restoreState(std::vector<uint8_t>(data, data + size));
    platform::MainQueue::shared().runUntilIdle();
    rig->host->scripted()->render(64, 64);
    return 0;
}
