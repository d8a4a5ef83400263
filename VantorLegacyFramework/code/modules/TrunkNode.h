// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The patch's output stage: master volume, the voice lanes folded into a stereo pair (lane 0
// left, lane 1 right), a 1 Hz DC blocker, the output level and the silence warning, and a
// smoothed mute for click-free preset changes.

#include <atomic>
#include <cstdint>

#include "Float4.h"
#include "Node.h"
#include "OnePoleSmoother.h"

class TrunkNode : public Node {
public:
    // Port offsets from `portIndex`.
    enum Ports { Left = 0, Right = 1, Out = 2 };
    // DC blocker.
    DspGlobals* dspGlobals;
    float4 dcState{};
    float4 dcCoefficient{};
    dsp::OnePoleSmoother polyGainSmoother;
    dsp::OnePoleSmoother muteSmoother;
    int portIndex;
    int volumePort;
    int gatePort;
    float polyGain;
    uint8_t warning[4] = {0, 0, 0, 0};  // lane silent since its gate opened
    uint8_t settled[4] = {0, 0, 0, 0};  // lane was heard since its gate opened: not tested again
    // How long the host's input may sound into the patch with nothing at the output before the
    // warning says so: longer than the delay's longest time.
    static constexpr float kSilentInputSeconds = 2.0f;

    TrunkNode(Graph* graph, int portIndex, int volumePort, int gatePort, float polyGain);
    void process() override;
    // The DC blocker at rest and the gains at their targets (a mute asked for stays asked for);
    // the next block places the polyphonic gain on the mode then in force.
    void reset() override;
    // At rest when the blocker sits at an exact 0 under a silent input and the gains are on their
    // targets; the level meter and the silence warning go on in passTime. The two signal inputs
    // close while the mute is fully down or the volume is an exact 0.
    bool atRest() const override;
    void passTime(int frames) override;
    bool inputClosed(int portIndex) const override;

    // Control side, any thread: only a float is written or read; the render thread takes the
    // request at its next block.
    void silence(bool mute);
    bool isSilent() const;
    // The mute's gain reached at the end of the last block (1 open, 0 silent; any thread).
    float muteLevel() const { return muteReached_.load(std::memory_order_relaxed); }

private:
    bool blockerResting() const;
    // The output level and the silence warning, from the block's sums of squares.
    void meter(float sumL, float sumR, int n);
    bool silentAtRest_ = false;
    float inputOnlySilence_ = 0.0f;  // seconds of input sounding and the output silent, no key held
    // The polyphonic gain has been placed on the mode's value: until the first block after
    // construction or a reset, the mode is not known (the patch is loaded after the node is made).
    bool gainPlaced_ = false;
    // The mute target asked for by silence() and the mute value reached at the end of the last
    // block; atomics so the control thread and the render thread never race on them.
    std::atomic<float> muteRequest_{1.0f};
    std::atomic<float> muteReached_{1.0f};
};
