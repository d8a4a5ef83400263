// SPDX-License-Identifier: GPL-3.0-or-later
#include "VCO.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <type_traits>

#include "Graph.h"
#include "foundation/CpuFeatures.h"
#include "Port.h"

using dsp::select;
using dsp::splat;

namespace {

constexpr float kLn2 = 0.6931472f;

// Two frames of four lanes side by side: where the processor has eight-lane registers the
// waveform loops below take two frames a step (VCO::twoFrameWaves). Every lane goes through the
// same operations either way. The helpers shared by both widths take and give their vectors by
// reference: the baseline calling convention has no registers this wide (g++ warns about any
// function that passes them by value).
typedef float float8 __attribute__((vector_size(32)));
typedef int32_t int8v __attribute__((vector_size(32)));

inline bool anyMask(int4 m) { return dsp::anyLane(m); }
inline bool anyMask(const int8v& m) {
    return dsp::anyLane(__builtin_shufflevector(m, m, 0, 1, 2, 3) | __builtin_shufflevector(m, m, 4, 5, 6, 7));
}

// Half a PolyBLEP: the residual that rounds a unit step over the two frames around it; x is the
// distance to the edge in increments, positive after it.
template <class V>
__attribute__((always_inline)) inline void blepSides(const V& x, V& after, V& before) {
    const V half = V{} + 0.5f;
    after = x - half - x * x * half;
    before = x + half + x * x * half;
}
inline float4 blep(float4 x) {
    float4 after, before;
    blepSides(x, after, before);
    return select(x > splat(0.0f), after, before);
}

// Polynomial sin(2 pi x) over a folded argument.
inline float4 sineShape(float4 x) {
    const float4 n = select(x >= splat(0.0f), dsp::vtrunc(x), dsp::vtrunc(x - splat(1.0f)));
    const float4 w = dsp::vabs(x - n);
    const float4 y = dsp::vmin(w, splat(0.5f) - w);
    const float4 y2 = y * y;
    return y * (splat(6.283185f) +
                y2 * (splat(-41.341663f) +
                      y2 * (splat(81.60163f) + y2 * (splat(-76.56467f) + y2 * splat(39.6528f)))));
}

// Piecewise-linear triangle base: rise x p below 0.5, fallOffset - fallSlope x p above.
struct TriangleShape {
    float rise;
    float fallOffset;
    float fallSlope;
    float4 operator()(float4 p) const {
        return select(p < splat(0.5f), p * splat(rise), splat(fallOffset) - p * splat(fallSlope));
    }
};

// Correction of the sawtooth's jump at the phase wrap (0 outside the two frames around it).
// 1 / dt is needed only in the two frames around an edge, so it is formed there.
template <class V>
__attribute__((always_inline)) inline void sawCorrection(V& c, const V& p, const V& dt) {
    const V zero = V{}, one = V{} + 1.0f;
    const V t = p > one - dt ? p - one : (p < dt ? p : zero);
    const auto active = t != zero;
    if (!anyMask(active)) {
        c = zero;
        return;
    }
    const V x = t * (one / dt);
    V after, before;
    blepSides(x, after, before);
    c = active ? (x > zero ? after : before) : zero;
}
inline float4 sawCorrection(float4 p, float4 dt) {
    float4 c;
    sawCorrection(c, p, dt);
    return c;
}

// The band-limited pulse of VCO::_sqr; `inverse(r)` sets r to 1 / dt, asked for only near an edge.
template <class V, class Inverse>
__attribute__((always_inline)) inline void pulse(V& out, const V& p, const V& dt, Inverse inverse, const V& width) {
    const V zero = V{}, one = V{} + 1.0f, two = V{} + 2.0f;
    const V above = width > zero ? width : zero;
    const V w = above < one ? above : one;  // width clamped to [0, 1]
    const auto high = p < w;
    const V fallT = p + two - w;
    const V tHigh = p < dt ? p : (p > w - dt ? fallT : zero);
    const V tLow = p > one - dt ? p - one : (p < w + dt ? fallT : zero);
    const V t = high ? tHigh : tLow;
    const V level = high ? two : zero;
    const auto active = t != zero;
    if (!anyMask(active)) {
        out = level;
        return;
    }
    V invDt;
    inverse(invDt);
    const auto falling = t > one;
    const V x = falling ? (t - two) * invDt : t * invDt;
    V after, before;
    blepSides(x, after, before);
    // The falling edge takes its side from p < w rather than from the sign of x: at p == w
    // exactly (or when rounding p + 2 - w - 2 flips the sign) the sign rule would put the sample
    // on the wrong side of the edge and emit -1 or 3 instead of a value between 0 and 2.
    const V fall = -(high ? before : after);
    const V rise = x > zero ? after : before;
    const V c = active ? (falling ? fall : rise) : zero;
    out = level + two * c;
}
template <class V>
__attribute__((always_inline)) inline void pulse(V& out, const V& p, const V& dt, const V& width) {
    pulse(out, p, dt, [&dt](V& r) { r = (V{} + 1.0f) / dt; }, width);
}
inline float4 pulse(float4 p, float4 dt, float4 width) {
    float4 out;
    pulse(out, p, dt, width);
    return out;
}

// Whether every frame of a block holds the value of its first, lane for lane (by value: +0 and
// -0 count as the same, NaN as different). Written over the block's floats with each frame
// compared to the one before, so that the newer instruction sets take several frames a step.
__attribute__((always_inline)) inline bool sameThroughBlock(const float4* block, int n) {
    const float* x = reinterpret_cast<const float*>(block);
    int differ = 0;
    for (int j = 4; j < 4 * n; ++j) differ |= x[j] != x[j - 4];
    return differ == 0;
}

// Whether every frame of a block is zero (+0 or -0), written over its floats like the above.
__attribute__((always_inline)) inline bool silentBlock(const float4* block, int n) {
    const float* x = reinterpret_cast<const float*>(block);
    int nonzero = 0;
    for (int j = 0; j < 4 * n; ++j) nonzero |= x[j] != 0.0f;
    return nonzero == 0;
}

// The per-frame core shared by every kernel operation: pitch to frequency, drift, increment and
// phase. Works on local copies of the kernel's state and stores them back at the end of the
// block, so the compiler keeps them in registers while output blocks are written.
class Core {
public:
    Core(VCO& k, float coarseFactor)
        : runningPhase(k.runningPhase),
          k_(k),
          seed_(k.gridSeed),
          position_(static_cast<uint32_t>(k.globals->renderClock % VCO::kDriftGrid)),
          slowPhase_(k.slowPhase),
          slowTarget_(k.slowTarget),
          slowValue_(k.slowValue),
          slowCoefficient_(splat(k.slowCoefficient)),
          fastPhase_(k.fastPhase),
          fastTarget_(k.fastTarget),
          fastValue_(k.fastValue),
          fastCoefficient_(splat(k.fastCoefficient)),
          t_(splat(k.globals->internalRateReciprocal)),
          slowStep_(k.slowIncrement * t_),
          fastStep_(k.fastIncrement * t_),
          drift_(splat(k.driftAmount)),
          coarse_(splat(coarseFactor)),
          frequency_(k.pitchFrequency),
          pitchValid_(k.pitchValid && coarseFactor == k.pitchCoarse) {
        // No pitch to carry over: a NaN compares unequal to every pitch, so the first frame
        // evaluates the exponential without a test of its own.
        lastV12_ = pitchValid_ ? k.pitchV12 : splat(__builtin_nanf(""));
        k.pitchCoarse = coarseFactor;
        const int64_t grid = k.globals->renderClock / VCO::kDriftGrid;
        if (grid != k.gridIndex) takeGrid(grid);
    }

