// SPDX-License-Identifier: GPL-3.0-or-later
// Which nodes work out phases: only those whose phases a reader (an oscillator's sync input)
// can reach, and the readers. A phase nobody reads changes no sample, and a node that works one
// out is never at rest (its phase moves every frame), so an oscillator synced to another keeps
// only its own chain awake, not the whole patch.

#include "Graph.h"

void Graph::updatePhaseDemand() {
    const bool inUse = phaseTracking && phasesReadLocked();
    const uint32_t edits = editGeneration.load(std::memory_order_acquire);
    if (inUse == phasesInUse && !phaseDemandStale_ && (!inUse || edits == phaseDemandEdits_)) return;
    phasesInUse = inUse;
    phaseDemandEdits_ = edits;
    phaseDemandStale_ = false;
    // Without the rest's port lists (a graph that never prepared resting) every node follows the
    // graph, as it always did.
    const bool narrowed = inUse && !restRoots_.empty();
    // Every node the graph holds, and whatever stands in the processing list for one.
    for (int i = 0; i < nodeCount_ && nodes; ++i)
        if (nodes[i]) nodes[i]->phasesInUse = inUse && !narrowed;
    for (Node* n : processingList) n->phasesInUse = inUse && !narrowed;
    if (!narrowed) return;
    // Back from every input a reader reads the phase of, along every input of what feeds it; a
    // phase a node passes on comes from its inputs' phases or from its own state.
    phaseWalk_.clear();
    auto mark = [this](Node* n) {
        if (!n || n->isParam || n->phasesInUse) return;
        n->phasesInUse = true;
        phaseWalk_.push_back(n);
    };
    auto readPorts = [this](Node* n, auto&& each) {
        for (int k = n->restBook.inputsBegin; k < n->restBook.inputsEnd; ++k) {
            const Port* p = restPorts_[static_cast<size_t>(k)];
            if (!p->sources.empty() && n->readsPhasesAt(p->index)) each(*p);
        }
    };
    for (Node* n : processingList)
        if (!n->isParam)
            readPorts(n, [&](const Port& p) {
                for (const Port* source : p.sources) mark(source->_owner);
            });
    for (size_t i = 0; i < phaseWalk_.size(); ++i) {
        const Node* n = phaseWalk_[i];
        for (int k = n->restBook.inputsBegin; k < n->restBook.inputsEnd; ++k)
            for (const Port* source : restPorts_[static_cast<size_t>(k)]->sources) mark(source->_owner);
    }
    // The readers themselves, to read: their own outputs' phases matter only if they were reached.
    for (Node* n : processingList)
        if (!n->isParam) readPorts(n, [n](const Port&) { n->phasesInUse = true; });
}
