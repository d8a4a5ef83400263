// SPDX-License-Identifier: GPL-3.0-or-later
// MIDI input: the channel filter, notes on the touch slots, pressure, bend, controllers,
// registered parameters, MPE zones and the clock tempo.

#include "Midi.h"

#include <algorithm>
#include <cmath>

#include "Graph.h"
#include "SoundDevice.h"
#include "SynthMessage.h"
#include "Vizer.h"
#include "foundation/MainQueue.h"

// ---- NoteMap ----

Midi::NoteMap::NoteMap() {
    // Starts as the identity permutation; moveToEnd only rearranges it, so each slot index stays
    // in the list exactly once.
    for (int i = 0; i < kSlots; ++i) order[i] = i;
}

// Resets channel and note of each slot to -1 but leaves `order` alone, so the age ranking of the
// slots survives.
void Midi::NoteMap::clear() {
    SpinHold hold(lock);
    for (Slot& slot : slots) slot = Slot{};
}

// Takes no lock itself, so the caller must already hold the flag. The result is a position in
// `order`, not a slot index; callers translate it through order[position].
int Midi::NoteMap::findLocked(int channel, int note) const {
    for (int i = 0; i < kSlots; ++i) {
        const Slot& s = slots[order[i]];
        if (s.channel == channel && s.note == note) return i;
    }
    return -1;
}

// Marks a slot as the most recently assigned by shifting the later entries down one place. With
// order 0, 1, 2, ..., 17 and position 1 the result is 0, 2, ..., 17, 1, and slot 1 is returned.
// The caller holds the flag and passes a valid position.
int Midi::NoteMap::moveToEnd(int position) {
    const int slot = order[position];
    for (int i = position; i < kSlots - 1; ++i) order[i] = order[i + 1];
    order[kSlots - 1] = slot;
    return slot;
}

int Midi::NoteMap::held(int channel, Held (&out)[kSlots]) {
    SpinHold hold(lock);
    int count = 0;
    for (int slot : order) {
        const Slot& s = slots[slot];
        if (s.note != -1 && s.channel != -1 && (channel == -1 || s.channel == channel))
            out[count++] = Held{slot, s.channel, s.note};
    }
    return count;
}

// Renames a held key in place: the slot stays the same, so the voice already playing on it can
// move to the new note instead of being restarted.
int Midi::NoteMap::changeNote(int channel, int oldNote, int newNote) {
    SpinHold hold(lock);
    const int position = findLocked(channel, oldNote);
    if (position < 0) return -1;
    slots[order[position]].note = static_cast<int16_t>(newNote);
    return moveToEnd(position);
}

// Takes over the least recently assigned slot in use on the channel, whatever note it holds.
// Returns -1 when the channel holds nothing, and noteOn then falls back to get.
int Midi::NoteMap::reuseChannel(int channel, int note) {
    SpinHold hold(lock);
    for (int i = 0; i < kSlots; ++i) {
        Slot& s = slots[order[i]];
        if (s.channel == channel && s.note != -1) {
            s.note = static_cast<int16_t>(note);
            return moveToEnd(i);
        }
    }
    return -1;
}

// Returns the slot already holding the key, with isNew false, or claims a free one. The search for
// a free slot runs from the least recently assigned: after a first note on slot 0 is released, the
// next note gets slot 1, because slot 0 was moved to the end when it was assigned.
int Midi::NoteMap::get(int channel, int note, bool& isNew) {
    SpinHold hold(lock);
    const int position = findLocked(channel, note);
    if (position >= 0) {
        isNew = false;
        return moveToEnd(position);
    }
    isNew = true;
    for (int i = 0; i < kSlots; ++i) {
        Slot& s = slots[order[i]];
        if (s.channel == -1 || s.note == -1) {
            s.channel = static_cast<int16_t>(channel);
            s.note = static_cast<int16_t>(note);
            return moveToEnd(i);
        }
    }
    return -1;  // all taken: held notes are never stolen
}

int Midi::NoteMap::find(int channel, int note) {
    SpinHold hold(lock);
    const int position = findLocked(channel, note);
    return position < 0 ? -1 : order[position];
}

