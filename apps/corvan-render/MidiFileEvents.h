// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Standard MIDI files turned into channel messages at sample frames; the host then hands each
// message to the unit at its offset in the buffer that holds its frame.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace render {

struct TimedMidiEvent {
    double seconds = 0.0;  // from the start of the song, after the file's tempo map
    uint8_t bytes[3] = {0, 0, 0};
    uint8_t length = 0;  // 2 or 3
};

struct MidiFileContent {
    std::vector<TimedMidiEvent> events;  // time order
    double lengthSeconds = 0.0;
};

// Most channel messages and tempo changes a file may hold; a bigger one is refused, so a small
// file cannot make the reader hold more than a few tens of megabytes.
constexpr size_t kMaxMidiFileEvents = size_t{1} << 21;

// Reads the channel messages of a standard MIDI file of format 0 or 1 with a pulses-per-beat
// time division (notes, controllers, pitch bend, program change, pressure), the tracks merged
// in time order after the file's tempo map; meta events and system exclusive are left out.
// False with *error naming the file and the cause when it is missing, unreadable or malformed;
// any bytes are safe to pass and the reader keeps no state between calls.
bool readMidiFile(const std::string& path, MidiFileContent& content, std::string* error);

// The same from bytes in memory; `name` is used in the error text.
bool readMidiBytes(const std::string& bytes, const std::string& name, MidiFileContent& content, std::string* error);

struct FramedMidiEvent {
    int64_t frame = 0;
    uint8_t bytes[3] = {0, 0, 0};
    uint8_t length = 0;
};

// Sample frame of a time in seconds, rounded to the nearest frame (never below 0).
int64_t frameOfSeconds(double seconds, double sampleRate);

// The events placed on frames, in time order (stable for equal frames).
std::vector<FramedMidiEvent> frameEvents(const std::vector<TimedMidiEvent>& events, double sampleRate);

// Note-ons (channel 1, velocity 100) at frame 0 for held notes.
std::vector<FramedMidiEvent> heldNotes(const std::vector<int>& notes);
// Their note-offs at `frame`.
std::vector<FramedMidiEvent> releasedNotes(const std::vector<int>& notes, int64_t frame);

}  // namespace render
