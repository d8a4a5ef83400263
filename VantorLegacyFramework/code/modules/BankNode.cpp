// SPDX-License-Identifier: GPL-3.0-or-later
#include "BankNode.h"

#include <cmath>

#include "Graph.h"

namespace {

inline uint4 nextDither(uint4 state) { return state * 1103515245u + 12345u; }

enum PortOffset { kIn = 0, kHp = 1, kLp = 2, kBp0 = 3, kOut = 11 };
enum Output { kLowPass, kHighPass, kBandPass };

struct BandSpec {
    int gainPort;   // offset from the first port
    int firstStage;
    int stageCount;
    float fc;       // Hz
    float x;        // Q = 10^x
    Output output;
};

// In summing order: the output is accumulated bp7 first, lp last.
constexpr BandSpec kBandTable[BankNode::kBands] = {
    {kBp0 + 7, 17, 2, 2800.0f, 0.5f, kBandPass},
    {kBp0 + 6, 15, 2, 2000.0f, 0.5f, kBandPass},
    {kBp0 + 5, 13, 2, 1400.0f, 0.5f, kBandPass},
    {kBp0 + 4, 11, 2, 1000.0f, 0.5f, kBandPass},
    {kBp0 + 3, 9, 2, 700.0f, 0.6f, kBandPass},
    {kBp0 + 2, 7, 2, 500.0f, 0.5f, kBandPass},
    {kBp0 + 1, 5, 2, 350.0f, 0.5f, kBandPass},
    {kBp0 + 0, 3, 2, 250.0f, 0.5f, kBandPass},
    {kHp, 2, 1, 4200.0f, -0.3f, kHighPass},
    {kLp, 0, 2, 180.0f, 0.0f, kLowPass},
};

// One stage as written (no 1/(1 + g(g + k)) normalisation) on local copies of its state;
// returns the chosen output.
struct StageRegs {
    float4 s1, s2, g, c;
    explicit StageRegs(const BankNode::Stage& st) : s1(st.s1), s2(st.s2), g(st.g), c(st.c) {}
    void store(BankNode::Stage& st) const {
        st.s1 = dsp::flushState(s1);
        st.s2 = dsp::flushState(s2);
    }
    template <Output kind>
    float4 run(float4 v) {
        const float4 h = v - s2 - c * s1;
        const float4 b = s1 + g * h;
        const float4 l = s2 + g * b;
        s1 = b + g * h;
        s2 = l + g * b;
        return kind == kLowPass ? l : (kind == kHighPass ? h : b);
    }
};

// Runs `stageCount` cascaded stages of one band.
template <Output kind, int stageCount>
struct BandRegs {
    StageRegs a, b;
    explicit BandRegs(BankNode::Stage* st) : a(st[0]), b(st[stageCount - 1]) {}
    float4 run(float4 v) {
        if constexpr (stageCount == 1) {
            return a.run<kind>(v);
        } else {
            return b.run<kind>(a.run<kind>(v));
        }
    }
    void store(BankNode::Stage* st) const {
        a.store(st[0]);
        if constexpr (stageCount == 2) b.store(st[1]);
    }
};

// Two bands over the block, adding gain x output into y (band A first) on the frames where lane
// 0 of the band's gain is above the threshold. Two independent bands per frame keep the
// arithmetic units busy; the states live in locals for the loop, as y could alias members.
template <Output kindA, int stagesA, Output kindB, int stagesB>
void runPair(BankNode::Stage* stA, const float4* gainA, BankNode::Stage* stB, const float4* gainB, const float4* x,
             float4* y, int n, float threshold) {
    BandRegs<kindA, stagesA> a(stA);
    BandRegs<kindB, stagesB> b(stB);
    for (int i = 0; i < n; ++i) {
        float4 acc = y[i];
        if (gainA[i][0] > threshold) acc += gainA[i] * a.run(x[i]);
        if (gainB[i][0] > threshold) acc += gainB[i] * b.run(x[i]);
        y[i] = acc;
    }
    a.store(stA);
    b.store(stB);
}

}  // namespace

