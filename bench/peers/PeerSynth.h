// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// One synthesizer of the peer bench, as its host drives it: a stereo output rendered block by
// block, with the score's MIDI of each block.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "PeerScore.h"

class PeerSynth {
public:
    virtual ~PeerSynth() = default;
    // Renders `frames` frames from `blockStart` on; `events` are the score's events of this block
    // (absolute frames, in time order).
    virtual void block(int64_t blockStart, uint32_t frames, const ScoreEvent* events, size_t count, float* left,
                       float* right) = 0;
    // What a host does off the render thread between runs of blocks (not timed).
    virtual void idle() {}
};

// Makes a fresh instance at the given rate and block size; null with the reason when it cannot.
using PeerFactory = std::function<std::unique_ptr<PeerSynth>(double rate, uint32_t maxFrames, std::string* why)>;
