// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Where the libraries' messages go. A program prints them on stderr, as it always has; a plug-in
// hands them to its host's log instead, so a host's terminal holds only what the host shows.
// Errors and warnings always pass; notes and traces only while platform::verboseLogging() is on.
// Never from the render thread: a call formats, allocates and takes a lock.

#include <cstdarg>

namespace platform {

enum class LogLevel { Error, Warning, Note, Trace };

void log(LogLevel level, const char* format, ...) __attribute__((format(printf, 2, 3)));
void logv(LogLevel level, const char* format, va_list args) __attribute__((format(printf, 2, 0)));
// Whether a message of this level goes anywhere now (for callers that hand text on themselves).
bool logShows(LogLevel level);

// Receives each message that passes, as formatted (its newline, if any, included). Called under
// the log's lock: one message at a time, and a removed sink is never called again.
using LogSinkFunction = void (*)(void* context, LogLevel level, const char* text);
// The sink added last receives the messages; removing it hands them back to the one before, and
// with none left they go to stderr.
void addLogSink(LogSinkFunction sink, void* context);
void removeLogSink(LogSinkFunction sink, void* context);

}  // namespace platform
