// SPDX-License-Identifier: GPL-3.0-or-later
#include "ScreenOverlayArtwork.h"

#include "Drawing.h"

namespace art {

Sprite screenOverlayPicture() {
    // Stretched to the panel area, so a small picture does: the panel behind stays faintly in
    // view, darker towards the strips so the overlay's lists stand out against it.
    constexpr int kWidth = 256, kHeight = 192;
    draw::Canvas canvas(kWidth, kHeight);
    cairo_pattern_t* shade = cairo_pattern_create_linear(0, 0, 0, kHeight);
    const draw::RGB ground = draw::hex(0x0e0f11);
    cairo_pattern_add_color_stop_rgba(shade, 0, ground.r, ground.g, ground.b, 0.72);
    cairo_pattern_add_color_stop_rgba(shade, 1, ground.r, ground.g, ground.b, 0.84);
    cairo_set_source(canvas.cr, shade);
    cairo_paint(canvas.cr);
    cairo_pattern_destroy(shade);
    return Sprite{"screen-overlay.png", canvas.picture()};
}

}  // namespace art
