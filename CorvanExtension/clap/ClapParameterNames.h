// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The parameters' names and modules as the LV2 plug-in's ports show them ("Filter Cutoff" in
// "Filter"), made from the panel by corvan-lv2-ttl at build time and compiled in.

#include <string>

#include "Lv2Plugin.h"

namespace corvan::clap {

struct ParameterName {
    std::string name, module;
};

// Null for a symbol the table does not hold (a parameter newer than the build's table).
const ParameterName* parameterNameOf(corvan::lv2::Variant v, const std::string& symbol);

}  // namespace corvan::clap
