// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Four-voice attack-decay-sustain-release envelope generator: one envelope per voice lane, all
// sharing one set of settings, opened by its gate and trigger inputs plus the keyboard's.

#include <atomic>
#include <string>

#include "Dsp.h"
#include "Float4.h"
#include "Node.h"

struct DspGlobals;
class Port;

enum class ADSRNodeVariation : int { Linear = 0, Exponential = 1 };

// The four envelopes: fitted-curve coefficients and the per-sample stage machine.
struct adsr {
    // Level the exponential attack approaches and the ceiling of every stage.
    static constexpr float kTop = 2.5873017f;
    // A release ends at exactly 0 once its level falls below this, -120 dB under the full level:
    // the exponential curve would otherwise take a minute to reach the smallest float, and the
    // patch could not rest until it did.
    static constexpr float kReleaseFloor = 1e-6f;
    static float4 releaseFloor(float4 v) { return dsp::select(v < dsp::splat(kReleaseFloor), float4{}, v); }

    DspGlobals* globals = nullptr;
    ADSRNodeVariation variation = ADSRNodeVariation::Linear;
    int4 stage{2, 2, 2, 2};  // 0 attack, 1 decay/sustain, 2 release/idle, 3 retrigger ramp
    float4 value{};
    float4 progress{1.0f, 1.0f, 1.0f, 1.0f};
    // The progress candidates of the last frame, carried from block to block: a candidate
    // snaps to its target once it stops moving, wherever a block begins.
    float4 lastAttack{}, lastDecay{}, lastRelease{};
    float4 attack = dsp::splat(0.1f);
    float4 decay = dsp::splat(0.1f);
    float4 release = dsp::splat(0.0001f);
    float4 sustain = dsp::splat(1.0f);
    float4 retrigger = dsp::splat(0.1f);
    // What the coefficients above were last worked out for: the knobs change far less often than
    // every block, and the curves take several pow calls.
    float4 cookedSettings = dsp::splat(__builtin_nanf(""));
    float cookedRate = 0.0f;
    float cookedReferenceRate = 0.0f;
    ADSRNodeVariation cookedVariation = ADSRNodeVariation::Linear;

    // settings = (attack, decay, sustain, release) knob values.
    void setADSR(float4 settings);
    // Advances every lane over one block; phaseOut may be null. out gets the curve clamped to
    // [0, 1] times outputScale; gateOut is 1 where the curve is at least 1e-6.
    void process(float4* out, float4* phaseOut, float4* gateOut, float outputScale);
    // Every lane released to a level that one more frame leaves exactly as it is.
    bool idle() const;
};

class ADSRNode : public Node {
public:
    enum Ports { Att = 0, Dec = 1, Rel = 2, Sus = 3, Gate = 4, Trigger = 5, Out = 6, GateOut = 7, PortCount = 8 };
    // Full-scale level of "p_out".
    static constexpr float kOutputScale = 6.7951f;

    adsr kernel;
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
