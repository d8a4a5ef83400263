// SPDX-License-Identifier: GPL-3.0-or-later
#include "RouterNode.h"

#include <string>

#include "Dsp.h"
#include "Graph.h"

// Ports, from portIndex: 0 "in0", 1 "selector", 2 "level", 3-8 "out0".."out5".
RouterNode::RouterNode(Graph* g, const std::string& name, int port) : Node(g, name, -1), portIndex(port) {
    g->getPort(port)->init(this, "in0", port, Port::Input, 0.0f);
    g->getPort(port + 1)->init(this, "selector", port + 1, Port::Input, 0.0f);
    g->getPort(port + 2)->init(this, "level", port + 2, Port::Input, 0.0f);
    for (int k = 0; k < 6; ++k)
        g->getPort(port + 3 + k)->init(this, "out" + std::to_string(k), port + 3 + k, Port::Output, 0.0f);
}

void RouterNode::process() {
    if (isDynamicProcessingAllowed()) {
        bool any = false;
        for (int k = 0; k < 6; ++k) any = any || graph->getPort(portIndex + 3 + k)->downstreamConnected();
        if (!any) return;
    }
    const int n = globals->blockSize;
    Port& in = *graph->getPort(portIndex);
    const float4* x = in.collect();
    const float4* phase = in.collectPhase();
    // Written so that a NaN selector picks output 0 instead of an undefined conversion.
    float s = graph->getPort(portIndex + 1)->collectOne()[0];
    s = s > 0.0f ? s : 0.0f;
    s = s < 5.0f ? s : 5.0f;
    const int k = static_cast<int>(s);
    if (k != selected) graph->getPort(portIndex + 3 + selected)->clear();

    Port& out = *graph->getPort(portIndex + 3 + k);
    if (graph->phasesInUse) {
        out.updateLastPhase();
        dsp::copyBlock(out.phase, phase, n);
    }
    Port& levelPort = *graph->getPort(portIndex + 2);
    if (levelPort.upstreamConnected()) {
        dsp::multiplyBlock(out.signal, x, levelPort.collect(), n);
    } else {
        dsp::copyBlock(out.signal, x, n);
    }
    selected = k;
}
