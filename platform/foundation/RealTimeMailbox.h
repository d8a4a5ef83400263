// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Calls an audio thread leaves for the main thread: plain records (a function, its target and two
// words) in a BoundedQueue, posted from any thread without allocating, locking or waking anyone,
// and run by the main thread when it looks (MainQueue polls it). A full ring drops the call and
// counts it; callers post what can be dropped, or coalesce first.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>

#include "BoundedQueue.h"

namespace platform {

class RealTimeMailbox {
public:
    using Call = void (*)(void* target, uint64_t a, uint64_t b);

    explicit RealTimeMailbox(size_t capacity = 1024) : calls_(capacity) {}
    RealTimeMailbox(const RealTimeMailbox&) = delete;
    RealTimeMailbox& operator=(const RealTimeMailbox&) = delete;

    // Any thread, the render thread included. False when the ring is full: the call is dropped.
    bool post(Call call, void* target, uint64_t a = 0, uint64_t b = 0) noexcept {
        if (calls_.push(Record{call, target, a, b})) return true;
        dropped_.fetch_add(1, std::memory_order_relaxed);
        return false;
    }
    // The consumer (the main thread): runs the calls posted so far, in order; returns how many ran.
    size_t deliver();
    // Any thread but a producer's: calls for `target` still waiting never run (an object that is
    // going away says so before it goes). Waits for a delivery under way to end.
    void cancel(const void* target);
    // Whether a call waits (any thread; a hint, for a loop deciding how long to sleep).
    bool pending() const noexcept { return !calls_.empty(); }
    // Calls dropped because the ring was full (any thread).
    uint64_t dropped() const noexcept { return dropped_.load(std::memory_order_relaxed); }

private:
    struct Record {
        Call call;
        void* target;
        uint64_t a, b;
    };
    BoundedQueue<Record> calls_;
    std::atomic<uint64_t> dropped_{0};
    std::recursive_mutex consumer_;  // delivery and cancellation (a delivered call may cancel); never a producer's
};

}  // namespace platform
