// SPDX-License-Identifier: GPL-3.0-or-later
#include "AmplifierNode.h"

#include "Dsp.h"
#include "Graph.h"

AmplifierNode::AmplifierNode(Graph* g, const std::string& name, int port, ClippingType clip)
    : Node(g, name, -1), portIndex(port), clipping(clip) {
    g->getPort(port + In0)->init(this, "in0", port + In0, Port::Input, 0.0f);
    g->getPort(port + In1)->init(this, "in1", port + In1, Port::Input, 0.0f);
    g->getPort(port + Level0)->init(this, "level0", port + Level0, Port::Input, 0.0f);
    g->getPort(port + Level1)->init(this, "level1", port + Level1, Port::Input, 0.0f);
    g->getPort(port + Out0)->init(this, "out0", port + Out0, Port::Output, 0.0f);
    g->getPort(port + Out1)->init(this, "out1", port + Out1, Port::Output, 0.0f);
}

void AmplifierNode::process() {
    Port& out0 = *graph->getPort(portIndex + Out0);
    Port& out1 = *graph->getPort(portIndex + Out1);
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
        dsp::scaleBlock(levels[k], graph->getPort(portIndex + Level0 + k)->collect(), 6.0f, n);
        Port& in = *graph->getPort(portIndex + In0 + k);
        Port& out = *outs[k];
        if (phasesInUse) {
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

bool AmplifierNode::atRest() const { return !phasesInUse; }

bool AmplifierNode::inputClosed(int port) const {
    const int k = port - (portIndex + In0);
    return (k == 0 || k == 1) && levelZero_[k];
}
