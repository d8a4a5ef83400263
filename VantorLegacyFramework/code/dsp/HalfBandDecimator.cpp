// SPDX-License-Identifier: GPL-3.0-or-later
#include "HalfBandDecimator.h"

#include <cmath>
#include <cstring>

namespace dsp {

namespace {

double besselI0(double x) {
    double sum = 1.0, term = 1.0;
    for (int k = 1; k < 60; ++k) {
        const double h = x / (2.0 * k);
        term *= h * h;
        sum += term;
        if (term < sum * 1e-17) break;
    }
    return sum;
}

// The stage's kernel: y[m] = x[c] / 2 + sum_i taps[i] (x[c - 2i - 1] + x[c + 2i + 1]) with
// c = 2 m + 2 pairs + 1; the window of y[m] begins at line[2 m + 2].
DSP_KERNEL_CLONES
void halfBand(const float4* line, float4* out, int n, const float* taps, int pairs) {
    const int centre = 2 * pairs + 1;
    const float4 half = splat(0.5f);
    for (int m = 0; m < n; ++m) {
        const float4* x = line + 2 * m + centre;
        float4 acc = half * x[0];
        for (int i = 0; i < pairs; ++i) acc += splat(taps[i]) * (x[-2 * i - 1] + x[2 * i + 1]);
        out[m] = acc;
    }
}

}  // namespace

HalfBandStage::HalfBandStage(int pairs, double beta) : pairs_(pairs), span_(4 * pairs) {
    const double centre = 2.0 * pairs - 1.0;  // the outermost non-zero tap
    for (int i = 0; i < pairs; ++i) {
        const double k = 2.0 * i + 1.0;
        const double r = k / centre;
        const double window = besselI0(beta * std::sqrt(1.0 - r * r)) / besselI0(beta);
        taps_[static_cast<size_t>(i)] = static_cast<float>(std::sin(M_PI * k / 2.0) / (M_PI * k) * window);
    }
}

void HalfBandStage::process(const float4* in, float4* out, int n) {
    // The line holds span_ earlier frames, then this block's 2 n.
    std::memcpy(line_.data() + span_, in, sizeof(float4) * 2 * static_cast<size_t>(n));
    halfBand(line_.data(), out, n, taps_.data(), pairs_);
    std::memmove(line_.data(), line_.data() + 2 * n, sizeof(float4) * static_cast<size_t>(span_));
}

void HalfBandStage::reset() { line_.fill(float4{}); }

bool HalfBandStage::steady() const {
    for (int i = 1; i < span_; ++i)
        if (std::memcmp(&line_[static_cast<size_t>(i)], &line_[0], sizeof(float4)) != 0) return false;
    return true;
}

double HalfBandStage::response(double f) const {
    double sum = 0.5;
    for (int i = 0; i < pairs_; ++i)
        sum += 2.0 * static_cast<double>(taps_[static_cast<size_t>(i)]) * std::cos(2.0 * M_PI * f * (2.0 * i + 1.0));
    return sum;
}

HalfBandDecimator::HalfBandDecimator(int factor) : factor_(factor), first_(8, 9.5), last_(36, 9.5) {}

void HalfBandDecimator::process(const float4* in, float4* out, int n) {
    if (factor_ == 4) {
        first_.process(in, out, 2 * n);
        last_.process(out, out, n);
    } else {
        last_.process(in, out, n);
    }
}

void HalfBandDecimator::reset() {
    first_.reset();
    last_.reset();
}

// At 4x the first stage's steady output is what fills the last stage's history.
bool HalfBandDecimator::steady() const { return (factor_ != 4 || first_.steady()) && last_.steady(); }

double HalfBandDecimator::response(double hz, double hostRate) const {
    const double last = last_.response(hz / (2.0 * hostRate));
    return factor_ == 4 ? last * first_.response(hz / (4.0 * hostRate)) : last;
}

}  // namespace dsp
