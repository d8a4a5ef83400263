// SPDX-License-Identifier: GPL-3.0-or-later
#include "AudioBridgeNode.h"

#include <cmath>
#include <string>

#include "Dsp.h"
#include "Graph.h"
#include "Param.h"

namespace {
// Passes audio between the host and the patch: each block, process() spreads the host's four
// channels over the "from" ports, folds the "to" ports into one four-lane block and soft-clips it
// for the host. Two counters hold the seconds since input and output last sounded, and the tell
// methods turn them into flags on the graph. While atRest() lets the node be skipped, passTime()
// must run those counters on, or the flags would stay set after the sound has stopped.
inline float laneSum(float4 v) { return (v[0] + v[1]) + (v[2] + v[3]); }
}  // namespace

AudioBridgeNode::AudioBridgeNode(Graph* g, int port, int param)
    : Node(g, "audiobridge", -1), portIndex(port), firstParam(param) {
    for (int k = 0; k < 4; ++k) {
        g->getPort(port + kToPort0 + k)->init(this, "to_port" + std::to_string(k), port + kToPort0 + k, Port::Input,
                                              0.0f);
    }
    g->getPort(port + kToPortOut)->init(this, "to_portout", port + kToPortOut, Port::Output, 0.0f);
    for (int k = 0; k < 4; ++k) {
        g->getPort(port + kFromPort0 + k)
            ->init(this, "from_port" + std::to_string(k), port + kFromPort0 + k, Port::Output, 0.0f);
    }
    g->getPort(port + kFromPortIn)->init(this, "from_portin", port + kFromPortIn, Port::Input, 0.0f);
}

// Takes bus 0 or 1. Only a switch value of exactly 1 means stereo.
bool AudioBridgeNode::busIsStereo(int bus) const {
    Node* node = graph->getNode(firstParam + bus);
    // A missing switch counts as mono rather than being read through a wrong type.
    if (!node || !node->isParam) return false;
    return static_cast<Param*>(node)->getValue() == 1.0f;
}

void AudioBridgeNode::process() {
    const int n = globals->blockSize;
    Port& out = *graph->getPort(portIndex + kToPortOut);
    Port* to[4];
    Port* from[4];
    bool patched = false;
    // Within process() this local hides the member function listened(), which makes the same test
    // for passTime().
    bool listened = false;
    for (int k = 0; k < 4; ++k) {
        to[k] = graph->getPort(portIndex + kToPort0 + k);
        from[k] = graph->getPort(portIndex + kFromPort0 + k);
        listened = listened || from[k]->downstreamConnected();
        patched = patched || to[k]->upstreamConnected() || listened;
    }
    // With no cable reading the input, the hold is used up at once, so a cable added later starts
    // from silent until a loud enough sample arrives.
    if (!listened) sinceInputSounded_ = kInputHoldSeconds;
    if (isDynamicProcessingAllowed() && !patched) {
        graph->setInputSounding(false);
        tellOutputSounding(false, n);
        // Held, so the block is not written again and the host's side sees it holds silence.
        out.fillHeld(float4{}, n);
        return;
    }
    // The block is written afresh below, so a held mark left by an earlier unpatched pass must go
    // first.
    out.forgetHeld();
    const float4* t[4];
    for (int k = 0; k < 4; ++k) t[k] = to[k]->collect();
    const float4* h = graph->getPort(portIndex + kFromPortIn)->signal;
    // Whether the input sounds, for the silence warning of a patch that reads it.
    bool sounded = false;
    for (int i = 0; listened && !sounded && i < n; ++i)
        for (int k = 0; k < 4; ++k)
            if (std::fabs(h[i][k]) >= kHeardInput) sounded = true;
    if (sounded) {
        sinceInputSounded_ = 0.0f;
    } else if (sinceInputSounded_ < kInputHoldSeconds) {
        // Counts up in block lengths and stops once past the hold: at 48000 Hz, 64 frames add
        // about 1.33 ms, so the 0.5 s run out after about 375 silent blocks.
        sinceInputSounded_ += static_cast<float>(n) * globals->internalRateReciprocal;
    }
    tellInputSounding(listened);
    const bool stereo1 = busIsStereo(0);
    const bool stereo2 = busIsStereo(1);
    const bool poly = isOperatingAsPoly();

    float4* y = out.signal;
    float4* f0 = from[0]->signal;
    float4* f1 = from[1]->signal;
    float4* f2 = from[2]->signal;
    float4* f3 = from[3]->signal;
    for (int i = 0; i < n; ++i) {
        const float4 hi = h[i];
        float4 o{};
        // Stereo puts the same pair on both ports and adds the two inputs lane by lane: 0.2 and
        // 0.3 in lane 0 send 0.5 to the host's first channel.
        if (stereo1) {
            f0[i] = f1[i] = float4{hi[0], hi[1], 0.0f, 0.0f};
            const float4 s = t[0][i] + t[1][i];
            o[0] = s[0];
            o[1] = s[1];
        } else if (poly) {
            // In poly mode each mono channel keeps its own lane, and on the way out all four
            // voices are summed, so lanes of 0.1, 0.2, 0.3 and 0.1 send 0.7.
            f0[i] = float4{hi[0], 0.0f, 0.0f, 0.0f};
            f1[i] = float4{0.0f, hi[1], 0.0f, 0.0f};
            o[0] = laneSum(t[0][i]);
            o[1] = laneSum(t[1][i]);
        } else {
            // Outside poly mode a mono signal lives in lane 0 alone, and the other lanes of the
            // "to" ports are not read.
            f0[i] = float4{hi[0], 0.0f, 0.0f, 0.0f};
            f1[i] = float4{hi[1], 0.0f, 0.0f, 0.0f};
            o[0] = t[0][i][0];
            o[1] = t[1][i][0];
        }
        if (stereo2) {
            f2[i] = f3[i] = float4{0.0f, 0.0f, hi[2], hi[3]};
            const float4 s = t[2][i] + t[3][i];
            o[2] = s[2];
            o[3] = s[3];
        } else if (poly) {
            f2[i] = float4{0.0f, 0.0f, hi[2], 0.0f};
            f3[i] = float4{0.0f, 0.0f, 0.0f, hi[3]};
            o[2] = laneSum(t[2][i]);
            o[3] = laneSum(t[3][i]);
        } else {
            f2[i] = float4{hi[2], 0.0f, 0.0f, 0.0f};
            f3[i] = float4{hi[3], 0.0f, 0.0f, 0.0f};
            o[2] = t[2][i][0];
            o[3] = t[3][i][0];
        }
        y[i] = o;
    }
    // Clips in place, so the test below measures the samples the host gets, not the sums before
    // clipping.
    dsp::softClipBlock(y, y, n);
    // What reaches the host, for the silence warning of a patch whose sound leaves here.
    bool sent = false;
    for (int i = 0; !sent && i < n; ++i)
        for (int k = 0; k < 4; ++k)
            if (std::fabs(y[i][k]) >= kHeardInput) sent = true;
    tellOutputSounding(sent, n);
}

