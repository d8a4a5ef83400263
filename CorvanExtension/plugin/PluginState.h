// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The state a host saves, the same for every format: the unit's full state (a binary property
// list), and beside the unit's own keys what else a host expects back from it: the effect's
// bypass. A state saved by one format loads in the others; one without the bypass (saved where the
// host keeps the bypass itself, as an LV2 host keeps its control ports, or by an older build) loads
// as not bypassed.

#include <algorithm>
#include <cmath>
#include <optional>

#include "foundation/PropertyList.h"

namespace corvan::plugin {

inline constexpr const char* kBypassKey = "pluginBypass";

inline void putBypass(platform::PlistDictionary& state, bool bypassed) { state[kBypassKey] = bypassed; }

inline bool bypassOf(const platform::PlistDictionary& state) {
    const auto entry = state.find(kBypassKey);
    if (entry == state.end()) return false;
    if (const bool* on = entry->second.boolean()) return *on;
    const std::optional<double> number = entry->second.number();
    return number && *number >= 0.5;
}

// A switch's value from a host, within [0, 1] whatever the host sent (none for no number).
inline std::optional<float> switchValue(double value) {
    if (!std::isfinite(value)) return std::nullopt;
    return static_cast<float>(std::clamp(value, 0.0, 1.0));
}

}  // namespace corvan::plugin
