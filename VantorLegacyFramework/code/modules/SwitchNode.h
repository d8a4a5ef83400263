// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Picks one of two inputs for its single output, chosen by a control signal.

#include <string>

#include "Node.h"

class SwitchNode : public Node {
public:
    int portIndex;

    SwitchNode(Graph* graph, const std::string& name, int port);
    void process() override;
};
