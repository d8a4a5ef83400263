// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A graph for benchmarks: the patch is built by a function the bench supplies; every product
// operation has a neutral answer.

#include <benchmark/benchmark.h>

#include <functional>
#include <memory>
#include <string>

#include "Graph.h"
#include "SoundDevice.h"
#include "Vizer.h"

class BenchGraph : public Graph {
public:
    BenchGraph(int portMax, int nodeMax, std::function<void(BenchGraph&)> build)
        : Graph(4, 4), portMax_(portMax), nodeMax_(nodeMax), build_(std::move(build)) {}

    Node* synth = nullptr;
    int nextNode = 0;
    // Adds a node at the next free node index.
    template <class T, class... Args>
    T* add(const std::string& name, Args&&... args) {
        auto* n = new T(this, std::forward<Args>(args)...);
        addNode(name, n, nextNode++);
        return n;
    }

    bool initStoragePaths() override { return true; }
    void createSignalPath() override {
        build_(*this);
        setSignalPathReady();
    }
    int getNodeIndexMax() override { return nodeMax_; }
    int getPortIndexMax() override { return portMax_; }
    Node* synthNode() override { return synth; }
    RecorderNode* recorderNode() override { return nullptr; }
    KeyBoard* keyBoard() override { return nullptr; }
    void setPolyphonic(bool) override {}
    bool getPolyphonic() override { return true; }
    bool isOperatingAsPoly() override { return true; }
    void setLegato(bool) override {}
    bool getLegato() override { return false; }
    bool useModernMonoLegato() override { return false; }
    bool isSynthHeld() override { return false; }
    bool toggleHold() override { return false; }
    void triggerRibbonGate(float) override {}
    bool isArpOn() override { return false; }
    void beginStateSwitch() override {}
    void endStateSwitch() override {}
    bool readPreset(const std::string&, std::string&, std::string&, std::string&, bool, bool) override { return false; }
    bool writePreset(const std::string&, const std::string&, const std::string&, const std::string&) override {
        return false;
    }
    void saveSettings() override {}
    void loadSettings() override {}
    void saveSettings(const std::string&) override {}
    void loadSettings(const std::string&) override {}
    bool isVoiceGateClosed(int) override { return true; }
    float scaleVoiceNote(int, float note) override { return note; }
    bool isParamNameLocked(const std::string&) override { return false; }

private:
    int portMax_;
    int nodeMax_;
    std::function<void(BenchGraph&)> build_;
};

class BenchDevice : public SoundDevice {
public:
    bool isStarted() override { return true; }
    void notifyMIDIInputSettingsChanged() override {}
};

// Graph, facade and device, built and powered; renders 256-sample internal blocks at 44.1 kHz
// with 4x oversampling.
struct BenchEngine {
    BenchDevice device;
    std::unique_ptr<BenchGraph> graph;
    std::unique_ptr<Vizer> vizer;
    BenchEngine(int portMax, int nodeMax, std::function<void(BenchGraph&)> build);
    ~BenchEngine();
    void renderBlock() { graph->render(); }
};

// Reports nanoseconds per internal frame (one four-lane vector) and the real-time factor of a
// bench whose iteration renders `frames` internal frames.
void reportFrames(benchmark::State& state, double framesPerIteration);

// Renders block after block under eco mode (connected outputs still run), keeping the first frame
// of `outPort` alive, and reports the cost per internal frame.
void runEco(benchmark::State& state, BenchEngine& engine, int outPort);
