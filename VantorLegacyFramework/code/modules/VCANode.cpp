// SPDX-License-Identifier: GPL-3.0-or-later
#include "VCANode.h"

#include "Dsp.h"
#include "Graph.h"

VCANode::VCANode(Graph* g, const std::string& name, int port, ClippingType clip)
    : Node(g, name, -1), portIndex(port), clipping(clip) {
    g->getPort(port + In)->init(this, "in", port + In, Port::Input, 10000.0f);
    g->getPort(port + InInverted)->init(this, "in", port + InInverted, Port::Input, 10000.0f);
    g->getPort(port + Curve)->init(this, "curve", port + Curve, Port::Input, 0.0f);
    g->getPort(port + FixedCv)->init(this, "fixedcv", port + FixedCv, Port::Input, 0.0f);
    g->getPort(port + Gain)->init(this, "gain", port + Gain, Port::Input, 100000.0f);
    g->getPort(port + OutNeg)->init(this, "out_neg", port + OutNeg, Port::Output, 680.0f);
    g->getPort(port + OutPos)->init(this, "out_pos", port + OutPos, Port::Output, 680.0f);
}

void VCANode::process() {
    Port& in0 = *graph->getPort(portIndex + In);
    Port& in1 = *graph->getPort(portIndex + InInverted);
    Port& outNeg = *graph->getPort(portIndex + OutNeg);
    Port& outPos = *graph->getPort(portIndex + OutPos);
    if (isDynamicProcessingAllowed() && !outNeg.downstreamConnected() && !outPos.downstreamConnected()) {
        if (!outputsCleared) {
            outNeg.clear();
            outPos.clear();
            outputsCleared = true;
        }
        gainZero_ = false;
        return;
    }
    outputsCleared = false;
    const int n = globals->blockSize;
    const float4* a = in0.collect();
    const float4* b = in1.collect();
    const float4* fixed = graph->getPort(portIndex + FixedCv)->collect();
    const float4* gainIn = graph->getPort(portIndex + Gain)->collect();

    // The fixed level acts at control rate: its first value offsets the whole block.
    const float4 offset = dsp::splat(6.0f * fixed[0][0]);
    const bool exponential = graph->getPort(portIndex + Curve)->collectOne()[0] == 1.0f;
    const bool hard = clipping == ClippingType::Hard;
    float4* neg = outNeg.signal;
    float4* pos = outPos.signal;

    // The output phase follows the inputs' phases. Its recursion is a chain of dependent
    // operations; worked out in the same loop as the amplifier, the amplifier's work fills the
    // chain's waits.
    const bool tracking = phasesInUse;
    const float4* pa = nullptr;
    const float4* pb = nullptr;
    bool hasA = false, hasB = false;
    float4 p{};
    if (tracking) {
        outNeg.updateLastPhase();
        outPos.updateLastPhase();
        pa = in0.collectPhase();
        pb = in1.collectPhase();
        hasA = in0.upstreamConnected();
        hasB = in1.upstreamConnected();
        p = outPos.lastPhase;
    }
    for (int i = 0; i < n; ++i) {
        float4 x = dsp::clamp(gainIn[i] + offset, 0.0f, 7.6f) * dsp::splat(0.13157895f);
        if (exponential) x = (x * x) * (x * x);
        const float4 gain = x * dsp::splat(3.4f);
        float4 y = (b[i] - a[i]) * gain;
        if (hard) y = dsp::clamp(y, -6.72f, 6.72f);
        // A zero gain gives +0 or -0 by the inputs' sign; +0 either way keeps a closed
        // amplifier's output one constant block. Every other value passes unchanged.
        neg[i] = y + 0.0f;
        pos[i] = 0.0f - y;

        if (!tracking) continue;
        float4 d;
        if (hasA && hasB) {
            d = (inPhase_[0].increment(pa, i) + inPhase_[1].increment(pb, i)) * dsp::splat(0.5f);
        } else if (hasA) {
            d = inPhase_[0].increment(pa, i);
        } else {
            d = inPhase_[1].increment(pb, i);
        }
        p = mixing::wrapPhase(p + d);
        outPos.phase[i] = p;
        outNeg.phase[i] = mixing::invertedPhase(p);
    }
    // The gain's clamp at the block's last frame, worked out as in the loop: the graph rests only
    // while the gain's sources held one constant block, so this frame stands for the whole block
    // and the next; the last frame rather than the first is the same sample however the host cuts
    // its buffers.
    if (n > 0) {
        const float4 last = dsp::clamp(gainIn[n - 1] + offset, 0.0f, 7.6f);
        gainZero_ = dsp::allLanes(last == float4{});
    }
    if (!tracking) return;
    inPhase_[0].endBlock(pa, n);
    inPhase_[1].endBlock(pb, n);
}

bool VCANode::atRest() const { return !phasesInUse; }

bool VCANode::inputClosed(int port) const {
    return gainZero_ && (port == portIndex + In || port == portIndex + InInverted);
}
