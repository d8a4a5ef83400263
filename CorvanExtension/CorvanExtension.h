// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The audio-unit extension's hand-over, without views: it creates the engine (device, patch,
// facade) as a plug-in, hands it to the product's audio unit and tears it down again.
//
// A host (or test) uses it like this:
//   CorvanExtension extension({resources, appDocuments, sharedDocuments, caches});
//   if (!extension.start()) { /* storage not set up (the standalone never ran) */ }
//   auto unit = extension.createAudioUnit(corvanInstrumentDescription(), &error);
//   ... drive the unit (platform/audiounit/ScriptedHost.h) ...
//   extension.deactivate();   // or let the destructor do it
//
// start() and setAudioUnit()/createAudioUnit() may come in either order; whichever comes second
// completes the hand-over: the unit's state gets the device and the facade, and the facade the
// unit's three host parameter blocks. Until then the unit renders silence.

#include <memory>
#include <mutex>
#include <string>

#include "SoundDeviceAudioUnit.h"
#include "ZVCorvanAudioUnit.h"

class CorvanGraph;
class Vizer;

class CorvanExtension {
public:
    // The four storage roots, each with a trailing "/".
    struct Roots {
        std::string resources;
        std::string appDocuments;
        std::string sharedDocuments;
        std::string caches;
    };

    explicit CorvanExtension(Roots roots);

    // The first run's storage set-up, exactly as the desktop program makes it (the factory
    // presets and the shared "presets" and "app" folders), so a plug-in works for a user who
    // never opened the program. Serialised with other processes and instances doing the same;
    // nothing when already done. True when the folders are there afterwards.
    static bool setUpStorage(const Roots& roots);
    ~CorvanExtension();
    CorvanExtension(const CorvanExtension&) = delete;
    CorvanExtension& operator=(const CorvanExtension&) = delete;

    // Creates device, patch and facade (plug-in), starts the engine with the given bank and
    // preset (empty: the facade's defaults), then starts the device. False, with the engine left
    // unpowered and not handed over, when Vizer::init fails (the shared "presets" or "app" folder
    // is missing) or when called twice.
    bool start(const std::string& bank = "", const std::string& preset = "");
    // The host created the unit (it may do so before or after start()).
    void setAudioUnit(std::shared_ptr<ZVCorvanAudioUnit> unit);
    // ZVCorvanAudioUnit::create, then setAudioUnit; null (with the error) when creation fails.
    std::shared_ptr<ZVCorvanAudioUnit> createAudioUnit(const platform::AudioComponentDescription& description,
                                                       platform::AUError* error = nullptr);
    // Teardown: the unit falls silent and lets go of the engine, the facade is deactivated, the
    // patch deleted, the device's MIDI output block cleared and the device deleted. The facade
    // itself is deleted with the extension. Idempotent.
    void deactivate();

    bool isStarted() const { return started_; }
    Vizer* vizer() const { return vizer_.get(); }
    CorvanGraph* graph() const { return graph_.get(); }
    SoundDeviceAudioUnit* device() const { return device_.get(); }
    std::shared_ptr<ZVCorvanAudioUnit> audioUnit() const { return unit_; }

private:
    void completeHandOverLocked();

    Roots roots_;
    std::mutex mutex_;
    bool started_ = false;
    bool handedOver_ = false;
    bool deactivated_ = false;
    std::unique_ptr<SoundDeviceAudioUnit> device_;
    std::unique_ptr<CorvanGraph> graph_;
    std::unique_ptr<Vizer> vizer_;
    std::shared_ptr<ZVCorvanAudioUnit> unit_;
};