    void store() {
        k_.gridSeed = seed_;
        k_.pitchFrequency = frequency_;
        k_.pitchV12 = lastV12_;
        k_.pitchValid = pitchValid_;
        k_.runningPhase = runningPhase;
        k_.slowPhase = slowPhase_;
        k_.slowTarget = slowTarget_;
        k_.slowValue = dsp::flushDenormals(slowValue_);
        k_.fastPhase = fastPhase_;
        k_.fastTarget = fastTarget_;
        k_.fastValue = dsp::flushDenormals(fastValue_);
    }

    // Pitch in octaves; the exponential is evaluated only when the pitch changed. What it was
    // last evaluated for carries over from block to block: re-evaluating at every block's start
    // would give a pitch that changed by less than its rounding a new frequency at a point that
    // depends on how the blocks were cut.
    template <bool Checked = true>
    float4 advancePitch(float4 octaves) {
        settlePitch(octaves);
        return advanceFrequency<Checked>(frequency_);
    }

    // The frequency of a pitch in octaves, evaluated anew only when the pitch changed.
    void settlePitch(float4 octaves) {
        const float4 v12 = octaves * splat(12.0f);
        if (dsp::anyLane(v12 != lastV12_)) [[unlikely]] {
            frequency_ = dsp::map(octaves * splat(kLn2), [](float v) { return std::exp(v); }) *
                         splat(dsp::kNoteZeroHz) * coarse_;
            lastV12_ = v12;
            pitchValid_ = true;
        }
    }
    float4 frequency() const { return frequency_; }

