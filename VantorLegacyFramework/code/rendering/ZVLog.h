#pragma once
// The drawing layer's log: one line per call on stderr. Tests install a sink to read the lines.

#include <functional>
#include <string>

void zvLog(const char* format, ...) __attribute__((format(printf, 1, 2)));
// A developer's trace (what was loaded, how the screen was set up): on stderr only while
// platform::verboseLogging() is on; an installed sink receives it always.
void zvTrace(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Receives every line (without its newline) instead of stderr while installed; null restores stderr.
using ZVLogSink = std::function<void(const std::string&)>;
void zvSetLogSink(ZVLogSink sink);
