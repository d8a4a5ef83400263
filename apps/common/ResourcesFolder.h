// SPDX-License-Identifier: GPL-3.0-or-later
// Where a program's resources (panel, presets, manual) are: the folder the environment or the
// build names, else the one installed beside the program. An installed program must not rely on
// the build tree's path compiled into it, which is gone on the machine it is installed on.
#pragma once

#include <filesystem>
#include <string>

namespace corvan {

// `configured` (from $CORVAN_RESOURCES_DIR or the build tree) when it holds the file `marker`,
// else <bin>/../share/corvan/ (an installed tree), else <bin>/Resources/, where <bin> is the
// program's folder. Ends in "/"; empty when no candidate holds the marker.
std::string findResourcesFolder(const std::string& configured, const std::filesystem::path& program,
                                const std::string& marker);

// The running program's file (/proc/self/exe, links resolved), else `argv0` made absolute.
std::filesystem::path runningProgram(const std::string& argv0);

}  // namespace corvan
