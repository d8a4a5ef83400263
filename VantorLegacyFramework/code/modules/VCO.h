// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The oscillator kernel shared by VCONode, VCO2Node, VCO3Node and LFONode: the pitch law
// (8.175799 Hz x 2^octaves), analogue-style drift, the phase accumulator, the waveform shapes and
// the band-limiting of their discontinuities. Each node class owns one kernel record and calls
// its own kernel operation once a block.

#include "Dsp.h"
#include "DspGlobals.h"
#include "Float4.h"

class Graph;
class Port;

// Small shape and level differences between oscillators of the same class. Any int value is
// representable; values other than 0 and 1 act as 2 in processVCO, and processVCO3 writes
// nothing for values outside 0 to 2.
enum VCONodeVariation : int { VCONodeVariation0 = 0, VCONodeVariation1 = 1, VCONodeVariation2 = 2 };

struct VCO {
    // Frames the strong-sync delay line can hold. The classic 1024 frames are enough up to a host
    // rate of 132.3 kHz with 256-frame blocks; the extra room keeps the delay right up to about
    // 660 kHz (beyond that the delay is shortened rather than written past the line).
    static constexpr int kSyncDelayCapacity = 4096;
    static constexpr int kSyncDelayFrames = 1024;

    DspGlobals* globals;
    float driftAmount;
    float4 syncPrevious{};
    float4 runningPhase{};
    // Slow drift generator: a new random target every 4 s, followed by a one-pole.
    float4 slowPhase{};
    float4 slowIncrement;
    float4 slowTarget{};
    float4 slowValue{};
    float slowCoefficient = 0.9999999f;
    // Fast drift generator: the same, 90 new targets a second.
    float4 fastPhase{};
    float4 fastIncrement;
    float4 fastTarget{};
    float4 fastValue{};
    float fastCoefficient = 0.9999999f;
    float driftRate = 0.0f;  // the host rate the two coefficients above were worked out for (0: none)
    // AC coupler of the "acmod" input (one-pole high-pass at 5 Hz).
    float4 acState{};
    float4 acCoefficient{};
    // Whether the kernel writes the outputs' phases: the graph's phasesInUse, which the owning
    // node copies in before every kernel call (the graph's value at construction until then).
    bool phaseTracking;
    // The drift's random source, shared by every oscillator of the graph. Each oscillator takes
    // its draws a grid of kDriftGrid internal samples at a time (two steps a frame), on the
    // graph's render clock: the draws of a frame then do not depend on how blocks were cut.
    static constexpr int kDriftGrid = kMaxBlockSize;
    dsp::DrandState* random;
    uint4 gridSeed{};       // the shared source's state where this oscillator's grid began
    int64_t gridIndex = -1;  // which grid that was (-1: none yet)
    // The frequency of the pitch last turned into one (pitch x 12, coarse factor), kept from
    // block to block.
    float4 pitchV12{};
    float4 pitchFrequency{};
    float pitchCoarse = 0.0f;
    bool pitchValid = false;
    // Each frame's phase and edge increment of the block being worked out (processVCO).
    alignas(64) float4 blockPhase[kMaxBlockSize];
    alignas(64) float4 blockIncrement[kMaxBlockSize];

    VCO(Graph* graph, float driftAmount);

    // Draws slowPhase, then fastPhase (two steps of the shared random source).
    void drawDriftPhases();

    void processVCO(VCONodeVariation variation, float range, float semi, const float4* in, const float4* acmod,
                    const float4* dcmod, const float4* width, float syncMode, const float4* syncDelayed,
                    const float4* syncPhase, Port* sin, Port* tri, Port* saw, Port* sqr);
    void processVCO2(float coarseFactor, float range, float semi, const float4* in, const float4* freq,
                     float clampPoint, const float4* width, const float4* syncDelayed, Port* sin, Port* tri, Port* saw,
                     Port* sqr);
    void processVCO3(VCONodeVariation variation, float range, float semi, const float4* in, int wave, Port* out,
                     Port* outctl);
    void processLFO(float semitones, int wave, Port* out);

    // Whether processVCO's sawtooth and pulse loops take two frames a step: set where the processor
    // has eight-lane registers (AVX2), since the baseline build spells the eight-lane operations out
    // lane by lane. Both ways give the same values; tests switch it to compare them.
    static bool twoFrameWaves;

    // One frame of the band-limited pulse: 2 while phase < width (clamped to [0, 1]), else 0.
    static float4 _sqr(float4 phase, float4 dt, float4 invDt, float4 width);

    // Pushes one collected "sync" block into a strong-sync delay line (kSyncDelayCapacity
    // frames), so that the kernel reads it hostFramesPer256Reference frames late from frames 0
    // to B - 1.
    static void advanceSyncDelayLine(float4* line, const float4* sync, const DspGlobals& globals);

private:
    void setBlockDriftSettings();
    // processVCO() itself, in the kernel clones (DSP_KERNEL_CLONES): clang 14 names a cloned
    // function so that only its own file can call it.
    void processVCOBlock(VCONodeVariation variation, float range, float semi, const float4* in, const float4* acmod,
                         const float4* dcmod, const float4* width, float syncMode, const float4* syncDelayed,
                         const float4* syncPhase, Port* sin, Port* tri, Port* saw, Port* sqr);
    // processVCO2() itself, in the kernel clones likewise.
    void processVCO2Block(float coarseFactor, float range, float semi, const float4* in, const float4* freq,
                          float clampPoint, const float4* width, const float4* syncDelayed, Port* sin, Port* tri,
                          Port* saw, Port* sqr);
};
