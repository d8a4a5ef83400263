// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Keeps the render pass and edits of the patch's structure (cables, the graph's teardown) apart
// without the render thread ever waiting. The render thread enters for a slice with one atomic
// step and leaves with another; an editor (any other thread) first marks that it wants the patch,
// which makes slices that have not started yet skip (they are rendered as silence), then sleeps
// until the pass under way has ended. An edit takes microseconds, so a skipped slice is rare: it
// takes an edit that arrives just as a slice begins.

#include <atomic>
#include <cstdint>

class RenderGate {
public:
    // Render thread: true when the slice may run; it must then call leave(). Never waits.
    bool tryEnter() noexcept {
        uint32_t expected = 0;
        if (state_.compare_exchange_strong(expected, kRendering, std::memory_order_acq_rel, std::memory_order_relaxed))
            return true;
        skipped_.fetch_add(1, std::memory_order_relaxed);
        return false;
    }
    void leave() noexcept { state_.fetch_and(~kRendering, std::memory_order_release); }

    // Any thread but the render thread: waits until it holds the patch alone. Not recursive.
    void beginEdit() noexcept;
    void endEdit() noexcept { state_.fetch_and(~kEditing, std::memory_order_release); }

    // Slices that found an edit in the way (any thread, for tests and diagnostics).
    uint64_t skippedSlices() const noexcept { return skipped_.load(std::memory_order_relaxed); }

private:
    static constexpr uint32_t kRendering = 1;
    static constexpr uint32_t kEditing = 2;
    std::atomic<uint32_t> state_{0};
    std::atomic<uint64_t> skipped_{0};
};

// The render thread's hold on the gate for one slice.
class RenderSlice {
public:
    explicit RenderSlice(RenderGate& gate) noexcept : gate_(gate), entered_(gate.tryEnter()) {}
    ~RenderSlice() {
        if (entered_) gate_.leave();
    }
    RenderSlice(const RenderSlice&) = delete;
    RenderSlice& operator=(const RenderSlice&) = delete;
    bool entered() const noexcept { return entered_; }

private:
    RenderGate& gate_;
    bool entered_;
};