    // Frames left in the current drift grid; a grid that is used up is replaced first. Up to
    // that many frames can be advanced without the grid test (Checked = false).
    int enterGrid() {
        if (position_ == static_cast<uint32_t>(VCO::kDriftGrid)) {
            takeGrid(k_.gridIndex + 1);
            position_ = 0;
        }
        return VCO::kDriftGrid - static_cast<int>(position_);
    }

    // Frequency in Hz before drift. Returns the increment dt; runningPhase holds the frame's
    // phase and unwrapped the value before its wrap.
    template <bool Checked = true>
    float4 advanceFrequency(float4 f) {
        const float4 one = splat(1.0f), two = splat(2.0f);

        // Each frame takes two draws of the shared generator (the slow candidate, then the fast
        // one), but a target is picked only a few times a second: the draws are formed from the
        // grid's starting state only in the frames that pick one. A new grid is taken by the
        // frame that needs it, so the oscillators of a pass take theirs in processing order
        // wherever the pass's block began.
        if (Checked && position_ == static_cast<uint32_t>(VCO::kDriftGrid)) [[unlikely]] {
            takeGrid(k_.gridIndex + 1);
            position_ = 0;
        }
        slowPhase_ += slowStep_;
        fastPhase_ += fastStep_;
        const auto slowPick = slowPhase_ > one;
        const auto fastPick = fastPhase_ > one;
        if (dsp::anyLane(slowPick | fastPick)) [[unlikely]] {
            const uint4 slowSeed = dsp::drandSkip(seed_, 2u * position_ + 1u);
            const uint4 fastSeed = slowSeed * 1103515245u + 12345u;
            slowTarget_ = select(slowPick, dsp::drandValue(slowSeed), slowTarget_);
            slowPhase_ -= select(slowPick, two, splat(0.0f));
            fastTarget_ = select(fastPick, dsp::drandValue(fastSeed), fastTarget_);
            fastPhase_ -= select(fastPick, two, splat(0.0f));
        }
        ++position_;
        slowValue_ = slowTarget_ + (slowValue_ - slowTarget_) * slowCoefficient_;
        fastValue_ = fastTarget_ + (fastValue_ - fastTarget_) * fastCoefficient_;

        f = f * (one + drift_ * (slowValue_ + fastValue_));
        const float4 dt = dsp::vmin(f * t_, one);
        unwrapped = runningPhase + dt;
        // The wrap: unwrapped - 1 has its sign bit clear exactly when unwrapped >= 1, so the
        // subtraction and a select on its sign make a shorter chain than a comparison first.
        const float4 wrapped = unwrapped - one;
        runningPhase = select((int4)wrapped < 0, unwrapped, wrapped);
        return dt;
    }

    float4 runningPhase;
    float4 unwrapped{};

private:
    // The shared generator hands this oscillator the two steps of every frame of a grid at once.
    void takeGrid(int64_t grid) {
        seed_ = k_.random->seed;
        k_.random->seed = dsp::drandSkip(seed_, 2u * VCO::kDriftGrid);
        k_.gridIndex = grid;
    }

