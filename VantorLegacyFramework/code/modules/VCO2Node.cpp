// SPDX-License-Identifier: GPL-3.0-or-later
#include "VCO2Node.h"

#include <cmath>
#include <cstring>

#include "Graph.h"
#include "Port.h"

using dsp::select;
using dsp::splat;

// Runs one oscillator kernel from eighteen consecutive graph ports, a block at a time. process()
// collects the controls, resets the phase of triggered lanes, builds the pulse width, and lets the
// kernel fill the four wave outputs. writeAux() then derives the auxiliary pair from one of those
// waves, so it has to follow the kernel call. The sync delay line is read by the kernel first and
// receives the current block afterwards. With dynamic processing allowed and no output connected,
// process() returns before any of this state moves.
VCO2Node::VCO2Node(Graph* g, int port_) : Node(g, "vco2", -1), vco(g, 0.0006f), portIndex(port_) {
    std::memset(static_cast<void*>(syncDelayLine), 0, sizeof(syncDelayLine));
    dsp::clearBlock(widthBlock_, kMaxBlockSize);
    struct PortDef {
        const char* name;
        Port::PortType type;
        float ohms;
    };
    // Row k becomes the port at portIndex + k, so the rows must stay in PortOffset order: row 6,
    // "freq", is the port that Freq addresses.
    static const PortDef portDefs[PortCount] = {
        {"scale", Port::Input, 0.0f},        {"coarse", Port::Input, 0.0f},      {"semi", Port::Input, 0.0f},
        {"range", Port::Input, 0.0f},        {"width", Port::Input, 0.0f},       {"width", Port::Input, 100000.0f},
        {"freq", Port::Input, 100000.0f},    {"aux_wave", Port::Input, 0.0f},    {"aux_level", Port::Input, 0.0f},
        {"clamping_point", Port::Input, 0.0f}, {"sin", Port::Output, 800.0f},    {"tri", Port::Output, 800.0f},
        {"saw", Port::Output, 800.0f},       {"sqr", Port::Output, 50.0f},       {"aux_neg", Port::Output, 0.06f},
        {"aux_pos", Port::Output, 0.01f},    {"sync", Port::Input, 0.0f},        {"clamp_trig", Port::GateInput, 0.0f},
    };
    for (int k = 0; k < PortCount; ++k) port(k).init(this, portDefs[k].name, portIndex + k, portDefs[k].type, portDefs[k].ohms);
    // These draws advance a random source shared by the graph's oscillators, so the order in which
    // oscillators are built decides the drift phases each one gets.
    vco.drawDriftPhases();
}

Port& VCO2Node::port(int offset) const { return *graph->getPort(portIndex + offset); }

// The running phase is left alone. Because lastClampTrig returns to 0, a trigger still held at 1
// counts as a new edge in the next processed block.
void VCO2Node::reset() {
    vco.acState = float4{};
    vco.syncPrevious = float4{};
    lastClampTrig = float4{};
    dsp::clearBlock(syncDelayLine, VCO::kSyncDelayCapacity);
}

