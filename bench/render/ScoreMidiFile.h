// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A score of the peer bench as a standard MIDI file, for corvan-render's --midi.

#include <string>

#include "PeerScore.h"

// Bytes of a format-0 file whose ticks are the score's frames at `rate` (120 beats a minute,
// rate / 2 ticks a beat): read back at that rate, every event lands on its own frame. The rate
// must be even and at most 65534 Hz (the file's tick count per beat is 15 bits).
std::string scoreMidiFile(const PeerScore& score, int rate);
