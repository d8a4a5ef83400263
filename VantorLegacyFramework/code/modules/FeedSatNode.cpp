// SPDX-License-Identifier: GPL-3.0-or-later
#include "FeedSatNode.h"

#include "Graph.h"

#if defined(__SSE__)
#include <xmmintrin.h>
#endif

namespace {

}  // namespace

FeedSatNode::FeedSatNode(Graph* g, int port) : Node(g, "feedsat", -1), portIndex(port) {
    graph->getPort(port + In)->init(this, "in", port + In, Port::Input, 22000.0f);
    graph->getPort(port + Out)->init(this, "out", port + Out, Port::Output, 330.0f);
}

void FeedSatNode::process() {
    Port& out = *graph->getPort(portIndex + Out);
    if (isDynamicProcessingAllowed() && !out.downstreamConnected()) {
        out.clear();
        return;
    }
    Port& inPort = *graph->getPort(portIndex + In);
    const float4* in = inPort.collect();

    const int d = static_cast<int>(globals->internalRate * delayFactor);
    delayLength = d <= 1 ? 1 : (d > kMaxDelay ? kMaxDelay : d);
    const int D = delayLength;
    // After a rate change shortens the line the index may lie beyond it; left there it would
    // never wrap and would write past the end of the line.
    if (writeIndex >= D) writeIndex = 0;

    const int n = globals->blockSize;
    float4* y = out.signal;
    const float4 loopGain = dsp::splat(0.4f);
    for (int i = 0; i < n; ++i) {
        // Flushed on the way in: a bad input sample must not circulate for ever, and the
        // decaying tail must not reach the denormal range.
        delayLine[writeIndex] = dsp::flushState(in[i] - loopGain * feedback);
        int r = writeIndex - (D - 1);
        if (r < 0) r += D;
        const float4 v = delayLine[r];
        if (++writeIndex >= D) writeIndex = 0;
        feedback = v;

        const float4 s = dsp::clamp(loopGain * v, -1.767767f, 1.767767f);
        const float4 z = dsp::clamp(dsp::splat(2.5f) * s * dsp::reciprocal(dsp::splat(1.0f) + dsp::splat(0.32f) * s * s),
                                    -1.0f, 1.0f);
        y[i] = z * (dsp::splat(1.5f) - dsp::splat(0.5f) * z * z);
    }

    const float4* inPhase = inPort.collectPhase();
    out.updateLastPhase();
    dsp::copyBlock(out.phase, inPhase, n);
}
