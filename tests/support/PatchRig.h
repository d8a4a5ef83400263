// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The product patch with its facade over a fresh temporary storage tree and an in-memory MIDI
// system, and a plain render driver: host buffers split into slices, as a host would.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "CorvanGraph.h"
#include "FacadeRig.h"
#include "foundation/RandomSource.h"

// Renders `frames` host frames of `graph` in buffers of `bufferFrames` and returns the
// interleaved stereo main output. Each buffer is cut into slices of one internal block, the last
// one shorter, as the audio unit cuts it; `sampleTime` is the running host sample time.
inline std::vector<float> renderHostBuffers(CorvanGraph& graph, double& sampleTime, int frames, int bufferFrames) {
    std::vector<float> out(2 * static_cast<size_t>(frames));
    int done = 0;
    while (done < frames) {
        const int n = std::min(bufferFrames, frames - done);
        sampleTime += n;
        graph.bufferStart(static_cast<unsigned>(n), 0, sampleTime, 0, 0.0, 0.0, false, false, 0.0);
        for (int at = 0; at < n;) {
            graph.globals.framesPerSlice = n - at;
            graph.globals.dirty = 1;
            graph.globals.sync();
            graph.result(at == 0, nullptr, nullptr, out.data() + 2 * (done + at), nullptr, nullptr);
            at += graph.globals.hostFramesPerBlock;
        }
        done += n;
    }
    return out;
}

// A device that can claim looper support (the standalone program's device does, a plug-in's
// does not).
class PatchDevice : public LoggingDevice {
public:
    bool looper = true;
    bool isRecorderSupported() override { return looper; }
};

struct PatchRig : FacadeRigBase<PatchDevice, CorvanGraph> {
    double sampleTime = 0.0;

    explicit PatchRig(bool looper = true, bool plugin = false)
        : FacadeRigBase(makeDevice(looper), std::make_unique<CorvanGraph>(), plugin) {}

    void setRate(float hostRate, int framesPerSlice = 256) {
        graph->globals.hostRate = hostRate;
        graph->globals.framesPerSlice = framesPerSlice;
        graph->globals.dirty = 1;
        graph->globals.sync();
    }

    // Reads a preset file as a load does, its messages kept off the test's output, then sets
    // resting and starts every random source as a load leaves them: two rigs that load the same
    // file render the same samples. False when the file does not load.
    bool loadPresetForRender(const std::string& path, bool resting) {
        std::string description, bank, name;
        testing::internal::CaptureStderr();
        const bool loaded = vizer->readPreset(path, description, bank, name);
        testing::internal::GetCapturedStderr();
        if (!loaded) return false;
        graph->restingEnabled.store(resting);
        graph->requestAllowDynamicProcessing();
        graph->oscillatorRandom.reset();
        graph->filterRandom.reset();
        graph->benderRandom.reset();
        platform::seedRandom(12345);
        return true;
    }

    std::vector<float> render(int frames, int bufferFrames = 256) {
        return renderHostBuffers(*graph, sampleTime, frames, bufferFrames);
    }

private:
    static std::unique_ptr<PatchDevice> makeDevice(bool looper) {
        auto device = std::make_unique<PatchDevice>();
        device->looper = looper;
        return device;
    }
};
