#pragma once
// The drawings: the panel picture with every faceplate, and the sprites that widgets show over it
// (knob frames, switch positions, buttons, jack overlays, colour wheels, MIDI-learn badge and
// digits, keys). Everything is drawn with Cairo and Pango and returned as straight-alpha RGBA.

#include <cstdint>
#include <string>
#include <vector>

#include "PanelTable.h"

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

std::vector<Sprite> knobSprites();          // "knob_<k>.png", kKnobFrames frames
std::vector<Sprite> controlSprites();       // switches, buttons, jack overlays, MIDI-learn badge and digits
std::vector<Sprite> colourWheelSprites();   // "color-wheel-<colour>.png"
std::vector<Sprite> keyboardSprites();      // standard and Plexa keys, up and down
std::vector<Sprite> cableSprites();         // cable bodies, plug sleeves by module slot, caps, shadows

// The six cable colours in wheel order.
const std::vector<std::string>& wireColours();

// The name formats the layout uses for the sprites above.
constexpr const char* kKnobPattern = "knob_%d.png";
constexpr const char* kToggle2Pattern = "toggle2_%@.png";
constexpr const char* kToggle3Pattern = "toggle3_%@.png";
constexpr const char* kButtonPattern = "button_%@.png";

}  // namespace art
