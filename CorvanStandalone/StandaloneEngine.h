// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The desktop program's engine: the standalone audio device, the product's patch and the facade,
// with the patch rendered through the product's audio unit (the one render path the product
// has, so the program sounds exactly as the command-line host renders).
//
//   StandaloneEngine engine(roots, std::make_unique<SoundDeviceStandalone>(api, settings));
//   if (!engine.start()) { /* storage missing */ }   // the device plays, or runs silent
//   engine.device()->queueMidi(bytes, 3);
//
// Teardown order: the stream stops, the unit lets go of the engine, the facade is deactivated,
// the patch deleted, then the device and the facade.

#include <memory>
#include <string>

#include "EngineQuality.h"
#include "SoundDeviceStandalone.h"
#include "foundation/RandomSource.h"

class CorvanGraph;
class Vizer;
class ZVCorvanAudioUnit;

class StandaloneEngine {
public:
    struct Roots {  // each with a trailing "/"
        std::string resources;
        std::string appDocuments;
        std::string sharedDocuments;
        std::string caches;
    };

    StandaloneEngine(Roots roots, std::unique_ptr<SoundDeviceStandalone> device);
    ~StandaloneEngine();
    StandaloneEngine(const StandaloneEngine&) = delete;
    StandaloneEngine& operator=(const StandaloneEngine&) = delete;

    // Sets the storage up on a first run (the factory presets and the shared folders), starts
    // the facade with the bank and preset (empty: its defaults, the default patch), makes the unit
    // at the device's rate and starts the device. False when the engine did not start or the unit
    // refused its format; a device that cannot play does not make it fail (it runs silent).
    bool start(const std::string& bank = "", const std::string& preset = "");

    // For a host whose main screen makes the facade over this engine's device and patch (the
    // desktop program): prepare() sets the storage up, reads the device's settings and makes the
    // patch; the host sets its screen up over device() and graph(); startWith() makes the unit over
    // the screen's facade and starts the device. The facade stays the host's: the host calls
    // stopAudio(), deactivates and deletes the facade, then this object.
    bool prepare();
    bool startWith(Vizer* facade);
    // Stops the device and takes the unit off the engine; safe more than once.
    void stopAudio();
    // After the settings' buffer size or sample rate changed: reopens the stream with them, the
    // unit re-made for a new rate, the patch untouched. False (and nothing done) when neither
    // changed or nothing plays yet.
    bool applyAudioSettings();
    // Plays through another API from now on (the settings page's choice, through the device's
    // ApiSwitch): the stream stops, the device switches and starts again, the unit re-made when the
    // rate changes; the patch and the facade stay. A device that cannot open on it runs silent, as
    // at start. False (nothing done) before the engine plays.
    bool switchApi(SoundDeviceStandalone::Api api);

    SoundDeviceStandalone* device() const { return device_.get(); }
    Vizer* vizer() const { return facade_; }
    CorvanGraph* graph() const { return graph_.get(); }
    ZVCorvanAudioUnit* unit() const { return unit_.get(); }
    // The quality the unit plays (a re-made unit too); Studio until set. Main thread.
    void setPlayingQuality(EngineQuality q);

    // The program's first-run storage set-up (factory presets, the shared "presets" and "app"
    // folders), serialised with other processes; nothing when already done. True when the folders
    // are there afterwards.
    static bool setUpStorage(const Roots& roots);

private:
    bool attachUnit(Vizer* facade);

    Roots roots_;
    std::unique_ptr<SoundDeviceStandalone> device_;
    // The patch's random source (the graph keeps a pointer to it): the same seed in every run, as
    // the plug-in's, so the same input plays the same samples; the window's own draws (cable
    // colours) stay with the process's source.
    platform::RandomSource random_{platform::kDefaultEngineSeed};
    std::unique_ptr<CorvanGraph> graph_;
    std::unique_ptr<Vizer> vizer_;
    Vizer* facade_ = nullptr;  // vizer_, or the host's
    bool prepared_ = false;
    std::shared_ptr<ZVCorvanAudioUnit> unit_;
    EngineQuality quality_ = EngineQuality::Studio;
};