// A free slot gives -1 as well as an index out of range, so callers need only one test.
int Midi::NoteMap::noteOf(int slot) {
    if (slot < 0 || slot >= kSlots) return -1;
    SpinHold hold(lock);
    return slots[slot].note;
}

int Midi::NoteMap::release(int channel, int note) {
    SpinHold hold(lock);
    const int position = findLocked(channel, note);
    if (position < 0) return -1;
    const int slot = order[position];
    slots[slot] = Slot{};
    return slot;
}

// ---- input ----

namespace {

// Gives null when the graph, its vizer or the device is missing, so each caller tests the result
// before using it.
SoundDevice* deviceOf(Graph* graph) { return graph && graph->vizer ? graph->vizer->device() : nullptr; }

float clampUnit(float x) { return std::min(1.0f, std::max(-1.0f, x)); }

}  // namespace

// Channel 17 alone is not enough: a manager on the first or last channel and at least one member
// channel are needed too.
bool Midi::isMPEInputActive() const {
    return inputChannel == 17 && (inputManagerChannel == 0 || inputManagerChannel == 15) && inputMemberChannels > 0;
}

// Filters by channel, rejects malformed data, then dispatches on the status. Values such as
// pressure and bend are stored per channel as well as sent, because noteOn reads them for notes
// that start later.
void Midi::midiEvent(uint64_t time, uint8_t status, uint8_t data1, uint8_t data2) {
    graph->midiInputEvent();
    const int ch = status & 0x0F;
    const bool mpe = isMPEInputActive();

    if (status != 0xF8 && status != 0xFA && status != 0xFC) {
        // `ch` counts from 0 and inputChannel from 1, so status 0x93 passes when inputChannel is
        // 4. The value 17 can never equal ch + 1, which leaves MPE input to the zone test below.
        bool pass = inputChannel == 0 || inputChannel == ch + 1;
        if (!pass && mpe) {
            // A zone is the manager and the channels next to it. With 5 members, manager 0 admits
            // 0 to 5 and manager 15 admits 10 to 15.
            if (inputManagerChannel == 0)
                pass = ch <= inputMemberChannels;
            else
                pass = ch >= 15 - inputMemberChannels;
        }
        if (!pass) return;
    }
    // Data bytes index arrays of 128 entries, such as polyPressure and currentCC, so a byte with
    // its top bit set must stop here.
    if (status >= 0x80 && status <= 0xEF && ((data1 | data2) & 0x80)) return;

    const int note = data1;
    // Channel messages are matched without their channel bits; system messages use the whole byte.
    switch (status >= 0xF0 ? status : (status & 0xF0)) {
        case 0x90:
            // A note-on with velocity 0 is MIDI's other way of writing a note-off.
            if (data2 > 0) {
                noteOn(time, ch, note, data2, mpe);
                break;
            }
            [[fallthrough]];
        case 0x80:
            noteOff(time, ch, note, data2);
            break;
        case 0xA0: {
            const float value = data2 / 127.0f;
            polyPressure[ch][note] = value;
            const int slot = noteMap->find(ch, note);
            if (slot < 0) break;
            graph->messageSynth(time, kMsgVoicePressure, slot, static_cast<float>(note), value);
            // The slot may have been freed by another thread since find, so it is checked again
            // before the key is displayed.
            if (noteMap->noteOf(slot) != -1)
                if (SoundDevice* d = deviceOf(graph)) d->displayMidiKeyPressure(value, slot, note);
            break;
        }
        case 0xB0:
            controlChange(time, ch, data1, data2, mpe);
            break;
        case 0xC0:
            programChange(data1);
            break;
        case 0xD0: {
            const float value = data1 / 127.0f;
            channelPressure[ch] = value;
            SoundDevice* d = deviceOf(graph);
            // The callback may call noteOf, which takes the map's flag, because forChannel has let
            // go of it by then.
            noteMap->forChannel(ch, [&](int slot) {
                graph->messageSynth(time, kMsgVoicePressure, slot, -1.0f, value);
                const int held = noteMap->noteOf(slot);
                if (held != -1 && d) d->displayMidiKeyPressure(value, slot, held);
            });
            break;
        }
        case 0xE0: {
            // Joins two 7-bit halves, low half first. The centre, data2 = 64 and data1 = 0, is
            // 8192 and gives bend 0; the top, 16383, gives 1.
            const int v = (data2 & 0x7F) * 128 + (data1 & 0x7F);
            const float bend = (v - 8192) / 8191.0f;
            // On a member channel the bend belongs to that channel's notes alone. On the manager
            // channel, or outside MPE, it is sent once as the pitch wheel with no slot.
            if (mpe && ch != inputManagerChannel) {
                channelBend[ch] = bend;
                noteMap->forChannel(
                    ch, [&](int slot) { graph->messageSynth(time, kMsgNoteOffset, slot, -1.0f, bend); });
            } else {
                graph->messageSynth(time, kMsgPitchWheel, -1, -1.0f, bend);
            }
            break;
        }
        case 0xF8:
            clockTick(time);
            break;
        case 0xFA:
        // Forgetting the collected times keeps a pause in the clock out of the next tempo average;
        // clockTick then waits for 25 new ticks.
        case 0xFB:
        case 0xFC:
            clearClock();
            break;
        default:
            break;
    }
}

