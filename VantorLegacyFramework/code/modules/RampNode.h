// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// One-shot ramp generator: restarts at a begin level when a watched control changes while an
// enable control is on (or on noteOn), moves linearly towards an end level at a speed set by a
// release-time input, then holds the end level.

#include <string>

#include "Float4.h"
#include "Node.h"

struct DspGlobals;
class Port;

// Per-block state of RampNode. All four lanes carry the same ramp (it follows lane 0 of its
// controls).
struct ramp {
    DspGlobals* globals = nullptr;
    float4 value{1.0f, 1.0f, 1.0f, 1.0f};
    float4 begin{1.0f, 1.0f, 1.0f, 1.0f};
    float4 end{};
    float4 increment{};
    bool running = false;
    int rising = 0;

    // Fills one block of the output, then applies the output shaping.
    void process(Graph* graph, float4* out, int lane);
};

class RampNode : public Node {
public:
    enum Ports { Begin = 0, End = 1, Rel = 2, Out = 3, PortCount = 4 };

    ramp kernel;
    int portIndex;
    int watchPort;
    int enablePort;
    int lane;  // -1: any lane may restart the ramp; 0..3: only that lane
    float4 lastWatch{};

    RampNode(Graph* graph, const std::string& name, int port, int watchPort, int enablePort, int lane);

    void process() override;
    void noteOn(int);
    void noteOff(int) {}

    // Per-frame step of the ramp for a release-time control value at the graph's rates.
    static float incrementFor(float rel, const DspGlobals& globals);

private:
    Port& port(int offset) const;
};
