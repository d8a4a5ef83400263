// SPDX-License-Identifier: GPL-3.0-or-later
#include "PeerScore.h"

#include <algorithm>
#include <cmath>

namespace {

void addNote(PeerScore& score, int64_t on, int64_t off, uint8_t note, uint8_t velocity) {
    if (on >= score.frames) return;
    score.events.push_back({on, {0x90, note, velocity}});
    if (off < score.frames) score.events.push_back({off, {0x80, note, 0}});
}

// Am F C G, as pads: the busy sequence's bars and the sparse score's chords.
constexpr uint8_t kChords[4][4] = {{57, 60, 64, 69}, {53, 57, 60, 65}, {48, 52, 55, 60}, {55, 59, 62, 67}};

void sortEvents(PeerScore& score) {
    // A note-off sorts before a note-on at the same frame, so a repeated key is struck again.
    std::stable_sort(score.events.begin(), score.events.end(), [](const ScoreEvent& a, const ScoreEvent& b) {
        if (a.frame != b.frame) return a.frame < b.frame;
        return (a.bytes[0] & 0xF0) == 0x80 && (b.bytes[0] & 0xF0) != 0x80;
    });
}

}  // namespace

PeerScore PeerScore::heldChord(double rate, double seconds) {
    PeerScore score;
    score.name = "held chord";
    score.frames = static_cast<int64_t>(std::llround(rate * seconds));
    for (uint8_t note : {36, 43, 48, 52, 55, 59, 62, 67}) addNote(score, 0, score.frames, note, 100);
    sortEvents(score);
    return score;
}

PeerScore PeerScore::busySequence(double rate, double seconds) {
    PeerScore score;
    score.name = "busy sequence";
    score.frames = static_cast<int64_t>(std::llround(rate * seconds));
    const double beat = rate * 60.0 / 120.0;
    auto at = [&](double beats) { return static_cast<int64_t>(std::llround(beats * beat)); };
    // A four-bar progression, one chord a bar.
    const auto& chords = kChords;
    const uint8_t roots[4] = {33, 29, 36, 31};
    const int bars = static_cast<int>(std::ceil(seconds * 120.0 / 60.0 / 4.0));
    for (int bar = 0; bar < bars; ++bar) {
        const uint8_t* chord = chords[bar % 4];
        const double start = 4.0 * bar;
        // Pads: the whole bar, released a 16th early so the next chord starts from a release.
        for (int k = 0; k < 4; ++k) addNote(score, at(start), at(start + 3.75), chord[k], 70);
        // Arpeggio: 16 sixteenths up and down the chord over two octaves, each held an eighth of
        // a beat shorter than its step.
        const uint8_t up[8] = {chord[0], chord[1], chord[2], chord[3], static_cast<uint8_t>(chord[0] + 12),
                               static_cast<uint8_t>(chord[1] + 12), static_cast<uint8_t>(chord[2] + 12),
                               static_cast<uint8_t>(chord[3] + 12)};
        for (int step = 0; step < 16; ++step) {
            const int i = step < 8 ? step : 15 - step;
            const double t = start + 0.25 * step;
            addNote(score, at(t), at(t + 0.125), static_cast<uint8_t>(up[i] + 12), static_cast<uint8_t>(step % 4 == 0 ? 110 : 85));
        }
        // Bass: eighth notes on the root, the offbeats an octave up.
        for (int step = 0; step < 8; ++step) {
            const double t = start + 0.5 * step;
            addNote(score, at(t), at(t + 0.4), static_cast<uint8_t>(roots[bar % 4] + (step % 2 ? 12 : 0)), 100);
        }
    }
    sortEvents(score);
    return score;
}

PeerScore PeerScore::silence(double rate, double seconds) {
    PeerScore score;
    score.name = "silence";
    score.frames = static_cast<int64_t>(std::llround(rate * seconds));
    return score;
}

PeerScore PeerScore::sparseChords(double rate, double seconds) {
    PeerScore score;
    score.name = "sparse chords";
    score.frames = static_cast<int64_t>(std::llround(rate * seconds));
    const auto at = [&](double s) { return static_cast<int64_t>(std::llround(s * rate)); };
    for (int k = 0; 8.0 * k < seconds; ++k)
        for (uint8_t note : kChords[k % 4]) addNote(score, at(8.0 * k), at(8.0 * k + 1.5), note, 90);
    sortEvents(score);
    return score;
}