    VCO& k_;
    uint4 seed_;         // the shared generator's state where the current grid began
    uint32_t position_;  // frames of the current grid before this one
    float4 slowPhase_, slowTarget_, slowValue_, slowCoefficient_;
    float4 fastPhase_, fastTarget_, fastValue_, fastCoefficient_;
    float4 t_;
    float4 slowStep_, fastStep_;
    float4 drift_;
    float4 coarse_;
    float4 frequency_, lastV12_;
    bool pitchValid_;
};

// Strong sync: restarts the stored phase at the fraction of the frame elapsed since a zero
// crossing (either direction) of the delayed sync signal.
inline void strongSync(float4& runningPhase, float4& previous, float4 current, float4 dt, float4 offset) {
    const auto still = (dsp::vabs(previous - current) <= splat(1.17549435e-38f)) | (previous * current > splat(0.0f));
    if (!dsp::anyLane(~still)) {
        previous = current;
        return;
    }
    const float4 restart = offset + current * dt / (current - previous);
    runningPhase = select(still, runningPhase, restart);
    previous = current;
}

}  // namespace

bool VCO::twoFrameWaves = platform::cpuHasAVX2();

VCO::VCO(Graph* graph, float drift)
    : globals(&graph->globals),
      driftAmount(drift),
      slowIncrement(splat(0.5f)),
      fastIncrement(splat(0.5f)),
      phaseTracking(graph->phasesInUse),
      random(&graph->oscillatorRandom) {}

void VCO::drawDriftPhases() {
    slowPhase = dsp::drand(*random);
    fastPhase = dsp::drand(*random);
}

void VCO::setBlockDriftSettings() {
    // Rates are per second of host audio, though the generators step once per internal frame.
    const float hostRate = globals->referenceHostRate;
    slowIncrement = splat(0.5f);
    fastIncrement = splat(180.0f);
    // The two exponentials only change with the rate (compared by bits, so NaN recomputes too).
    if (std::memcmp(&hostRate, &driftRate, sizeof hostRate) == 0) return;
    slowCoefficient = std::exp(-1.00001f / hostRate);
    fastCoefficient = std::exp(-12.700026f / hostRate);
    driftRate = hostRate;
}

float4 VCO::_sqr(float4 p, float4 dt, float4 invDt, float4 width) {
    float4 out;
    pulse(out, p, dt, [invDt](float4& r) { r = invDt; }, width);
    return out;
}

void VCO::advanceSyncDelayLine(float4* line, const float4* sync, const DspGlobals& g) {
    const int b = std::clamp(g.blockSize, 0, kMaxBlockSize);
    const int d = std::clamp(g.hostFramesPer256Reference, 0, kSyncDelayCapacity - b);
    const int length = std::min(std::max(kSyncDelayFrames, d + b), kSyncDelayCapacity);
    std::memcpy(static_cast<void*>(line + d), sync, sizeof(float4) * static_cast<size_t>(b));
    std::memmove(static_cast<void*>(line), line + b, sizeof(float4) * static_cast<size_t>(length - b));
}

