// SPDX-License-Identifier: GPL-3.0-or-later
// SIGINT and SIGTERM for the command-line programs: the first asks the main thread to stop in
// order (save, close, say goodbye); when the main thread does not take it up within a grace
// time — it is busy in a long load that checks no flag — or a second signal comes, a watchdog
// thread says what was not saved and ends the process at once with 128 plus the signal.
#pragma once

#include <string>

namespace corvan::stop {

// Installs the handlers and starts the watchdog. `program` prefixes the watchdog's message.
void install(const std::string& program, double graceSeconds = 0.5);

// The signal that asked for a stop, 0 while none did.
int requested();

// The main thread has seen the request and now stops in order; the watchdog leaves it alone
// until a second signal.
void acknowledge();

// What a forced stop leaves undone, said after "stopped by signal N before it could stop in
// order; " (e.g. "the patch and the preferences were not saved").
void setUnsavedNote(const std::string& note);

// A file a forced stop removes (a temporary output that would otherwise stay behind); an empty
// path forgets it.
void setDiscardOnStop(const std::string& path);

}  // namespace corvan::stop
