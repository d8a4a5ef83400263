// SPDX-License-Identifier: GPL-3.0-or-later
#include "TrunkNode.h"

#include <cfloat>
#include <cmath>
#include <cstring>

#include "Dsp.h"
#include "Graph.h"
#include "Param.h"

namespace {
inline float laneSum(float4 v) { return (v[0] + v[1]) + (v[2] + v[3]); }

// The per-frame part of process: the volume, gains, the mix to the output lanes and the DC
// blocker, whose state it returns, and the sums of squares of the output's left and right lanes
// for the level. Two smoothers step every frame, hence the clones (see DSP_KERNEL_CLONES). The
// blocker's recursion is a chain of four dependent operations a frame; the volume's products and
// the level's sums are worked out beside it instead of in passes of their own.
//
// The blocker's floor: once its input is silent and its state below -120 dB, the state ends at
// an exact 0 on the next frame. It is taken every frame, so the blocker comes to its exact rest
// on the same frame however the blocks are cut; decaying to the float floor took the tail some
// ten seconds, in which the patch could not rest. While the input sounds the floor cannot act,
// so a block runs without it and notes beside the recursion whether each lane's input was ever
// exactly 0 and ever not; only a lane that went silent with a state to end, or had one, makes
// the block run again with the floor.
template <bool floored>
__attribute__((always_inline)) inline float4 mixFramesWith(dsp::OnePoleSmoother& polyGain, dsp::OnePoleSmoother& mute,
                                                           const float4* l, const float4* r, const float4* volume,
                                                           int connected, bool poly, float4 G, float4 s, float4* y,
                                                           int n, float& sumL, float& sumR, int4& silentSeen,
                                                           int4& soundSeen) {
    // A smoother at its target stays there exactly: with both settled the steps are left out.
    const bool settled = polyGain.atTarget() && mute.atTarget();
    float squaresL = 0.0f, squaresR = 0.0f;
    int4 silent{}, sound{};
    for (int i = 0; i < n; ++i) {
        if (!settled) {
            polyGain.step();
            mute.step();
        }
        const float gain = mute.value * polyGain.value;
        const float4 scaledL = l[i] * volume[i];
        const float4 scaledR = r[i] * volume[i];
        const float a = poly ? laneSum(scaledL) : scaledL[0];
        const float b = poly ? laneSum(scaledR) : scaledR[0];
        float4 x{};
        switch (connected) {
            case 1: x = dsp::splat(a * gain); break;
            case 2: x = dsp::splat(b * gain); break;
            case 3: x = float4{a * gain, b * gain, 0.0f, 0.0f}; break;
            default: break;
        }
        const int4 zero = x == float4{};
        int4 quiet{};
        if constexpr (floored) {
            quiet = zero & (dsp::vabs(s) < dsp::splat(1e-6f));
        } else {
            silent |= zero;
            sound |= ~zero;
        }
        const float4 v = (x - s) * G;
        // + 0 makes a zero output +0 whatever the sign of a silenced input (a muted or zero
        // volume), so a silent block is the same bits every time; other values are unchanged.
        const float4 out = x - (s + v) + dsp::splat(0.0f);
        y[i] = out;
        if constexpr (floored) {
            s = dsp::select(quiet, float4{}, s + v + v);
        } else {
            s = s + v + v;
        }
        squaresL += out[0] * out[0];
        squaresR += out[1] * out[1];
    }
    sumL = squaresL;
    sumR = squaresR;
    silentSeen = silent;
    soundSeen = sound;
    return s;
}

DSP_KERNEL_CLONES
float4 mixFrames(dsp::OnePoleSmoother& polyGain, dsp::OnePoleSmoother& mute, const float4* l, const float4* r,
                 const float4* volume, int connected, bool poly, float4 G, float4 s, float4* y, int n, float& sumL,
                 float& sumR) {
    const dsp::OnePoleSmoother polyGainBefore = polyGain, muteBefore = mute;
    int4 silent, sound;
    const float4 fast =
        mixFramesWith<false>(polyGain, mute, l, r, volume, connected, poly, G, s, y, n, sumL, sumR, silent, sound);
    // A lane whose input was 0 all block from a state of +0 stays +0 without the floor.
    const int4 stateHeld = (int4)s == int4{};
    if (!dsp::anyLane(silent & (sound | ~stateHeld))) return fast;
    polyGain = polyGainBefore;
    mute = muteBefore;
    return mixFramesWith<true>(polyGain, mute, l, r, volume, connected, poly, G, s, y, n, sumL, sumR, silent, sound);
}
}  // namespace

