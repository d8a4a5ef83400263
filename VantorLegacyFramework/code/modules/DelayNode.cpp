// SPDX-License-Identifier: GPL-3.0-or-later
#include "DelayNode.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "Dsp.h"
#include "Graph.h"
#include "foundation/CpuFeatures.h"

using delaymath::clampSafe;
using delaymath::feedbackTerm;
using delaymath::quietFloor;

// ---- DelayLine ----

DelayLine::DelayLine() : line(new float4[kFrames + 1]()) {}

void DelayLine::zeroLine() { std::memset(static_cast<void*>(line.get()), 0, sizeof(float4) * (kFrames + 1)); }

void DelayLine::updateLength(float internalRate) {
    const float frames = internalRate * maxTime;
    const int before = length;
    length = frames >= static_cast<float>(kFrames) ? kFrames : (frames >= 1.0f ? static_cast<int>(frames) : 1);
    // After a rate drop the old position may lie beyond the new end; without this the
    // wrap test would never fire and writes would run off the line.
    if (writeIndex >= length) writeIndex = 0;
    // The copy of the last frame follows the new end.
    if (length != before) line[0] = line[length];
}

// ---- delay ----

bool delay::twoFrameLoop = platform::cpuHasAVX2();

delay::delay(Graph* g) : graph(g) {
    const DspGlobals* globals = &g->globals;
    timeSmoother.init(globals, 0.0f, 0.0001f);
    feedbackSmoother.init(globals, 0.0f, 0.0001f);
    mixSmoother.init(globals, 0.0f, 0.0001f);
    updateLength(globals->internalRate);
}

void delay::cook(float time, float feedback, float mix) {
    timeSmoother.value = time;
    feedbackSmoother.value = feedback;
    mixSmoother.value = mix;
}

