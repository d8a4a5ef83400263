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

namespace {

// The decimator at 4x oversampling, the engine's own rate, with every branch's taps in registers
// (they were shifted through memory frame by frame). The same operations, in the same order, as
// the general loop below; the mean's division by 4 is the multiplication by 1/4, which gives the
// same float.
DSP_KERNEL_CLONES
void decimateByFour(float4* out, int hostFrames, float4& held, DownSampleNode::Branch* table) {
    DownSampleNode::Branch &p = table[1], &q = table[2], &r = table[3];
    float4 p0 = p.taps[0], p1 = p.taps[1], p2 = p.taps[2], p3 = p.taps[3];
    float4 q0 = q.taps[0], q1 = q.taps[1], q2 = q.taps[2], q3 = q.taps[3];
    float4 r0 = r.taps[0], r1 = r.taps[1], r2 = r.taps[2], r3 = r.taps[3];
    const float4 pw0 = dsp::splat(p.w0), pw1 = dsp::splat(p.w1), pw2 = dsp::splat(p.w2), pw3 = dsp::splat(p.w3);
    const float4 qw0 = dsp::splat(q.w0), qw1 = dsp::splat(q.w1), qw2 = dsp::splat(q.w2), qw3 = dsp::splat(q.w3);
    const float4 rw0 = dsp::splat(r.w0), rw1 = dsp::splat(r.w1), rw2 = dsp::splat(r.w2), rw3 = dsp::splat(r.w3);
    float4 h = held;
    for (int f = 0; f < hostFrames; ++f) {
        const float4* x = out + 4 * f;
        float4 acc = h;
        h = x[0];
        p3 = p2, p2 = p1, p1 = p0, p0 = x[1];
        acc += pw0 * p0 + pw1 * p1 + pw2 * p2 + pw3 * p3;
        q3 = q2, q2 = q1, q1 = q0, q0 = x[2];
        acc += qw0 * q0 + qw1 * q1 + qw2 * q2 + qw3 * q3;
        r3 = r2, r2 = r1, r1 = r0, r0 = x[3];
        acc += rw0 * r0 + rw1 * r1 + rw2 * r2 + rw3 * r3;
        out[f] = dsp::clamp(acc * dsp::splat(0.25f), -1.0f, 1.0f);
    }
    held = h;
    p.taps[0] = p0, p.taps[1] = p1, p.taps[2] = p2, p.taps[3] = p3;
    q.taps[0] = q0, q.taps[1] = q1, q.taps[2] = q2, q.taps[3] = q3;
    r.taps[0] = r0, r.taps[1] = r1, r.taps[2] = r2, r.taps[3] = r3;
}

}  // namespace

dsp::HalfBandDecimator* DownSampleNode::halfBand() {
    if (!globals->halfBandDecimator) return nullptr;
    return globals->oversampling == 4 ? &halfBandByFour : globals->oversampling == 2 ? &halfBandByTwo : nullptr;
}

const dsp::HalfBandDecimator* DownSampleNode::halfBand() const { return const_cast<DownSampleNode*>(this)->halfBand(); }

void DownSampleNode::reset() {
    halfBandByTwo.reset();
    halfBandByFour.reset();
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
    if (globals->oversampling <= 1) return;

    const int hostFrames = n / globals->oversampling;
    if (dsp::HalfBandDecimator* d = halfBand()) {
        d->process(out, out, hostFrames);
        for (int f = 0; f < hostFrames; ++f) out[f] = dsp::clamp(out[f], -1.0f, 1.0f);
        return;
    }
    if (factor == 4) {
        decimateByFour(out, hostFrames, held, table.get());
        return;
    }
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
    if (globals->oversampling <= 1) return true;  // a plain soft clip keeps no state
    if (const dsp::HalfBandDecimator* d = halfBand()) return d->steady();
    for (int j = 1; j < factor; ++j)
        for (const float4& t : table[j].taps)
            if (std::memcmp(&t, &held, sizeof held) != 0) return false;
    return true;
}
