// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Buses and bus arrays of the audio-unit stand-in. A host sets a bus's format before it
// allocates render resources; the unit checks the formats when it allocates.

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "audiounit/AudioFormat.h"

namespace platform {

class AUAudioUnitBus {
public:
    // error may be null; a format with no channels or a rate not above 0 is refused.
    static std::shared_ptr<AUAudioUnitBus> create(const AVAudioFormat& format, AUError* error = nullptr);

    AVAudioFormat format() const;
    // False (bus unchanged, error -10875 when given) for a format with no channels or no rate.
    bool setFormat(const AVAudioFormat& format, AUError* error = nullptr);
    // Recorded for the host to read; the unit decides at allocation which formats it takes.
    uint32_t maximumChannelCount() const { return maximumChannelCount_; }
    void setMaximumChannelCount(uint32_t count) { maximumChannelCount_ = count; }

private:
    explicit AUAudioUnitBus(const AVAudioFormat& format) : format_(format) {}
    mutable std::mutex mutex_;
    AVAudioFormat format_;
    uint32_t maximumChannelCount_ = 0;
};

enum class AUAudioUnitBusType { Input = 1, Output = 2 };

class AUAudioUnitBusArray {
public:
    AUAudioUnitBusArray(AUAudioUnitBusType type, std::vector<std::shared_ptr<AUAudioUnitBus>> busses)
        : type_(type), busses_(std::move(busses)) {}

    AUAudioUnitBusType busType() const { return type_; }
    size_t count() const { return busses_.size(); }
    // Null past the end.
    AUAudioUnitBus* operator[](size_t index) const { return index < busses_.size() ? busses_[index].get() : nullptr; }

private:
    AUAudioUnitBusType type_;
    std::vector<std::shared_ptr<AUAudioUnitBus>> busses_;
};

}  // namespace platform
