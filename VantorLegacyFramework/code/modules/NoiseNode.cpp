// SPDX-License-Identifier: GPL-3.0-or-later
#include "NoiseNode.h"

#include <cmath>

#include "Graph.h"
#include "Port.h"

// Fills three output blocks with white, pink and brown noise, frame by frame, from one random
// generator. Each active block first sets the one-pole cutoffs, then draws, filters and
// integrates, flushes the recursive states and applies the gains last. Filter, integrator and
// phase states carry over from block to block. The one-poles read the rate through their globals
// pointer, so that must be set before a cutoff is; g / (1 + g) stays below 1 for any positive g.
void NoiseOnePole::setCutoff(float x) {
    // g = pi f T with f = 8.175799 e^x (25.685032 = pi x 8.175799).
    const float g = 25.685032f * std::exp(x) * globals->internalRateReciprocal;
    coefficient = dsp::splat(g / (1.0f + g));
}

NoiseNode::NoiseNode(Graph* g, int port, float white, float pink, float brown)
    : Node(g, "noise", -1), whiteGain(white), pinkGain(pink), brownGain(brown), portIndex(port) {
    const uint32_t seed = graph->random->next32();
    noiseState.seed = uint4{seed, seed, seed, seed};
    // The filters dereference this pointer in setCutoff, so it has to be in place before the first
    // block.
    pinkLow.globals = globals;
    pinkBase.globals = globals;
    pinkBand.globals = globals;
    graph->getPort(port + White)->init(this, "white", port + White, Port::Output, 600.0f);
    graph->getPort(port + Pink)->init(this, "pink", port + Pink, Port::Output, 600.0f);
    graph->getPort(port + Brown)->init(this, "brown", port + Brown, Port::Output, 600.0f);
}

namespace {
// Adds |k x| to an accumulator in [0, 1), wrapping once at 1.
inline float4 advancePhase(float4 phase, float k, float4 x) {
    // The absolute value keeps the phase from running backwards. With k = 0.19, a sample of -0.5
    // moves 0.95 by 0.095 to 1.045, which wraps to 0.045.
    phase += dsp::vabs(dsp::splat(k) * x);
    return phase - dsp::select(phase >= dsp::splat(1.0f), dsp::splat(1.0f), dsp::splat(0.0f));
}
}  // namespace

void NoiseNode::reset() {
    pinkLow.state = pinkBase.state = pinkBand.state = float4{};
    brownState = float4{};
}

void NoiseNode::process() {
    Port& white = *graph->getPort(portIndex + White);
    Port& pink = *graph->getPort(portIndex + Pink);
    Port& brown = *graph->getPort(portIndex + Brown);

    // While nothing listens, generator, filters and phases stand still, and resume from there once
    // a cable appears.
    if (isDynamicProcessingAllowed() && !white.downstreamConnected() && !pink.downstreamConnected() &&
        !brown.downstreamConnected()) {
        if (!outputsCleared) {
            white.clear();
            pink.clear();
            brown.clear();
            outputsCleared = true;
        }
        return;
    }
    outputsCleared = false;

    // Worked out again on each active block, so a changed internal rate takes effect without
    // touching the filter states.
    pinkLow.setCutoff(2.4560285f);
    pinkBase.setCutoff(2.001214f);
    pinkBand.setCutoff(5.912673f);

    const bool tracking = phasesInUse;
    if (tracking) {
        white.updateLastPhase();
        pink.updateLastPhase();
        brown.updateLastPhase();
    }

    const int n = globals->blockSize;
    const float4 pinkLowScale = dsp::splat(5.68f);
    const float4 brownLeak = dsp::splat(0.96875f);
    const float4 brownScale = dsp::splat(0.060546875f);
    for (int i = 0; i < n; ++i) {
        const float4 r1 = dsp::drand(noiseState);
        const float4 r2 = dsp::drand(noiseState);
        const float4 w = r1;
        const float4 yLow = pinkLow.tick(w);
        const float4 yBase = pinkBase.tick(r2);
        // Subtracting the low-pass leaves the part above pinkBase's cutoff, and pinkBand then
        // trims its top.
        const float4 yBand = pinkBand.tick(r2 - yBase);
        const float4 p = yBand + pinkLowScale * yLow;
        const float4 sum = brownState + w;
        brownState = sum * brownLeak;
        // The clamp is needed: under a steady draw of 1 the sum nears 1 / (1 - 0.96875) = 32,
        // which scales to 1.9375.
        const float4 b = dsp::clamp(sum * brownScale, -1.0f, 1.0f);
        white.signal[i] = w;
        pink.signal[i] = p;
        brown.signal[i] = b;
        if (tracking) {
            whitePhase = advancePhase(whitePhase, 0.19f, w);
            pinkPhase = advancePhase(pinkPhase, 0.176f, p);
            brownPhase = advancePhase(brownPhase, 0.162f, b);
            white.phase[i] = whitePhase;
            pink.phase[i] = pinkPhase;
            brown.phase[i] = brownPhase;
        }
    }

    // Driven by full-scale noise the recursive states never decay, but they must never hold
    // denormals either.
    pinkLow.state = dsp::flushDenormals(pinkLow.state);
    pinkBase.state = dsp::flushDenormals(pinkBase.state);
    pinkBand.state = dsp::flushDenormals(pinkBand.state);
    brownState = dsp::flushDenormals(brownState);

    // One value per internal frame spreads the same power over a band as wide as the internal
    // rate: at another factor than the reference's, sqrt(factor / reference) keeps the level heard
    // (1, exactly, at the reference factor).
    const float level =
        std::sqrt(static_cast<float>(globals->oversampling) / static_cast<float>(globals->referenceOversampling));
    // Scaled only after the loop, so gains affect neither the phase speed nor the brown clamp. A
    // factor four times the reference gives a level of 2.
    dsp::scaleBlock(white.signal, white.signal, whiteGain * level, n);
    dsp::scaleBlock(pink.signal, pink.signal, pinkGain * level, n);
    dsp::scaleBlock(brown.signal, brown.signal, brownGain * level, n);
}
