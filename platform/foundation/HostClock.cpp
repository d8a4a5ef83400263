// SPDX-License-Identifier: GPL-3.0-or-later
#include "HostClock.h"

#include <ctime>

namespace platform {

uint64_t MonotonicClock::now() const {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1000000000ull + static_cast<uint64_t>(ts.tv_nsec);
}

namespace {
MonotonicClock gMonotonic;
std::atomic<HostClock*> gClock{&gMonotonic};
}  // namespace

HostClock& hostClock() { return *gClock.load(std::memory_order_acquire); }

void setHostClock(HostClock* clock) {
    gClock.store(clock ? clock : &gMonotonic, std::memory_order_release);
}

}  // namespace platform
