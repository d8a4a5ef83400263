// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The engine's, the panel's and the glue's messages in the host's log, or on stderr where the host
// has none. One interface for every format: a format hands its host's log over as a sink (a
// function that sends one message at a level) and names itself once, so a message says which
// plug-in it comes from ("corvan.lv2", "corvan.clap", "Corvan.vst3"). A host's terminal is the
// user's: unless CORVAN_VERBOSE is set, only errors and warnings reach it.

#include "foundation/LogSink.h"

namespace corvan::plugin {

// Notes and traces only with CORVAN_VERBOSE set (and not empty). For the whole process: called as
// the host makes an instance, so the engine's own switch follows the plug-in's rule inside a host.
void readPluginVerbosity();

// The name the plug-in's own messages begin with: the format's, set by its entry before any
// instance is made (each format's object holds its own copy). "corvan" until set.
const char* logName();
void setLogName(const char* name);

// "NAME: " and the formatted text at `level`, through the process's log.
void logf(platform::LogLevel level, const char* format, ...) __attribute__((format(printf, 2, 3)));
inline void logError(const char* what) { logf(platform::LogLevel::Error, "%s\n", what); }

// One host's log. From attach() to detach() the process's messages go to it (with several attached
// the latest receives them). Main thread, never the render thread.
class HostLog {
public:
    // Runs under the log's lock, so the host's log is not detached (and its instance not gone)
    // meanwhile.
    using Send = void (*)(void* host, platform::LogLevel level, const char* text);

    HostLog() = default;
    HostLog(const HostLog&) = delete;
    HostLog& operator=(const HostLog&) = delete;
    ~HostLog() { detach(); }

    void attach(Send send, void* host);
    void detach();
    bool attached() const { return send_ != nullptr; }

private:
    static void forward(void* self, platform::LogLevel level, const char* text);
    Send send_ = nullptr;
    void* host_ = nullptr;
};

}  // namespace corvan::plugin
