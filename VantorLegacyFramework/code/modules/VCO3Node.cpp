// SPDX-License-Identifier: GPL-3.0-or-later
#include "VCO3Node.h"

#include <cmath>

#include "Graph.h"
#include "Port.h"

// Feeds six consecutive graph ports through one oscillator kernel that writes a selected wave and
// a control output. process() reads its settings once a block and the pitch input per frame, then
// hands both outputs to the kernel together. If dynamic processing is allowed and neither output
// is connected, it clears them once and leaves the oscillator state where it stopped.
VCO3Node::VCO3Node(Graph* g, const std::string& name, VCONodeVariation v, int port_)
    : Node(g, name, -1), vco(g, 0.001f), variation(v), portIndex(port_) {
    port(In).init(this, "in", portIndex + In, Port::Input, 0.0f);
    port(Semi).init(this, "semi", portIndex + Semi, Port::Input, 0.0f);
    port(Range).init(this, "range", portIndex + Range, Port::Input, 0.0f);
    port(Wave).init(this, "wave", portIndex + Wave, Port::Input, 0.0f);
    port(Out).init(this, "out", portIndex + Out, Port::Output, 1000.0f);
    port(OutCtl).init(this, "outctl", portIndex + OutCtl, Port::Output, 1000.0f);
    vco.drawDriftPhases();
}

Port& VCO3Node::port(int offset) const { return *graph->getPort(portIndex + offset); }

void VCO3Node::process() {
    vco.phaseTracking = phasesInUse;
    Port& out = port(Out);
    Port& outctl = port(OutCtl);
    if (isDynamicProcessingAllowed() && !out.downstreamConnected() && !outctl.downstreamConnected()) {
        // Nobody listens: no state advances until a cable reads the oscillator again.
        if (!outputsCleared) {
            out.clear();
            outctl.clear();
            outputsCleared = true;
        }
        return;
    }
    outputsCleared = false;
    float range = port(Range).collectOne()[0];
    float semi = port(Semi).collectOne()[0];
    if (range == 1.0f) {
        // Range 1 is a switch position, not a value for the kernel: it becomes -2, and a semi
        // setting of 3 becomes 12.
        range = -2.0f;
        semi *= 4.0f;
    }
    const float4* in = port(In).collect();
    const int wave = static_cast<int>(std::trunc(port(Wave).collectOne()[0]));
    vco.processVCO3(variation, range, semi, in, wave, &out, &outctl);
}
