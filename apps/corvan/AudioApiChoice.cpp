// SPDX-License-Identifier: GPL-3.0-or-later
#include "AudioApiChoice.h"

#include "foundation/UserDefaults.h"

namespace corvan {

// Picks the sound system for this run together with a short reason for the choice. The sources are
// tried in strict order and the first that answers wins: the command line, then headless mode,
// then the stored setting, then detection. Because headless mode comes before the setting, a test
// run stays silent whatever the user has stored, unless an API was named explicitly. Nothing is
// written back to the settings.
AudioApiChoice chooseAudioApi(const std::optional<SoundDeviceStandalone::Api>& asked, bool headless,
                              const platform::UserDefaults& settings,
                              const std::function<SoundDeviceStandalone::Api()>& detect) {
    if (asked) return {*asked, "asked for"};
    if (headless) return {SoundDeviceStandalone::Api::None, "headless"};
    // A stored word this version does not know is passed over.
    SoundDeviceStandalone::Api stored;
    // `stored` has no initial value, so it may be read only when parseApi() has returned true; the
    // && chain makes sure of that and also skips parsing when no word is stored.
    if (const auto word = settings.stringForKey(SoundDeviceStandalone::kApiKey);
        word && SoundDeviceStandalone::parseApi(*word, &stored))
        return {stored, "chosen in the settings"};
    // Detection runs only when everything else has given no answer. An empty function is allowed
    // and means ALSA; calling it without this test would throw std::bad_function_call.
    return {detect ? detect() : SoundDeviceStandalone::Api::Alsa, "default"};
}

}  // namespace corvan
