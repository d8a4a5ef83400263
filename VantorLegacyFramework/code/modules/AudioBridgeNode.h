// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Where host audio meets the patch. The render side writes the host's two stereo buses into
// "from_portin" before each pass (lanes 0-1 bus 1, lanes 2-3 bus 2) and takes "to_portout" back
// afterwards. Inside the patch, "from_port0".."from_port3" carry the host channels and
// "to_port0".."to_port3" collect signals for the host; per bus a switch parameter chooses one
// stereo signal or two mono channels.

#include "Node.h"

class AudioBridgeNode : public Node {
public:
    int portIndex;
    int firstParam;  // node index of the bus 1 switch; the bus 2 switch follows it

    AudioBridgeNode(Graph* graph, int portIndex, int firstParam);
    void process() override;
    // At rest while it is unpatched, or while the host's input block for the coming pass is all
    // exact zeros (its own state, the heard-input flag, then holds).
    bool atRest() const override;

    // Offsets of the ports from portIndex.
    static constexpr int kToPort0 = 0;
    static constexpr int kToPortOut = 4;
    static constexpr int kFromPort0 = 5;
    static constexpr int kFromPortIn = 9;

    // The smallest input sample that counts as the host's audio sounding, and how long the input
    // counts as sounding after its last such sample (a pause between notes is not the input
    // stopping).
    static constexpr float kHeardInput = 2e-6f;
    static constexpr float kInputHoldSeconds = 0.5f;

    // A resting block: the input was silent all along, so its hold runs down.
    void passTime(int frames) override;

private:
    bool busIsStereo(int bus) const;
    bool listened() const;
    // Seconds since the input last sounded, while a cable reads it (from the hold on: silent).
    float sinceInputSounded_ = kInputHoldSeconds;
    // Seconds since the block sent to the host last sounded.
    float sinceOutputSounded_ = kInputHoldSeconds;
    void tellInputSounding(bool listening);
    void tellOutputSounding(bool sounded, int frames);
};