// Finds a slot in up to three ways: a glide from portamentoNote, the channel's current slot in
// mode 4, or a slot from get. Only a slot newly claimed by get starts a voice; the others change
// the note of one already running. When all slots are taken the note is dropped.
void Midi::noteOn(uint64_t time, int ch, int note, int velocity, bool mpe) {
    SoundDevice* d = deviceOf(graph);
    int slot = -1;
    bool isNew = false;
    // Set by controller 84 and good for one note only. If that source note is not held on this
    // channel, the new note goes on as an ordinary one.
    if (portamentoNote != -1) {
        slot = noteMap->changeNote(ch, portamentoNote, note);
        if (slot >= 0) {
            graph->messageSynth(time, kMsgNoteChange, slot, -1.0f, static_cast<float>(note));
            if (d) d->displayMidiKeyNoteChange(note, portamentoNote);
            portamentoNote = -1;
            return;
        }
    }
    if (midiMode == 4) {
        slot = noteMap->reuseChannel(ch, note);
        if (slot >= 0) graph->messageSynth(time, kMsgNoteChange, slot, -1.0f, static_cast<float>(note));
    }
    if (slot < 0) slot = noteMap->get(ch, note, isNew);
    if (slot >= 0) {
        const float n = static_cast<float>(note);
        // Offset, timbre and pressure are sent ahead of the voice-on so that they are in the queue
        // first. Outside MPE, zeros clear what an earlier note may have left on the slot.
        graph->messageSynth(time, kMsgNoteOffset, slot, -1.0f, mpe ? channelBend[ch] : 0.0f);
        graph->messageSynth(time, kMsgVoiceTimbre, slot, n, mpe ? channelTimbre[ch] : 0.0f);
        graph->messageSynth(time, kMsgVoicePressure, slot, n, std::max(channelPressure[ch], polyPressure[ch][note]));
        if (isNew) {
            const float v = velocity / 127.0f;
            graph->messageSynth(time, kMsgVoiceOn, slot, n, v);
            if (d) d->displayMidiKeyState(v, slot, note, true);
        }
    }
    portamentoNote = -1;
}

// A note-off for a key that is not held finds no slot and sends nothing, so duplicates do no harm.
// The key is freed even while the synth is held, so pressing it again counts as a new note.
void Midi::noteOff(uint64_t time, int ch, int note, int velocity) {
    const int slot = noteMap->release(ch, note);
    if (slot >= 0) {
        // Otherwise the next note on this key would start with the old pressure, since noteOn
        // reads this value.
        polyPressure[ch][note] = 0.0f;
        const float v = velocity / 127.0f;
        SoundDevice* d = deviceOf(graph);
        if (graph->isSynthHeld()) {
            graph->messageSynth(time, kMsgVoiceHeld, slot, static_cast<float>(note), v);
            if (d) d->setMidiKeyHeld(note);
        } else {
            graph->messageSynth(time, kMsgVoiceOff, slot, static_cast<float>(note), v);
            if (d) d->displayMidiKeyState(v, slot, note, false);
        }
    }
    portamentoNote = -1;
}

