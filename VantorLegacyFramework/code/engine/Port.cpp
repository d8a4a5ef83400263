// SPDX-License-Identifier: GPL-3.0-or-later
#include "Port.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Graph.h"
#include "Node.h"
#include "Param.h"

namespace {
constexpr int kRing = kMaxBlockSize;

void zero(float4* block, int vectors) { std::memset(static_cast<void*>(block), 0, sizeof(float4) * vectors); }

}  // namespace

Port::Port() : ownBlocks_(std::make_unique<Blocks>()) {
    signal = ownBlocks_->signal;
    history = ownBlocks_->history;
    phase = ownBlocks_->phase;
}

Port::Port(Blocks* blocks) : signal(blocks->signal), history(blocks->history), phase(blocks->phase) {}

void Port::init(Node* owner, const std::string& name_, int index_, PortType type_, float impedance_) {
    _owner = owner;
    name = name_;
    index = index_;
    type = type_;
    impedance = impedance_;
    clear();
}

void Port::clear() {
    // Until the graph's first slice no node has written a block: they hold the zeros of their
    // pages, which wiring the patch then leaves untouched (and taking no memory).
    const bool written = !_owner || !_owner->graph || _owner->graph->blocksMayHoldSignal();
    if (written) zero(signal, kMaxBlockSize);
    // Only postProcess writes the history, and only while historyActive is set, which nothing
    // but clear resets: without it the history still holds the zeros of the last clear. Idle
    // nodes clear their outputs when they fall idle, so this halves what they write.
    if (historyActive) {
        zero(history, 2 * kMaxBlockSize);
        if (_owner && _owner->graph) _owner->graph->forgetHistoryReader(this);
    }
    if (written) zero(phase, kMaxBlockSize);
    lastPhase = float4{};
    historyPosition = 0;
    historyActive = false;
    settledLength = 0;
    heldLength = 0;
}

void Port::fillHeld(float4 v, int n) {
    // Compared bit for bit: +0 and -0 are different blocks, and a NaN equals its own bits.
    int from = 0;
    if (std::memcmp(&v, &held, sizeof v) == 0) {
        if (heldLength >= n) return;
        from = heldLength;
    }
    for (int i = from; i < n; ++i) signal[i] = v;
    held = v;
    heldLength = n;
}

void Port::scalingFactor(float f) {
    scalingFactorValue = f;
    scalingFactorSet = 1.0f;
}

void Port::clearScalingFactor() {
    scalingFactorSet = 0.0f;
    scalingFactorValue = 0.0f;
}

float Port::calcScalingFactor(const Port* source) const {
    if (scalingFactorSet != 0.0f) return scalingFactorValue;
    if (impedance != 0.0f && source->impedance != 0.0f) return impedance / (impedance + source->impedance);
    return 1.0f;
}

void Port::wire(Port& source) {
    if (source._owner && source._owner->isParam) {
        paramSources.push_back(source._owner);
    } else {
        sources.push_back(&source);
    }
    source.destinations.push_back(this);
    if (_owner) _owner->addedConnection(index, source.index);
    clear();
}

void Port::unwire(Port& source) {
    auto& d = source.destinations;
    d.erase(std::remove(d.begin(), d.end(), this), d.end());
    sources.erase(std::remove(sources.begin(), sources.end(), &source), sources.end());
    if (source._owner && source._owner->isParam) {
        paramSources.erase(std::remove(paramSources.begin(), paramSources.end(), source._owner), paramSources.end());
    }
    if (_owner) _owner->removedConnection(index, source.index);
    clear();
}

const float4* Port::readBlock() {
    if (_owner && _owner->processed) return signal;
    if (!historyActive) {
        historyActive = true;
        if (_owner && _owner->graph) _owner->graph->noteHistoryReader(this);
    }
    return history + historyPosition;
}

float4* Port::collectLength(int length, bool hostRate) {
    heldLength = 0;  // the block is collection's now
    int count = 0;
    const float explicitScale = scalingFactorSet != 0.0f ? scalingFactorValue : 0.0f;
    if ((type == Input || type == GateInput) && sources.empty() && paramSources.size() == 1) {
        // A knob at rest feeds the same constant block after block: fill it only when it changes.
        // Only for inputs: a node may collect into one of its outputs and rewrite the block there.
        auto* param = static_cast<Param*>(paramSources.front());
        if (param->settled()) {
            float c = param->getValue();
            if (explicitScale != 0.0f) c *= explicitScale;
            if (settledLength >= length && std::memcmp(&c, &settledConstant, sizeof c) == 0) return signal;
            const float4 v = float4Splat(c);
            for (int i = 0; i < length; ++i) signal[i] = v;
            settledConstant = c;
            settledLength = length;
            return signal;
        }
    }
    settledLength = 0;  // what follows overwrites the block
    for (Node* p : paramSources) {
        auto* param = static_cast<Param*>(p);
        if (hostRate) {
            param->collectBlock(count, signal, explicitScale);
        } else {
            param->collect(count, signal, explicitScale);
        }
    }
    const int upstream = upstreamCount();
    for (Port* source : sources) {
        const float scale = calcScalingFactor(source);
        const float4* block = source->readBlock();
        if (scale == 1.0f) {
            if (count == 0 && upstream == 1) return const_cast<float4*>(block);
            if (count == 0) {
                std::memcpy(static_cast<void*>(signal), block, sizeof(float4) * length);
            } else {
                for (int i = 0; i < length; ++i) signal[i] += block[i];
            }
        } else {
            const float4 s = float4Splat(scale);
            if (count == 0) {
                for (int i = 0; i < length; ++i) signal[i] = block[i] * s;
            } else {
                for (int i = 0; i < length; ++i) signal[i] += block[i] * s;
            }
        }
        ++count;
    }
    return signal;
}

