// SPDX-License-Identifier: GPL-3.0-or-later
#include "CorvanExtension.h"

#include <cstdio>
#include <filesystem>

#include "Bundle.h"
#include "CorvanGraph.h"
#include "Vizer.h"

CorvanExtension::CorvanExtension(Roots roots) : roots_(std::move(roots)) {}

bool CorvanExtension::setUpStorage(const Roots& roots) {
    auto ready = [&] {
        return Bundle::isDir(roots.sharedDocuments + "presets") && Bundle::isDir(roots.sharedDocuments + "app");
    };
    // As the program does before its set-up: a fresh home may lack even $XDG_DATA_HOME, and the
    // set-up copies into the roots without making them.
    std::error_code ignored;
    for (const std::string* root : {&roots.appDocuments, &roots.sharedDocuments, &roots.caches})
        if (root->empty()) return false;  // no home: the working folder is no place for them
    for (const std::string* root : {&roots.appDocuments, &roots.sharedDocuments, &roots.caches})
        std::filesystem::create_directories(*root, ignored);
    {
        // Waits for a set-up another process may be running; the set-up below takes the lock itself.
        const StorageSetupLock lock(roots.sharedDocuments);
        if (ready()) return true;
    }
    // The engine of the program (not of a plug-in, which would refuse to set anything up) makes
    // the folders, then goes again.
    auto graph = std::make_unique<CorvanGraph>();
    auto standalone = std::make_unique<Vizer>(nullptr, graph.get(), ".crvs", ".crvp", "Corvan", false,
                                              roots.resources, roots.appDocuments, roots.sharedDocuments, roots.caches);
    graph->initStoragePaths();
    // Torn down as the engine always is: deactivate, the graph, then the facade.
    standalone->deactivate();
    graph.reset();
    standalone.reset();
    return ready();
}

CorvanExtension::~CorvanExtension() {
    deactivate();
    // The facade goes last: the device and the patch were deleted by deactivate().
    vizer_.reset();
}

bool CorvanExtension::start(const std::string& bank, const std::string& preset) {
    std::lock_guard<std::mutex> hold(mutex_);
    if (started_ || deactivated_ || vizer_) return false;
    // The order of the engine's start: device, patch, facade, the device's link to it, then the
    // engine start-up, and only after it succeeded the device itself.
    device_ = std::make_unique<SoundDeviceAudioUnit>();
    graph_ = std::make_unique<CorvanGraph>();
    vizer_ = std::make_unique<Vizer>(device_.get(), graph_.get(), ".crvs", ".crvp", "Corvan", true, roots_.resources,
                                     roots_.appDocuments, roots_.sharedDocuments, roots_.caches);
    device_->setVizer(vizer_.get());
    if (!vizer_->init(bank, preset)) {
        fprintf(stderr, "CorvanExtension: the engine did not start (storage not set up)\n");
        return false;
    }
    device_->init();
    device_->start();
    started_ = true;
    completeHandOverLocked();
    return true;
}

void CorvanExtension::setAudioUnit(std::shared_ptr<ZVCorvanAudioUnit> unit) {
    std::lock_guard<std::mutex> hold(mutex_);
    if (deactivated_ || unit_) return;
    unit_ = std::move(unit);
    completeHandOverLocked();
}

std::shared_ptr<ZVCorvanAudioUnit> CorvanExtension::createAudioUnit(
    const platform::AudioComponentDescription& description, platform::AUError* error) {
    auto unit = ZVCorvanAudioUnit::create(description, 0, error);
    if (unit) setAudioUnit(unit);
    return unit;
}

void CorvanExtension::completeHandOverLocked() {
    if (handedOver_ || !started_ || !unit_) return;
    AudioUnitIOData* state = unit_->state();
    unit_->attachEngine(device_.get(), vizer_.get());
    vizer_->setHostParamTouch(&state->hostParamTouch);
    vizer_->setHostParamChange(&state->hostParamChange);
    vizer_->setHostParamRelease(&state->hostParamRelease);
    handedOver_ = true;
}

void CorvanExtension::deactivate() {
    std::lock_guard<std::mutex> hold(mutex_);
    if (deactivated_) return;
    deactivated_ = true;
    if (unit_) {
        // The unit falls silent and waits for a render call still using the engine.
        unit_->detachEngine();
        unit_.reset();
    }
    if (vizer_) {
        // The blocks live in the unit, which the host may keep after this.
        vizer_->setHostParamTouch(nullptr);
        vizer_->setHostParamChange(nullptr);
        vizer_->setHostParamRelease(nullptr);
        vizer_->deactivate();
    }
    graph_.reset();
    if (device_) device_->setMidiOutputBlock(nullptr);
    device_.reset();
    handedOver_ = false;
}
