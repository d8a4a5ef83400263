// SPDX-License-Identifier: GPL-3.0-or-later
#include "Lv2HostLog.h"

namespace corvan::lv2 {

// Passes one message to the host's LV2 log at the matching level; the text goes in as an argument
// to "%s", so a percent sign in it is not read as a format.
void sendToLv2Log(void* logger, platform::LogLevel level, const char* text) {
    LV2_Log_Logger* to = static_cast<LV2_Log_Logger*>(logger);
    switch (level) {
        case platform::LogLevel::Error: lv2_log_error(to, "%s", text); break;
        case platform::LogLevel::Warning: lv2_log_warning(to, "%s", text); break;
        case platform::LogLevel::Note: lv2_log_note(to, "%s", text); break;
        case platform::LogLevel::Trace: lv2_log_trace(to, "%s", text); break;
    }
}

}  // namespace corvan::lv2
