// SPDX-License-Identifier: GPL-3.0-or-later
#include "Vst3Echoes.h"

#include <cmath>

namespace corvan::vst3 {

namespace {

// Hosts keep normalized values as floats (Ardour does): a report comes back a rounding away.
constexpr double kSame = 1e-6;

}  // namespace

Vst3Echoes::Vst3Echoes(size_t slots) : slots_(std::make_unique<Slot[]>(slots)), count_(slots) {}

void Vst3Echoes::reported(size_t slot, double normalized) {
    if (slot >= count_ || !std::isfinite(normalized)) return;
    Slot& s = slots_[slot];
    const uint32_t written = s.written.load(std::memory_order_relaxed);
    if (written - s.taken.load(std::memory_order_acquire) >= kKept) return;
    Report& r = s.reports[written % kKept];
    r.value.store(static_cast<float>(normalized), std::memory_order_relaxed);
    r.block.store(blocks_.load(std::memory_order_relaxed), std::memory_order_relaxed);
    s.written.store(written + 1, std::memory_order_release);
}

bool Vst3Echoes::handedBack(size_t slot, double normalized) {
    if (slot >= count_ || !std::isfinite(normalized)) return false;
    Slot& s = slots_[slot];
    const uint32_t written = s.written.load(std::memory_order_acquire);
    const uint64_t now = blocks_.load(std::memory_order_relaxed);
    uint32_t taken = s.taken.load(std::memory_order_relaxed);
    for (uint32_t k = taken; k != written; ++k) {
        const Report& r = s.reports[k % kKept];
        if (now - r.block.load(std::memory_order_relaxed) > kLifetime) {
            // Too old to come back now: no longer looked for, nor kept from the reports to come.
            if (k == taken) ++taken;
            continue;
        }
        if (std::abs(static_cast<double>(r.value.load(std::memory_order_relaxed)) - normalized) <= kSame) {
            s.taken.store(k + 1, std::memory_order_release);
            return true;
        }
    }
    s.taken.store(taken, std::memory_order_release);
    return false;
}

}  // namespace corvan::vst3
