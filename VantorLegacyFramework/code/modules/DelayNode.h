// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Four-lane modulated delay with saturating, DC-blocked feedback, an optional tempo-synced time
// and a dry/wet mix. Lanes 0 and 2 delay by half the time of lanes 1 and 3, and lane 1's
// feedback returns into lanes 0 and 1 (lane 2's into 2 and 3), so the echoes alternate between
// the stereo sides.

#include <atomic>
#include <memory>

#include "Dsp.h"
#include "Float4.h"
#include "Node.h"
#include "OnePoleSmoother.h"

class Graph;
class Port;

// The line shared by the delay and the bender: up to 1.4 s at the highest internal rate,
// allocated once with the node, read at fractional delays with linear interpolation. Frame k of
// the line is stored at line[k + 1], and line[0] repeats frame length - 1: the interpolation's
// second point is then always the slot before the first one, with no wrap of its own.
struct DelayLine {
    static constexpr int kFrames = 537600;

    float maxTime = 1.4f;
    int length = 1;
    std::unique_ptr<float4[]> line;
    int writeIndex = 0;

    DelayLine();
    void zeroLine();
    // Usable length for the internal rate in force; keeps the write position inside it.
    void updateLength(float internalRate);
    void write(float4 frame) { writeAt(line.get(), length, writeIndex, frame); }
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

struct delay : DelayLine {
    Graph* graph = nullptr;
    float4 lfoPhase{};
    float4 wet{};
    float4 lfoRate{0.14732806f, 0.112006165f, 0.08839683f, 0.12584272f};
    float modDepth = 0.036883168f;
    float4 blockIn{};
    float4 blockOut{};
    OnePoleSmoother timeSmoother;
    OnePoleSmoother feedbackSmoother;
    OnePoleSmoother mixSmoother;
    // The next block starts the smoothers on its first frame's targets instead of gliding there:
    // set when the delay is made (before the patch gives it its settings) and by a reset, while
    // the line is empty, so the first note meets the echo a later one meets.
    bool placeAtTargets = true;

    explicit delay(Graph* graph);
    // Whether settled blocks whose delays lie in [2, length - 1) take two frames a step: set where
    // the processor has eight-lane registers (AVX2), since builds for older processors spell the
    // eight-lane operations out lane by lane. Both ways give the same values; tests switch it to
    // compare them.
    static bool twoFrameLoop;
    // One block; len may be null.
    void process(float4* in, float4* timeIn, float4* len, float4* fed, float4* mixIn, float4* out, bool poly,
                 float sync);
    // Sets the smoothed time, feedback and mix at once, skipping their glide.
    void cook(float time, float feedback, float mix);
    // Each lane's delay in frames for a smoothed time of 1: lanes 0 and 2 delay by half.
    float4 timeScale() const {
        const float half = static_cast<float>(length / 2 - 1), full = static_cast<float>(length - 1);
        return float4{half, full, half, full};
    }
    // How far the modulation pulls each lane's delay in, at most (held to the delay itself).
    float4 depthCap() const { return modDepth * float4{1200.0f, 912.3f, 720.0f, 1025.0f}; }
};

class DelayNode : public Node, public LineClearRequest {
public:
    enum Ports { In = 0, ClockSync = 1, Time = 2, Len = 3, Fed = 4, Mix = 5, Out = 6, PortCount = 7 };

    delay kernel;
    int portIndex;

    DelayNode(Graph* graph, int portIndex);

    void process() override;
    // The line empty and the feedback path at rest; the smoothed time, feedback and mix jump to
    // their targets, those of the next block's first frame.
    void reset() override;
    // At rest once every frame the current time and modulation can read back holds zeros, the
    // feedback path and the wet signal are zero and the smoothers have arrived: the output then
    // holds the dry signal while only the modulation oscillators and the write position move,
    // and the line takes the zeros written over it, which passTime() does as well. Older frames
    // may still sound: reaching them takes a longer time, a parameter change that wakes the patch.
    bool atRest() const override;
    void passTime(int frames) override;
    // Its modulation stands still at rest (see delay::process), so a partial rest runs it.
    bool holdsStillAtRest() const override { return true; }

private:
    Port& port(int offset) const;
    // Counts the frames written since the last one that was not all +0, from the block just
    // written at `start` onwards.
    void countQuietFrames(int start, int lengthBefore);
    // How many frames back from the one it writes the next block may read, at most: the longest
    // delay the smoothed time and the modulation reach, the interpolation's second point and a
    // margin; the line's length if that is not a number.
    int readReach() const;

    // Frames written since the last non-zero one, held at kQuietCap; at readReach() or more
    // nothing the delay reads sounds, at the line's length or more the line is all zeros.
    static constexpr int kQuietCap = DelayLine::kFrames;
    int quietFrames_ = kQuietCap;
    // What the last block ran with, beyond its inputs: a change moves the smoothers' targets or
    // the line's length.
    float lastInternalRate_ = 0.0f;
    float lastHostRate_ = 0.0f;
    float lastTempo_ = 0.0f;
    bool lastSynced_ = false;
    bool lastPoly_ = false;
};

namespace delaymath {
// Clamp in which NaN falls to the lower bound, so a broken control cannot poison a smoother.
inline float clampSafe(float v, float lo, float hi) { return v > lo ? (v < hi ? v : hi) : lo; }
// -120 dBFS. What recirculates (the wet signal read back, the feedback high-pass) is +0 below
// it, frame by frame: an echo tail then falls silent a few echoes after it is inaudible, on the
// same frame whatever the host's buffers, instead of decaying for tens of seconds towards the
// denormal floor, and the delay can rest once its line holds only the silent input's zeros.
inline float4 quietFloor(float4 x) { return dsp::select(dsp::vabs(x) < dsp::splat(1e-6f), float4{}, x); }
// The feedback high-pass's own term, B times its last output: dropped once that output is below
// the floor, so the filter ends at +0 when nothing else comes in. The test reads the last output,
// not the new one, so it runs beside the recursion instead of lengthening it.
inline float4 feedbackTerm(float4 B, float4 last) {
    return dsp::select(dsp::vabs(last) < dsp::splat(1e-6f), float4{}, B * last);
}
}  // namespace delaymath
