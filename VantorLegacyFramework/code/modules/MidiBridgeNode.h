// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Turns six control signals of the patch into MIDI controllers 16 to 21 (7-bit) or the pairs
// 16/48 to 21/53 (14-bit), so cables patched into the bridge drive external equipment or the
// host. A controller is queued only when its value changed since the last one sent.

#include <cstdint>

#include "Node.h"

class Midi;
class Port;

class MidiBridgeNode : public Node {
public:
    static constexpr int kInputs = 6;

    Midi* midi;  // borrowed; the facade's, which outlives the graph's nodes
    unsigned lastSent[kInputs] = {0, 0, 0, 0, 0, 0};
    int portIndex;
    bool fourteenBitSeen = false;
    bool polySeen = false;

    MidiBridgeNode(Graph* graph, int portIndex, Midi* midi);
    void process() override;
    // Sends a controller only when its value changes: with its inputs steady it sends nothing and
    // keeps no other state, unless the controller resolution or the voice mode it reads changed.
    bool atRest() const override;
    void signalToMidi(Port& port, uint8_t index, uint8_t msbController, uint8_t lsbController);
};
