// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The voltage-controlled four-pole low-pass ladder: four trapezoidal one-pole stages inside a
// saturating resonance loop whose instantaneous feedback is solved every sample, an exponential
// cutoff law with analogue-style drift, DC blockers before and after the ladder, and a tiny
// dither that keeps the loop out of denormals. A node given a master takes the master's cutoff
// and dither, so stacked ladders track each other exactly.

#include "Dsp.h"
#include "Float4.h"
#include "Node.h"

class Port;

// Trapezoidal one-pole low-pass; a DC blocker subtracts its output from its input.
struct VCFOnePole {
    DspGlobals* globals = nullptr;
    float4 state{};
    float4 coefficient{};
};

// The ladder kernel of one node.
struct VCF {
    DspGlobals* globals = nullptr;
    const VCF* master = nullptr;
    float4 resolved{};  // the fourth stage's output of the previous frame: the solver's first guess
    float4 lastOutput{};
    float4 stage1{};
    float4 stage2{};
    float4 stage3{};
    float4 stage4{};
    // Without output feedback the ladder forms each frame's first solver terms from the frame
    // before (see process). What that needs of a block's last frame is kept for the next block's
    // first, so a frame is computed the same way wherever a block begins.
    bool carried = false;
    float4 carryQ1{}, carryQ2{}, carryQ3{}, carryQ4{};
    float4 carryA{}, carryC{};
    float4 carryG{}, carryG2{}, carryG3{}, carryG4{};
    VCFOnePole inputBlocker;
    VCFOnePole outputBlocker;
    float4 slowPhase{};
    float4 slowIncrement = dsp::splat(0.5f);
    float4 slowTarget{};
    float4 slowValue{};
    float slowCoefficient = 0.9999999f;
    float4 fastPhase{};
    float4 fastIncrement = dsp::splat(0.5f);
    float4 fastTarget{};
    float4 fastValue{};
    float fastCoefficient = 0.9999999f;
    uint4 ditherState{};
    alignas(64) float4 cutoffBuffer[kMaxBlockSize]{};  // Hz, per frame of the current block
    alignas(64) float4 ditherBuffer[kMaxBlockSize]{};
    // The drift's random source: the graph's filter generator, shared by its ladders only.
    dsp::DrandState* random = nullptr;
    // Per-frame values of the current block that the ladder's state does not feed back into.
    alignas(64) float4 stageGain[kMaxBlockSize]{};
    alignas(64) float4 loopGain[kMaxBlockSize]{};
    alignas(64) float4 driveBuffer[kMaxBlockSize]{};

    // One block. `outputFeedback` mixes the previous output back into the input; `phaseIn` and
    // `phaseOut` may be null (no phase work then).
    void process(float lowBound, float highBound, const float4* in, const float4* freq, const float4* regen,
                 float4 outputFeedback, const float4* control, float4* out, const float4* phaseIn, float4* phaseOut);
};

class VCFNode : public Node {
public:
    // Port offsets from `portIndex`.
    enum PortOffset { In = 0, Freq = 1, Range = 2, Regen = 3, Control = 4, Out = 5 };

    VCF vcf;
    int portIndex;
    float lowBound;   // semitones above 8.175799 Hz; 0 hands the span to the "range" input
    float highBound;

    VCFNode(Graph* graph, int port, float lowBound, float highBound);

    // This node takes `master`'s cutoff and dither from now on; the master must be processed
    // before this node in every pass.
    void setMasterVCFNode(VCFNode* master);
    void process() override;
    // The ladder, its solver's carry and both DC blockers at rest; the drift runs on.
    void reset() override;
    // Never at rest (the default): the dither enters the ladder every frame, so even silence
    // leaves no state and no output block the same from one frame to the next.
    bool atRest() const override { return false; }

    Port& port(PortOffset offset) const;
};
