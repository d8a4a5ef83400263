// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Which sound system the desktop program plays through at start: the command line's --audio-api;
// else, with a window, the one chosen on Settings > Audio (kept under SoundDeviceStandalone::kApiKey);
// else the one found running (JACK, then PulseAudio/PipeWire, else ALSA). A headless run without
// --audio-api renders into the `none` sink on its virtual clock, whatever was chosen.

#include <functional>
#include <optional>

#include "SoundDeviceStandalone.h"

namespace platform {
class UserDefaults;
}

namespace corvan {

struct AudioApiChoice {
    SoundDeviceStandalone::Api api;
    const char* how;  // "asked for", "chosen in the settings", "default" or "headless"
};

// `detect` finds the running sound system (called only when nothing else decides).
AudioApiChoice chooseAudioApi(const std::optional<SoundDeviceStandalone::Api>& asked, bool headless,
                              const platform::UserDefaults& settings,
                              const std::function<SoundDeviceStandalone::Api()>& detect);

}  // namespace corvan
