// SPDX-License-Identifier: GPL-3.0-or-later
#include "RenderGate.h"

#include <chrono>
#include <thread>

void RenderGate::beginEdit() noexcept {
    // First the mark (one editor at a time), so no new slice starts; then the pass under way ends.
    for (;;) {
        uint32_t seen = state_.load(std::memory_order_relaxed);
        if (!(seen & kEditing) &&
            state_.compare_exchange_weak(seen, seen | kEditing, std::memory_order_acq_rel, std::memory_order_relaxed))
            break;
        if (seen & kEditing) std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
    while (state_.load(std::memory_order_acquire) & kRendering)
        std::this_thread::sleep_for(std::chrono::microseconds(20));
}
