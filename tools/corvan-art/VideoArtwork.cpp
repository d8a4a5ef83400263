// SPDX-License-Identifier: GPL-3.0-or-later
#include "VideoArtwork.h"

#include <cmath>
#include <string>

#include "Drawing.h"

namespace art {

using namespace draw;

namespace {

// The strip is wider than any window the video is made of: it is centred, never stretched.
constexpr int kVideoStripWidth = 3840;
constexpr int kVideoStripHeight = 176;

// A soft stamp: a radial falloff in a pale steel white, slightly oval and off-centre so that five
// of them picked at random do not print a visible pattern.
Picture brush(int size, double stretch, double offset) {
    Canvas canvas(size, size);
    cairo_t* cr = canvas.cr;
    const double c = size / 2.0, r = size / 2.0;
    cairo_save(cr);
    cairo_translate(cr, c + offset, c);
    cairo_scale(cr, 1.0, stretch);
    cairo_pattern_t* g = cairo_pattern_create_radial(0, 0, 0, 0, 0, r);
    cairo_pattern_add_color_stop_rgba(g, 0.0, 0.96, 0.97, 1.0, 1.0);
    cairo_pattern_add_color_stop_rgba(g, 0.55, 0.90, 0.93, 0.99, 0.95);
    cairo_pattern_add_color_stop_rgba(g, 0.8, 0.84, 0.88, 0.97, 0.55);
    cairo_pattern_add_color_stop_rgba(g, 1.0, 0.80, 0.85, 0.95, 0.0);
    cairo_arc(cr, 0, 0, r, 0, 2 * kPi);
    cairo_set_source(cr, g);
    cairo_fill(cr);
    cairo_pattern_destroy(g);
    cairo_restore(cr);
    return canvas.picture();
}

// Dark brushed metal like the toolbar, lit along its top edge, so the bright waveform and the grey
// title stand out from the screenshot above.
Picture videoStrip() {
    Canvas canvas(kVideoStripWidth, kVideoStripHeight);
    cairo_t* cr = canvas.cr;
    cairo_pattern_t* g = cairo_pattern_create_linear(0, 0, 0, kVideoStripHeight);
    cairo_pattern_add_color_stop_rgb(g, 0, 0.115, 0.12, 0.13);
    cairo_pattern_add_color_stop_rgb(g, 0.35, 0.085, 0.09, 0.10);
    cairo_pattern_add_color_stop_rgb(g, 1, 0.045, 0.048, 0.055);
    cairo_rectangle(cr, 0, 0, kVideoStripWidth, kVideoStripHeight);
    cairo_set_source(cr, g);
    cairo_fill(cr);
    cairo_pattern_destroy(g);
    cairo_rectangle(cr, 0, 0, kVideoStripWidth, 1);
    cairo_set_source_rgba(cr, 1, 1, 1, 0.18);
    cairo_fill(cr);
    cairo_rectangle(cr, 0, 1, kVideoStripWidth, 1);
    cairo_set_source_rgba(cr, 0, 0, 0, 0.5);
    cairo_fill(cr);
    return canvas.picture();
}

}  // namespace

std::vector<Sprite> videoSprites() {
    static const struct {
        int size;
        double stretch, offset;
    } kBrushes[] = {{8, 1.0, 0.0}, {9, 0.85, 0.4}, {7, 1.0, -0.3}, {10, 0.75, 0.2}, {8, 0.9, -0.4}};
    std::vector<Sprite> out;
    for (int i = 0; i < 5; ++i)
        out.push_back(Sprite{"waveform-brush" + std::to_string(i) + ".png", brush(kBrushes[i].size, kBrushes[i].stretch, kBrushes[i].offset)});
    out.push_back(Sprite{"waveform-background.png", videoStrip()});
    return out;
}

}  // namespace art
