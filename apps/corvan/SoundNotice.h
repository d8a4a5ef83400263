// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What the window says when the sound system chosen at start does not play: which one failed and
// why, and which one plays instead (the one found running) or that the program runs silent. A
// user started from the menu never sees stderr, so this is a dialog as well as a line there.

#include <string>

#include "SoundDeviceStandalone.h"

namespace corvan {

struct SoundNotice {
    std::string title, text;
};

// `how`: the AudioApiChoice's words for the failed system ("chosen in the settings", ...); `why`:
// the device's lastError. `instead`: the system tried next (Api::None when none was), `plays`:
// whether it plays.
SoundNotice soundStartNotice(SoundDeviceStandalone::Api failed, const std::string& how, const std::string& why,
                             SoundDeviceStandalone::Api instead, bool plays);

}  // namespace corvan
