// SPDX-License-Identifier: GPL-3.0-or-later
#include "ZVKeyboardGestureRecognizer.h"

#include <algorithm>
#include <cmath>

#include "Graph.h"
#include "Midi.h"
#include "Notifications.h"
#include "Vizer.h"
#include "ZVDevice.h"
#include "ZVEngineFacade.h"
#include "ZVMetalView.h"
#include "ZVWidgetIntegrationProtocol.h"
#include "foundation/HostClock.h"

using platform::ui::GestureState;
using platform::ui::Touch;
using platform::ui::TouchEvent;
using platform::ui::TouchSet;
using platform::ui::TouchType;

namespace {

// Clamps to lo..hi; a missing number gives lo (so a NaN never becomes a loud byte).
float clampf(float x, float lo, float hi) { return std::isnan(x) ? lo : std::min(hi, std::max(lo, x)); }

// Truncates before clamping: 0.5 gives 63.5 and then 63, while 0.005 gives 0, which a lower bound
// of 1 raises to 1.
int byteOf(float x, float lo, float hi) { return static_cast<int>(clampf(std::trunc(x * 127.0f), lo, hi)); }

Vizer* vizerOf(ZVWidgetIntegrationProtocol* uip) {
    if (!uip) return nullptr;
    // Any facade that has an engine behind it: the product screen's is not the plain one.
    ZVEngineFacade* facade = uip->vizer();
    return facade ? facade->engine() : nullptr;
}

// The inactive facade answers true, and so does a missing one: the keyboard then plays as touched.
bool sendsVelocity(Vizer* vizer) { return !vizer || vizer->getSendVelocity(); }

}  // namespace

// The lower bound is 1 because MIDI receivers read a note on with velocity 0 as a note off. With
// velocity sending switched off, each note gets a fixed 100.
int calcMidiOnVelocity(ZVWidgetIntegrationProtocol* uip, float velocity) {
    return sendsVelocity(vizerOf(uip)) ? byteOf(velocity, 1.0f, 127.0f) : 100;
}

// Unlike a note on, a release may carry velocity 0, so the lower bound is 0 here.
int calcMidiOffVelocity(ZVWidgetIntegrationProtocol* uip, float velocity) {
    return sendsVelocity(vizerOf(uip)) ? byteOf(velocity, 0.0f, 127.0f) : 100;
}

int calcMidiPressure(float pressure) { return byteOf(pressure, 0.0f, 127.0f); }

// ---------------------------------------------------------------------------------------------
// Creation and wiring

ZVKeyboardGestureRecognizer::ZVKeyboardGestureRecognizer(const std::shared_ptr<ZVKeyboardKeyStates>& keyState)
    : keyState_(keyState) {
    // Channel 0 is kept out of the bucket because a slot's midiChannel of 0 means that it holds
    // none.
    for (int c = 1; c < ChannelBucket::kChannels; ++c) channelBucket_.add(c);
    for (int i = 0; i < kSlots; ++i) touchOrder_[static_cast<size_t>(i)] = i;
}

// The observer's callback captures this object, so it has to be removed before the object goes
// away.
ZVKeyboardGestureRecognizer::~ZVKeyboardGestureRecognizer() {
    // The centre belongs to the integration object; when that is gone, so is the centre.
    auto uip = uip_.lock();
    if (uip && observedCentre_ && uip->notificationCenter() == observedCentre_) observedCentre_->removeObserver(allNotesOffToken_);
}

// Moves the all-notes-off observer from the old centre to the new one. The old registration goes
// first, while its token and centre are still known; passing null only detaches.
void ZVKeyboardGestureRecognizer::setUip(const std::shared_ptr<ZVWidgetIntegrationProtocol>& uip) {
    if (auto old = uip_.lock(); old && observedCentre_ && old->notificationCenter() == observedCentre_)
        observedCentre_->removeObserver(allNotesOffToken_);
    observedCentre_ = nullptr;
    uip_ = uip;
    if (!uip) return;
    observedCentre_ = uip->notificationCenter();
    if (observedCentre_)
        allNotesOffToken_ = observedCentre_->addObserver(ZVAllNotesOff, [this](const platform::Notification&) { allNotesOff(); });
}

