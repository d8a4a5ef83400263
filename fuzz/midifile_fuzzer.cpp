// SPDX-License-Identifier: GPL-3.0-or-later
// Standard MIDI files as the render host reads them: header, tracks, running status, meta events
// and tempo map, then the events placed on sample frames.

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "FuzzSupport.h"

#include "MidiFileEvents.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Bounds bounds;
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    render::MidiFileContent content;
    std::string error;
    if (!render::readMidiBytes(bytes, "fuzz.mid", content, &error)) return 0;
    // What the host relies on: times in order, within the song and finite.
    double last = 0.0;
    for (const render::TimedMidiEvent& e : content.events) {
        if (!std::isfinite(e.seconds) || e.seconds < last || (e.length != 2 && e.length != 3)) std::abort();
        last = e.seconds;
    }
    if (!std::isfinite(content.lengthSeconds) || content.lengthSeconds < last) std::abort();
    render::frameEvents(content.events, 44100.0);
    return 0;
}
