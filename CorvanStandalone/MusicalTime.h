// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The musical time of one audio cycle, as the desktop program's device hands it to the audio
// unit's transport-state and musical-context blocks (the blocks a plug-in host gives; the
// arpeggiator and the beat-synced modules follow them).
//
// The device fills one per cycle on the render thread: first from its own transport (JACK's,
// when the device plays on JACK; nothing on the other APIs), then a second source set with
// SoundDeviceStandalone::setMusicalTimeSource (a shared-tempo session) may change it. Whatever
// the sources leave is made sane (sanitize()) before the unit reads it.

#include <cmath>
#include <cstdint>

struct MusicalTime {
    // The engine's tempo range (the toolbar's and the MIDI clock's).
    static constexpr double kMinTempo = 20.0;
    static constexpr double kMaxTempo = 360.0;

    // The transport: `hasTransport` when one answers. `rolling` while it plays; `changed` when it
    // started, stopped or jumped since the previous cycle; `samplePosition` is the cycle's first
    // frame on the transport's timeline.
    bool hasTransport = false;
    bool rolling = false;
    bool changed = false;
    double samplePosition = 0.0;

    // Bars and beats: `hasTempo` only when a source knows them (a JACK timebase master, a
    // shared-tempo session); else the engine keeps its own tempo and beat. Beats are counted as the
    // source counts them (JACK: in the signature's note value, as its tempo is).
    bool hasTempo = false;
    double tempo = 120.0;       // beats a minute
    double numerator = 4.0;     // beats a bar
    int64_t denominator = 4;    // the note value of a beat
    double beat = 0.0;          // beats from the timeline's start to the cycle's first frame
    double barStartBeat = 0.0;  // the beat of the current bar's first beat
    int64_t framesToNextBeat = 0;

    // A tempo in the engine's range; false for NaN (no tempo to speak of). 0, negative, infinite
    // or absurd tempos come out at the nearest end of the range.
    static bool clampTempo(double bpm, double* out) {
        if (std::isnan(bpm)) return false;
        *out = bpm < kMinTempo ? kMinTempo : bpm > kMaxTempo ? kMaxTempo : bpm;
        return true;
    }

    // What a source may have left absurd: the tempo into the engine's range (a NaN tempo drops the
    // bars and beats), a time signature of at least one beat of a note value 1..64, finite beats.
    void sanitize() {
        if (hasTempo && !clampTempo(tempo, &tempo)) hasTempo = false;
        if (hasTempo) {
            if (!(numerator >= 1.0) || !std::isfinite(numerator)) numerator = 4.0;
            if (denominator < 1 || denominator > 64) denominator = 4;
            if (!std::isfinite(beat)) beat = 0.0;
            if (!std::isfinite(barStartBeat) || barStartBeat > beat) barStartBeat = beat;
            if (framesToNextBeat < 0) framesToNextBeat = 0;
        }
        if (!std::isfinite(samplePosition) || samplePosition < 0.0) samplePosition = 0.0;
    }
};