// Three smoothers step every frame: their std::fma is a library call on the x86-64 baseline, and
// every live vector spills around it.
DSP_KERNEL_CLONES
void delay::process(float4* in, float4* timeIn, float4* len, float4* fed, float4* mixIn, float4* out, bool poly,
                    float sync) {
    const DspGlobals& g = graph->globals;
    const int n = g.blockSize;
    updateLength(g.internalRate);

    // DC blocker of the feedback path, at the host rate.
    const float w = 3.14159265f / g.hostRate;
    const float4 A = dsp::splat(1.0f / (1.0f + w));
    const float4 B = A * (1.0f - w);

    const float sixteenth = 15.0f / graph->getEffectiveTempo();
    static constexpr float kSyncValues[7] = {1.0f, 2.0f, 3.0f, 4.0f, 5.0f, 6.0f, 8.0f};
    const bool synced = sync != 0.0f && sixteenth != 0.0f;

    const float full = static_cast<float>(length - 1);
    const float4 scale = timeScale();
    const float4 depthCap = this->depthCap();
    // At rest the modulation stands still with everything nobody hears: the line holds nothing
    // its reach could read.
    const float4 lfoStep = graph->isResting() ? float4{} : lfoRate / g.hostRate;
    const float4 zero{}, one = dsp::splat(1.0f), halfTurn = dsp::splat(0.5f);

    // The loop works on local copies of the state: the output stores could otherwise alias it
    // and force every member to be stored and reloaded each frame.
    OnePoleSmoother timeS = timeSmoother, feedbackS = feedbackSmoother, mixS = mixSmoother;

    // Each frame's smoother targets, from the frame's time, length, feedback and mix inputs.
    auto targets = [&](int i, float& timeTarget, float& feedbackTarget, float& mixTarget)
        __attribute__((always_inline)) {
        float t = timeIn[i][0];
        if (synced) {
            const float slot = t * 7.0f;  // NaN lands on the first slot
            const int k = slot >= 6.0f ? 6 : (slot > 0.0f ? static_cast<int>(slot) : 0);
            t = sixteenth * 0.71428573f * kSyncValues[k];
        }
        float l, f, m;
        if (poly) {
            const float4 lv = len ? len[i] : float4{};
            const float4 fv = fed[i], mv = mixIn[i];
            l = -0.25f * (lv[0] + lv[1] + lv[2] + lv[3]);
            f = 0.25f * (fv[0] + fv[1] + fv[2] + fv[3]);
            m = 0.25f * (mv[0] + mv[1] + mv[2] + mv[3]);
        } else {
            l = len ? -len[i][0] : 0.0f;
            f = fed[i][0];
            m = mixIn[i][0];
        }
        timeTarget = clampSafe(t + 0.08f * l, 0.0f, 1.0f);
        feedbackTarget = clampSafe(f, 0.0f, 0.95f);
        mixTarget = clampSafe(m, 0.0f, 1.0f);
    };
    if (placeAtTargets && n > 0) {
        targets(0, timeS.target, feedbackS.target, mixS.target);
        timeS.value = timeS.target;
        feedbackS.value = feedbackS.target;
        mixS.value = mixS.target;
        placeAtTargets = false;
    }
    // With the inputs the same all block long and the smoothers at their targets, every step
    // would leave the smoothers where they are: the block runs without them.
    // The bits in which any frame differs from the first are gathered without an early exit:
    // two instructions a frame, where testing the lanes of each frame cost a fifth of the block.
    // Four frames go in one sixteen-lane vector (one register in the newest instruction set).
    auto sameAllBlock = [n](const float4* x, bool allLanes) __attribute__((always_inline)) {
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
    };
    bool settled = n > 0 && sameAllBlock(timeIn, false) && (!len || sameAllBlock(len, poly)) &&
                   sameAllBlock(fed, poly) && sameAllBlock(mixIn, poly);
    if (settled) {
        float timeTarget, feedbackTarget, mixTarget;
        targets(0, timeTarget, feedbackTarget, mixTarget);
        settled = timeS.value == timeTarget && feedbackS.value == feedbackTarget && mixS.value == mixTarget;
        if (settled) {
            timeS.target = timeTarget;
            feedbackS.target = feedbackTarget;
            mixS.target = mixTarget;
        }
    }
    float4 phase = lfoPhase, wetV = wet, bIn = blockIn, bOut = blockOut;
    float4* const lineP = line.get();
    const int lineLength = length;
    int at = writeIndex;
    // One frame. While the smoothers are settled, time, feedback and mix hold all block long and
    // what depends on them alone is worked out once, outside the loop.
    auto frame = [&](int i, float4 D, float4 cap, float4 feedbackV, float4 dryV, float4 wetGainV, auto held)
        __attribute__((always_inline)) {
        // Parabolic-sine modulation oscillators, phases in (-0.5, 0.5].
        const float4 c = phase - (phase > halfTurn ? one : zero);
        phase += lfoStep;
        phase -= phase > halfTurn ? one : zero;
        const float4 s = dsp::clamp(halfTurn + c * (dsp::splat(4.0f) - 8.0f * dsp::vabs(c)), 0.0f, 1.0f);
        const float4 d = D - cap * s;

        // Feedback through a one-pole high-pass, so no DC builds up in the loop. Lane 1's
        // returns into lanes 0 and 1, lane 2's into 2 and 3: the ping-pong.
        const float4 x = wetV * feedbackV * A;
        // Floored every frame (as the wet value is), so the loop comes to rest at the same frame
        // wherever the host's buffers end. What is written then holds the input alone, +0 once
        // the input is silent (+ 0 makes a -0 +0: -0 in the line counts as sound).
        const float4 y = x - bIn + feedbackTerm(B, bOut);
        bIn = x;
        bOut = y;
        writeAt(lineP, lineLength, at, in[i] - __builtin_shufflevector(y, y, 1, 1, 2, 2) + 0.0f);
        // With D in (0, length - 1] and s in [0, 1], d lies in [0, D] and needs no holding.
        const float4 r = decltype(held)::value ? readHeld(lineP, lineLength, at, d) : readAt(lineP, lineLength, at, d);
        if (++at >= lineLength) at = 0;

        // Saturation: unity gain for small signals, peaking at about 2.21 at the clamp.
        const float4 u = dsp::clamp(0.4f * r, -1.767767f, 1.767767f);
        // A decaying tail would underflow in u^2 (slow on x86) where the square cannot change
        // the denominator anyway: below 1e-18 it is exactly 1.
        const float4 small = dsp::select(dsp::vabs(u) < dsp::splat(1e-18f), zero, u);
        wetV = quietFloor(2.5f * u / (one + 0.32f * small * small));

        out[i] = in[i] * dryV + wetV * wetGainV;
    };
    auto gains = [](float mix, float4& dryV, float4& wetGainV) __attribute__((always_inline)) {
        const float m2 = mix * mix;
        dryV = dsp::splat(1.0f - m2);
        wetGainV = dsp::splat(mix - m2 + m2 * mix);
    };
    // The two-frame loop below pays only with registers eight lanes wide; GCC's build for older
    // processors spells its eight-lane operations out lane by lane and ran at half the speed of
    // the frame-by-frame loop there.
    const bool wideRegisters = twoFrameLoop;
    if (settled) {
        const float4 D = scale * timeS.value;
        const float4 cap = dsp::vmin(D, depthCap);
        const float4 feedbackV = dsp::splat(feedbackS.value);
        float4 dryV, wetGainV;
        gains(mixS.value, dryV, wetGainV);
        const float4 longest = dsp::splat(full);
        if (wideRegisters && dsp::allLanes((D - cap >= dsp::splat(2.0f)) & (D < longest)) &&
            dsp::allLanes(depthCap >= zero)) {
            // Every delay lies in [2, length - 1): no read of a frame touches the slots its own
            // frame or the next one writes, so two frames read and saturate at once in
            // eight-lane vectors, in the newer instruction sets' wide registers, and only the
            // high-pass and the writes run frame by frame. Lane for lane the same operations.
            typedef float float8 __attribute__((vector_size(32)));
            typedef int32_t int8v __attribute__((vector_size(32)));
            typedef uint32_t uint8v __attribute__((vector_size(32)));
            const float8 D8 = __builtin_shufflevector(D, D, 0, 1, 2, 3, 0, 1, 2, 3);
            const float8 cap8 = __builtin_shufflevector(cap, cap, 0, 1, 2, 3, 0, 1, 2, 3);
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

                const int next = at + 1 >= lineLength ? 0 : at + 1;
                const int8v n8 = __builtin_convertvector(d, int8v);
                const float8 f = d - __builtin_convertvector(n8, float8);
                int8v ia = int8v{at, at, at, at, next, next, next, next} - n8;
                ia += (ia < 0) & length8;
                const uint8v offset = ((uint8v)ia << 4) + laneOffset8;
                const float8 a{lane(atSlot, offset[0]), lane(atSlot, offset[1]), lane(atSlot, offset[2]),
                               lane(atSlot, offset[3]), lane(atSlot, offset[4]), lane(atSlot, offset[5]),
                               lane(atSlot, offset[6]), lane(atSlot, offset[7])};
                const float8 b{lane(before, offset[0]), lane(before, offset[1]), lane(before, offset[2]),
                               lane(before, offset[3]), lane(before, offset[4]), lane(before, offset[5]),
                               lane(before, offset[6]), lane(before, offset[7])};
                const float8 r = a + (b - a) * f;

                float8 u = 0.4f * r;
                u = u > -1.767767f ? u : zero8 - 1.767767f;
                u = u < 1.767767f ? u : zero8 + 1.767767f;
                const float8 small = (float8)((int8v)u & absMask8) < 1e-18f ? zero8 : u;
                float8 w = 2.5f * u / (one8 + 0.32f * small * small);
                w = (float8)((int8v)w & absMask8) < 1e-6f ? zero8 : w;  // quietFloor()
                const float4 w0 = __builtin_shufflevector(w, w, 0, 1, 2, 3);
                const float4 w1 = __builtin_shufflevector(w, w, 4, 5, 6, 7);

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
            for (; i < n; ++i) frame(i, D, cap, feedbackV, dryV, wetGainV, std::true_type{});
        } else if (dsp::allLanes((D > zero) & (D <= longest)) && dsp::allLanes(depthCap >= zero)) {
            for (int i = 0; i < n; ++i) frame(i, D, cap, feedbackV, dryV, wetGainV, std::true_type{});
        } else {
            for (int i = 0; i < n; ++i) frame(i, D, cap, feedbackV, dryV, wetGainV, std::false_type{});
        }
    } else {
        for (int i = 0; i < n; ++i) {
            targets(i, timeS.target, feedbackS.target, mixS.target);
            timeS.step();
            feedbackS.step();
            mixS.step();
            const float4 D = scale * timeS.value;
            float4 dryV, wetGainV;
            gains(mixS.value, dryV, wetGainV);
            frame(i, D, dsp::vmin(D, depthCap), dsp::splat(feedbackS.value), dryV, wetGainV, std::false_type{});
        }
    }
    writeIndex = at;
    timeSmoother = timeS;
    feedbackSmoother = feedbackS;
    mixSmoother = mixS;
    lfoPhase = phase;
    wet = wetV;
    blockIn = bIn;
    blockOut = bOut;
}

