// SPDX-License-Identifier: GPL-3.0-or-later
#include "BenderNode.h"

#include <cmath>

#include "EchoDelay.h"
#include "Graph.h"

using dsp::echo::clampSafe;

// Delays four lanes of audio by a wobbling time and feeds the saturated result back. process()
// turns the block's controls into smoother targets; each frame then moves the drift and
// oscillators, writes the input minus filtered feedback, reads the line and shapes the result into
// wet, which the next frame feeds back. BenderNode collects the ports and passes them to this
// kernel. The constructor and process() both draw from graph->benderRandom, so the order of these
// calls affects the drift.
bender::bender(Graph* g) : graph(g) {
    const DspGlobals* globals = &g->globals;
    for (dsp::OnePoleSmoother* s : {&rateSmoother, &depthSmoother, &timeSmoother, &feedbackSmoother, &mixSmoother})
        s->init(globals, 0.0f, 0.0001f);
    updateLength(globals->internalRate);
    clock = dsp::drand(g->benderRandom);
}

void bender::process(float4* in, float rate, float depth, float time, float fed, float mix, float4* out) {
    const DspGlobals& g = graph->globals;
    const int n = g.blockSize;
    updateLength(g.internalRate);
    const float wowCoefficient = std::exp(-1.0001f / g.referenceHostRate);

    const float w = 3.14159265f / g.referenceHostRate;
    const float4 blockA = dsp::splat(1.0f / (1.0f + w));
    const float4 blockB = blockA * (1.0f - w);
    const float v = 58.999115f / g.internalRate;
    const float4 lowCoefficient = dsp::splat(v / (1.0f + v));

    // The exponential maps 0..1 to about 0.0041..1, so at rate 0 the oscillators still creep
    // instead of stopping.
    rateSmoother.target = std::exp(5.5f * clampSafe(rate, 0.0f, 1.0f) - 5.5f);
    depthSmoother.target = clampSafe(depth, 0.0f, 1.0f) * 200.0f;
    timeSmoother.target = clampSafe(time, 0.0f, 1.0f) * 0.06f * static_cast<float>(length - 1);
    feedbackSmoother.target = clampSafe(fed, 0.0f, 0.95f);
    mixSmoother.target = clampSafe(mix, 0.0f, 1.0f);

    const float4 lfoRates{12.0f, 9.123f, 7.2f, 10.25f};
    const float4 lfoScale = lfoRates / g.referenceHostRate;
    const float4 clockStep = dsp::splat(g.internalRateReciprocal);
    const float4 zero{}, one = dsp::splat(1.0f), two = dsp::splat(2.0f), halfTurn = dsp::splat(0.5f);
    // The loop draws from a local copy that is stored back afterwards; without that store the next
    // block would repeat the same draws.
    dsp::DrandState random = graph->benderRandom;

    for (int i = 0; i < n; ++i) {
        rateSmoother.step();
        depthSmoother.step();
        timeSmoother.step();
        feedbackSmoother.step();
        mixSmoother.step();
        const float R = rateSmoother.value, P = depthSmoother.value, T = timeSmoother.value;
        const float F = feedbackSmoother.value, M = mixSmoother.value;

        // Drift: each lane's clock draws a new random target every 2 s; wow glides towards it.
        clock += clockStep;
        const float4 draw = dsp::drand(random);
        const int4 wrapped = clock > one;
        held = wrapped ? draw : held;
        clock -= wrapped ? two : zero;
        wow = held + (wow - held) * wowCoefficient;
        const float4 S = 0.992f + 0.01f * wow;

        const float4 c = lfoPhase - (lfoPhase > halfTurn ? one : zero);
        lfoPhase += lfoScale * R;
        lfoPhase -= lfoPhase > halfTurn ? one : zero;
        // A parabola approximates a sine: with S = 1, c = 0.25 gives 0.5 + 0.25 * 2 = 1 and c =
        // -0.25 gives 0. The clamp catches S slightly above 1.
        const float4 s = dsp::clamp(halfTurn + S * c * (dsp::splat(4.0f) - 8.0f * dsp::vabs(c)), 0.0f, 1.0f);

        // The modulation is added while it could exceed the base delay, else subtracted. The
        // wow can stretch it up to 0.2 % past the base delay, so d is held at 0 by the read
        // (a negative delay would read the far end of the line).
        const float4 m = S * lfoRates * s * P;
        // With P = 200 the bound is 2400: in the first lane T = 1000 swings up towards 3400, while
        // T = 3000 swings down towards 600.
        const float4 d = 12.0f * P > T ? T + m : T - m;

        const float4 x = blockA * wet * F;
        const float4 y = x - blockIn + blockB * blockOut;
        blockIn = x;
        blockOut = y;
        write(in[i] - y);
        const float4 r = read(d);
        advance();

        // The limit is 1 / sqrt(0.32), where the curve below peaks; beyond it a louder input would
        // give a smaller q. This holds q within about 8.84 either way.
        const float4 u = dsp::clamp(0.1f * r, -1.767767f, 1.767767f);
        const float4 q = 10.0f * u / (one + 0.32f * u * u);

        // High-pass output (corner near 19 Hz): q minus its one-pole low-pass.
        const float4 e = (q - lowState) * lowCoefficient;
        const float4 low = e + lowState;
        lowState = low + e;
        wet = dsp::flushDenormals(q - low);

        const float M2 = M * M;
        // The gains do not sum to one between the ends: M = 0.5 gives 0.75 dry and 0.375 wet,
        // while M = 1 gives wet alone.
        out[i] = in[i] * (1.0f - M2) + wet * (M - M2 + M2 * M);
    }
    graph->benderRandom = random;
    blockIn = dsp::flushDenormals(blockIn);
    blockOut = dsp::flushDenormals(blockOut);
    lowState = dsp::flushDenormals(lowState);
}

BenderNode::BenderNode(Graph* g, int portIndex_) : Node(g, "bender", -1), kernel(g), portIndex(portIndex_) {
    port(In).init(this, "in", portIndex + In, Port::Input, 10000.0f);
    port(Rate).init(this, "rate", portIndex + Rate, Port::Input, 0.0f);
    port(Depth).init(this, "depth", portIndex + Depth, Port::Input, 0.0f);
    port(Time).init(this, "time", portIndex + Time, Port::Input, 250.0f);
    port(Fed).init(this, "fed", portIndex + Fed, Port::Input, 1750.0f);
    port(Mix).init(this, "mix", portIndex + Mix, Port::Input, 1750.0f);
    port(Out).init(this, "out", portIndex + Out, Port::Output, 680.0f);
}

Port& BenderNode::port(int offset) const { return *graph->getPort(portIndex + offset); }

void BenderNode::process() {
    float4* in = port(In).collect();
    // When the clear is taken, the kernel runs this block on zeros, so none of the collected input
    // enters the line until the next block.
    if (takeClear(kernel, graph->isSwitchingState())) in = graph->zeroBlock;
    kernel.process(in, port(Rate).collectOne()[0], port(Depth).collectOne()[0], port(Time).collectOne()[0],
                   port(Fed).collectOne()[0], port(Mix).collectOne()[0], port(Out).signal);
}
