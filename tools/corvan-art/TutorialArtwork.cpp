// SPDX-License-Identifier: GPL-3.0-or-later
// The tutorial's arrows and focus hint.

#include "TutorialArtwork.h"

#include <cmath>

#include "Drawing.h"

namespace art {

using namespace draw;

namespace {

// The tutorial's amber, as the steps panel shows it.
const RGB kTutorialAmber{0.96, 0.71, 0.25};
// Sprite pixels per panel unit.
constexpr double kTutorialScale = 0.5;

// An arrow whose tip stands at (tipX, tipY) panel units of a w x h unit sprite, pointing along
// (dx, dy): a dark outline under an amber body, so it reads on light and dark faceplates.
Picture tutorialArrow(double w, double h, double tipX, double tipY, double dx, double dy, double length) {
    Canvas canvas(int(std::ceil(w * kTutorialScale)), int(std::ceil(h * kTutorialScale)));
    cairo_t* cr = canvas.cr;
    cairo_scale(cr, kTutorialScale, kTutorialScale);
    const double n = std::hypot(dx, dy);
    dx /= n, dy /= n;
    const double px = -dy, py = dx;  // across the arrow
    const double head = 26, headHalf = 19, shaftHalf = 7;
    auto at = [&](double along, double across) {
        // `along` runs back from the tip.
        cairo_line_to(cr, tipX - dx * along + px * across, tipY - dy * along + py * across);
    };
    cairo_new_path(cr);
    cairo_move_to(cr, tipX, tipY);
    at(head, headHalf);
    at(head, shaftHalf);
    at(length, shaftHalf);
    at(length, -shaftHalf);
    at(head, -shaftHalf);
    at(head, -headHalf);
    cairo_close_path(cr);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    cairo_set_line_width(cr, 7);
    cairo_set_source_rgba(cr, 0.05, 0.05, 0.06, 0.85);
    cairo_stroke_preserve(cr);
    setColour(cr, kTutorialAmber);
    cairo_fill(cr);
    return canvas.picture();
}

// A round glow with two rings, the same from every side: the hint's centre lies outside the view,
// so what shows is the arc of its rings bulging toward the section.
Picture tutorialFocusHint() {
    constexpr double size = 400;
    Canvas canvas(int(size * kTutorialScale), int(size * kTutorialScale));
    cairo_t* cr = canvas.cr;
    cairo_scale(cr, kTutorialScale, kTutorialScale);
    const double c = size / 2;
    cairo_pattern_t* glow = cairo_pattern_create_radial(c, c, 0, c, c, 196);
    cairo_pattern_add_color_stop_rgba(glow, 0, kTutorialAmber.r, kTutorialAmber.g, kTutorialAmber.b, 0.75);
    cairo_pattern_add_color_stop_rgba(glow, 0.55, kTutorialAmber.r, kTutorialAmber.g, kTutorialAmber.b, 0.35);
    cairo_pattern_add_color_stop_rgba(glow, 1, kTutorialAmber.r, kTutorialAmber.g, kTutorialAmber.b, 0);
    circle(cr, c, c, 196);
    cairo_set_source(cr, glow);
    cairo_fill(cr);
    cairo_pattern_destroy(glow);
    for (const auto& [radius, alpha] : {std::pair{112.0, 0.95}, std::pair{152.0, 0.6}}) {
        circle(cr, c, c, radius);
        cairo_set_line_width(cr, 12);
        setColour(cr, kTutorialAmber, alpha);
        cairo_stroke(cr);
    }
    return canvas.picture();
}

}  // namespace

std::vector<Sprite> tutorialSprites() {
    const double d = std::sqrt(0.5);
    return {
        // Each tip stands a few units outside the control's focus frame, where the arrow widget
        // puts the sprite's frame.
        Sprite{"arrow-highlight-left.png", tutorialArrow(101, 101, 62, 40, 1, 0, 56)},
        Sprite{"arrow-highlight-right.png", tutorialArrow(100, 101, 38, 40, -1, 0, 56)},
        Sprite{"arrow-highlight-top.png", tutorialArrow(101, 100, 50.5, 51, 0, 1, 47)},
        Sprite{"arrow-highlight-bottom.png", tutorialArrow(101, 100, 50.5, 28, 0, -1, 47)},
        Sprite{"arrow-highlight-topleft.png", tutorialArrow(102, 102, 42, 32, d, d, 42)},
        Sprite{"arrow-highlight-topright.png", tutorialArrow(103, 102, 61, 32, -d, d, 42)},
        Sprite{"arrow-highlight-bottomleft.png", tutorialArrow(102, 103, 42, 50, d, -d, 42)},
        Sprite{"arrow-highlight-bottomright.png", tutorialArrow(102, 103, 60, 48, -d, -d, 42)},
        Sprite{"focus-hint.png", tutorialFocusHint()},
    };
}

}  // namespace art
