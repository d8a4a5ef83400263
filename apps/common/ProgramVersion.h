// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What --version prints: the program, the version and the build number, then the licence line
// (the first line is what scripts read).

#include <string>

namespace cli {

// "corvan 0.2.0 (build 1)\n..." for program "corvan".
std::string versionText(const std::string& program);

}  // namespace cli