// ---- DelayNode ----

DelayNode::DelayNode(Graph* g, int portIndex_) : Node(g, "delay", -1), kernel(g), portIndex(portIndex_) {
    port(In).init(this, "in", portIndex + In, Port::Input, 10000.0f);
    port(ClockSync).init(this, "clocksync", portIndex + ClockSync, Port::Input, 0.0f);
    port(Time).init(this, "time", portIndex + Time, Port::Input, 0.0f);
    port(Len).init(this, "len", portIndex + Len, Port::Input, 250.0f);
    port(Fed).init(this, "fed", portIndex + Fed, Port::Input, 1750.0f);
    port(Mix).init(this, "mix", portIndex + Mix, Port::Input, 1750.0f);
    port(Out).init(this, "out", portIndex + Out, Port::Output, 680.0f);
}

Port& DelayNode::port(int offset) const { return *graph->getPort(portIndex + offset); }

void DelayNode::reset() {
    kernel.zeroLine();
    kernel.wet = kernel.blockIn = kernel.blockOut = float4{};
    for (OnePoleSmoother* s : {&kernel.timeSmoother, &kernel.feedbackSmoother, &kernel.mixSmoother}) s->value = s->target;
    kernel.placeAtTargets = true;
    quietFrames_ = kQuietCap;
    // A clear asked for before is done as well.
    clearRequested.store(0, std::memory_order_release);
    cleared.store(1, std::memory_order_release);
}

