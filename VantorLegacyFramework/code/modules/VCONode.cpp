// SPDX-License-Identifier: GPL-3.0-or-later
#include "VCONode.h"

#include <cstring>

#include "Graph.h"
#include "Port.h"

// Connects twelve consecutive graph ports to one oscillator kernel with four wave outputs.
// process() first decides which waves have a reader, then collects the inputs and passes the
// kernel a null pointer for each wave it can skip. The sync delay line carries state between
// blocks: the kernel reads it before the current sync block is pushed.
VCONode::VCONode(Graph* g, const std::string& name, VCONodeVariation v, int port_)
    : Node(g, name, -1), vco(g, 0.0006f), variation(v), portIndex(port_) {
    std::memset(static_cast<void*>(syncDelayLine), 0, sizeof(syncDelayLine));
    port(In).init(this, "in", portIndex + In, Port::Input, 0.0f);
    port(Semi).init(this, "semi", portIndex + Semi, Port::Input, 0.0f);
    port(Range).init(this, "range", portIndex + Range, Port::Input, 0.0f);
    port(Width).init(this, "width", portIndex + Width, Port::Input, 0.0f);
    port(Sin).init(this, "sin", portIndex + Sin, Port::Output, 1000.0f);
    port(Tri).init(this, "tri", portIndex + Tri, Port::Output, 1000.0f);
    port(Saw).init(this, "saw", portIndex + Saw, Port::Output, 1000.0f);
    port(Sqr).init(this, "sqr", portIndex + Sqr, Port::Output, 1000.0f);
    port(SyncMode).init(this, "sync_mode", portIndex + SyncMode, Port::Input, 0.0f);
    port(Sync).init(this, "sync", portIndex + Sync, Port::Input, 23000.0f);
    port(AcMod).init(this, "acmod", portIndex + AcMod, Port::Input, 100000.0f);
    port(DcMod).init(this, "dcmod", portIndex + DcMod, Port::Input, 100000.0f);
    vco.drawDriftPhases();
}

Port& VCONode::port(int offset) const { return *graph->getPort(portIndex + offset); }

// Phases are needed only while a cable feeds "sync"; process() collects them under the same
// condition, provided the graph tracks phases.
bool VCONode::readsPhases() const { return port(Sync).upstreamConnected(); }

// Sync is the one port whose source phase is read, so every other port number answers false.
bool VCONode::readsPhasesAt(int p) const { return p == portIndex + Sync && readsPhases(); }

void VCONode::reset() {
    vco.acState = float4{};
    vco.syncPrevious = float4{};
    dsp::clearBlock(syncDelayLine, VCO::kSyncDelayCapacity);
}

void VCONode::process() {
    vco.phaseTracking = phasesInUse;
    Port* waves[4] = {&port(Sin), &port(Tri), &port(Saw), &port(Sqr)};
    const bool eco = isDynamicProcessingAllowed();
    // Without eco mode the oscillator counts as heard, so it runs even with no cable on its
    // outputs.
    bool listened = !eco;
    for (Port* w : waves) listened = listened || w->downstreamConnected();
    // With eco mode on, a waveform nobody reads is cleared once and then left alone; with no
    // reader at all no state advances until a cable reads the oscillator again.
    for (int k = 0; k < 4; ++k) {
        if (!eco || waves[k]->downstreamConnected()) {
            waveCleared_[k] = false;
            continue;
        }
        // Only the first block without a reader pays for the clear; reconnecting the wave lowers
        // the flag, so a later disconnection clears it again.
        if (!waveCleared_[k]) waves[k]->clear();
        waveCleared_[k] = true;
        // Only the local array entry is dropped; the port itself is untouched and is looked up
        // again next block.
        waves[k] = nullptr;
    }
    // Placed after the loop so that waves which have just lost their last reader are silenced
    // before processing stops.
    if (!listened) return;

    float range = port(Range).collectOne()[0];
    // Range 1 is a switch position and is replaced by -0.5; other values pass through unchanged.
    if (range == 1.0f) range = -0.5f;
    Port& sync = port(Sync);
    const bool syncConnected = sync.upstreamConnected();
    const float semi = port(Semi).collectOne()[0];
    const float4* in = port(In).collect();
    const float4* acmod = port(AcMod).collect();
    const float4* dcmod = port(DcMod).collect();
    const float4* width = port(Width).collect();
    const float syncMode = port(SyncMode).collectOne()[0];

    vco.processVCO(variation, range, semi, in, acmod, dcmod, width, syncMode, syncConnected ? syncDelayLine : nullptr,
                   syncConnected && vco.phaseTracking ? sync.collectPhase() : nullptr, waves[0], waves[1], waves[2],
                   waves[3]);

    // Must follow the kernel call, which expects the line as the previous block left it.
    if (syncConnected) VCO::advanceSyncDelayLine(syncDelayLine, sync.collect(), *globals);
}
