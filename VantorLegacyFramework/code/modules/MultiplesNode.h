// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Two passive multiples of four bidirectional jacks each: every jack of a multiple carries the
// sum of what is patched into it, and a cable between the two multiples joins them into one.
// Which way a jack points is decided by its cables, through the connection hooks.

#include <set>
#include <utility>
#include <vector>

#include "Float4.h"
#include "Node.h"

class Port;

class MultiplesNode : public Node {
public:
    // Port offsets from `portIndex`: the four jacks of multiple 0 from Multiple0, then those of
    // multiple 1.
    enum Ports { Multiple0 = 0, Multiple1 = 4, JacksPerMultiple = 4, PortCount = 8 };

    // (lower, higher) port index of each wire whose two ends are jacks of this node.
    std::set<std::pair<int, int>> internalConnections;
    bool linked = false;  // some wire joins a jack of multiple 0 to one of multiple 1
    int portIndex;
    alignas(64) float4 sum[2][kMaxBlockSize];
    alignas(64) float4 runningPhase[2][kMaxBlockSize];
    std::vector<Port*> phaseSources0;
    std::vector<Port*> phaseSources1;
    float4 lastPhase[2] = {};

    MultiplesNode(Graph* graph, int port);
    void process() override;
    // Sums and copies with no state but the phases it follows: at rest whenever phases are not
    // worked out.
    bool atRest() const override;
    // A jack carries its own multiple's sum alone unless a cable joins the two.
    bool inputFeeds(int inputPort, int outputPort) const override;
    void addedConnection(int port, int otherPort) override;
    void removedConnection(int port, int otherPort) override;
    // Recomputes `linked` and the phase-source lists; main thread, under the wires lock.
    void updateConnections();

private:
    bool owns(int port) const { return port >= portIndex && port < portIndex + PortCount; }
};
