// SPDX-License-Identifier: GPL-3.0-or-later
// Building the patch: parameters, module nodes, fixed wiring and jacks, in that order.

#include "ADSRNode.h"
#include "AmplifierNode.h"
#include "AttenuatorNode.h"
#include "AudioBridgeNode.h"
#include "BankNode.h"
#include "BeepNode.h"
#include "CorvanArpParameters.h"
#include "CorvanGraph.h"
#include "CorvanPatchTables.h"
#include "DelayNode.h"
#include "DownSampleNode.h"
#include "DriverNode.h"
#include "FaderNode.h"
#include "HighPassNode.h"
#include "LowPassNode.h"
#include "MidiBridgeNode.h"
#include "MixerNode.h"
#include "MultiplesNode.h"
#include "NoiseNode.h"
#include "SynthNode.h"
#include "TrunkNode.h"
#include "VCANode.h"
#include "VCFNode.h"
#include "VCO2Node.h"
#include "VCONode.h"
#include "Vizer.h"

namespace {
// Constructs a node, registers it under its name and index, and returns it typed.
template <class T>
T* added(Graph* g, const char* name, int index, T* node) {
    // The node is registered before its typed pointer is returned, so a caller can store the
    // result in a member of the concrete class without a cast.
    g->addNode(name, node, index);
    return node;
}
}  // namespace

// Runs the build steps in dependency order: node constructors need the parameters, the wiring
// looks up ports of both, and the jacks name those ports. Only after that are the output ports and
// the directly read nodes given to prepareResting. With a recorder the signal leaves at the beep
// node, otherwise at the downsampler.
void CorvanGraph::createSignalPath() {
    createParameters();
    createModules();
    createFixedWiring();
    createJacks();
    // The ports result() hands to the host; the synth node, whose gate, trigger and pitch the
    // envelopes, the driver and the trunk read directly, and the MIDI bridge, whose notes leave
    // the program.
    prepareResting({recorder ? kBeepOutPort : kDownsampleOutPort, kBridgeToHostPort}, {syn, midibridge});
    // Comes last, so the path is not marked ready while nodes, wires or jacks are still being
    // added.
    setSignalPathReady();
}

