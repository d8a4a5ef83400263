// SPDX-License-Identifier: GPL-3.0-or-later
#include "StripLayout.h"

#include <cmath>
#include <cstdio>
#include <tuple>
#include <utility>

#include "Artwork.h"
#include "CorvanPatchTables.h"
#include "Layout.h"
#include "PanelTable.h"
#include "StripArtwork.h"

namespace art {

namespace {

// A frame whose width may be relative ("+0": the parent's width, "-20": 20 less).
std::string frame(double x, double y, const std::string& w, double h) {
    return "x=\"" + layoutNumber(x) + "\" y=\"" + layoutNumber(y) + "\" width=\"" + w + "\" height=\"" + layoutNumber(h) + "\"";
}
std::string frame(double x, double y, double w, double h) { return frame(x, y, layoutNumber(w), h); }

// The range of a parameter of the patch, or 0..1 from 0 for a widget that is no parameter.
std::string range(const std::string& name) {
    for (const CorvanParamRow& p : kCorvanParams)
        if (name == p.name && p.maximum > p.minimum)
            return " minimumValue=\"" + layoutNumber(p.minimum) + "\" maximumValue=\"" + layoutNumber(p.maximum) + "\" defaultValue=\"" + layoutNumber(p.defaultValue) + "\"";
    return " minimumValue=\"0\" maximumValue=\"1\" defaultValue=\"0\"";
}

// Every layout element on its own line, indented by depth.
struct Writer {
    std::string out;
    int depth = 0;
    void line(const std::string& s) { out += std::string(size_t(depth) * 2, ' ') + s + "\n"; }
    void open(const std::string& s) { line(s), ++depth; }
    void close(const std::string& s) { --depth, line(s); }
};

void image(Writer& w, const std::string& name, const std::string& sprite, const std::string& f) {
    w.line("<Image name=\"" + name + "\" imageName=\"" + sprite + "\" " + f + " userInteractionEnabled=\"NO\"/>");
}

// A printed label centred on (cx, top).
void label(Writer& w, const std::string& key, double cx, double top) {
    const StripLabel& l = stripLabel(key);
    image(w, "label_" + key, stripLabelSprite(key), frame(cx - l.width / 2.0, top, l.width, l.height));
}

void knob(Writer& w, const std::string& name, const std::string& legend, double cx, double cy, double side, bool hidden = false) {
    w.line("<Knob name=\"" + name + "\" " + frame(cx - side / 2, cy - side / 2, side, side) + range(name) + " imagePatternName=\"" +
           kKnobPattern + "\" maximumImageIndex=\"" + layoutNumber(kKnobFrames - 1) + "\" centerImageIndex=\"" + layoutNumber(kKnobCentre) +
           "\" minimumImageAngle=\"" + layoutNumber(-kKnobSweep) + "\" maximumImageAngle=\"" + layoutNumber(kKnobSweep) + "\" tooltipLegend=\"" + legend + "\"" +
           (hidden ? " hidden=\"YES\"" : "") + "/>");
}

void button(Writer& w, const std::string& name, const std::string& legend, double cx, double cy, bool momentary) {
    const double side = 44;
    w.line("<Switch name=\"" + name + "\" " + frame(cx - side / 2, cy - side / 2, side, side) + range(name) + " imagePatternName=\"" +
           kButtonPattern + "\" imageValues=\"0;1\"" + (momentary ? " temporary=\"YES\"" : "") + " tooltipLegend=\"" + legend + "\"/>");
}

// A two-way bat toggle, down for 0 and up for 1.
void toggle(Writer& w, const std::string& name, const std::string& legend, double cx, double cy) {
    const double width = 32, height = 54;
    w.line("<Switch name=\"" + name + "\" " + frame(cx - width / 2, cy - height / 2, width, height) + range(name) + " imagePatternName=\"" +
           kToggle2Pattern + "\" imageValues=\"0;1\" tooltipLegend=\"" + legend + "\"/>");
}

void midiLearn(Writer& w, double height) {
    w.line("<MidiLearnPanel name=\"midi_learn\" " + frame(0, 0, "+0", height) + " hidden=\"YES\"/>");
}

// --- keyboard strips -----------------------------------------------------------------------

// The controls left of the keys: the two wheels, then two rows of four columns (knobs above,
// switches below), each with its label; both blocks centred in the strip's height, the wheels
// taller in the expanded strip.
constexpr double kCheekWidth = 384;
constexpr double kColumns[4] = {170, 232, 294, 356};

void keyboardCheek(Writer& w, bool plexa, double H) {
    const bool big = H > kKeyboardStripHeight;
    const double wheelWidth = big ? 54 : 48, wheelHeight = big ? 204 : 150, wheelTop = (H - wheelHeight - 26) / 2;
    for (const auto& [name, pattern, cx, key] : {std::tuple{"syn_pitchWheel_k", kPitchWheelPattern, 42.0, "pitch"},
                                                 std::tuple{"syn_modWheel_k", kModWheelPattern, 102.0, "mod"}}) {
        const bool pitch = std::string(name) == "syn_pitchWheel_k";
        w.line(std::string("<Wheel name=\"") + name + "\" " + frame(cx - wheelWidth / 2, wheelTop, wheelWidth, wheelHeight) + " imagePatternName=\"" +
               pattern + "\"" +
               (pitch ? " minimumValue=\"-1\" maximumValue=\"1\" defaultValue=\"0\" centerSpring=\"YES\"" : " minimumValue=\"0\" maximumValue=\"1\" defaultValue=\"0\"") +
               "/>");
        label(w, key, cx, wheelTop + wheelHeight + 6);
    }
    const double top = (H - 170) / 2;
    knob(w, "syn_volume_k", "Volume", kColumns[0], top + 30, 56);
    label(w, "volume", kColumns[0], top + 60);
    knob(w, "syn_glide_k", "Glide", kColumns[1], top + 30, 56);
    label(w, "glide", kColumns[1], top + 60);
    if (plexa) {
        knob(w, "syn_corr_k", "Pitch correction", kColumns[2], top + 30, 56);
        label(w, "correct", kColumns[2], top + 60);
    }
    button(w, "keyboard_hold_t", "Hold", kColumns[0], top + 118, false);
    label(w, "hold", kColumns[0], top + 146);
    button(w, "syn_arp_on_off_t", "Arpeggiator", kColumns[1], top + 118, false);
    label(w, "arp", kColumns[1], top + 146);
    button(w, "kbscale_toggle", "Scales", kColumns[2], top + 118, true);
    label(w, "scales", kColumns[2], top + 146);
    toggle(w, "mini_big", "Keyboard size", kColumns[3], top + 116);
    label(w, "big", kColumns[3], top + 146);
}

void keyboardRoot(Writer& w, const std::string& root, bool plexa, bool big) {
    const double H = big ? kKeyboardBigStripHeight : kKeyboardStripHeight;
    const double left = kCheekWidth + 8, right = 8, keysTop = 42, keysHeight = H - keysTop - 8;
    const std::string wide = "-" + layoutNumber(left + right);
    w.open("<View name=\"" + root + "\" " + frame(0, 0, "+0", H) + ">");
    image(w, "face", kStripFace, frame(0, 0, "+0", H));
    keyboardCheek(w, plexa, H);
    image(w, "keys_well", kStripWell, frame(left - 4, keysTop - 4, "-" + layoutNumber(left + right - 8), keysHeight + 8));
    image(w, "scroller_track", kScrollerTrack, frame(left, 8, wide, kScrollerHeight));
    const std::string keyboardName = plexa ? "plexa_keyboard" : "keyboard";
    w.line("<KeyboardScroller name=\"" + std::string(plexa ? "plexa_keyboard_scroller_s" : "standard_keyboard_scroller_s") + "\" " +
           frame(left, 8, wide, kScrollerHeight) + " linkedTo=\"" + keyboardName + "\" designedHeight=\"" + layoutNumber(kScrollerHeight) +
           "\" thumbImage=\"" + kScrollerThumb + "\" middleLeftImage=\"" + kScrollerCapLeft + "\" middleImage=\"" + kScrollerMiddle +
           "\" middleRightImage=\"" + kScrollerCapRight + "\" thumbOffset=\"18\" thumbTouchOutsetInside=\"10\" thumbTouchOutsetOutside=\"16\"" +
           (plexa ? "" : " autoThumbWidth=\"YES\"") + "/>");
    if (!plexa) {
        // The keys may widen by up to a seventh so that a whole number of white keys fills any
        // keyboard at least an octave wide.
        const double W = big ? 42 : 32;
        w.open("<Keyboard name=\"keyboard\" " + frame(left, keysTop, wide, keysHeight) + " whiteKeyWidth=\"" + layoutNumber(W) + "\" blackKeyWidth=\"" +
               layoutNumber(W * kBlackKeyWidth * 7 / kOctaveWidth) + "\" maximumWhiteKeyWidth=\"" + layoutNumber(W * 8 / 7) +
               "\" wholeKeys=\"YES\" keyboardOffset=\"35\" minimumMIDINote=\"21\" maximumMIDINote=\"108\">");
        std::string offsets;
        for (int o : kBlackKeyOffsets) offsets += (offsets.empty() ? "" : ",") + std::to_string(o);
        w.line("<WhiteKeys name=\"white_keys\" " + frame(0, 0, kOctaveWidth, kWhiteKeysHeight) + " imageNameUp=\"" + kWhiteKeysUp +
               "\" imageNameDown=\"" + kWhiteKeysDown + "\"/>");
        w.line("<BlackKeys name=\"black_keys\" " + frame(0, 0, kOctaveWidth, kBlackKeysHeight) + " keyWidth=\"" + layoutNumber(kBlackKeyWidth) +
               "\" keyOffsets=\"" + offsets + "\" imageNameUp=\"" + kBlackKeysUp + "\" imageNameDown=\"" + kBlackKeysDown + "\"/>");
        w.close("</Keyboard>");
    } else {
        // Equal keys, one per note of the scale, on a pitch between the narrowest and the widest
        // zoom; each shows its note name at its foot (glowing in the touch's colour while held) and
        // a pressure bar above it. The name spans the key's width, so its height keeps the
        // sprite's aspect.
        const double pitch = big ? 64 : 56, keyWidth = pitch - 3, keyHeight = keysHeight - 4;
        const double labelHeight = keyWidth * kPlexaLabelHeight / kPlexaLabelWidth;
        const double labelTop = keyHeight - labelHeight - 6, ledTop = 14, ledTrack = labelTop - ledTop - 24;
        w.open("<Keyboard name=\"plexa_keyboard\" widthName=\"plexa_keyboard_scroller_width_s\" " + frame(left, keysTop, wide, keysHeight) +
               " whiteKeyWidth=\"" + layoutNumber(pitch) + "\" maximumWhiteKeyWidth=\"" + layoutNumber(pitch + 14) +
               "\" keyboardOffset=\"60\" minimumMIDINote=\"24\" maximumMIDINote=\"108\" keyYOffset=\"2\">");
        for (const auto& [element, colour] : {std::pair{"PlexaWhiteKeys", "white"}, std::pair{"PlexaBlackKeys", "black"}}) {
            std::string leds, glows;
            for (int c = 1; c <= 4; ++c) {
                char sprite[32];
                std::snprintf(sprite, sizeof sprite, kLedStripPattern, c);
                leds += " imageNameLedStrip" + std::to_string(c) + "=\"" + sprite + "\"";
                glows += " imageNameLabelGlow" + std::to_string(c) + "=\"" + plexaGlowPattern(c) + "\"";
            }
            w.line(std::string("<") + element + " name=\"" + colour + "_keys\" " + frame(0, 0, keyWidth, keyHeight) +
                   " imageNameBackgroundUp=\"plexa_" + colour + "_up.png\" imageNameBackgroundDown=\"plexa_" + colour + "_down.png\"" +
                   " imageNameLabelPattern=\"" + kPlexaLabelPattern + "\" labelOffset=\"" + layoutNumber(labelTop) + "\" labelHeight=\"" + layoutNumber(labelHeight) + "\"" + glows +
                   " useLedStrip=\"YES\"" + leds + " ledStripTopMargin=\"" + layoutNumber(ledTop) + "\" ledStripHeight=\"70\" ledTrackHeight=\"" + layoutNumber(ledTrack) +
                   "\"/>");
        }
        w.close("</Keyboard>");
    }
    midiLearn(w, H);
    w.close("</View>");
}

// --- top strips ----------------------------------------------------------------------------

// The eight steps share the well right of the caption block evenly, so they spread out as the
// window widens; the well stops short of the strip's menu and close keys at its right edge. The
// steps stand in an unnamed view over the well, cut into eight unnamed columns; every position
// refers to its own parent only, so the frames resolve from the root down in one pass.
constexpr double kStepsLeft = 206, kStepsRightReserve = 44, kStepKnobSide = 56;

void arpeggiatorRoot(Writer& w) {
    const double H = kArpeggiatorStripHeight;
    w.open("<View name=\"Arpeggiator\" " + frame(0, 0, "+0", H) + ">");
    image(w, "face", kStripFace, frame(0, 0, "+0", H));
    label(w, "arpeggiator", 100, 12);
    // Which value the step knobs set: velocity (down) or pitch (up); the caption names the row.
    label(w, "pitch_switch", 100, 40);
    toggle(w, "arp_velocity_pitch_t", "Step knobs", 100, 86);
    label(w, "velo", 100, 116);
    for (const auto& [name, key] : {std::pair{"veloffset", "steps_velocity"}, std::pair{"pitchoffset", "steps_pitch"}}) {
        const StripLabel& l = stripLabel(key);
        // The pitch caption starts hidden with the pitch knobs.
        w.line("<Image name=\"" + std::string(name) + "\" imageName=\"" + stripLabelSprite(key) + "\" " +
               frame(100 - l.width / 2.0, 148, l.width, l.height) + " userInteractionEnabled=\"NO\"" +
               (std::string(name) == "pitchoffset" ? " hidden=\"YES\"" : "") + "/>");
    }
    const std::string stepsWidth = "-" + layoutNumber(kStepsLeft + kStepsRightReserve);
    image(w, "steps_well", kStripWell, frame(kStepsLeft, 6, stepsWidth, H - 12));
    w.open("<View " + frame(kStepsLeft, 0, stepsWidth, H) + " userInteractionPass=\"YES\">");
    // Thin seams between the steps keep each column's number, knob and pad together when they
    // stand far apart.
    for (int seam = 1; seam < 8; ++seam)
        w.line("<Image name=\"step_seam" + std::to_string(seam) + "\" imageName=\"" + kStripFace + "\" x=\"" + layoutNumber(12.5 * seam) +
               "%Cl\" y=\"18\" width=\"2\" height=\"" + layoutNumber(H - 36) + "\" alpha=\"0.6\" userInteractionEnabled=\"NO\"/>");
    const double side = kStepKnobSide, knobTop = 76 - side / 2;
    for (int step = 1; step <= 8; ++step) {
        const std::string n = std::to_string(step);
        w.open("<View x=\"" + layoutNumber(12.5 * (step - 1)) + "%Ll\" y=\"0\" width=\"12.5%\" height=\"" + layoutNumber(H) +
               "\" userInteractionPass=\"YES\">");
        // The number left of the column's centre line, the lamp (lit while its step plays, it
        // only shows) right of it, the knob and below it the pad on the line.
        const StripLabel& l = stripLabel("step" + n);
        w.line("<Image name=\"label_step" + n + "\" imageName=\"" + stripLabelSprite("step" + n) + "\" x=\"-14Cc\" y=\"12\" width=\"" +
               layoutNumber(l.width) + "\" height=\"" + layoutNumber(l.height) + "\" userInteractionEnabled=\"NO\"/>");
        w.line("<Switch name=\"arp_step" + n + "_active_t\" x=\"6Lc\" y=\"12\" width=\"" + layoutNumber(kStepLampSide) + "\" height=\"" +
               layoutNumber(kStepLampSide) + "\" minimumValue=\"0\" maximumValue=\"1\" defaultValue=\"0\" imagePatternName=\"" + kStepLampPattern +
               "\" imageValues=\"0;1\" userInteractionEnabled=\"NO\" tooltipLegend=\"Step " + n + "\"/>");
        for (const auto& [name, legend, hidden] : {std::tuple{"arp_velocity" + n + "_k", "Step " + n + " velocity", false},
                                                   std::tuple{"arp_pitch" + n + "_k", "Step " + n + " pitch", true}})
            w.line("<Knob name=\"" + name + "\" x=\"0Cc\" y=\"" + layoutNumber(knobTop) + "\" width=\"" + layoutNumber(side) + "\" height=\"" +
                   layoutNumber(side) + "\"" + range(name) + " imagePatternName=\"" + kKnobPattern + "\" maximumImageIndex=\"" +
                   layoutNumber(kKnobFrames - 1) + "\" centerImageIndex=\"" + layoutNumber(kKnobCentre) + "\" minimumImageAngle=\"" +
                   layoutNumber(-kKnobSweep) + "\" maximumImageAngle=\"" + layoutNumber(kKnobSweep) + "\" tooltipLegend=\"" + legend + "\"" +
                   (hidden ? " hidden=\"YES\"" : "") + "/>");
        w.line("<Switch name=\"arp_step" + n + "_t\" x=\"0Cc\" y=\"124\" width=\"" + layoutNumber(kStepPadWidth) + "\" height=\"" +
               layoutNumber(kStepPadHeight) + "\"" + range("arp_step" + n + "_t") + " imagePatternName=\"" + kStepPadPattern +
               "\" imageValues=\"0;1\" tooltipLegend=\"Step " + n + "\"/>");
        w.close("</View>");
    }
    w.close("</View>");
    midiLearn(w, H);
    w.close("</View>");
}

void ribbonRoot(Writer& w) {
    const double H = kRibbonStripHeight;
    w.open("<View name=\"Ribbon\" " + frame(0, 0, "+0", H) + ">");
    image(w, "face", kStripFace, frame(0, 0, "+0", H));
    // The gate pad: held down, it opens the ribbon's gate.
    image(w, "trigger_pad", kTriggerPad, frame(16, 16, 96, 96));
    w.line("<TapZone name=\"trigger\" " + frame(16, 16, 96, 96) + "/>");
    label(w, "trigger", 64, 118);
    // The two switches, each toggled by a tap anywhere on it or its label.
    for (const auto& [name, zone, key, cx] : {std::tuple{"ribbon_1_2_t", "1_2_tap_zone", "ribbon_12", 150.0},
                                              std::tuple{"ribbon_on_off_t", "on_off_tap_zone", "on", 212.0}}) {
        toggle(w, name, std::string(name) == "ribbon_1_2_t" ? "Ribbon 1 or 2" : "Ribbon on", cx, 56);
        label(w, key, cx, 92);
        w.line(std::string("<TapZone name=\"") + zone + "\" " + frame(cx - 30, 16, 60, 96) + "/>");
    }
    // The second value: dragged sideways anywhere on its pad, shown by the slider's thumb.
    image(w, "aux_pad", kAuxPad, frame(256, 16, 104, 96));
    image(w, "aux_track", kAuxTrack, frame(264, 89, 88, 8));
    w.line("<Slider name=\"ribbon_aux_k\" " + frame(264, 82, 88, kAuxThumbHeight) + range("ribbon_aux_k") + " thumbImageName=\"" + kAuxThumb +
           "\" thumbWidth=\"" + layoutNumber(kAuxThumbWidth) + "\" thumbHeight=\"" + layoutNumber(kAuxThumbHeight) + "\"/>");
    w.line("<PanZone name=\"left_pan_zone\" " + frame(256, 16, 104, 96) + "/>");
    label(w, "aux", 308, 118);
    label(w, "ribbon", 421, 8);
    const double left = 376, top = 30, height = 96;
    w.open("<Ribbon name=\"ribbon_value_k\" " + frame(left, top, "-" + layoutNumber(left + 16), height) + range("ribbon_value_k") + ">");
    image(w, "ribbon_track", kRibbonTrack, frame(left, top, "+0", height));
    w.close("</Ribbon>");
    midiLearn(w, H);
    w.close("</View>");
}

std::string document(const std::string& comment, Writer& w) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!-- " + comment + " Generated at build time; do not edit. -->\n<UI>\n" + w.out +
           "</UI>\n";
}

}  // namespace

const std::vector<std::string>& stripDeviceParts() {
    static const std::vector<std::string> parts = {"Mac.xml"};
    return parts;
}

std::string topStripLayout() {
    Writer w;
    w.depth = 1;
    arpeggiatorRoot(w);
    ribbonRoot(w);
    return document("The top controller strip: the arpeggiator's steps and the ribbon.", w);
}

std::string bottomStripLayout() {
    Writer w;
    w.depth = 1;
    keyboardRoot(w, "K93Keyboard", false, false);
    keyboardRoot(w, "K93KeyboardBig", false, true);
    keyboardRoot(w, "PlexaKeyboard", true, false);
    keyboardRoot(w, "PlexaKeyboardBig", true, true);
    return document("The bottom controller strip: piano and scale keyboards, compact and expanded.", w);
}

}  // namespace art
