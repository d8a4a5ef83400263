// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A signal point of a node. An output carries the block its owner writes; an input sums the
// sources wired into it, scaled by an impedance divider. A source that has not run yet in the
// current pass is read from its history ring exactly 256 internal samples late, which is how
// feedback loops resolve.

#include <memory>
#include <string>
#include <vector>

#include "Float4.h"

class Node;

class Port {
public:
    enum PortType { Input = 1, Output = 2, Bidirectional = 3, GateInput = 5, GateOutput = 6 };

    // What collection reads every block comes first, so that part of a port spans few cache
    // lines; the destinations and the name, which a pass does not read, come last.
    std::vector<Port*> sources;
    std::vector<Node*> paramSources;
    Node* _owner = nullptr;
    int index = -1;
    PortType type = Input;
    // The port's blocks, 16 KB, apart from the rest of it: a graph keeps its ports' blocks on zero
    // pages (Graph::init), where those nothing writes (most histories and phases, unwired
    // inputs) take no memory, and the ports themselves lie close together.
    struct Blocks {
        alignas(64) float4 signal[kMaxBlockSize];
        alignas(64) float4 history[2 * kMaxBlockSize];  // mirrored: entry k == entry k + 256
        alignas(64) float4 phase[kMaxBlockSize];
    };
    float4* signal;
    float4* history;
    float4* phase;
    float impedance = 0.0f;
    float scalingFactorSet = 0.0f;
    float scalingFactorValue = 0.0f;
    int historyPosition = 0;
    bool historyActive = false;
    // An input fed by one settled parameter alone keeps the constant it was last filled with:
    // `settledLength` vectors of `settledConstant` (0 when the block holds anything else).
    // Collection fills it anew only when the value, scale or length changes or clear() ran.
    float settledConstant = 0.0f;
    int settledLength = 0;
    // An output its owner fills with one value all block keeps it: `heldLength` vectors of
    // `held`, so the same value next block is not written again. clear() and collection, which
    // overwrite the block, forget it; an owner writing the block any other way calls forgetHeld().
    int heldLength = 0;
    float4 held{};
    float4 lastPhase{};
    std::vector<Port*> destinations;
    std::string name;

    // With blocks of its own, zeroed.
    Port();
    // Over `blocks`, which hold zeros and outlive the port.
    explicit Port(Blocks* blocks);
    Port(const Port&) = delete;
    Port& operator=(const Port&) = delete;

    void init(Node* owner, const std::string& name, int index, PortType type, float impedance);
    void clear();

    // The first n vectors of the block set to v, unless they still hold it from the last fill.
    void fillHeld(float4 v, int n);
    void forgetHeld() { heldLength = 0; }

    void scalingFactor(float f);
    void clearScalingFactor();
    float calcScalingFactor(const Port* source) const;

    int upstreamCount() const { return static_cast<int>(sources.size() + paramSources.size()); }
    bool upstreamConnected() const { return !sources.empty() || !paramSources.empty(); }
    bool downstreamConnected() const { return !destinations.empty(); }

    // Connections, called on the destination.
    void wire(Port& source);
    void unwire(Port& source);

    // Collection, on the render thread during the owner's process().
    float4* collect();
    float4* collectBlock();
    float4 collectOne();
    static void collectInBuffer(const Node* node, Port& port, float4* block);
    float4* collectPhase();
    static float4* collectPhaseWithBuffers(const Node* node, const float4* unused, float4* destination,
                                           float4 startPhase, const std::vector<Port*>& ports);
    void updateLastPhase();

    // After every node ran: records the block into the history when someone reads it.
    void postProcess();

    // The block a reader sees of this port as a source: the current block when its owner has
    // processed in this pass, else the history block of 256 samples ago.
    const float4* readBlock();

private:
    std::unique_ptr<Blocks> ownBlocks_;

    float4* collectLength(int length, bool hostRate);
    int previousBlockSize() const;
};

bool withinAbsoluteError(float a, float b, float tolerance);
