// SPDX-License-Identifier: GPL-3.0-or-later
#include "RepeatedNote.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace repeated_note {

namespace {

// Reduces a rendered phrase to a peak and an RMS level per note, then judges the first note
// against the rest. A test places its key events with onFrame and offFrame, renders totalFrames,
// and passes the audio to levels and the result to firstNoteOutOfLine. Both the events and the
// measuring windows use the same rounding from seconds to frames, so a window opens exactly on its
// note's first frame.
int64_t frames(double seconds, double rate) { return static_cast<int64_t>(std::llround(seconds * rate)); }

// The finite floor for silence keeps minus infinity out of the range comparison and the printed
// text; 0.5 gives about -6.02 dB.
double decibels(double x) { return x > 0.0 ? 20.0 * std::log10(x) : -400.0; }

}  // namespace

int64_t onFrame(int n, double rate) { return frames(n * kPeriodSeconds, rate); }
int64_t offFrame(int n, double rate) { return frames(n * kPeriodSeconds + kHeldSeconds, rate); }
int64_t totalFrames(double rate) { return onFrame(kNotes, rate); }

std::vector<Level> levels(const std::vector<float>& stereo, double rate) {
    std::vector<Level> out;
    const size_t window = static_cast<size_t>(frames(kWindowSeconds, rate));
    for (int n = 0; n < kNotes; ++n) {
        const size_t from = 2 * static_cast<size_t>(onFrame(n, rate));
        // Indices count interleaved samples, two per frame: at 48000 Hz a window is 4800 frames,
        // or 9600 samples. A render that ends early shortens the window, and a note wholly past
        // the end reads as -400 dB.
        const size_t to = std::min(stereo.size(), from + 2 * window);
        double peak = 0.0, squares = 0.0;
        for (size_t i = from; i < to; ++i) {
            peak = std::max(peak, std::fabs(static_cast<double>(stereo[i])));
            squares += static_cast<double>(stereo[i]) * stereo[i];
        }
        const double rms = to > from ? std::sqrt(squares / static_cast<double>(to - from)) : 0.0;
        out.push_back({decibels(peak), decibels(rms)});
    }
    return out;
}

std::string firstNoteOutOfLine(const std::vector<Level>& levels) {
    // The range needs at least one later note; the non-empty text makes this count as a failure.
    if (levels.size() < 2) return "fewer than two notes";
    // Takes a pointer to member so that peak and RMS go through the same test. With later notes
    // between -12 and -10 dB, the first passes from -13.5 to -8.5 dB.
    auto outside = [&](double Level::*measure) {
        double lo = levels[1].*measure, hi = lo;
        for (size_t n = 2; n < levels.size(); ++n) {
            lo = std::min(lo, levels[n].*measure);
            hi = std::max(hi, levels[n].*measure);
        }
        const double first = levels[0].*measure;
        return first > hi + kToleranceDb || first < lo - kToleranceDb;
    };
    const bool peakOff = outside(&Level::peakDb), rmsOff = outside(&Level::rmsDb);
    if (!peakOff && !rmsOff) return {};
    std::string text = peakOff && rmsOff ? "peak and RMS" : peakOff ? "peak" : "RMS";
    text += " of the first note outside the later notes' range; peak/RMS dB of each note:";
    for (const Level& l : levels) {
        char part[48];
        std::snprintf(part, sizeof part, " %.2f/%.2f", l.peakDb, l.rmsDb);
        text += part;
    }
    return text;
}

}  // namespace repeated_note
