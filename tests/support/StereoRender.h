// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What the plug-in host tests read from a render, as their hosts return it: interleaved stereo
// samples. One channel, a stretch of it, how far two renders differ, the pitch of a steady tone
// and the notes of a sequence.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

#include "Signal.h"

inline std::vector<float> channel(const std::vector<float>& stereo, int c) {
    std::vector<float> mono(stereo.size() / 2);
    for (size_t i = 0; i < mono.size(); ++i) mono[i] = stereo[2 * i + static_cast<size_t>(c)];
    return mono;
}

inline std::vector<float> slice(const std::vector<float>& x, size_t from, size_t to) {
    to = std::min(to, x.size());
    return from < to ? std::vector<float>(x.begin() + static_cast<long>(from), x.begin() + static_cast<long>(to))
                     : std::vector<float>{};
}

// Renders of different lengths differ without limit.
inline double maxDifference(const std::vector<float>& a, const std::vector<float>& b) {
    if (a.size() != b.size()) return INFINITY;
    double d = 0.0;
    for (size_t i = 0; i < a.size(); ++i) d = std::max(d, std::fabs(static_cast<double>(a[i]) - b[i]));
    return d;
}

// The fundamental of a steady tone: the largest spectral peak from an octave and a third below to
// an octave and a third above `expected`, so a note an octave off shows as such.
inline double fundamental(const std::vector<float>& mono, double rate, double expected) {
    return measure::dominantFrequency(mono, rate, expected / 2.5, expected * 2.5);
}

// Notes of a sequenced instrument: rises of the 5 ms peak envelope past half its maximum, each
// counted once until the level has fallen below 30 % again.
inline int countOnsets(const std::vector<float>& mono, double rate) {
    const size_t window = static_cast<size_t>(rate * 0.005);
    std::vector<double> envelope;
    for (size_t i = 0; i + window <= mono.size(); i += window) {
        double m = 0.0;
        for (size_t k = i; k < i + window; ++k) m = std::max(m, std::fabs(static_cast<double>(mono[k])));
        envelope.push_back(m);
    }
    const double top = envelope.empty() ? 0.0 : *std::max_element(envelope.begin(), envelope.end());
    int onsets = 0;
    bool high = false;
    for (size_t i = 1; i < envelope.size(); ++i) {
        if (!high && envelope[i] > 0.5 * top && envelope[i] > 1.5 * envelope[i - 1]) {
            ++onsets;
            high = true;
        } else if (high && envelope[i] < 0.3 * top) {
            high = false;
        }
    }
    return onsets;
}