std::shared_ptr<ZVKeyboardTouchTarget> ZVKeyboardGestureRecognizer::keyboardWidget() const {
    return std::dynamic_pointer_cast<ZVKeyboardTouchTarget>(widget_.lock());
}

Vizer* ZVKeyboardGestureRecognizer::vizer() const { return vizerOf(uip_.lock().get()); }

// False without an engine, so no note messages are attempted then.
bool ZVKeyboardGestureRecognizer::sendKeyboardNotes() const {
    Vizer* v = vizer();
    return v && v->getSendKeyboardNotes();
}

// Only the change from on to off releases notes. Switching hold on leaves sounding notes alone;
// they become held when their fingers lift.
void ZVKeyboardGestureRecognizer::setHold(bool hold) {
    const bool wasOn = hold_;
    hold_ = hold;
    if (wasOn && !hold) nonPersistedNotesOff();
}

// Held notes do not count: their slots have touchPointer 0 once the finger has gone.
bool ZVKeyboardGestureRecognizer::hasActiveTouches() const {
    return std::any_of(touchMap_.begin(), touchMap_.end(), [](const TouchInfo& t) { return t.touchPointer != 0; });
}

// Converts from the recognizer's view to content coordinates, the space in which touchFrame and
// the keyboard's key lookup are asked. Without a metal view the local point is used as it is.
CGPoint ZVKeyboardGestureRecognizer::contentLocation(const Touch& touch) const {
    const platform::ui::Point p = touch.preciseLocationInView(view());
    const CGPoint local{p.x, p.y};
    auto metal = metalView_.lock();
    return metal ? metal->locationInContent(local) : local;
}

void ZVKeyboardGestureRecognizer::setTouchKeyState(int slot, int note, bool active) {
    if (auto ks = keyState_.lock()) ks->setTouchKeyStateWithTouchIndex(slot, note, active);
}

// The channel is given back before the slot is cleared, since the slot is the only record of which
// channel it holds.
void ZVKeyboardGestureRecognizer::dropSlot(int slot) {
    TouchInfo& info = touchMap_[static_cast<size_t>(slot)];
    if (info.midiChannel) channelBucket_.release(info.midiChannel);
    clearTouchInfo(info);
}

// ---------------------------------------------------------------------------------------------
// Slots

void ZVKeyboardGestureRecognizer::moveToBackOfOrder(int slot) {
    // touchOrder_ runs from the least to the most recently assigned slot. Moving slot 1 in 0, 1,
    // 2, 3 gives 0, 2, 3, 1.
    auto it = std::find(touchOrder_.begin(), touchOrder_.end(), slot);
    if (it != touchOrder_.end()) std::rotate(it, it + 1, touchOrder_.end());
}

