#include "ToolbarArtwork.h"

#include <cmath>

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

}  // namespace

std::vector<Sprite> toolbarGlyphSprites() {
    return {Sprite{"toolbar-undo.png", hookedArrow(false)}, Sprite{"toolbar-redo.png", hookedArrow(true)},
            Sprite{"toolbar-settings.png", cog()}};
}

}  // namespace art
