// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Host clock: monotonic time in integer ticks, standing in for the host system's absolute-time
// call and its tick-to-nanosecond ratio. Ticks are nanoseconds here (ratio 1/1).
//
// The clock is injectable: a test installs a ManualClock to make every time stamp reproducible.

#include <atomic>
#include <cstdint>

namespace platform {

struct Timebase {
    uint32_t numer = 1;
    uint32_t denom = 1;
};

class HostClock {
public:
    virtual ~HostClock() = default;
    // Current monotonic time in ticks.
    virtual uint64_t now() const = 0;
    // Ratio from ticks to nanoseconds: ns = ticks * numer / denom.
    virtual Timebase timebase() const { return Timebase{}; }
};

// CLOCK_MONOTONIC in nanoseconds.
class MonotonicClock final : public HostClock {
public:
    uint64_t now() const override;
};

// A clock that moves only when told to; safe to read from any thread.
class ManualClock final : public HostClock {
public:
    explicit ManualClock(uint64_t start = 0) : ticks_(start) {}
    uint64_t now() const override { return ticks_.load(std::memory_order_acquire); }
    void set(uint64_t ticks) { ticks_.store(ticks, std::memory_order_release); }
    void advance(uint64_t ticks) { ticks_.fetch_add(ticks, std::memory_order_acq_rel); }
    void advanceSeconds(double seconds) { advance(static_cast<uint64_t>(seconds * 1e9 + 0.5)); }

private:
    std::atomic<uint64_t> ticks_;
};

// The process-wide clock in force (a MonotonicClock unless a test installed another).
HostClock& hostClock();
// Installs a clock (not owned; must outlive its use) or, with null, restores the monotonic clock.
void setHostClock(HostClock* clock);

// Shorthands for the two calls the engine makes.
inline uint64_t absoluteTime() { return hostClock().now(); }
inline Timebase timebaseInfo() { return hostClock().timebase(); }

// Installs a clock for the lifetime of a scope.
class ScopedHostClock {
public:
    explicit ScopedHostClock(HostClock& clock) { setHostClock(&clock); }
    ~ScopedHostClock() { setHostClock(nullptr); }
    ScopedHostClock(const ScopedHostClock&) = delete;
    ScopedHostClock& operator=(const ScopedHostClock&) = delete;
};

}  // namespace platform
