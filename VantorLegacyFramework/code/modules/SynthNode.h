// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The patch's player: consumes the synth-message queue (voice requests to the keyboard, MIDI
// output requests to Midi) and, once per block, runs the arpeggiator and turns the four voices'
// state into control signals: pitch in volts per octave, gate, trigger, velocity, aftertouch, the
// two wheels, two ribbons and glide.

#include <cstdint>

#include "Float4.h"
#include "Node.h"

class ArpParameters;
class KeyBoard;
class ModularVoiceExpressionGroup;
class Param;
class Port;

class SynthNode : public Node {
public:
    // Port offsets from portIndex.
    enum PortOffset {
        kPitch = 0,
        kGate = 1,
        kTrigger = 2,
        kPitchWheel = 3,
        kModWheel = 4,
        kVelocity = 5,
        kAftertouch = 6,
        kRibbon1 = 7,
        kRibbon1Gate = 8,
        kRibbon2 = 9,
        kRibbon2Gate = 10,
        kGlide = 11,
        kVolume = 12,
        kPortCount = 13
    };
    static constexpr int kCVParams = 6;

    float referencePitch;  // the note that sounds as 0 V; also the voices' starting pitch
    Param* modWheel;       // borrowed
    Param* pitchWheel;     // borrowed
    Param* cvParams[kCVParams];  // borrowed; targets of the control-voltage parameter messages
    int portIndex;
    int ribbonOnOffNode;   // node index of the parameter switching both ribbons off, -1 none
    int ribbonSelectNode;  // node index of the parameter scaling ribbon 1, -1 none
    KeyBoard* keyboard;                             // owned
    ModularVoiceExpressionGroup* expressionGroup;  // owned

    SynthNode(Graph* graph, ArpParameters* arpParameters, float referencePitch, int portIndex, int nodeIndex,
              Param* modWheel, Param* pitchWheel, Param** cvParams, float expressionScale, int ribbonOnOffNode,
              int ribbonSelectNode);
    ~SynthNode() override;

    // One queued record, on the render thread while the graph drains its queue.
    void onMessage(uint64_t time, int type, int data, float a, float b) override;
    using Node::onMessage;
    void process() override;
    // Every key and voice let go, gates and triggers closed and the expression at rest at once;
    // the pitch stays where it was (a resting voice has no pitch to glide back from).
    void reset() override;
    // At rest: no key held or latched, every gate closed and no edge queued, the smoothers on
    // their targets, the wheels not gliding, and nothing read from outside since the last block
    // changed (ribbon gates, bend ranges). The arpeggiator's clock may run: passTime moves it.
    bool atRest() const override;
    void passTime(int frames) override;

private:
    // What the last block read from outside the ports it collects.
    float4 ribbonGatesSeen_{};
    float wheelRangeSeen_ = 0.0f;
    float modRangeSeen_ = 0.0f;

    // Which of the wheels, the glide and the ribbons hold one value all block, and that value.
    struct SteadyInputs {
        bool modWheel = false, pitchWheel = false, glide = false, ribbon1 = false, ribbon2 = false;
        float modWheelValue = 0.0f, pitchWheelValue = 0.0f, glideValue = 0.0f, ribbon1Value = 0.0f, ribbon2Value = 0.0f;
    };
    // The steps of process(), in order: the control inputs collected; the voices' gates and
    // triggers; pitch (bent by `wheelRange` semitones), pressure, mod wheel and velocity from the
    // expression smoothers; the ribbons.
    SteadyInputs collectInputs();
    void readGates();
    void writeExpression(const SteadyInputs& steady, float wheelRange);
    void writeRibbons(const SteadyInputs& steady);

    Port& port(int offset) const;
    // The ribbon's switch parameters, or null when absent or not a parameter.
    Param* paramAt(int nodeIndex) const;
};
