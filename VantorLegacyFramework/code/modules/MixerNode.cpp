// SPDX-License-Identifier: GPL-3.0-or-later
#include "MixerNode.h"

#include <string>

#include "Dsp.h"
#include "Graph.h"

template <int Inputs>
MixerBase<Inputs>::MixerBase(Graph* g, int port, ClippingType clip, float pl, float ph, float nl, float nh, bool taper,
                             bool count, float threshold)
    : Node(g, "mixer", -1),
      posLow(pl),
      posHigh(ph),
      negLow(nl),
      negHigh(nh),
      tapered(taper),
      countOverloads(count),
      overloadThreshold(dsp::splat(threshold)),
      portIndex(port),
      clipping(clip) {
    for (int k = 0; k < Inputs; ++k) {
        g->getPort(port + In0 + k)->init(this, "in" + std::to_string(k), port + In0 + k, Port::Input, 25000.0f);
        g->getPort(port + Gain0 + k)->init(this, "gain" + std::to_string(k), port + Gain0 + k, Port::Input, 0.0f);
    }
    int next = port + Master;
    // Only the five-input mixer has a master gain.
    if (Inputs == 5) {
        g->getPort(next)->init(this, "gain", next, Port::Input, 0.0f);
        ++next;
    }
    g->getPort(next)->init(this, "out_pos", next, Port::Output, 600.0f);
    g->getPort(next + 1)->init(this, "out_neg", next + 1, Port::Output, 600.0f);
}

