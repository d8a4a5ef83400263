// SPDX-License-Identifier: GPL-3.0-or-later
#include "HostClock.h"

#include <ctime>

#include "ProcessShared.h"

namespace platform {

// Turns the system's monotonic clock into a nanosecond count and keeps one atomic pointer to the
// clock in force, which hostClock() follows on each call.
uint64_t MonotonicClock::now() const {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1000000000ull + static_cast<uint64_t>(ts.tv_nsec);
}

namespace {
struct Clocks {
    MonotonicClock monotonic;
    std::atomic<HostClock*> inForce{&monotonic};
};
Clocks& clocks() {
    static Clocks* c = &ProcessShared::get<Clocks>("HostClock", [] { return new Clocks; });
    return *c;
}
}  // namespace

HostClock& hostClock() { return *clocks().inForce.load(std::memory_order_acquire); }

void setHostClock(HostClock* clock) {
    Clocks& c = clocks();
    // Release pairs with the acquire in hostClock(): a thread that sees the new pointer also sees
    // that clock fully built.
    c.inForce.store(clock ? clock : &c.monotonic, std::memory_order_release);
}

}  // namespace platform
