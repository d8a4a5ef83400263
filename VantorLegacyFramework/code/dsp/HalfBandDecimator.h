// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Decimation by 2 or 4 through linear-phase half-band FIR stages, the Live quality's output
// stage. A half-band filter's every other tap is zero and its centre is 1/2, so a stage costs one
// multiply-add per non-zero tap pair at the output rate. The taps are a Kaiser-windowed sinc cut
// at a quarter of the stage's input rate:
// - 2 to 1 (the last stage): 143 taps, flat within 0.0002 dB to 20 kHz and at least 95 dB down
//   above 24 kHz at a 44.1 kHz output;
// - 4 to 2 (the first stage at 4x): 31 taps, at least 95 dB down above 64.2 kHz at 176.4 kHz,
//   the band that would fold below 24 kHz at 88.2 kHz; everything between is the last stage's.
// Latency: 34.5 output frames at 2x, 36.25 at 4x.

#include <array>

#include "Dsp.h"

namespace dsp {

class HalfBandStage {
public:
    static constexpr int kMaxPairs = 36;
    static constexpr int kMaxInput = 256;  // the engine's largest block

    // `pairs` non-zero taps on each side of the centre, `beta` the Kaiser window's shape.
    HalfBandStage(int pairs, double beta);
    // Reads 2 n frames of `in`, writes n frames of `out` (which may be `in`).
    void process(const float4* in, float4* out, int n);
    void reset();
    // Every remembered frame (the last output's whole window) is the same: a steady input
    // decimates to the last output again and the history stays as it is.
    bool steady() const;
    int pairs() const { return pairs_; }
    float tap(int i) const { return taps_[static_cast<size_t>(i)]; }
    // The stage's gain at `f` cycles per input sample, from its taps.
    double response(double f) const;

private:
    int pairs_;
    int span_;  // 4 pairs: frames remembered from earlier blocks, the last output's window
    std::array<float, kMaxPairs> taps_{};
    alignas(16) std::array<float4, 4 * kMaxPairs + kMaxInput> line_{};
};

class HalfBandDecimator {
public:
    // factor 2 or 4.
    explicit HalfBandDecimator(int factor);
    // Reads factor n frames of `in`, writes n frames of `out` (which may be `in`).
    void process(const float4* in, float4* out, int n);
    void reset();
    bool steady() const;
    int factor() const { return factor_; }
    // The whole decimator's gain at `hz` for an output rate of `hostRate`, aliases left out.
    double response(double hz, double hostRate) const;

private:
    int factor_;
    HalfBandStage first_;  // 4 to 2, run only at 4x
    HalfBandStage last_;   // 2 to 1
};

}  // namespace dsp
