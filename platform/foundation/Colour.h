// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

namespace platform {

// An sRGB colour with straight (non-premultiplied) alpha, each channel 0..1.
struct Colour {
    double red = 0.0;
    double green = 0.0;
    double blue = 0.0;
    double alpha = 1.0;
    static constexpr Colour white() { return {1.0, 1.0, 1.0, 1.0}; }
    static constexpr Colour black() { return {0.0, 0.0, 0.0, 1.0}; }
    friend bool operator==(const Colour&, const Colour&) = default;
};

}  // namespace platform
