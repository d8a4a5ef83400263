// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What corvan-render tells its user: a progress line on a terminal while a long render runs,
// and a one-line summary at the end.

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace render {

// Peak and RMS over everything rendered (both channels).
class LevelMeter {
public:
    void add(const float* interleaved, int64_t samples);
    double peak() const { return peak_; }
    double rms() const;
    bool finite() const { return finite_; }
    // Samples at or above full scale (either sign).
    int64_t clipped() const { return clipped_; }

private:
    double peak_ = 0.0;
    int64_t clipped_ = 0;
    double sumSquares_ = 0.0;
    int64_t samples_ = 0;
    bool finite_ = true;
};

// "-6.0 dBFS"; "-inf dBFS" for silence.
std::string decibelText(double level);

// "wrote OUT.wav: 8.00 s, 44100 Hz stereo float, peak -6.0 dBFS, RMS -20.1 dBFS, 35.2x real time"
std::string summaryLine(const std::string& path, double seconds, double sampleRate, const LevelMeter& meter,
                        double realTimeFactor);

// Output quieter than this counts as silent.
constexpr double kSilentPeakDecibels = -90.0;

// Warnings about the rendered level, one line each ("warning: ..."): silence, clipped samples.
std::vector<std::string> levelWarnings(const LevelMeter& meter);

// Rewrites one status line on the terminal, at most a few times a second and only once the
// render has run for a while; silent when the stream is not a terminal.
class ProgressLine {
public:
    ProgressLine(FILE* stream, bool isTerminal, double totalSeconds);
    void update(double renderedSeconds);
    // Clears the line if one was shown.
    void finish();

private:
    using Clock = std::chrono::steady_clock;
    FILE* stream_;
    bool enabled_;
    double total_;
    Clock::time_point start_;
    Clock::time_point lastShown_;
    bool shown_ = false;
};

}  // namespace render
