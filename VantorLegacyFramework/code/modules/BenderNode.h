// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A short modulated delay in the manner of a wobbling tape: four modulation oscillators whose
// speed and depth drift with a slow random wow, a base delay of up to 84 ms, saturating
// DC-blocked feedback and a dry/wet mix.

#include "DelayLine.h"
#include "Dsp.h"
#include "Float4.h"
#include "Node.h"
#include "OnePoleSmoother.h"

class Graph;
class Port;

struct bender : dsp::DelayLine {
    Graph* graph = nullptr;
    float4 lfoPhase{};
    float4 wet{};
    float4 blockIn{};
    float4 blockOut{};
    float4 lowState{};
    float4 clock{};
    float4 held{};
    float4 wow{};
    dsp::OnePoleSmoother rateSmoother;
    dsp::OnePoleSmoother depthSmoother;
    dsp::OnePoleSmoother timeSmoother;
    dsp::OnePoleSmoother feedbackSmoother;
    dsp::OnePoleSmoother mixSmoother;

    // Takes one step of the graph's bender random source for the drift clocks.
    explicit bender(Graph* graph);
    void process(float4* in, float rate, float depth, float time, float fed, float mix, float4* out);
};

class BenderNode : public Node, public dsp::LineClearRequest {
public:
    enum Ports { In = 0, Rate = 1, Depth = 2, Time = 3, Fed = 4, Mix = 5, Out = 6, PortCount = 7 };

    bender kernel;
    int portIndex;

    BenderNode(Graph* graph, int portIndex);

    void process() override;
    void prepareForRate(float internalRate) override { kernel.reserveFor(internalRate); }

private:
    Port& port(int offset) const;
};
