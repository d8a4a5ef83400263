// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Base of every processing element of a graph: modules, the synth node, the looper and every
// parameter.

#include <cstdint>
#include <string>

#include "DspGlobals.h"

class Graph;

class Node {
public:
    std::string name;
    bool isParam = false;
    int processed = 0;
    int index = -1;
    Graph* graph = nullptr;
    DspGlobals* globals = nullptr;
    // Set by a node whose idle pass cleared its outputs: they stay zero (only the node writes
    // them) until it does real work again, so later idle passes skip the clear.
    bool outputsCleared = false;

    Node(Graph* graph, const std::string& name, int index);
    virtual ~Node();
    Node(const Node&) = delete;
    Node& operator=(const Node&) = delete;

    virtual void onMessage(int data, int type, float value);
    virtual void onMessage(int data, int type, float a, float b, float c, float d);
    virtual void onMessage(uint64_t time, int type, int data, float a, float b);
    virtual void process() = 0;
    virtual void postProcess();
    // Render thread, between two passes (Graph::requestReset): drops whatever sounds on or
    // carries signal from one block into the next (voices, envelopes, filter, coupler, feedback
    // and delay states, smoothers still gliding) so the next block starts from rest. Settings
    // and wiring stay. Never allocates. Nothing to drop by default.
    virtual void reset();
    // True while the node reads the phase of one of its inputs for its own use (not merely to
    // pass it on to its outputs).
    virtual bool readsPhases() const;
    virtual void addedConnection(int portIndex, int sourcePortIndex);
    virtual void removedConnection(int portIndex, int sourcePortIndex);

    Node* getNode(int index) const;
    Node* getParam(int index) const;
    bool isDynamicProcessingAllowed() const;
    bool isOperatingAsPoly() const;
};
