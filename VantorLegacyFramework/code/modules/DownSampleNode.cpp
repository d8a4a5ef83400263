// SPDX-License-Identifier: GPL-3.0-or-later
#include "DownSampleNode.h"

#include <cstring>

#include "Graph.h"

DownSampleNode::DownSampleNode(Graph* g, int port)
    : Node(g, "down sample", -1), factor(g->globals.oversampling), portIndex(port) {
    table = std::make_unique<Branch[]>(factor > 0 ? factor : 1);
    // Catmull-Rom weights for the fraction c = j / factor.
    for (int j = 1; j < factor; ++j) {
        const float c = static_cast<float>(j) / static_cast<float>(factor);
        const float c2 = c * c, c3 = c2 * c;
        Branch& b = table[j];
        b.w0 = c2 - 0.5f * c - 0.5f * c3;
        b.w1 = 1.0f - 2.5f * c2 + 1.5f * c3;
        b.w2 = 0.5f * c + 2.0f * c2 - 1.5f * c3;
        b.w3 = 0.5f * c3 - 0.5f * c2;
    }
    graph->getPort(port + In)->init(this, "in", port + In, Port::Input, 0.0f);
    graph->getPort(port + Out)->init(this, "out", port + Out, Port::Output, 0.0f);
}

void DownSampleNode::reset() {
    held = float4{};
    for (int j = 0; j < factor; ++j)
        for (float4& t : table[j].taps) t = float4{};
}

void DownSampleNode::process() {
    // No eco skip: this is the patch's output stage.
    const float4* in = graph->getPort(portIndex + In)->collect();
    float4* out = graph->getPort(portIndex + Out)->signal;
    const int n = globals->blockSize;
    dsp::softClipBlock(out, in, n);
    if (factor <= 1) return;

    const int hostFrames = n / factor;
    const float4 count = dsp::splat(static_cast<float>(factor));
    for (int f = 0; f < hostFrames; ++f) {
        // Frame f is written only after its whole group (frames f * factor and on) is read.
        const float4* x = out + f * factor;
        float4 acc = held;
        held = x[0];
        for (int j = 1; j < factor; ++j) {
            Branch& b = table[j];
            b.taps[3] = b.taps[2];
            b.taps[2] = b.taps[1];
            b.taps[1] = b.taps[0];
            b.taps[0] = x[j];
            acc += dsp::splat(b.w0) * b.taps[0] + dsp::splat(b.w1) * b.taps[1] + dsp::splat(b.w2) * b.taps[2] +
                   dsp::splat(b.w3) * b.taps[3];
        }
        out[f] = dsp::clamp(acc / count, -1.0f, 1.0f);
    }
}

bool DownSampleNode::atRest() const {
    if (factor <= 1) return true;  // a plain soft clip keeps no state
    for (int j = 1; j < factor; ++j)
        for (const float4& t : table[j].taps)
            if (std::memcmp(&t, &held, sizeof held) != 0) return false;
    return true;
}