void DelayNode::process() {
    float4* in = port(In).collect();
    if (takeClear(kernel, graph->isSwitchingState())) {
        in = graph->zeroBlock;
        quietFrames_ = kQuietCap;
    }
    const float sync = port(ClockSync).collectOne()[0];
    float4* time = port(Time).collect();
    float4* fed = port(Fed).collect();
    float4* mix = port(Mix).collect();
    Port& lenPort = port(Len);
    float4* len = lenPort.upstreamConnected() ? lenPort.collect() : nullptr;
    const bool poly = isOperatingAsPoly();
    const int start = kernel.writeIndex, lengthBefore = kernel.length;
    kernel.process(in, time, len, fed, mix, port(Out).signal, poly, sync);
    countQuietFrames(start, lengthBefore);
    lastInternalRate_ = globals->internalRate;
    lastHostRate_ = globals->hostRate;
    lastSynced_ = sync != 0.0f;
    lastTempo_ = graph->getEffectiveTempo();
    lastPoly_ = poly;
}

void DelayNode::countQuietFrames(int start, int lengthBefore) {
    const int n = globals->blockSize;
    const int length = kernel.length;
    if (length != lengthBefore) {
        // The new length may take in slots written long ago: count from here.
        quietFrames_ = 0;
        return;
    }
    // From the block's last frame back to the last non-zero one: one look while the line sounds.
    // -0 counts as sound: read back, it could turn the output's sign.
    const float4* line = kernel.line.get();
    const int looked = n < length ? n : length;
    for (int back = 0; back < looked; ++back) {
        int slot = start + n - 1 - back;
        if (slot >= length) slot -= length;
        if (dsp::anyLane((int4)line[slot + 1] != 0)) {
            quietFrames_ = back;
            return;
        }
    }
    // Beyond the line's length, a block's zeros overwrite every slot.
    quietFrames_ = n >= length ? kQuietCap : (quietFrames_ < kQuietCap - n ? quietFrames_ + n : kQuietCap);
}

