// SPDX-License-Identifier: GPL-3.0-or-later
#include "SwitchNode.h"

#include "Dsp.h"
#include "Graph.h"

// Ports, from portIndex: 0 "in0", 1 "in1", 2 "selector", 3 "out0".
SwitchNode::SwitchNode(Graph* g, const std::string& name, int port) : Node(g, name, -1), portIndex(port) {
    g->getPort(port)->init(this, "in0", port, Port::Input, 0.0f);
    g->getPort(port + 1)->init(this, "in1", port + 1, Port::Input, 0.0f);
    g->getPort(port + 2)->init(this, "selector", port + 2, Port::Input, 0.0f);
    g->getPort(port + 3)->init(this, "out0", port + 3, Port::Output, 0.0f);
}

void SwitchNode::process() {
    Port& out = *graph->getPort(portIndex + 3);
    if (isDynamicProcessingAllowed() && !out.downstreamConnected()) {
        out.clear();
        return;
    }
    const int n = globals->blockSize;
    const bool second = graph->getPort(portIndex + 2)->collectOne()[0] != 0.0f;
    Port& chosen = *graph->getPort(portIndex + (second ? 1 : 0));
    if (chosen.sources.size() == 1 && chosen.paramSources.empty()) {
        // One cable from a port: its current block as it stands, unscaled.
        dsp::copyBlock(out.signal, chosen.sources.front()->signal, n);
    } else {
        dsp::clearBlock(out.signal, n);
        Port::collectInBuffer(this, chosen, out.signal);
    }
    if (graph->phasesInUse) {
        out.updateLastPhase();
        dsp::copyBlock(out.phase, chosen.collectPhase(), n);
    }
}
