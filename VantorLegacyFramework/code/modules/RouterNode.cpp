// SPDX-License-Identifier: GPL-3.0-or-later
#include "RouterNode.h"

#include <string>

#include "Dsp.h"
#include "Graph.h"

// Routes a block of input to one of six outputs and remembers that output between blocks, so a
// change of selector silences the one it leaves. The constructor registers nine consecutive graph
// ports from the given base index, and process() finds them again by the same offsets.
RouterNode::RouterNode(Graph* g, const std::string& name, int port) : Node(g, name, -1), portIndex(port) {
    g->getPort(port + In0)->init(this, "in0", port + In0, Port::Input, 0.0f);
    g->getPort(port + Selector)->init(this, "selector", port + Selector, Port::Input, 0.0f);
    g->getPort(port + Level)->init(this, "level", port + Level, Port::Input, 0.0f);
    for (int k = 0; k < 6; ++k)
        g->getPort(port + Out0 + k)->init(this, "out" + std::to_string(k), port + Out0 + k, Port::Output, 0.0f);
}

void RouterNode::process() {
    // With no listener on any output the pass ends before the selector is read, so `selected`
    // keeps its old value.
    if (isDynamicProcessingAllowed()) {
        bool any = false;
        for (int k = 0; k < 6; ++k) any = any || graph->getPort(portIndex + Out0 + k)->downstreamConnected();
        if (!any) return;
    }
    const int n = globals->blockSize;
    Port& in = *graph->getPort(portIndex + In0);
    const float4* x = in.collect();
    const float4* phase = in.collectPhase();
    // Written so that a NaN selector picks output 0 instead of an undefined conversion.
    float s = graph->getPort(portIndex + Selector)->collectOne()[0];
    s = s > 0.0f ? s : 0.0f;
    // The cast truncates: 2.9 picks output 2, and 7.2 is held to 5, the last output.
    s = s < 5.0f ? s : 5.0f;
    const int k = static_cast<int>(s);
    // Only output k is written below, so the output being left would otherwise keep its last
    // block.
    if (k != selected) graph->getPort(portIndex + Out0 + selected)->clear();

    Port& out = *graph->getPort(portIndex + Out0 + k);
    if (phasesInUse) {
        out.updateLastPhase();
        dsp::copyBlock(out.phase, phase, n);
    }
    Port& levelPort = *graph->getPort(portIndex + Level);
    // An unconnected level port means unity gain, not its initial 0.
    if (levelPort.upstreamConnected()) {
        dsp::multiplyBlock(out.signal, x, levelPort.collect(), n);
    } else {
        dsp::copyBlock(out.signal, x, n);
    }
    selected = k;
}
