// SPDX-License-Identifier: GPL-3.0-or-later
#include "SoundDeviceAudioUnit.h"

// Passes short MIDI messages from the render thread to the host's block through an atomic pointer,
// which setMidiOutputBlock swaps from the main thread.
void SoundDeviceAudioUnit::sendPluginMIDI(uint64_t time, std::vector<uint8_t>& bytes) {
    const MidiOutputBlock* block = current_.load(std::memory_order_acquire);
    if (!block || !*block || (bytes.size() != 2 && bytes.size() != 3)) return;
    for (size_t i = 0; i < bytes.size(); ++i) sendBuffer_[i] = bytes[i];
    (*block)(static_cast<int64_t>(time), 0, static_cast<long>(bytes.size()), sendBuffer_.data());
}

void SoundDeviceAudioUnit::setMidiOutputBlock(MidiOutputBlock block) {
    if (!block) {
        current_.store(nullptr, std::memory_order_release);
        return;
    }
    // Each block has its own allocation, so growth of the vector does not move one in use.
    blocks_.push_back(std::make_unique<MidiOutputBlock>(std::move(block)));
    current_.store(blocks_.back().get(), std::memory_order_release);
}
