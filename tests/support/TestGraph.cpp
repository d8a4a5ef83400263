// SPDX-License-Identifier: GPL-3.0-or-later
#include "TestGraph.h"

#include <cstdio>

#include "Utils.h"

// Test nodes, a minimal preset reader and writer, and the setup and teardown of a powered engine.
// Nodes claim their ports by index when constructed; in process() they read inputs through
// collect() and write blockSize frames straight into the output port's signal. The preset reader
// expects the section order the writer produces.
GainNode::GainNode(Graph* g, int first, float gain) : Node(g, "gain", -1), firstPort(first), fixedGain(gain) {
    in().init(this, "in", first, Port::Input, 0.0f);
    gainIn().init(this, "gain", first + 1, Port::Input, 0.0f);
    out().init(this, "out", first + 2, Port::Output, 0.0f);
}

// The three ports are consecutive: firstPort 10 gives input 10, gain 11 and output 12.
Port& GainNode::in() const { return *graph->getPort(firstPort); }
Port& GainNode::gainIn() const { return *graph->getPort(firstPort + 1); }
Port& GainNode::out() const { return *graph->getPort(firstPort + 2); }

void GainNode::process() {
    const int n = globals->blockSize;
    const float4* x = in().collect();
    float4* y = out().signal;
    // A wired gain input replaces fixedGain rather than multiplying it, and applies frame by
    // frame, so gain can change within a block.
    if (gainIn().upstreamConnected()) {
        const float4* g = gainIn().collect();
        for (int i = 0; i < n; ++i) y[i] = x[i] * g[i];
    } else {
        const float4 g = float4Splat(fixedGain);
        for (int i = 0; i < n; ++i) y[i] = x[i] * g;
    }
}

RampSourceNode::RampSourceNode(Graph* g, int port, float step) : Node(g, "ramp", -1), outPort(port), phaseStep(step) {
    graph->getPort(outPort)->init(this, "out", outPort, Port::Output, 0.0f);
}

void RampSourceNode::process() {
    Port& p = *graph->getPort(outPort);
    ++processCount;
    for (int i = 0; i < globals->blockSize; ++i) {
        p.signal[i] = float4Splat(next);
        next += 1.0f;
        // The phase advances before it is written, so a step of 0.25 yields 0.25, 0.5, 0.75, 0.
        // One subtraction is enough to wrap while the step does not exceed 1.
        phaseValue += phaseStep;
        if (phaseValue >= 1.0f) phaseValue -= 1.0f;
        p.phase[i] = float4Splat(phaseValue);
    }
}

CaptureNode::CaptureNode(Graph* g, int in, int out) : Node(g, "capture", -1), inPort(in), outPort(out) {
    graph->getPort(inPort)->init(this, "in", inPort, Port::Input, 0.0f);
    graph->getPort(outPort)->init(this, "out", outPort, Port::Output, 0.0f);
}

void CaptureNode::process() {
    const float4* x = graph->getPort(inPort)->collect();
    float4* y = graph->getPort(outPort)->signal;
    for (int i = 0; i < globals->blockSize; ++i) {
        // Nothing here clears the buffer, so it grows by blockSize each pass; the output still
        // carries every lane.
        captured.push_back(x[i][0]);
        y[i] = x[i];
    }
}

bool TestGraph::readPreset(const std::string& path, std::string& description, std::string& bank, std::string& name,
                           bool loadControllers, bool) {
    // loadControllers is only recorded; it does not filter the parameters sent below.
    presetReads.push_back({path, loadControllers});
    description.clear();
    bank.clear();
    name.clear();
    FILE* f = fopen(path.c_str(), "r");
    if (!f) return false;
    // Both objects live until the function returns, so every parameter message is sent within
    // their scope.
    AutoPreventDynamicProcessing preventDynamic(this);
    AutoSwitchingState switching(this);
    // "globals", then its keys; numbers are passed over by the next key search.
    for (std::string key = readString(f); !key.empty(); key = readString(f)) {
        if (key == "description")
            description = readString(f);
        else if (key == "bank")
            bank = readString(f);
        else if (key == "name")
            name = readString(f);
    }
    if (readString(f) == "params") {
        for (std::string key = readString(f); !key.empty(); key = readString(f)) {
            float value;
            // A value that does not parse ends the loop, yet the call still returns true and
            // values already sent stay applied.
            if (fscanf(f, ": %f", &value) != 1) break;
            messageNode(getNode(key), -1, 1, value);
        }
    }
    fclose(f);
    return true;
}

bool TestGraph::writePreset(const std::string& path, const std::string& description, const std::string& bank,
                            const std::string& name) {
    presetWrites.push_back(path);
    FILE* f = fopen(path.c_str(), "w");
    if (!f) return false;
    fprintf(f, "{\n\t\"globals\": {\n\t\t\"ver\": 2,\n");
    fprintf(f, "\t\t\"description\": \"%s\",\n", description.c_str());
    fprintf(f, "\t\t\"bank\": \"%s\",\n", bank.c_str());
    fprintf(f, "\t\t\"name\": \"%s\",\n", name.c_str());
    fprintf(f, "\t},\n\t\"params\": {\n");
    // Six decimals are kept, so 0.1234567 is stored as 0.123457.
    for (Param* p : params)
        if (p->savedInPreset) fprintf(f, "\t\t\"%s\": %f,\n", p->name.c_str(), p->value);
    fprintf(f, "\t},\n\t\"wires\": {\n\t}\n}\n");
    fclose(f);
    return true;
}

TestEngine::TestEngine(std::function<void(TestGraph&)> build, int portMax, int nodeMax, int oversampling)
    : graph(std::make_unique<TestGraph>(portMax, nodeMax, oversampling)) {
    // The build function must be in place before createSignalPath(), which runs it.
    graph->build = std::move(build);
    vizer = std::make_unique<Vizer>(&device, graph.get(), ".crvs", ".crvp", "Corvan", false, "/res/", "/app/",
                                    "/shared/", "/caches/");
    device.setVizer(vizer.get());
    graph->createSignalPath();
    vizer->setPowered(true);
}

TestEngine::~TestEngine() {
    vizer->deactivate();
    // Default member destruction would take the vizer first; these resets destroy the graph while
    // the vizer still exists. The device outlives both.
    graph.reset();
    vizer.reset();
}

void TestEngine::setSlice(int hostFrames) {
    graph->globals.framesPerSlice = hostFrames;
    // Set before sync(), together with the new slice length.
    graph->globals.dirty = 1;
    graph->globals.sync();
}
