// SPDX-License-Identifier: GPL-3.0-or-later
#include "audiounit/AudioUnitBus.h"

namespace platform {

namespace {
// Creates buses and changes their format, with both routes passing one check, so a bus never holds
// a format without channels or with a rate that is not above 0; a NaN rate fails the comparison
// too.
bool acceptable(const AVAudioFormat& format) { return format.channelCount > 0 && format.sampleRate > 0.0; }
void refuse(AUError* error) {
    if (error) *error = AUError{kOSStatusErrorDomain, kErrFormatNotSupported};
}
}  // namespace

std::shared_ptr<AUAudioUnitBus> AUAudioUnitBus::create(const AVAudioFormat& format, AUError* error) {
    if (!acceptable(format)) {
        refuse(error);
        return nullptr;
    }
    return std::shared_ptr<AUAudioUnitBus>(new AUAudioUnitBus(format));
}

AVAudioFormat AUAudioUnitBus::format() const {
    // Copied under the lock, so a reader cannot get the rate of one format with the channel count
    // of another.
    std::lock_guard<std::mutex> hold(mutex_);
    return format_;
}

bool AUAudioUnitBus::setFormat(const AVAudioFormat& format, AUError* error) {
    if (!acceptable(format)) {
        refuse(error);
        return false;
    }
    std::lock_guard<std::mutex> hold(mutex_);
    format_ = format;
    return true;
}

}  // namespace platform
