// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A four-lane delay line read at fractional delays, and the request to empty one from another
// thread. Reading interpolates linearly between the two frames around the delay: the echo's
// modulation moves the delay by less than a frame per frame, so linear interpolation's slight
// low-pass (at most a half-frame's delay averaged, -3 dB near a quarter of the internal rate, far
// above the audio band at 4x oversampling) is all it costs.

#include <atomic>

#include "Dsp.h"
#include "Float4.h"
#include "ZeroPages.h"

namespace dsp {

// The line shared by the delay and the bender: maxTime (1.4 s) at the internal rate, read at
// fractional delays with linear interpolation. Frame k of the line is stored at line[k + 1], and
// line[0] repeats frame length - 1: the interpolation's second point is then always the slot
// before the first one, with no wrap of its own.
//
// The storage starts as zero pages (ZeroPages): room for the highest rate is only reserved
// until reserveFor() sizes it for the rate a host activates at, and pages nothing wrote cost no
// memory. The line remembers how far its writes have reached, so emptying it (on the render
// thread) writes over that much only.
struct DelayLine {
    static constexpr int kFrames = 537600;  // 1.4 s at 384 kHz (96 kHz at 4x oversampling)

    float maxTime = 1.4f;
    int length = 1;
    ZeroedArray<float4> line;
    int writeIndex = 0;
    // Slots from this one on hold zeros: nothing was written there since the line was made or
    // last emptied.
    int dirtyEnd = 0;

    DelayLine();
    // The frames a line of maxTime holds at an internal rate (at least 1, at most kFrames).
    int framesFor(float internalRate) const;
    // The frames the storage holds, what the length is held to.
    int capacity() const { return static_cast<int>(line.size()) - 1; }
    // Off the render thread, while no block runs (a host's activation): storage for the rate,
    // mapped afresh when its size changes (what was written is kept as far as it fits). The
    // length is held to it from the next updateLength() on.
    void reserveFor(float internalRate);
    void zeroLine();
    // Zeros over `count` slots from `first` on, skipping those that hold zeros already.
    void zeroSlots(int first, int count);
    // Usable length for the internal rate in force; keeps the write position inside it.
    void updateLength(float internalRate);
    // After `frames` frames were written from the write position `start` on.
    void wrote(int start, int frames) {
        const int end = start + frames >= length ? length + 1 : start + frames + 1;
        if (end > dirtyEnd) dirtyEnd = end;
    }
    void write(float4 frame) {
        writeAt(line.get(), length, writeIndex, frame);
        wrote(writeIndex, 1);
    }
    // write() on a line given by its parts.
    static void writeAt(float4* l, int length, int writeIndex, float4 frame) {
        l[writeIndex + 1] = frame;
        if (writeIndex == length - 1) l[0] = frame;
    }
    // Each lane's value d frames before the frame just written (0: that frame itself), linearly
    // interpolated; d is held to the line (NaN reads as 0).
    float4 read(float4 d) const { return readAt(line.get(), length, writeIndex, d); }
    // read() on a line given by its parts, for loops that keep them in registers.
    static float4 readAt(const float4* l, int length, int writeIndex, float4 d) {
        const float4 zero{};
        const float4 longest = dsp::splat(static_cast<float>(length - 1));
        return readHeld(l, length, writeIndex, dsp::select(d > zero, dsp::select(d < longest, d, longest), zero));
    }
    // readAt() for a delay already held to [0, length - 1].
    static float4 readHeld(const float4* l, int length, int writeIndex, float4 x) {
        // Positions are worked out for the four lanes at once and the result is assembled in
        // registers: this runs every frame inside the kernels' loops.
        const int4 n = __builtin_convertvector(x, int4);
        const float4 f = x - __builtin_convertvector(n, float4);
        const int4 wrap = int4{length, length, length, length};
        int4 ia = writeIndex - n;
        ia += (ia < 0) & wrap;
        // Byte offsets of each lane's value in the slot before frame ia (frame ia - 1, or the
        // copy of the last frame); frame ia itself lies one slot further. Unsigned, so they are
        // used as addresses without sign extension.
        const uint4 offset = ((uint4)ia << 4) + uint4{0, 4, 8, 12};
        const char* before = reinterpret_cast<const char*>(l);
        const char* at = before + sizeof(float4);
        auto lane = [](const char* p, uint32_t o) { return *reinterpret_cast<const float*>(p + size_t{o}); };
        const float4 a{lane(at, offset[0]), lane(at, offset[1]), lane(at, offset[2]), lane(at, offset[3])};
        const float4 b{lane(before, offset[0]), lane(before, offset[1]), lane(before, offset[2]),
                       lane(before, offset[3])};
        return a + (b - a) * f;
    }
    void advance() {
        if (++writeIndex >= length) writeIndex = 0;
    }
};

// Emptying a line on request, shared by the delay and bender nodes. clear() and wasCleared() may
// be called from any thread; only the render thread empties the line, in takeClear().
struct LineClearRequest {
    std::atomic<int> clearRequested{0};
    std::atomic<int> cleared{0};

    void clear() {
        cleared.store(0, std::memory_order_release);
        clearRequested.store(1, std::memory_order_release);
    }
    bool wasCleared() const { return cleared.load(std::memory_order_acquire) != 0; }
    // Render thread: empties the line if asked to or while the graph switches state (then the
    // block's input should be silence too); true if it did.
    bool takeClear(DelayLine& line, bool switchingState) {
        if (clearRequested.exchange(0, std::memory_order_acq_rel) == 0 && !switchingState) return false;
        line.zeroLine();
        cleared.store(1, std::memory_order_release);
        return true;
    }
};

}  // namespace dsp
