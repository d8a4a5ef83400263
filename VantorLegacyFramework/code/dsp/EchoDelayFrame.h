// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What the echo's frame loops share (EchoDelay.cpp, EchoFourFrames.cpp): a block's settings, the
// state a loop carries in registers, and one frame of the loop.

#include "EchoDelay.h"

namespace dsp {

// What the stages of one block share: its inputs and what is worked out once for it.
struct EchoDelay::Block {
    const Io* io;
    int n;
    float4 A, B;  // the feedback high-pass
    float sixteenth;
    bool synced;
    float full;
    float4 scale;
    float4 depthCap;
    float4 lfoStep;
};

// The state the frame loops carry in registers: the output stores could otherwise alias the
// members and force every one to be stored and reloaded each frame.
struct EchoDelay::Loop {
    OnePoleSmoother timeS, feedbackS, mixS;
    float4 phase, wetV, bIn, bOut;
    float4* lineP;
    int lineLength;
    int at;
};

// What holds all block long while the smoothers are settled.
struct EchoDelay::Settings {
    float4 D, cap, feedbackV, dryV, wetGainV;
};

// One frame. `held`: the delay lies in the line already, so the read need not hold it there.
template <bool held>
__attribute__((always_inline)) inline void EchoDelay::runFrame(const Block& b, Loop& loop, int i, const Settings& k) {
    using echo::feedbackTerm;
    using echo::quietFloor;
    const float4* in = b.io->in;
    const float4 zero{}, one = dsp::splat(1.0f), halfTurn = dsp::splat(0.5f);
    // Parabolic-sine modulation oscillators, phases in (-0.5, 0.5].
    const float4 c = loop.phase - (loop.phase > halfTurn ? one : zero);
    loop.phase += b.lfoStep;
    loop.phase -= loop.phase > halfTurn ? one : zero;
    const float4 s = dsp::clamp(halfTurn + c * (dsp::splat(4.0f) - 8.0f * dsp::vabs(c)), 0.0f, 1.0f);
    const float4 d = k.D - k.cap * s;

    // Feedback through a one-pole high-pass, so no DC builds up in the loop. Lane 1's
    // returns into lanes 0 and 1, lane 2's into 2 and 3: the ping-pong.
    const float4 x = loop.wetV * k.feedbackV * b.A;
    // Floored every frame (as the wet value is), so the loop comes to rest at the same frame
    // wherever the host's buffers end. What is written then holds the input alone, +0 once
    // the input is silent (+ 0 makes a -0 +0: -0 in the line counts as sound).
    const float4 y = x - loop.bIn + feedbackTerm(b.B, loop.bOut);
    loop.bIn = x;
    loop.bOut = y;
    writeAt(loop.lineP, loop.lineLength, loop.at, in[i] - __builtin_shufflevector(y, y, 1, 1, 2, 2) + 0.0f);
    // With D in (0, length - 1] and s in [0, 1], d lies in [0, D] and needs no holding.
    const float4 r =
        held ? readHeld(loop.lineP, loop.lineLength, loop.at, d) : readAt(loop.lineP, loop.lineLength, loop.at, d);
    if (++loop.at >= loop.lineLength) loop.at = 0;

    // Saturation: unity gain for small signals, peaking at about 2.21 at the clamp.
    const float4 u = dsp::clamp(0.4f * r, -1.767767f, 1.767767f);
    // A decaying tail would underflow in u^2 (slow on x86) where the square cannot change
    // the denominator anyway: below 1e-18 it is exactly 1.
    const float4 small = dsp::select(dsp::vabs(u) < dsp::splat(1e-18f), zero, u);
    loop.wetV = quietFloor(2.5f * u / (one + 0.32f * small * small));

    b.io->out[i] = in[i] * k.dryV + loop.wetV * k.wetGainV;
}

// Settled with the mix and the feedback at zero, the feedback high-pass at rest: the output is
// the dry input and the line only records it. In runFrame the high-pass then gives +0 every
// frame (x is a zero and so is the last one; its own term is below the floor), so the line takes
// in + 0, and the output in x 1 + w x 0 is in + 0 but for an input of -0, whose sign the wet
// value's decides: such a frame, and the last two (whose wet values and high-pass input the next
// block starts from), run whole. The modulation's phase steps every frame all the same.
inline bool EchoDelay::dryBlock(const Settings& k, const Loop& loop) {
    const float4 zero{};
    return dsp::allLanes((k.feedbackV == zero) & (k.dryV == dsp::splat(1.0f)) & (k.wetGainV == zero) &
                         (loop.bIn == zero) & (dsp::vabs(loop.bOut) < dsp::splat(1e-6f)));
}

template <bool held>
__attribute__((always_inline)) inline void EchoDelay::runDry(const Block& b, Loop& loop, const Settings& k) {
    const float4* in = b.io->in;
    float4* out = b.io->out;
    const float4 zero{}, one = dsp::splat(1.0f), halfTurn = dsp::splat(0.5f);
    const int4 negativeZero = (int4){} + INT32_MIN;
    const int whole = b.n - 2;
    for (int i = 0; i < b.n; ++i) {
        if (i >= whole || dsp::anyLane((int4)in[i] == negativeZero)) {
            runFrame<held>(b, loop, i, k);
            continue;
        }
        loop.phase += b.lfoStep;
        loop.phase -= loop.phase > halfTurn ? one : zero;
        const float4 dry = in[i] + 0.0f;
        writeAt(loop.lineP, loop.lineLength, loop.at, dry);
        if (++loop.at >= loop.lineLength) loop.at = 0;
        out[i] = dry;
    }
}

}  // namespace dsp
