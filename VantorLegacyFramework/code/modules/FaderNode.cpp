// SPDX-License-Identifier: GPL-3.0-or-later
#include "FaderNode.h"

#include "Dsp.h"
#include "Graph.h"
#include "MixingRules.h"

// Ports, from portIndex: 0 "in", 1 "level", 2 "out", 3 "control".
FaderNode::FaderNode(Graph* g, const std::string& name, int port) : Node(g, name, -1), portIndex(port) {
    g->getPort(port)->init(this, "in", port, Port::Input, 0.0f);
    g->getPort(port + 1)->init(this, "level", port + 1, Port::Input, 0.0f);
    g->getPort(port + 2)->init(this, "out", port + 2, Port::Output, 0.0f);
    g->getPort(port + 3)->init(this, "control", port + 3, Port::Input, 100000.0f);
}

void FaderNode::process() {
    Port& out = *graph->getPort(portIndex + 2);
    if (isDynamicProcessingAllowed() && !out.downstreamConnected()) {
        if (!outputsCleared) out.clear();
        outputsCleared = true;
        return;
    }
    outputsCleared = false;
    const int n = globals->blockSize;
    Port& in = *graph->getPort(portIndex);
    const float4* level = graph->getPort(portIndex + 1)->collect();
    const float4* control = graph->getPort(portIndex + 3)->collect();
    float4* amount = graph->scratchBlockA;
    for (int i = 0; i < n; ++i) amount[i] = dsp::clamp(level[i] + control[i], -1.0f, 1.0f);

    if (graph->phasesInUse) {
        out.updateLastPhase();
        mixing::nonZeroPhaseCopy(out.phase, in.collectPhase(), amount, n);
    }
    const float4* x = in.collect();
    float4* y = out.signal;
    for (int i = 0; i < n; ++i) y[i] = x[i] * mixing::levelTaper(amount[i]);
}
