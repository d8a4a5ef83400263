// SPDX-License-Identifier: GPL-3.0-or-later
#include "SoundNotice.h"

namespace corvan {

// Builds the dialog's title and text for a failed sound system. The text opens with the failure
// and its reason, then takes one of three endings: the substitute plays, the substitute fails too,
// or there was none. The last two share the "No sound" title.
SoundNotice soundStartNotice(SoundDeviceStandalone::Api failed, const std::string& how, const std::string& why,
                             SoundDeviceStandalone::Api instead, bool plays) {
    using Api = SoundDeviceStandalone::Api;
    const std::string name = SoundDeviceStandalone::apiLabel(failed);
    std::string text = name + " (" + how + ") does not play: " + why + ".";
    if (instead != Api::None && plays) {
        text += " Corvan plays through " + std::string(SoundDeviceStandalone::apiLabel(instead)) +
                ", found running, instead. Settings > Audio chooses the sound system.";
        return {"Playing through " + std::string(SoundDeviceStandalone::apiLabel(instead)), text};
    }
    // Reached with a substitute only when that one does not play, so both failures are named.
    if (instead != Api::None)
        text += " " + std::string(SoundDeviceStandalone::apiLabel(instead)) + ", found running, does not play either.";
    text += " Corvan runs silent. Settings > Audio chooses another sound system.";
    return {"No sound", text};
}

}  // namespace corvan
