// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Short feedback comb (about 0.18 ms) with a saturating output: the line recirculates with gain
// -0.4 and the output is a soft-limited copy of the delayed signal (no direct path).

#include "Dsp.h"
#include "Node.h"

class FeedSatNode : public Node {
public:
    // Port offsets from `portIndex`.
    enum Ports { In = 0, Out = 1 };
    static constexpr int kMaxDelay = 256;

    float delayFactor = 0.00018140589f;  // 8 / 44100 s
    int delayLength = 1;
    float4 delayLine[kMaxDelay] = {};
    int writeIndex = 0;
    float4 feedback{};
    int portIndex;

    FeedSatNode(Graph* graph, int port);
    void process() override;
};
