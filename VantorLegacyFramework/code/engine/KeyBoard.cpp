// SPDX-License-Identifier: GPL-3.0-or-later
// Voice allocation of the keyboard: touches onto voices, stealing and hand-back, hold, and the
// poly / legato / mono modes. The arpeggiator half of the class is in KeyBoardArp.cpp.
//
// The per-voice work is handed to VoiceExpressionGroup::withVoice as lambdas that capture at most
// two pointers, so std::function keeps them in its small buffer and nothing is allocated here.

#include "KeyBoard.h"

#include <algorithm>

#include "ArpParameters.h"
#include "Graph.h"
#include "VoiceExpression.h"

namespace {

// The values a voice call needs, gathered so the lambda captures one pointer.
struct VoiceValues {
    int touch;
    float pitch, velocity, pressure, timbre, angle;
};

int graphVoiceCount(Graph* graph) {
    return std::clamp(graph->globals.voices, 0, KeyBoard::kMaxVoices);
}

}  // namespace

void KeyBoard::Touch::reset(int slot) {
    *this = Touch{};
    index = static_cast<int16_t>(slot);
}

// ---------------------------------------------------------------------------------------------
// Tracker

KeyBoard::Tracker::Tracker(Graph* g) : graph(g) {
    for (int v = 0; v < kMaxVoices; ++v) voiceOwner[v] = -1;
    for (int t = 0; t < kTouches; ++t) touches[t].reset(t);
    resetVoices();
    for (int t = 0; t < kTouches; ++t) touchOrder[t] = t;
}

int KeyBoard::Tracker::positionInVoiceOrder(int voice) const {
    for (int i = 0; i < voiceOrderSize; ++i)
        if (voiceOrder[i] == voice) return i;
    return -1;
}

void KeyBoard::Tracker::removeFromVoiceOrder(int position) {
    for (int i = position; i + 1 < voiceOrderSize; ++i) voiceOrder[i] = voiceOrder[i + 1];
    --voiceOrderSize;
}

void KeyBoard::Tracker::insertIntoVoiceOrder(int position, int voice) {
    for (int i = voiceOrderSize; i > position; --i) voiceOrder[i] = voiceOrder[i - 1];
    voiceOrder[position] = voice;
    ++voiceOrderSize;
}

int16_t KeyBoard::Tracker::findVoice(unsigned touch) {
    if (voiceOrderSize == 0) return -1;
    int chosen = -1;
    for (int v = 0; v < voiceCount; ++v) {
        if (voiceOwner[v] == static_cast<int>(touch)) {
            chosen = v;
            break;
        }
    }
    if (chosen < 0 && !graph->isSynthHeld()) {
        for (int i = 0; i < voiceOrderSize; ++i) {
            if (graph->isVoiceGateClosed(voiceOrder[i])) {
                chosen = voiceOrder[i];
                break;
            }
        }
    }
    if (chosen < 0) chosen = voiceOrder[0];
    const int position = positionInVoiceOrder(chosen);
    if (position >= 0) {
        removeFromVoiceOrder(position);
        insertIntoVoiceOrder(voiceOrderSize, chosen);
    }
    return static_cast<int16_t>(chosen);
}

void KeyBoard::Tracker::useVoice(unsigned touch, int16_t voice) {
    if (touch >= static_cast<unsigned>(kTouches) || voice < 0 || voice >= voiceCount) return;
    touches[touch].voice = voice;
    voiceOwner[voice] = static_cast<int>(touch);
    int position = 0;
    while (position < kTouches && touchOrder[position] != static_cast<int>(touch)) ++position;
    for (int i = std::min(position, kTouches - 1); i > 0; --i) touchOrder[i] = touchOrder[i - 1];
    touchOrder[0] = static_cast<int>(touch);
}

int16_t KeyBoard::Tracker::stopTouch(unsigned touch) {
    if (touch >= static_cast<unsigned>(kTouches)) return -1;
    Touch& t = touches[touch];
    const int v = t.voice;
    t.active = false;
    t.voice = -1;
    t.held = false;
    // A voice beyond the current count (the count shrank since) was already silenced by
    // resetVoices and is no longer ours to hand out.
    if (v < 0 || v >= voiceCount) return -1;

    voiceOwner[v] = -1;
    const int position = positionInVoiceOrder(v);
    if (position >= 0) removeFromVoiceOrder(position);
    int insertAt = 0;
    for (int i = voiceOrderSize - 1; i >= 0; --i) {
        if (voiceOwner[voiceOrder[i]] == -1) {
            insertAt = i + 1;
            break;
        }
    }
    insertIntoVoiceOrder(insertAt, v);

    for (int i = 0; i < kTouches; ++i) {
        const int other = touchOrder[i];
        if (touches[other].voice == v) {
            voiceOwner[v] = other;
            removeFromVoiceOrder(positionInVoiceOrder(v));
            insertIntoVoiceOrder(voiceOrderSize, v);
            break;
        }
    }
    return static_cast<int16_t>(v);
}