DSP_KERNEL_CLONES
void VCO::processVCOBlock(VCONodeVariation variation, float range, float semi, const float4* in, const float4* acmod,
                          const float4* dcmod, const float4* width, float syncMode, const float4* syncDelayed,
                          const float4* syncPhase, Port* sin, Port* tri, Port* saw, Port* sqr) {
    setBlockDriftSettings();
    const float g = 15.707964f * globals->internalRateReciprocal;
    acCoefficient = splat(g / (1.0f + g));
    Port* const waves[4] = {sin, tri, saw, sqr};
    if (phaseTracking) {
        for (Port* w : waves)
            if (w) w->updateLastPhase();
    }

    TriangleShape shape{1.0f, 0.995f, 0.99f};
    float triLevel = 0.66f;
    if (variation == VCONodeVariation0) {
        shape = {0.985f, 1.0f, 1.0f};
        triLevel = 0.65f;
    } else if (variation == VCONodeVariation1) {
        shape = {1.0f, 0.995f, 1.0f};
        triLevel = 0.665f;
    }
    const bool strong = syncMode == 2.0f && syncDelayed != nullptr;
    const bool weak = syncMode == 0.0f && syncPhase != nullptr;

    const float4 one = splat(1.0f), zero = splat(0.0f);
    const float4 pitchOffset = splat(semi + range);
    const float4 acCoef = acCoefficient;
    float4 acS = acState;
    float4 syncPrev = syncPrevious;
    Core core(*this, 1.0f);
    const int n = globals->blockSize;
    // The AC coupler at rest (state zero) with a silent input stays at rest and adds zero to the
    // pitch: its four-operation recursion, the longest chain of the loop, is left out then.
    const bool acActive = dsp::anyLane(acS != zero) || !silentBlock(acmod, n);
    // A pitch held through the block (the usual case: a key held, no modulation) has the
    // frequency of its first frame in every frame; it is settled once and the pitch inputs are
    // not read again.
    const bool pitchHeld = !acActive && n > 0 && sameThroughBlock(in, n) && sameThroughBlock(dcmod, n);
    if (pitchHeld) core.settlePitch(in[0] + pitchOffset + dsp::clamp(dcmod[0], -1.0f, 1.0f));
    // One instance of the loop per pitch source (0 held, 1 inputs, 2 inputs and the AC coupler)
    // and sync kind (0 none, 1 strong, 2 weak), so that none of them tests either a frame; it
    // runs in stretches that end where the drift's grid does.
    auto phasePass = [&](auto pitchKind, auto syncKind) __attribute__((always_inline)) {
        constexpr int kPitch = decltype(pitchKind)::value;
        constexpr int kSync = decltype(syncKind)::value;
        for (int i = 0; i < n;) {
            const int end = std::min(n, i + core.enterGrid());
            for (; i < end; ++i) {
                float4 dt;
                if constexpr (kPitch == 0) {
                    dt = core.advanceFrequency<false>(core.frequency());
                } else {
                    float4 octaves = in[i] + pitchOffset + dsp::clamp(dcmod[i], -1.0f, 1.0f);
                    if constexpr (kPitch == 2) {
                        const float4 a = acmod[i];
                        const float4 v = (a - acS) * acCoef;
                        const float4 y = acS + v;
                        acS = y + v;
                        octaves += dsp::clamp(a - y, -1.0f, 1.0f);
                    }
                    dt = core.advancePitch<false>(octaves);
                }
                float4 p = core.runningPhase;
                float4 edgeDt = dt;
                if constexpr (kSync == 1) {
                    strongSync(core.runningPhase, syncPrev, syncDelayed[i], dt, zero);
                } else if constexpr (kSync == 2) {
                    // Pull the output phase towards the master's, more strongly the further apart
                    // they are; the stored phase keeps running free.
                    const float4 m = syncPhase[i];
                    const float4 q = core.unwrapped;
                    const float4 d1 = dsp::vabs(m - p);
                    const float4 d2 = one - m + p;
                    const float4 d3 = one - p + m;
                    const float4 d = dsp::vmin(d1, dsp::vmin(d2, d3));
                    const float4 d2sq = d * d;
                    const float4 c = splat(8.0f) * d2sq * d2sq;
                    const auto firstIsMin = (d1 <= d2) & (d1 <= d3);
                    const auto secondIsMin = ~firstIsMin & (d2 <= d3);
                    const float4 back = q - c, forward = q + c;
                    float4 pulled =
                        select(firstIsMin, select(p >= m, back, forward), select(secondIsMin, back, forward));
                    pulled -= select(pulled >= one, one, zero);
                    pulled += select(pulled < zero, one, zero);
                    p = pulled;
                    edgeDt = p - dt;
                }
                blockPhase[i] = p;
                blockIncrement[i] = edgeDt;
            }
        }
    };
    auto withSync = [&](auto pitchKind) __attribute__((always_inline)) {
        if (strong) {
            phasePass(pitchKind, std::integral_constant<int, 1>{});
        } else if (weak) {
            phasePass(pitchKind, std::integral_constant<int, 2>{});
        } else {
            phasePass(pitchKind, std::integral_constant<int, 0>{});
        }
    };
    if (pitchHeld) {
        withSync(std::integral_constant<int, 0>{});
    } else if (acActive) {
        withSync(std::integral_constant<int, 2>{});
    } else {
        withSync(std::integral_constant<int, 1>{});
    }
    core.store();
    acState = dsp::flushDenormals(acS);
    syncPrevious = syncPrev;

    // The shapes depend on the frame's phase and increment alone. Worked out apart from the
    // recursion above, their frames overlap one another instead of queueing behind its chain.
    const float4* P = blockPhase;
    const float4* D = blockIncrement;
    // A null port is a waveform nobody reads: it is not worked out.
    if (tri && sin) {
        for (int i = 0; i < n; ++i) {
            const float4 r = splat(4.0f) * shape(P[i]) - one;
            tri->signal[i] = r * splat(triLevel);
            sin->signal[i] = splat(0.65f) * sineShape(r * splat(0.25f));
        }
    } else if (tri) {
        for (int i = 0; i < n; ++i) tri->signal[i] = (splat(4.0f) * shape(P[i]) - one) * splat(triLevel);
    } else if (sin) {
        for (int i = 0; i < n; ++i) {
            const float4 r = splat(4.0f) * shape(P[i]) - one;
            sin->signal[i] = splat(0.65f) * sineShape(r * splat(0.25f));
        }
    }
    const bool twoFrames = twoFrameWaves;
    if (saw) {
        int i = 0;
        for (; twoFrames && i + 1 < n; i += 2) {
            float8 p, d, c;
            __builtin_memcpy(&p, P + i, sizeof p);
            __builtin_memcpy(&d, D + i, sizeof d);
            sawCorrection(c, p, d);
            const float8 y = (float8{} + 0.65f) + (float8{} + 1.3f) * (c - p);
            __builtin_memcpy(saw->signal + i, &y, sizeof y);
        }
        for (; i < n; ++i) saw->signal[i] = splat(0.65f) + splat(1.3f) * (sawCorrection(P[i], D[i]) - P[i]);
    }
    if (sqr) {
        int i = 0;
        for (; twoFrames && i + 1 < n; i += 2) {
            float8 p, d, w, y;
            __builtin_memcpy(&p, P + i, sizeof p);
            __builtin_memcpy(&d, D + i, sizeof d);
            __builtin_memcpy(&w, width + i, sizeof w);
            pulse(y, p, d, w);
            __builtin_memcpy(sqr->signal + i, &y, sizeof y);
        }
        for (; i < n; ++i) sqr->signal[i] = pulse(P[i], D[i], width[i]);
    }
    if (phaseTracking) {
        for (Port* w : waves)
            if (w) dsp::copyBlock(w->phase, P, n);
    }
}

