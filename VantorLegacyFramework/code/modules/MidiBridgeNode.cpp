// SPDX-License-Identifier: GPL-3.0-or-later
#include "MidiBridgeNode.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "Graph.h"
#include "Midi.h"
#include "Port.h"
#include "Vizer.h"

// Samples each connected input once per block, at its first frame, and queues a controller message
// through the graph's vizer when the quantised value differs from the stored one. process() also
// records the resolution and voice mode it ran under, which atRest() compares with the current
// ones.
MidiBridgeNode::MidiBridgeNode(Graph* g, int firstPort, Midi* m)
    : Node(g, "midibridge", -1), midi(m), portIndex(firstPort) {
    static const char* const kNames[kInputs] = {"to_port0", "to_port1", "to_port2",
                                                "to_port3", "to_port4", "to_port5"};
    for (int i = 0; i < kInputs; ++i)
        graph->getPort(portIndex + i)->init(this, kNames[i], portIndex + i, Port::Input, 0.0f);
}

void MidiBridgeNode::process() {
    fourteenBitSeen = midi && midi->getMidiBridge14Bit();
    polySeen = isOperatingAsPoly();
    for (int i = 0; i < kInputs; ++i)
        signalToMidi(*graph->getPort(portIndex + i), static_cast<uint8_t>(i), static_cast<uint8_t>(16 + i),
                     static_cast<uint8_t>(48 + i));
}

void MidiBridgeNode::signalToMidi(Port& port, uint8_t index, uint8_t msbController, uint8_t lsbController) {
    if (!port.upstreamConnected()) return;
    const float4 first = port.collect()[0];
    // In poly mode the four voice lanes are averaged into one value; otherwise lane 0 alone
    // counts.
    const float v = isOperatingAsPoly() ? (first[0] + first[1] + first[2] + first[3]) * 0.25f : first[0];
    // A NaN has no controller value (it would pass both bounds of the clamp and convert to an
    // undefined integer): nothing is sent and the last value stays.
    if (std::isnan(v)) return;
    // Maps -1..1 onto 0..1; signals beyond that range stick at the end values.
    const float x = std::clamp(v * 0.5f + 0.5f, 0.0f, 1.0f);
    Vizer* vizer = graph->vizer;
    if (midi && midi->getMidiBridge14Bit()) {
        // Truncated, not rounded: v = 0 gives 8191, sent as MSB 63 and LSB 127.
        const unsigned n = static_cast<unsigned>(x * 16383.0f);
        if (n == lastSent[index]) return;
        lastSent[index] = n;
        if (!vizer) return;
        vizer->sendMidiChannelMessage(0xB0, msbController, static_cast<int>((n >> 7) & 0x7F));
        vizer->sendMidiChannelMessage(0xB0, lsbController, static_cast<int>(n & 0x7F));
    } else {
        const unsigned n = static_cast<unsigned>(x * 127.0f);
        if (n == lastSent[index]) return;
        lastSent[index] = n;
        if (vizer) vizer->sendMidiChannelMessage(0xB0, msbController, static_cast<int>(n));
    }
}

// A changed mode can alter the number sent for an unchanged input, so the node must run once more.
bool MidiBridgeNode::atRest() const {
    return fourteenBitSeen == (midi && midi->getMidiBridge14Bit()) && polySeen == isOperatingAsPoly();
}
