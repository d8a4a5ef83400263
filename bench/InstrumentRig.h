// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The instrument as a host loads it, for benches: the extension starts the engine over a
// temporary data folder holding the factory presets (default preset), and a scripted host
// renders the unit in fixed buffers. Four keys are held through MIDI, so the keyboard and the
// arpeggiator play them as any played notes.

#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "CorvanExtension.h"
#include "CorvanGraph.h"
#include "ZVCorvanAudioUnit.h"
#include "audiounit/AudioSession.h"
#include "audiounit/ScriptedHost.h"
#include "foundation/StorageRoots.h"

struct InstrumentRig {
    std::string root;
    std::unique_ptr<CorvanExtension> extension;
    std::shared_ptr<ZVCorvanAudioUnit> unit;
    std::unique_ptr<platform::ScriptedHost> host;
    uint32_t bufferFrames;
    std::vector<float> left, right;
    bool started = false;

    // `offline`: rendered as a host's export is, in the Studio quality; else Live, as a host plays.
    explicit InstrumentRig(uint32_t frames = 256, float rate = 44100.0f, bool offline = false)
        : bufferFrames(frames), left(frames), right(frames) {
        char pattern[] = "/tmp/corvan-bench-XXXXXX";
        root = mkdtemp(pattern) ? pattern : "/tmp/corvan-bench";
        const std::string resources = platform::defaultStorageRoots().resources;
        std::error_code ignored;
        std::filesystem::create_directories(root + "/shared/app", ignored);
        std::filesystem::copy(resources + "presets", root + "/shared/presets", std::filesystem::copy_options::recursive,
                              ignored);
        platform::AudioSession::shared().setSampleRate(rate);
        extension = std::make_unique<CorvanExtension>(
            CorvanExtension::Roots{resources, root + "/app/", root + "/shared/", root + "/caches/"});
        started = extension->start();
        unit = extension->createAudioUnit(corvanInstrumentDescription());
        if (!started || !unit) {
            started = false;
            return;
        }
        unit->setOfflineRendering(offline);
        host = std::make_unique<platform::ScriptedHost>(*unit);
        host->setFormat(rate);
        if (!host->allocate()) {
            started = false;
            return;
        }
        for (uint8_t note : {48, 51, 55, 60}) host->midi(0, {0x90, note, 100});
        for (int i = 0; i < 200; ++i) buffer();  // past the attack, arpeggiator running
    }
    ~InstrumentRig() {
        host.reset();
        if (extension) extension->deactivate();
        unit.reset();
        extension.reset();
        std::error_code ignored;
        std::filesystem::remove_all(root, ignored);
    }
    InstrumentRig(const InstrumentRig&) = delete;
    InstrumentRig& operator=(const InstrumentRig&) = delete;

    void buffer() { host->renderBuffer(bufferFrames, left.data(), right.data()); }
};
