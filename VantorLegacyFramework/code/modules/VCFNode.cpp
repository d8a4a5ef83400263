// SPDX-License-Identifier: GPL-3.0-or-later
#include "VCFNode.h"

#include <cmath>
#include <cstdint>

#include "Graph.h"
#include "Port.h"

namespace {

// Cutoff spans chosen by the "range" input, in semitones above 8.175799 Hz.
struct Span {
    float low, high;
};
// Each span starts 24 semitones, a factor of four in Hz, above the one before, and all three are
// about 147.45 semitones wide, so a knob movement covers the same musical interval in each.
constexpr Span kSpans[3] = {
    {-36.376316f, 111.07623f},  // 1 Hz to 5000 Hz
    {-12.376317f, 135.07623f},  // 4 Hz to 20000 Hz
    {11.623683f, 159.07623f},   // 16 Hz to 80000 Hz
};

}  // namespace

VCFNode::VCFNode(Graph* g, int port_, float lowBound_, float highBound_)
    : Node(g, "vcf", -1), portIndex(port_), lowBound(lowBound_), highBound(highBound_) {
    vcf.globals = globals;
    vcf.random = &g->filterRandom;
    // Both phases come from the generator the graph's filters share, so the order of these draws,
    // and of node construction, decides which drift each filter gets.
    vcf.slowPhase = dsp::drand(*vcf.random);
    vcf.fastPhase = dsp::drand(*vcf.random);
    const uint32_t seed = g->random->next32();
    // All four lanes start from the same dither state.
    vcf.ditherState = uint4{seed, seed, seed, seed};

    port(In).init(this, "in", portIndex + In, Port::Input, 9200.0f);
    port(Freq).init(this, "freq", portIndex + Freq, Port::Input, 0.0f);
    port(Range).init(this, "range", portIndex + Range, Port::Input, 0.0f);
    port(Regen).init(this, "regen", portIndex + Regen, Port::Input, 0.0f);
    port(Control).init(this, "control", portIndex + Control, Port::Input, 100000.0f);
    port(Out).init(this, "out", portIndex + Out, Port::Output, 680.0f);
}

float VCFNode::cutoffHz(float range, float freq) {
    for (int r = 0; r < 3; ++r) {
        // An exact match is needed: 1.5 fits no span and ends in the NaN below.
        if (range != static_cast<float>(r)) continue;
        const Span span = kSpans[r];
        const float u = freq < 0.0f ? 0.0f : (freq > 1.0f ? 1.0f : freq);
        // The ladder's law (LadderFilter's cutoff buffer): the span's point less 6 semitones,
        // 2^(s/12) above note 0, plus its 1 Hz floor, held below its ceiling.
        const float s = span.low + (span.high - span.low) * u - 6.0f;
        // For range 1 and freq 0.5, s is -12.376 + 73.726 - 6 = 55.35, which gives about 200 Hz,
        // and the floor makes it 201.
        const float hz = dsp::kNoteZeroHz * std::exp2(s / 12.0f) + 1.0f;
        return hz < 80000.0f ? hz : 80000.0f;
    }
    return __builtin_nanf("");
}

Port& VCFNode::port(PortOffset offset) const { return *graph->getPort(portIndex + offset); }

void VCFNode::reset() { vcf.reset(); }

// The pointer leads into the other node, which must outlive this link; null removes it.
void VCFNode::setMasterVCFNode(VCFNode* masterNode) { vcf.master = masterNode ? &masterNode->vcf : nullptr; }

void VCFNode::process() {
    Port& out = port(Out);
    // With no listener the ladder is not run, so its state waits unchanged; the output is cleared
    // only in the first such block.
    if (isDynamicProcessingAllowed() && !out.downstreamConnected()) {
        if (!outputsCleared) out.clear();
        outputsCleared = true;
        return;
    }
    outputsCleared = false;

    const float4* in = port(In).collect();
    const float4* control = port(Control).collect();
    const float4* freq = port(Freq).collect();
    const float4* regen = port(Regen).collect();
    const float4* phaseIn = nullptr;
    float4* phaseOut = nullptr;
    if (phasesInUse) {
        phaseIn = port(In).collectPhase();
        // Must come before the ladder writes this block's phases over the old ones.
        out.updateLastPhase();
        phaseOut = out.phase;
    }

    float low = lowBound, high = highBound;
    // One zero bound is enough to discard both and use the table.
    if (low == 0.0f || high == 0.0f) {
        // Read once per block, and the first lane decides for all four.
        const float range = port(Range).collectOne()[0];
        int choice = -1;
        for (int r = 0; r < 3; ++r) {
            if (range == static_cast<float>(r)) choice = r;
        }
        if (choice < 0) return;  // no such span: the output keeps its previous block
        low = kSpans[choice].low;
        high = kSpans[choice].high;
    }

    vcf.process(low, high, in, freq, regen, control, out.signal, phaseIn, phaseOut);
}