void VCO2Node::process() {
    vco.phaseTracking = phasesInUse;
    static constexpr int kOutputs[] = {Sin, Tri, Saw, Sqr, AuxNeg, AuxPos};
    if (isDynamicProcessingAllowed()) {
        bool listened = false;
        for (int k : kOutputs) listened = listened || port(k).downstreamConnected();
        if (!listened) {
            // Nobody listens: no state advances until a cable reads the oscillator again.
            if (!outputsCleared) {
                for (int k : kOutputs) port(k).clear();
                outputsCleared = true;
            }
            return;
        }
    }
    // Re-arms the one-time clear for the next spell without listeners.
    outputsCleared = false;

    const float scale = port(Scale).collectOne()[0];
    const float coarse = port(Coarse).collectOne()[0];
    const float4 clampTrig = port(ClampTrig).collectOne();

    // Lane-wise phase reset on a change to exactly 1.
    const auto trigger = (clampTrig != lastClampTrig) & (clampTrig == splat(1.0f));
    if (dsp::anyLane(trigger)) {
        const float point = port(ClampingPoint).collectOne()[0];
        // Lanes that did not trigger keep their phase. With a previous value of 0, 0, 1, 1 and a
        // new one of 0, 1, 0, 1, only the second lane jumps to the clamping point.
        vco.runningPhase = select(trigger, splat(point), vco.runningPhase);
    }
    // Stored whether or not a lane fired, so a held 1 triggers once and any other value re-arms
    // the lane.
    lastClampTrig = clampTrig;

    const float coarseFactor = coarse == 0.0f ? 0.01f : 1.0f;

    const int n = globals->blockSize;
    {
        const float4* setting = port(Width).collect();
        const float4* control = port(WidthControl).collect();
        // A setting of 0.5 with a control of 1 gives a width of 0.58.
        dsp::multiplyAddBlock(widthBlock_, control, 0.08f, setting, n);
    }

    Port& sync = port(Sync);
    const bool syncConnected = sync.upstreamConnected();
    const float range = port(Range).collectOne()[0];
    // Any scale other than exactly 0 multiplies the semitone setting by six, so 2 becomes 12.
    const float semi = port(Semi).collectOne()[0] * (scale == 0.0f ? 1.0f : 6.0f);
    const float4* freq = port(Freq).collect();
    const float clampPoint = port(ClampingPoint).collectOne()[0];

    // This node has no "in" port, hence the null pitch input. A null delay line stands for an
    // unplugged sync cable.
    vco.processVCO2(coarseFactor, range, semi, nullptr, freq, clampPoint, widthBlock_,
                    syncConnected ? syncDelayLine : nullptr, &port(Sin), &port(Tri), &port(Saw), &port(Sqr));

    // Truncation goes towards zero, so 1.9 selects wave 1 and -0.5 selects wave 0.
    writeAux(static_cast<int>(std::trunc(port(AuxWave).collectOne()[0])));

    // Pushed only after the kernel has read the line; pushing earlier would shift the delay the
    // kernel sees by a block.
    if (syncConnected) VCO::advanceSyncDelayLine(syncDelayLine, sync.collect(), *globals);
}

void VCO2Node::writeAux(int auxWave) {
    if (auxWave < 0 || auxWave > 5) return;  // unknown wave: the outputs keep what they held
    const int n = globals->blockSize;
    const float4* level = port(AuxLevel).collect();
    Port& pos = port(AuxPos);
    Port& neg = port(AuxNeg);
    // Waves 2 and 3 share the sawtooth and 4 and 5 share the pulse; the switch below gives each
    // its own polarity or offset.
    const Port& source = port(auxWave == 0 ? Sin : auxWave == 1 ? Tri : auxWave <= 3 ? Saw : Sqr);
    const float4* s = source.signal;
    switch (auxWave) {
        case 0:
        case 1:
        case 3:
            for (int i = 0; i < n; ++i) {
                pos.signal[i] = s[i] * level[i];
                neg.signal[i] = -pos.signal[i];
            }
            break;
        case 2:
            // The same pair as wave 3 with the two signs exchanged.
            for (int i = 0; i < n; ++i) {
                pos.signal[i] = -s[i] * level[i];
                neg.signal[i] = s[i] * level[i];
            }
            break;
        case 4:
            for (int i = 0; i < n; ++i) {
                // A sample of -0.65 at level 1 gives x = 1.3, so about 0.786 on pos and -0.571 on
                // neg; a sample of 0.65 gives 0 on both.
                const float4 x = (splat(0.65f) - s[i]) * level[i];
                pos.signal[i] = x * splat(0.6043956f);
                neg.signal[i] = x * splat(-0.43956047f);
            }
            break;
        case 5:
            for (int i = 0; i < n; ++i) {
                // The offset has the opposite sense to wave 4: a sample of 0.65 at level 1 gives
                // about 0.571 and -0.571, and -0.65 gives 0.
                const float4 x = (s[i] + splat(0.65f)) * level[i];
                pos.signal[i] = x * splat(0.43956047f);
                neg.signal[i] = x * splat(-0.43956047f);
            }
            break;
        default:
            break;
    }
    if (!vco.phaseTracking) return;
    // The aux outputs follow their source's phase; a silent lane reports phase 0 (0.5 negated).
    // Their lastPhase is kept up to date like the main outputs', so readers that average several
    // sources see the right step across block boundaries.
    pos.updateLastPhase();
    neg.updateLastPhase();
    const float4 one = splat(1.0f), half = splat(0.5f), zero = splat(0.0f);
    for (int i = 0; i < n; ++i) {
        const float4 ph = select(level[i] < splat(1e-5f), zero, source.phase[i]);
        const float4 opposite = ph + half;
        pos.phase[i] = ph;
        // Wraps the half-cycle shift back below 1: 0.7 becomes 1.2 and then 0.2, and exactly 0.5
        // becomes 0 because the comparison includes 1.
        neg.phase[i] = opposite - select(opposite >= one, one, zero);
    }
}
