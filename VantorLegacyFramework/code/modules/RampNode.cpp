// SPDX-License-Identifier: GPL-3.0-or-later
#include "RampNode.h"

#include <cmath>

#include "Dsp.h"
#include "Graph.h"

RampNode::RampNode(Graph* g, const std::string& name, int port_, int watchPort_, int enablePort_, int lane_)
    : Node(g, name, -1), portIndex(port_), watchPort(watchPort_), enablePort(enablePort_), lane(lane_) {
    kernel.globals = globals;
    port(Begin).init(this, "begin", portIndex + Begin, Port::Input, 0.0f);
    port(End).init(this, "end", portIndex + End, Port::Input, 0.0f);
    port(Rel).init(this, "rel", portIndex + Rel, Port::Input, 0.0f);
    port(Out).init(this, "p_out", portIndex + Out, Port::Output, 10000.0f);
}

Port& RampNode::port(int offset) const { return *graph->getPort(portIndex + offset); }

float RampNode::incrementFor(float rel, const DspGlobals& g) {
    // NaN falls to the floor too, so a broken control cannot poison the ramp.
    const double r = rel > 0.005f ? rel : 0.005f;
    double d;
    if (r < 0.6098695) {
        d = std::pow(10466.143 * r + 56.73422, -1.1728312);
    } else {
        // Written as 1 / (1 + c / p) so that a huge control (p overflowing) still gives the
        // curve's floor rather than inf / inf.
        const double p = std::pow(r, 14.495179);
        d = -5.88953e-5 / (1.0 + 0.0009033087 / p) + 6.12247e-5;
    }
    d = static_cast<float>(0.55 * d);
    if (d == 1.0) return 1.0f;
    // d is a per-frame step at the reference rate; carry it over to the internal rate.
    const double k = static_cast<double>(g.referenceRate) * d / (1.0 - d);
    return static_cast<float>(k / (k + static_cast<double>(g.internalRate)));
}

void RampNode::noteOn(int) {
    kernel.value = kernel.begin;
    kernel.running = true;
}

void RampNode::process() {
    Port& out = port(Out);
    if (isDynamicProcessingAllowed() && !out.downstreamConnected()) {
        out.clear();
        lastWatch = float4{};
        return;
    }

    kernel.begin = float4Splat(port(Begin).collectOne()[0]);
    kernel.end = float4Splat(port(End).collectOne()[0]);
    kernel.increment = float4Splat(incrementFor(port(Rel).collectOne()[0], *globals));
    kernel.rising = kernel.end[0] >= kernel.begin[0] ? 1 : 0;

    const float4 watch = graph->getPort(watchPort)->signal[0];
    const float4 enable = graph->getPort(enablePort)->signal[0];
    // Any negative lane means every lane; larger ones wrap like the voice numbers do.
    const int first = lane < 0 ? 0 : (lane & 3);
    const int last = lane < 0 ? 3 : (lane & 3);
    for (int l = first; l <= last; ++l) {
        if (enable[l] != 0.0f && watch[l] != lastWatch[l]) {
            kernel.value = kernel.begin;
            kernel.running = true;
        }
    }
    lastWatch = watch;

    out.updateLastPhase();
    kernel.process(graph, out.signal, lane);
}

void ramp::process(Graph*, float4* out, int) {
    const int n = globals->blockSize;
    const float target = end[0];
    int i = 0;
    if (running) {
        // Plain linear reading: all four lanes move together, following lane 0, by one increment
        // per frame, and the finish test runs on every frame, so the ramp stops on the frame its
        // value has passed the end; a running value carries into the next block. The sum runs
        // in double within the block: a slow ramp's
        // step is only a few units in the last place of a float, and rounding it every frame
        // would change the ramp's speed by a percent or more.
        double v = value[0];
        const double step = rising ? increment[0] : -increment[0];
        for (; i < n; ++i) {
            const bool finished = rising ? v > target : v < target;
            if (finished) break;
            out[i] = float4Splat(static_cast<float>(v));
            v += step;
        }
        if (i < n) {
            value = end;
            running = false;
        } else {
            value = float4Splat(static_cast<float>(v));
        }
    }
    // Idle or finished: hold the level, or silence when the end level is 0.
    const float4 hold = target != 0.0f ? value : float4{};
    for (; i < n; ++i) out[i] = hold;

    // Output shaping 4/3 x - 1/3 x^2: 0 -> 0, 0.5 -> 0.5833, 1 -> 1.
    const float4 a = dsp::splat(1.3333334f);
    const float4 b = dsp::splat(-0.33333334f);
    for (int k = 0; k < n; ++k) out[k] = out[k] * (a + b * out[k]);
}
