// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The wall between a host and the plug-in's code, for every format's entry points: nothing thrown
// inside a call a host makes reaches the host (whose frames know nothing of C++ exceptions). What
// is caught is logged under the format's name and the call returns its fallback; a host cancelling
// its thread still unwinds through, as it must.

#include <cxxabi.h>
#include <exception>

#include "HostLog.h"

namespace corvan::plugin {

// Runs `work`; on an error logs "NAME: [CONTEXT: ]the error" and returns `fallback`. `context` says
// what the call was for where the error alone would not (null: nothing).
template <typename T, typename Work>
T guardedAs(const char* context, T fallback, Work&& work) {
    try {
        return work();
    } catch (abi::__forced_unwind&) {
        throw;
    } catch (const std::exception& e) {
        if (context)
            logf(platform::LogLevel::Error, "%s: %s\n", context, e.what());
        else
            logf(platform::LogLevel::Error, "%s\n", e.what());
    } catch (...) {
        if (context)
            logf(platform::LogLevel::Error, "%s: an unknown error\n", context);
        else
            logf(platform::LogLevel::Error, "an unknown error\n");
    }
    return fallback;
}

template <typename T, typename Work>
T guarded(T fallback, Work&& work) {
    return guardedAs(nullptr, fallback, static_cast<Work&&>(work));
}

// For the render thread: nothing is logged (a message formats, allocates and locks). Nothing on
// the render path throws; should it ever, the call returns `fallback`.
template <typename T, typename Work>
T guardedQuietly(T fallback, Work&& work) {
    try {
        return work();
    } catch (abi::__forced_unwind&) {
        throw;
    } catch (...) {
        return fallback;
    }
}

}  // namespace corvan::plugin
