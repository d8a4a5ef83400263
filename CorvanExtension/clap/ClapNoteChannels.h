// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// CLAP notes and their per-note expressions as the MIDI the instrument plays: with its MIDI input
// in MPE (the engine's channel 17, manager channel 1), each note gets a member channel (2 to 16)
// of its own, and a note's tuning, pressure and brightness become that channel's pitch bend (48
// semitones, the members' range), channel pressure and CC 74 (slide), as from an MPE controller.
// Otherwise notes keep their own channel and only pressure, as polyphonic key pressure, is per
// note. Volume, pan, vibrato and expression have no per-note counterpart in the instrument.
//
// Render thread: fixed tables, nothing allocated.

#include <cstdint>

namespace corvan::clap {

class ClapNoteChannels {
public:
    // Receives each MIDI message made: status, two data bytes, length 2 or 3.
    using Emit = void (*)(void* context, uint8_t status, uint8_t data1, uint8_t data2, uint16_t length);

    static constexpr double kMemberBendSemitones = 48.0;

    // channel 0 to 15, key 0 to 127; velocity 1 to 127.
    void noteOn(bool mpe, int32_t noteId, int16_t channel, int16_t key, uint8_t velocity, Emit emit, void* context);
    // Ends every held note the event names (-1 is any note id, channel or key); a release of every
    // key also sends all notes off on the channel.
    void noteOff(int32_t noteId, int16_t channel, int16_t key, Emit emit, void* context);
    void expression(int32_t expressionId, int32_t noteId, int16_t channel, int16_t key, double value, Emit emit,
                    void* context);
    // Forgets every note (the engine released them all).
    void clear();

private:
    struct Note {
        bool held = false;
        bool member = false;  // on a member channel of its own
        int32_t noteId = -1;
        int16_t channel = 0, key = 0;
        uint8_t out = 0;  // the channel it sounds on
    };
    static constexpr int kNotes = 128;
    // Note offs for the held notes the event names; whether there were any.
    bool release(int32_t noteId, int16_t channel, int16_t key, Emit emit, void* context);
    bool names(const Note& n, int32_t noteId, int16_t channel, int16_t key) const;
    uint8_t nextMember();

    Note notes_[kNotes];
    uint8_t lastMember_ = 0;
};

}  // namespace corvan::clap
