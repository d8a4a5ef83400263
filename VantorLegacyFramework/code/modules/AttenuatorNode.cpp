// SPDX-License-Identifier: GPL-3.0-or-later
#include "AttenuatorNode.h"

#include <string>

#include "Dsp.h"
#include "Graph.h"

AttenuatorNode::AttenuatorNode(Graph* g, const std::string& name, int port, LevelType type)
    : Node(g, name, -1), portIndex(port), levelType(type) {
    for (int k = 0; k < 3; ++k) {
        const std::string digit = std::to_string(k);
        g->getPort(port + In0 + k)->init(this, "in" + digit, port + In0 + k, Port::Input, 0.0f);
        g->getPort(port + Level0 + k)->init(this, "level" + digit, port + Level0 + k, Port::Input, 0.0f);
        g->getPort(port + Out0 + k)->init(this, "out" + digit, port + Out0 + k, Port::Output, 0.0f);
    }
}

void AttenuatorNode::process() {
    Port* outs[3] = {graph->getPort(portIndex + Out0), graph->getPort(portIndex + Out0 + 1),
                     graph->getPort(portIndex + Out0 + 2)};
    if (isDynamicProcessingAllowed() && !outs[0]->downstreamConnected() && !outs[1]->downstreamConnected() &&
        !outs[2]->downstreamConnected()) {
        if (!outputsCleared)
            for (Port* out : outs) out->clear();
        outputsCleared = true;
        silent_[0] = silent_[1] = silent_[2] = false;
        return;
    }
    outputsCleared = false;
    const int n = globals->blockSize;
    const bool track = phasesInUse;
    const bool tapered = levelType == LevelType::Tapered;
    const float4* x = nullptr;
    const float4* phase = nullptr;
    for (int k = 0; k < 3; ++k) {
        Port& in = *graph->getPort(portIndex + In0 + k);
        // Normalled: an input without a cable carries what the one above it carried.
        if (k == 0 || in.upstreamCount() >= 1) {
            x = in.collect();
            if (track) phase = in.collectPhase();
        }
        const float4* level = graph->getPort(portIndex + Level0 + k)->collect();
        Port& out = *outs[k];
        if (track) {
            out.updateLastPhase();
            mixing::gatedPhaseCopy(out.phase, phase, level, 1e-5f, n);
        }
        float4* y = out.signal;
        // A level scaling by 0 gives +0 or -0 by the input's sign; + 0 makes it +0, so a closed
        // attenuator writes one constant block. Every other value passes unchanged. The last
        // frame stands for the block: the graph rests only while the level's sources held one
        // constant block, and that frame is the same sample however the host cuts its buffers.
        if (!tapered) {
            for (int i = 0; i < n; ++i) y[i] = x[i] * level[i] + 0.0f;
            silent_[k] = n > 0 && dsp::allLanes(level[n - 1] == float4{});
            continue;
        }
        // Levels are mostly steady: the taper (a division) is redone only when the level changes.
        // Equal levels give equal tapers, +0 and -0 included; NaN never compares equal.
        float4 lastLevel = dsp::splat(__builtin_nanf("")), taper{};
        for (int i = 0; i < n; ++i) {
            if (!dsp::allLanes(level[i] == lastLevel)) {
                lastLevel = level[i];
                taper = mixing::levelTaper(lastLevel);
            }
            y[i] = x[i] * taper + 0.0f;
        }
        silent_[k] = n > 0 && dsp::allLanes(taper == float4{});
    }
}

bool AttenuatorNode::atRest() const { return !phasesInUse; }

bool AttenuatorNode::inputClosed(int port) const {
    const int j = port - (portIndex + In0);
    if (j < 0 || j > 2) return false;
    // Output k carries input j from j up to the next input with a cable.
    for (int k = j; k < 3; ++k) {
        if (k > j && graph->getPort(portIndex + In0 + k)->upstreamCount() >= 1) break;
        if (!silent_[k]) return false;
    }
    return true;
}
