// SPDX-License-Identifier: GPL-3.0-or-later
#include "LowPassNode.h"

#include "Graph.h"

void initOnePolePorts(Node& node, OnePoleFilter& filter, int port) {
    filter.globals = node.globals;
    Graph* graph = node.graph;
    graph->getPort(port)->init(&node, "in", port, Port::Input, 22000.0f);
    graph->getPort(port + 1)->init(&node, "freq", port + 1, Port::Input, 0.0f);
    graph->getPort(port + 2)->init(&node, "out", port + 2, Port::Output, 330.0f);
}

void processOnePole(Node& node, OnePoleFilter& filter, int port, bool highPass) {
    Graph* graph = node.graph;
    Port& out = *graph->getPort(port + 2);
    if (node.isDynamicProcessingAllowed() && !out.downstreamConnected()) {
        out.clear();
        return;
    }
    Port& inPort = *graph->getPort(port);
    const float4* in = inPort.collect();
    const float4* freq = graph->getPort(port + 1)->collect();
    const float4* inPhase = inPort.collectPhase();
    out.updateLastPhase();

    filter.beginBlock();
    const int n = node.globals->blockSize;
    float4* y = out.signal;
    float4* phase = out.phase;
    const float4 sign = dsp::splat(highPass ? -1.0f : 1.0f);
    for (int i = 0; i < n; ++i) {
        filter.setControl(freq[i]);
        const float4 low = filter.step(in[i]);
        y[i] = highPass ? in[i] - low : low;
        phase[i] = OnePoleFilter::wrapPhase(inPhase[i] + sign * OnePoleFilter::phaseOffset(freq[i]));
    }
}

LowPassNode::LowPassNode(Graph* g, int port) : Node(g, "lp", -1), portIndex(port) {
    initOnePolePorts(*this, filter, port);
}

void LowPassNode::process() { processOnePole(*this, filter, portIndex, false); }