// Creates the modules and registers each under a fixed index. The parameter table uses indices 0
// to 149 except 67, which belongs to syn; the other modules take 150 to 176. The number handed to
// most constructors is the module's first port, and the wire and jack tables count on it, so
// moving one means changing both tables.
void CorvanGraph::createModules() {
    // Array position is the bridge port number, so the order must stay 0 to 5.
    Param* cv[SynthNode::kCVParams] = {midibridge_from_port0_k, midibridge_from_port1_k, midibridge_from_port2_k,
                                       midibridge_from_port3_k, midibridge_from_port4_k, midibridge_from_port5_k};
    syn = added(this, "syn", 67,
                new SynthNode(this, arpParameters, 48.0f, 147, 67, syn_modWheel_k, syn_pitchWheel_k, cv, 5.0f, 130, 129));
    // Both envelopes are given ports 148 and 149, the ports of syn_gate_t and syn_trigger_t, so
    // one gate and trigger drives the two of them. Only the name and the first port, 253 or 261,
    // differ.
    adsr0 = added(this, "adsr0", 163, new ADSRNode(this, "adsr0", ADSRNodeVariation::Linear, 253, 148, 149, 135));
    adsr1 = added(this, "adsr1", 164, new ADSRNode(this, "adsr1", ADSRNodeVariation::Linear, 261, 148, 149, 135));
    audiobridge = added(this, "audiobridge", 171, new AudioBridgeNode(this, 331, 146));
    // Without a vizer the bridge is still created, with a null MIDI pointer, so its ports exist
    // for the jacks.
    midibridge = added(this, "midibridge", 172, new MidiBridgeNode(this, 341, vizer ? vizer->midi() : nullptr));
    driver0 = added(this, "driver0", 156, new DriverNode(this, 219, 134, 147));
    vco0 = added(this, "vco0", 151, new VCONode(this, "vco0", VCONodeVariation0, 168));
    vco1 = added(this, "vco1", 152, new VCONode(this, "vco1", VCONodeVariation1, 180));
    vco2 = added(this, "vco2", 153, new VCO2Node(this, 192));
    noise0 = added(this, "noise0", 155, new NoiseNode(this, 216, 1.2f, 2.8f, 2.8f));
    attenuator = added(this, "attenuator", 159, new AttenuatorNode(this, "attenuator", 232, LevelType::Tapered));
    reversible_attenuator =
        added(this, "reversible_attenuator", 160, new FaderNode(this, "reversible_attenuator", 241));
    reversible_attenuator2 =
        added(this, "reversible_attenuator2", 161, new FaderNode(this, "reversible_attenuator2", 245));
    reversible_attenuator3 =
        added(this, "reversible_attenuator3", 162, new FaderNode(this, "reversible_attenuator3", 249));
    amplifier = added(this, "amplifier", 173, new AmplifierNode(this, "amplifier", 347, ClippingType::Hard));
    lp0 = added(this, "lp0", 157, new LowPassNode(this, 226));
    hp0 = added(this, "hp0", 158, new HighPassNode(this, 229));
    vcf0 = added(this, "vcf0", 154, new VCFNode(this, 210, 0.0f, 0.0f));
    mixer0 = added(this, "mixer0", 165,
                   new MixerNode(this, 269, ClippingType::Hard, -6.5f, 3.5f, -6.5f, 6.5f, true, false, 1.0f));
    // The two VCAs are built alike on neighbouring port blocks: the tables use 282 to 288 for vca0
    // and 289 to 295 for vca1. A first port must leave room for the whole block before it.
    vca0 = added(this, "vca0", 166, new VCANode(this, "vca0", 282, ClippingType::Hard));
    vca1 = added(this, "vca1", 167, new VCANode(this, "vca1", 289, ClippingType::Hard));
    bank0 = added(this, "bank0", 168, new BankNode(this, 296));
    multiples = added(this, "multiples", 170, new MultiplesNode(this, 323));
    trunk = added(this, "trunk", 150, new TrunkNode(this, 165, 159, 148, 0.5f));
    delay0 = added(this, "delay0", 169, new DelayNode(this, 308));
    downsample = added(this, "downsample", 174, new DownSampleNode(this, 315));

    // Without recorder support neither node is created, and createSignalPath then picks the
    // downsampler's output by testing recorder.
    if (vizer && vizer->isRecorderSupported()) {
        // The looper needs the beep node to exist, but renders before it.
        auto* b = new BeepNode(this, 320);
        // The recorder takes the lower index 175 although b was constructed first, because its
        // constructor needs the pointer.
        recorder = added(this, "recorder", 175, new UIRecorderNode(this, 317, b));
        beep = added(this, "beep", 176, b);
    }
}

// Connects ports by number from the wire table; each destination is wired to its source. The rows
// up to kFixedWiresAlways concern ports that exist in any build of the patch, so the lookup
// results are used without a test. A row that names an unregistered port must not be placed there.
void CorvanGraph::createFixedWiring() {
    for (int i = 0; i < kFixedWiresAlways; ++i)
        getPort(kCorvanFixedWires[i].destination)->wire(*getPort(kCorvanFixedWires[i].source));
    // The remaining rows touch the recorder's and the beep node's ports, so they are applied only
    // when both nodes were made.
    if (vizer && vizer->isRecorderSupported() && recorder && beep)
        for (int i = kFixedWiresAlways; i < kFixedWiresWithLooper; ++i)
            getPort(kCorvanFixedWires[i].destination)->wire(*getPort(kCorvanFixedWires[i].source));
}

// Adds a named jack for each row in table order. This runs after the modules because rows refer to
// ports by number, and several rows may refer to the same port.
void CorvanGraph::createJacks() {
    for (const CorvanJackRow& row : kCorvanJacks) addJack(row.name, row.port, row.type);
}