// Finds or assigns the slot for a touch, in order of preference: the slot it already owns, a slot
// with the same note, a free slot, then a held one taken over. Answers -1 when fingers occupy all
// slots, and touchBegan then ignores the touch.
int ZVKeyboardGestureRecognizer::getTouchIndex(const Touch& touch, int note) {
    const uint64_t id = identity(touch);
    int slot = -1;
    for (int i = 0; i < kSlots && slot < 0; ++i)
        if (touchMap_[static_cast<size_t>(i)].touchPointer == id) slot = i;
    // Two fingers on one key share its slot; a finger on a held key takes the held slot.
    for (int i = 0; i < kSlots && slot < 0; ++i)
        if (touchMap_[static_cast<size_t>(i)].noteIndex == note) slot = i;
    // A slot is free only when no finger owns it and no held note lives in it.
    for (int i = 0; i < kSlots && slot < 0; ++i) {
        const TouchInfo& t = touchMap_[static_cast<size_t>(i)];
        if (t.touchPointer == 0 && !t.touchPersists) slot = i;
    }
    if (slot < 0) {
        // Take over the held note assigned least recently.
        for (int i : touchOrder_) {
            const TouchInfo& t = touchMap_[static_cast<size_t>(i)];
            if (t.touchPersists && t.touchPointer == 0) {
                slot = i;
                break;
            }
        }
        if (slot < 0) return -1;
        // The held note being replaced loses its key state and voice before the slot takes the new
        // note, because both are addressed by slot.
        const int held = touchMap_[static_cast<size_t>(slot)].noteIndex;
        if (held >= 0) setTouchKeyState(slot, held, false);
        if (auto kb = keyboardWidget()) kb->voiceOff(slot);
    }
    TouchInfo& info = touchMap_[static_cast<size_t>(slot)];
    // The newest touch becomes the owner. When a second finger lands on the same key, the first
    // one is no longer found by its identity, so its later moves and its lift are ignored.
    info.touchPointer = id;
    info.noteIndex = note;
    // Keeps the note first pressed, while noteIndex follows the finger during a slide; the
    // pressure display is given both.
    info.originalNoteIndex = note;
    moveToBackOfOrder(slot);
    return slot;
}

// Unlike findTouchIndex, this also writes the new note into the slot, with -1 for a finger that
// has left the keys. The previous note comes back through oldNote so the caller can detect a
// slide.
int ZVKeyboardGestureRecognizer::resumeTouchAndFindIndex(const Touch& touch, int note, int* oldNote) {
    const uint64_t id = identity(touch);
    for (int i = 0; i < kSlots; ++i) {
        TouchInfo& t = touchMap_[static_cast<size_t>(i)];
        if (t.touchPointer != id) continue;
        if (oldNote) *oldNote = t.noteIndex;
        t.noteIndex = note;
        return i;
    }
    if (oldNote) *oldNote = -1;
    return -1;
}

int ZVKeyboardGestureRecognizer::findTouchIndex(const Touch& touch, int* oldNote) const {
    const uint64_t id = identity(touch);
    for (int i = 0; i < kSlots; ++i) {
        const TouchInfo& t = touchMap_[static_cast<size_t>(i)];
        if (t.touchPointer != id) continue;
        if (oldNote) *oldNote = t.noteIndex;
        return i;
    }
    if (oldNote) *oldNote = -1;
    return -1;
}

// Turns a touched slot into a held one. Its note stays in place, so a later press on that key
// finds the same slot again.
void ZVKeyboardGestureRecognizer::persistTouch(const Touch& touch) {
    const uint64_t id = identity(touch);
    for (TouchInfo& t : touchMap_) {
        if (t.touchPointer != id) continue;
        t.touchPointer = 0;
        t.touchPersists = true;
    }
}

void ZVKeyboardGestureRecognizer::removeTouch(const Touch& touch) {
    const uint64_t id = identity(touch);
    for (TouchInfo& t : touchMap_)
        if (t.touchPointer == id) clearTouchInfo(t);
}

// Counts held slots as well as touched ones. A caller that wants to know whether others still
// sound a note must first clear its own slot or move it to another note.
bool ZVKeyboardGestureRecognizer::isAudible(int note) const {
    return std::any_of(touchMap_.begin(), touchMap_.end(), [note](const TouchInfo& t) { return t.noteIndex == note; });
}

// ---------------------------------------------------------------------------------------------
// Touches

void ZVKeyboardGestureRecognizer::touchesBegan(const TouchSet& touches, const TouchEvent&) {
    for (const auto& t : touches)
        if (t) touchBegan(*t);
}

void ZVKeyboardGestureRecognizer::touchesMoved(const TouchSet& touches, const TouchEvent&) {
    for (const auto& t : touches)
        if (t) touchMoved(*t);
}

