// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The scores every synthesizer of the peer bench plays, the same MIDI for each.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

// One MIDI message at an absolute frame of the score.
struct ScoreEvent {
    int64_t frame = 0;
    std::array<uint8_t, 3> bytes{};
};

struct PeerScore {
    std::string name;
    int64_t frames = 0;
    std::vector<ScoreEvent> events;  // in time order; note-offs before note-ons at one frame

    // An eight-note chord struck at the start and held to the end.
    static PeerScore heldChord(double rate, double seconds);
    // Pads (a four-note chord a bar), a 16th-note arpeggio over two octaves and an 8th-note
    // bass line, at 120 beats a minute, all on channel 1.
    static PeerScore busySequence(double rate, double seconds);
    // No note at all: what a synthesizer costs while it waits in a host.
    static PeerScore silence(double rate, double seconds);
    // A four-note chord held 1.5 s every 8 s (the busy sequence's progression, one chord each
    // time): mostly waiting, with a release tail after each chord.
    static PeerScore sparseChords(double rate, double seconds);
};
