// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Reversible attenuator: the input times the tapered level plus control, from -1 (inverted)
// through 0 (silent) to +1.

#include <string>

#include "Node.h"

class FaderNode : public Node {
public:
    // Port offsets from `portIndex`.
    enum Ports { In = 0, Level = 1, Out = 2, Control = 3 };
    int portIndex;

    FaderNode(Graph* graph, const std::string& name, int port);
    void process() override;
    // Stateless: at rest whenever phases are not worked out.
    bool atRest() const override;
    // The signal input, while level and control together scaled by exactly 0 in every lane on
    // the last frame. The control, while the signal input is open and was exactly 0 in every
    // lane on the last frame (its source at rest holds it there), and every value the control's
    // sources hold is far from overflow: 0 times a finite amount writes +0 whatever the control does.
    bool inputClosed(int port) const override;

private:
    bool silent_ = false;
    bool inputZero_ = false;
};