template <int Inputs>
void MixerBase<Inputs>::mix(bool withMaster) {
    const int outIndex = portIndex + Master + (withMaster ? 1 : 0);
    Port& outPos = *graph->getPort(outIndex);
    Port& outNeg = *graph->getPort(outIndex + 1);
    if (isDynamicProcessingAllowed() && !outPos.downstreamConnected() && !outNeg.downstreamConnected()) {
        if (!outputsCleared) {
            outPos.clear();
            outNeg.clear();
            outputsCleared = true;
        }
        for (bool& silent : gainSilent_) silent = false;
        return;
    }
    outputsCleared = false;
    const int n = globals->blockSize;
    const float4* in[Inputs];
    const float4* gain[Inputs];
    bool connected[Inputs];
    // A gain input fed by one knob at rest holds one constant all block (see Port::settledLength).
    bool gainHeld[Inputs];
    for (int k = 0; k < Inputs; ++k) {
        Port& port = *graph->getPort(portIndex + In0 + k);
        in[k] = port.collect();
        connected[k] = port.upstreamConnected();
        Port& gainPort = *graph->getPort(portIndex + Gain0 + k);
        gain[k] = gainPort.collect();
        gainHeld[k] = gainPort.settledLength >= n && gain[k] == gainPort.signal;
    }
    // The last frame stands for the block: the graph rests only while the gains' sources held one
    // constant block, and that frame is the same sample however the host cuts its buffers.
    for (int k = 0; k < Inputs; ++k) {
        if (n <= 0) {
            gainSilent_[k] = false;
            continue;
        }
        const float4 g = gain[k][n - 1];
        gainSilent_[k] = dsp::allLanes((tapered ? mixing::levelTaper(g) : g) == float4{});
    }
    Port* masterPort = withMaster ? graph->getPort(portIndex + Master) : nullptr;
    const float4* master = masterPort ? masterPort->collect() : nullptr;
    const bool masterHeld = masterPort && masterPort->settledLength >= n && master == masterPort->signal;
    // Members in locals: the output stores could otherwise alias them, and they would be read
    // again every frame.
    const float4 posLo = dsp::splat(posLow), posHi = dsp::splat(posHigh);
    const float4 negLo = dsp::splat(negLow), negHi = dsp::splat(negHigh);
    const float4 threshold = overloadThreshold;

    if (countOverloads)
        for (int k = 0; k < Inputs; ++k) overloads[k] = 0;
    const bool hard = clipping == ClippingType::Hard;
    float4* pos = outPos.signal;
    float4* neg = outNeg.signal;
    // Gains are mostly steady: the taper (a division) is redone only when a gain changes. Equal
    // gains give equal tapers, +0 and -0 included.
    const float4 unset = dsp::splat(__builtin_nanf(""));
    float4 lastGain[Inputs], lastTaper[Inputs];
    for (int k = 0; k < Inputs; ++k) lastGain[k] = lastTaper[k] = unset;
    float4 lastMaster = unset, lastMasterTaper = unset;

    // The phase follows the inputs' phases weighted by the raw gains. Its recursion is a long
    // chain of dependent operations; worked out in the same loop as the mix, the mix's work
    // fills the chain's waits.
    const bool tracking = phasesInUse;
    const float4* phase[Inputs] = {};
    float4 p{};
    if (tracking) {
        outPos.updateLastPhase();
        outNeg.updateLastPhase();
        for (int k = 0; k < Inputs; ++k)
            phase[k] = connected[k] ? graph->getPort(portIndex + In0 + k)->collectPhase() : nullptr;
        p = outPos.lastPhase;
    }
    const float4 zero{};

    // Gains held all block long (knobs at rest) give one taper each for the whole block: the
    // loop then skips the per-frame gain checks. Same products and sums as the loop below.
    auto steady = [n](const float4* x) {
        const int4 first = (int4)x[0];
        for (int i = 1; i < n; ++i)
            if (!dsp::allLanes((int4)x[i] == first)) return false;
        return true;
    };
    bool steadyGains = !tracking && n > 0 && (!withMaster || masterHeld || steady(master));
    for (int k = 0; k < Inputs && steadyGains; ++k)
        if (connected[k]) steadyGains = gainHeld[k] || steady(gain[k]);
    if (steadyGains) {
        float4 factor[Inputs];
        int used[Inputs], count = 0;
        for (int k = 0; k < Inputs; ++k) {
            if (!connected[k]) continue;
            factor[count] = tapered ? mixing::levelTaper(gain[k][0]) : gain[k][0];
            used[count++] = k;
        }
        const float4 m = withMaster ? (tapered ? mixing::levelTaper(master[0]) : master[0]) : float4{};
        for (int i = 0; i < n; ++i) {
            float4 sum{};
            for (int j = 0; j < count; ++j) {
                const float4 product = in[used[j]][i] * factor[j];
                sum += product;
                if (countOverloads && dsp::anyLane(dsp::vabs(product) >= threshold)) ++overloads[used[j]];
            }
            if (withMaster) sum *= m;
            pos[i] = hard ? dsp::clamp(sum, posLo, posHi) : sum;
            neg[i] = hard ? dsp::clamp(-sum, negLo, negHi) : -sum;
        }
        return;
    }

    float4 lastTotal = unset, w = unset;
    for (int i = 0; i < n; ++i) {
        float4 sum{};
        for (int k = 0; k < Inputs; ++k) {
            if (!connected[k]) continue;
            float4 g = gain[k][i];
            if (tapered) {
                if (!dsp::allLanes(g == lastGain[k])) {
                    lastGain[k] = g;
                    lastTaper[k] = mixing::levelTaper(g);
                }
                g = lastTaper[k];
            }
            const float4 product = in[k][i] * g;
            sum += product;
            if (countOverloads && dsp::anyLane(dsp::vabs(product) >= threshold)) ++overloads[k];
        }
        if (withMaster) {
            float4 m = master[i];
            if (tapered) {
                if (!dsp::allLanes(m == lastMaster)) {
                    lastMaster = m;
                    lastMasterTaper = mixing::levelTaper(m);
                }
                m = lastMasterTaper;
            }
            sum *= m;
        }
        // Both outputs clip from the unclipped sum, each to its own bounds.
        pos[i] = hard ? dsp::clamp(sum, posLo, posHi) : sum;
        neg[i] = hard ? dsp::clamp(-sum, negLo, negHi) : -sum;

        if (!tracking) continue;
        // Each input's advance weighted by its share of the raw gains.
        float4 total{};
        for (int k = 0; k < Inputs; ++k)
            if (connected[k]) total += gain[k][i];
        // The weight's division is redone only when the gains' sum changes.
        if (!dsp::allLanes(total == lastTotal)) {
            lastTotal = total;
            w = dsp::splat(1.0f) / dsp::vmax(total, dsp::splat(1e-6f));
        }
        float4 d{};
        for (int k = 0; k < Inputs; ++k)
            if (connected[k]) d += gain[k][i] * w * inPhase_[k].increment(phase[k], i);
        // Negative gains can push the step outside [0, 1): wrap fully so the phase stays in
        // [0, 1) whatever the gains.
        p += d;
        p = mixing::wrapPhase(p - dsp::vfloor(p));
        const float4 audible = withMaster ? master[i] * total : total;
        const int4 on = audible >= dsp::splat(1e-5f);
        outPos.phase[i] = dsp::select(on, p, zero);
        outNeg.phase[i] = dsp::select(on, mixing::invertedPhase(p), zero);
    }
    if (!tracking) return;
    for (int k = 0; k < Inputs; ++k)
        if (connected[k]) inPhase_[k].endBlock(phase[k], n);
}

template <int Inputs>
bool MixerBase<Inputs>::atRest() const {
    if (phasesInUse) return false;
    if (countOverloads)
        for (int count : overloads)
            if (count != 0) return false;
    return true;
}

template <int Inputs>
bool MixerBase<Inputs>::inputClosed(int port) const {
    const int k = port - portIndex;
    return k >= 0 && k < Inputs && gainSilent_[k];
}

template class MixerBase<2>;
template class MixerBase<5>;

// Ports, from port: 0-4 "in0".."in4", 5-9 "gain0".."gain4", 10 "gain" (master), 11 "out_pos",
// 12 "out_neg".
MixerNode::MixerNode(Graph* g, int port, ClippingType clip, float pl, float ph, float nl, float nh, bool taper,
                     bool count, float threshold)
    : MixerBase<5>(g, port, clip, pl, ph, nl, nh, taper, count, threshold) {}

void MixerNode::process() { mix(true); }
