// SPDX-License-Identifier: GPL-3.0-or-later
#include "FaderNode.h"

#include "Dsp.h"
#include "Graph.h"
#include "MixingRules.h"

FaderNode::FaderNode(Graph* g, const std::string& name, int port) : Node(g, name, -1), portIndex(port) {
    g->getPort(port + In)->init(this, "in", port + In, Port::Input, 0.0f);
    g->getPort(port + Level)->init(this, "level", port + Level, Port::Input, 0.0f);
    g->getPort(port + Out)->init(this, "out", port + Out, Port::Output, 0.0f);
    g->getPort(port + Control)->init(this, "control", port + Control, Port::Input, 100000.0f);
}

void FaderNode::process() {
    Port& out = *graph->getPort(portIndex + Out);
    if (isDynamicProcessingAllowed() && !out.downstreamConnected()) {
        if (!outputsCleared) out.clear();
        outputsCleared = true;
        silent_ = inputZero_ = false;
        return;
    }
    outputsCleared = false;
    const int n = globals->blockSize;
    Port& in = *graph->getPort(portIndex + In);
    const float4* level = graph->getPort(portIndex + Level)->collect();
    const float4* control = graph->getPort(portIndex + Control)->collect();
    float4* amount = graph->scratchBlockA;
    for (int i = 0; i < n; ++i) amount[i] = dsp::clamp(level[i] + control[i], -1.0f, 1.0f);

    if (phasesInUse) {
        out.updateLastPhase();
        mixing::nonZeroPhaseCopy(out.phase, in.collectPhase(), amount, n);
    }
    const float4* x = in.collect();
    float4* y = out.signal;
    // A zero amount gives +0 or -0 by the input's sign; + 0 makes it +0, so a closed fader
    // writes one constant block. Every other value passes unchanged.
    for (int i = 0; i < n; ++i) y[i] = x[i] * mixing::levelTaper(amount[i]) + 0.0f;
    // The last frame stands for the block: the graph rests only while the level's and the
    // control's sources held one constant block, and that frame is the same sample however the
    // host cuts its buffers.
    silent_ = n > 0 && dsp::allLanes(mixing::levelTaper(amount[n - 1]) == float4{});
    inputZero_ = n > 0 && dsp::allLanes(x[n - 1] == float4{});
}

bool FaderNode::atRest() const { return !phasesInUse; }

bool FaderNode::inputClosed(int port) const {
    if (port == portIndex + In) return silent_;
    if (port != portIndex + Control || silent_ || !inputZero_) return false;
    // What a resting pass may read of the sources: any part of their blocks, or of their history
    // when they run after this node. Far below the largest float, so the level added stays finite.
    auto finite = [](const float4* v, int frames) {
        for (int i = 0; i < frames; ++i)
            if (!dsp::allLanes(dsp::vabs(v[i]) < dsp::splat(1e30f))) return false;
        return true;
    };
    for (const Port* source : graph->getPort(port)->sources)
        if (!finite(source->signal, kMaxBlockSize) || !finite(source->history, 2 * kMaxBlockSize)) return false;
    return true;
}
