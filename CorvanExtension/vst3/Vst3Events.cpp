// SPDX-License-Identifier: GPL-3.0-or-later
#include "Vst3Events.h"

#include <algorithm>

namespace corvan::vst3 {

// Both vectors get their full size here and are not resized later. list_ keeps this object's
// address in ctx, so the object must stay where it was built: a copy's list would still read the
// original.
Vst3Events::Vst3Events(size_t capacity) : slots_(capacity), sorted_(capacity) {
    list_.ctx = this;
    // The list is a C struct of function pointers, so these lambdas capture nothing and reach the
    // object through ctx.
    list_.size = [](const clap_input_events_t* l) {
        return static_cast<uint32_t>(static_cast<const Vst3Events*>(l->ctx)->count_);
    };
    // Here i is a place in time order, not a slot number. A place past the last event gives null.
    list_.get = [](const clap_input_events_t* l, uint32_t i) -> const clap_event_header_t* {
        const auto* self = static_cast<const Vst3Events*>(l->ctx);
        return i < self->count_ ? &self->slots_[self->sorted_[i]].header : nullptr;
    };
}

// Takes the next free slot and enters it in sorted_ at its own place, so the list reads in the
// order of adding until sort runs. When full it returns null and leaves the count alone.
Vst3Events::Slot* Vst3Events::next() {
    if (count_ >= slots_.size()) return nullptr;
    Slot& slot = slots_[count_];
    slot.order = static_cast<uint32_t>(count_);
    sorted_[count_] = slot.order;
    ++count_;
    return &slot;
}

void Vst3Events::note(uint32_t frame, bool on, int16_t channel, int16_t key, double velocity) {
    Slot* slot = next();
    if (!slot) return;
    clap_event_note_t e{};
    e.header = {sizeof e, frame, kClapCoreEventSpace, on ? kClapEventNoteOn : kClapEventNoteOff, 0};
    // In CLAP, -1 means that no note id is given; the note is matched by port, channel and key.
    e.note_id = -1;
    e.port_index = 0;
    e.channel = channel;
    e.key = key;
    e.velocity = velocity;
    slot->note = e;
}

void Vst3Events::midi(uint32_t frame, uint8_t status, uint8_t data1, uint8_t data2) {
    Slot* slot = next();
    if (!slot) return;
    clap_event_midi_t e{};
    e.header = {sizeof e, frame, kClapCoreEventSpace, kClapEventMidi, 0};
    e.port_index = 0;
    e.data[0] = status;
    e.data[1] = data1;
    e.data[2] = data2;
    slot->midi = e;
}

void Vst3Events::param(uint32_t frame, clap_id id, double value) {
    Slot* slot = next();
    if (!slot) return;
    clap_event_param_value_t e{};
    e.header = {sizeof e, frame, kClapCoreEventSpace, kClapEventParamValue, 0};
    e.param_id = id;
    e.note_id = -1;
    // The wildcard -1 makes the change apply to the whole plug-in, not to one note or channel.
    e.port_index = e.channel = e.key = -1;
    e.value = value;
    slot->param = e;
}

// Reorders the indices only; the slots stay put. Events added at frames 64, 0, 64 leave sorted_ as
// 1, 0, 2.
void Vst3Events::sort() {
    // The host's event list and each parameter's queue are each in time order, but not with one
    // another. std::sort allocates nothing; the added order breaks ties.
    std::sort(sorted_.begin(), sorted_.begin() + static_cast<long>(count_), [this](uint32_t a, uint32_t b) {
        const Slot& x = slots_[a];
        const Slot& y = slots_[b];
        return x.header.time != y.header.time ? x.header.time < y.header.time : x.order < y.order;
    });
}

const clap_input_events_t* Vst3Events::list() { return &list_; }

}  // namespace corvan::vst3
