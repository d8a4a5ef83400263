// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The engine's and the panel's messages in the host's log (log:log), or on stderr where the host
// has none. A host's terminal is the user's: unless CORVAN_VERBOSE is set, only errors and
// warnings reach it.

#include <lv2/log/logger.h>

namespace corvan::lv2 {

// Notes and traces only with CORVAN_VERBOSE set (and not empty). For the whole process: called as
// the host instantiates, so the engine's own switch follows the plug-in's rule inside a host.
void readPluginVerbosity();

// An instance's logger receives the process's messages from when it is attached until it is
// detached; with several attached the latest does. Main thread, never the render thread.
void attachHostLog(LV2_Log_Logger* logger);
void detachHostLog(LV2_Log_Logger* logger);

}  // namespace corvan::lv2
