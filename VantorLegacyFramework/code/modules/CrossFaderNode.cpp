// SPDX-License-Identifier: GPL-3.0-or-later
#include "CrossFaderNode.h"

#include "Dsp.h"
#include "Graph.h"
#include "MixingRules.h"

// Ports, from portIndex: 0 "in0", 1 "in1", 2 "level", 3 "out0".
CrossFaderNode::CrossFaderNode(Graph* g, const std::string& name, int port) : Node(g, name, -1), portIndex(port) {
    g->getPort(port)->init(this, "in0", port, Port::Input, 0.0f);
    g->getPort(port + 1)->init(this, "in1", port + 1, Port::Input, 0.0f);
    g->getPort(port + 2)->init(this, "level", port + 2, Port::Input, 0.0f);
    g->getPort(port + 3)->init(this, "out0", port + 3, Port::Output, 0.0f);
}

void CrossFaderNode::process() {
    Port& out = *graph->getPort(portIndex + 3);
    if (isDynamicProcessingAllowed() && !out.downstreamConnected()) {
        out.clear();
        return;
    }
    const int n = globals->blockSize;
    Port& in0 = *graph->getPort(portIndex);
    const float4* level = graph->getPort(portIndex + 2)->collect();
    const float4* b = graph->getPort(portIndex + 1)->collect();
    const float4* a = in0.collect();

    float4* complement = graph->scratchBlockA;
    for (int i = 0; i < n; ++i) complement[i] = dsp::splat(1.0f) - level[i];
    float4* y = out.signal;
    for (int i = 0; i < n; ++i) y[i] = a[i] * complement[i] + b[i] * level[i];

    if (!graph->phasesInUse) return;
    out.updateLastPhase();
    mixing::nonZeroPhaseCopy(out.phase, in0.collectPhase(), level, n);
}
