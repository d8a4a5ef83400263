// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// One synthesizer playing one score in fixed blocks, timed on the rendering thread's CPU clock:
// what the peer benches share.

#include <cstdint>
#include <vector>

#include "PeerScore.h"
#include "PeerSynth.h"

struct ScoreRender {
    double cpuSeconds = 0.0;
    double rms = 0.0;
};

// Plays `score` in blocks of `blockFrames`. The clock is read once per chunk of blocks and the
// host's main-thread work runs between chunks, off the clock.
ScoreRender renderScore(PeerSynth& synth, const PeerScore& score, uint32_t blockFrames);

double median(std::vector<double> v);
