// SPDX-License-Identifier: GPL-3.0-or-later
#include "CorvanApp.h"

#include "DesktopRun.h"

namespace corvan {

int runApp(const AppOptions& options, const std::string& executable) {
    // Its steps are in DesktopRun::run(); everything it made goes when it does.
    DesktopRun run(options, executable);
    return run.run();
}

}  // namespace corvan
