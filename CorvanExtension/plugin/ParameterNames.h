// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The parameters' names and modules as the LV2 plug-in's ports show them ("Filter Cutoff" in
// "Filter"), and which plug-ins each factory preset suits, made by corvan-lv2-ttl at build time
// (from the panel and the presets) and compiled in.

#include <string>

#include "ParameterTable.h"

namespace corvan::clap {

struct ParameterName {
    std::string name, module;
};

// Null for a symbol the table does not hold (a parameter newer than the build's table).
const ParameterName* parameterNameOf(corvan::lv2::Variant v, const std::string& symbol);

struct PresetTargets {
    bool instrument, effect;
};
// Which plug-ins the factory preset "BANK: NAME" suits, as its LV2 preset applies to them; both
// for a preset the table does not hold (resources newer than the build).
PresetTargets presetTargetsOf(const std::string& name);

}  // namespace corvan::clap
