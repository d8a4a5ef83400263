// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// At the start of a program with a window: hand FILE (or a request to raise the window) to the
// Corvan already running on the same data folder and end, or become that program and listen
// (InstanceChannel.h). Headless runs, runs under a session manager and --new-instance do neither.

#include <memory>
#include <optional>
#include <string>

#include "AppOptions.h"
#include "InstanceChannel.h"

namespace corvan {

// The socket of the data folder whose patch cache is `cachesFolder`: in $XDG_RUNTIME_DIR/corvan/
// (`runtimeDir`), or without one (null, empty or relative) in the private folder instances/ of
// the caches folder. Makes and checks the folder; empty with *why when it is not private.
std::string instanceSocketPath(const char* runtimeDir, const std::string& cachesFolder, std::string* why);

struct InstanceStart {
    std::optional<int> exitStatus;               // set: the program ends now with it
    std::unique_ptr<InstanceListener> listener;  // this program is the one running
};

// What the lines on stderr say, then what to do. `underSessionManager`: NSM_URL was joined.
InstanceStart startSingleInstance(const AppOptions& options, bool underSessionManager, const std::string& cachesFolder,
                                  const char* runtimeDir);

}  // namespace corvan
