// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The product patch with its facade over fresh storage folders and an in-memory MIDI system,
// built once per process: what the preset, arpeggio, controller-map and MIDI readers act on.

#include <filesystem>
#include <memory>
#include <string>

#include "CorvanGraph.h"
#include "FuzzSupport.h"
#include "MidiMemoryBackend.h"
#include "SoundDevice.h"
#include "Vizer.h"
#include "foundation/MainQueue.h"

namespace fuzz {

// The engine sees a started device that does nothing.
class FuzzDevice : public SoundDevice {
public:
    bool isStarted() override { return true; }
};

// Lives for the whole process (libFuzzer ends it with exit(), so it is never torn down).
struct EngineRig {
    std::shared_ptr<MidiMemoryBackend> midiSystem = std::make_shared<MidiMemoryBackend>();
    ScopedMidiBackend useMidi{midiSystem};
    FuzzDevice device;
    CorvanGraph graph;
    std::unique_ptr<Vizer> vizer;
    double sampleTime = 0.0;

    EngineRig() {
        platform::MainQueue::shared().setMainThread();
        const std::string root = scratch() + "/engine";
        for (const char* sub : {"res", "app", "shared/presets", "caches"})
            std::filesystem::create_directories(root + "/" + sub);
        vizer = std::make_unique<Vizer>(&device, &graph, ".crvs", ".crvp", "Corvan", false, root + "/res/",
                                        root + "/app/", root + "/shared/", root + "/caches/");
        device.setVizer(vizer.get());
        graph.createSignalPath();
        vizer->setPowered(true);
        // The quiet preset switch waits for the render thread to fade out; here the renders run
        // on this thread between inputs, so every load would wait its full time for nothing.
        vizer->setSilentPresetChanges(false);
        graph.globals.hostRate = 44100.0f;
        graph.globals.framesPerSlice = 256;
        graph.globals.dirty = 1;
        graph.globals.sync();
    }

    static EngineRig& shared() {
        static EngineRig* rig = new EngineRig;  // never deleted: see above
        return *rig;
    }

    // Renders `frames` host frames in slices of one internal block, as the audio unit does:
    // queued messages reach the voices and the arpeggiator at the start of each slice.
    void render(int frames) {
        static float out[2 * 4096];
        if (frames > 4096) frames = 4096;
        sampleTime += frames;
        graph.bufferStart(static_cast<unsigned>(frames), 0, sampleTime, 0, 0.0, 0.0, false, false, 0.0);
        for (int at = 0; at < frames;) {
            graph.globals.framesPerSlice = frames - at;
            graph.globals.dirty = 1;
            graph.globals.sync();
            graph.result(at == 0, nullptr, nullptr, out + 2 * at, nullptr, nullptr);
            if (graph.globals.hostFramesPerBlock <= 0) break;
            at += graph.globals.hostFramesPerBlock;
        }
        // Work the engine hands to the main thread (program changes, notifications) is done
        // now, or the queue would grow with every input.
        platform::MainQueue::shared().runUntilIdle();
    }
};

}  // namespace fuzz
