// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The echo module (the model is dsp::EchoDelay's): its ports, clearing the line on request, and
// when the echo is at rest.

#include "EchoDelay.h"
#include "Float4.h"
#include "Node.h"

class Graph;
class Port;

class DelayNode : public Node, public dsp::LineClearRequest {
public:
    enum Ports { In = 0, ClockSync = 1, Time = 2, Len = 3, Fed = 4, Mix = 5, Out = 6, PortCount = 7 };

    dsp::EchoDelay kernel;
    int portIndex;

    DelayNode(Graph* graph, int portIndex);

    void process() override;
    // The line empty and the feedback path at rest; the smoothed time, feedback and mix jump to
    // their targets, those of the next block's first frame.
    void reset() override;
    // The line sized for the rate (dsp::DelayLine::reserveFor).
    void prepareForRate(float internalRate) override { kernel.reserveFor(internalRate); }
    // At rest once every frame the current time and modulation can read back holds zeros, the
    // feedback path and the wet signal are zero and the feedback and mix smoothers have arrived:
    // the output then holds the dry signal, the time and the modulation stand still (see
    // dsp::EchoDelay::process), only the write position moves, and the line takes the zeros
    // written over it, which passTime() does as well. Older frames may still sound: reaching
    // them takes a longer time, which the patch only reaches awake.
    bool atRest() const override;
    void passTime(int frames) override;
    // The time and its modulation input, while nothing the delay can read back sounds and its
    // loop is silent: what moves the time is not heard then, and at rest the time stands still.
    bool inputClosed(int port) const override;
    // Its modulation stands still at rest (see dsp::EchoDelay::process), so a partial rest runs it.
    bool holdsStillAtRest() const override { return true; }

private:
    Port& port(int offset) const;
    // Counts the frames written since the last one that was not all +0, after a block that
    // ended at the write position; the line's length and written extent before the block.
    void countQuietFrames(int lengthBefore, int dirtyBefore);
    // How many frames back from the one it writes the next block may read, at most: the longest
    // delay the smoothed time and the modulation reach, the interpolation's second point and a
    // margin; the line's length if that is not a number.
    int readReach() const;
    // Nothing within the reach sounds, and the feedback path and the wet signal are zero.
    bool silentWithinReach() const;

    // Frames written since the last non-zero one, held at kQuietCap; at readReach() or more
    // nothing the delay reads sounds, at the line's length or more the line is all zeros.
    static constexpr int kQuietCap = dsp::DelayLine::kFrames;
    int quietFrames_ = kQuietCap;
    // What the last block ran with, beyond its inputs: a change moves the smoothers' targets or
    // the line's length.
    float lastInternalRate_ = 0.0f;
    float lastHostRate_ = 0.0f;
    float lastTempo_ = 0.0f;
    bool lastSynced_ = false;
    bool lastPoly_ = false;
};
