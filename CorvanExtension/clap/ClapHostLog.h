// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The engine's messages in the host's log (clap.log), or on stderr where the host has none. As
// with the LV2 plug-in, only errors and warnings pass unless CORVAN_VERBOSE is set.

#include "ClapAbi.h"

namespace corvan::clap {

class ClapHostLog {
public:
    // From init on, the process's messages go to this host's log (the latest attached receives
    // them). Main thread, never the render thread.
    void attach(const clap_host_t* host);
    void detach();
    ~ClapHostLog() { detach(); }

private:
    const clap_host_t* host_ = nullptr;
    const clap_host_log_t* log_ = nullptr;
    friend struct ClapHostLogSink;
};

// An error of the plug-in's own, through the process's log.
void logError(const char* what);

// The name the plug-in's messages begin with: "corvan.clap", or the name of the format whose glue
// runs the instance (set once, before any instance is made).
const char* logName();
void setLogName(const char* name);

}  // namespace corvan::clap
