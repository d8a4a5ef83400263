// SPDX-License-Identifier: GPL-3.0-or-later
#include "foundation/Verbosity.h"

#include <atomic>

namespace platform {

namespace {
std::atomic<bool> verbose{true};
}

bool verboseLogging() { return verbose.load(std::memory_order_relaxed); }

void setVerboseLogging(bool on) { verbose.store(on, std::memory_order_relaxed); }

}  // namespace platform