TrunkNode::TrunkNode(Graph* g, int port, int volume, int gate, float gain)
    : Node(g, "trunk", -1),
      dspGlobals(&g->globals),
      portIndex(port),
      volumePort(volume),
      gatePort(gate),
      polyGain(gain) {
    g->getPort(port + Left)->init(this, "left", port + Left, Port::Input, 0.0f);
    g->getPort(port + Right)->init(this, "right", port + Right, Port::Input, 0.0f);
    g->getPort(port + Out)->init(this, "out", port + Out, Port::Output, 0.0f);
    polyGainSmoother.init(dspGlobals, 1.0f, 0.0002f);
    muteSmoother.init(dspGlobals, 1.0f, 0.009f);
}

void TrunkNode::silence(bool mute) { muteRequest_.store(mute ? 0.0f : 1.0f, std::memory_order_relaxed); }

bool TrunkNode::isSilent() const { return muteReached_.load(std::memory_order_relaxed) == 0.0f; }

void TrunkNode::reset() {
    dcState = float4{};
    silentAtRest_ = false;  // said again by the next block
    polyGainSmoother.value = polyGainSmoother.target;
    gainPlaced_ = false;
    muteSmoother.value = muteSmoother.target = muteRequest_.load(std::memory_order_relaxed);
    muteReached_.store(muteSmoother.value, std::memory_order_relaxed);
    for (int k = 0; k < 4; ++k) warning[k] = settled[k] = 0;
    inputOnlySilence_ = 0.0f;
}

void TrunkNode::process() {
    const int n = globals->blockSize;
    // 1 Hz corner of the zero-delay one-pole.
    const float g = dspGlobals->piOverInternalRate;
    dcCoefficient = dsp::splat(g / (1.0f + g));

    Port& left = *graph->getPort(portIndex + Left);
    Port& right = *graph->getPort(portIndex + Right);
    Port& out = *graph->getPort(portIndex + Out);
    const int connected = (left.upstreamCount() > 0 ? 1 : 0) | (right.upstreamCount() > 0 ? 2 : 0);

    const float4* l = left.collect();
    const float4* r = right.collect();
    const float4* volume = graph->getPort(volumePort)->collect();

    const bool poly = isOperatingAsPoly();
    polyGainSmoother.target = poly ? polyGain : 1.0f;
    muteSmoother.target = muteRequest_.load(std::memory_order_relaxed);
    // The gain glides only under sound: from its first block (a new engine, or after a reset)
    // or while the output is fully muted (a preset switch), it starts on the mode's value, so a
    // first note is as loud as the ones after it.
    if (!gainPlaced_ || muteSmoother.value == 0.0f) polyGainSmoother.value = polyGainSmoother.target;
    gainPlaced_ = true;

    float4* y = out.signal;
    // Level: RMS of the left and right lanes over the block, smoothed across blocks.
    float sumL = 0.0f, sumR = 0.0f;
    const float4 s = mixFrames(polyGainSmoother, muteSmoother, l, r, volume, connected, poly, dcCoefficient, dcState,
                               y, n, sumL, sumR);
    // Never keep a NaN or inf that a bad input sample left behind. (A silent input ends the state
    // at 0 frame by frame; flushing small states here too would make the tail depend on where
    // the blocks end.)
    dcState = dsp::select(dsp::vabs(s) <= dsp::splat(FLT_MAX), s, float4{});
    muteReached_.store(muteSmoother.value, std::memory_order_relaxed);
    // Ending at an exact 0 with a silent last frame: the input is 0 (below the float floor at
    // most). The last frame, not the whole block, so that a rest check finds the same answer
    // however the host's buffers cut the blocks.
    silentAtRest_ = blockerResting() && n > 0 && std::memcmp(&y[n - 1], &dcState, sizeof dcState) == 0;
    meter(sumL, sumR, n);
}

