// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The audio-unit extension's device: reports itself started once the extension has set the
// engine up, and sends the engine's MIDI output to the host through the host's MIDI output
// block, stamped with host sample times.

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "SoundDevice.h"

class SoundDeviceAudioUnit : public SoundDevice {
public:
    SoundDeviceAudioUnit() = default;

    void init() override { initialised_.store(true, std::memory_order_release); }
    void start() override { started_.store(true, std::memory_order_release); }
    bool isStarted() override { return started_.load(std::memory_order_acquire); }
    bool isInitialised() const { return initialised_.load(std::memory_order_acquire); }

    // Render thread: two or three bytes go to the host's block (sample time, cable 0); anything
    // else, or no block, is dropped.
    void sendPluginMIDI(uint64_t time, std::vector<uint8_t>& bytes) override;
    // Main thread; null clears it. Keeps its own copy of the block.
    void setMidiOutputBlock(MidiOutputBlock block) override;
    bool hasMidiOutputBlock() const { return current_.load(std::memory_order_acquire) != nullptr; }

private:
    std::atomic<bool> initialised_{false};
    std::atomic<bool> started_{false};
    // The render thread reads the current block without a lock; a replaced block stays alive
    // until the device is deleted (a host sets it only a few times), so a send in progress never
    // calls a freed block.
    std::atomic<const MidiOutputBlock*> current_{nullptr};
    std::vector<std::unique_ptr<MidiOutputBlock>> blocks_;  // main thread only
    std::array<uint8_t, 3> sendBuffer_{};                   // render thread only
};
