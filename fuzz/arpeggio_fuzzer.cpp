// SPDX-License-Identifier: GPL-3.0-or-later
// Arpeggio files as the arpeggio list opens them: the keyboard's arpeggiator options and the
// "arp_" parameters, applied to the product patch, which then plays a held chord through the
// arpeggiator so the options read are used.

#include <cstdint>
#include <string>

#include "FuzzSupport.h"

#include "FuzzEngine.h"
#include "Midi.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Bounds bounds;
    fuzz::EngineRig& rig = fuzz::EngineRig::shared();
    const std::string path = fuzz::writeScratchFile("in.crva", data, size);
    fuzz::Quiet quiet;
    rig.vizer->readArpeggio(path);
    Midi& midi = *rig.vizer->midi();
    for (uint8_t note : {60, 64, 67}) midi.midiEvent(0, 0x90, note, 100);
    rig.render(128);
    for (uint8_t note : {60, 64, 67}) midi.midiEvent(0, 0x80, note, 0);
    rig.render(32);
    return 0;
}
