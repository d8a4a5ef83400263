// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The CLAP host's log (clap.log) as the core's host log sink.

#include "ClapAbi.h"
#include "HostLog.h"

namespace corvan::clap {

inline constexpr const char* kLogName = "corvan.clap";

class ClapHostLog {
public:
    // From init on, the process's messages go to this host's log (the latest attached receives
    // them). Main thread, never the render thread.
    void attach(const clap_host_t* host, const clap_host_log_t* log);
    void detach() { log_.detach(); }

private:
    static void send(void* self, platform::LogLevel level, const char* text);
    const clap_host_t* host_ = nullptr;
    const clap_host_log_t* hostLog_ = nullptr;
    corvan::plugin::HostLog log_;
};

}  // namespace corvan::clap
