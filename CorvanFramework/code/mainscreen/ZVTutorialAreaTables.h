// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The vocabulary of tutorial steps: short upper-case keys for the panel's sections and controls,
// mapped to widget paths of the modular panel's layout.

#include <string>
#include <unordered_map>

// Section key -> widget path of the section.
const std::unordered_map<std::string, std::string>& ZVTutorialSectionAreas();
// Control key ("SECTION:CONTROL") -> widget path of the control.
const std::unordered_map<std::string, std::string>& ZVTutorialControlAreas();
