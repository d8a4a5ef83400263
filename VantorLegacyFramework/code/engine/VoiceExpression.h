// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// How the keyboard addresses voices: one voice's note and expression, and the set of voices.
// The engine's implementation holds four voices, one per lane of the graph's four-lane vectors,
// and smooths pitch (glide), pressure and timbre per lane. Render thread only.

#include <functional>

#include "DspGlobals.h"
#include "Float4.h"
#include "OnePoleSmoother.h"

class VoiceExpression {
public:
    virtual ~VoiceExpression() = default;
    virtual void noteOn(int touch, float pitch, float velocity, float pressure, float timbre, float angle) = 0;
    virtual void noteChange(float pitch, float velocity, float pressure, float timbre, float angle) = 0;
    virtual void pitch(float p) = 0;
    virtual void velocity(float v) = 0;
    virtual void pressure(float v) = 0;
    virtual void timbre(float v) = 0;
    virtual void angle(float v) = 0;
    virtual void noteOff() = 0;   // zero the note's expression
    virtual void voiceOff() = 0;  // queue a gate-off
};

class VoiceExpressionGroup {
public:
    virtual ~VoiceExpressionGroup() = default;
    // Calls fn(voice, expression) for a valid voice; returns false and calls nothing otherwise.
    virtual bool withVoice(int voice, std::function<void(int, VoiceExpression*)> fn) = 0;
    virtual void voiceOffAll() = 0;
};

typedef double double4 __attribute__((vector_size(32)));

// A one-pole smoother over four lanes with one shared time constant. The time constant is the
// per-frame coefficient at the reference rate; the coefficient is recomputed when the internal
// rate differs from the rate it was computed for.
template <typename V>
struct VectorSmoother {
    const DspGlobals* globals = nullptr;
    V value{};
    V target{};
    float timeConstant = 0.0005f;
    float cachedRate = 0.0f;
    float coefficient = 0.0005f;

    void init(const DspGlobals* g, float tc) {
        globals = g;
        timeConstant = tc;
        coefficient = tc;
        cachedRate = dsp::smootherReferenceRate(g);
    }

    void updateCoefficient() {
        const float rate = globals->internalRate;
        if (cachedRate == rate) return;
        coefficient = dsp::smootherCoefficient(*globals, timeConstant, rate);
        cachedRate = rate;
    }

    // One step; a lane whose step no longer changes the stored value snaps to its target, so a
    // ramp never stalls a hair away from it.
    void step() {
        updateCoefficient();
        for (int i = 0; i < 4; ++i) {
            using E = decltype(value[0] + 0);
            const E v = value[i];
            const E next = v + (target[i] - v) * static_cast<E>(coefficient);
            value[i] = (next == v) ? target[i] : next;
        }
    }
};

class ModularVoiceExpressionGroup;

class ModularVoiceExpression : public VoiceExpression {
public:
    ModularVoiceExpressionGroup* group;  // the owner, which outlives its voices
    int lane;

    ModularVoiceExpression(ModularVoiceExpressionGroup* group, int lane);

    void noteOn(int touch, float pitch, float velocity, float pressure, float timbre, float angle) override;
    void noteChange(float pitch, float velocity, float pressure, float timbre, float angle) override;
    void pitch(float p) override;
    void velocity(float v) override;
    void pressure(float v) override;
    void timbre(float v) override;
    void angle(float v) override;
    void noteOff() override;
    void voiceOff() override;

    // Consumed by the synth node once per block.
    bool queuedGateOnTiggered();
    bool queuedGateOffTiggered();
    // Read without clearing (the product graph's gate test).
    bool hasQueuedGateOff() const;
};

class ModularVoiceExpressionGroup : public VoiceExpressionGroup {
public:
    static constexpr int kVoices = 4;

    ModularVoiceExpression* voices[kVoices];
    float4 gateOnQueued{};
    float4 gateOffQueued{};
    float4 velocity{};
    VectorSmoother<float4> pressureSmoother;
    VectorSmoother<double4> pitchSmoother;
    VectorSmoother<float4> timbreSmoother;

    ModularVoiceExpressionGroup(const DspGlobals* globals, float initialPitch);
    ~ModularVoiceExpressionGroup() override;
    ModularVoiceExpressionGroup(const ModularVoiceExpressionGroup&) = delete;
    ModularVoiceExpressionGroup& operator=(const ModularVoiceExpressionGroup&) = delete;

    bool withVoice(int voice, std::function<void(int, VoiceExpression*)> fn) override;
    void voiceOffAll() override;

    // Glide: the per-frame pitch coefficient at the reference rate (1 jumps).
    void setGlide(float coefficient);
    // One frame of smoothing: pitch, then pressure, then timbre.
    void integrate();
};
