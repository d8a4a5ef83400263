// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// An oscillator with switchable frequency scales, a lane-wise phase reset ("clamp_trig"),
// strong sync and an auxiliary output pair with selectable waveform and level.

#include "Node.h"
#include "VCO.h"

class Port;

class VCO2Node : public Node {
public:
    // Port offsets from portIndex. Offsets 4 and 5 are both named "width": the setting and the
    // control input.
    enum PortOffset {
        Scale = 0,
        Coarse = 1,
        Semi = 2,
        Range = 3,
        Width = 4,
        WidthControl = 5,
        Freq = 6,
        AuxWave = 7,
        AuxLevel = 8,
        ClampingPoint = 9,
        Sin = 10,
        Tri = 11,
        Saw = 12,
        Sqr = 13,
        AuxNeg = 14,
        AuxPos = 15,
        Sync = 16,
        ClampTrig = 17,
        PortCount = 18
    };

    VCO vco;
    float4 lastClampTrig{};
    alignas(64) float4 syncDelayLine[VCO::kSyncDelayCapacity];
    int portIndex;

    VCO2Node(Graph* graph, int port);
    void process() override;
    // As VCONode::reset, and the clamp trigger's edge detector.
    void reset() override;

private:
    Port& port(int offset) const;
    void writeAux(int auxWave);

    alignas(64) float4 widthBlock_[kMaxBlockSize];  // setting + 0.08 x control, per frame
};
