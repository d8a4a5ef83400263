// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace platform::ui {

// A GPU view's rendered frame: BGRA8 rows (the drawable's layout) shown opaque, whatever alpha the
// blending left in them. `id` and `generation` name the pixels (the same pair, the same pixels),
// so a canvas that only compares drawings need not read them; `keep` holds them while drawn.
struct OpaqueFrame {
    std::shared_ptr<const void> keep;
    const uint8_t* bgra = nullptr;
    uint32_t width = 0, height = 0;
    size_t rowBytes = 0;
    uint64_t id = 0, generation = 0;
};

}  // namespace platform::ui