void Midi::allNotesOff(uint64_t time, int ch, bool mpe) {
    NoteMap::Held held[NoteMap::kSlots];
    const int count = noteMap->held(mpe && ch == inputManagerChannel ? -1 : ch, held);
    // Works from the copied list because noteOff takes the map's flag and frees slots itself.
    for (int i = 0; i < count; ++i) noteOff(time, held[i].channel, held[i].note, 0);
}

void Midi::allSoundOff() {
    // The keys are free now, before any later note-on of this buffer takes a slot; the reset,
    // taken at the start of the next slice, leaves the map as it is then.
    NoteMap::Held held[NoteMap::kSlots];
    // Copied before the clear, since the display still needs each slot and note afterwards.
    const int count = noteMap->held(-1, held);
    noteMap->clear();
    if (SoundDevice* d = deviceOf(graph))
        for (int i = 0; i < count; ++i) d->displayMidiKeyState(0.0f, held[i].slot, held[i].note, false);
    for (auto& channel : polyPressure)
        for (float& p : channel) p = 0.0f;
    portamentoNote = -1;
    // A note queued earlier in this slice is drained after the reset: it is let go with the rest.
    graph->messageSynth(0, kMsgAllVoicesOff, -1, 0.0f, 0.0f);
    graph->requestReset(Graph::ResetKeys::Kept);
}

void Midi::programChange(int program) {
    graph->holdSynthMessagesForProgramChange();
    if (SoundDevice* d = deviceOf(graph)) d->notifyHandleProgramChange(program);
    // Draining is switched back on by the load of the preset at that index. When there is no
    // such preset nothing loads, and the queue would stay shut: the device answers the request on
    // the main queue, so a block queued after it runs once the load (if any) is done and ends the
    // hold either way. Without a main queue running, the render thread ends it after a short while.
    // Through the real-time mailbox: this runs on the render thread. A ring too full to take it
    // leaves the hold to end on its own after a short while, as without a main queue.
    platform::MainQueue::shared().postFromRealTime(
        [](void* midi, uint64_t, uint64_t) { static_cast<Midi*>(midi)->graph->endProgramChangeHold(); }, this);
}