void ZVKeyboardGestureRecognizer::touchesEnded(const TouchSet& touches, const TouchEvent&) { touchesStopped(touches); }
void ZVKeyboardGestureRecognizer::touchesCancelled(const TouchSet& touches, const TouchEvent&) { touchesStopped(touches); }

void ZVKeyboardGestureRecognizer::touchesStopped(const TouchSet& touches) {
    for (const auto& t : touches)
        if (t) touchStopped(*t);
}

// Starts a voice for a finger that lands on a key. The steps depend on their order: slot, MIDI
// channel, expression values, then voice and note on, so the voice and its channel are prepared
// before the note starts.
void ZVKeyboardGestureRecognizer::touchBegan(const Touch& touch) {
    auto w = widget_.lock();
    auto kb = keyboardWidget();
    if (!w || !kb) return;
    const CGPoint p = contentLocation(touch);
    // A touch that starts outside the frame gets no slot, so its later moves and lift find none
    // and do nothing, even if it slides onto the keys.
    if (!CGRectContainsPoint(w->touchFrame(), p)) return;
    float v = 0.0f, fraction = 0.0f;
    const int n = kb->noteIndexWithPoint(p, &v, &fraction);
    if (n < 0 || n > 127) return;
    const int s = getTouchIndex(touch, n);
    if (s < 0) return;
    setState(GestureState::began);

    TouchInfo& info = touchMap_[static_cast<size_t>(s)];
    // A slot shared with another finger keeps the channel it already has, so that none is acquired
    // twice without being given back.
    if (info.midiChannel == 0) info.midiChannel = static_cast<uint8_t>(channelBucket_.acquire());
    const float pressure = handleTouchPressure(touch, p, s, n);
    const float timbre = handleTouchTimbre(touch, p, s, n);
    const float angle = handleTouchAngle(touch, p, s, n);
    // A negative value means this kind of expression is not in use, and the voice keeps what it
    // has.
    if (pressure >= 0) kb->pressureForVoice(s, pressure);
    if (timbre >= 0) kb->timbreForVoice(s, timbre);
    if (angle >= 0) kb->angleForVoice(s, angle);

    auto ks = keyState_.lock();
    const bool send = sendKeyboardNotes();
    // A note that already sounds is not started again, neither as a voice nor on the wire.
    if (!ks || !ks->touchKeyState(n)) {
        setTouchKeyState(s, n, true);
        kb->voiceOn(s, static_cast<float>(n), v);
        if (send) {
            Vizer* vz = vizer();
            if (vz && vz->isMPEOutputActive()) {
                sendMidiPressure(0.0f, n, s);
                // Data bytes 0 and 64 form 64 * 128 = 8192, the centre of the bend range. Sent
                // before the note on, it keeps the note from starting with a bend left on that
                // channel.
                sendMidiMessageForTouchIdx(s, 0xE0, 0, 64);
            }
            sendMidiMessageForTouchIdx(s, 0x90, n, calcMidiOnVelocity(uip_.lock().get(), v));
        }
    } else if (hold_ && info.touchPersists) {
        // Arms the release: the finger has pressed a held key again, so the lift of this tap lets
        // the note go in releaseHeldKey.
        info.releaseHold = true;
    }
    if (send && pressure >= 0) sendMidiPressure(pressure, n, s);
}

