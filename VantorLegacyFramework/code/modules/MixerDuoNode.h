// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Two-input mixer: the five-input mixer's rules without the master gain.

#include "MixerNode.h"

class MixerDuoNode : public MixerBase<2> {
public:
    MixerDuoNode(Graph* graph, int port, ClippingType clipping, float posLow, float posHigh, float negLow,
                 float negHigh, bool tapered, bool countOverloads, float overloadThreshold);
    void process() override;
};