// Works in two passes. The first applies a controller's fixed meaning; the second picks one of
// learning, bank select, data entry or bound parameters. A controller can therefore act in both,
// and learning does not suppress the first pass.
void Midi::controlChange(uint64_t time, int ch, int c, int v, bool mpe) {
    // The old value must be saved before it is overwritten: the tests for a repeated value below
    // compare against it.
    previousCC[c] = currentCC[c];
    currentCC[c] = static_cast<uint8_t>(v);

    if (c == 1) {
        if (v != previousCC[1]) graph->messageSynth(time, kMsgController, -1, 1.0f, v / 127.0f);
    } else if (c == 33) {
        // Controller 33 is the fine half of controller 1. Coarse 64 with fine 0 gives 8192 /
        // 16383, about 0.5.
        graph->messageSynth(time, kMsgController, -1, 1.0f, (currentCC[1] * 128 + v) / 16383.0f);
    } else if (c >= 16 && c <= 21) {
        // Controllers 16 to 21 set parameters 0 to 5, scaled to -5 to +5: value 0 gives -5 and 127
        // gives +5. In 14-bit mode an unchanged coarse value is skipped, because the fine half on
        // 48 to 53 sends the combined value.
        if (!(midiBridge14Bit && v == previousCC[c]))
            graph->messageSynth(time, kMsgParameterValue, c - 16, clampUnit(v * 2.0f / 127.0f - 1.0f) * 5.0f, 0.0f);
    } else if (c >= 48 && c <= 53) {
        if (midiBridge14Bit) {
            // The coarse half sits 32 controllers lower, so 48 pairs with 16. It must have arrived
            // first for the combined value to be current.
            const int w = currentCC[c - 32] * 128 + v;
            graph->messageSynth(time, kMsgParameterValue, c - 48, clampUnit(w * 2.0f / 16383.0f - 1.0f) * 5.0f,
                                0.0f);
        }
    } else if (c == 74) {
        // Under MPE this controller is per-note timbre, kept for later notes on the channel, and
        // the last branch below keeps it from bound parameters. Outside MPE it is an ordinary
        // controller.
        if (mpe) {
            const float timbre = v / 127.0f;
            channelTimbre[ch] = timbre;
            noteMap->forChannel(ch,
                                [&](int slot) { graph->messageSynth(time, kMsgVoiceTimbre, slot, -1.0f, timbre); });
        }
    } else if (c == 84) {
        portamentoNote = v;
    } else if (c == 100) {
        rpnLSB = static_cast<int16_t>(v);
    } else if (c == 101) {
        rpnMSB = static_cast<int16_t>(v);
    } else if (c == 120) {
        allSoundOff();
    } else if (c == 123) {
        allNotesOff(time, ch, mpe);
    } else if (c >= 124) {
        if (c == 124) omni = 0;
        if (c == 125) omni = 1;
        if (c == 126) poly = 0;
        if (c == 127) poly = 1;
        determineMidiMode();
    }

    // 127 in both halves means no registered parameter is selected; controllers 6 and 38 are then
    // free for bound parameters.
    const bool rpnSelected = !(rpnMSB == 127 && rpnLSB == 127);
    if (mappingEnabled_ && selectedParam) {
        learn(c);
    } else if (c == 0 && !isControllerBound(0)) {
        // A parameter bound to controller 0 or 32 takes precedence: bank select is then skipped
        // and the value goes to setBoundParams.
        bankMSB = static_cast<int16_t>(v);
    } else if (c == 32 && !isControllerBound(32)) {
        bankLSB = static_cast<int16_t>(v);
        // Only the low half announces the bank, so the high half has to come first. High 1 and low
        // 3 announce bank 131.
        if (SoundDevice* d = deviceOf(graph)) d->notifyHandleBankChange(bankMSB * 128 + bankLSB);
    } else if (c == 6 && rpnSelected) {
        dataEntryMSB = static_cast<int16_t>(v);
        // A new coarse value clears the fine one, so a leftover fine part is not added to it. The
        // value is applied at once and again if controller 38 follows.
        dataEntryLSB = 0;
        handleMidiRPNValue(ch);
    } else if (c == 38 && rpnSelected) {
        dataEntryLSB = static_cast<int16_t>(v);
        handleMidiRPNValue(ch);
    } else if (!(c == 74 && mpe)) {
        setBoundParams(c, v);
    }
    // Stored last, so that while learn runs this still names the controller that came before.
    lastCC = c;
}

void Midi::handleMidiRPNValue(int channel) {
    const int rpn = rpnMSB * 128 + rpnLSB;
    // Parameter 0 is the bend range in semitones and hundredths: coarse 2 with fine 50 gives 2.5.
    // It goes to the members only when sent on a channel other than the manager's in MPE.
    if (rpn == 0) {
        const float semitones = dataEntryMSB + dataEntryLSB * 0.01f;
        if (isMPEInputActive() && channel != inputManagerChannel)
            graph->setMemberPitchBendSensitivity(semitones);
        else
            graph->setManagerPitchBendSensitivity(semitones);
    } else if (rpn == 6) {
        // Parameter 6 configures an MPE zone, with the member count as its value. A count of 0, or
        // a channel other than the first or last, leaves MPE.
        if ((channel == 0 || channel == 15) && dataEntryMSB >= 1)
            setInputZone(channel, dataEntryMSB);
        else
            setInputZone(-1, 0);
    }
}

