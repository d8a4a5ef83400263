// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The drawings: the panel picture with every faceplate, and the sprites that widgets show over it
// (knob frames, switch positions, buttons, jack overlays, colour wheels, MIDI-learn badge and
// digits, keys). Everything is drawn with Cairo and Pango and returned as straight-alpha RGBA.

#include <cstdint>
#include <string>
#include <vector>

#include "PanelTable.h"

typedef struct _cairo cairo_t;

namespace art {

struct Picture {
    int width = 0, height = 0;
    std::vector<uint8_t> rgba;  // straight alpha, rows top down
};

struct Sprite {
    std::string name;
    Picture picture;
};

// The panel at `scale` pixels per panel point.
Picture drawPanel(const Panel& panel, double scale);
// One module's faceplate as drawPanel draws it, in panel points on `cr` (the manual's pictures).
void paintModule(cairo_t* cr, const Module& module);

std::vector<Sprite> knobSprites();          // "knob_<k>.png", kKnobFrames frames
// The pieces the panel and its sprites are drawn from, for pictures made of the same parts (the
// program's icon). Units are panel points; a knob sprite is kKnobBox points square.
constexpr int kKnobBox = 128;
// A knob as its sprite shows it, in the box (0, 0)-(kKnobBox, kKnobBox), pointing `degrees`
// clockwise from straight up; a picture shown very small may ask for a wider pointer.
void paintKnob(cairo_t* cr, double degrees, double pointerWidth = 8);
// The scale printed around a knob widget centred at (cx, cy); a bipolar knob's centre tick takes
// the module's accent colour (0xRRGGBB).
void paintKnobScale(cairo_t* cr, double cx, double cy, unsigned accent, bool bipolar);
// A cable's colour (0xRRGGBB) by its name in wireColours() ("gray" too).
unsigned cableColour(const std::string& name);
// A plugged cable's end as its sleeve and cap sprites stack on a socket, centred at (x, y), in
// the sprites' pixels; the current path stroked as a cable body `width` wide.
void paintPlug(cairo_t* cr, double x, double y, unsigned colour);
void paintCable(cairo_t* cr, unsigned colour, double width);
// A module's faceplate over `frame`, corners of `radius`; a slotted screw of radius `r`.
void paintFaceplate(cairo_t* cr, const Rect& frame, double radius);
void paintScrew(cairo_t* cr, double x, double y, double r, double angle);
std::vector<Sprite> controlSprites();       // switches, buttons, jack overlays, MIDI-learn badge and digits
std::vector<Sprite> colourWheelSprites();   // "color-wheel-<colour>.png"
std::vector<Sprite> keyboardSprites();      // standard and Plexa keys, up and down
std::vector<Sprite> cableSprites();         // cable bodies, plug sleeves by module slot, caps, shadows
std::vector<Sprite> wheelSprites();         // pitch and modulation wheel sequences, kWheelImages each
std::vector<Sprite> ledStripSprites();      // the keys' pressure bars in four colours, the wheel's LED bar

// Pictures the screen loads by name from the resources folder rather than from an atlas: the
// battery levels, the top toolbar's backgrounds and key glyphs, and its tooltip's backdrop. `name` is the file name, ".png" included.
std::vector<Sprite> bundleImages();

// PNG bytes of a picture (same bytes for the same picture).
std::vector<uint8_t> pngBytes(const Picture& picture);

// The six cable colours in wheel order.
const std::vector<std::string>& wireColours();

// The name formats the layout uses for the sprites above.
constexpr const char* kKnobPattern = "knob_%d.png";
constexpr const char* kToggle2Pattern = "toggle2_%@.png";
constexpr const char* kToggle3Pattern = "toggle3_%@.png";
constexpr const char* kButtonPattern = "button_%@.png";

// Wheel sequences: image 0 shows the wheel at its top (largest value), image kWheelImages - 1 at
// its bottom; the pitch wheel's centre is image (kWheelImages - 1) / 2.
constexpr int kWheelImages = 121;
constexpr const char* kPitchWheelPattern = "wheel-pitch-%d.png";
constexpr const char* kModWheelPattern = "wheel-mod-%d.png";
// Key pressure bars, colour 1 to 4, and the wheel's LED bar.
constexpr const char* kLedStripPattern = "led_strip_%d.png";
// The four touch colours of the scale keys' bars and label glows (1 to 4): amber, cyan, green,
// magenta, told apart at a glance.
constexpr unsigned kTouchColours[4] = {0xFF9A2E, 0x38C8FF, 0x4CE07A, 0xFF4C9A};
constexpr const char* kWheelLedStrip = "wheel_led_strip.png";

}  // namespace art
