// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The desktop program: start order, window or headless frame loop, shutdown.

#include <string>

#include "AppOptions.h"

namespace corvan {

// Runs the program; the process's exit status (0, or 1 when it cannot start).
int runApp(const AppOptions& options, const std::string& executable);

}  // namespace corvan