// One loud block restarts the hold, and silent ones run it down. The flag is published on every
// call, as it also has to drop when the hold ends.
void AudioBridgeNode::tellOutputSounding(bool sounded, int frames) {
    if (sounded) {
        sinceOutputSounded_ = 0.0f;
    } else if (sinceOutputSounded_ < kInputHoldSeconds) {
        sinceOutputSounded_ += static_cast<float>(frames) * globals->internalRateReciprocal;
    }
    graph->setBridgeOutputSounding(sinceOutputSounded_ < kInputHoldSeconds);
}

bool AudioBridgeNode::listened() const {
    for (int k = 0; k < 4; ++k)
        if (graph->getPort(portIndex + kFromPort0 + k)->downstreamConnected()) return true;
    return false;
}

void AudioBridgeNode::tellInputSounding(bool listening) {
    graph->setInputSounding(listening && sinceInputSounded_ < kInputHoldSeconds);
}

void AudioBridgeNode::passTime(int frames) {
    const bool listening = listened();
    // Follows the same steps as process() for a silent input, so the flag falls at the same moment
    // whether blocks are rendered or skipped.
    if (!listening) {
        sinceInputSounded_ = kInputHoldSeconds;
    } else if (sinceInputSounded_ < kInputHoldSeconds) {
        sinceInputSounded_ += static_cast<float>(frames) * globals->internalRateReciprocal;
    }
    tellInputSounding(listening);
    // A resting block sends the host silence.
    tellOutputSounding(false, frames);
}

bool AudioBridgeNode::atRest() const {
    bool patched = false;
    for (int k = 0; k < 4 && !patched; ++k)
        patched = graph->getPort(portIndex + kFromPort0 + k)->downstreamConnected() ||
                  graph->getPort(portIndex + kToPort0 + k)->upstreamConnected();
    if (isDynamicProcessingAllowed() && !patched) return true;
    // The host's block changes every pass, so it is read whole; +0 only, as a -0 would change the
    // bits of what the bridge passes on.
    const float4* h = graph->getPort(portIndex + kFromPortIn)->signal;
    // Gathers the raw bits of every lane and frame. A -0 has its sign bit set (0x80000000) and so
    // prevents rest, though it would compare equal to 0 as a float.
    int4 bits{};
    for (int i = 0; i < globals->blockSize; ++i) bits |= (int4)h[i];
    return !dsp::anyLane(bits != int4{});
}
