// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Three attenuators with normalled inputs: an unpatched input takes the one above it.

#include <string>

#include "MixingRules.h"
#include "Node.h"

class AttenuatorNode : public Node {
public:
    int portIndex;
    LevelType levelType;

    AttenuatorNode(Graph* graph, const std::string& name, int port, LevelType levelType);
    void process() override;
};
