// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// How long a MIDI message a host hands the plug-in is, by its status byte: the LV2 and CLAP glue
// both check a host's bytes with it before the audio unit takes them.

#include <cstdint>

namespace corvan::lv2 {

// The bytes a MIDI message of this status carries, status included; 0 for what the unit cannot
// take (system exclusive, undefined status bytes).
inline uint16_t midiLength(uint8_t status) {
    if (status < 0x80) return 0;
    if (status < 0xF0) return (status & 0xE0) == 0xC0 ? 2 : 3;
    switch (status) {
        case 0xF1:
        case 0xF3: return 2;
        case 0xF2: return 3;
        case 0xF6:
        case 0xF8:
        case 0xFA:
        case 0xFB:
        case 0xFC:
        case 0xFE:
        case 0xFF: return 1;
        default: return 0;
    }
}

}  // namespace corvan::lv2
