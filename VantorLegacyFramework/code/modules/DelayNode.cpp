// SPDX-License-Identifier: GPL-3.0-or-later
#include "DelayNode.h"

#include <cstdint>

#include "Dsp.h"
#include "Graph.h"

DelayNode::DelayNode(Graph* g, int portIndex_) : Node(g, "delay", -1), kernel(&g->globals), portIndex(portIndex_) {
    port(In).init(this, "in", portIndex + In, Port::Input, 10000.0f);
    port(ClockSync).init(this, "clocksync", portIndex + ClockSync, Port::Input, 0.0f);
    port(Time).init(this, "time", portIndex + Time, Port::Input, 0.0f);
    port(Len).init(this, "len", portIndex + Len, Port::Input, 250.0f);
    port(Fed).init(this, "fed", portIndex + Fed, Port::Input, 1750.0f);
    port(Mix).init(this, "mix", portIndex + Mix, Port::Input, 1750.0f);
    port(Out).init(this, "out", portIndex + Out, Port::Output, 680.0f);
}

Port& DelayNode::port(int offset) const { return *graph->getPort(portIndex + offset); }

void DelayNode::reset() {
    kernel.zeroLine();
    kernel.wet = kernel.blockIn = kernel.blockOut = float4{};
    for (dsp::OnePoleSmoother* s : {&kernel.timeSmoother, &kernel.feedbackSmoother, &kernel.mixSmoother})
        s->value = s->target;
    kernel.placeAtTargets = true;
    quietFrames_ = kQuietCap;
    // A clear asked for before is done as well.
    clearRequested.store(0, std::memory_order_release);
    cleared.store(1, std::memory_order_release);
}

void DelayNode::process() {
    float4* in = port(In).collect();
    if (takeClear(kernel, graph->isSwitchingState())) {
        in = graph->zeroBlock;
        quietFrames_ = kQuietCap;
    }
    const float sync = port(ClockSync).collectOne()[0];
    float4* time = port(Time).collect();
    float4* fed = port(Fed).collect();
    float4* mix = port(Mix).collect();
    Port& lenPort = port(Len);
    float4* len = lenPort.upstreamConnected() ? lenPort.collect() : nullptr;
    const bool poly = isOperatingAsPoly();
    const int lengthBefore = kernel.length, dirtyBefore = kernel.dirtyEnd;
    kernel.process(
        {in, time, len, fed, mix, port(Out).signal, poly, sync, graph->getEffectiveTempo(), graph->isResting()});
    countQuietFrames(lengthBefore, dirtyBefore);
    lastInternalRate_ = globals->internalRate;
    lastHostRate_ = globals->hostRate;
    lastSynced_ = sync != 0.0f;
    lastTempo_ = graph->getEffectiveTempo();
    lastPoly_ = poly;
}

void DelayNode::countQuietFrames(int lengthBefore, int dirtyBefore) {
    const int n = globals->blockSize;
    const int length = kernel.length;
    // A new length may take in slots written long ago: count from here. Not when the line held
    // only zeros before the block (every slot of the old length written with zeros, none beyond
    // it written since the line was emptied), as it does when a host first runs the patch at a
    // rate other than the one it was loaded at: then only the block's own frames can sound.
    if (length != lengthBefore && !(quietFrames_ >= lengthBefore && dirtyBefore <= lengthBefore + 1)) {
        quietFrames_ = 0;
        return;
    }
    // From the block's last frame back to the last non-zero one: one look while the line sounds.
    // -0 counts as sound: read back, it could turn the output's sign. The block ended just
    // before the write position (which a new length may have moved to the start).
    const float4* line = kernel.line.get();
    const int looked = n < length ? n : length;
    for (int back = 0; back < looked; ++back) {
        int slot = kernel.writeIndex - 1 - back;
        if (slot < 0) slot += length;
        if (dsp::anyLane((int4)line[slot + 1] != 0)) {
            quietFrames_ = back;
            return;
        }
    }
    // Beyond the line's length, a block's zeros overwrite every slot.
    quietFrames_ = n >= length ? kQuietCap : (quietFrames_ < kQuietCap - n ? quietFrames_ + n : kQuietCap);
}

int DelayNode::readReach() const {
    // The kernel's own delays: at rest the smoother stands still, so its value is what every
    // frame of a resting block uses (tempo sync and poly averaging are in it already).
    const int length = kernel.length;
    const float4 D = kernel.timeScale() * kernel.timeSmoother.value;
    const float4 cap = dsp::vmin(D, kernel.depthCap());
    // A frame reads D - cap * s for s in [0, 1]: D at most, or D - cap with a negative cap.
    const float4 farthest = D - dsp::vmin(cap, float4{});
    float most = 0.0f;
    for (int k = 0; k < 4; ++k) {
        if (!(farthest[k] < static_cast<float>(length))) return length;
        if (farthest[k] > most) most = farthest[k];
    }
    // Two interpolated points (the frame d back and the one before) and a margin.
    constexpr int kMargin = 4;
    const int reach = static_cast<int>(most) + 1 + kMargin;
    return reach < length ? reach : length;
}

bool DelayNode::silentWithinReach() const {
    if (quietFrames_ < readReach()) return false;
    auto zero = [](float4 v) { return !dsp::anyLane((int4)v != 0); };
    return zero(kernel.wet) && zero(kernel.blockIn) && zero(kernel.blockOut);
}

bool DelayNode::inputClosed(int p) const {
    return (p == portIndex + Time || p == portIndex + Len) && silentWithinReach();
}

bool DelayNode::atRest() const {
    if (!silentWithinReach()) return false;
    // The time need not have arrived: at rest it stands still where it is.
    if (!kernel.feedbackSmoother.atTarget() || !kernel.mixSmoother.atTarget()) return false;
    // A clear due would be taken by the next block.
    if (clearRequested.load(std::memory_order_acquire) != 0 || graph->isSwitchingState()) return false;
    // Whatever sets the smoothers' targets or the line's length beside the inputs.
    if (globals->internalRate != lastInternalRate_ || globals->hostRate != lastHostRate_) return false;
    if (lastSynced_ && graph->getEffectiveTempo() != lastTempo_) return false;
    return isOperatingAsPoly() == lastPoly_;
}

void DelayNode::passTime(int frames) {
    // The write position moves; the modulation stands still at rest (see dsp::EchoDelay::process).
    // The zeros the kernel would write over these frames: older sound beyond the reach may still
    // lie there, and a longer time read later must find the line as processing left it.
    const int length = kernel.length;
    const int at = kernel.writeIndex;
    // Slots nothing wrote since the line was emptied hold zeros already and are not touched:
    // their pages cost no memory until the echo sounds there.
    if (quietFrames_ >= length) {
        // The whole line already holds the zeros they would be.
    } else if (frames >= length) {
        kernel.zeroSlots(0, length + 1);
    } else if (frames > 0) {
        const int first = at + frames <= length ? frames : length - at;
        kernel.zeroSlots(at + 1, first);
        if (first < frames) kernel.zeroSlots(1, frames - first);
        // The copy of the last frame, written with it.
        if (at + frames >= length) kernel.zeroSlots(0, 1);
    }
    if (length > 0) kernel.writeIndex = static_cast<int>((static_cast<int64_t>(at) + frames) % length);
    quietFrames_ = quietFrames_ < kQuietCap - frames ? quietFrames_ + frames : kQuietCap;
}
