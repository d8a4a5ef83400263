// SPDX-License-Identifier: GPL-3.0-or-later
#include "foundation/LogSink.h"

#include <algorithm>
#include <cstdio>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "foundation/ProcessShared.h"
#include "foundation/Verbosity.h"

namespace platform {

namespace {

// Formats each message that passes the level check and hands it to the newest sink on a
// process-wide stack, or to stderr when the stack is empty. One mutex guards the stack and stays
// held during the sink call, so a sink must not log, add or remove sinks itself: it would lock the
// same mutex again.
struct Sinks {
    std::mutex mutex;
    std::vector<std::pair<LogSinkFunction, void*>> stack;
};

Sinks& sinks() {
    // Never destroyed: messages may come while statics go away.
    static Sinks* s = &ProcessShared::get<Sinks>("LogSinks", [] { return new Sinks; });
    return *s;
}

}  // namespace

bool logShows(LogLevel level) {
    return level == LogLevel::Error || level == LogLevel::Warning || verboseLogging();
}

void logv(LogLevel level, const char* format, va_list args) {
    if (!logShows(level) || !format) return;
    va_list copy;
    // Measuring the text uses up a va_list, so it works on a copy and leaves `args` for the real
    // formatting.
    va_copy(copy, args);
    const int n = vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    if (n <= 0) return;
    std::string text(static_cast<size_t>(n), '\0');
    // The extra byte is the terminator, which lands on the string's own.
    vsnprintf(text.data(), text.size() + 1, format, args);

    Sinks& s = sinks();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (s.stack.empty()) {
        fputs(text.c_str(), stderr);
        return;
    }
    const auto& [sink, context] = s.stack.back();
    sink(context, level, text.c_str());
}

void log(LogLevel level, const char* format, ...) {
    va_list args;
    va_start(args, format);
    logv(level, format, args);
    va_end(args);
}

void addLogSink(LogSinkFunction sink, void* context) {
    if (!sink) return;
    Sinks& s = sinks();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.stack.emplace_back(sink, context);
}

void removeLogSink(LogSinkFunction sink, void* context) {
    Sinks& s = sinks();
    std::lock_guard<std::mutex> lock(s.mutex);
    // Searches from the newest entry, so a pair added twice loses its latest copy; next(it).base()
    // is the forward iterator to that same element.
    const auto it = std::find(s.stack.rbegin(), s.stack.rend(), std::make_pair(sink, context));
    if (it != s.stack.rend()) s.stack.erase(std::next(it).base());
}

}  // namespace platform
