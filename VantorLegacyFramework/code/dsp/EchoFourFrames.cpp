// SPDX-License-Identifier: GPL-3.0-or-later
// The echo's settled loop four frames a step, for processors with sixteen-lane registers.

#include <cstdint>

#include "EchoDelay.h"
#include "EchoDelayFrame.h"
#include "foundation/CpuFeatures.h"

namespace dsp {

using echo::feedbackTerm;

bool EchoDelay::fourFrameLoop = platform::cpuHasAVX512F();

// Settled, every delay in [4, length - 1), on a processor with sixteen-lane registers: four
// frames a step. No read of a frame touches the slots written by its own frame or the three after
// it, so the four frames read and saturate at once and only the high-pass and the writes run frame
// by frame. The modulation moves a delay by far less than a frame per frame, so each lane mostly
// reads four consecutive slots: those come in as whole frames, and each lane takes its own lane
// of them (the reads a step that is not so, across the line's end or where a delay crosses a
// whole frame, are gathered value by value). Lane for lane the same operations as runFrame.
DSP_KERNEL_AVX512
void EchoDelay::runSettledFourFrames(const Block& b, Loop& loop, const Settings& k) {
    typedef float float16 __attribute__((vector_size(64)));
    typedef int32_t int16v __attribute__((vector_size(64)));
    typedef uint32_t uint16v __attribute__((vector_size(64)));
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
    const float16 D16 = __builtin_shufflevector(k.D, k.D, 0, 1, 2, 3, 0, 1, 2, 3, 0, 1, 2, 3, 0, 1, 2, 3);
    const float16 cap16 = __builtin_shufflevector(k.cap, k.cap, 0, 1, 2, 3, 0, 1, 2, 3, 0, 1, 2, 3, 0, 1, 2, 3);
    const float16 zero16{}, one16 = zero16 + 1.0f;
    const int16v length16 = (int16v){} + lineLength;
    const int16v absMask16 = (int16v){} + 0x7fffffff;
    const int16v frameStep16{0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3};
    const uint16v laneOffset16{0, 4, 8, 12, 0, 4, 8, 12, 0, 4, 8, 12, 0, 4, 8, 12};
    const char* const before = reinterpret_cast<const char*>(lineP);
    const char* const atSlot = before + sizeof(float4);
    auto lane = [](const char* p, uint32_t o) __attribute__((always_inline)) {
        return *reinterpret_cast<const float*>(p + size_t{o});
    };
    // Each lane's own lane of the four frames from slot first[lane] + shift on. (By reference:
    // the lambda is not built for sixteen-lane registers, so it must not pass them by value.)
    auto ownLanes = [lineP](float16 & r, const int16v& first, int shift) __attribute__((always_inline)) {
        float16 z0, z1, z2, z3;
        __builtin_memcpy(&z0, lineP + first[0] + shift, sizeof z0);
        __builtin_memcpy(&z1, lineP + first[1] + shift, sizeof z1);
        __builtin_memcpy(&z2, lineP + first[2] + shift, sizeof z2);
        __builtin_memcpy(&z3, lineP + first[3] + shift, sizeof z3);
        const float16 z01 = __builtin_shufflevector(z0, z1, 0, 17, 2, 3, 4, 21, 6, 7, 8, 25, 10, 11, 12, 29, 14, 15);
        const float16 z23 = __builtin_shufflevector(z2, z3, 0, 1, 2, 19, 4, 5, 6, 23, 8, 9, 10, 27, 12, 13, 14, 31);
        r = __builtin_shufflevector(z01, z23, 0, 1, 18, 19, 4, 5, 22, 23, 8, 9, 26, 27, 12, 13, 30, 31);
    };
    auto wrap = [lineLength](int s) __attribute__((always_inline)) { return s + 1 >= lineLength ? 0 : s + 1; };
    int i = 0;
    for (; i + 3 < n; i += 4) {
        // The four frames' modulation. The phases wrap every few seconds: four steps that stay
        // within the half turn (the step is never negative) leave the wraps off their chain.
        float4 c[4];
        const float4 p1 = phase + lfoStep, p2 = p1 + lfoStep, p3 = p2 + lfoStep, p4 = p3 + lfoStep;
        if (!dsp::anyLane((p4 > halfTurn) | (phase > halfTurn))) {
            c[0] = phase;
            c[1] = p1;
            c[2] = p2;
            c[3] = p3;
            phase = p4;
        } else {
            for (float4& cf : c) {
                cf = phase - (phase > halfTurn ? one : zero);
                phase += lfoStep;
                phase -= phase > halfTurn ? one : zero;
            }
        }
        const float16 c16 = __builtin_shufflevector(__builtin_shufflevector(c[0], c[1], 0, 1, 2, 3, 4, 5, 6, 7),
                                                    __builtin_shufflevector(c[2], c[3], 0, 1, 2, 3, 4, 5, 6, 7), 0, 1,
                                                    2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
        float16 sv = 0.5f + c16 * (4.0f - 8.0f * (float16)((int16v)c16 & absMask16));
        sv = sv > zero16 ? sv : zero16;
        sv = sv < one16 ? sv : one16;
        const float16 d = D16 - cap16 * sv;

        // The four frames' reads (DelayLine::readHeld, sixteen lanes wide).
        const int at0 = at, at1 = wrap(at0), at2 = wrap(at1), at3 = wrap(at2);
        const int16v n16 = __builtin_convertvector(d, int16v);
        const float16 f = d - __builtin_convertvector(n16, float16);
        int16v ia = int16v{at0, at0, at0, at0, at1, at1, at1, at1, at2, at2, at2, at2, at3, at3, at3, at3} - n16;
        ia += (ia < 0) & length16;
        const int16v first = __builtin_shufflevector(ia, ia, 0, 1, 2, 3, 0, 1, 2, 3, 0, 1, 2, 3, 0, 1, 2, 3);
        const int16v runs = (ia == first + frameStep16) & (first <= length16 - 4);
        float16 a, bv;
        if (dsp::anyLane(~(__builtin_shufflevector(runs, runs, 0, 1, 2, 3) &
                           __builtin_shufflevector(runs, runs, 4, 5, 6, 7) &
                           __builtin_shufflevector(runs, runs, 8, 9, 10, 11) &
                           __builtin_shufflevector(runs, runs, 12, 13, 14, 15)))) {
            const uint16v offset = ((uint16v)ia << 4) + laneOffset16;
            for (int j = 0; j < 16; ++j) {
                a[j] = lane(atSlot, offset[j]);
                bv[j] = lane(before, offset[j]);
            }
        } else {
            ownLanes(bv, first, 0);
            ownLanes(a, first, 1);
        }
        const float16 r = a + (bv - a) * f;

        // The four frames' saturation.
        float16 u = 0.4f * r;
        u = u > -1.767767f ? u : zero16 - 1.767767f;
        u = u < 1.767767f ? u : zero16 + 1.767767f;
        const float16 small = (float16)((int16v)u & absMask16) < 1e-18f ? zero16 : u;
        float16 w = 2.5f * u / (one16 + 0.32f * small * small);
        w = (float16)((int16v)w & absMask16) < 1e-6f ? zero16 : w;  // quietFloor()
        const float4 wf[4] = {__builtin_shufflevector(w, w, 0, 1, 2, 3), __builtin_shufflevector(w, w, 4, 5, 6, 7),
                              __builtin_shufflevector(w, w, 8, 9, 10, 11),
                              __builtin_shufflevector(w, w, 12, 13, 14, 15)};

        // The feedback high-pass and the writes, frame by frame.
        const int atf[4] = {at0, at1, at2, at3};
        for (int j = 0; j < 4; ++j) {
            const float4 x = (j == 0 ? wetV : wf[j - 1]) * feedbackV * A;
            const float4 y = x - bIn + feedbackTerm(B, bOut);
            bIn = x;
            bOut = y;
            writeAt(lineP, lineLength, atf[j], in[i + j] - __builtin_shufflevector(y, y, 1, 1, 2, 2) + 0.0f);
            out[i + j] = in[i + j] * dryV + wf[j] * wetGainV;
        }
        at = wrap(at3);
        wetV = wf[3];
    }
    loop.phase = phase;
    loop.wetV = wetV;
    loop.bIn = bIn;
    loop.bOut = bOut;
    loop.at = at;
    for (; i < n; ++i) runFrame<true>(b, loop, i, k);
}

}  // namespace dsp
