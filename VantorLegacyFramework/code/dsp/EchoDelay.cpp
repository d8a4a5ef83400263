// SPDX-License-Identifier: GPL-3.0-or-later
#include "EchoDelay.h"

#include <cmath>
#include <cstdint>

#include "EchoDelayFrame.h"
#include "foundation/CpuFeatures.h"

namespace dsp {

using echo::clampSafe;
using echo::feedbackTerm;
using echo::quietFloor;

bool EchoDelay::twoFrameLoop = platform::cpuHasAVX2();
bool EchoDelay::dryLoop = true;

EchoDelay::EchoDelay(const DspGlobals* g) : globals(g) {
    timeSmoother.init(g, 0.0f, 0.0001f);
    feedbackSmoother.init(g, 0.0f, 0.0001f);
    mixSmoother.init(g, 0.0f, 0.0001f);
    updateLength(g->internalRate);
}

void EchoDelay::cook(float time, float feedback, float mix) {
    timeSmoother.value = time;
    feedbackSmoother.value = feedback;
    mixSmoother.value = mix;
}

namespace {

constexpr float kSyncValues[7] = {1.0f, 2.0f, 3.0f, 4.0f, 5.0f, 6.0f, 8.0f};

// The mix's dry and wet gains.
__attribute__((always_inline)) inline void gains(float mix, float4& dryV, float4& wetGainV) {
    const float m2 = mix * mix;
    dryV = dsp::splat(1.0f - m2);
    wetGainV = dsp::splat(mix - m2 + m2 * mix);
}

// Whether a block of n frames holds its first frame throughout: in every lane, or in lane 0 only.
// The bits in which any frame differs from the first are gathered without an early exit: two
// instructions a frame, where testing the lanes of each frame cost a fifth of the block. Four
// frames go in one sixteen-lane vector (one register in the newest instruction set).
__attribute__((always_inline)) inline bool sameAllBlock(const float4* x, int n, bool allLanes) {
    typedef int32_t int16v __attribute__((vector_size(64)));
    const int4 first = (int4)x[0];
    const int16v first16 = __builtin_shufflevector(first, first, 0, 1, 2, 3, 0, 1, 2, 3, 0, 1, 2, 3, 0, 1, 2, 3);
    int16v differ16{};
    int i = 0;
    for (; i + 4 <= n; i += 4) {
        int16v v;
        __builtin_memcpy(&v, x + i, sizeof v);
        differ16 |= v ^ first16;
    }
    int4 differ = __builtin_shufflevector(differ16, differ16, 0, 1, 2, 3) |
                  __builtin_shufflevector(differ16, differ16, 4, 5, 6, 7) |
                  __builtin_shufflevector(differ16, differ16, 8, 9, 10, 11) |
                  __builtin_shufflevector(differ16, differ16, 12, 13, 14, 15);
    for (; i < n; ++i) differ |= (int4)x[i] ^ first;
    return allLanes ? !dsp::anyLane(differ != 0) : differ[0] == 0;
}

}  // namespace

// Control rate: the line's length for the rate in force, the feedback high-pass, the tempo's
// sixteenth and the modulation's step.
__attribute__((always_inline)) inline EchoDelay::Block EchoDelay::prepare(const Io& io) {
    const DspGlobals& g = *globals;
    Block b;
    b.io = &io;
    b.n = g.blockSize;
    updateLength(g.internalRate);

    // DC blocker of the feedback path, at the host rate.
    const float w = 3.14159265f / g.referenceHostRate;
    b.A = dsp::splat(1.0f / (1.0f + w));
    b.B = b.A * (1.0f - w);

    b.sixteenth = 15.0f / io.tempo;
    b.synced = io.sync != 0.0f && b.sixteenth != 0.0f;

    b.full = static_cast<float>(length - 1);
    b.scale = timeScale();
    b.depthCap = depthCap();
    // At rest the modulation stands still with everything nobody hears: the line holds nothing
    // its reach could read.
    b.lfoStep = io.resting ? float4{} : lfoRate / g.referenceHostRate;
    return b;
}

// Frame i's smoother targets, from the frame's time, length, feedback and mix inputs.
__attribute__((always_inline)) inline void EchoDelay::frameTargets(const Block& b, int i, float& timeTarget,
                                                                   float& feedbackTarget, float& mixTarget) const {
    const Io& io = *b.io;
    float t = io.timeIn[i][0];
    if (b.synced) {
        const float slot = t * 7.0f;  // NaN lands on the first slot
        const int k = slot >= 6.0f ? 6 : (slot > 0.0f ? static_cast<int>(slot) : 0);
        t = b.sixteenth * 0.71428573f * kSyncValues[k];  // 0.71428573 = 1 / 1.4 s
    }
    float l, f, m;
    if (io.poly) {
        const float4 lv = io.len ? io.len[i] : float4{};
        const float4 fv = io.fed[i], mv = io.mixIn[i];
        l = -0.25f * (lv[0] + lv[1] + lv[2] + lv[3]);
        f = 0.25f * (fv[0] + fv[1] + fv[2] + fv[3]);
        m = 0.25f * (mv[0] + mv[1] + mv[2] + mv[3]);
    } else {
        l = io.len ? -io.len[i][0] : 0.0f;
        f = io.fed[i][0];
        m = io.mixIn[i][0];
    }
    timeTarget = clampSafe(t + 0.08f * l, 0.0f, 1.0f);
    feedbackTarget = clampSafe(f, 0.0f, 0.95f);
    mixTarget = clampSafe(m, 0.0f, 1.0f);
}

// With the inputs the same all block long and the smoothers at their targets, every step would
// leave the smoothers where they are: the block runs without them. Sets their targets then. At
// rest the time stands still with the modulation, whatever its inputs do: the line holds nothing
// its reach could read, so what moves the time is not heard.
__attribute__((always_inline)) inline bool EchoDelay::settledBlock(const Block& b) {
    const Io& io = *b.io;
    const int n = b.n;
    const bool timeHeld = io.resting;
    bool settled = n > 0 &&
                   (timeHeld || (sameAllBlock(io.timeIn, n, false) && (!io.len || sameAllBlock(io.len, n, io.poly)))) &&
                   sameAllBlock(io.fed, n, io.poly) && sameAllBlock(io.mixIn, n, io.poly);
    if (settled) {
        float timeTarget, feedbackTarget, mixTarget;
        frameTargets(b, 0, timeTarget, feedbackTarget, mixTarget);
        settled = (timeHeld || timeSmoother.value == timeTarget) && feedbackSmoother.value == feedbackTarget &&
                  mixSmoother.value == mixTarget;
        if (settled) {
            if (!timeHeld) timeSmoother.target = timeTarget;
            feedbackSmoother.target = feedbackTarget;
            mixSmoother.target = mixTarget;
        }
    }
    return settled;
}

// Settled, every delay in [2, length - 1): no read of a frame touches the slots its own frame or
// the next one writes, so two frames read and saturate at once in eight-lane vectors, in the
// newer instruction sets' wide registers, and only the high-pass and the writes run frame by
// frame. Lane for lane the same operations as runFrame.
__attribute__((always_inline)) inline void EchoDelay::runSettledTwoFrames(const Block& b, Loop& loop,
                                                                          const Settings& k) {
    typedef float float8 __attribute__((vector_size(32)));
    typedef int32_t int8v __attribute__((vector_size(32)));
    typedef uint32_t uint8v __attribute__((vector_size(32)));
    const float4* in = b.io->in;
    float4* out = b.io->out;
    const int n = b.n;
    const float4 zero{}, one = dsp::splat(1.0f), halfTurn = dsp::splat(0.5f);
    const float4 A = b.A, B = b.B, lfoStep = b.lfoStep;
    const float4 feedbackV = k.feedbackV, dryV = k.dryV, wetGainV = k.wetGainV;
    float4* const lineP = loop.lineP;
    const int lineLength = loop.lineLength;
    float4 phase = loop.phase, wetV = loop.wetV, bIn = loop.bIn, bOut = loop.bOut;
    int at = loop.at;
    const float8 D8 = __builtin_shufflevector(k.D, k.D, 0, 1, 2, 3, 0, 1, 2, 3);
    const float8 cap8 = __builtin_shufflevector(k.cap, k.cap, 0, 1, 2, 3, 0, 1, 2, 3);
    const float8 zero8{}, one8 = zero8 + 1.0f;
    const int8v length8 = (int8v){} + lineLength;
    const uint8v laneOffset8{0, 4, 8, 12, 0, 4, 8, 12};
    const int8v absMask8 = (int8v){} + 0x7fffffff;
    const char* const before = reinterpret_cast<const char*>(lineP);
    const char* const atSlot = before + sizeof(float4);
    auto lane = [](const char* p, uint32_t o) __attribute__((always_inline)) {
        return *reinterpret_cast<const float*>(p + size_t{o});
    };
    int i = 0;
    for (; i + 1 < n; i += 2) {
        // Both frames' modulation.
        const float4 c0 = phase - (phase > halfTurn ? one : zero);
        phase += lfoStep;
        phase -= phase > halfTurn ? one : zero;
        const float4 c1 = phase - (phase > halfTurn ? one : zero);
        phase += lfoStep;
        phase -= phase > halfTurn ? one : zero;
        const float8 c = __builtin_shufflevector(c0, c1, 0, 1, 2, 3, 4, 5, 6, 7);
        float8 sv = 0.5f + c * (4.0f - 8.0f * (float8)((int8v)c & absMask8));
        sv = sv > zero8 ? sv : zero8;
        sv = sv < one8 ? sv : one8;
        const float8 d = D8 - cap8 * sv;

        // Both frames' reads (DelayLine::readHeld, eight lanes wide).
        const int next = at + 1 >= lineLength ? 0 : at + 1;
        const int8v n8 = __builtin_convertvector(d, int8v);
        const float8 f = d - __builtin_convertvector(n8, float8);
        int8v ia = int8v{at, at, at, at, next, next, next, next} - n8;
        ia += (ia < 0) & length8;
        const uint8v offset = ((uint8v)ia << 4) + laneOffset8;
        const float8 a{lane(atSlot, offset[0]), lane(atSlot, offset[1]), lane(atSlot, offset[2]),
                       lane(atSlot, offset[3]), lane(atSlot, offset[4]), lane(atSlot, offset[5]),
                       lane(atSlot, offset[6]), lane(atSlot, offset[7])};
        const float8 bv{lane(before, offset[0]), lane(before, offset[1]), lane(before, offset[2]),
                        lane(before, offset[3]), lane(before, offset[4]), lane(before, offset[5]),
                        lane(before, offset[6]), lane(before, offset[7])};
        const float8 r = a + (bv - a) * f;

        // Both frames' saturation.
        float8 u = 0.4f * r;
        u = u > -1.767767f ? u : zero8 - 1.767767f;
        u = u < 1.767767f ? u : zero8 + 1.767767f;
        const float8 small = (float8)((int8v)u & absMask8) < 1e-18f ? zero8 : u;
        float8 w = 2.5f * u / (one8 + 0.32f * small * small);
        w = (float8)((int8v)w & absMask8) < 1e-6f ? zero8 : w;  // quietFloor()
        const float4 w0 = __builtin_shufflevector(w, w, 0, 1, 2, 3);
        const float4 w1 = __builtin_shufflevector(w, w, 4, 5, 6, 7);

        // The feedback high-pass and the writes, frame by frame.
        float4 x = wetV * feedbackV * A;
        float4 y = x - bIn + feedbackTerm(B, bOut);
        bIn = x;
        bOut = y;
        writeAt(lineP, lineLength, at, in[i] - __builtin_shufflevector(y, y, 1, 1, 2, 2) + 0.0f);
        x = w0 * feedbackV * A;
        y = x - bIn + feedbackTerm(B, bOut);
        bIn = x;
        bOut = y;
        writeAt(lineP, lineLength, next, in[i + 1] - __builtin_shufflevector(y, y, 1, 1, 2, 2) + 0.0f);
        at = next + 1 >= lineLength ? 0 : next + 1;
        wetV = w1;
        out[i] = in[i] * dryV + w0 * wetGainV;
        out[i + 1] = in[i + 1] * dryV + w1 * wetGainV;
    }
    loop.phase = phase;
    loop.wetV = wetV;
    loop.bIn = bIn;
    loop.bOut = bOut;
    loop.at = at;
    for (; i < n; ++i) runFrame<true>(b, loop, i, k);
}

// Settled: time, feedback and mix hold all block long and what depends on them alone is worked
// out once, outside the loop.
__attribute__((always_inline)) inline void EchoDelay::runSettled(const Block& b, Loop& loop, const Settings& k,
                                                                 bool held) {
    if (held) {
        for (int i = 0; i < b.n; ++i) runFrame<true>(b, loop, i, k);
    } else {
        for (int i = 0; i < b.n; ++i) runFrame<false>(b, loop, i, k);
    }
}

// The smoothers step every frame towards the frame's targets.
__attribute__((always_inline)) inline void EchoDelay::runGliding(const Block& b, Loop& loop) {
    for (int i = 0; i < b.n; ++i) {
        frameTargets(b, i, loop.timeS.target, loop.feedbackS.target, loop.mixS.target);
        loop.timeS.step();
        loop.feedbackS.step();
        loop.mixS.step();
        Settings k;
        k.D = b.scale * loop.timeS.value;
        gains(loop.mixS.value, k.dryV, k.wetGainV);
        k.cap = dsp::vmin(k.D, b.depthCap);
        k.feedbackV = dsp::splat(loop.feedbackS.value);
        runFrame<false>(b, loop, i, k);
    }
}

// Three smoothers step every frame: their std::fma is a library call on the x86-64 baseline, and
// every live vector spills around it. clang's clones ran the settled blocks (nearly all of them)
// 8 % slower than its baseline kernel, so clang builds the baseline alone.
#if !defined(__clang__)
DSP_KERNEL_CLONES
#endif
void EchoDelay::processBlock(const Io& io) {
    const Block b = prepare(io);
    if (placeAtTargets && b.n > 0) {
        frameTargets(b, 0, timeSmoother.target, feedbackSmoother.target, mixSmoother.target);
        timeSmoother.value = timeSmoother.target;
        feedbackSmoother.value = feedbackSmoother.target;
        mixSmoother.value = mixSmoother.target;
        placeAtTargets = false;
    }
    const bool settled = settledBlock(b);
    const int start = writeIndex;
    Loop loop{timeSmoother, feedbackSmoother, mixSmoother, lfoPhase, wet,
              blockIn,      blockOut,         line.get(),  length,   writeIndex};
    if (settled) {
        Settings k;
        k.D = b.scale * timeSmoother.value;
        k.cap = dsp::vmin(k.D, b.depthCap);
        k.feedbackV = dsp::splat(feedbackSmoother.value);
        gains(mixSmoother.value, k.dryV, k.wetGainV);
        const float4 zero{}, longest = dsp::splat(b.full);
        // The two-frame loop pays only with registers eight lanes wide; GCC's build for older
        // processors spells its eight-lane operations out lane by lane and ran at half the speed
        // of the frame-by-frame loop there.
        const bool held = dsp::allLanes((k.D > zero) & (k.D <= longest)) && dsp::allLanes(b.depthCap >= zero);
        if (dryLoop && dryBlock(k, loop)) {
            if (held) {
                runDry<true>(b, loop, k);
            } else {
                runDry<false>(b, loop, k);
            }
        } else if (fourFrameLoop && dsp::allLanes((k.D - k.cap >= dsp::splat(4.0f)) & (k.D < longest)) &&
                   dsp::allLanes(b.depthCap >= zero)) {
            runSettledFourFrames(b, loop, k);
        } else if (twoFrameLoop && dsp::allLanes((k.D - k.cap >= dsp::splat(2.0f)) & (k.D < longest)) &&
                   dsp::allLanes(b.depthCap >= zero)) {
            runSettledTwoFrames(b, loop, k);
        } else {
            runSettled(b, loop, k, held);
        }
    } else {
        runGliding(b, loop);
    }
    writeIndex = loop.at;
    wrote(start, b.n);
    timeSmoother = loop.timeS;
    feedbackSmoother = loop.feedbackS;
    mixSmoother = loop.mixS;
    lfoPhase = loop.phase;
    wet = loop.wetV;
    blockIn = loop.bIn;
    blockOut = loop.bOut;
}

void EchoDelay::process(const Io& io) { processBlock(io); }

}  // namespace dsp
