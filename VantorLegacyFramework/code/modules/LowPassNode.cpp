// SPDX-License-Identifier: GPL-3.0-or-later
#include "LowPassNode.h"

#include <cstring>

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
        if (!node.outputsCleared) out.clear();
        node.outputsCleared = true;
        filter.steady = false;
        return;
    }
    node.outputsCleared = false;
    Port& inPort = *graph->getPort(port);
    const float4* in = inPort.collect();
    const float4* freq = graph->getPort(port + 1)->collect();

    filter.beginBlock();
    const int n = node.globals->blockSize;
    float4* y = out.signal;
    float4 before = filter.state;
    for (int i = 0; i < n; ++i) {
        filter.setControl(freq[i]);
        before = filter.state;
        const float4 low = filter.step(in[i]);
        y[i] = highPass ? in[i] - low : low;
    }
    // The state is flushed every frame, so where it comes to rest does not depend on where the
    // host's buffers end.
    filter.steady = n > 0 && std::memcmp(&before, &filter.state, sizeof before) == 0;

    // Phases only when something reads them, as every other node does.
    if (!node.phasesInUse) return;
    const float4* inPhase = inPort.collectPhase();
    out.updateLastPhase();
    float4* phase = out.phase;
    const float4 sign = dsp::splat(highPass ? -1.0f : 1.0f);
    for (int i = 0; i < n; ++i)
        phase[i] = OnePoleFilter::wrapPhase(inPhase[i] + sign * OnePoleFilter::phaseOffset(freq[i]));
}

bool onePoleAtRest(const Node& node, const OnePoleFilter& filter) {
    // A rate change would recompute the coefficient: the fixed point may then move.
    return filter.steady && !node.phasesInUse && filter.period == node.globals->internalRateReciprocal;
}

LowPassNode::LowPassNode(Graph* g, int port) : Node(g, "lp", -1), portIndex(port) {
    initOnePolePorts(*this, filter, port);
}

void LowPassNode::process() { processOnePole(*this, filter, portIndex, false); }
