// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// One block's notes, MIDI and parameter changes, gathered from the host's VST3 event list and
// parameter queues into the event list the plug-in instance reads, in time order (events at the
// same frame in the order they were added). Its room is allocated once: adding, sorting and
// reading allocate nothing, so the render thread fills it.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "ClapAbi.h"

namespace corvan::vst3 {

class Vst3Events {
public:
    explicit Vst3Events(size_t capacity = 4096);

    void clear() { count_ = 0; }
    size_t size() const { return count_; }
    // Each is dropped when the list is full.
    void note(uint32_t frame, bool on, int16_t channel, int16_t key, double velocity);
    void midi(uint32_t frame, uint8_t status, uint8_t data1, uint8_t data2);
    void param(uint32_t frame, clap_id id, double value);
    // In time order; stable.
    void sort();
    const clap_input_events_t* list();

private:
    struct Slot {
        uint32_t order = 0;
        union {
            clap_event_header_t header;
            clap_event_note_t note;
            clap_event_midi_t midi;
            clap_event_param_value_t param;
        };
    };
    Slot* next();

    std::vector<Slot> slots_;
    std::vector<uint32_t> sorted_;  // indices into slots_
    size_t count_ = 0;
    clap_input_events_t list_{};
};

}  // namespace corvan::vst3
