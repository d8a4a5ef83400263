// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// One-pole trapezoidal high-pass (input minus the low-pass) with a cutoff control from 10 Hz to
// 10.5 kHz.

#include "LowPassNode.h"
#include "Node.h"

class HighPassNode : public Node {
public:
    OnePoleFilter filter;
    int portIndex;

    HighPassNode(Graph* graph, int port);
    void process() override;
    void reset() override { filter.state = float4{}; }
    bool atRest() const override { return onePoleAtRest(*this, filter); }
};