int DelayNode::readReach() const {
    // The kernel's own delays: the smoother is at its target when this matters, so its value is
    // what every frame of the next block uses (tempo sync and poly averaging are in it already).
    const int length = kernel.length;
    const float4 D = kernel.timeScale() * kernel.timeSmoother.value;
    const float4 cap = dsp::vmin(D, kernel.depthCap());
    // A frame reads D - cap * s for s in [0, 1]: D at most, or D - cap with a negative cap.
    const float4 farthest = D - dsp::vmin(cap, float4{});
    float most = 0.0f;
    for (int k = 0; k < 4; ++k) {
        if (!(farthest[k] < static_cast<float>(length))) return length;
        if (farthest[k] > most) most = farthest[k];
    }
    // Two interpolated points (the frame d back and the one before) and a margin.
    constexpr int kMargin = 4;
    const int reach = static_cast<int>(most) + 1 + kMargin;
    return reach < length ? reach : length;
}

bool DelayNode::atRest() const {
    if (quietFrames_ < readReach()) return false;
    auto zero = [](float4 v) { return !dsp::anyLane((int4)v != 0); };
    if (!zero(kernel.wet) || !zero(kernel.blockIn) || !zero(kernel.blockOut)) return false;
    if (!kernel.timeSmoother.atTarget() || !kernel.feedbackSmoother.atTarget() || !kernel.mixSmoother.atTarget())
        return false;
    // A clear due would be taken by the next block.
    if (clearRequested.load(std::memory_order_acquire) != 0 || graph->isSwitchingState()) return false;
    // Whatever sets the smoothers' targets or the line's length beside the inputs.
    if (globals->internalRate != lastInternalRate_ || globals->hostRate != lastHostRate_) return false;
    if (lastSynced_ && graph->getEffectiveTempo() != lastTempo_) return false;
    return isOperatingAsPoly() == lastPoly_;
}

void DelayNode::passTime(int frames) {
    // The write position moves; the modulation stands still at rest (see delay::process).
    // The zeros the kernel would write over these frames: older sound beyond the reach may still
    // lie there, and a longer time read later must find the line as processing left it.
    const int length = kernel.length;
    float4* line = kernel.line.get();
    const int at = kernel.writeIndex;
    if (quietFrames_ >= length) {
        // The whole line already holds the zeros they would be.
    } else if (frames >= length) {
        std::memset(static_cast<void*>(line), 0, sizeof(float4) * static_cast<size_t>(length + 1));
    } else if (frames > 0) {
        const int first = at + frames <= length ? frames : length - at;
        std::memset(static_cast<void*>(line + at + 1), 0, sizeof(float4) * static_cast<size_t>(first));
        if (first < frames) std::memset(static_cast<void*>(line + 1), 0, sizeof(float4) * static_cast<size_t>(frames - first));
        // The copy of the last frame, written with it.
        if (at + frames >= length) line[0] = float4{};
    }
    if (length > 0) kernel.writeIndex = static_cast<int>((static_cast<int64_t>(at) + frames) % length);
    quietFrames_ = quietFrames_ < kQuietCap - frames ? quietFrames_ + frames : kQuietCap;
}
