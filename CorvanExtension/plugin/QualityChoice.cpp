// SPDX-License-Identifier: GPL-3.0-or-later
#include "QualityChoice.h"

#include <cctype>
#include <cmath>
#include <string>

namespace corvan::plugin {

std::optional<EngineQuality> qualityOfValue(double value) {
    // NaN fails every comparison and would pass for Live, and infinity would pass for Studio, so
    // both are refused before the threshold.
    if (!std::isfinite(value)) return std::nullopt;
    return value >= 0.5 ? EngineQuality::Studio : EngineQuality::Live;
}

const char* qualityLabel(EngineQuality q) { return q == EngineQuality::Studio ? "Studio" : "Live"; }

std::optional<EngineQuality> parseQuality(std::string_view text) {
    std::string lower;
    // std::tolower is undefined for negative values other than EOF, so a byte above 127 has to
    // become unsigned first.
    for (const char c : text) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    while (!lower.empty() && lower.back() == ' ') lower.pop_back();
    // Only trailing spaces are dropped: "Studio  " matches, while " live" and "0.7" give none.
    if (lower == "live" || lower == "0") return EngineQuality::Live;
    if (lower == "studio" || lower == "1") return EngineQuality::Studio;
    return std::nullopt;
}

void putQuality(platform::PlistDictionary& state, EngineQuality q) { state[kQualityKey] = qualityLabel(q); }

EngineQuality qualityOf(const platform::PlistDictionary& state) {
    const auto entry = state.find(kQualityKey);
    if (entry == state.end()) return kDefaultQuality;
    if (const std::string* text = entry->second.string())
        if (const std::optional<EngineQuality> q = parseQuality(*text)) return *q;
    if (const std::optional<double> number = entry->second.number())
        if (const std::optional<EngineQuality> q = qualityOfValue(*number)) return *q;
    return kDefaultQuality;
}

uint32_t latencyFrames(EngineQuality q, bool effect) {
    // The bridge's block comes on top of the instrument's delay: 35 + 96 = 131 at Live, and 2 + 64
    // = 66, within a frame of 67, in Studio.
    if (effect) return q == EngineQuality::Studio ? 67u : 131u;
    return q == EngineQuality::Studio ? 2u : 35u;
}

}  // namespace corvan::plugin
