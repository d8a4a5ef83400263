// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// One key struck again and again on a new instance, as the hosts' tests play it, and the level of
// each note's first 100 ms: the first note of a new instance must sound as the later ones do.
//
// What may still differ between notes of one patch is its own nature: oscillators run freely (two
// detuned ones beat slowly, and a new instance starts them in phase, where their sum is loudest)
// and drift, so each note meets them at another phase; in the default patch that alone moves a
// note's first 100 ms by several dB. The first note is held to the later notes' spread, widened
// by 1.5 dB; a state that only the first note met (a gain or an echo gliding in from where the
// engine was made, an arpeggio starting one note on) put it 3 to 7 dB above.

#include <cstdint>
#include <string>
#include <vector>

namespace repeated_note {

// Held 0.3 s, struck every 6 s: an echo of the factory presets has died away by then, and at
// 120 BPM 6 s is 48 sixteenths, so every note starts on the arpeggiator's grid as the first does.
constexpr double kHeldSeconds = 0.3;
constexpr double kPeriodSeconds = 6.0;
constexpr double kWindowSeconds = 0.1;
constexpr int kNotes = 7;
constexpr double kToleranceDb = 1.5;

// The frames at which note n (from 0) starts and ends.
int64_t onFrame(int n, double rate);
int64_t offFrame(int n, double rate);
// The frames the phrase takes: the last note and its period.
int64_t totalFrames(double rate);

struct Level {
    double peakDb;
    double rmsDb;
};

// Peak and RMS in dB over both channels of interleaved stereo, in each note's first 100 ms.
std::vector<Level> levels(const std::vector<float>& stereo, double rate);

// Empty when the first note's peak and RMS lie within the later notes' range widened by
// kToleranceDb, else what is off, with every note's levels.
std::string firstNoteOutOfLine(const std::vector<Level>& levels);

}  // namespace repeated_note
