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
    // Whether this node works out phases in this pass: the graph's phasesInUse, narrowed to the
    // nodes whose phases a reader can reach (and the readers). Set by the graph; nodes test this.
    bool phasesInUse = true;
    // The graph's bookkeeping for its rest checks (GraphRest.cpp); only the graph touches it:
    // the check that last found the node heard, and the node's input and output ports as
    // ranges of the graph's port list.
    struct RestBook {
        uint32_t heardInCheck = 0;
        bool skipped = false;  // in the partial rest in force, passes time only
        bool primed = false;   // and has run once in it, so its outputs hold its fixed point
        bool still = false;    // in the partial rest in force, heard by nobody: stands still
        int inputsBegin = 0, inputsEnd = 0, outputsBegin = 0, outputsEnd = 0;
    } restBook;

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
    // Off the render thread, while no block runs (Graph::prepareForRate): sizes what the node
    // keeps by the internal rate it is about to run at. May allocate. Nothing by default.
    virtual void prepareForRate(float internalRate);
    // True while the node reads the phase of one of its inputs for its own use (not merely to
    // pass it on to its outputs).
    virtual bool readsPhases() const;
    // Whether the node reads the phase of the input port `portIndex` for its own use. Every input
    // while readsPhases() by default.
    virtual bool readsPhasesAt(int portIndex) const;
    // The rest contract. When nothing can be heard the graph rests: it stops calling process()
    // until an event wakes it. A node whose output is heard (it reaches the patch's output) may
    // then be skipped only while atRest() is true; a node nothing hears stands still (its state
    // holds until the patch wakes).
    //
    // atRest(): asked at a rest check, after a pass, and again before every resting block with
    // that block's timing set. True when, with every input holding the value of its last frame
    // (its sources being at rest too), process() would write its own last frame's values over
    // and over and change no state but what passTime() advances (a clock, a step counter).
    // Answered from the node's state and last frame, never from a whole block (how much of a
    // block came before depends on the host's buffers). Never by default.
    virtual bool atRest() const;
    // Advances over `frames` internal samples, with process()'s own arithmetic, the state that
    // moves at rest; writes no output. Nothing by default.
    virtual void passTime(int frames);
    // True while the input port `portIndex` cannot reach any output (a closed amplifier's
    // signal inputs): what feeds it is not heard through this node. Asked at a rest check.
    virtual bool inputClosed(int portIndex) const;
    // False when the input port `inputPort` can never reach the output port `outputPort`, neither
    // at once nor through the node's state: what only feeds outputs nobody hears is not heard.
    // Only for outputs that process() writes from their own inputs' blocks alone, with no state,
    // so a resting pass that runs the node writes them again as they were. True by default.
    virtual bool inputFeeds(int inputPort, int outputPort) const;
    // True when passTime() matches process() only in a full rest, where something it leaves
    // (a modulation) stands still with all nobody hears: such a node runs in a partial rest.
    virtual bool holdsStillAtRest() const;
    virtual void addedConnection(int portIndex, int sourcePortIndex);
    virtual void removedConnection(int portIndex, int sourcePortIndex);

    Node* getNode(int index) const;
    Node* getParam(int index) const;
    bool isDynamicProcessingAllowed() const;
    bool isOperatingAsPoly() const;
};
