// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Voltage-controlled amplifier: differential input (non-inverting minus inverting), a gain from a
// control input plus a fixed level, linear or exponential response, and complementary outputs.

#include <string>

#include "MixingRules.h"
#include "Node.h"

class VCANode : public Node {
public:
    int portIndex;
    ClippingType clipping;

    VCANode(Graph* graph, const std::string& name, int port, ClippingType clipping);
    void process() override;

private:
    mixing::PhaseFollower inPhase_[2];
};
