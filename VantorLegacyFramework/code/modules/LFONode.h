// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Low-frequency oscillator: triangle or pulse from 0.01 Hz (rate 0) to 200 Hz (rate 1),
// exponentially in between.

#include <string>

#include "Node.h"
#include "VCO.h"

class Port;

class LFONode : public Node {
public:
    enum PortOffset { Rate = 0, Wave = 1, Out = 2, PortCount = 3 };

    VCO vco;
    int portIndex;
    // Frequency limits in semitones relative to 8.175799 Hz: 0.01 Hz and 200 Hz.
    float lowLimit;
    float highLimit;

    LFONode(Graph* graph, const std::string& name, int port);
    void process() override;

private:
    Port& port(int offset) const;
};
