// SPDX-License-Identifier: GPL-3.0-or-later
#include "StripArtwork.h"

#include <cmath>
#include <stdexcept>

#include "Drawing.h"

namespace art {

using namespace draw;

namespace {

const RGB kLabelInk{0.88, 0.88, 0.85};
const RGB kAmber = hex(0xFF9A2E);

void fillGradient(cairo_t* cr, double x0, double y0, double x1, double y1, RGB a, RGB b) {
    cairo_pattern_t* g = cairo_pattern_create_linear(x0, y0, x1, y1);
    cairo_pattern_add_color_stop_rgb(g, 0, a.r, a.g, a.b);
    cairo_pattern_add_color_stop_rgb(g, 1, b.r, b.g, b.b);
    cairo_set_source(cr, g);
    cairo_fill(cr);
    cairo_pattern_destroy(g);
}

// The seven white keys of an octave, each with a thin gap to its neighbour and a rounded front
// edge; a pressed key is darker at its back (it tilts away from the light) and shows an amber
// edge so a held note reads at a glance.
Picture whiteKeys(bool down) {
    Canvas canvas(kOctaveWidth, kWhiteKeysHeight);
    cairo_t* cr = canvas.cr;
    const double kw = kOctaveWidth / 7.0;
    for (int i = 0; i < 7; ++i) {
        const double x = i * kw + 0.75, w = kw - 1.5, h = kWhiteKeysHeight - (down ? 2 : 5);
        roundedRect(cr, x, -6, w, h + 6, 4);
        fillGradient(cr, 0, 0, 0, h, down ? RGB{0.66, 0.65, 0.62} : RGB{0.83, 0.83, 0.80}, down ? RGB{0.88, 0.87, 0.84} : RGB{0.98, 0.98, 0.96});
        // The front lip: a lit edge on a key at rest, the amber touch light on a pressed one.
        cairo_rectangle(cr, x + 1, h - 7, w - 2, 5);
        if (down)
            setColour(cr, kAmber, 0.85);
        else
            cairo_set_source_rgba(cr, 1, 1, 1, 0.7);
        cairo_fill(cr);
        // The key's side: a faint shade on its right edge.
        cairo_rectangle(cr, x + w - 2, 0, 2, h - 6);
        cairo_set_source_rgba(cr, 0, 0, 0, 0.10);
        cairo_fill(cr);
    }
    // The felt strip the keys disappear under.
    cairo_rectangle(cr, 0, 0, kOctaveWidth, 5);
    cairo_set_source_rgb(cr, 0.35, 0.08, 0.07);
    cairo_fill(cr);
    return canvas.picture();
}

// The five black keys of an octave on a transparent ground: a glossy top face on a darker body,
// shorter at the front when pressed.
Picture blackKeys(bool down) {
    Canvas canvas(kOctaveWidth, kBlackKeysHeight);
    cairo_t* cr = canvas.cr;
    for (int offset : kBlackKeyOffsets) {
        const double x = offset, w = kBlackKeyWidth, h = kBlackKeysHeight;
        // Shadow thrown onto the white keys to the right and below.
        roundedRect(cr, x + 2, -4, w, h + 4 - 1, 3);
        cairo_set_source_rgba(cr, 0, 0, 0, 0.35);
        cairo_fill(cr);
        roundedRect(cr, x, -4, w, h + 4 - 3, 3);
        cairo_set_source_rgb(cr, 0.04, 0.04, 0.045);
        cairo_fill(cr);
        const double face = down ? h - 8 : h - 16;
        roundedRect(cr, x + 3, -4, w - 6, face + 4, 2.5);
        fillGradient(cr, 0, 0, 0, face, down ? RGB{0.10, 0.10, 0.11} : RGB{0.14, 0.14, 0.15}, down ? RGB{0.20, 0.20, 0.22} : RGB{0.30, 0.30, 0.33});
        if (down) {
            cairo_rectangle(cr, x + 3, face - 4, w - 6, 3);
            setColour(cr, kAmber, 0.9);
            cairo_fill(cr);
        }
    }
    cairo_rectangle(cr, 0, 0, kOctaveWidth, 5);
    cairo_set_source_rgb(cr, 0.35, 0.08, 0.07);
    cairo_fill(cr);
    return canvas.picture();
}

constexpr double kPlexaTextSize = 26;

Picture plexaLabel(const std::string& name) {
    Canvas canvas(kPlexaLabelWidth, kPlexaLabelHeight);
    text(canvas.cr, name, kPlexaLabelWidth / 2.0, (kPlexaLabelHeight - kPlexaTextSize * 1.2) / 2, kPlexaTextSize,
         name.size() > 1 ? RGB{0.70, 0.72, 0.76} : kLabelInk);
    return canvas.picture();
}

// A pressed key's note name: a soft halo of the touch colour behind the name, which is drawn in
// a pale tint of that colour so it reads as lit.
Picture plexaGlow(const std::string& name, RGB colour) {
    const double w = kPlexaLabelWidth, h = kPlexaLabelHeight;
    Canvas canvas(kPlexaLabelWidth, kPlexaLabelHeight);
    cairo_t* cr = canvas.cr;
    cairo_save(cr);
    cairo_translate(cr, w / 2, h / 2);
    cairo_scale(cr, w / 2, h / 2);
    cairo_pattern_t* halo = cairo_pattern_create_radial(0, 0, 0, 0, 0, 1);
    cairo_pattern_add_color_stop_rgba(halo, 0, colour.r, colour.g, colour.b, 1);
    cairo_pattern_add_color_stop_rgba(halo, 0.55, colour.r, colour.g, colour.b, 0.75);
    cairo_pattern_add_color_stop_rgba(halo, 1, colour.r, colour.g, colour.b, 0);
    cairo_arc(cr, 0, 0, 1, 0, 2 * kPi);
    cairo_set_source(cr, halo);
    cairo_fill(cr);
    cairo_pattern_destroy(halo);
    cairo_restore(cr);
    const RGB ink{0.75 + 0.25 * colour.r, 0.75 + 0.25 * colour.g, 0.75 + 0.25 * colour.b};
    text(cr, name, w / 2, (h - kPlexaTextSize * 1.2) / 2, kPlexaTextSize, ink);
    return canvas.picture();
}

// Scroller pieces, all kScrollerHeight high: the grips at the thumb's ends, the caps and the
// stretched middle between them, and the track the thumb runs in.
Picture scrollerPiece(int w, int kind) {
    const int h = kScrollerHeight;
    Canvas canvas(w, h);
    cairo_t* cr = canvas.cr;
    switch (kind) {
    case 0: {  // grip: a raised end with three ridges
        roundedRect(cr, 0.5, 2.5, w - 1, h - 5, 4);
        fillGradient(cr, 0, 2, 0, h - 2, RGB{0.62, 0.62, 0.64}, RGB{0.34, 0.34, 0.37});
        cairo_set_line_width(cr, 1.2);
        for (int k = -1; k <= 1; ++k) {
            cairo_move_to(cr, w / 2.0 + k * 4, 8);
            cairo_line_to(cr, w / 2.0 + k * 4, h - 8);
        }
        cairo_set_source_rgba(cr, 0.1, 0.1, 0.1, 0.8);
        cairo_stroke(cr);
        break;
    }
    case 1:  // left cap
    case 3:  // right cap
    case 2: {  // middle: a translucent amber window over the track
        cairo_rectangle(cr, 0, 5, w, h - 10);
        setColour(cr, kAmber, 0.30);
        cairo_fill(cr);
        cairo_rectangle(cr, 0, 5, w, 2);
        setColour(cr, kAmber, 0.9);
        cairo_fill(cr);
        cairo_rectangle(cr, 0, h - 7, w, 2);
        setColour(cr, kAmber, 0.9);
        cairo_fill(cr);
        break;
    }
    default: {  // track
        cairo_rectangle(cr, 0, 4, w, h - 8);
        fillGradient(cr, 0, 4, 0, h - 4, RGB{0.03, 0.03, 0.035}, RGB{0.10, 0.10, 0.11});
        cairo_rectangle(cr, 0, h - 5, w, 1);
        cairo_set_source_rgba(cr, 1, 1, 1, 0.12);
        cairo_fill(cr);
        break;
    }
    }
    return canvas.picture();
}

// The faceplate: the panel's grey with a lit top edge and a dark seam at the bottom; it varies
// only from top to bottom, so it stretches to any width. The stretched pictures are wide so that
// filtering at their ends (against the atlas's transparent gutter) darkens only a few pixels.
Picture face() {
    constexpr int w = 256, h = 256;
    Canvas canvas(w, h);
    cairo_t* cr = canvas.cr;
    cairo_rectangle(cr, 0, 0, w, h);
    fillGradient(cr, 0, 0, 0, h, hex(0x363940), hex(0x26282D));
    cairo_rectangle(cr, 0, 0, w, 2);
    cairo_set_source_rgba(cr, 1, 1, 1, 0.16);
    cairo_fill(cr);
    cairo_rectangle(cr, 0, h - 2, w, 2);
    cairo_set_source_rgb(cr, 0.03, 0.03, 0.035);
    cairo_fill(cr);
    return canvas.picture();
}

Picture well() {
    constexpr int w = 256, h = 64;
    Canvas canvas(w, h);
    cairo_t* cr = canvas.cr;
    cairo_rectangle(cr, 0, 0, w, h);
    fillGradient(cr, 0, 0, 0, h, RGB{0.02, 0.02, 0.025}, RGB{0.07, 0.07, 0.08});
    return canvas.picture();
}

Picture stepPad(bool on) {
    Canvas canvas(kStepPadWidth, kStepPadHeight);
    cairo_t* cr = canvas.cr;
    const double w = kStepPadWidth, h = kStepPadHeight;
    roundedRect(cr, 1, 2, w - 2, h - 2, 6);
    cairo_set_source_rgba(cr, 0, 0, 0, 0.5);
    cairo_fill(cr);
    roundedRect(cr, 1, 0, w - 2, h - 3, 6);
    if (on)
        fillGradient(cr, 0, 0, 0, h, RGB{1.0, 0.72, 0.36}, RGB{0.86, 0.45, 0.10});
    else
        fillGradient(cr, 0, 0, 0, h, RGB{0.36, 0.36, 0.39}, RGB{0.20, 0.20, 0.22});
    // A soft sheen on the rubber.
    roundedRect(cr, 5, 3, w - 10, 8, 4);
    cairo_set_source_rgba(cr, 1, 1, 1, on ? 0.25 : 0.10);
    cairo_fill(cr);
    return canvas.picture();
}

Picture stepLamp(bool lit) {
    const int s = kStepLampSide;
    Canvas canvas(s, s);
    cairo_t* cr = canvas.cr;
    const double c = s / 2.0;
    if (lit) {
        cairo_pattern_t* glow = cairo_pattern_create_radial(c, c, 2, c, c, c);
        cairo_pattern_add_color_stop_rgba(glow, 0, 1.0, 0.35, 0.2, 1.0);
        cairo_pattern_add_color_stop_rgba(glow, 1, 1.0, 0.2, 0.1, 0.0);
        circle(cr, c, c, c);
        cairo_set_source(cr, glow);
        cairo_fill(cr);
        cairo_pattern_destroy(glow);
    }
    circle(cr, c, c, 4.5);
    if (lit)
        cairo_set_source_rgb(cr, 1.0, 0.75, 0.6);
    else
        cairo_set_source_rgb(cr, 0.30, 0.08, 0.06);
    cairo_fill(cr);
    return canvas.picture();
}

// The ribbon: a long dark strip with chrome rails above and below; uniform along its length.
Picture ribbonTrack() {
    constexpr int w = 256, h = 90;
    Canvas canvas(w, h);
    cairo_t* cr = canvas.cr;
    cairo_rectangle(cr, 0, 0, w, 6);
    fillGradient(cr, 0, 0, 0, 6, RGB{0.80, 0.80, 0.82}, RGB{0.40, 0.40, 0.43});
    cairo_rectangle(cr, 0, h - 6, w, 6);
    fillGradient(cr, 0, h - 6, 0, h, RGB{0.70, 0.70, 0.72}, RGB{0.30, 0.30, 0.33});
    cairo_rectangle(cr, 0, 6, w, h - 12);
    fillGradient(cr, 0, 6, 0, h - 6, RGB{0.05, 0.05, 0.06}, RGB{0.13, 0.13, 0.15});
    cairo_rectangle(cr, 0, h / 2.0 - 0.5, w, 1);
    setColour(cr, kAmber, 0.35);
    cairo_fill(cr);
    return canvas.picture();
}

Picture pad(int w, int h, RGB top, RGB bottom) {
    Canvas canvas(w, h);
    cairo_t* cr = canvas.cr;
    roundedRect(cr, 1, 3, w - 2, h - 3, 10);
    cairo_set_source_rgba(cr, 0, 0, 0, 0.5);
    cairo_fill(cr);
    roundedRect(cr, 1, 1, w - 2, h - 4, 10);
    fillGradient(cr, 0, 0, 0, h, top, bottom);
    roundedRect(cr, 1.5, 1.5, w - 3, h - 5, 10);
    cairo_set_line_width(cr, 1);
    cairo_set_source_rgba(cr, 1, 1, 1, 0.15);
    cairo_stroke(cr);
    return canvas.picture();
}

Picture auxTrack() {
    constexpr int w = 32, h = 8;
    Canvas canvas(w, h);
    roundedRect(canvas.cr, 0, 1, w, h - 2, 3);
    cairo_set_source_rgb(canvas.cr, 0.03, 0.03, 0.035);
    cairo_fill(canvas.cr);
    return canvas.picture();
}

Picture auxThumb() {
    Canvas canvas(kAuxThumbWidth, kAuxThumbHeight);
    roundedRect(canvas.cr, 1, 1, kAuxThumbWidth - 2, kAuxThumbHeight - 2, 3);
    fillGradient(canvas.cr, 0, 0, 0, kAuxThumbHeight, RGB{1.0, 0.70, 0.35}, RGB{0.80, 0.42, 0.10});
    return canvas.picture();
}

Picture label(const StripLabel& l) {
    Canvas canvas(l.width, l.height);
    text(canvas.cr, l.text, l.width / 2.0, (l.height - l.size * 1.2) / 2, l.size, kLabelInk, true, Align::centre, 0.6);
    return canvas.picture();
}

}  // namespace

const std::vector<StripLabel>& stripLabels() {
    static const std::vector<StripLabel> labels = [] {
        std::vector<StripLabel> l = {
            {"pitch", "PITCH", 56, 16},       {"mod", "MOD", 56, 16},           {"volume", "VOLUME", 60, 16},
            {"glide", "GLIDE", 60, 16},       {"correct", "CORRECT", 60, 16},   {"hold", "HOLD", 60, 16},
            {"arp", "ARP", 60, 16},           {"scales", "SCALES", 60, 16},     {"big", "BIG KEYS", 60, 16},
            {"steps_pitch", "STEP PITCH", 140, 18, 12},
            {"steps_velocity", "STEP VELOCITY", 140, 18, 12},
            {"velo", "VELO", 56, 16},         {"pitch_switch", "PITCH", 56, 16},
            {"on", "ON", 60, 16},             {"trigger", "GATE", 96, 16},      {"ribbon_12", "1 | 2", 60, 16},
            {"aux", "AUX", 96, 16},           {"ribbon", "RIBBON", 90, 16},     {"arpeggiator", "ARPEGGIATOR", 150, 18, 12},
        };
        for (int step = 1; step <= 8; ++step) l.push_back(StripLabel{"step" + std::to_string(step), std::to_string(step), 24, 18, 13});
        return l;
    }();
    return labels;
}

const StripLabel& stripLabel(const std::string& key) {
    for (const StripLabel& l : stripLabels())
        if (l.key == key) return l;
    throw std::out_of_range("no strip label " + key);
}

std::string stripLabelSprite(const std::string& key) { return "strip_label_" + key + ".png"; }

std::string plexaGlowPattern(int colour) {
    std::string pattern = kPlexaGlowPattern;
    return pattern.replace(pattern.find("%d"), 2, std::to_string(colour));
}

std::vector<Sprite> stripSprites() {
    std::vector<Sprite> out;
    out.push_back(Sprite{kWhiteKeysUp, whiteKeys(false)});
    out.push_back(Sprite{kWhiteKeysDown, whiteKeys(true)});
    out.push_back(Sprite{kBlackKeysUp, blackKeys(false)});
    out.push_back(Sprite{kBlackKeysDown, blackKeys(true)});
    static const char* const kNames[12] = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};
    auto named = [](std::string pattern, const char* name) { return pattern.replace(pattern.find("%@"), 2, name); };
    for (const char* name : kNames) {
        out.push_back(Sprite{named(kPlexaLabelPattern, name), plexaLabel(name)});
        for (int c = 1; c <= 4; ++c) out.push_back(Sprite{named(plexaGlowPattern(c), name), plexaGlow(name, hex(kTouchColours[c - 1]))});
    }
    out.push_back(Sprite{kScrollerThumb, scrollerPiece(18, 0)});
    out.push_back(Sprite{kScrollerCapLeft, scrollerPiece(6, 1)});
    out.push_back(Sprite{kScrollerMiddle, scrollerPiece(8, 2)});
    out.push_back(Sprite{kScrollerCapRight, scrollerPiece(6, 3)});
    out.push_back(Sprite{kScrollerTrack, scrollerPiece(256, 4)});
    out.push_back(Sprite{kStripFace, face()});
    out.push_back(Sprite{kStripWell, well()});
    for (int on = 0; on < 2; ++on) {
        std::string padName = kStepPadPattern, lampName = kStepLampPattern;
        padName.replace(padName.find("%@"), 2, std::to_string(on));
        lampName.replace(lampName.find("%@"), 2, std::to_string(on));
        out.push_back(Sprite{padName, stepPad(on)});
        out.push_back(Sprite{lampName, stepLamp(on)});
    }
    out.push_back(Sprite{kRibbonTrack, ribbonTrack()});
    out.push_back(Sprite{kTriggerPad, pad(96, 96, RGB{0.40, 0.40, 0.43}, RGB{0.22, 0.22, 0.24})});
    out.push_back(Sprite{kAuxPad, pad(96, 96, RGB{0.16, 0.16, 0.18}, RGB{0.10, 0.10, 0.11})});
    out.push_back(Sprite{kAuxTrack, auxTrack()});
    out.push_back(Sprite{kAuxThumb, auxThumb()});
    for (const StripLabel& l : stripLabels()) out.push_back(Sprite{stripLabelSprite(l.key), label(l)});
    return out;
}

}  // namespace art
