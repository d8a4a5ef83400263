// SPDX-License-Identifier: GPL-3.0-or-later
#include "ScoreMidiFile.h"

#include <cstdint>

namespace {

// Seven-bit groups are gathered lowest first and written reversed, with the top bit set on all but
// the final byte: 200 becomes 81 48 in hex.
void appendVarLength(std::string& out, uint64_t value) {
    char bytes[10];
    int n = 0;
    bytes[n++] = static_cast<char>(value & 0x7F);
    while (value >>= 7) bytes[n++] = static_cast<char>(0x80 | (value & 0x7F));
    while (n > 0) out += bytes[--n];
}

void appendBigEndian(std::string& out, uint32_t value, int bytes) {
    for (int shift = 8 * (bytes - 1); shift >= 0; shift -= 8) out += static_cast<char>((value >> shift) & 0xFF);
}

}  // namespace

std::string scoreMidiFile(const PeerScore& score, int rate) {
    std::string track;
    // Tempo: 500,000 microseconds a beat.
    track += std::string("\x00\xFF\x51\x03\x07\xA1\x20", 7);
    int64_t last = 0;
    for (const ScoreEvent& e : score.events) {
        // Events must be in frame order, since a negative step would wrap to a huge unsigned
        // delta.
        appendVarLength(track, static_cast<uint64_t>(e.frame - last));
        last = e.frame;
        track.append(reinterpret_cast<const char*>(e.bytes.data()), e.bytes.size());
    }
    // The track ends zero ticks after the last event, so score.frames is not carried in the file.
    track += std::string("\x00\xFF\x2F\x00", 4);
    std::string file("MThd\0\0\0\6\0\0\0\1", 12);
    // At 48000 this writes 24000 ticks per half-second beat, one tick per frame.
    appendBigEndian(file, static_cast<uint32_t>(rate / 2), 2);
    file += "MTrk";
    appendBigEndian(file, static_cast<uint32_t>(track.size()), 4);
    return file + track;
}
