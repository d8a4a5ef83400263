// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The oscillator driver: turns the semitone setting, the range switch and the frequency control
// voltage into one pitch control (in octaves) for the oscillators, optionally adds the keyboard
// pitch, and forms their pulse-width control.

#include "Float4.h"
#include "Node.h"

class DriverNode : public Node {
public:
    // Port offsets from portIndex. Offsets 3 and 4 are both named "width".
    enum : int { Semi = 0, Range = 1, Freq = 2, Width = 3, WidthControl = 4, WidthOut = 5, Out = 6 };

    int portIndex;  // first port
    int paramNode;  // node index of the parameter that switches the key pitch in (at exactly 0)
    int keyPort;    // port whose block carries the key pitch

    DriverNode(Graph* graph, int port, int paramNode, int keyPort);

    // Runs every block, whether or not anything listens: the driver is cheap and its outputs
    // steer the oscillators' pitch the moment a cable reads them.
    void process() override;
    // Keeps no state: its outputs are a function of what it reads, which holds at rest.
    bool atRest() const override { return true; }

private:
    // The key pitch block when the switch parameter reads exactly 0, else null.
    const float4* keyPitch() const;
};
