// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The `none` sink plays into nothing: the frame loop drains it, and --record-sink keeps what it
// played in a WAV file.

#include <cstdint>
#include <vector>

class SoundDeviceStandalone;

namespace platform {
class AudioFile;
}

namespace corvan {

class SinkDrain {
public:
    // `record` may be null; it must outlive the drain.
    SinkDrain(SoundDeviceStandalone& device, platform::AudioFile* record);
    // Renders the frames `seconds` of play owe (whole buffers, the rest owed to the next call)
    // and hands them to the recording, if any.
    void pull(double seconds);

private:
    SoundDeviceStandalone& device_;
    platform::AudioFile* record_;
    uint32_t recordRate_;
    std::vector<float> buffer_;
    double owed_ = 0;
};

}  // namespace corvan
