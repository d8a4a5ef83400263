// SPDX-License-Identifier: GPL-3.0-or-later
#include "foundation/Verbosity.h"

#include <atomic>

#include "foundation/ProcessShared.h"

namespace platform {

namespace {
// Holds one process-wide switch: ProcessShared creates it as true on first use, a static pointer
// keeps it, and both functions below reach it with relaxed atomics.
std::atomic<bool>& verbose() {
    static std::atomic<bool>* on =
        &ProcessShared::get<std::atomic<bool>>("Verbosity", [] { return new std::atomic<bool>(true); });
    return *on;
}
}  // namespace

bool verboseLogging() { return verbose().load(std::memory_order_relaxed); }

void setVerboseLogging(bool on) { verbose().store(on, std::memory_order_relaxed); }

}  // namespace platform
