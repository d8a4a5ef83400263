// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The drawing layer's log: one line per call, through platform::log (stderr in a program, the host's
// log in a plug-in). Tests install a sink to read the lines.

#include <functional>
#include <string>

void zvLog(const char* format, ...) __attribute__((format(printf, 1, 2)));
// zvLog's lines are warnings. A developer's trace (what was loaded, how the screen was set up)
// passes only while platform::verboseLogging() is on; an installed sink receives it always.
void zvTrace(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Receives every line (without its newline) instead of platform::log while installed; null restores it.
using ZVLogSink = std::function<void(const std::string&)>;
void zvSetLogSink(ZVLogSink sink);
