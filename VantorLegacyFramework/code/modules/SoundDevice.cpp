#include "SoundDevice.h"

std::atomic<unsigned> SoundDevice::_soundDeviceCount{0};

SoundDevice::SoundDevice() : soundDeviceIndex_(++_soundDeviceCount) {}

SoundDevice::~SoundDevice() { synthUI_ = nullptr; }

void SoundDevice::uiReceiveValueFromSynth(const std::string& name, float value) {
    if (synthUI_) synthUI_->uiReceiveValueFromSynth(name, value);
}
