// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The voltage-controlled four-pole low-pass: a transistor-ladder model, four one-pole stages in a
// loop closed through a saturator, with the loop's instantaneous feedback solved every sample.
//
// The model, per internal sample (T = 1 / internal rate, four voice lanes at once):
//
//   cutoff      fc = 8.175799 Hz x 2^(s / 12), s = the span's low bound + span x freq, held to the
//               span, then - 6 + 15 x control semitones; plus the drift (below) in Hz, held to
//               [0, 80 kHz]. 8.175799 Hz is note 0 of the MIDI scale.
//   stage gain  G = g / (1 + g), g = pi fc T: the trapezoidal (bilinear) one-pole's gain, with the
//               prewarped tan(pi fc T) taken at its small-angle value: the cutoff comes out
//               atan(pi fc T) / (pi T), a few per cent low at 20 kHz at 4x oversampling.
//   each stage  y = s + G (x - s), then s' = 2y - s (the trapezoidal integrator's state update).
//   resonance   k = 0.9 r^2 for the "regen" input r, faded in linearly below 400 Hz (x fc / 400);
//               the loop gain is K = 4k (a ladder self-oscillates at K = 4 with ideal stages).
//   drive       D = dither + 0.5 x dcblock(-(1 + k) x): the input, inverted, with a gain rising with
//               the resonance to make up the pass-band level the loop takes away.
//   loop        x1 = sat(D - K y4): the ladder's input is the drive minus the fourth stage's
//               output, through the saturator sat(u) = 2u / (1 + 0.32 u^2) with u held to
//               +-1/sqrt(0.32) = +-1.767767, where the curve peaks (so it stays monotonic).
//               y4 is affine in x1 (y4 = C + G^4 x1, C from the states alone), so each sample
//               solves I = L(I) = C + G^4 sat(D - K I): fixed-point passes from the previous
//               sample's y4, each pair accelerated with Aitken's delta-squared step, at most 8.
//   output      o = c / (1 + 0.32 c^2) for c = y4 held to +-1.767767 (the saturator at half gain),
//               then dcblock.
//   dcblock     x - lp(x) with lp a trapezoidal one-pole at 18.78 Hz (dcBlockerPiFc), before
//               and after the ladder.
//   drift       two smoothed random walks in Hz, each a target in [-1, 1] drawn afresh when its
//               phase wraps, followed by a one-pole: slow (a target every 2 s) and fast (45 targets
//               a second). Their coefficients, e^(-1.0001 / host rate) and e^(-12.700026 / host
//               rate), step once per internal frame: time constants of 1 s and 79 ms counted in
//               host frames, shorter by the oversampling factor in seconds. fc gets
//               1 + slow + fast Hz.
//   dither      +-1e-5 of white noise per lane (a 32-bit generator scaled by 2^-31 x 1e-5), which
//               keeps the loop out of denormals and is inaudible.
//   phase       in + 0.5 - 0.1125 r^2 + 0.25 h^3, h = 1 - log2(fc / 8.175799 Hz) / 11.25 held to
//               [0, 1] (11.25 octaves: the 20 kHz end of the middle span), wrapped into [0, 1).
//
// A filter given a master takes the master's cutoff and dither, so stacked ladders track each
// other exactly.

#include <cstdint>

#include "Dsp.h"
#include "DspGlobals.h"
#include "Float4.h"

namespace dsp {

// Trapezoidal one-pole low-pass; a DC blocker subtracts its output from its input.
struct LadderOnePole {
    float4 state{};
    float4 coefficient{};
};

// The ladder of one node: four voice lanes.
struct LadderFilter {
    // The rates the ladder runs at (block size, internal and host rate); the owner's, kept alive
    // by it.
    const DspGlobals* globals = nullptr;
    const LadderFilter* master = nullptr;
    float4 resolved{};  // the fourth stage's output of the previous frame: the solver's first guess
    float4 stage1{};
    float4 stage2{};
    float4 stage3{};
    float4 stage4{};
    // The ladder forms each frame's first solver terms from the frame before (see runLadder). What that needs of a block's last frame is kept for the next block's
    // first, so a frame is computed the same way wherever a block begins.
    bool carried = false;
    float4 carryQ1{}, carryQ2{}, carryQ3{}, carryQ4{};
    float4 carryA{}, carryC{};
    float4 carryG{}, carryG2{}, carryG3{}, carryG4{};
    LadderOnePole inputBlocker;
    LadderOnePole outputBlocker;
    float4 slowPhase{};
    float4 slowIncrement = dsp::splat(0.5f);
    float4 slowTarget{};
    float4 slowValue{};
    float slowCoefficient = 0.9999999f;
    float4 fastPhase{};
    float4 fastIncrement = dsp::splat(0.5f);
    float4 fastTarget{};
    float4 fastValue{};
    float fastCoefficient = 0.9999999f;
    uint4 ditherState{};
    alignas(64) float4 cutoffBuffer[kMaxBlockSize]{};  // Hz, per frame of the current block
    alignas(64) float4 ditherBuffer[kMaxBlockSize]{};
    // The drift's random source: the graph's filter generator, shared by its ladders only.
    DrandState* random = nullptr;
    // Per-frame values of the current block that the ladder's state does not feed back into.
    alignas(64) float4 stageGain[kMaxBlockSize]{};
    alignas(64) float4 loopGain[kMaxBlockSize]{};
    alignas(64) float4 driveBuffer[kMaxBlockSize]{};

    // One block. `phaseIn` and `phaseOut` may be null (no phase work then). lowBound and highBound
    // are the cutoff span in semitones above 8.175799 Hz.
    void process(float lowBound, float highBound, const float4* in, const float4* freq, const float4* regen,
                 const float4* control, float4* out, const float4* phaseIn, float4* phaseOut);

    // The ladder, its solver's carry and both DC blockers at rest; the drift runs on.
    void reset();

private:
    struct Block;
    struct Drift;
    // process() itself, in the kernel clones (DSP_KERNEL_CLONES): clang 14 names a cloned function
    // so that only its own file can call it.
    void processBlock(float lowBound, float highBound, const float4* in, const float4* freq, const float4* regen,
                      const float4* control, float4* out, const float4* phaseIn, float4* phaseOut);
    // The stages of process(), in order: the block's coefficients; the cutoff with its drift and
    // the dither (a master only); the per-frame gains and the drive; the drive's DC blocker; the
    // per-sample ladder and its solver, with the output stage.
    void setBlockCoefficients();
    void writeCutoffAndDither(const Block& b, Drift& drift);
    void writeGainsAndDrive(const Block& b);
    void blockDrive(const Block& b, float4& inState);
    void runLadder(const Block& b);
};

}  // namespace dsp
