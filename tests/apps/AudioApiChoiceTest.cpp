// SPDX-License-Identifier: GPL-3.0-or-later
// The sound system the desktop program starts on: --audio-api wins for its run; else, with a
// window, what Settings > Audio stored; else the one found running. Headless runs stay on the sink.

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "AudioApiChoice.h"
#include "foundation/UserDefaults.h"

namespace {

using Api = SoundDeviceStandalone::Api;

TEST(AudioApiChoice, TheCommandLineThenTheStoredChoiceThenTheRunningSystem) {
    struct Case {
        const char* name;
        std::optional<Api> asked;
        bool headless;
        const char* stored;  // null: nothing stored
        Api api;
        const char* how;
        bool detected;
    };
    const Case cases[] = {
        {"nothing: found running", std::nullopt, false, nullptr, Api::Pulse, "default", true},
        {"stored", std::nullopt, false, "jack", Api::Jack, "chosen in the settings", false},
        {"stored none", std::nullopt, false, "none", Api::None, "chosen in the settings", false},
        {"the command line wins", Api::Alsa, false, "jack", Api::Alsa, "asked for", false},
        {"the command line, headless", Api::Jack, true, "alsa", Api::Jack, "asked for", false},
        {"headless: the sink", std::nullopt, true, "jack", Api::None, "headless", false},
        {"a word of another version", std::nullopt, false, "oss", Api::Pulse, "default", true},
        {"not a word", std::nullopt, false, "", Api::Pulse, "default", true},
    };
    const std::string folder = ::testing::TempDir() + "corvan-audio-api-choice";
    std::filesystem::create_directories(folder);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(folder + "/prefs.plist");
        platform::UserDefaults prefs(folder + "/prefs.plist");
        if (c.stored) prefs.setObject(platform::PlistValue(std::string(c.stored)), SoundDeviceStandalone::kApiKey);
        bool detected = false;
        const corvan::AudioApiChoice choice = corvan::chooseAudioApi(c.asked, c.headless, prefs, [&] {
            detected = true;
            return Api::Pulse;
        });
        EXPECT_EQ(choice.api, c.api);
        EXPECT_STREQ(choice.how, c.how);
        EXPECT_EQ(detected, c.detected) << "the probe runs only when nothing else decides";
    }
    std::filesystem::remove_all(folder);
}

// What the settings page stores is what the next start reads.
TEST(AudioApiChoice, TheDevicesStoredChoiceIsReadAtTheNextStart) {
    const std::string folder = ::testing::TempDir() + "corvan-audio-api-stored";
    std::filesystem::create_directories(folder);
    const std::string path = folder + "/prefs.plist";
    std::filesystem::remove(path);
    {
        auto prefs = std::make_shared<platform::UserDefaults>(path);
        SoundDeviceStandalone device(Api::None, prefs);
        device.chooseSoundSystem("ALSA");  // no engine to switch: waits for the next start
    }
    platform::UserDefaults reread(path);
    const corvan::AudioApiChoice choice = corvan::chooseAudioApi(std::nullopt, false, reread, [] { return Api::Jack; });
    EXPECT_EQ(choice.api, Api::Alsa);
    std::filesystem::remove_all(folder);
}

}  // namespace