void ZVKeyboardGestureRecognizer::touchMoved(const Touch& touch) {
    auto kb = keyboardWidget();
    const CGPoint p = contentLocation(touch);
    float v = 0.0f, fraction = 0.0f;
    int n = kb ? kb->noteIndexWithPoint(p, &v, &fraction) : -1;
    // Positions above MIDI note 127 are treated like positions off the keyboard.
    if (n > 127) n = -1;
    if (!std::isfinite(fraction)) fraction = 0.0f;
    int o = -1;
    const int s = resumeTouchAndFindIndex(touch, n, &o);
    if (s < 0) return;

    const float pressure = handleTouchPressure(touch, p, s, n);
    const float timbre = handleTouchTimbre(touch, p, s, n);
    const float angle = handleTouchAngle(touch, p, s, n);
    const bool send = sendKeyboardNotes();
    if (o != n) {
        // The slot already carries the new note here, so isAudible reports only other slots; the
        // old key stays on if one of them still sounds it.
        if (o >= 0) setTouchKeyState(s, o, isAudible(o));
        if (n >= 0) setTouchKeyState(s, n, true);
        // A slide: the voice glides to the new note; the wire gets a legato note pair.
        if (send) {
            auto uip = uip_.lock();
            // Controller 84 is MIDI's portamento control and names the note to glide from. The new
            // note on then precedes the old note off, so the two overlap and a receiver can play
            // them legato.
            if (o >= 0) sendMidiMessageForTouchIdx(s, 0xB0, 84, o);
            if (n >= 0) sendMidiMessageForTouchIdx(s, 0x90, n, calcMidiOnVelocity(uip.get(), v));
            if (o >= 0) sendMidiMessageForTouchIdx(s, 0x80, o, calcMidiOffVelocity(uip.get(), v));
        }
    }
    if (n >= 0 && kb) {
        // The voice gets a fractional note: key 60 with fraction 0.25 gives 60.25. On the wire the
        // same fraction travels as pitch bend in MPE output.
        kb->noteForVoice(s, static_cast<float>(n) + fraction);
        if (pressure >= 0) kb->pressureForVoice(s, pressure);
        if (timbre >= 0) kb->timbreForVoice(s, timbre);
        if (angle >= 0) kb->angleForVoice(s, angle);
        if (send) {
            sendMidiPitchbend(fraction, n, s);
            if (pressure >= 0) sendMidiPressure(pressure, n, s);
        }
    }
    setState(GestureState::changed);
}

// Ends the MIDI note in either case, then decides the fate of the voice: without hold it stops,
// with hold a first lift keeps it sounding, and a tap on an already held key can release it.
void ZVKeyboardGestureRecognizer::touchStopped(const Touch& touch) {
    int o = -1;
    const int s = findTouchIndex(touch, &o);
    if (s < 0) return;
    auto kb = keyboardWidget();
    const CGPoint p = contentLocation(touch);
    const float v = kb ? kb->verticalValueWithPoint(p, o) : 0.0f;
    // The MIDI note always ends when the finger lifts, held or not.
    if (o >= 0) sendMidiNoteOff(o, calcMidiOffVelocity(uip_.lock().get(), v), s);
    TouchInfo& info = touchMap_[static_cast<size_t>(s)];
    // The channel goes back only after the note off, which in MPE output reads it from the slot.
    if (info.midiChannel) channelBucket_.release(info.midiChannel);
    info.midiChannel = 0;

    if (hold_) {
        if (!info.touchPersists) {
            persistTouch(touch);
        } else if (touch.tapCount() == 0) {
            info.releaseHold = false;
            persistTouch(touch);
        } else {
            releaseHeldKey(touch);
        }
        return;
    }
    // The slot is cleared first so that isAudible no longer counts it and the key goes off unless
    // another slot has the same note.
    removeTouch(touch);
    if (o >= 0) setTouchKeyState(s, o, isAudible(o));
    if (kb) kb->voiceOff(s);
}

