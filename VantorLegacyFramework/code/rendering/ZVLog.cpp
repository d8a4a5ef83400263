// SPDX-License-Identifier: GPL-3.0-or-later
#include "ZVLog.h"

#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <string>

#include "foundation/LogSink.h"

namespace {
// Guards the installed sink. emit holds it while the line is delivered, so lines from several
// threads reach a sink one at a time, and a sink must not log itself: the mutex is not recursive.
std::mutex& sinkMutex() {
    static std::mutex m;
    return m;
}
ZVLogSink& sink() {
    static ZVLogSink s;
    return s;
}

// Formats twice, first to measure and then to write. The measuring pass walks a copy because a
// va_list can't be read again; "%d" with 42 measures 2, and the second pass is given 3 for the
// terminator.
std::string formatLine(const char* format, va_list args) {
    va_list copy;
    va_copy(copy, args);
    int n = vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    std::string line;
    if (n > 0) {
        // Formatted straight into the line; the terminator lands on the string's own.
        line.resize(static_cast<size_t>(n));
        vsnprintf(line.data(), line.size() + 1, format, args);
    }
    return line;
}

void emit(const std::string& line, bool trace) {
    std::lock_guard<std::mutex> lock(sinkMutex());
    if (sink())
        sink()(line);
    else
        platform::log(trace ? platform::LogLevel::Trace : platform::LogLevel::Warning, "%s\n", line.c_str());
}

}  // namespace

void zvLog(const char* format, ...) {
    va_list args;
    va_start(args, format);
    const std::string line = formatLine(format, args);
    va_end(args);
    emit(line, false);
}

void zvTrace(const char* format, ...) {
    va_list args;
    va_start(args, format);
    const std::string line = formatLine(format, args);
    va_end(args);
    emit(line, true);
}

void zvSetLogSink(ZVLogSink s) {
    std::lock_guard<std::mutex> lock(sinkMutex());
    sink() = std::move(s);
}
