// SPDX-License-Identifier: GPL-3.0-or-later
// Controller-map files (.crvc) and program-change maps as the MIDI page opens them; controller
// messages then go through the bindings just read.

#include <cstdint>
#include <string>

#include "FuzzSupport.h"

#include "FuzzEngine.h"
#include "Midi.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Bounds bounds;
    fuzz::EngineRig& rig = fuzz::EngineRig::shared();
    const std::string path = fuzz::writeScratchFile("in.crvc", data, size);
    fuzz::Quiet quiet;
    rig.vizer->readMapping(path);
    rig.vizer->readPgmMapping(path);
    Midi& midi = *rig.vizer->midi();
    // A value on every controller, coarse and fine halves alike, and a program change.
    for (uint8_t cc = 0; cc < 120; ++cc) midi.midiEvent(0, 0xB0, cc, static_cast<uint8_t>(cc ^ 0x55));
    midi.midiEvent(0, 0xC0, static_cast<uint8_t>(size & 0x7F), 0);
    rig.render(32);
    return 0;
}
