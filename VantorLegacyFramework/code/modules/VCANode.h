// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Voltage-controlled amplifier: differential input (non-inverting minus inverting), a gain from a
// control input plus a fixed level, linear or exponential response, and complementary outputs.

#include <string>

#include "MixingRules.h"
#include "Node.h"

class VCANode : public Node {
public:
    // Port offsets from `portIndex`.
    enum Ports { In = 0, InInverted = 1, Curve = 2, FixedCv = 3, Gain = 4, OutNeg = 5, OutPos = 6 };
    int portIndex;
    ClippingType clipping;

    VCANode(Graph* graph, const std::string& name, int port, ClippingType clipping);
    void process() override;
    // Stateless but for the phase it follows: at rest whenever phases are not worked out.
    bool atRest() const override;
    // Both signal inputs, while the gain was exactly 0 in every lane on the last frame.
    bool inputClosed(int port) const override;

private:
    mixing::PhaseFollower inPhase_[2];
    bool gainZero_ = false;
};