// Deals with the slots that still have a finger as if it had lifted, with release velocity 0. With
// hold on they become held notes; slots already held without a finger are left untouched.
void ZVKeyboardGestureRecognizer::reset() {
    GestureRecognizer::reset();
    auto kb = keyboardWidget();
    for (int s = 0; s < kSlots; ++s) {
        TouchInfo& info = touchMap_[static_cast<size_t>(s)];
        if (info.touchPointer == 0) continue;
        const int o = info.noteIndex;
        // Sent before the channel is released below, since the message is routed by the slot's
        // channel.
        if (o >= 0) sendMidiNoteOff(o, calcMidiOffVelocity(uip_.lock().get(), 0.0f), s);
        if (hold_) {
            if (info.midiChannel) channelBucket_.release(info.midiChannel);
            info.midiChannel = 0;
            info.touchPointer = 0;
            info.touchPersists = true;
            info.releaseHold = false;
            continue;
        }
        dropSlot(s);
        if (o >= 0) setTouchKeyState(s, o, isAudible(o));
        if (kb) kb->voiceOff(s);
    }
}

// Reached when a tap on an already held slot lifts. touchStopped has by then sent the note off and
// given back the channel, so only the slot, key state and voice remain to be ended.
void ZVKeyboardGestureRecognizer::releaseHeldKey(const Touch& touch) {
    int o = -1;
    const int s = findTouchIndex(touch, &o);
    if (s < 0) return;
    TouchInfo& info = touchMap_[static_cast<size_t>(s)];
    if (!info.releaseHold) {
        // A tap that did not re-press the held note: the slot stays held, without keeping the
        // lifted touch as its owner (the identity of a gone touch may come back with a new one).
        persistTouch(touch);
        return;
    }
    // No note off here: the tap's lift has just sent the one note off this note gets.
    removeTouch(touch);
    dropSlot(s);
    setTouchKeyState(s, o, false);
    if (auto kb = keyboardWidget()) kb->voiceOff(s);
}

// Toggles the held state of a slot: a held one is dropped, any other is marked held. It changes
// the slot, channel and key state only; it neither stops a voice nor sends a MIDI message.
void ZVKeyboardGestureRecognizer::flipNoteOffForTouchIndex(int slot) {
    if (slot < 0 || slot >= kSlots) return;
    TouchInfo& info = touchMap_[static_cast<size_t>(slot)];
    if (info.touchPersists) {
        const int note = info.noteIndex;
        dropSlot(slot);
        setTouchKeyState(slot, note, isAudible(note));
    } else {
        info.touchPersists = true;
    }
}

// Runs when hold is switched off. The slots it ends are the ones marked touchPersists; notes that
// only a finger keeps sounding go on.
void ZVKeyboardGestureRecognizer::nonPersistedNotesOff() {
    auto ks = keyState_.lock();
    if (ks)
        for (int n = 0; n < 128; ++n) ks->nonPersistedKeysOff(n);
    auto kb = keyboardWidget();
    for (int s = 0; s < kSlots; ++s) {
        const TouchInfo& info = touchMap_[static_cast<size_t>(s)];
        if (info.noteIndex == -1 || !info.touchPersists) continue;
        // Copied first because info refers to the slot itself, which dropSlot clears.
        const int note = info.noteIndex;
        setTouchKeyState(s, note, false);
        dropSlot(s);
        if (kb) kb->voiceOff(s);
    }
}

// Runs on the ZVAllNotesOff notification as well as on direct calls. It ends touched and held
// notes alike, whereas nonPersistedNotesOff spares slots not marked as held.
void ZVKeyboardGestureRecognizer::allNotesOff() {
    auto ks = keyState_.lock();
    auto kb = keyboardWidget();
    if (ks) {
        for (int n = 0; n < 128; ++n) {
            ks->allKeysOff(n);
            if (kb && n >= 1 && !ks->combined(n)) kb->resetPressureDisplay(n);
        }
    }
    // The slots' channels go back, so expression is per note again after a panic.
    for (int s = 0; s < kSlots; ++s) dropSlot(s);
    if (kb) kb->allVoicesOff();
}

// ---------------------------------------------------------------------------------------------
// Expression

