// SPDX-License-Identifier: GPL-3.0-or-later
#include "MixerDuoNode.h"

// Ports, from port: 0 "in0", 1 "in1", 2 "gain0", 3 "gain1", 4 "out_pos", 5 "out_neg".
MixerDuoNode::MixerDuoNode(Graph* g, int port, ClippingType clip, float pl, float ph, float nl, float nh, bool taper,
                           bool count, float threshold)
    : MixerBase<2>(g, port, clip, pl, ph, nl, nh, taper, count, threshold) {}

void MixerDuoNode::process() { mix(false); }
