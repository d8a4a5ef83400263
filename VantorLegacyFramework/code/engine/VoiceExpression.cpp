// SPDX-License-Identifier: GPL-3.0-or-later
#include "VoiceExpression.h"

// Turns keyboard calls into per-lane state held in one shared group. A voice object stores just
// its lane and writes smoother targets, velocity and gate flags there, with lane & 3 keeping the
// index within the four lanes. Gates wait as 0 or 1 flags until polled, while integrate moves
// pitch, pressure and timbre towards their targets.
ModularVoiceExpression::ModularVoiceExpression(ModularVoiceExpressionGroup* group_, int lane_)
    : group(group_), lane(lane_) {}

// The qualified call skips virtual dispatch, so an override of noteChange isn't run from here. A
// waiting gate-off is left queued.
void ModularVoiceExpression::noteOn(int, float p, float v, float pr, float t, float) {
    ModularVoiceExpression::noteChange(p, v, pr, t, 0.0f);
    group->gateOnQueued[lane & 3] = 1.0f;
}

void ModularVoiceExpression::noteChange(float p, float v, float pr, float t, float) {
    const int l = lane & 3;
    group->pitchSmoother.target[l] = static_cast<double>(p);
    group->velocity[l] = v;
    group->pressureSmoother.target[l] = pr;
    group->timbreSmoother.target[l] = t;
}

void ModularVoiceExpression::pitch(float p) { group->pitchSmoother.target[lane & 3] = static_cast<double>(p); }
void ModularVoiceExpression::velocity(float v) { group->velocity[lane & 3] = v; }
void ModularVoiceExpression::pressure(float v) { group->pressureSmoother.target[lane & 3] = v; }
void ModularVoiceExpression::timbre(float v) { group->timbreSmoother.target[lane & 3] = v; }
void ModularVoiceExpression::angle(float) {}

// The pitch target is left alone, so the voice keeps its pitch after the note ends. Velocity has
// no smoother and drops at once.
void ModularVoiceExpression::noteOff() {
    const int l = lane & 3;
    group->velocity[l] = 0.0f;
    group->pressureSmoother.target[l] = 0.0f;
    group->timbreSmoother.target[l] = 0.0f;
}

void ModularVoiceExpression::voiceOff() {
    const int l = lane & 3;
    group->gateOnQueued[l] = 0.0f;  // a gate-on still waiting is cancelled
    group->gateOffQueued[l] = 1.0f;
}

// Reading clears the flag, so each queued gate-on is reported once.
bool ModularVoiceExpression::queuedGateOnTiggered() {
    const int l = lane & 3;
    if (group->gateOnQueued[l] == 0.0f) return false;
    group->gateOnQueued[l] = 0.0f;
    return true;
}

bool ModularVoiceExpression::queuedGateOffTiggered() {
    const int l = lane & 3;
    if (group->gateOffQueued[l] == 0.0f) return false;
    group->gateOffQueued[l] = 0.0f;
    return true;
}

bool ModularVoiceExpression::hasQueuedGateOff() const { return group->gateOffQueued[lane & 3] == 1.0f; }

ModularVoiceExpressionGroup::ModularVoiceExpressionGroup(const DspGlobals* globals, float initialPitch) {
    pressureSmoother.init(globals, 0.0005f);
    pitchSmoother.init(globals, 0.05f);
    timbreSmoother.init(globals, 0.0005f);
    // Value and target start equal, so the first frames don't glide up from zero.
    const double p = initialPitch;
    pitchSmoother.value = double4{p, p, p, p};
    pitchSmoother.target = double4{p, p, p, p};
    for (int i = 0; i < kVoices; ++i) voices[i] = new ModularVoiceExpression(this, i);
}

ModularVoiceExpressionGroup::~ModularVoiceExpressionGroup() {
    for (ModularVoiceExpression* v : voices) delete v;
}

bool ModularVoiceExpressionGroup::withVoice(int voice, std::function<void(int, VoiceExpression*)> fn) {
    if (voice < 0 || voice >= kVoices || !fn) return false;
    fn(voice, voices[voice]);
    return true;
}

void ModularVoiceExpressionGroup::voiceOffAll() {
    for (int i = 0; i < kVoices; ++i) {
        withVoice(i, [](int, VoiceExpression* v) {
            v->voiceOff();
            v->noteOff();
        });
    }
}

// Value and target survive, so a running glide goes on from where it is. At the reference rate,
// 0.05 takes a step from 60 towards 72 to 60.6.
void ModularVoiceExpressionGroup::setGlide(float coefficient) { pitchSmoother.init(pitchSmoother.globals, coefficient); }

void ModularVoiceExpressionGroup::integrate() {
    pitchSmoother.step();
    pressureSmoother.step();
    timbreSmoother.step();
}
