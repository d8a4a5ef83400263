// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The manuals offered under "MANUALS" on the settings' manual page, in their order there. One
// table for both ends: the page's entry shows the title, and the main screen opens the page with
// the same title on the browser's bar, so an entry and the page it opens never disagree. Each
// title is the page's own title in capitals.

#include <array>

struct ZVManualEntry {
    const char* title;  // the entry's and the browser's title
    const char* page;   // the page: a resource name, without its ".html"
    const char* event;  // the usage event logged when it opens
};

inline constexpr ZVManualEntry kZVUserManualEntry{"USER MANUAL", "manuals/tableofcontents", "User Manual"};
inline constexpr ZVManualEntry kZVAudioBridgeManualEntry{"USING THE AUDIO BRIDGE", "manuals/using-audiobridge",
                                                         "Audio Bridge"};
inline constexpr ZVManualEntry kZVWritingTutorialPresetsManualEntry{
    "WRITING TUTORIAL PRESETS", "manuals/writingtutorialpresets", "Tutorial Presets"};

inline constexpr std::array<ZVManualEntry, 3> kZVManualEntries{kZVUserManualEntry, kZVAudioBridgeManualEntry,
                                                               kZVWritingTutorialPresetsManualEntry};
