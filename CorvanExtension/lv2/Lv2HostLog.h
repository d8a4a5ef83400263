// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The LV2 host's log (log:log) as the core's host log sink.

#include <lv2/log/logger.h>

#include "foundation/LogSink.h"

namespace corvan::lv2 {

inline constexpr const char* kLogName = "corvan.lv2";

// A HostLog::Send: `logger` is an LV2_Log_Logger of the instance's.
void sendToLv2Log(void* logger, platform::LogLevel level, const char* text);

}  // namespace corvan::lv2