void Midi::setInputZone(int managerChannel, int memberChannels) {
    userInputChannel = -1;
    if (graph->vizer) graph->vizer->allVoicesOff();
    float manager = 0.0f;
    float member = 0.0f;
    if ((managerChannel == 0 || managerChannel == 15) && memberChannels >= 1) {
        inputManagerChannel = managerChannel;
        inputMemberChannels = memberChannels;
        inputChannel = 17;
        // Entering a zone resets the bend ranges to 2 semitones for the manager and 48 for
        // members, replacing any set earlier. A sender that wants others must send them after the
        // zone message.
        manager = 2.0f;
        member = 48.0f;
    } else {
        inputManagerChannel = -1;
        inputMemberChannels = 0;
        inputChannel = 0;
    }
    graph->setManagerPitchBendSensitivity(manager);
    graph->setMemberPitchBendSensitivity(member);
    graph->saveSettings();
    if (graph->vizer) graph->vizer->notifyMIDIInputSettingsChanged();
}

void Midi::setInputMPEActive(int managerChannel, int memberChannels) { setInputZone(managerChannel, memberChannels); }

void Midi::setInputChannel(int channel) {
    userInputChannel = -1;
    // Clamped to 0 to 17. The sync that follows must see the new value, as it derives the zone
    // from it; 17 selects manager 0 with all 15 other channels as members.
    inputChannel = std::min(17, std::max(0, channel));
    syncInputManagerAndMemberChannels();
    graph->saveSettings();
}

void Midi::takeInputAsMpeForHost() {
    // Only the first call records the user's channel. A second call would otherwise store 17 over
    // it. Settings are not saved here.
    if (userInputChannel < 0) userInputChannel = inputChannel;
    inputChannel = 17;
    syncInputManagerAndMemberChannels();
}

// Run after each direct change of inputChannel to keep the zone fields in step with it. The
// manager's bend range is left as it was.
void Midi::syncInputManagerAndMemberChannels() {
    if (inputChannel == 17) {
        inputManagerChannel = 0;
        inputMemberChannels = 15;
        graph->setMemberPitchBendSensitivity(48.0f);
    } else {
        inputManagerChannel = -1;
        inputMemberChannels = 0;
        graph->setMemberPitchBendSensitivity(0.0f);
    }
}

// Mode 4, omni off and mono, is the one noteOn treats specially, by moving a running voice to the
// new note.
void Midi::determineMidiMode() {
    if (omni)
        midiMode = poly ? 1 : 2;
    else
        midiMode = poly ? 3 : 4;
}

void Midi::clockTick(uint64_t time) {
    // The ring fills backwards, so the newest time is at clockNewest and older ones follow it.
    // Adding kClockHistory - 1 steps back one place without going negative.
    clockNewest = (clockNewest + kClockHistory - 1) % kClockHistory;
    clockTimes[clockNewest] = graph->hostTimeInSeconds(static_cast<double>(time));
    if (clockCount < kClockHistory) ++clockCount;
    // 25 ticks enclose 24 intervals, one full beat, the shortest stretch the tempo is taken from.
    // Up to 47 intervals are averaged once the ring is full.
    if (clockCount < 25) return;

    double span = 0.0;
    for (int i = 0; i + 1 < clockCount; ++i)
        span += std::fabs(clockTimes[(clockNewest + i) % kClockHistory] -
                          clockTimes[(clockNewest + i + 1) % kClockHistory]);
    // 24 clocks a beat; a zero span (identical stamps) gives infinity, which the clamp turns
    // into the top tempo.
    const double raw = std::round(2.5 * (clockCount - 1) / span);
    // 24 intervals spanning 0.5 seconds give 2.5 * 24 / 0.5 = 120 beats a minute. Rounding to
    // whole beats hides small timing jitter, so the comparison below does not announce a change at
    // each tick.
    const float tempo = static_cast<float>(std::min(360.0, std::max(20.0, raw)));
    if (tempo != graph->getEffectiveTempo() && graph->vizer) {
        graph->vizer->setActiveTempo(tempo);
        if (SoundDevice* d = deviceOf(graph)) d->notifyTempoChanged();
    }
}

bool Midi::operatesAsPlugin() const { return graph && graph->vizer && graph->vizer->operatesAsPlugin(); }

std::string Midi::displayName() const { return graph && graph->vizer ? graph->vizer->displayName() : std::string(); }
