// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The product's audio unit driven by the scripted host, with the engine started as plug-in by
// the extension over a fresh temporary storage tree (its shared "presets" and "app" folders
// exist, as after a first run of the standalone program) and an in-memory MIDI system.
// Random states are reset so renders repeat exactly.

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "CorvanExtension.h"
#include "CorvanGraph.h"
#include "FacadeRig.h"
#include "MidiMemoryBackend.h"
#include "ZVCorvanAudioUnit.h"
#include "audiounit/AudioSession.h"
#include "audiounit/ScriptedHost.h"
#include "foundation/RandomSource.h"

struct AuRig {
    std::shared_ptr<MidiMemoryBackend> midiSystem = std::make_shared<MidiMemoryBackend>();
    ScopedMidiBackend useMidi{midiSystem};
    StorageTree tree;
    std::unique_ptr<CorvanExtension> extension;
    std::shared_ptr<ZVCorvanAudioUnit> unit;
    std::unique_ptr<platform::ScriptedHost> host;

    // Creates the unit, starts the engine and hands it over; with `allocate`, sets the formats
    // at `rate` and allocates render resources.
    explicit AuRig(const platform::AudioComponentDescription& description = corvanInstrumentDescription(),
                   double rate = 44100.0, bool allocate = true) {
        std::filesystem::create_directories(tree.shared() + "app");
        platform::AudioSession::shared().setSampleRate(rate);
        extension = std::make_unique<CorvanExtension>(
            CorvanExtension::Roots{tree.resources(), tree.app(), tree.shared(), tree.caches()});
        unit = ZVCorvanAudioUnit::create(description);
        host = std::make_unique<platform::ScriptedHost>(*unit);
        started = extension->start();
        extension->setAudioUnit(unit);
        resetRandom();
        if (allocate) {
            host->setFormat(rate);
            allocated = host->allocate(&error);
        }
    }
    ~AuRig() {
        host.reset();
        extension.reset();
    }

    void resetRandom() {
        if (CorvanGraph* g = graph()) {
            // As after a preset load: nodes nobody listens to stop processing, so a render draws
            // only the drift of the oscillators the patch hears, as a freshly loaded one does.
            g->requestAllowDynamicProcessing();
            g->oscillatorRandom.reset();
            g->filterRandom.reset();
            g->benderRandom.reset();
        }
        platform::seedRandom(12345);
    }

    CorvanGraph* graph() const { return extension->graph(); }
    Vizer* vizer() const { return extension->vizer(); }
    platform::AUParameter* param(uint64_t address) const { return unit->parameterTree()->parameterWithAddress(address); }
    bool cable(const std::string& from, const std::string& to) {
        return graph()->wire(graph()->getJack(from), graph()->getJack(to), "red") != nullptr;
    }

    bool started = false;
    bool allocated = false;
    platform::AUError error;
};

// Left (even) or right (odd) samples of an interleaved stereo render.
inline std::vector<float> channel(const std::vector<float>& stereo, int c) {
    std::vector<float> out;
    out.reserve(stereo.size() / 2);
    for (size_t i = static_cast<size_t>(c); i < stereo.size(); i += 2) out.push_back(stereo[i]);
    return out;
}
