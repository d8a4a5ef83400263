// SPDX-License-Identifier: GPL-3.0-or-later
#include "LFONode.h"

#include <algorithm>
#include <cmath>

#include "Graph.h"
#include "Port.h"

// Turns a rate knob into a pitch in semitones once per block and lets the VCO write the wave.
// While dynamic processing is allowed and no cable reads the output, the VCO is not run, so its
// phase stands still.
LFONode::LFONode(Graph* g, const std::string& name, int port_)
    : Node(g, name, -1),
      vco(g, 0.001f),
      portIndex(port_),
      lowLimit(17.31234f * std::log(0.001223122f)),
      highLimit(17.31234f * std::log(24.46244f)) {
    port(Rate).init(this, "rate", portIndex + Rate, Port::Input, 0.0f);
    port(Wave).init(this, "wave", portIndex + Wave, Port::Input, 0.0f);
    port(Out).init(this, "out", portIndex + Out, Port::Output, 1000.0f);
    vco.drawDriftPhases();
}

Port& LFONode::port(int offset) const { return *graph->getPort(portIndex + offset); }

void LFONode::process() {
    vco.phaseTracking = phasesInUse;
    Port& out = port(Out);
    if (isDynamicProcessingAllowed() && !out.downstreamConnected()) {
        // Nobody listens: no state advances until a cable reads the oscillator again.
        if (!outputsCleared) out.clear();
        outputsCleared = true;
        return;
    }
    outputsCleared = false;
    const float rate = port(Rate).collectOne()[0];
    // Linear in semitones, so exponential in Hz: rate 0.5 gives about -30.4 semitones, or 1.41 Hz,
    // the geometric mean of both limits.
    float e = rate == 0.0f ? lowLimit : rate == 1.0f ? highLimit : lowLimit + (highLimit - lowLimit) * rate;
    e = std::clamp(e, lowLimit, highLimit);
    const int wave = static_cast<int>(std::trunc(port(Wave).collectOne()[0]));
    vco.processLFO(e, wave, &out);
}
