// SPDX-License-Identifier: GPL-3.0-or-later
#include "ClapHostLog.h"

namespace corvan::clap {

// Carries the core's log messages to the CLAP host's log: attach keeps the host and its log table
// and registers send, which turns the core's level into a CLAP severity.
void ClapHostLog::send(void* self, platform::LogLevel level, const char* text) {
    const ClapHostLog* log = static_cast<const ClapHostLog*>(self);
    int32_t severity = kClapLogDebug;
    switch (level) {
        case platform::LogLevel::Error: severity = kClapLogError; break;
        case platform::LogLevel::Warning: severity = kClapLogWarning; break;
        case platform::LogLevel::Note: severity = kClapLogInfo; break;
        case platform::LogLevel::Trace: severity = kClapLogDebug; break;
    }
    log->hostLog_->log(log->host_, severity, text);
}

void ClapHostLog::attach(const clap_host_t* host, const clap_host_log_t* log) {
    if (log_.attached() || !host || !log || !log->log) return;
    // Both pointers are set before send is registered, because send reads them untested.
    host_ = host;
    hostLog_ = log;
    log_.attach(send, this);
}

}  // namespace corvan::clap
