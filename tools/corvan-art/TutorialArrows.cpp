#include "TutorialArrows.h"

#include <cmath>
#include <string>

#include "Drawing.h"

namespace art {

namespace {

using namespace draw;

// One arrow in a w x h sprite: its tip at (tipX, tipY), pointing along (dx, dy). The highlight
// widget places each sprite so that the control's frame edge (or corner) lies a few units past
// the tip; the shaft runs back out into the sprite, away from the control.
Picture highlightArrow(int w, int h, double tipX, double tipY, double dx, double dy) {
    Canvas canvas(w, h);
    cairo_t* cr = canvas.cr;
    const double n = std::hypot(dx, dy);
    dx /= n, dy /= n;
    const double px = -dy, py = dx;  // across the arrow
    constexpr double kHead = 26, kHalfHead = 19, kShaft = 22, kHalfShaft = 7;
    auto at = [&](double along, double across) {
        // `along` runs back from the tip, away from the control.
        return std::pair<double, double>{tipX - dx * along + px * across, tipY - dy * along + py * across};
    };
    const std::pair<double, double> outline[] = {
        at(0, 0),
        at(kHead, kHalfHead),
        at(kHead, kHalfShaft),
        at(kHead + kShaft, kHalfShaft),
        at(kHead + kShaft, -kHalfShaft),
        at(kHead, -kHalfShaft),
        at(kHead, -kHalfHead),
    };
    auto trace = [&](double ox, double oy) {
        cairo_new_path(cr);
        for (const auto& [x, y] : outline) cairo_line_to(cr, x + ox, y + oy);
        cairo_close_path(cr);
    };
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    // A soft dark edge so the arrow reads on light plates and dark faceplates alike.
    trace(2, 3);
    cairo_set_line_width(cr, 8);
    cairo_set_source_rgba(cr, 0, 0, 0, 0.45);
    cairo_stroke_preserve(cr);
    cairo_fill(cr);
    trace(0, 0);
    cairo_set_line_width(cr, 4);
    setColour(cr, RGB{1, 1, 1});
    cairo_stroke_preserve(cr);
    setColour(cr, hex(0xEE8822));
    cairo_fill(cr);
    return canvas.picture();
}

}  // namespace

std::vector<Sprite> tutorialArrowSprites() {
    // Sizes and anchor points follow the highlight widget's placement: for the left arrow the
    // control's left edge lies 66 units into the 101-unit sprite and its middle 40 units down.
    const double d = std::sqrt(0.5);
    return {
        {"arrow-highlight-left.png", highlightArrow(101, 101, 60, 40, 1, 0)},
        {"arrow-highlight-right.png", highlightArrow(100, 101, 40, 40, -1, 0)},
        {"arrow-highlight-top.png", highlightArrow(101, 100, 50.5, 49, 0, 1)},
        {"arrow-highlight-bottom.png", highlightArrow(101, 100, 50.5, 30, 0, -1)},
        {"arrow-highlight-topleft.png", highlightArrow(102, 102, 42, 32, d, d)},
        {"arrow-highlight-topright.png", highlightArrow(103, 102, 60, 32, -d, d)},
        {"arrow-highlight-bottomleft.png", highlightArrow(102, 103, 42, 50, d, -d)},
        {"arrow-highlight-bottomright.png", highlightArrow(102, 103, 60, 48, -d, -d)},
    };
}

}  // namespace art
