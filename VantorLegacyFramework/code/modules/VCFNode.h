// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The voltage-controlled four-pole low-pass ladder (the model is dsp::LadderFilter's): its ports,
// the cutoff span the "range" input chooses, and the master whose cutoff and dither a stacked
// ladder follows.

#include "Float4.h"
#include "LadderFilter.h"
#include "Node.h"

class Port;

class VCFNode : public Node {
public:
    // Port offsets from `portIndex`.
    enum PortOffset { In = 0, Freq = 1, Range = 2, Regen = 3, Control = 4, Out = 5 };

    dsp::LadderFilter vcf;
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

    // The cutoff in Hz a "freq" knob value gives in the span of `range` (0 to 2) with nothing at
    // the control input, drift aside; NaN for a range with no span. For showing the knob.
    static float cutoffHz(float range, float freq);
};
