// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Measurements on rendered signals for module tests: level, frequency, spectrum bins.

#include <cstddef>
#include <vector>

namespace measure {

double rms(const std::vector<float>& x, size_t from = 0);
double peak(const std::vector<float>& x, size_t from = 0);
double mean(const std::vector<float>& x, size_t from = 0);
// Frequency in Hz from the mean spacing of rising zero crossings (interpolated), after `from`.
double zeroCrossingFrequency(const std::vector<float>& x, double sampleRate, size_t from = 0);
// Magnitude of the component at `hz` (Goertzel, Hann window), normalised so a full-scale sine
// gives about 1 (amplitude).
double toneAmplitude(const std::vector<float>& x, double sampleRate, double hz, size_t from = 0);
// Frequency of the largest spectral peak between lo and hi Hz, refined by parabolic interpolation.
double dominantFrequency(const std::vector<float>& x, double sampleRate, double lo, double hi, size_t from = 0);
// True when every sample is finite.
bool allFinite(const std::vector<float>& x);

}  // namespace measure
