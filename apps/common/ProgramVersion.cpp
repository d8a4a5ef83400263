// SPDX-License-Identifier: GPL-3.0-or-later
#include "ProgramVersion.h"

#include "CorvanVersion.h"

namespace cli {

// Only the program's name is joined at run time; the version and build macros must be string
// literals, since they are concatenated with their neighbours.
std::string versionText(const std::string& program) {
    return program + " " CORVAN_VERSION_STRING " (build " CORVAN_BUILD_NUMBER_STRING ")\n"
           "License GPLv3+: GNU GPL version 3 or later <https://gnu.org/licenses/gpl.html>.\n"
           "This is free software: you are free to change and redistribute it. There is NO WARRANTY.\n";
}

}  // namespace cli
