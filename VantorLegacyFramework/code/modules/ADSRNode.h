// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Four-voice attack-decay-sustain-release envelope module (the model is dsp::Envelope's): one
// envelope per voice lane, opened by its gate and trigger inputs plus the keyboard's.

#include <atomic>
#include <string>

#include "Envelope.h"
#include "Float4.h"
#include "Node.h"

struct DspGlobals;
class Port;

using ADSRNodeVariation = dsp::EnvelopeCurve;

class ADSRNode : public Node {
public:
    enum Ports { Att = 0, Dec = 1, Rel = 2, Sus = 3, Gate = 4, Trigger = 5, Out = 6, GateOut = 7, PortCount = 8 };
    // Full-scale level of "p_out".
    static constexpr float kOutputScale = 6.7951f;

    dsp::Envelope kernel;
    int portIndex;
    int gatePort;
    int triggerPort;
    int routingParam;
    float4 lastGate{};
    float4 lastTrigger{};

    ADSRNode(Graph* graph, const std::string& name, ADSRNodeVariation variation, int portIndex, int gatePort,
             int triggerPort, int routingParam);

    void process() override;

    // Control side, callable from any thread: a quick release of every lane, taken up by the
    // render thread at its next block, and whether every lane has died away (as of the last
    // block rendered).
    void notesOff();
    bool isGateClosed() const;
    // Every lane idle at 0 at once, as after construction.
    void reset() override;
    // Idle: every lane released to a level that stays put, no gate or trigger, no quick stop
    // asked for. Nothing moves at rest, so passTime has nothing to do.
    bool atRest() const override;

    void noteOn(int lane);
    void noteOff(int lane);
    void retrig(int lane);

private:
    Port& port(int offset) const;
    void publishGate();

    std::atomic<bool> notesOffRequested_{false};
    std::atomic<bool> gateClosed_{true};
    Node* routing_ = nullptr;
    bool routingResolved_ = false;
};
