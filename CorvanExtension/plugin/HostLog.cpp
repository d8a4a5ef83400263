// SPDX-License-Identifier: GPL-3.0-or-later
#include "Lv2HostLog.h"

#include <cstdlib>

#include "foundation/LogSink.h"
#include "foundation/Verbosity.h"

namespace corvan::lv2 {

namespace {

// Runs under the log's lock, so the logger is not detached (and its instance not gone) meanwhile.
void toHost(void* context, platform::LogLevel level, const char* text) {
    LV2_Log_Logger* logger = static_cast<LV2_Log_Logger*>(context);
    switch (level) {
        case platform::LogLevel::Error: lv2_log_error(logger, "%s", text); break;
        case platform::LogLevel::Warning: lv2_log_warning(logger, "%s", text); break;
        case platform::LogLevel::Note: lv2_log_note(logger, "%s", text); break;
        case platform::LogLevel::Trace: lv2_log_trace(logger, "%s", text); break;
    }
}

}  // namespace

void readPluginVerbosity() {
    const char* verbose = std::getenv("CORVAN_VERBOSE");
    platform::setVerboseLogging(verbose && *verbose);
}

void attachHostLog(LV2_Log_Logger* logger) { platform::addLogSink(toHost, logger); }

void detachHostLog(LV2_Log_Logger* logger) { platform::removeLogSink(toHost, logger); }

}  // namespace corvan::lv2
