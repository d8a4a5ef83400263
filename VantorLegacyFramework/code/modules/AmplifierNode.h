// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Two independent amplifiers: each input times its level (scaled by 6).

#include <string>

#include "MixingRules.h"
#include "Node.h"

class AmplifierNode : public Node {
public:
    // Port offsets from `portIndex`.
    enum Ports { In0 = 0, In1 = 1, Level0 = 2, Level1 = 3, Out0 = 4, Out1 = 5 };
    int portIndex;
    ClippingType clipping;

    AmplifierNode(Graph* graph, const std::string& name, int port, ClippingType clipping);
    void process() override;
    // Stateless: at rest whenever phases are not worked out.
    bool atRest() const override;
    // An amplifier's input, while its level was exactly 0 in every lane on the last frame.
    bool inputClosed(int port) const override;

private:
    bool levelZero_[2] = {};
};
