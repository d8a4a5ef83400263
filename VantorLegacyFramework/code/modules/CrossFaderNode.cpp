// SPDX-License-Identifier: GPL-3.0-or-later
#include "CrossFaderNode.h"

#include "Dsp.h"
#include "Graph.h"
#include "MixingRules.h"

// Registers four consecutive ports, then blends the two inputs frame by frame and lane by lane.
// The output's phase is handled only while phases are in use.
CrossFaderNode::CrossFaderNode(Graph* g, const std::string& name, int port) : Node(g, name, -1), portIndex(port) {
    g->getPort(port + In0)->init(this, "in0", port + In0, Port::Input, 0.0f);
    g->getPort(port + In1)->init(this, "in1", port + In1, Port::Input, 0.0f);
    g->getPort(port + Level)->init(this, "level", port + Level, Port::Input, 0.0f);
    g->getPort(port + Out0)->init(this, "out0", port + Out0, Port::Output, 0.0f);
}

void CrossFaderNode::process() {
    Port& out = *graph->getPort(portIndex + Out0);
    // An unread output is cleared and the inputs are not collected.
    if (isDynamicProcessingAllowed() && !out.downstreamConnected()) {
        out.clear();
        return;
    }
    const int n = globals->blockSize;
    Port& in0 = *graph->getPort(portIndex + In0);
    const float4* level = graph->getPort(portIndex + Level)->collect();
    const float4* b = graph->getPort(portIndex + In1)->collect();
    const float4* a = in0.collect();

    float4* complement = graph->scratchBlockA;
    for (int i = 0; i < n; ++i) complement[i] = dsp::splat(1.0f) - level[i];
    float4* y = out.signal;
    // The weights sum to one: level 0.25 with inputs 4 and 8 gives 3 + 2 = 5. A level outside 0..1
    // extrapolates.
    for (int i = 0; i < n; ++i) y[i] = a[i] * complement[i] + b[i] * level[i];

    if (!phasesInUse) return;
    // Must run before out.phase is overwritten below. Only in0's phase is passed on, not in1's.
    out.updateLastPhase();
    mixing::nonZeroPhaseCopy(out.phase, in0.collectPhase(), level, n);
}
