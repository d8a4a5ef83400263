// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Whether a render is running, and a wait for what it does next, for a thread that must hand
// something over to it (a preset load fading the patch out first). The render thread marks each
// buffer's start and each slice's end; a host says when it stops processing. Nothing renders when
// the host said so, when no buffer ever came, or when none came for a few buffers' time (a host
// that simply stops calling): then a wait returns at once. While a render runs, a waiter sleeps on
// the slice counter and the render thread wakes it at the end of each slice, so the waiter sees
// each acknowledgement as it happens; the wait is bounded in slices, and ends too as soon as the
// render stops.
//
// The render thread never waits, locks or allocates here: it stores a few atomics, reads the
// monotonic clock (no kernel call), and makes one futex wake, which never blocks, at the end of a
// slice while a waiter sleeps.

#include <atomic>
#include <cstdint>
#include <functional>

class RenderProgress {
public:
    // How a wait ended: what it waited for came true, nothing renders (now or any more), or the
    // render went on for the bound without it.
    enum class Outcome { Done, NotRendering, Bounded };

    // A render counts as stopped once no buffer began for this many buffers' time and the slack.
    static constexpr int kStaleBuffers = 4;
    static constexpr int64_t kStaleSlackNanos = 2'000'000;

    // Render thread, at a host buffer's start: `frames` at `rate` Hz.
    void bufferStarted(unsigned frames, float rate) noexcept;
    // Render thread, at the end of each slice: acknowledges what the slice did.
    void sliceRendered() noexcept;
    // Any thread: the host stopped processing or deactivated; the next buffer starts it again.
    void renderStopped() noexcept { running_.store(false, std::memory_order_seq_cst); }

    // Any thread: whether a render runs (at `nowNanos` on the monotonic clock).
    bool isRendering() const noexcept;
    bool isRendering(int64_t nowNanos) const noexcept;

    // Not the render thread: waits until `done` holds, at most `maxSlices` slices, and not at all
    // while nothing renders. `done` is asked again after every slice.
    Outcome waitFor(const std::function<bool()>& done, int maxSlices);

    // Slices rendered so far, and the times a waiter went to sleep (any thread; tests).
    uint32_t slices() const noexcept { return slices_.load(std::memory_order_acquire); }
    uint64_t sleeps() const noexcept { return sleeps_.load(std::memory_order_relaxed); }

    static int64_t nowNanos() noexcept;

    // Render thread: one slice, acknowledged when it ends however it ended (rendered, skipped for
    // an edit, silent before the patch was ready).
    class Slice {
    public:
        explicit Slice(RenderProgress& p) noexcept : p_(p) {}
        ~Slice() { p_.sliceRendered(); }
        Slice(const Slice&) = delete;
        Slice& operator=(const Slice&) = delete;

    private:
        RenderProgress& p_;
    };

private:
    // Time the render has to start its next buffer before it counts as stopped (at most).
    int64_t staleAfterNanos() const noexcept;
    std::atomic<uint32_t> slices_{0};
    std::atomic<uint32_t> waiters_{0};
    std::atomic<bool> running_{false};
    std::atomic<int64_t> lastBufferNanos_{0};
    std::atomic<int64_t> bufferNanos_{0};
    std::atomic<uint64_t> sleeps_{0};
};
