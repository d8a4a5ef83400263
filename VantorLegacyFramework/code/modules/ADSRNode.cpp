// SPDX-License-Identifier: GPL-3.0-or-later
#include "ADSRNode.h"

#include "Graph.h"
#include "Param.h"

// Runs a four-lane envelope as a graph module: each block, process() adds the cable inputs to the
// keyboard's gate and trigger, picks a stage per lane and has the kernel write the level and gate
// outputs. Other threads reach it through two atomics: a pending quick stop, taken up at the start
// of the next block, and a closed flag that publishGate() refreshes before process() returns.
// lastGate and lastTrigger carry one block's inputs over to the next, to find gate rises and to
// let atRest() see a held input.
ADSRNode::ADSRNode(Graph* g, const std::string& name, ADSRNodeVariation variation, int portIndex_, int gatePort_,
                   int triggerPort_, int routingParam_)
    : Node(g, name, -1),
      portIndex(portIndex_),
      gatePort(gatePort_),
      triggerPort(triggerPort_),
      routingParam(routingParam_) {
    kernel.globals = globals;
    kernel.variation = variation;
    port(Att).init(this, "att", portIndex + Att, Port::Input, 0.0f);
    port(Dec).init(this, "dec", portIndex + Dec, Port::Input, 0.0f);
    port(Rel).init(this, "rel", portIndex + Rel, Port::Input, 0.0f);
    port(Sus).init(this, "sus", portIndex + Sus, Port::Input, 0.0f);
    port(Gate).init(this, "gate", portIndex + Gate, Port::GateInput, 0.0f);
    port(Trigger).init(this, "trigger", portIndex + Trigger, Port::GateInput, 0.0f);
    port(Out).init(this, "p_out", portIndex + Out, Port::Output, 10000.0f);
    port(GateOut).init(this, "gate_out", portIndex + GateOut, Port::Output, 0.0f);
}

Port& ADSRNode::port(int offset) const { return *graph->getPort(portIndex + offset); }

void ADSRNode::notesOff() { notesOffRequested_.store(true, std::memory_order_release); }

bool ADSRNode::isGateClosed() const { return gateClosed_.load(std::memory_order_acquire); }

// Stage 2 at level 0 with progress 1 is a release that has already run out. Clearing lastGate
// means a gate still held at 1 counts as a rise in the next block.
void ADSRNode::reset() {
    notesOffRequested_.store(false, std::memory_order_release);
    kernel.stage = int4{2, 2, 2, 2};
    kernel.value = float4{};
    kernel.progress = dsp::splat(1.0f);
    kernel.lastAttack = kernel.lastDecay = kernel.lastRelease = float4{};
    lastGate = float4{};
    lastTrigger = float4{};
    dsp::clearBlock(port(Out).signal, kMaxBlockSize);
    dsp::clearBlock(port(GateOut).signal, kMaxBlockSize);
    gateClosed_.store(true, std::memory_order_release);
}

// The mask wraps the lane, so 5 means lane 1. This writes plain kernel fields that process() also
// writes, so it must not run alongside it.
void ADSRNode::noteOn(int lane) {
    kernel.stage[lane & 3] = 0;
    kernel.progress[lane & 3] = 0.0f;
}

void ADSRNode::noteOff(int lane) { kernel.stage[lane & 3] = 2; }

void ADSRNode::retrig(int lane) { kernel.stage[lane & 3] = 3; }

void ADSRNode::publishGate() {
    const float4 g = port(GateOut).signal[0];
    gateClosed_.store(g[0] + g[1] + g[2] + g[3] == 0.0f, std::memory_order_release);
}

void ADSRNode::process() {
    // A quick stop asked for by another thread since the last block.
    if (notesOffRequested_.exchange(false, std::memory_order_acq_rel)) kernel.stage = int4{2, 2, 2, 2};

    Port& out = port(Out);
    Port& gateOut = port(GateOut);
    // With no listener the kernel is not run and its stage and level stay frozen. Zeroing lastGate
    // makes a gate held at 1 start a new attack once a cable is connected.
    if (isDynamicProcessingAllowed() && !out.downstreamConnected() && !gateOut.downstreamConnected()) {
        out.clear();
        gateOut.clear();
        lastGate = float4{};
        lastTrigger = float4{};
        publishGate();
        return;
    }

    // Floors written so that NaN falls to them as well.
    const float a = port(Att).collectOne()[0];
    const float d = port(Dec).collectOne()[0];
    const float r = port(Rel).collectOne()[0];
    const float s = port(Sus).collectOne()[0];
    // The kernel takes sustain before release, while the ports have them the other way round.
    kernel.setADSR(float4{a > 0.0f ? a : 0.0f, d > 0.0f ? d : 0.0f, s, r > 0.0f ? r : 0.0f});

    // The node table is fixed once the patch is running, so the routing switch is looked up once.
    if (!routingResolved_) {
        Node* n = getParam(routingParam);
        routing_ = n && n->isParam ? n : nullptr;
        routingResolved_ = true;
    }
    float4 kg{}, kt{};
    const bool keyboardCut = routing_ && static_cast<Param*>(routing_)->getValue() != 0.0f;
    if (!keyboardCut) {
        kg = graph->getPort(gatePort)->signal[0];
        kt = graph->getPort(triggerPort)->signal[0];
    }
    const float4 g = port(Gate).collectOne() + kg;
    const float4 t = port(Trigger).collectOne() + kt;
    lastTrigger = t;

    for (int l = 0; l < 4; ++l) {
        const bool legato = graph->getLegato();
        // The trigger is tested first, so it wins over a gate rise in the same block. A gate going
        // from 0 to 1 starts an attack, one staying at 1 changes nothing, and 0 releases. A sum in
        // between, such as 0.5, leaves the stage as it was.
        if (!legato && t[l] != 0.0f) {
            kernel.stage[l] = 3;
        } else if (g[l] == 1.0f && lastGate[l] != 1.0f) {
            kernel.stage[l] = 0;
            kernel.progress[l] = 0.0f;
        } else if (g[l] == 0.0f) {
            kernel.stage[l] = 2;
        }
    }
    lastGate = g;

    out.updateLastPhase();
    kernel.process(out.signal, phasesInUse ? out.phase : nullptr, gateOut.signal, kOutputScale);
    publishGate();
}

bool ADSRNode::atRest() const {
    // A pending stop needs one more process() call to take it up.
    if (notesOffRequested_.load(std::memory_order_acquire)) return false;
    // The progress output moves on while the level stands still.
    if (phasesInUse) return false;
    const float4 zero{};
    // A gate held (or any value that is not a clean 0) or a trigger would restart a stage.
    if (!dsp::allLanes(lastGate == zero) || !dsp::allLanes(lastTrigger == zero)) return false;
    // The keyboard's blocks are read directly, not through a cable: a key since the last block
    // shows there first.
    if (!(routing_ && static_cast<Param*>(routing_)->getValue() != 0.0f) &&
        (!dsp::allLanes(graph->getPort(gatePort)->signal[0] == zero) ||
         !dsp::allLanes(graph->getPort(triggerPort)->signal[0] == zero)))
        return false;
    return kernel.idle();
}
