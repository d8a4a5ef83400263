// SPDX-License-Identifier: GPL-3.0-or-later
#include "HostLog.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "foundation/ProcessShared.h"
#include "foundation/Verbosity.h"

namespace corvan::plugin {

namespace {
// One for the process: the panel's object adopts the sound object's.
const char*& name() {
    // Looked up once, then kept: the static holds the address of the shared slot, not the name, so
    // a later setLogName() shows in every object using that slot.
    static const char** n =
        &platform::ProcessShared::get<const char*>("LogName", [] { return new const char*("corvan"); });
    return *n;
}
}  // namespace

void readPluginVerbosity() {
    const char* verbose = std::getenv("CORVAN_VERBOSE");
    platform::setVerboseLogging(verbose && *verbose);
}

const char* logName() { return name(); }
// Keeps the pointer, not a copy: the text must outlive all logging.
void setLogName(const char* text) { name() = text ? text : "corvan"; }

void logf(platform::LogLevel level, const char* format, ...) {
    if (!platform::logShows(level)) return;
    va_list args, again;
    va_start(args, format);
    // Measuring uses up `args`, so the second pass needs its own copy.
    va_copy(again, args);
    const int length = std::vsnprintf(nullptr, 0, format, args);
    va_end(args);
    // A formatting error gives a negative length and so an empty text.
    std::string text(length > 0 ? static_cast<size_t>(length) : 0, '\0');
    if (length > 0) std::vsnprintf(text.data(), text.size() + 1, format, again);
    va_end(again);
    // Passed as an argument, so a percent sign in the text is not read as a format.
    platform::log(level, "%s: %s", name(), text.c_str());
}

void HostLog::forward(void* self, platform::LogLevel level, const char* text) {
    const HostLog* log = static_cast<const HostLog*>(self);
    log->send_(log->host_, level, text);
}

void HostLog::attach(Send send, void* host) {
    if (!send) return;
    detach();
    send_ = send;
    host_ = host;
    platform::addLogSink(forward, this);
}

void HostLog::detach() {
    if (!send_) return;
    // The sink goes first: forward() calls `send_` without a null check.
    platform::removeLogSink(forward, this);
    send_ = nullptr;
    host_ = nullptr;
}

}  // namespace corvan::plugin
