// SPDX-License-Identifier: GPL-3.0-or-later
#include "SavedWindow.h"

#include <cmath>

#include "foundation/UserDefaults.h"

namespace corvan {

namespace {

// Keeps the window's frame and maximised flag as one dictionary in the preferences. Loading passes
// each of the four numbers through a helper that gives nothing for a missing, non-numeric or
// out-of-range value, and one such gap discards the whole record. Storing writes the very key
// names that loading looks up, so the two must change together.
std::optional<int> whole(const platform::PlistDictionary& values, const char* key) {
    const auto found = values.find(key);
    if (found == values.end()) return std::nullopt;
    const std::optional<double> number = found->second.number();
    // Far beyond any screen: a value edited by hand or from another program is no window.
    if (!number || !std::isfinite(*number) || std::fabs(*number) > 1e6) return std::nullopt;
    // The limit above keeps the rounded value within int; a stored 99.6 becomes 100.
    return static_cast<int>(std::lround(*number));
}

}  // namespace

std::optional<SavedWindow> loadSavedWindow(const platform::UserDefaults& store) {
    const std::optional<platform::PlistDictionary> values = store.dictionaryForKey(kSavedWindowKey);
    if (!values) return std::nullopt;
    const auto x = whole(*values, "x"), y = whole(*values, "y");
    const auto w = whole(*values, "width"), h = whole(*values, "height");
    // Zero and negative positions are kept, as a monitor left of the primary one has them.
    if (!x || !y || !w || !h || *w <= 0 || *h <= 0) return std::nullopt;
    SavedWindow saved{WindowRect{*x, *y, *w, *h}, false};
    // The flag is optional: absent or not a boolean, it stays false and the frame still counts.
    if (const auto found = values->find("maximized"); found != values->end())
        if (const bool* maximized = found->second.boolean()) saved.maximized = *maximized;
    return saved;
}

void storeSavedWindow(platform::UserDefaults& store, const SavedWindow& window) {
    store.setObject(platform::PlistDictionary{{"x", window.frame.x},
                                              {"y", window.frame.y},
                                              {"width", window.frame.w},
                                              {"height", window.frame.h},
                                              {"maximized", window.maximized}},
                    kSavedWindowKey);
}

}  // namespace corvan
