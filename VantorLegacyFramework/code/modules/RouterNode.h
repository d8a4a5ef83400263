// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Sends one input to one of six outputs, chosen by a control signal.

#include <string>

#include "Node.h"

class RouterNode : public Node {
public:
    // Port offsets from `portIndex`: out0 to out5 from Out0.
    enum Ports { In0 = 0, Selector = 1, Level = 2, Out0 = 3 };
    int portIndex;
    int selected = 0;  // the output chosen in the previous block

    RouterNode(Graph* graph, const std::string& name, int port);
    void process() override;
};
