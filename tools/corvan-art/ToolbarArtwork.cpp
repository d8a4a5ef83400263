// SPDX-License-Identifier: GPL-3.0-or-later
#include "ToolbarArtwork.h"

#include <cmath>
#include <cstdint>

#include "Drawing.h"

namespace art {

using namespace draw;

namespace {

// The keys' glyphs are white at the alpha of the toolbar's arrows, so they sit on the translucent
// keys the same way; the key dims them itself when it is disabled.
constexpr int kGlyphPixels = 36;
constexpr double kGlyphAlpha = 0.64;

// A hooked arrow: the head points left, the shaft runs right and turns back down under itself.
// Mirrored it is the redo arrow.
Picture hookedArrow(bool mirrored) {
    Canvas canvas(kGlyphPixels, kGlyphPixels);
    cairo_t* cr = canvas.cr;
    if (mirrored) {
        cairo_translate(cr, kGlyphPixels, 0);
        cairo_scale(cr, -1, 1);
    }
    cairo_set_source_rgba(cr, 1, 1, 1, kGlyphAlpha);
    cairo_set_line_width(cr, 3.2);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
    cairo_move_to(cr, 12, 13);
    cairo_line_to(cr, 21, 13);
    cairo_arc(cr, 21, 21, 8, -kPi / 2, kPi / 2);
    cairo_line_to(cr, 11, 29);
    cairo_stroke(cr);
    cairo_move_to(cr, 4, 13);
    cairo_line_to(cr, 13, 6);
    cairo_line_to(cr, 13, 20);
    cairo_close_path(cr);
    cairo_fill(cr);
    return canvas.picture();
}

// A cog of eight teeth around a round hole.
Picture cog() {
    Canvas canvas(kGlyphPixels, kGlyphPixels);
    cairo_t* cr = canvas.cr;
    constexpr double cx = kGlyphPixels / 2.0, cy = kGlyphPixels / 2.0, outer = 15, inner = 11.5, hole = 5;
    constexpr int teeth = 8;
    const double step = 2 * kPi / teeth;
    for (int k = 0; k < teeth; ++k) {
        const double a = k * step;
        // Each tooth a little narrower at its tip than at its root.
        const double root = step * 0.3, tip = step * 0.2;
        auto at = [&](double r, double angle) { return std::pair{cx + r * std::cos(angle), cy + r * std::sin(angle)}; };
        auto [x0, y0] = at(inner, a - root);
        if (k == 0)
            cairo_move_to(cr, x0, y0);
        else
            cairo_line_to(cr, x0, y0);
        auto [x1, y1] = at(outer, a - tip);
        cairo_line_to(cr, x1, y1);
        auto [x2, y2] = at(outer, a + tip);
        cairo_line_to(cr, x2, y2);
        auto [x3, y3] = at(inner, a + root);
        cairo_line_to(cr, x3, y3);
        cairo_arc(cr, cx, cy, inner, a + root, a + step - root);
    }
    cairo_close_path(cr);
    cairo_new_sub_path(cr);
    cairo_arc(cr, cx, cy, hole, 0, 2 * kPi);
    cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
    cairo_set_source_rgba(cr, 1, 1, 1, kGlyphAlpha);
    cairo_fill(cr);
    return canvas.picture();
}

// A small fixed generator: the backdrop's streaks fall in the same places on every build.
struct GlitchRandom {
    uint32_t state = 0x2545F491u;
    double next() {
        state = state * 1664525u + 1013904223u;
        return (state >> 8) / double(1u << 24);
    }
    double between(double a, double b) { return a + (b - a) * next(); }
};

// Dark glass a shade deeper than the bar, with faint scan lines and a few torn, colour-split
// streaks. Everything stays far below the value's white so the legend and value read first; the
// streaks gather towards the right, away from the legend's tab.
Picture tooltipGlitch() {
    constexpr int w = 800, h = 200;
    Canvas canvas(w, h);
    cairo_t* cr = canvas.cr;
    cairo_pattern_t* glass = cairo_pattern_create_linear(0, 0, 0, h);
    cairo_pattern_add_color_stop_rgb(glass, 0, 0.098, 0.104, 0.118);
    cairo_pattern_add_color_stop_rgb(glass, 0.55, 0.070, 0.074, 0.086);
    cairo_pattern_add_color_stop_rgb(glass, 1, 0.050, 0.053, 0.062);
    cairo_rectangle(cr, 0, 0, w, h);
    cairo_set_source(cr, glass);
    cairo_fill(cr);
    cairo_pattern_destroy(glass);

    // Scan lines: one dark pixel row in every three.
    for (int y = 0; y < h; y += 3) cairo_rectangle(cr, 0, y, w, 1);
    cairo_set_source_rgba(cr, 0, 0, 0, 0.22);
    cairo_fill(cr);

    GlitchRandom random;
    const RGB cyan{0.25, 0.85, 0.95}, magenta{0.95, 0.25, 0.62}, grey{0.75, 0.78, 0.82};
    // Torn streaks: a lighter band, its cyan and magenta ghosts shifted apart.
    for (int k = 0; k < 16; ++k) {
        const double y = std::floor(random.between(10, h - 12));
        const double height = std::floor(random.between(1, 5));
        const double x = std::floor(random.between(0, w) * random.between(0.35, 1.0) + w * 0.15);
        const double width = std::floor(random.between(30, 260));
        const double strength = random.between(0.35, 1.0);
        cairo_rectangle(cr, x, y, width, height);
        setColour(cr, grey, 0.06 * strength);
        cairo_fill(cr);
        cairo_rectangle(cr, x - 4, y - 1, width * 0.8, 1);
        setColour(cr, cyan, 0.13 * strength);
        cairo_fill(cr);
        cairo_rectangle(cr, x + 5, y + height, width * 0.7, 1);
        setColour(cr, magenta, 0.11 * strength);
        cairo_fill(cr);
    }
    // Blocks of broken pixels in short runs along a few rows.
    for (int k = 0; k < 9; ++k) {
        double x = std::floor(random.between(w * 0.35, w - 40));
        const double y = std::floor(random.between(12, h - 14));
        const int blocks = 3 + int(random.between(0, 6));
        for (int b = 0; b < blocks; ++b) {
            const double bw = std::floor(random.between(3, 14)), bh = std::floor(random.between(2, 5));
            cairo_rectangle(cr, x, y + std::floor(random.between(-3, 3)), bw, bh);
            setColour(cr, b % 3 == 0 ? cyan : b % 3 == 1 ? grey : magenta, random.between(0.05, 0.12));
            cairo_fill(cr);
            x += bw + std::floor(random.between(1, 9));
        }
    }
    // One bright tear across the glass, and the lit rim the bar's keys have along their top.
    cairo_rectangle(cr, w * 0.42, 118, w * 0.5, 1);
    setColour(cr, grey, 0.10);
    cairo_fill(cr);
    cairo_rectangle(cr, 0, 8, w, 1);
    cairo_set_source_rgba(cr, 1, 1, 1, 0.10);
    cairo_fill(cr);
    return canvas.picture();
}

}  // namespace

Sprite tooltipGlitchSprite() { return Sprite{"tooltip-glitch.png", tooltipGlitch()}; }

std::vector<Sprite> toolbarGlyphSprites() {
    return {Sprite{"toolbar-undo.png", hookedArrow(false)}, Sprite{"toolbar-redo.png", hookedArrow(true)},
            Sprite{"toolbar-settings.png", cog()}};
}

}  // namespace art
