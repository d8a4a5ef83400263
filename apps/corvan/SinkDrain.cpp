// SPDX-License-Identifier: GPL-3.0-or-later
#include "SinkDrain.h"

#include <cstdio>

#include "SoundDeviceStandalone.h"
#include "media/AudioFile.h"

namespace corvan {

SinkDrain::SinkDrain(SoundDeviceStandalone& device, platform::AudioFile* record)
    : device_(device), record_(record), recordRate_(device.sampleRate()) {}

void SinkDrain::pull(double seconds) {
    owed_ += seconds * device_.sampleRate();
    const uint32_t size = device_.bufferSize();
    // The settings may choose another size or rate while the program runs.
    if (buffer_.size() < 2 * static_cast<size_t>(size)) buffer_.resize(2 * static_cast<size_t>(size));
    if (record_ && device_.sampleRate() != recordRate_) {
        std::fprintf(stderr, "corvan: the sample rate changed: the recording of the sink stops\n");
        record_ = nullptr;
    }
    while (owed_ >= size) {
        // Not on the sink (the settings page chose another sound system): nothing is owed.
        if (!device_.pullSink(buffer_.data(), size)) {
            owed_ = 0;
            return;
        }
        if (record_) record_->writeFrames(buffer_.data(), size);
        owed_ -= size;
    }
}

}  // namespace corvan