BankNode::BankNode(Graph* g, int port) : Node(g, "bank", -1), portIndex(port) {
    for (Stage& s : stages) s.globals = globals;
    const uint32_t seed = graph->random->next32();
    ditherState = uint4{seed, seed, seed, seed};

    graph->getPort(port + kIn)->init(this, "in", port + kIn, Port::Input, 10000.0f);
    graph->getPort(port + kHp)->init(this, "hp", port + kHp, Port::Input, 0.0f);
    graph->getPort(port + kLp)->init(this, "lp", port + kLp, Port::Input, 0.0f);
    static const char* const bpNames[8] = {"bp0", "bp1", "bp2", "bp3", "bp4", "bp5", "bp6", "bp7"};
    for (int i = 0; i < 8; ++i) graph->getPort(port + kBp0 + i)->init(this, bpNames[i], port + kBp0 + i, Port::Input, 0.0f);
    graph->getPort(port + kOut)->init(this, "out", port + kOut, Port::Output, 680.0f);
}

void BankNode::reset() {
    for (Stage& s : stages) s.s1 = s.s2 = float4{};
}

void BankNode::process() {
    Port& out = *graph->getPort(portIndex + kOut);
    const bool dynamic = isDynamicProcessingAllowed();
    if (dynamic && !out.downstreamConnected()) {
        if (!outputsCleared) out.clear();
        outputsCleared = true;
        bandsStill_ = false;
        return;
    }
    outputsCleared = false;
    const int n = globals->blockSize;
    const float T = globals->internalRateReciprocal;

    for (const BandSpec& band : kBandTable) {
        const float g = band.fc * 3.1415927f * T;
        const float c = 1.0f / std::pow(10.0f, band.x) + g;
        for (int k = 0; k < band.stageCount; ++k) {
            Stage& st = stages[band.firstStage + k];
            st.g = dsp::splat(g);
            st.c = dsp::splat(c);
        }
    }

    Port& inPort = *graph->getPort(portIndex + kIn);
    const float4* in = inPort.collect();
    const float threshold = dynamic ? 1e-10f : -1.0f;

    // The dithered input is the same for every band, so it is made once for the block.
    float4* x = graph->scratchBlockA;
    for (int i = 0; i < n; ++i) {
        ditherState = nextDither(ditherState);
        x[i] = in[i] + __builtin_convertvector((int4)ditherState, float4) * dsp::splat(4.6566128e-15f);
    }

    // Two bands at a time over the block; per frame the sum is still accumulated in band order.
    float4* y = out.signal;
    dsp::clearBlock(y, n);
    const float4* gains[kBands];
    for (int b = 0; b < kBands; ++b) gains[b] = graph->getPort(portIndex + kBandTable[b].gainPort)->collect();
    auto gainOf = [&](const BandSpec& band) { return gains[&band - kBandTable]; };
    auto stagesOf = [&](const BandSpec& band) { return stages + band.firstStage; };
    // Pairs in summing order: (bp7, bp6), (bp5, bp4), (bp3, bp2), (bp1, bp0), (hp, lp).
    for (int p = 0; p < 8; p += 2) {
        const BandSpec &a = kBandTable[p], &b = kBandTable[p + 1];
        runPair<kBandPass, 2, kBandPass, 2>(stagesOf(a), gainOf(a), stagesOf(b), gainOf(b), x, y, n, threshold);
    }
    runPair<kHighPass, 1, kLowPass, 2>(stagesOf(kBandTable[8]), gainOf(kBandTable[8]), stagesOf(kBandTable[9]),
                                       gainOf(kBandTable[9]), x, y, n, threshold);
    // Whether the bands run is decided by each frame's gains; the last frame stands for the
    // block, as the graph rests only while the gains' sources held one constant block, and it is
    // the same sample however the host cuts its buffers. The states a band keeps are stored as
    // flushState leaves them, so storing them again unchanged changes nothing.
    bandsStill_ = n > 0;
    stillDynamic_ = dynamic;
    for (int b = 0; b < kBands && bandsStill_; ++b)
        if (gains[b][n - 1][0] > threshold) bandsStill_ = false;

    // Phases only when something reads them, as every other node does.
    if (!phasesInUse) return;
    const float4* inPhase = inPort.collectPhase();
    out.updateLastPhase();

    const float4 offset = dsp::splat(0.375f), one = dsp::splat(1.0f), zero{};
    float4* phase = out.phase;
    for (int i = 0; i < n; ++i) {
        const float4 p = inPhase[i] + offset;
        phase[i] = p - (p >= one ? one : zero);
    }
}

bool BankNode::atRest() const { return bandsStill_ && isDynamicProcessingAllowed() == stillDynamic_ && !phasesInUse; }

void BankNode::passTime(int frames) {
    for (int i = 0; i < frames; ++i) ditherState = nextDither(ditherState);
}

bool BankNode::inputClosed(int port) const { return bandsStill_ && port == portIndex + kIn; }
