// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The main audio oscillator: sine, triangle, sawtooth and pulse outputs, exponential pitch
// inputs with an AC-coupled and a DC-coupled modulation input, and strong or weak sync.

#include <string>

#include "Node.h"
#include "VCO.h"

class Port;

class VCONode : public Node {
public:
    // Port offsets from portIndex.
    enum PortOffset {
        In = 0,
        Semi = 1,
        Range = 2,
        Width = 3,
        Sin = 4,
        Tri = 5,
        Saw = 6,
        Sqr = 7,
        SyncMode = 8,
        Sync = 9,
        AcMod = 10,
        DcMod = 11,
        PortCount = 12
    };

    VCO vco;
    VCONodeVariation variation;
    // The "sync" input, delayed for strong sync (see VCO::advanceSyncDelayLine).
    alignas(64) float4 syncDelayLine[VCO::kSyncDelayCapacity];
    int portIndex;

    VCONode(Graph* graph, const std::string& name, VCONodeVariation variation, int port);
    void process() override;
    // The AC coupler and the sync history at rest; the waves run on (a free-running oscillator
    // is silent once nothing lets it through).
    void reset() override;
    bool readsPhases() const override;  // weak sync follows the phase of the "sync" input
    bool readsPhasesAt(int port) const override;

private:
    Port& port(int offset) const;
    bool waveCleared_[4] = {};  // per waveform: cleared by eco mode and not written since
};
