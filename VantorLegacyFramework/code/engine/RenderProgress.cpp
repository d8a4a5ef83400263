// SPDX-License-Identifier: GPL-3.0-or-later
#include "RenderProgress.h"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <climits>

static_assert(sizeof(std::atomic<uint32_t>) == sizeof(uint32_t), "the futex word is the counter itself");

namespace {

uint32_t* futexWord(std::atomic<uint32_t>& a) { return reinterpret_cast<uint32_t*>(&a); }

}  // namespace

int64_t RenderProgress::nowNanos() noexcept {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

void RenderProgress::bufferStarted(unsigned frames, float rate) noexcept {
    const int64_t period = rate > 0.0f ? static_cast<int64_t>(1e9 * static_cast<double>(frames) / rate) : 0;
    bufferNanos_.store(period, std::memory_order_relaxed);
    lastBufferNanos_.store(nowNanos(), std::memory_order_seq_cst);
    if (!running_.load(std::memory_order_relaxed)) running_.store(true, std::memory_order_seq_cst);
}

void RenderProgress::sliceRendered() noexcept {
    // Sequentially consistent with the waiter's count and its read of the counter: either this
    // sees the waiter and wakes it, or the waiter sees the new count and does not sleep.
    slices_.fetch_add(1, std::memory_order_seq_cst);
    if (waiters_.load(std::memory_order_seq_cst) != 0)
        syscall(SYS_futex, futexWord(slices_), FUTEX_WAKE_PRIVATE, INT_MAX, nullptr, nullptr, 0);
}

int64_t RenderProgress::staleAfterNanos() const noexcept {
    return kStaleBuffers * bufferNanos_.load(std::memory_order_relaxed) + kStaleSlackNanos;
}

bool RenderProgress::isRendering(int64_t now) const noexcept {
    if (!running_.load(std::memory_order_seq_cst)) return false;
    return now - lastBufferNanos_.load(std::memory_order_seq_cst) < staleAfterNanos();
}

bool RenderProgress::isRendering() const noexcept { return isRendering(nowNanos()); }

RenderProgress::Outcome RenderProgress::waitFor(const std::function<bool()>& done, int maxSlices) {
    const uint32_t first = slices_.load(std::memory_order_seq_cst);
    for (;;) {
        if (done()) return Outcome::Done;
        const int64_t now = nowNanos();
        if (!isRendering(now)) return Outcome::NotRendering;
        waiters_.fetch_add(1, std::memory_order_seq_cst);
        const uint32_t seen = slices_.load(std::memory_order_seq_cst);
        if (static_cast<int>(seen - first) >= maxSlices) {
            waiters_.fetch_sub(1, std::memory_order_seq_cst);
            return done() ? Outcome::Done : Outcome::Bounded;
        }
        if (!done()) {
            // Asleep until the next slice ends, or until the render would count as stopped if no
            // buffer began meanwhile (a host that stops calling says nothing).
            const int64_t left =
                std::max<int64_t>(lastBufferNanos_.load(std::memory_order_seq_cst) + staleAfterNanos() - now, 100'000);
            const timespec timeout{static_cast<time_t>(left / 1'000'000'000), static_cast<long>(left % 1'000'000'000)};
            sleeps_.fetch_add(1, std::memory_order_relaxed);
            syscall(SYS_futex, futexWord(slices_), FUTEX_WAIT_PRIVATE, seen, &timeout, nullptr, 0);
        }
        waiters_.fetch_sub(1, std::memory_order_seq_cst);
    }
}
