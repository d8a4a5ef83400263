// SPDX-License-Identifier: GPL-3.0-or-later
#include "Artwork.h"
#include "ToolbarArtwork.h"
#include "VideoArtwork.h"

#include <cairo.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <tuple>

#include "Drawing.h"
#include "PanelText.h"

namespace art {

using namespace draw;

namespace {

const RGB kInk{0.90, 0.90, 0.88};        // labels
const RGB kInkDim{0.62, 0.63, 0.64};     // scale marks
const RGB kFaceTop = hex(0x34373D), kFaceBottom = hex(0x2A2C31);

}  // namespace

void paintScrew(cairo_t* cr, double x, double y, double r, double angle) {
    cairo_pattern_t* g = cairo_pattern_create_radial(x - r * 0.3, y - r * 0.3, r * 0.1, x, y, r);
    cairo_pattern_add_color_stop_rgb(g, 0, 0.78, 0.78, 0.8);
    cairo_pattern_add_color_stop_rgb(g, 1, 0.38, 0.38, 0.41);
    circle(cr, x, y, r);
    cairo_set_source(cr, g);
    cairo_fill(cr);
    cairo_pattern_destroy(g);
    cairo_set_line_width(cr, r * 0.28);
    cairo_set_source_rgb(cr, 0.18, 0.18, 0.2);
    cairo_move_to(cr, x - std::cos(angle) * r * 0.75, y - std::sin(angle) * r * 0.75);
    cairo_line_to(cr, x + std::cos(angle) * r * 0.75, y + std::sin(angle) * r * 0.75);
    cairo_stroke(cr);
}

void paintFaceplate(cairo_t* cr, const Rect& f, double radius) {
    // A soft vertical gradient and a bevel.
    cairo_pattern_t* g = cairo_pattern_create_linear(0, f.y, 0, f.y + f.h);
    cairo_pattern_add_color_stop_rgb(g, 0, kFaceTop.r, kFaceTop.g, kFaceTop.b);
    cairo_pattern_add_color_stop_rgb(g, 1, kFaceBottom.r, kFaceBottom.g, kFaceBottom.b);
    roundedRect(cr, f.x, f.y, f.w, f.h, radius);
    cairo_set_source(cr, g);
    cairo_fill_preserve(cr);
    cairo_pattern_destroy(g);
    cairo_set_line_width(cr, 4);
    cairo_set_source_rgba(cr, 1, 1, 1, 0.10);
    cairo_stroke(cr);
}

namespace {

// A point on the knob's arc, angle in degrees clockwise from straight up.
void polar(double cx, double cy, double radius, double degrees, double& x, double& y) {
    const double a = degrees * kPi / 180;
    x = cx + std::sin(a) * radius;
    y = cy - std::cos(a) * radius;
}

}  // namespace

void paintKnobScale(cairo_t* cr, double cx, double cy, unsigned accentColour, bool bipolar) {
    const RGB accent = hex(accentColour);
    for (int i = 0; i <= 10; ++i) {
        const double deg = -kKnobSweep + i * kKnobSweep / 5;
        const bool major = i == 0 || i == 10 || i == 5;
        double x0, y0, x1, y1;
        polar(cx, cy, 96, deg, x0, y0);
        polar(cx, cy, major ? 116 : 108, deg, x1, y1);
        cairo_set_line_width(cr, major ? 6 : 4);
        cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
        if (bipolar && i == 5)
            setColour(cr, accent);
        else
            setColour(cr, major ? kInk : kInkDim);
        cairo_move_to(cr, x0, y0);
        cairo_line_to(cr, x1, y1);
        cairo_stroke(cr);
    }
}

namespace {

void drawSwitchMarks(cairo_t* cr, const Control& c) {
    // Positions from bottom (minimum) to top, ticked beside the lever; moduleTexts sets their legends.
    for (const SwitchMark& mark : switchMarks(c)) {
        cairo_set_line_width(cr, 5);
        setColour(cr, kInkDim);
        cairo_move_to(cr, mark.x0, mark.y);
        cairo_line_to(cr, mark.x1, mark.y);
        cairo_stroke(cr);
    }
}

void drawJackSocket(cairo_t* cr, const Control& c, RGB accent) {
    const double cx = c.widget.cx(), cy = c.widget.cy();
    const bool output = c.variant == 2;
    if (output) {
        // Outputs sit on a light framed field, as on hardware panels.
        roundedRect(cr, c.cell.x + 14, c.cell.y + 16, c.cell.w - 28, c.cell.h - 24, 18);
        setColour(cr, hex(0xC9C4B6));
        cairo_fill(cr);
    }
    // Socket bezel and hole; the nut overlay is drawn above cables by the jack layers.
    circle(cr, cx, cy, 74);
    setColour(cr, output ? hex(0x8E8A80) : hex(0x1C1D20));
    cairo_fill(cr);
    circle(cr, cx, cy, 40);
    cairo_set_source_rgb(cr, 0.02, 0.02, 0.02);
    cairo_fill(cr);
    if (c.jackType & 4) {
        // Trigger jacks carry a small arrow: in points down into the socket, out points away.
        const bool in = c.jackType & 1;
        const double tx = cx + 96, ty = cy - 58;
        cairo_move_to(cr, tx - 14, in ? ty - 10 : ty + 10);
        cairo_line_to(cr, tx + 14, in ? ty - 10 : ty + 10);
        cairo_line_to(cr, tx, in ? ty + 12 : ty - 12);
        cairo_close_path(cr);
        setColour(cr, accent);
        cairo_fill(cr);
    }
}

// The unlit track under a busy ring: the ring fills the outer 14 points of its widget (the
// layout's circleWidth), so the track lies exactly there and the lit part reads against it.
void drawBusyTrack(cairo_t* cr, const Control& c, RGB accent) {
    const double cx = c.widget.cx(), cy = c.widget.cy(), outer = c.widget.w / 2;
    circle(cr, cx, cy, outer + 10);
    cairo_set_source_rgb(cr, 0.10, 0.10, 0.11);
    cairo_fill(cr);
    circle(cr, cx, cy, outer - 7);
    cairo_set_line_width(cr, 14);
    setColour(cr, accent, 0.22);
    cairo_stroke(cr);
    // A lamp lens in the middle, dark until the ring says otherwise.
    cairo_pattern_t* g = cairo_pattern_create_radial(cx - 12, cy - 14, 4, cx, cy, outer - 22);
    cairo_pattern_add_color_stop_rgb(g, 0, 0.30, 0.30, 0.33);
    cairo_pattern_add_color_stop_rgb(g, 1, 0.12, 0.12, 0.14);
    circle(cr, cx, cy, outer - 22);
    cairo_set_source(cr, g);
    cairo_fill(cr);
    cairo_pattern_destroy(g);
}

void drawModule(cairo_t* cr, const Module& m) {
    const Rect& f = m.frame;
    paintFaceplate(cr, Rect{f.x + 4, f.y, f.w - 8, f.h}, 10);
    const double angle = std::fmod(f.x * 0.37 + f.y * 0.11, kPi);
    const std::vector<Rect> screws = screwBoxes(m);
    const double turns[] = {0, 0.7, 1.9, 1.1};
    for (size_t i = 0; i < screws.size(); ++i) paintScrew(cr, screws[i].cx(), screws[i].cy(), kScrewRadius, angle + turns[i]);
    const RGB accent = hex(m.accent);
    cairo_set_line_width(cr, 6);
    setColour(cr, accent);
    cairo_move_to(cr, f.x + 80, f.y + kHeaderHeight - 26);
    cairo_line_to(cr, f.x + f.w - 80, f.y + kHeaderHeight - 26);
    cairo_stroke(cr);
    for (const Control& c : m.controls) {
        switch (c.kind) {
        case ControlKind::knob:
        case ControlKind::bipolarKnob:
            paintKnobScale(cr, c.widget.cx(), c.widget.cy(), m.accent, c.kind == ControlKind::bipolarKnob);
            break;
        case ControlKind::toggle:
        case ControlKind::selector: drawSwitchMarks(cr, c); break;
        case ControlKind::button:
            circle(cr, c.widget.cx(), c.widget.cy(), 80);
            cairo_set_source_rgb(cr, 0.13, 0.13, 0.15);
            cairo_fill(cr);
            break;
        case ControlKind::busy: drawBusyTrack(cr, c, accent); break;
        case ControlKind::jack: drawJackSocket(cr, c, accent); break;
        }
    }
    for (const PanelText& t : moduleTexts(m)) text(cr, t.text, t.x, t.y, t.size, t.colour, true, t.align, t.letterSpacing);
}

}  // namespace

void paintModule(cairo_t* cr, const Module& module) { drawModule(cr, module); }

const std::vector<std::string>& wireColours() {
    static const std::vector<std::string> colours = {"yellow", "blue", "green", "orange", "red", "purple"};
    return colours;
}

Picture drawPanel(const Panel& panel, double scale) {
    const int w = int(std::ceil(kPanelWidth * scale)), h = int(std::ceil(kPanelHeight * scale));
    Canvas canvas(w, h);
    cairo_t* cr = canvas.cr;
    cairo_scale(cr, scale, scale);
    // Rack: a near-black case with brushed rails behind the module rows.
    cairo_set_source_rgb(cr, 0.07, 0.07, 0.08);
    cairo_paint(cr);
    for (int c = 0; c < kColumns; ++c) {
        const double x = kPanelLeft + c * kSlotWidth;
        cairo_rectangle(cr, x, kPanelTop - 30, kSlotWidth, kPanelHeight - 2 * kPanelTop + 60);
        cairo_set_source_rgb(cr, 0.11, 0.11, 0.12);
        cairo_fill(cr);
    }
    cairo_pattern_t* cheek = cairo_pattern_create_linear(0, 0, kPanelLeft, 0);
    cairo_pattern_add_color_stop_rgb(cheek, 0, 0.22, 0.14, 0.09);
    cairo_pattern_add_color_stop_rgb(cheek, 1, 0.14, 0.09, 0.06);
    cairo_rectangle(cr, 0, 0, kPanelLeft - 6, kPanelHeight);
    cairo_set_source(cr, cheek);
    cairo_fill(cr);
    cairo_pattern_destroy(cheek);
    const double right = kPanelLeft + kColumns * kSlotWidth + 6;
    cheek = cairo_pattern_create_linear(right, 0, kPanelWidth, 0);
    cairo_pattern_add_color_stop_rgb(cheek, 0, 0.14, 0.09, 0.06);
    cairo_pattern_add_color_stop_rgb(cheek, 1, 0.22, 0.14, 0.09);
    cairo_rectangle(cr, right, 0, kPanelWidth - right, kPanelHeight);
    cairo_set_source(cr, cheek);
    cairo_fill(cr);
    cairo_pattern_destroy(cheek);
    for (const Module& m : panel.modules) drawModule(cr, m);
    return canvas.picture();
}

void paintKnob(cairo_t* cr, double deg, double pointerWidth) {
    constexpr double c = kKnobBox / 2.0;
    // Drop shadow, knurled skirt, domed cap, pointer: light comes from the top left.
    circle(cr, c + 3, c + 5, 60);
    cairo_set_source_rgba(cr, 0, 0, 0, 0.45);
    cairo_fill(cr);
    circle(cr, c, c, 60);
    cairo_set_source_rgb(cr, 0.09, 0.09, 0.10);
    cairo_fill(cr);
    cairo_set_line_width(cr, 2.2);
    for (int r = 0; r < 36; ++r) {
        const double a = (r * 10 + deg) * kPi / 180;
        cairo_move_to(cr, c + std::sin(a) * 50, c - std::cos(a) * 50);
        cairo_line_to(cr, c + std::sin(a) * 59, c - std::cos(a) * 59);
    }
    cairo_set_source_rgb(cr, 0.24, 0.24, 0.26);
    cairo_stroke(cr);
    cairo_pattern_t* g = cairo_pattern_create_radial(c - 16, c - 18, 4, c, c, 48);
    cairo_pattern_add_color_stop_rgb(g, 0, 0.42, 0.43, 0.46);
    cairo_pattern_add_color_stop_rgb(g, 1, 0.16, 0.16, 0.18);
    circle(cr, c, c, 47);
    cairo_set_source(cr, g);
    cairo_fill(cr);
    cairo_pattern_destroy(g);
    const double a = deg * kPi / 180;
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_set_line_width(cr, pointerWidth);
    cairo_set_source_rgb(cr, 0.97, 0.97, 0.95);
    cairo_move_to(cr, c + std::sin(a) * 14, c - std::cos(a) * 14);
    cairo_line_to(cr, c + std::sin(a) * 55, c - std::cos(a) * 55);
    cairo_stroke(cr);
}

std::vector<Sprite> knobSprites() {
    std::vector<Sprite> out;
    for (int k = 0; k < kKnobFrames; ++k) {
        Canvas canvas(kKnobBox, kKnobBox);
        paintKnob(canvas.cr, (k - kKnobCentre) * 360.0 / kKnobFrames);
        char name[32];
        std::snprintf(name, sizeof name, "knob_%d.png", k);
        out.push_back(Sprite{name, canvas.picture()});
    }
    return out;
}

namespace {

// A bat toggle seen from the front: hex nut, lever towards the position (0 bottom, n-1 top).
Picture toggle(int position, int positions) {
    constexpr int w = 72, h = 122;
    Canvas canvas(w, h);
    cairo_t* cr = canvas.cr;
    const double cx = w / 2.0, cy = h / 2.0;
    cairo_new_path(cr);
    for (int i = 0; i < 6; ++i) {
        const double a = kPi / 6 + i * kPi / 3;
        cairo_line_to(cr, cx + std::cos(a) * 30, cy + std::sin(a) * 30);
    }
    cairo_close_path(cr);
    cairo_pattern_t* g = cairo_pattern_create_linear(cx - 30, cy - 30, cx + 30, cy + 30);
    cairo_pattern_add_color_stop_rgb(g, 0, 0.85, 0.85, 0.87);
    cairo_pattern_add_color_stop_rgb(g, 1, 0.42, 0.42, 0.45);
    cairo_set_source(cr, g);
    cairo_fill(cr);
    cairo_pattern_destroy(g);
    circle(cr, cx, cy, 14);
    cairo_set_source_rgb(cr, 0.3, 0.3, 0.32);
    cairo_fill(cr);
    // Lever: up, middle (seen end-on) or down.
    const double t = positions > 1 ? double(position) / (positions - 1) : 0;
    const double tipY = cy + (0.5 - t) * 2 * 52;
    if (std::fabs(tipY - cy) < 1) {
        circle(cr, cx, cy, 12);
        cairo_set_source_rgb(cr, 0.93, 0.93, 0.94);
        cairo_fill(cr);
    } else {
        cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
        cairo_set_line_width(cr, 15);
        cairo_set_source_rgba(cr, 0, 0, 0, 0.35);
        cairo_move_to(cr, cx + 3, cy + 4);
        cairo_line_to(cr, cx + 3, tipY + 4);
        cairo_stroke(cr);
        cairo_set_line_width(cr, 13);
        cairo_set_source_rgb(cr, 0.90, 0.90, 0.92);
        cairo_move_to(cr, cx, cy);
        cairo_line_to(cr, cx, tipY);
        cairo_stroke(cr);
        circle(cr, cx, tipY, 9);
        cairo_set_source_rgb(cr, 1, 1, 1);
        cairo_fill(cr);
    }
    return canvas.picture();
}

// A round push button with an LED ring, lit when on.
Picture button(bool on) {
    constexpr int side = 100;
    Canvas canvas(side, side);
    cairo_t* cr = canvas.cr;
    const double c = side / 2.0;
    if (on) {
        cairo_pattern_t* glow = cairo_pattern_create_radial(c, c, 30, c, c, 50);
        cairo_pattern_add_color_stop_rgba(glow, 0, 1.0, 0.55, 0.1, 0.8);
        cairo_pattern_add_color_stop_rgba(glow, 1, 1.0, 0.55, 0.1, 0.0);
        circle(cr, c, c, 50);
        cairo_set_source(cr, glow);
        cairo_fill(cr);
        cairo_pattern_destroy(glow);
    }
    circle(cr, c, c, 38);
    cairo_set_source_rgb(cr, on ? 1.0 : 0.35, on ? 0.62 : 0.22, on ? 0.2 : 0.12);
    cairo_fill(cr);
    cairo_pattern_t* g = cairo_pattern_create_radial(c - 8, c - 10, 2, c, c, 31);
    cairo_pattern_add_color_stop_rgb(g, 0, 0.40, 0.40, 0.43);
    cairo_pattern_add_color_stop_rgb(g, 1, 0.14, 0.14, 0.16);
    circle(cr, c, c, 30);
    cairo_set_source(cr, g);
    cairo_fill(cr);
    cairo_pattern_destroy(g);
    return canvas.picture();
}

// The nut of a jack, drawn over the plug so a cable seems to enter the socket. The highlight
// faces the panel's centre: each module slot gets the light from its own side.
Picture jackNut(int slot, RGB metal, bool framed) {
    constexpr int side = 96;
    Canvas canvas(side, side);
    cairo_t* cr = canvas.cr;
    const double c = side / 2.0;
    const double light = (4.5 - slot) * 0.28;  // angle offset of the highlight
    cairo_new_path(cr);
    for (int i = 0; i < 6; ++i) {
        const double a = i * kPi / 3;
        cairo_line_to(cr, c + std::cos(a) * 31, c + std::sin(a) * 31);
    }
    cairo_close_path(cr);
    circle(cr, c, c, 19);
    cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
    const double lx = c - std::sin(light) * 30, ly = c - std::cos(light) * 30;
    cairo_pattern_t* g = cairo_pattern_create_linear(lx, ly, 2 * c - lx, 2 * c - ly);
    cairo_pattern_add_color_stop_rgb(g, 0, std::min(1.0, metal.r + 0.25), std::min(1.0, metal.g + 0.25), std::min(1.0, metal.b + 0.25));
    cairo_pattern_add_color_stop_rgb(g, 1, metal.r * 0.45, metal.g * 0.45, metal.b * 0.45);
    cairo_set_source(cr, g);
    cairo_fill(cr);
    cairo_pattern_destroy(g);
    if (framed) {
        circle(cr, c, c, 36);
        cairo_set_line_width(cr, 3);
        cairo_set_source_rgba(cr, 0.1, 0.1, 0.1, 0.8);
        cairo_stroke(cr);
    }
    return canvas.picture();
}

Picture midiPlate(RGB fill, const char* mark) {
    constexpr int side = 64;
    Canvas canvas(side, side);
    cairo_t* cr = canvas.cr;
    roundedRect(cr, 2, 2, side - 4, side - 4, 10);
    setColour(cr, fill, 0.92);
    cairo_fill_preserve(cr);
    cairo_set_line_width(cr, 3);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_stroke(cr);
    if (mark) text(cr, mark, side / 2.0, 14, 30, RGB{1, 1, 1}, true);
    return canvas.picture();
}

// Seven segments a..g in a 24 x 36 cell.
Picture digit(char ch) {
    static const char* const kSegments[] = {"abcdef", "bc", "abged", "abgcd", "fgbc", "afgcd", "afgedc", "abc", "abcdefg", "abcdfg"};
    constexpr int w = 24, h = 36;
    Canvas canvas(w, h);
    cairo_t* cr = canvas.cr;
    const std::string on = ch == '-' ? "g" : kSegments[ch - '0'];
    cairo_set_source_rgb(cr, 0.5, 1.0, 0.6);
    for (char s : on) {
        switch (s) {
        case 'a': roundedRect(cr, 4, 1, 16, 4, 2); break;
        case 'b': roundedRect(cr, 19, 4, 4, 13, 2); break;
        case 'c': roundedRect(cr, 19, 19, 4, 13, 2); break;
        case 'd': roundedRect(cr, 4, 31, 16, 4, 2); break;
        case 'e': roundedRect(cr, 1, 19, 4, 13, 2); break;
        case 'f': roundedRect(cr, 1, 4, 4, 13, 2); break;
        case 'g': roundedRect(cr, 4, 16, 16, 4, 2); break;
        }
        cairo_fill(cr);
    }
    return canvas.picture();
}

}  // namespace

std::vector<Sprite> controlSprites() {
    std::vector<Sprite> out;
    for (int n : {2, 3})
        for (int p = 0; p < n; ++p) out.push_back(Sprite{"toggle" + std::to_string(n) + "_" + std::to_string(p) + ".png", toggle(p, n)});
    out.push_back(Sprite{"button_0.png", button(false)});
    out.push_back(Sprite{"button_1.png", button(true)});
    for (int variant = 1; variant <= 2; ++variant)
        for (int slot = 1; slot <= kColumns; ++slot)
            out.push_back(Sprite{"output_new-" + std::to_string(variant) + "-" + std::to_string(slot) + ".png",
                                 jackNut(slot, RGB{0.72, 0.72, 0.74}, variant == 2)});
    out.push_back(Sprite{"trigger_input_overlay.png", jackNut(4, RGB{0.80, 0.66, 0.30}, false)});
    out.push_back(Sprite{"trigger_output_overlay.png", jackNut(4, RGB{0.80, 0.66, 0.30}, true)});
    out.push_back(Sprite{"midi_learn-knob-inactive.png", midiPlate(RGB{0.10, 0.16, 0.40}, nullptr)});
    out.push_back(Sprite{"midi_learn-knob-active.png", midiPlate(RGB{0.95, 0.50, 0.08}, nullptr)});
    out.push_back(Sprite{"midi_learn-knob-14bit.png", midiPlate(RGB{0.10, 0.16, 0.40}, "14")});
    for (char ch : std::string("0123456789-")) out.push_back(Sprite{std::string("midi_learn-") + ch + ".png", digit(ch)});
    return out;
}

std::vector<Sprite> colourWheelSprites() {
    // 588 x 511 panel units with the jack at (294, 285): drawn at half size.
    static const unsigned kColours[] = {0xE6C428, 0x2C6CDE, 0x34B054, 0xEE8822, 0xD63434, 0x9248C6};
    std::vector<Sprite> out;
    for (size_t chosen = 0; chosen < wireColours().size(); ++chosen) {
        Canvas canvas(294, 256);
        cairo_t* cr = canvas.cr;
        const double cx = 147, cy = 142.5;
        for (size_t i = 0; i < 6; ++i) {
            const double a0 = -kPi / 2 + (double(i) - 0.5) * kPi / 3 + 0.04, a1 = a0 + kPi / 3 - 0.08;
            const double outer = i == chosen ? 112 : 100, inner = 48;
            cairo_new_path(cr);
            cairo_arc(cr, cx, cy, outer, a0, a1);
            cairo_arc_negative(cr, cx, cy, inner, a1, a0);
            cairo_close_path(cr);
            setColour(cr, hex(kColours[i]));
            cairo_fill_preserve(cr);
            cairo_set_line_width(cr, i == chosen ? 6 : 2);
            cairo_set_source_rgba(cr, 1, 1, 1, i == chosen ? 1.0 : 0.35);
            cairo_stroke(cr);
        }
        out.push_back(Sprite{"color-wheel-" + wireColours()[chosen] + ".png", canvas.picture()});
    }
    return out;
}

namespace {

const std::pair<const char*, unsigned> kCables[] = {{"yellow", 0xE6C428}, {"blue", 0x2C6CDE}, {"green", 0x34B054},
                                                    {"orange", 0xEE8822}, {"red", 0xD63434},  {"purple", 0x9248C6},
                                                    {"gray", 0x8C8C92}};

RGB shade(RGB c, double k) { return RGB{std::min(1.0, c.r * k), std::min(1.0, c.g * k), std::min(1.0, c.b * k)}; }

// A disc lit from a direction (radians, 0 = from above), for sleeves and caps.
void litDisc(cairo_t* cr, double x, double y, double r, RGB c, double light) {
    const double lx = x - std::sin(light) * r * 0.5, ly = y - std::cos(light) * r * 0.5;
    cairo_pattern_t* g = cairo_pattern_create_radial(lx, ly, r * 0.1, x, y, r);
    const RGB hi = shade(c, 1.45), lo = shade(c, 0.55);
    cairo_pattern_add_color_stop_rgb(g, 0, hi.r, hi.g, hi.b);
    cairo_pattern_add_color_stop_rgb(g, 1, lo.r, lo.g, lo.b);
    circle(cr, x, y, r);
    cairo_set_source(cr, g);
    cairo_fill(cr);
    cairo_pattern_destroy(g);
}

// The plug's sleeve on its socket, as the "jack_<colour>_bottom" sprites show it (centred at x, y).
void plugSleeve(cairo_t* cr, double x, double y, RGB c, double light) {
    circle(cr, x + 0.7, y + 1.6, 31);
    cairo_set_source_rgba(cr, 0, 0, 0, 0.35);
    cairo_fill(cr);
    litDisc(cr, x, y, 30, RGB{0.18, 0.18, 0.2}, light);
    litDisc(cr, x, y, 25, shade(c, 0.85), light);
    litDisc(cr, x, y, 19, RGB{0.13, 0.13, 0.15}, light);
}

}  // namespace

unsigned cableColour(const std::string& name) {
    for (const auto& [n, value] : kCables)
        if (name == n) return value;
    return 0x8C8C92;
}

void paintPlug(cairo_t* cr, double x, double y, unsigned colour) {
    plugSleeve(cr, x, y, hex(colour), 0.3);
    litDisc(cr, x, y, 15, hex(colour), 0.3);
}

void paintCable(cairo_t* cr, unsigned colour, double width) {
    // The body sprite's shading across the cable as nested strokes: dark rims, the colour, a
    // highlight along the middle. The current path is kept.
    const RGB c = hex(colour), dark = shade(c, 0.45), hi = shade(c, 1.5);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    const struct {
        RGB colour;
        double width;
    } layers[] = {{dark, 1.0}, {c, 0.78}, {hi, 0.3}};
    for (const auto& layer : layers) {
        setColour(cr, layer.colour);
        cairo_set_line_width(cr, width * layer.width);
        cairo_stroke_preserve(cr);
    }
}

std::vector<Sprite> cableSprites() {
    std::vector<Sprite> out;
    for (const auto& [name, value] : kCables) {
        const RGB c = hex(value);
        {
            // The body strip: u runs across the cable, v along it.
            Canvas canvas(32, 256);
            cairo_t* cr = canvas.cr;
            cairo_pattern_t* g = cairo_pattern_create_linear(0, 0, 32, 0);
            const RGB dark = shade(c, 0.45), mid = shade(c, 1.0), hi = shade(c, 1.5);
            cairo_pattern_add_color_stop_rgba(g, 0.0, dark.r, dark.g, dark.b, 0.0);
            cairo_pattern_add_color_stop_rgba(g, 0.08, dark.r, dark.g, dark.b, 1.0);
            cairo_pattern_add_color_stop_rgb(g, 0.35, hi.r, hi.g, hi.b);
            cairo_pattern_add_color_stop_rgb(g, 0.6, mid.r, mid.g, mid.b);
            cairo_pattern_add_color_stop_rgba(g, 0.92, dark.r, dark.g, dark.b, 1.0);
            cairo_pattern_add_color_stop_rgba(g, 1.0, dark.r, dark.g, dark.b, 0.0);
            cairo_rectangle(cr, 0, 0, 32, 256);
            cairo_set_source(cr, g);
            cairo_fill(cr);
            cairo_pattern_destroy(g);
            out.push_back(Sprite{std::string("wire_body_") + name + ".png", canvas.picture()});
        }
        for (int slot = 1; slot <= kColumns; ++slot) {
            // The plug's sleeve on the socket: 142 x 154 panel units, the jack at (70, 82).
            Canvas canvas(96, 104);
            cairo_t* cr = canvas.cr;
            plugSleeve(cr, 47.3, 55.4, c, (4.5 - slot) * 0.28);
            out.push_back(Sprite{std::string("jack_") + name + "_bottom-" + std::to_string(slot) + ".png", canvas.picture()});
        }
        {
            // The cap over the cable's end.
            Canvas canvas(96, 104);
            litDisc(canvas.cr, 47.3, 54, 15, c, 0.3);
            out.push_back(Sprite{std::string("jack_") + name + "_top.png", canvas.picture()});
        }
    }
    {
        // Trigger plugs: 225 x 217 panel units, the jack at (113, 100).
        Canvas bottom(112, 108), top(112, 108);
        litDisc(bottom.cr, 56.2, 49.8, 28, RGB{0.22, 0.22, 0.24}, 0.3);
        litDisc(bottom.cr, 56.2, 49.8, 20, RGB{0.60, 0.60, 0.63}, 0.3);
        litDisc(top.cr, 56.2, 49.8, 14, RGB{0.78, 0.78, 0.80}, 0.3);
        out.push_back(Sprite{"trigger_bottom.png", bottom.picture()});
        out.push_back(Sprite{"trigger_top.png", top.picture()});
    }
    for (int side = 0; side < 2; ++side) {
        // Soft shadows under the plug, stretched down the panel: 304 units wide, the plug 76
        // units from the left edge (left shadow) or from the right edge (right shadow).
        Picture shadow{76, 166, std::vector<uint8_t>(size_t(76) * 166 * 4, 0)};
        const double px = side == 0 ? 19 : 57, py = 24;
        for (int y = 0; y < shadow.height; ++y)
            for (int x = 0; x < shadow.width; ++x) {
                // Round above the plug, drawn out below it; nothing left at the sprite's edges.
                const double dx = (x + 0.5 - px) / 14, dy = (y + 0.5 - py) / (y < py ? 14 : 70);
                shadow.rgba[(size_t(y) * shadow.width + x) * 4 + 3] = uint8_t(std::lround(115 * std::exp(-(dx * dx + dy * dy) * 2)));
            }
        out.push_back(Sprite{side == 0 ? "wire_shadow-left.png" : "wire_shadow-right.png", shadow});
    }
    return out;
}

std::vector<Sprite> keyboardSprites() {
    std::vector<Sprite> out;
    auto key = [&](const std::string& name, int w, int h, RGB top, RGB bottom, bool down) {
        Canvas canvas(w, h);
        cairo_t* cr = canvas.cr;
        cairo_pattern_t* g = cairo_pattern_create_linear(0, 0, 0, h);
        cairo_pattern_add_color_stop_rgb(g, 0, top.r, top.g, top.b);
        cairo_pattern_add_color_stop_rgb(g, 1, bottom.r, bottom.g, bottom.b);
        roundedRect(cr, 1, -8, w - 2, h + 8 - (down ? 2 : 6), 6);
        cairo_set_source(cr, g);
        cairo_fill(cr);
        cairo_pattern_destroy(g);
        if (down) {
            cairo_rectangle(cr, 1, 0, w - 2, h);
            cairo_set_source_rgba(cr, 1.0, 0.55, 0.1, 0.25);
            cairo_fill(cr);
        }
        out.push_back(Sprite{name, canvas.picture()});
    };
    key("key_white_up.png", 48, 256, RGB{0.86, 0.86, 0.84}, RGB{0.97, 0.97, 0.95}, false);
    key("key_white_down.png", 48, 256, RGB{0.78, 0.78, 0.76}, RGB{0.90, 0.90, 0.88}, true);
    key("key_black_up.png", 30, 160, RGB{0.10, 0.10, 0.11}, RGB{0.22, 0.22, 0.24}, false);
    key("key_black_down.png", 30, 160, RGB{0.06, 0.06, 0.07}, RGB{0.16, 0.16, 0.18}, true);
    key("plexa_white_up.png", 48, 128, RGB{0.30, 0.31, 0.34}, RGB{0.38, 0.39, 0.42}, false);
    key("plexa_white_down.png", 48, 128, RGB{0.55, 0.40, 0.22}, RGB{0.70, 0.50, 0.25}, true);
    key("plexa_black_up.png", 48, 128, RGB{0.16, 0.16, 0.18}, RGB{0.22, 0.22, 0.25}, false);
    key("plexa_black_down.png", 48, 128, RGB{0.50, 0.35, 0.18}, RGB{0.62, 0.44, 0.22}, true);
    return out;
}


namespace {

// One picture of a wheel in its slot, seen from the front: the wheel is a cylinder turning about a
// horizontal axis, so features on it move along the slot and crowd together near its ends.
// `turn` is the rotation in degrees, positive towards the top; `marker` colours the line that
// shows where the wheel stands.
Picture wheel(double turn, RGB marker, bool centreDetent) {
    constexpr int w = 56, h = 176;
    Canvas canvas(w, h);
    cairo_t* cr = canvas.cr;
    // The slot: a dark recess with a lit lower lip, light coming from above.
    roundedRect(cr, 0.5, 0.5, w - 1, h - 1, 9);
    cairo_set_source_rgb(cr, 0.035, 0.035, 0.04);
    cairo_fill_preserve(cr);
    cairo_set_line_width(cr, 1);
    cairo_pattern_t* lip = cairo_pattern_create_linear(0, 0, 0, h);
    cairo_pattern_add_color_stop_rgba(lip, 0, 0, 0, 0, 0.9);
    cairo_pattern_add_color_stop_rgba(lip, 1, 1, 1, 1, 0.28);
    cairo_set_source(cr, lip);
    cairo_stroke(cr);
    cairo_pattern_destroy(lip);

    // The wheel's face: a cylinder of radius R, shaded by the cosine of the surface's tilt.
    const double x0 = 9, x1 = w - 9, top = 9, bottom = h - 9, cy = (top + bottom) / 2, R = (bottom - top) / 2;
    cairo_pattern_t* body = cairo_pattern_create_linear(0, top, 0, bottom);
    for (int k = 0; k <= 16; ++k) {
        const double t = k / 16.0, s = std::clamp(1 - 2 * t, -1.0, 1.0);
        const double lit = std::sqrt(std::max(0.0, 1 - s * s)) * (0.85 + 0.15 * s);  // a little brighter above centre
        const double v = 0.06 + 0.30 * lit;
        cairo_pattern_add_color_stop_rgb(body, t, v, v, v * 1.04);
    }
    roundedRect(cr, x0, top, x1 - x0, bottom - top, 4);
    cairo_set_source(cr, body);
    cairo_fill(cr);
    cairo_pattern_destroy(body);

    // Grip ribs every 9 degrees, thinner and dimmer as they turn away.
    auto yAt = [&](double degrees) { return cy - R * std::sin(degrees * kPi / 180); };
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
    for (int k = -40; k <= 40; ++k) {
        const double a = k * 9.0 + std::fmod(turn, 9.0);
        if (std::fabs(a) > 84) continue;
        const double c = std::cos(a * kPi / 180), y = yAt(a);
        cairo_set_line_width(cr, 2.4 * c + 0.4);
        cairo_set_source_rgba(cr, 0.01, 0.01, 0.01, 0.55 + 0.35 * c);
        cairo_move_to(cr, x0 + 2, y);
        cairo_line_to(cr, x1 - 2, y);
        cairo_stroke(cr);
        // The rib's upper edge catches the light.
        cairo_set_line_width(cr, 0.9 * c + 0.2);
        cairo_set_source_rgba(cr, 1, 1, 1, 0.10 + 0.16 * c);
        cairo_move_to(cr, x0 + 2, y - 1.4 * c - 0.4);
        cairo_line_to(cr, x1 - 2, y - 1.4 * c - 0.4);
        cairo_stroke(cr);
    }

    // The position marker: a painted band across the face (and, on a centring wheel, two notches
    // at the slot's edges marking the rest position).
    if (std::fabs(turn) < 86) {
        const double c = std::cos(turn * kPi / 180), y = yAt(turn), half = 4.5 * c + 0.6;
        cairo_rectangle(cr, x0 + 1, y - half, x1 - x0 - 2, 2 * half);
        setColour(cr, RGB{marker.r * (0.55 + 0.45 * c), marker.g * (0.55 + 0.45 * c), marker.b * (0.55 + 0.45 * c)});
        cairo_fill(cr);
    }
    if (centreDetent) {
        cairo_set_source_rgb(cr, 0.75, 0.75, 0.72);
        for (double x : {1.5, double(w) - 1.5}) {
            const double d = x < w / 2.0 ? 1 : -1;
            cairo_move_to(cr, x, cy - 5);
            cairo_line_to(cr, x + d * 5.5, cy);
            cairo_line_to(cr, x, cy + 5);
            cairo_close_path(cr);
            cairo_fill(cr);
        }
    }
    // Shade where the cylinder disappears into the slot.
    for (int end = 0; end < 2; ++end) {
        cairo_pattern_t* g = cairo_pattern_create_linear(0, end ? bottom : top, 0, end ? bottom - 22 : top + 22);
        cairo_pattern_add_color_stop_rgba(g, 0, 0, 0, 0, 0.85);
        cairo_pattern_add_color_stop_rgba(g, 1, 0, 0, 0, 0.0);
        cairo_rectangle(cr, x0, end ? bottom - 22 : top, x1 - x0, 22);
        cairo_set_source(cr, g);
        cairo_fill(cr);
        cairo_pattern_destroy(g);
    }
    return canvas.picture();
}

// A lit LED bar on a transparent ground: a rounded core with a soft halo. The widgets show its
// first rows above and its last rows below and stretch the middle, so the picture is the same
// all along except for its two rounded ends.
Picture ledBar(int w, int h, double core, RGB colour) {
    Canvas canvas(w, h);
    cairo_t* cr = canvas.cr;
    // Concentric capsules: the halo reaches the picture's sides and ends alike.
    const double cx = w / 2.0, reach = w / 2.0 - core / 2 - 1, top = reach + 1;
    for (int k = 6; k >= 1; --k) {
        const double grow = k * reach / 6;
        roundedRect(cr, cx - core / 2 - grow, top - grow, core + 2 * grow, h - 2 * top + 2 * grow, core / 2 + grow);
        setColour(cr, colour, 0.07);
        cairo_fill(cr);
    }
    roundedRect(cr, cx - core / 2, top, core, h - 2 * top, core / 2);
    cairo_pattern_t* g = cairo_pattern_create_linear(cx - core / 2, 0, cx + core / 2, 0);
    auto mix = [&](double t) { return RGB{colour.r + (1 - colour.r) * t, colour.g + (1 - colour.g) * t, colour.b + (1 - colour.b) * t}; };
    const RGB edge = RGB{colour.r * 0.8, colour.g * 0.8, colour.b * 0.8}, hot = mix(0.7);
    cairo_pattern_add_color_stop_rgb(g, 0, edge.r, edge.g, edge.b);
    cairo_pattern_add_color_stop_rgb(g, 0.45, hot.r, hot.g, hot.b);
    cairo_pattern_add_color_stop_rgb(g, 1, edge.r, edge.g, edge.b);
    cairo_set_source(cr, g);
    cairo_fill(cr);
    cairo_pattern_destroy(g);
    return canvas.picture();
}

// A battery at 2 pixels per point (18 x 10 points): outline, contact pin and a bar in the
// level's colour, a sliver at level 0 (empty or unknown) and full length at level 3.
Picture battery(int level) {
    constexpr int w = 36, h = 20;
    Canvas canvas(w, h);
    cairo_t* cr = canvas.cr;
    roundedRect(cr, 1.5, 1.5, w - 7, h - 3, 3.5);
    cairo_set_line_width(cr, 2);
    setColour(cr, kInk);
    cairo_stroke(cr);
    roundedRect(cr, w - 5, 6.5, 4, 7, 1.5);
    cairo_fill(cr);
    static const unsigned kLevelColours[] = {0xE04034, 0xEE9A22, 0xD8D4C8, 0x58C870};
    const double full = w - 13, fill = level == 0 ? 3 : full * level / 3.0;
    roundedRect(cr, 4.5, 4.5, fill, h - 9, 1.5);
    setColour(cr, hex(kLevelColours[level]));
    cairo_fill(cr);
    return canvas.picture();
}

// The top toolbar's background: stretched over the whole bar, so it varies only from top to
// bottom: the faceplates' grey with a lit top edge and a dark seam towards the panel.
Picture toolbarBackground(int h) {
    constexpr int w = 64;
    Canvas canvas(w, h);
    cairo_t* cr = canvas.cr;
    cairo_pattern_t* g = cairo_pattern_create_linear(0, 0, 0, h);
    cairo_pattern_add_color_stop_rgb(g, 0, kFaceTop.r, kFaceTop.g, kFaceTop.b);
    cairo_pattern_add_color_stop_rgb(g, 1, 0.12, 0.125, 0.14);
    cairo_rectangle(cr, 0, 0, w, h);
    cairo_set_source(cr, g);
    cairo_fill(cr);
    cairo_pattern_destroy(g);
    cairo_rectangle(cr, 0, 0, w, 2);
    cairo_set_source_rgba(cr, 1, 1, 1, 0.16);
    cairo_fill(cr);
    cairo_rectangle(cr, 0, h - 3, w, 3);
    cairo_set_source_rgb(cr, 0.03, 0.03, 0.035);
    cairo_fill(cr);
    return canvas.picture();
}

// The desktop toolbar's end pieces, drawn at their own size: the rack's wooden cheeks with a
// screw, as at the panel's sides; narrower than the toolbar's 16-point margin before the names.
Picture toolbarEnd(bool left) {
    constexpr int w = 12, h = 72;
    Canvas canvas(w, h);
    cairo_t* cr = canvas.cr;
    cairo_pattern_t* g = cairo_pattern_create_linear(left ? 0 : w, 0, left ? w : 0, 0);
    cairo_pattern_add_color_stop_rgb(g, 0, 0.22, 0.14, 0.09);
    cairo_pattern_add_color_stop_rgb(g, 1, 0.14, 0.09, 0.06);
    cairo_rectangle(cr, 0, 0, w, h);
    cairo_set_source(cr, g);
    cairo_fill(cr);
    cairo_pattern_destroy(g);
    // Grain: a few fine darker streaks along the cheek.
    cairo_set_line_width(cr, 1);
    for (int k = 0; k < 3; ++k) {
        const double x = 2.5 + k * 3.5;
        cairo_move_to(cr, x, 0);
        cairo_curve_to(cr, x + 1.2, h * 0.3, x - 1.2, h * 0.7, x + 0.6, h);
        cairo_set_source_rgba(cr, 0, 0, 0, 0.18);
        cairo_stroke(cr);
    }
    cairo_rectangle(cr, left ? w - 2 : 0, 0, 2, h);
    cairo_set_source_rgba(cr, 0, 0, 0, 0.6);
    cairo_fill(cr);
    paintScrew(cr, (w - 2) / 2.0 + (left ? 0 : 2), h / 2.0, 3.5, left ? 0.6 : 2.1);
    return canvas.picture();
}

cairo_status_t appendBytes(void* closure, const unsigned char* data, unsigned int length) {
    auto* out = static_cast<std::vector<uint8_t>*>(closure);
    out->insert(out->end(), data, data + length);
    return CAIRO_STATUS_SUCCESS;
}

}  // namespace

std::vector<Sprite> wheelSprites() {
    // The wheel turns 50 degrees either way from its centre; image 0 is the top end.
    constexpr double kTurn = 50;
    const int last = kWheelImages - 1;
    std::vector<Sprite> out;
    for (const auto& [pattern, marker, detent] :
         {std::tuple{kPitchWheelPattern, RGB{0.95, 0.95, 0.92}, true}, std::tuple{kModWheelPattern, RGB{1.0, 0.62, 0.2}, false}})
        for (int i = 0; i <= last; ++i) {
            char name[64];
            std::snprintf(name, sizeof name, pattern, i);
            out.push_back(Sprite{name, wheel(kTurn * (last - 2.0 * i) / last, marker, detent)});
        }
    return out;
}

std::vector<Sprite> ledStripSprites() {
    // The four touch colours, told apart at a glance: amber, cyan, green, magenta.
    static const unsigned kColours[] = {0xFF9A2E, 0x38C8FF, 0x4CE07A, 0xFF4C9A};
    std::vector<Sprite> out;
    for (int c = 0; c < 4; ++c) {
        char name[64];
        std::snprintf(name, sizeof name, kLedStripPattern, c + 1);
        out.push_back(Sprite{name, ledBar(40, 96, 14, hex(kColours[c]))});
    }
    out.push_back(Sprite{kWheelLedStrip, ledBar(24, 96, 10, hex(kColours[0]))});
    return out;
}

std::vector<Sprite> bundleImages() {
    std::vector<Sprite> out;
    for (int level = 0; level < 4; ++level) out.push_back(Sprite{"battery-" + std::to_string(level) + ".png", battery(level)});
    // The desktop's toolbar picture only: every Linux screen (the program's window, the plug-in's
    // panel) is the desktop kind, so the phone and tablet pictures would never be loaded.
    const Picture landscape = toolbarBackground(72);
    out.push_back(Sprite{"menubar-landscape-mac.png", landscape});
    out.push_back(Sprite{"menubar-landscape-mac-left.png", toolbarEnd(true)});
    out.push_back(Sprite{"menubar-landscape-mac-right.png", toolbarEnd(false)});
    for (Sprite& glyph : toolbarGlyphSprites()) out.push_back(std::move(glyph));
    out.push_back(tooltipGlitchSprite());
    for (Sprite& video : videoSprites()) out.push_back(std::move(video));
    return out;
}

std::vector<uint8_t> pngBytes(const Picture& picture) {
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, picture.width, picture.height);
    cairo_surface_flush(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    unsigned char* data = cairo_image_surface_get_data(surface);
    for (int y = 0; y < picture.height; ++y)
        for (int x = 0; x < picture.width; ++x) {
            const uint8_t* p = &picture.rgba[(size_t(y) * picture.width + x) * 4];
            const uint32_t a = p[3];
            auto pre = [a](uint32_t c) { return (c * a + 127) / 255; };
            reinterpret_cast<uint32_t*>(data + size_t(y) * stride)[x] = (a << 24) | (pre(p[0]) << 16) | (pre(p[1]) << 8) | pre(p[2]);
        }
    cairo_surface_mark_dirty(surface);
    std::vector<uint8_t> out;
    if (cairo_surface_write_to_png_stream(surface, appendBytes, &out) != CAIRO_STATUS_SUCCESS) out.clear();
    cairo_surface_destroy(surface);
    return out;
}

}  // namespace art
