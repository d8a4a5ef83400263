// SPDX-License-Identifier: GPL-3.0-or-later
#include "HighPassNode.h"

#include "Graph.h"

// Delegates ports and block to the shared one-pole helpers; the `true` flag selects high-pass
// output.
HighPassNode::HighPassNode(Graph* g, int port) : Node(g, "hp", -1), portIndex(port) {
    initOnePolePorts(*this, filter, port);
}

void HighPassNode::process() { processOnePole(*this, filter, portIndex, true); }
