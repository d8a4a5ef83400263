// SPDX-License-Identifier: GPL-3.0-or-later
#include "AmplifierNode.h"

#include "Dsp.h"
#include "Graph.h"

// Ports, from portIndex: 0 "in0", 1 "in1", 2 "level0", 3 "level1", 4 "out0", 5 "out1".
AmplifierNode::AmplifierNode(Graph* g, const std::string& name, int port, ClippingType clip)
    : Node(g, name, -1), portIndex(port), clipping(clip) {
    g->getPort(port)->init(this, "in0", port, Port::Input, 0.0f);
    g->getPort(port + 1)->init(this, "in1", port + 1, Port::Input, 0.0f);
    g->getPort(port + 2)->init(this, "level0", port + 2, Port::Input, 0.0f);
    g->getPort(port + 3)->init(this, "level1", port + 3, Port::Input, 0.0f);
    g->getPort(port + 4)->init(this, "out0", port + 4, Port::Output, 0.0f);
    g->getPort(port + 5)->init(this, "out1", port + 5, Port::Output, 0.0f);
}

void AmplifierNode::process() {
    Port& out0 = *graph->getPort(portIndex + 4);
    Port& out1 = *graph->getPort(portIndex + 5);
    if (isDynamicProcessingAllowed() && !out0.downstreamConnected() && !out1.downstreamConnected()) {
        if (!outputsCleared) {
            out0.clear();
            out1.clear();
            outputsCleared = true;
        }
        levelZero_[0] = levelZero_[1] = false;
        return;
    }
    outputsCleared = false;
    const int n = globals->blockSize;
    float4* levels[2] = {graph->scratchBlockA, graph->scratchBlockB};
    Port* outs[2] = {&out0, &out1};
    const bool hard = clipping == ClippingType::Hard;
    for (int k = 0; k < 2; ++k) {
        dsp::scaleBlock(levels[k], graph->getPort(portIndex + 2 + k)->collect(), 6.0f, n);
        Port& in = *graph->getPort(portIndex + k);
        Port& out = *outs[k];
        if (graph->phasesInUse) {
            out.updateLastPhase();
            mixing::gatedPhaseCopy(out.phase, in.collectPhase(), levels[k], 1e-5f, n);
        }
        const float4* x = in.collect();
        float4* y = out.signal;
        // A zero level gives +0 or -0 by the input's sign; + 0 makes it +0, so a closed
        // amplifier writes one constant block. Every other value passes unchanged.
        for (int i = 0; i < n; ++i) {
            const float4 v = x[i] * levels[k][i];
            y[i] = (hard ? dsp::clamp(v, -13.44f, 13.44f) : v) + 0.0f;
        }
        // The last frame stands for the block: the graph rests only while the level's sources
        // held one constant block, and that frame is the same sample however the host cuts its
        // buffers.
        levelZero_[k] = n > 0 && dsp::allLanes(levels[k][n - 1] == float4{});
    }
}

bool AmplifierNode::atRest() const { return !graph->phasesInUse; }

bool AmplifierNode::inputClosed(int port) const {
    const int k = port - portIndex;
    return (k == 0 || k == 1) && levelZero_[k];
}
