// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Fixed filter bank: a low band, a high band and eight band-pass bands (250 Hz to 2800 Hz), each
// weighted by its own gain input and summed into one output. Every band is built from two-pole
// state-variable stages in trapezoidal form; the band-pass and low bands cascade two stages.

#include "Dsp.h"
#include "Node.h"

class BankNode : public Node {
public:
    // One two-pole state-variable stage.
    struct Stage {
        DspGlobals* globals = nullptr;
        float4 s1{};
        float4 s2{};
        float4 g{};
        float4 c{};
    };

    static constexpr int kStages = 19;
    static constexpr int kBands = 10;

    Stage stages[kStages];
    uint4 ditherState;
    int portIndex;

    BankNode(Graph* graph, int port);
    void process() override;
    // Every band's two states at rest.
    void reset() override;
    // At rest while every band stands still (its gain at or below the threshold, as with the
    // graph's dynamic processing on): the output is then zero and the bands' states hold; only
    // the dither's generator moves, which passTime() steps.
    bool atRest() const override;
    void passTime(int frames) override;
    // The input reaches nothing while every band stands still.
    bool inputClosed(int port) const override;

private:
    bool bandsStill_ = false;
    bool stillDynamic_ = false;  // the threshold the bands stood still against
};
