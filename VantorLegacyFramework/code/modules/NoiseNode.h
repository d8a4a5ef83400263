// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// White, pink and brown noise. One generator serves all four voice lanes, so every lane carries
// the same noise.

#include "Dsp.h"
#include "Node.h"

// A one-pole low-pass in trapezoidal form, the building block of the pink filter.
struct NoiseOnePole {
    DspGlobals* globals = nullptr;
    float4 state{};
    float4 coefficient{};

    // Sets the cutoff to 8.175799 x e^x Hz at the internal rate.
    void setCutoff(float x);
    float4 tick(float4 in) {
        const float4 v = (in - state) * coefficient;
        const float4 y = state + v;
        state = y + v;
        return y;
    }
};

class NoiseNode : public Node {
public:
    enum : int { White = 0, Pink = 1, Brown = 2 };

    dsp::DrandState noiseState;  // seeded from the graph's random source, same in all lanes
    NoiseOnePole pinkLow;        // 95.32 Hz, on the white noise
    NoiseOnePole pinkBase;       // 60.48 Hz, the high-pass of the second draw
    NoiseOnePole pinkBand;       // 3022.5 Hz, the top of that band
    float4 brownState{};
    float4 whitePhase{};
    float4 pinkPhase{};
    float4 brownPhase{};
    float whiteGain;
    float pinkGain;
    float brownGain;
    int portIndex;

    NoiseNode(Graph* graph, int port, float whiteGain, float pinkGain, float brownGain);
    void process() override;
    // The colouring filters and the brown integrator at rest; the generator runs on.
    void reset() override;
};
