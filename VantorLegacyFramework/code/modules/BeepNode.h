// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The looper's metronome: while the looper counts in, adds short buzzing clicks on every beat
// to the signal passing through (base-rate blocks, after the down-sampler): a higher click on
// each bar start and the highest on the beat where recording begins.

#include <atomic>

#include "Node.h"

class Port;

class BeepNode : public Node {
public:
    enum Ports { In = 0, Bypass = 1, Out = 2, PortCount = 3 };

    // Render-thread state.
    bool playing = false;
    int beat = 0;     // current beat of the count-in
    int counter = 0;  // host samples into the beat
    int startBeat = 4;
    int portIndex;

    BeepNode(Graph* graph, int portIndex);

    // Callable from any thread (the looper's operations): start or end the count-in clicks.
    // The render thread takes the latest call up at its next block.
    void play();
    void stop();

    void process() override;
    // At rest while it neither clicks nor has a command waiting: the input then passes through.
    bool atRest() const override;

private:
    enum Command { None = 0, PlayFromZero = 1, PlayAfterLeadBeat = 2, Stop = 3 };
    Port& port(int offset) const;

    std::atomic<int> command_{None};
};
