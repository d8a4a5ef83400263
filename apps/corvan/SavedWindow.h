// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The window the user left, kept in the program's preferences (the standard defaults store, key
// "window": x, y, width, height in window units and whether it was maximised) for the next start.

#include <optional>

#include "WindowPlacement.h"

namespace platform {
class UserDefaults;
}

namespace corvan {

inline constexpr const char* kSavedWindowKey = "window";

struct SavedWindow {
    WindowRect frame;        // as last seen neither maximised, minimised nor full-screen
    bool maximized = false;  // maximised as the program ended
    bool operator==(const SavedWindow&) const = default;
};

// The stored window; none when nothing usable is stored (a missing value, a size of none).
std::optional<SavedWindow> loadSavedWindow(const platform::UserDefaults& store);
void storeSavedWindow(platform::UserDefaults& store, const SavedWindow& window);

}  // namespace corvan
