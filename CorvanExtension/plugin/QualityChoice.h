// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The engine quality as every plug-in format offers it: a "Quality" parameter (Live or Studio,
// EngineQuality's own numbers), kept in the saved state beside the unit's keys, and the delay the
// quality's output stage adds, which the formats report to their hosts as latency.
//
// The unit holds the choice (ZVCorvanAudioUnit::setPlayingQuality) and whether the host renders
// offline; the engine takes the quality over at its next quiet point, so a switch never clicks.
// A state without the key (an older one) loads as the default, Live.

#include <cstdint>
#include <optional>
#include <string_view>

#include "EngineQuality.h"
#include "foundation/PropertyList.h"

namespace corvan::plugin {

// The LV2 ports of the choice, appended to both plug-ins' ports (ports.txt): the parameter, the
// host's free-wheeling flag (lv2:freeWheeling: an export, so Studio) and the latency it reports.
// CLAP and VST3 give the parameter the same id.
inline constexpr const char* kQualitySymbol = "quality";
inline constexpr const char* kFreeWheelingSymbol = "free_wheeling";
inline constexpr const char* kLatencySymbol = "latency";
inline constexpr const char* kQualityKey = "pluginQuality";

// What a host plays in real time until the user chooses otherwise.
inline constexpr EngineQuality kDefaultQuality = EngineQuality::Live;

// A host's value (0 Live, 1 Studio; halfway and above is Studio); none for no number.
std::optional<EngineQuality> qualityOfValue(double value);
inline double valueOfQuality(EngineQuality q) { return q == EngineQuality::Studio ? 1.0 : 0.0; }
// "Live" or "Studio", as a host shows the value.
const char* qualityLabel(EngineQuality q);
// A label (any case) or a plain number; none for anything else.
std::optional<EngineQuality> parseQuality(std::string_view text);

void putQuality(platform::PlistDictionary& state, EngineQuality q);
EngineQuality qualityOf(const platform::PlistDictionary& state);

// The frames the plug-in's output lags its notes (the instrument) or its input (the effect) in a
// quality, measured, at any rate and block length within a frame or two: the output stage's
// decimator works at a multiple of the host rate, so its delay is a number of host frames (Live's
// half-band filter 34.5, Studio's interpolating taps about one and a half); the effect's input
// reaches the patch through the audio bridge a block of the engine's later (64 frames in Studio,
// 96 at Live). The host tests of each format measure them.
uint32_t latencyFrames(EngineQuality q, bool effect);

}  // namespace corvan::plugin
