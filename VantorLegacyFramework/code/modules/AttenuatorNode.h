// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Three attenuators with normalled inputs: an unpatched input takes the one above it.

#include <string>

#include "MixingRules.h"
#include "Node.h"

class AttenuatorNode : public Node {
public:
    // Port offsets from `portIndex`: three of each, in0 to in2 from In0 and so on.
    enum Ports { In0 = 0, Level0 = 3, Out0 = 6 };
    int portIndex;
    LevelType levelType;

    AttenuatorNode(Graph* graph, const std::string& name, int port, LevelType levelType);
    void process() override;
    // Stateless: at rest whenever phases are not worked out.
    bool atRest() const override;
    // An input, while every output that carries it (its own and those normalled to it) had a
    // level that scales by exactly 0 in every lane on the last frame.
    bool inputClosed(int port) const override;

private:
    bool silent_[3] = {};
};
