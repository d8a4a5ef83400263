#include "LowPassNode.h"

#include "Graph.h"

LowPassNode::LowPassNode(Graph* g, int port) : Node(g, "lp", -1), portIndex(port) {
    filter.globals = globals;
    graph->getPort(port)->init(this, "in", port, Port::Input, 22000.0f);
    graph->getPort(port + 1)->init(this, "freq", port + 1, Port::Input, 0.0f);
    graph->getPort(port + 2)->init(this, "out", port + 2, Port::Output, 330.0f);
}

void LowPassNode::process() {
    Port& out = *graph->getPort(portIndex + 2);
    if (isDynamicProcessingAllowed() && !out.downstreamConnected()) {
        out.clear();
        return;
    }
    Port& inPort = *graph->getPort(portIndex);
    const float4* in = inPort.collect();
    const float4* freq = graph->getPort(portIndex + 1)->collect();
    const float4* inPhase = inPort.collectPhase();
    out.updateLastPhase();

    filter.beginBlock();
    const int n = globals->blockSize;
    float4* y = out.signal;
    float4* phase = out.phase;
    for (int i = 0; i < n; ++i) {
        filter.setControl(freq[i]);
        y[i] = filter.step(in[i]);
        phase[i] = OnePoleFilter::wrapPhase(inPhase[i] + OnePoleFilter::phaseOffset(freq[i]));
    }
}
