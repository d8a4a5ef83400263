// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// corvan.clap's preset-discovery factory: one provider that lists every factory preset of the
// resources the plug-in plays from (FactoryPresetList), each under the plug-ins it suits. The
// presets are the plug-in's own, not files a host could load alone: the location is the plug-in
// itself, and each preset's load key ("BANK/NAME") is what the plug-in's preset-load extension
// takes.

#include <optional>
#include <string>

#include "ClapAbi.h"

namespace corvan::clap {

const clap_preset_discovery_factory_t* presetDiscoveryFactory();

inline constexpr const char* kInstrumentId = "net.corvan.instrument";
inline constexpr const char* kEffectId = "net.corvan.effect";

// "BANK: NAME" (the name the presets menus show) from a load key "BANK/NAME"; none for a key
// that is no preset's.
std::optional<std::string> presetNameOfLoadKey(const char* loadKey);

}  // namespace corvan::clap