float ZVKeyboardGestureRecognizer::handleTouchPressure(const Touch& touch, CGPoint point, int slot, int note) {
    Vizer* vz = vizer();
    const float maxForce = static_cast<float>(touch.maximumPossibleForce());
    const float force = static_cast<float>(touch.force());
    auto forceOver = [&](float scale) {
        // A touch that reports no maximum force yields 0 here instead of a division by zero.
        const float limit = maxForce * scale;
        return limit > 0.0f ? force / limit : 0.0f;
    };
    float p;
    if (vz && vz->getForceTouch() && ZVDevice::forceTouch()) {
        p = clampf(forceOver(1.0f), 0.0f, 1.0f);
    } else {
        // The value -1 stands for no pressure. The vertical position on the key supplies pressure
        // only while vertical modulation is off; otherwise handleTouchTimbre uses it.
        p = -1.0f;
        if (!(vz && vz->getVerticalModulation())) {
            auto kb = keyboardWidget();
            p = kb ? kb->verticalValueWithPoint(point, note) : 0.0f;
        }
        // A stylus reaches full pressure at about a third of its maximum force: with a maximum of
        // 3, a force of 0.5 gives 0.5 / 0.99, about 0.51. The larger of this and the key position
        // wins, which also replaces a -1.
        if (touch.type() == TouchType::stylus) p = std::max(p, clampf(forceOver(0.33000001311302185f), 0.0f, 1.0f));
    }
    if (std::isnan(p)) p = 0.0f;
    TouchInfo& info = touchMap_[static_cast<size_t>(slot)];
    auto ks = keyState_.lock();
    if (p < 0.0f) {
        if (ks) ks->displayTouchKeyPressure(0.0f, slot, note, info.originalNoteIndex);
        return -1.0f;
    }
    if (ks) ks->displayTouchKeyPressure(p, slot, note, info.originalNoteIndex);
    info.pressure = p;
    return p;
}

float ZVKeyboardGestureRecognizer::handleTouchTimbre(const Touch&, CGPoint point, int slot, int note) {
    Vizer* vz = vizer();
    // Tells the caller to leave the timbre alone, as the vertical position is not assigned to it.
    if (!(vz && vz->getVerticalModulation())) return -1.0f;
    auto kb = keyboardWidget();
    float t = kb ? kb->verticalValueWithPoint(point, note) : 0.0f;
    if (std::isnan(t)) t = 0.0f;
    touchMap_[static_cast<size_t>(slot)].timbre = t;
    return t;
}

float ZVKeyboardGestureRecognizer::handleTouchAngle(const Touch& touch, CGPoint, int slot, int) {
    if (touch.type() != TouchType::stylus) return 0.0f;
    const float altitude = static_cast<float>(touch.altitudeAngle());
    // Altitude is in radians, with about 1.57 for an upright stylus. From 1.3 upwards the result
    // is 0, at 1.05 it is 0.5, and at 0.8 or flatter it is 1.
    const float a = 1.0f - clampf(2.0f * altitude - 1.600000023841858f, 0.0f, 1.0f);
    touchMap_[static_cast<size_t>(slot)].angle = a;
    return a;
}

// ---------------------------------------------------------------------------------------------
// MIDI

void ZVKeyboardGestureRecognizer::sendMidiMessageForTouchIdx(int slot, int status, int data1, int data2) {
    Vizer* vz = vizer();
    if (!vz) return;
    int channel = vz->getMidiOutputChannel();
    if (vz->isMPEOutputActive()) {
        // Each touch has its own member channel, which makes its expression apply to its note
        // alone. Polyphonic pressure (0xA0) is the exception: MPE does not allow it on member
        // channels, so it takes the manager channel.
        if (status != 0xA0 && slot >= 0 && slot < kSlots) {
            channel = touchMap_[static_cast<size_t>(slot)].midiChannel;
        } else if (Midi* midi = vz->midi()) {
            // The output channel reads 17 in MPE output; what goes on it goes on the zone's
            // manager channel.
            channel = midi->outputManagerChannel + 1;
        }
    }
    // Omni (0), MPE without a zone (17) or a slot without a member channel: no channel would
    // carry the message, and a wrong one turns it into another message. The voices still play.
    if (channel < 1 || channel > 16) return;
    // Channels are counted from 1 to 16 up to this point, and the engine is given 0 to 15.
    vz->sendMidiMessage(platform::absoluteTime(), status, channel - 1, data1, data2);
}

