// SPDX-License-Identifier: GPL-3.0-or-later
#include "SwitchNode.h"

#include "Dsp.h"
#include "Graph.h"

// Claims four consecutive graph ports starting at `port`: with port 10, in0 is 10, in1 is 11,
// selector is 12 and out0 is 13.
SwitchNode::SwitchNode(Graph* g, const std::string& name, int port) : Node(g, name, -1), portIndex(port) {
    g->getPort(port + In0)->init(this, "in0", port + In0, Port::Input, 0.0f);
    g->getPort(port + In1)->init(this, "in1", port + In1, Port::Input, 0.0f);
    g->getPort(port + Selector)->init(this, "selector", port + Selector, Port::Input, 0.0f);
    g->getPort(port + Out0)->init(this, "out0", port + Out0, Port::Output, 0.0f);
}

void SwitchNode::process() {
    Port& out = *graph->getPort(portIndex + Out0);
    // With nothing listening, the block ends here: neither the selector nor an input is collected,
    // and the phase stays as it was.
    if (isDynamicProcessingAllowed() && !out.downstreamConnected()) {
        out.clear();
        return;
    }
    const int n = globals->blockSize;
    // Read once, so a switch takes effect only at a block boundary. Any nonzero value picks in1,
    // so 0.3 and -1 both do.
    const bool second = graph->getPort(portIndex + Selector)->collectOne()[0] != 0.0f;
    Port& chosen = *graph->getPort(portIndex + (second ? In1 : In0));
    if (chosen.sources.size() == 1 && chosen.paramSources.empty()) {
        // One cable from a port: its current block as it stands, unscaled.
        dsp::copyBlock(out.signal, chosen.sources.front()->signal, n);
    } else {
        // The signal still holds the previous block, so collection starts from zeros.
        dsp::clearBlock(out.signal, n);
        Port::collectInBuffer(this, chosen, out.signal);
    }
    if (phasesInUse) {
        // Must come before the copy, which overwrites out.phase.
        out.updateLastPhase();
        dsp::copyBlock(out.phase, chosen.collectPhase(), n);
    }
}
