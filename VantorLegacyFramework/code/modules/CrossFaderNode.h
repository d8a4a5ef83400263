// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Linear blend of two inputs by a level: in0 at 0, in1 at 1 (the level is used as it comes).

#include <string>

#include "Node.h"

class CrossFaderNode : public Node {
public:
    // Port offsets from `portIndex`.
    enum Ports { In0 = 0, In1 = 1, Level = 2, Out0 = 3 };
    int portIndex;

    CrossFaderNode(Graph* graph, const std::string& name, int port);
    void process() override;
};