float4* Port::collect() { return collectLength(_owner->globals->blockSize, false); }

float4* Port::collectBlock() { return collectLength(_owner->globals->hostFramesPerBlock, true); }

void Port::collectInBuffer(const Node* node, Port& port, float4* block) {
    const float explicitScale = port.scalingFactorSet != 0.0f ? port.scalingFactorValue : 0.0f;
    for (Node* p : port.paramSources) static_cast<Param*>(p)->collectInBuffer(block, explicitScale);
    const int length = node->globals->blockSize;
    for (Port* source : port.sources) {
        if (source->type != Output) continue;
        const float scale = port.calcScalingFactor(source);
        const float4* src = source->readBlock();
        if (scale == 1.0f) {
            for (int i = 0; i < length; ++i) block[i] += src[i];
        } else {
            const float4 s = float4Splat(scale);
            for (int i = 0; i < length; ++i) block[i] += src[i] * s;
        }
    }
}

float4 Port::collectOne() {
    float4 accumulator{};
    int count = 0;
    const float explicitScale = scalingFactorSet != 0.0f ? scalingFactorValue : 0.0f;
    for (Node* p : paramSources) static_cast<Param*>(p)->collectOne(count, accumulator, explicitScale);
    for (Port* source : sources) {
        const float4 x = source->signal[0] * float4Splat(calcScalingFactor(source));
        accumulator = count == 0 ? x : accumulator + x;
        ++count;
    }
    return accumulator;
}

int Port::previousBlockSize() const {
    // Before the first recomputation there is no previous block: take the current size.
    const DspGlobals* g = _owner ? _owner->globals : nullptr;
    if (!g) return kMaxBlockSize;
    const int prev = g->previousBlockSize > 0 ? g->previousBlockSize : g->blockSize;
    return std::clamp(prev, 1, kMaxBlockSize);
}

void Port::updateLastPhase() { lastPhase = phase[previousBlockSize() - 1]; }

namespace {
// Averages the per-frame phase advances of several sources, so the result advances at their
// mean rate and wraps at 1.
void averagePhases(const std::vector<Port*>& ports, float4 p, float4* out, int length) {
    const float4 inv = float4Splat(1.0f / static_cast<float>(ports.size()));
    const float4 one = float4Splat(1.0f);
    const float4 zero{};
    for (int i = 0; i < length; ++i) {
        for (const Port* s : ports) {
            float4 d = s->phase[i] - (i == 0 ? s->lastPhase : s->phase[i - 1]);
            d += d < zero ? one : zero;
            p += d * inv;
        }
        p -= p >= one ? one : zero;
        out[i] = p;
    }
}
}  // namespace

float4* Port::collectPhase() {
    updateLastPhase();
    if (sources.empty()) return _owner->graph->zeroBlock;
    if (sources.size() == 1) return sources.front()->phase;
    averagePhases(sources, lastPhase, phase, _owner->globals->blockSize);
    return phase;
}

float4* Port::collectPhaseWithBuffers(const Node* node, const float4*, float4* destination, float4 startPhase,
                                      const std::vector<Port*>& ports) {
    if (ports.empty()) return node->graph->zeroBlock;
    if (ports.size() == 1) return ports.front()->phase;
    averagePhases(ports, startPhase, destination, node->globals->blockSize);
    return destination;
}

void Port::postProcess() {
    if (!_owner || !historyActive) return;
    const int n = _owner->globals->blockSize;
    for (int i = 0; i < n; ++i) {
        history[historyPosition + i] = signal[i];
        history[(historyPosition + kRing + i) % (2 * kRing)] = signal[i];
    }
    historyPosition += n;
    if (historyPosition > kRing - 1) historyPosition -= kRing;
}

bool withinAbsoluteError(float a, float b, float tolerance) { return std::fabs(a - b) <= tolerance; }
