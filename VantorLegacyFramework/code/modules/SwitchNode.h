// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Picks one of two inputs for its single output, chosen by a control signal.

#include <string>

#include "Node.h"

class SwitchNode : public Node {
public:
    // Port offsets from `portIndex`.
    enum Ports { In0 = 0, In1 = 1, Selector = 2, Out0 = 3 };
    int portIndex;

    SwitchNode(Graph* graph, const std::string& name, int port);
    void process() override;
};