void KeyBoard::Tracker::clear() {
    for (int v = 0; v < voiceCount; ++v) voiceOwner[v] = -1;
    for (int t = 0; t < kTouches; ++t) touches[t].reset(t);
}

void KeyBoard::Tracker::resetVoices() {
    voiceOrderSize = 0;
    voiceCount = graphVoiceCount(graph);
    for (int v = 0; v < voiceCount; ++v) {
        voiceOwner[v] = -1;
        voiceOrder[voiceOrderSize++] = v;
    }
}

// ---------------------------------------------------------------------------------------------
// KeyBoard

KeyBoard::KeyBoard(Graph* g, VoiceExpressionGroup* grp, ArpParameters* arp, float scale)
    : tracker(new Tracker(g)), graph(g), globals(&g->globals), group(grp), arpParameters(arp) {
    if (arpParameters)
        for (int64_t& s : arpParameters->stepStates) s = 0;
    // Room for every latched note of a normal performance, so the render thread does not
    // allocate while playing.
    arpNotes.reserve(128);
    arpScratch.reserve(128);
    initArpSettings();
    expressionScale = scale;
}

KeyBoard::~KeyBoard() { delete tracker; }

float KeyBoard::getNote(Touch* touch, int voice) { return graph->scaleVoiceNote(voice, touch->getNote()); }

bool KeyBoard::voiceHoldsNote(int voice) const {
    // The arpeggiator plays its steps on voices of its own choosing; the keys' voices stay silent.
    if (arpActive) return arpTouch >= 0 && voice == arpVoice;
    return tracker->ownerOf(voice) >= 0;
}

void KeyBoard::voiceOn(int touch, float note, float velocity) {
    if (!validTouch(touch)) return;
    Touch& t = tracker->touches[touch];
    t.active = true;
    t.note = note;
    t.velocity = velocity * expressionScale;

    const int v = graph->isOperatingAsPoly() ? tracker->findVoice(static_cast<unsigned>(touch)) : 0;
    if (v < 0 || v >= tracker->voiceCount) return;

    int previous = tracker->voiceOwner[v];
    if (previous >= 0) {
        const int pv = tracker->touches[previous].voice;
        if (pv < 0 || pv >= tracker->voiceCount) previous = -1;
    }
    const bool wasFree = tracker->voiceOwner[v] < 0;
    tracker->useVoice(static_cast<unsigned>(touch), static_cast<int16_t>(v));
    if (arpActive) return;

    // A touch pressed again while it still owns its voice keeps it: clearing it would leave the
    // voice sounding with no touch to end it (a hanging note under hold).
    const bool robbed = previous >= 0 && previous != touch;
    if (robbed && graph->isSynthHeld()) {
        Touch& p = tracker->touches[previous];
        p.active = false;
        p.voice = -1;
        p.held = false;
        const uint32_t bit = 1u << (previous + 1);
        uint32_t old = graph->noteOffFlipMask.load();
        while (!graph->noteOffFlipMask.compare_exchange_weak(old, old | bit)) {
        }
    }

    const VoiceValues values{touch, getNote(&t, v), t.velocity, t.pressure, t.timbre, t.angle};
    if (graph->useModernMonoLegato() && !wasFree && graph->isOperatingAsLegato()) {
        group->withVoice(v, [vv = &values](int, VoiceExpression* e) {
            e->noteChange(vv->pitch, vv->velocity, vv->pressure, vv->timbre, vv->angle);
        });
        return;
    }
    group->withVoice(v, [vv = &values](int, VoiceExpression* e) {
        e->noteOn(vv->touch, vv->pitch, vv->velocity, vv->pressure, vv->timbre, vv->angle);
    });
    if (graph->useModernMonoLegato() && graph->isOperatingAsMono() && robbed) {
        Touch& p = tracker->touches[previous];
        p.active = false;
        p.voice = -1;
        p.held = false;
    }
}

void KeyBoard::voiceOff(int touch) {
    if (!validTouch(touch)) return;
    const int v = tracker->stopTouch(static_cast<unsigned>(touch));
    if (arpActive) return;
    const int owner = tracker->ownerOf(v);
    if (owner >= 0 && (!graph->useModernMonoLegato() || graph->isOperatingAsLegato())) {
        Touch& h = tracker->touches[owner];
        const VoiceValues values{owner, getNote(&h, v), h.velocity, h.pressure, h.timbre, h.angle};
        group->withVoice(v, [vv = &values](int, VoiceExpression* e) {
            e->noteChange(vv->pitch, vv->velocity, vv->pressure, vv->timbre, vv->angle);
        });
        return;
    }
    group->withVoice(v, [](int, VoiceExpression* e) { e->voiceOff(); });
}

