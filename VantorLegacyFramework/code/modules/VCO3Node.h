// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// An oscillator with one waveform-selected output and an inverted control output.

#include <string>

#include "Node.h"
#include "VCO.h"

class Port;

class VCO3Node : public Node {
public:
    enum PortOffset { In = 0, Semi = 1, Range = 2, Wave = 3, Out = 4, OutCtl = 5, PortCount = 6 };

    VCO vco;
    VCONodeVariation variation;
    int portIndex;

    VCO3Node(Graph* graph, const std::string& name, VCONodeVariation variation, int port);
    void process() override;

private:
    Port& port(int offset) const;
};
