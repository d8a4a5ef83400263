// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Mixers: each connected input times its gain, summed, times a master gain, into a direct output
// and its negation, each clipped to its own bounds. MixerNode has five inputs and a master gain;
// MixerDuoNode (MixerDuoNode.h) has two inputs and no master gain.

#include "MixingRules.h"
#include "Node.h"

// The part both mixers share; `Inputs` inputs, then as many gains, then the master gain when
// there is one, then "out_pos" and "out_neg".
template <int Inputs>
class MixerBase : public Node {
public:
    // Port offsets from `portIndex`: in0 from In0, gain0 from Gain0, then the master gain (the
    // five-input mixer's only), then the outputs.
    enum Ports { In0 = 0, Gain0 = Inputs, Master = 2 * Inputs };

    float posLow;
    float posHigh;
    float negLow;
    float negHigh;
    bool tapered;
    bool countOverloads;
    float4 overloadThreshold;
    // Frames of the last block in which each input's product reached the threshold (in any lane);
    // kept only while countOverloads is set.
    int overloads[Inputs] = {};
    int portIndex;
    ClippingType clipping;

    // Stateless but for the phases it follows and the overload counts: at rest whenever phases
    // are not worked out and no input overloads (a count would depend on the block's length).
    bool atRest() const override;
    // An input, while its gain scaled by exactly 0 in every lane on the last frame. Its product
    // is then +0 or -0, which leaves the sum (never -0: it starts from +0) bit for bit as it is.
    bool inputClosed(int port) const override;

protected:
    MixerBase(Graph* graph, int port, ClippingType clipping, float posLow, float posHigh, float negLow, float negHigh,
              bool tapered, bool countOverloads, float overloadThreshold);
    void mix(bool withMaster);

private:
    mixing::PhaseFollower inPhase_[Inputs];
    bool gainSilent_[Inputs] = {};
};

class MixerNode : public MixerBase<5> {
public:
    MixerNode(Graph* graph, int port, ClippingType clipping, float posLow, float posHigh, float negLow, float negHigh,
              bool tapered, bool countOverloads, float overloadThreshold);
    void process() override;
};