void KeyBoard::voiceNoteChange(int touch, float note) {
    if (!validTouch(touch)) return;
    Touch& t = tracker->touches[touch];
    t.note = note;
    if (arpActive) return;
    const int v = t.voice;
    const int owner = tracker->ownerOf(v);
    if (owner < 0) return;
    const float pitch = getNote(&tracker->touches[owner], v);
    group->withVoice(v, [p = &pitch](int, VoiceExpression* e) { e->pitch(*p); });
}

void KeyBoard::voiceNoteOffset(int touch, float offset) {
    if (!validTouch(touch)) return;
    Touch& t = tracker->touches[touch];
    t.offset = offset;
    if (!arpActive) {
        voiceNoteChange(touch, t.note);
        return;
    }
    if (touch != arpTouch) return;
    const float pitch = getNote(&t, arpVoice) + arpStepPitchOffset();
    group->withVoice(arpVoice, [p = &pitch](int, VoiceExpression* e) { e->pitch(*p); });
}

namespace {
enum class Expression { Pressure, Timbre, Angle };

void sendExpression(VoiceExpressionGroup* group, int voice, Expression which, float value) {
    switch (which) {
        case Expression::Pressure:
            group->withVoice(voice, [value](int, VoiceExpression* e) { e->pressure(value); });
            break;
        case Expression::Timbre:
            group->withVoice(voice, [value](int, VoiceExpression* e) { e->timbre(value); });
            break;
        case Expression::Angle:
            group->withVoice(voice, [value](int, VoiceExpression* e) { e->angle(value); });
            break;
    }
}

// Stores a touch's scaled expression value and passes it on: to the arpeggiator's voice when
// the arpeggiator plays this touch, else to the owner of the touch's voice (the owner's value,
// so a touch whose voice was taken over changes nothing audible).
void touchExpression(KeyBoard& kb, int touch, float KeyBoard::Touch::*field, Expression which, float value) {
    if (touch < 0 || touch >= KeyBoard::kTouches) return;
    KeyBoard::Touch& t = kb.tracker->touches[touch];
    t.*field = value * kb.expressionScale;
    if (kb.arpActive) {
        if (touch == kb.arpTouch) sendExpression(kb.group, kb.arpVoice, which, t.*field);
        return;
    }
    const int owner = kb.tracker->ownerOf(t.voice);
    if (owner < 0) return;
    sendExpression(kb.group, t.voice, which, kb.tracker->touches[owner].*field);
}
}  // namespace

void KeyBoard::voicePressure(int touch, float value) {
    touchExpression(*this, touch, &Touch::pressure, Expression::Pressure, value);
}

void KeyBoard::voiceTimbre(int touch, float value) {
    touchExpression(*this, touch, &Touch::timbre, Expression::Timbre, value);
}

void KeyBoard::voiceAngle(int touch, float value) { touchExpression(*this, touch, &Touch::angle, Expression::Angle, value); }

void KeyBoard::voiceHeld(int touch) {
    if (validTouch(touch)) tracker->touches[touch].held = true;
}

void KeyBoard::voiceOffHeld() {
    for (int t = 0; t < kTouches; ++t) {
        const Touch& touch = tracker->touches[t];
        if (touch.active && touch.held) voiceOff(t);
    }
}

void KeyBoard::voiceOffAll() {
    group->voiceOffAll();
    tracker->clear();
    resetArp();
}

void KeyBoard::releaseAll() {
    resetArp();  // also ends an arpeggio note sent out as MIDI
    arpNotes.clear();  // keeps its room: no allocation when notes are latched again
    stepSamples = 0;
    gateSamples = -1;
    lastBeatGrid = 0.0;
    retriggerPending = false;
    latchRestarted = false;
    latchRestartPending = true;
    tracker->clear();
    resetVoices();
}

void KeyBoard::globalPressure(float value) {
    const float scaled = value * expressionScale;
    const int count = graph->globals.voices;
    for (int v = 0; v < count; ++v) sendExpression(group, v, Expression::Pressure, scaled);
}

void KeyBoard::resetVoices() {
    const int oldCount = tracker->voiceCount;
    tracker->resetVoices();
    for (int v = tracker->voiceCount; v < oldCount; ++v) {
        group->withVoice(v, [](int, VoiceExpression* e) {
            e->voiceOff();
            e->noteOff();
        });
    }
}
