// SPDX-License-Identifier: GPL-3.0-or-later
#include "ClapHostLog.h"

#include "foundation/LogSink.h"

namespace corvan::clap {

namespace {
const char* gLogName = "corvan.clap";
}

const char* logName() { return gLogName; }
void setLogName(const char* name) { gLogName = name; }

struct ClapHostLogSink {
    // Runs under the log's lock, so the sink is not detached (and its plug-in not gone) meanwhile.
    static void send(void* context, platform::LogLevel level, const char* text) {
        const ClapHostLog* self = static_cast<const ClapHostLog*>(context);
        int32_t severity = kClapLogDebug;
        switch (level) {
            case platform::LogLevel::Error: severity = kClapLogError; break;
            case platform::LogLevel::Warning: severity = kClapLogWarning; break;
            case platform::LogLevel::Note: severity = kClapLogInfo; break;
            case platform::LogLevel::Trace: severity = kClapLogDebug; break;
        }
        self->log_->log(self->host_, severity, text);
    }
};

void ClapHostLog::attach(const clap_host_t* host) {
    if (log_ || !host || !host->get_extension) return;
    log_ = static_cast<const clap_host_log_t*>(host->get_extension(host, kClapExtLog));
    if (!log_ || !log_->log) {
        log_ = nullptr;
        return;
    }
    host_ = host;
    platform::addLogSink(ClapHostLogSink::send, this);
}

void ClapHostLog::detach() {
    if (!log_) return;
    platform::removeLogSink(ClapHostLogSink::send, this);
    log_ = nullptr;
    host_ = nullptr;
}

void logError(const char* what) { platform::log(platform::LogLevel::Error, "%s: %s\n", logName(), what); }

}  // namespace corvan::clap