void VCO::processVCO(VCONodeVariation variation, float range, float semi, const float4* in, const float4* acmod,
                     const float4* dcmod, const float4* width, float syncMode, const float4* syncDelayed,
                     const float4* syncPhase, Port* sin, Port* tri, Port* saw, Port* sqr) {
    processVCOBlock(variation, range, semi, in, acmod, dcmod, width, syncMode, syncDelayed, syncPhase, sin, tri, saw,
                    sqr);
}

// The pitch's exponential stays std::exp, evaluated only when the pitch moves: an approximation
// would give other frequencies, and so other sound.
DSP_KERNEL_CLONES
void VCO::processVCO2Block(float coarseFactor, float range, float semi, const float4* in, const float4* freq,
                           float clampPoint, const float4* width, const float4* syncDelayed, Port* sin, Port* tri,
                           Port* saw, Port* sqr) {
    if (phaseTracking) {
        sin->updateLastPhase();
        tri->updateLastPhase();
        saw->updateLastPhase();
        sqr->updateLastPhase();
    }
    const TriangleShape shape{1.0f, 0.995f, 0.99f};
    const float4 one = splat(1.0f);
    const float4 pitchOffset = splat(range + semi);
    const float4 restartOffset = splat(clampPoint);
    float4 syncPrev = syncPrevious;
    Core core(*this, coarseFactor);
    const int n = globals->blockSize;
    for (int i = 0; i < n; ++i) {
        float4 octaves = pitchOffset + splat(1.01f) * freq[i];
        if (in) octaves += in[i];
        const float4 dt = core.advancePitch(octaves);
        const float4 p = core.runningPhase;
        if (syncDelayed) strongSync(core.runningPhase, syncPrev, syncDelayed[i], dt, restartOffset);

        const float4 r = splat(4.0f) * shape(p) - one;
        tri->signal[i] = r * splat(0.657f);
        sin->signal[i] = splat(0.65f) * sineShape(r * splat(0.25f));
        saw->signal[i] = splat(0.65f) + splat(1.3f) * (sawCorrection(p, dt) - p);
        sqr->signal[i] = splat(0.65f) * pulse(p, dt, width[i]);
        if (phaseTracking) {
            sin->phase[i] = p;
            tri->phase[i] = p;
            saw->phase[i] = p;
            sqr->phase[i] = p;
        }
    }
    core.store();
    syncPrevious = syncPrev;
}

