// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Where the running program's resources are, found from the program's own file: no path of the
// machine that built it is compiled in (the build folder is not there on a user's machine, or is
// someone else's to fill).

#include <filesystem>
#include <string>

namespace platform {

// The file CMake writes at configure time in the root of a build folder, beside its Resources/;
// nothing installs it.
inline constexpr const char* kBuildTreeMarker = "CorvanBuildTree.txt";

// How many folders above the program a build folder's root may be (tests sit deep in it).
inline constexpr int kBuildTreeLevels = 8;

// For the program file `program` (links resolved): <bin>/../share/corvan/ when that folder exists
// (an installed tree), else <root>/Resources/ of the nearest folder <root> above the program that
// holds kBuildTreeMarker belonging to the program's owner (the build tree it runs from). Ends in
// "/"; empty when neither.
std::string resourcesBesideProgram(const std::filesystem::path& program);

// The running program's file, links resolved; empty when the system does not say.
std::filesystem::path runningProgramFile();

}  // namespace platform
