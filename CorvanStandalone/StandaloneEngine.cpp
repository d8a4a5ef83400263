// SPDX-License-Identifier: GPL-3.0-or-later
#include "StandaloneEngine.h"

#include <cstdio>

#include "Bundle.h"
#include "CorvanGraph.h"
#include "Vizer.h"
#include "ZVCorvanAudioUnit.h"
#include "audiounit/AudioFormat.h"
#include "audiounit/AudioSession.h"

StandaloneEngine::StandaloneEngine(Roots roots, std::unique_ptr<SoundDeviceStandalone> device)
    : roots_(std::move(roots)), device_(std::move(device)) {
    if (device_) device_->setApiSwitch([this](SoundDeviceStandalone::Api api) { return switchApi(api); });
}

StandaloneEngine::~StandaloneEngine() {
    stopAudio();
    if (vizer_) {
        vizer_->setHostParamTouch(nullptr);
        vizer_->setHostParamChange(nullptr);
        vizer_->setHostParamRelease(nullptr);
        vizer_->deactivate();
    }
    graph_.reset();
    device_.reset();
    vizer_.reset();
}

void StandaloneEngine::stopAudio() {
    if (device_) device_->stop();
    if (unit_) {
        // The facade's host hooks point into the unit's state.
        if (facade_) {
            facade_->setHostParamTouch(nullptr);
            facade_->setHostParamChange(nullptr);
            facade_->setHostParamRelease(nullptr);
        }
        unit_->detachEngine();
        unit_->deallocateRenderResources();
        unit_.reset();
    }
}

bool StandaloneEngine::applyAudioSettings() {
    if (!unit_ || !facade_ || !device_) return false;
    const uint32_t rate = device_->sampleRate();
    if (!device_->reloadSettings()) return false;
    if (device_->sampleRate() == rate) {
        // The unit renders any size up to the device's largest: only the stream reopens.
        device_->stop();
        device_->start();
        return true;
    }
    // A new rate: the unit is made again at it (its render resources are sized and its engine
    // tuned for one rate); the patch and the facade stay as they are.
    stopAudio();
    return attachUnit(facade_);
}

bool StandaloneEngine::switchApi(SoundDeviceStandalone::Api api) {
    if (!unit_ || !facade_ || !device_) return false;
    const uint32_t rate = device_->sampleRate();
    device_->setApi(api);  // stops the stream; the render thread is done with the unit
    if (device_->sampleRate() == rate) {
        device_->start();
        return true;
    }
    stopAudio();
    return attachUnit(facade_);
}

bool StandaloneEngine::setUpStorage(const Roots& roots_) {
    auto ready = [&] {
        return Bundle::isDir(roots_.sharedDocuments + "presets") && Bundle::isDir(roots_.sharedDocuments + "app");
    };
    {
        // Another process may be setting the folder up; the set-up below takes the lock itself.
        const StorageSetupLock lock(roots_.sharedDocuments);
        if (ready()) return true;
    }
    // The first-run set-up runs under a facade of the program (not a plug-in), torn down as the
    // engine always is: deactivate, the patch, then the facade.
    auto graph = std::make_unique<CorvanGraph>();
    auto facade = std::make_unique<Vizer>(nullptr, graph.get(), ".crvs", ".crvp", "Corvan", false, roots_.resources,
                                          roots_.appDocuments, roots_.sharedDocuments, roots_.caches);
    graph->initStoragePaths();
    facade->deactivate();
    graph.reset();
    facade.reset();
    return ready();
}

bool StandaloneEngine::prepare() {
    if (prepared_) return true;
    if (!device_) return false;
    if (!setUpStorage(roots_)) {
        std::fprintf(stderr, "corvan: cannot set up the storage in '%s'\n", roots_.sharedDocuments.c_str());
        return false;
    }
    device_->init();
    const double rate = device_->sampleRate();
    platform::AudioSession::shared().setSampleRate(rate);
    platform::AudioSession::shared().setIOBufferDuration(device_->bufferSize() / rate);
    {
        platform::ScopedRandomSource draws(random_);
        graph_ = std::make_unique<CorvanGraph>();
    }
    prepared_ = true;
    return true;
}

bool StandaloneEngine::start(const std::string& bank, const std::string& preset) {
    if (facade_ || !device_) return false;
    if (!prepare()) return false;

    // The engine's start order: device, patch, facade, the device's link to it, the engine
    // start-up; the device plays only once the patch can render.
    vizer_ = std::make_unique<Vizer>(device_.get(), graph_.get(), ".crvs", ".crvp", "Corvan", true, roots_.resources,
                                     roots_.appDocuments, roots_.sharedDocuments, roots_.caches);
    facade_ = vizer_.get();
    device_->setVizer(vizer_.get());
    if (!vizer_->init(bank, preset)) {
        std::fprintf(stderr, "corvan: the engine did not start (storage in '%s' not set up)\n",
                     roots_.sharedDocuments.c_str());
        return false;
    }
    return attachUnit(vizer_.get());
}

bool StandaloneEngine::startWith(Vizer* facade) {
    if (facade_ || !facade || !prepared_) return false;
    facade_ = facade;
    return attachUnit(facade);
}

void StandaloneEngine::setPlayingQuality(EngineQuality q) {
    quality_ = q;
    if (unit_) unit_->setPlayingQuality(q);
}

bool StandaloneEngine::attachUnit(Vizer* facade) {
    const double rate = device_->sampleRate();
    platform::AUError error;
    unit_ = ZVCorvanAudioUnit::create(corvanInstrumentDescription(), 0, &error);
    if (!unit_) {
        std::fprintf(stderr, "corvan: cannot create the audio unit (error %d)\n", static_cast<int>(error.code));
        return false;
    }
    const auto format = platform::AVAudioFormat::standard(rate, 2);
    // Tempo, beat and transport from the device's sources (the shared tempo session); the unit
    // takes the blocks as it allocates.
    unit_->setPlayingQuality(quality_);
    unit_->setMusicalContextBlock(device_->musicalContextBlock());
    unit_->setTransportStateBlock(device_->transportStateBlock());
    auto outputs = unit_->outputBusses();
    if (!outputs || !(*outputs)[0] || !(*outputs)[0]->setFormat(format) ||
        !unit_->allocateRenderResources(&error)) {
        std::fprintf(stderr, "corvan: the audio unit refused %g Hz stereo (error %d)\n", rate,
                     static_cast<int>(error.code));
        return false;
    }
    AudioUnitIOData* state = unit_->state();
    unit_->attachEngine(device_.get(), facade);
    facade->setHostParamTouch(&state->hostParamTouch);
    facade->setHostParamChange(&state->hostParamChange);
    facade->setHostParamRelease(&state->hostParamRelease);
    device_->setRenderBlock(unit_->internalRenderBlock());
    device_->start();
    return true;
}