void ZVKeyboardGestureRecognizer::sendMidiPitchbend(float semitones, int, int slot) {
    Vizer* vz = vizer();
    if (!vz || !vz->isMPEOutputActive()) return;
    Graph* g = vz->graph();
    const float range = g ? g->getOutputMPEPitchBendRange() : 48.0f;
    // A missing bend value or an unusable range sends the centre position, so the note stays in
    // tune.
    if (!std::isfinite(semitones) || !(range > 0.0f)) semitones = 0.0f;
    // The range is the bend in semitones at full deflection. With range 48, a bend of 0.25 gives
    // 42.67 + 0.5, truncated to 43; b is then 8235, sent as data bytes 43 and 64.
    const int v = static_cast<int>(std::trunc(semitones * 8192.0f / (range > 0.0f ? range : 48.0f) + 0.5f));
    const int32_t b = (v + 8192) & 0xFFFF;
    TouchInfo& info = touchMap_[static_cast<size_t>(slot)];
    // Moves that do not change the 14-bit value send nothing, which keeps a resting finger from
    // flooding the output.
    if (b == info.lastPitchBend) return;
    info.lastPitchBend = b;
    // The low byte may be taken from v without the offset, because 8192 is a multiple of 128 and
    // leaves the lower seven bits unchanged.
    sendMidiMessageForTouchIdx(slot, 0xE0, v & 0x7F, ((v + 8192) >> 7) & 0xFF);
}

void ZVKeyboardGestureRecognizer::sendMidiPressure(float pressure, int note, int slot) {
    Vizer* vz = vizer();
    if (!vz) return;
    // Polyphonic and channel pressure are separate settings, and both messages may go out for one
    // touch. The last value is remembered per note, so only changes are sent.
    if (vz->getSendPolyPressure() && note >= 0 && note <= 127) {
        const int q = calcMidiPressure(pressure);
        if (q != lastPolyPressure_[static_cast<size_t>(note)]) {
            lastPolyPressure_[static_cast<size_t>(note)] = q;
            sendMidiMessageForTouchIdx(slot, 0xA0, note, q);
        }
    }
    if (!vz->getSendChannelPressure()) return;
    if (vz->isMPEOutputActive()) {
        TouchInfo& info = touchMap_[static_cast<size_t>(slot)];
        // Uses the pressure stored in the slot by handleTouchPressure, so that method has to run
        // before this one.
        const int q = calcMidiPressure(info.pressure);
        if (q == info.lastChannelPressure) return;
        info.lastChannelPressure = q;
        sendMidiMessageForTouchIdx(slot, 0xD0, 0, q);
        return;
    }
    // One channel for every finger: it follows the strongest finger that is down.
    float strongest = 0.0f;
    // Slots marked as held are left out. With fingers at 0.3 and 0.8 the value sent is 101; once
    // the stronger one has lifted, the next update sends 38.
    for (const TouchInfo& t : touchMap_)
        if (t.touchPointer != 0 && !t.touchPersists) strongest = std::max(strongest, t.pressure);
    const int q = calcMidiPressure(strongest);
    if (q == lastChannelPressure_) return;
    lastChannelPressure_ = q;
    sendMidiMessageForTouchIdx(slot, 0xD0, 0, q);
}

// Has to be called while the slot still holds its channel; in MPE output a slot without one sends
// nothing.
void ZVKeyboardGestureRecognizer::sendMidiNoteOff(int note, int velocity, int slot) {
    if (sendKeyboardNotes()) sendMidiMessageForTouchIdx(slot, 0x80, note, velocity);
}
