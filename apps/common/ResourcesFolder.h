// SPDX-License-Identifier: GPL-3.0-or-later
// Where a program's resources (panel, presets, manual) are: the folder the environment names, else
// the one found from the program's own place (installed beside it, or the build tree's). No path
// of the build is compiled in: on a user's machine it is gone, or someone else's to fill.
#pragma once

#include <filesystem>
#include <string>

namespace corvan {

// `configured` (the storage roots' resources: $CORVAN_RESOURCES_DIR, else ProgramResources.h's)
// when it holds the file `marker`, else <bin>/../share/corvan/ (an installed tree), else
// <bin>/Resources/, where <bin> is the program's folder. Ends in "/"; empty when no candidate
// holds the marker.
std::string findResourcesFolder(const std::string& configured, const std::filesystem::path& program,
                                const std::string& marker);

// The running program's file (/proc/self/exe, links resolved), else `argv0` made absolute.
std::filesystem::path runningProgram(const std::string& argv0);

}  // namespace corvan