bool TrunkNode::blockerResting() const {
    const float4 zero{};
    return std::memcmp(&dcState, &zero, sizeof zero) == 0;
}

void TrunkNode::meter(float sumL, float sumR, int n) {
    const float rms = n > 0 ? std::sqrt(std::fmax(sumL, sumR) / static_cast<float>(n)) : 0.0f;
    float level = 0.9f * graph->getCurrentLevelAtTrunk() + 0.1f * rms;
    // A block that was not finite counts as loud, and the level recovers from it; a fading level
    // ends at an exact zero.
    if (!(level <= FLT_MAX)) level = FLT_MAX;
    if (level < 1e-30f) level = 0.0f;
    graph->setCurrentLevelAtTrunk(level);

    // Silence warning: a voice whose gate is open and nothing has been heard since it opened.
    const float4 gates = graph->getPort(gatePort)->signal[0];
    for (int k = 0; k < 4; ++k) {
        const float gk = gates[k];
        bool test = true;
        if (gk == 0.0f) {
            settled[k] = 0;
        } else if (settled[k]) {
            test = false;
        }
        if (!test) continue;
        if (level >= 2e-6f) {
            warning[k] = 0;
            settled[k] = gk != 0.0f;
        } else {
            settled[k] = 0;
            warning[k] = warning[k] ? 1 : (gk != 0.0f);
        }
    }
    SilenceWarning w = SilenceWarning::NoGate;
    if (laneSum(gates) != 0.0f) {
        const bool silent = warning[0] || warning[1] || warning[2] || warning[3];
        w = silent ? SilenceWarning::Silent : SilenceWarning::Sounding;
    }
    // With no key held, a patch that reads the host's input is judged by it: sound going in and
    // none coming out for longer than any echo could take to arrive. Out is what reaches the host:
    // through this amplifier or straight through the audio bridge (as the effect's patch routes it).
    if (w == SilenceWarning::NoGate && graph->isInputSounding()) {
        if (level >= 2e-6f || graph->isBridgeOutputSounding()) {
            inputOnlySilence_ = 0.0f;
            w = SilenceWarning::Sounding;
        } else {
            inputOnlySilence_ += static_cast<float>(n) * dspGlobals->internalRateReciprocal;
            if (inputOnlySilence_ >= kSilentInputSeconds) w = SilenceWarning::SilentInput;
        }
    } else {
        inputOnlySilence_ = 0.0f;
    }
    graph->setSilenceWarning(w);
}

bool TrunkNode::atRest() const {
    if (!silentAtRest_ || !blockerResting()) return false;
    // The gains as process would leave them: on their targets, the targets as it would set them.
    if (!polyGainSmoother.atTarget() || polyGainSmoother.target != (isOperatingAsPoly() ? polyGain : 1.0f))
        return false;
    return muteSmoother.atTarget() && muteSmoother.target == muteRequest_.load(std::memory_order_relaxed);
}

void TrunkNode::passTime(int frames) {
    // A resting block's output is silent: the level falls and the silence warning reads the gates
    // as process would.
    meter(0.0f, 0.0f, frames);
}

bool TrunkNode::inputClosed(int portIndex_) const {
    if (portIndex_ != portIndex + Left && portIndex_ != portIndex + Right) return false;
    // Fully muted: every input sample is multiplied by an exact 0.
    if (muteSmoother.value == 0.0f && muteSmoother.atTarget() && muteRequest_.load(std::memory_order_relaxed) == 0.0f)
        return true;
    // A volume of exactly 0 all block, from settled parameters alone (a cable could move it).
    const Port& volume = *graph->getPort(volumePort);
    if (!volume.sources.empty() || volume.paramSources.empty()) return false;
    for (const Node* n : volume.paramSources) {
        const auto* p = static_cast<const Param*>(n);
        if (p->shouldStep() || p->ramping) return false;
    }
    const float4 zero{};
    for (int i = 0; i < globals->blockSize; ++i)
        if (!dsp::allLanes(volume.signal[i] == zero)) return false;
    return true;
}
