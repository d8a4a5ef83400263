// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The controller strips' own pictures: piano keys cut from octave pictures, the scale keyboard's
// note labels, the keyboard scroller's thumb, the strips' faceplate and printed labels, the
// arpeggiator's step pads and lamps, and the ribbon with its trigger pad and second-value pad.
// The strips also show the panel's knobs and switches and the keyboard atlas's wheels and LED bars.

#include <string>
#include <vector>

#include "Artwork.h"

namespace art {

std::vector<Sprite> stripSprites();

// Piano keys: one octave of white keys and one of black keys (on a transparent ground), each
// picture one octave wide; the keyboard cuts it into seven slices and five black keys.
constexpr int kOctaveWidth = 280, kWhiteKeysHeight = 200, kBlackKeysHeight = 128, kBlackKeyWidth = 24;
constexpr int kBlackKeyOffsets[5] = {23, 73, 141, 189, 236};
constexpr const char* kWhiteKeysUp = "keys_white_up.png";
constexpr const char* kWhiteKeysDown = "keys_white_down.png";
constexpr const char* kBlackKeysUp = "keys_black_up.png";
constexpr const char* kBlackKeysDown = "keys_black_down.png";

// Scale keys: the note name of every pitch class ("C", "C#" ... "B"), and the glow that stands in
// for it while the key is pressed, one per touch colour (1 to 4). Both span a key's width: the
// keyboard gives every image of a key the key's width, so the layout sets the label's height to
// keep this aspect.
constexpr const char* kPlexaLabelPattern = "plexa_label_%@.png";
constexpr const char* kPlexaGlowPattern = "plexa_glow_%d_%@.png";  // colour, then note name
constexpr int kPlexaLabelWidth = 128, kPlexaLabelHeight = 48;
// The glow pattern of one colour as the layout names it (the note name left as %@).
std::string plexaGlowPattern(int colour);

// The keyboard scroller's pieces.
constexpr const char* kScrollerThumb = "scroller_thumb.png";
constexpr const char* kScrollerCapLeft = "scroller_cap_left.png";
constexpr const char* kScrollerMiddle = "scroller_middle.png";
constexpr const char* kScrollerCapRight = "scroller_cap_right.png";
constexpr const char* kScrollerTrack = "scroller_track.png";
constexpr int kScrollerHeight = 28;

// Stretched backgrounds: the strip's faceplate and the dark well the keys sit in.
constexpr const char* kStripFace = "strip_face.png";
constexpr const char* kStripWell = "strip_well.png";

// Arpeggiator steps: a pad that is on (1) or off (0), and the lamp that lights while its step plays.
constexpr const char* kStepPadPattern = "step_pad_%@.png";
constexpr const char* kStepLampPattern = "step_lamp_%@.png";
constexpr int kStepPadWidth = 52, kStepPadHeight = 40, kStepLampSide = 18;

// Ribbon strip.
constexpr const char* kRibbonTrack = "ribbon_track.png";
constexpr const char* kTriggerPad = "ribbon_trigger_pad.png";
constexpr const char* kAuxPad = "ribbon_aux_pad.png";
constexpr const char* kAuxTrack = "ribbon_aux_track.png";
constexpr const char* kAuxThumb = "ribbon_aux_thumb.png";
constexpr int kAuxThumbWidth = 14, kAuxThumbHeight = 22;

// A printed label of the strips, drawn 1:1 at its own size with the text centred, so the layout
// places it with exactly that size.
struct StripLabel {
    std::string key;   // short name used in the layout
    std::string text;  // what is printed
    int width = 0, height = 0;
    double size = 11;  // text size in pixels
};
const std::vector<StripLabel>& stripLabels();
// The label of that key; throws std::out_of_range for an unknown key (a generator bug).
const StripLabel& stripLabel(const std::string& key);
std::string stripLabelSprite(const std::string& key);

}  // namespace art
