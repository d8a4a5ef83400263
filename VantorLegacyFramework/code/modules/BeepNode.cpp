// SPDX-License-Identifier: GPL-3.0-or-later
#include "BeepNode.h"

#include <cmath>

#include "Dsp.h"
#include "Graph.h"

BeepNode::BeepNode(Graph* g, int portIndex_) : Node(g, "beep", -1), portIndex(portIndex_) {
    port(In).init(this, "in", portIndex + In, Port::Input, 0.0f);
    port(Bypass).init(this, "bypass", portIndex + Bypass, Port::Input, 0.0f);
    port(Out).init(this, "out", portIndex + Out, Port::Output, 0.0f);
}

Port& BeepNode::port(int offset) const { return *graph->getPort(portIndex + offset); }

// The counter and beat belong to the render thread; a call from another thread only leaves a
// command, so it can never be half-overwritten by a block in flight. The last call wins.
void BeepNode::play() {
    command_.store(graph->isArpOn() ? PlayAfterLeadBeat : PlayFromZero, std::memory_order_release);
}

void BeepNode::stop() { command_.store(Stop, std::memory_order_release); }

void BeepNode::process() {
    const int command = command_.exchange(None, std::memory_order_acq_rel);
    if (command == PlayFromZero || command == PlayAfterLeadBeat) {
        playing = true;
        counter = 0;
        beat = command == PlayAfterLeadBeat ? -1 : 0;
    } else if (command == Stop) {
        playing = false;
    }

    // No eco skip: "out" is the patch's final output, which the render side reads directly, so it
    // never has a downstream connection; skipping would silence the product once eco mode is on.
    Port& out = port(Out);
    const int n = globals->hostFramesPerBlock;
    const float4* in = port(In).collectBlock();
    if (port(Bypass).collectOne()[0] != 0.0f || !graph->getRecorderBeep() || !playing) {
        dsp::copyBlock(out.signal, in, n);
        return;
    }

    const double rate = globals->hostRate;
    // Half a beat in samples; held to a sane range so that a near-zero tempo cannot overflow.
    const double halfBeat = rate * 30.0 / static_cast<double>(graph->getEffectiveTempo());
    const int half = halfBeat < 1.0 ? 0 : (halfBeat > 1e8 ? 100000000 : static_cast<int>(halfBeat));
    if (counter < 0 || counter >= half || beat < 0) graph->adaptLeadInsForSync(beat, counter);

    const int clickLength = static_cast<int>(rate * 0.02);
    for (int i = 0; i < n; ++i) {
        const int h = counter;
        float click = 0.0f;
        if (h >= 0 && h < half && beat >= 0 && h < clickLength) {
            const double p = beat % 4 != 0 ? rate / 700.0 : (beat == startBeat ? rate / 2940.0 : rate / 1400.0);
            const float period = static_cast<float>(std::trunc(p));
            // A buzzing ramp of +-0.1: the low bits of the sample count under the pitch mask.
            if (period >= 1.0f) click = static_cast<float>(h & static_cast<int>(p)) * 0.2f / period - 0.1f;
        }
        out.signal[i] = in[i] + float4{click, click, 0.0f, 0.0f};
        counter = h + 1;
        if (h >= 2 * half) {
            ++beat;
            counter = 0;
        }
    }
}

bool BeepNode::atRest() const { return !playing && command_.load(std::memory_order_acquire) == None; }
