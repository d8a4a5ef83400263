// SPDX-License-Identifier: GPL-3.0-or-later
#include "Signal.h"

#include <algorithm>
#include <cmath>

namespace measure {

// Measures level, offset and pitch of a sample buffer from index `from` to its end, keeping no
// state between calls. Pitch can be had in two ways: by timing rising crossings of the mean, or by
// scanning a range with a windowed single-frequency probe, which toneAmplitude also uses. The
// measures that take a start index return 0 when it is at or past the end.
double rms(const std::vector<float>& x, size_t from) {
    double s = 0.0;
    size_t n = 0;
    for (size_t i = from; i < x.size(); ++i, ++n) s += static_cast<double>(x[i]) * x[i];
    return n ? std::sqrt(s / static_cast<double>(n)) : 0.0;
}

double peak(const std::vector<float>& x, size_t from) {
    double p = 0.0;
    // A NaN sample is passed over, because std::max keeps p when the comparison fails; allFinite
    // is what detects one.
    for (size_t i = from; i < x.size(); ++i) p = std::max(p, std::fabs(static_cast<double>(x[i])));
    return p;
}

double mean(const std::vector<float>& x, size_t from) {
    double s = 0.0;
    size_t n = 0;
    for (size_t i = from; i < x.size(); ++i, ++n) s += x[i];
    return n ? s / static_cast<double>(n) : 0.0;
}

double zeroCrossingFrequency(const std::vector<float>& x, double sampleRate, size_t from) {
    // Without removing the mean, a wave riding on a large offset would never change sign.
    const double m = mean(x, from);
    double first = -1.0, last = -1.0;
    int crossings = 0;
    for (size_t i = from + 1; i < x.size(); ++i) {
        const double a = x[i - 1] - m, b = x[i] - m;
        // Only rising crossings count, and a sample exactly on the mean counts once, as the end of
        // a rise.
        if (a < 0.0 && b >= 0.0) {
            // Interpolates between the two samples: a = -0.25 and b = 0.75 put the crossing 0.25
            // past i - 1. The divisor can't be zero, since a < 0 <= b.
            const double t = static_cast<double>(i - 1) + a / (a - b);
            if (first < 0.0) first = t;
            last = t;
            ++crossings;
        }
    }
    if (crossings < 2) return 0.0;
    // N crossings enclose N - 1 periods: 11 crossings over 1000 samples at 48000 Hz give 480 Hz.
    return sampleRate * (crossings - 1) / (last - first);
}

namespace {
double goertzel(const std::vector<float>& x, double sampleRate, double hz, size_t from) {
    const size_t n = x.size() > from ? x.size() - from : 0;
    if (n == 0) return 0.0;
    const double w = 2.0 * M_PI * hz / sampleRate;
    const double c = 2.0 * std::cos(w);
    double s1 = 0.0, s2 = 0.0, windowSum = 0.0;
    for (size_t i = 0; i < n; ++i) {
        // The Hann window limits leakage from other tones when the buffer doesn't hold whole
        // cycles.
        const double hann = 0.5 - 0.5 * std::cos(2.0 * M_PI * static_cast<double>(i) / static_cast<double>(n));
        windowSum += hann;
        const double s0 = x[from + i] * hann + c * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    const double re = s1 - s2 * std::cos(w), im = s2 * std::sin(w);
    // Dividing by the window's sum undoes its gain, and the 2 restores the half of a real sine
    // that lies at the negative frequency, so a sine of amplitude 0.5 reads about 0.5. A constant
    // at 0 Hz would read double.
    return 2.0 * std::sqrt(re * re + im * im) / windowSum;
}
}  // namespace

double toneAmplitude(const std::vector<float>& x, double sampleRate, double hz, size_t from) {
    return goertzel(x, sampleRate, hz, from);
}

double dominantFrequency(const std::vector<float>& x, double sampleRate, double lo, double hi, size_t from) {
    const size_t n = x.size() > from ? x.size() - from : 0;
    if (n < 16) return 0.0;
    const double bin = sampleRate / static_cast<double>(n);
    double best = 0.0, bestHz = lo;
    // Half-bin steps fall well inside the Hann window's main lobe, so a tone isn't missed between
    // probes. Each probe reads the whole buffer, so a wide range on a long one is slow.
    for (double f = lo; f <= hi; f += bin * 0.5) {
        const double a = goertzel(x, sampleRate, f, from);
        if (a > best) best = a, bestHz = f;
    }
    // Parabolic refinement around the best probe.
    const double step = bin * 0.1;
    const double a0 = goertzel(x, sampleRate, bestHz - step, from), a1 = best,
                 a2 = goertzel(x, sampleRate, bestHz + step, from);
    // Vertex of the parabola through three probes: 0.8, 1.0 and 0.9 give d = -0.3 and move the
    // result up by a sixth of a step. A zero d, as in silence, returns bestHz, which is then still
    // `lo`.
    const double d = a0 - 2.0 * a1 + a2;
    return d != 0.0 ? bestHz + step * 0.5 * (a0 - a2) / d : bestHz;
}

// True for an empty buffer.
bool allFinite(const std::vector<float>& x) {
    return std::all_of(x.begin(), x.end(), [](float v) { return std::isfinite(v); });
}

}  // namespace measure
