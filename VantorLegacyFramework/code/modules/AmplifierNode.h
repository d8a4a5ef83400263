// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Two independent amplifiers: each input times its level (scaled by 6).

#include <string>

#include "MixingRules.h"
#include "Node.h"

class AmplifierNode : public Node {
public:
    int portIndex;
    ClippingType clipping;

    AmplifierNode(Graph* graph, const std::string& name, int port, ClippingType clipping);
    void process() override;
};