void VCO::processVCO2(float coarseFactor, float range, float semi, const float4* in, const float4* freq,
                      float clampPoint, const float4* width, const float4* syncDelayed, Port* sin, Port* tri, Port* saw,
                      Port* sqr) {
    processVCO2Block(coarseFactor, range, semi, in, freq, clampPoint, width, syncDelayed, sin, tri, saw, sqr);
}

void VCO::processVCO3(VCONodeVariation variation, float range, float semi, const float4* in, int wave, Port* out,
                      Port* outctl) {
    setBlockDriftSettings();
    const bool writes = variation >= VCONodeVariation0 && variation <= VCONodeVariation2;
    if (writes && phaseTracking) {
        out->updateLastPhase();
        outctl->updateLastPhase();
    }
    const TriangleShape triangle{0.99f, 1.0f, 1.0f};
    const TriangleShape steepTriangle{0.8f, 1.0f, 1.0f};
    const float4 one = splat(1.0f), two = splat(2.0f);
    const float4 pitchOffset = splat(semi + range);
    Core core(*this, 1.0f);
    const int n = globals->blockSize;
    for (int i = 0; i < n; ++i) {
        const float4 dt = core.advancePitch(in[i] + pitchOffset);
        if (!writes) continue;
        const float4 p = core.runningPhase;
        float4 x;
        switch (wave) {
            case 1:
                x = splat(4.0f) * triangle(p) - one;
                out->signal[i] = splat(0.611f) * x;
                outctl->signal[i] = splat(-0.52f) * x;
                break;
            case 2:
                if (variation == VCONodeVariation2) {
                    x = two * (p - sawCorrection(p, dt)) - one;  // rising sawtooth
                    out->signal[i] = splat(0.572f) * x;
                } else {
                    x = splat(4.0f) * steepTriangle(p) - one;
                    out->signal[i] = splat(0.46149996f) * x;
                }
                outctl->signal[i] = splat(-0.51f) * x;
                break;
            case 3:
                x = one - two * p + two * sawCorrection(p, dt);  // falling sawtooth
                out->signal[i] = splat(0.598f) * x;
                outctl->signal[i] = splat(-0.52f) * x;
                break;
            case 4:
            case 5:
            case 6: {
                const float width = wave == 4 ? 0.49f : wave == 5 ? 0.3f : 0.19f;
                const float4 s = pulse(p, dt, splat(width));
                out->signal[i] = splat(0.65f) * s;
                outctl->signal[i] = one - splat(0.5f) * s;
                break;
            }
            default:
                break;  // unknown wave: the outputs keep what they held
        }
        if (phaseTracking) {
            out->phase[i] = p;
            outctl->phase[i] = p;
        }
    }
    core.store();
}

void VCO::processLFO(float semitones, int wave, Port* out) {
    setBlockDriftSettings();
    if (phaseTracking) out->updateLastPhase();
    const TriangleShape triangle{0.985f, 1.0f, 1.0f};
    const float4 one = splat(1.0f);
    const float4 f = splat(dsp::kNoteZeroHz * std::exp(semitones * 0.057762265f));
    Core core(*this, 1.0f);
    const int n = globals->blockSize;
    for (int i = 0; i < n; ++i) {
        const float4 dt = core.advanceFrequency(f);
        const float4 p = core.runningPhase;
        if (wave == 1) {
            out->signal[i] = splat(4.0f) * triangle(p) - one;
        } else if (wave == 2) {
            out->signal[i] = pulse(p, dt, splat(0.5f));
        }
        if (phaseTracking) out->phase[i] = p;
    }
    core.store();
}
