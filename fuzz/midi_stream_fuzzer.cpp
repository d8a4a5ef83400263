// SPDX-License-Identifier: GPL-3.0-or-later
// MIDI byte streams as another program or a device sends them to the engine's own input: packet
// lists through the in-memory MIDI system into the input's byte parser (running status, real-time
// bytes inside messages, system exclusive), the messages into the engine's MIDI handling and the
// message queue, then a rendered block that plays them.
//
// Input: byte 0 holds the input filter (bit 0: drop timing, bit 1: drop active sensing) and the
// input channel setting (bits 2-3: omni, channel 1, an MPE lower zone of 15, omni); then packets,
// each a length byte (0 to 255) followed by that many bytes (fewer at the end).

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "FuzzSupport.h"

#include "FuzzEngine.h"
#include "Midi.h"

namespace {

struct StreamRig {
    fuzz::EngineRig& engine = fuzz::EngineRig::shared();
    MidiRef destination = 0;
    StreamRig() {
        Midi& midi = *engine.vizer->midi();
        midi.ensureVirtualInputDrivers();
        destination = engine.midiSystem->findDestination("Corvan");
        if (!destination || !midi.virtualInput) ::abort();
    }
    // Changing the setting stops voices and saves settings; done only when it changes.
    void setChannelMode(int mode) {
        if (mode == channelMode) return;
        channelMode = mode;
        engine.vizer->midi()->setInputChannel(mode == 1 ? 1 : mode == 2 ? 17 : 0);
    }
    int channelMode = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Bounds bounds;
    static StreamRig rig;
    if (size == 0) return 0;
    fuzz::Quiet quiet;
    Midi& midi = *rig.engine.vizer->midi();
    midi.virtualInput->ignoreTypes((data[0] & 1) != 0, (data[0] & 2) != 0);
    rig.setChannelMode((data[0] >> 2) & 3);
    std::vector<MidiMemoryBackend::Packet> packets;
    uint64_t time = 1000;
    for (size_t at = 1; at < size;) {
        const size_t length = data[at++];
        const size_t take = std::min(length, size - at);
        packets.push_back({time++, std::vector<uint8_t>(data + at, data + at + take)});
        at += take;
    }
    if (!packets.empty()) rig.engine.midiSystem->inject(rig.destination, packets);
    rig.engine.render(64);
    return 0;
}
