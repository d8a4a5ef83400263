// SPDX-License-Identifier: GPL-3.0-or-later
#include "MultiplesNode.h"

#include <algorithm>
#include <string>

#include "Dsp.h"
#include "Graph.h"

MultiplesNode::MultiplesNode(Graph* g, int port) : Node(g, "multiples", -1), portIndex(port) {
    for (int k = 0; k < PortCount; ++k) {
        const std::string name =
            "port" + std::to_string(k / JacksPerMultiple) + "_" + std::to_string(k % JacksPerMultiple);
        g->getPort(port + k)->init(this, name, port + k, Port::Bidirectional, 0.0f);
    }
    dsp::clearBlock(&sum[0][0], 2 * kMaxBlockSize);
    dsp::clearBlock(&runningPhase[0][0], 2 * kMaxBlockSize);
    // Room for every jack's sources up front, so rewiring rarely reallocates.
    phaseSources0.reserve(16);
    phaseSources1.reserve(16);
}

void MultiplesNode::addedConnection(int port, int otherPort) {
    if (owns(port) && owns(otherPort)) internalConnections.insert({std::min(port, otherPort), std::max(port, otherPort)});
    updateConnections();
}

void MultiplesNode::removedConnection(int port, int otherPort) {
    if (owns(port) && owns(otherPort)) internalConnections.erase({std::min(port, otherPort), std::max(port, otherPort)});
    updateConnections();
}

void MultiplesNode::updateConnections() {
    linked = false;
    for (const auto& [low, high] : internalConnections) {
        const bool lowIn0 = low < portIndex + Multiple1;
        const bool highIn0 = high < portIndex + Multiple1;
        if (lowIn0 != highIn0) linked = true;
    }
    // The phase follows the same sources as the sum: outputs only. A cable between two jacks
    // would otherwise enter a jack's own phase into its average, so that a single source was no
    // longer passed on as it is and joining the multiples made the phase lag behind its sources.
    auto appendSources = [this](std::vector<Port*>& list, int multiple) {
        for (int k = 0; k < JacksPerMultiple; ++k) {
            const Port* jack = graph->getPort(portIndex + JacksPerMultiple * multiple + k);
            for (Port* source : jack->sources)
                if (source->type == Port::Output) list.push_back(source);
        }
    };
    phaseSources0.clear();
    phaseSources1.clear();
    appendSources(phaseSources0, 0);
    if (linked) appendSources(phaseSources0, 1);
    appendSources(phaseSources1, 1);
    if (linked) appendSources(phaseSources1, 0);
}

void MultiplesNode::process() {
    // No eco skip: the jacks are read through other nodes' inputs, whatever this node's wiring says.
    // Without any cable on its jacks, though, nothing feeds or reads them: they keep the zeros
    // of the first such pass.
    bool cabled = false;
    for (int k = 0; k < PortCount && !cabled; ++k) {
        const Port& jack = *graph->getPort(portIndex + k);
        cabled = jack.upstreamConnected() || jack.downstreamConnected();
    }
    if (!cabled) {
        if (!outputsCleared) {
            for (int k = 0; k < PortCount; ++k) graph->getPort(portIndex + k)->clear();
            lastPhase[0] = lastPhase[1] = float4{};
            outputsCleared = true;
        }
        return;
    }
    outputsCleared = false;
    const int n = globals->blockSize;
    dsp::clearBlock(sum[0], n);
    dsp::clearBlock(sum[1], n);
    for (int m = 0; m < 2; ++m)
        for (int k = 0; k < JacksPerMultiple; ++k)
            Port::collectInBuffer(this, *graph->getPort(portIndex + JacksPerMultiple * m + k), sum[m]);
    if (linked) dsp::addBlock(sum[0], sum[0], sum[1], n);
    for (int m = 0; m < 2; ++m) {
        const float4* s = linked ? sum[0] : sum[m];
        for (int k = 0; k < JacksPerMultiple; ++k)
            dsp::copyBlock(graph->getPort(portIndex + JacksPerMultiple * m + k)->signal, s, n);
    }

    if (!phasesInUse || globals->previousBlockSize == 0) return;
    const int previous = std::clamp(globals->previousBlockSize, 1, kMaxBlockSize);
    for (int m = 0; m < 2; ++m) {
        const std::vector<Port*>& sources = m == 0 ? phaseSources0 : phaseSources1;
        Port& first = *graph->getPort(portIndex + JacksPerMultiple * m);
        lastPhase[m] = first.phase[previous - 1];
        const float4* phase =
            Port::collectPhaseWithBuffers(this, graph->zeroBlock, runningPhase[m], lastPhase[m], sources);
        for (int k = 0; k < JacksPerMultiple; ++k) {
            Port& jack = *graph->getPort(portIndex + JacksPerMultiple * m + k);
            jack.lastPhase = lastPhase[m];
            dsp::copyBlock(jack.phase, phase, n);
        }
    }
}

bool MultiplesNode::atRest() const { return !phasesInUse; }

bool MultiplesNode::inputFeeds(int inputPort, int outputPort) const {
    if (linked || !owns(inputPort) || !owns(outputPort)) return true;
    return (inputPort - portIndex) / JacksPerMultiple == (outputPort - portIndex) / JacksPerMultiple;
}
