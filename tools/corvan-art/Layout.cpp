// SPDX-License-Identifier: GPL-3.0-or-later
#include "Layout.h"

#include <cmath>
#include <cstdio>
#include <map>

#include "CorvanPatchTables.h"

namespace art {

std::string layoutNumber(double v) {
    char buf[32];
    if (v == std::floor(v) && std::fabs(v) < 1e9)
        std::snprintf(buf, sizeof buf, "%.0f", v);
    else
        std::snprintf(buf, sizeof buf, "%.6g", v);
    return buf;
}

namespace {

std::string num(double v) { return layoutNumber(v); }

std::string frame(const Rect& r) {
    return "x=\"" + num(r.x) + "\" y=\"" + num(r.y) + "\" width=\"" + num(r.w) + "\" height=\"" + num(r.h) + "\"";
}

std::string escape(const std::string& s) {
    std::string out;
    for (char c : s) {
        if (c == '&') out += "&amp;";
        else if (c == '<') out += "&lt;";
        else if (c == '>') out += "&gt;";
        else if (c == '"') out += "&quot;";
        else out += c;
    }
    return out;
}

const CorvanParamRow* paramNamed(const std::string& name) {
    for (const CorvanParamRow& p : kCorvanParams)
        if (name == p.name) return &p;
    return nullptr;
}

std::string jackTypeName(int bits) {
    switch (bits) {
    case 1: return "input";
    case 2: return "output";
    case 3: return "inputoutput";
    case 5: return "trigger_input";
    case 6: return "trigger_output";
    default: return "input";
    }
}

std::string controlElement(const Control& c, const std::string& moduleTitle) {
    const CorvanParamRow* p = paramNamed(c.name);
    std::string range;
    if (p) range = " minimumValue=\"" + num(p->minimum) + "\" maximumValue=\"" + num(p->maximum) + "\" defaultValue=\"" + num(p->defaultValue) + "\"";
    const std::string head = "name=\"" + c.name + "\" " + frame(c.widget);
    switch (c.kind) {
    case ControlKind::knob:
    case ControlKind::bipolarKnob:
        return "<Knob " + head + range + " imagePatternName=\"" + kKnobPattern + "\" maximumImageIndex=\"" + num(kKnobFrames - 1) +
               "\" centerImageIndex=\"" + num(kKnobCentre) + "\" minimumImageAngle=\"" + num(-kKnobSweep) + "\" maximumImageAngle=\"" +
               num(kKnobSweep) + "\" tooltipLegend=\"" + escape(c.label) + "\"/>";
    case ControlKind::toggle:
    case ControlKind::selector: {
        const int n = c.kind == ControlKind::selector ? c.positions : 2;
        std::string values;
        for (int i = 0; i < n; ++i) values += (i ? ";" : "") + std::to_string(i);
        return "<Switch " + head + range + " imagePatternName=\"" + (n == 3 ? kToggle3Pattern : kToggle2Pattern) + "\" imageValues=\"" +
               values + "\" tooltipLegend=\"" + escape(c.label) + "\"/>";
    }
    case ControlKind::button: {
        // A step lamp of the arpeggiator: the engine lights it while its step plays (its
        // parameter has no range of its own); it is shown, not touched.
        if (c.name.ends_with("_active_t"))
            return "<Switch " + head + " minimumValue=\"0\" maximumValue=\"1\" defaultValue=\"0\" imagePatternName=\"" + kButtonPattern +
                   "\" imageValues=\"0;1\" userInteractionEnabled=\"NO\" tooltipLegend=\"" + escape(c.label) + "\"/>";
        const bool momentary = c.name == "syn_gate_t" || c.name == "syn_trigger_t" || c.name.ends_with("_gate_t");
        return "<Switch " + head + range + " imagePatternName=\"" + kButtonPattern + "\" imageValues=\"0;1\"" +
               (momentary ? " temporary=\"YES\"" : "") + " tooltipLegend=\"" + escape(c.label) + "\"/>";
    }
    case ControlKind::busy: return "<Busy " + head + " circleWidth=\"14\" circleFeather=\"4\"/>";
    case ControlKind::jack:
        // The legend and the module name the pointer's tooltips show of a jack and of what it is patched to.
        return "<Jack " + head + " type=\"" + jackTypeName(c.jackType) + "\" variant=\"" + std::to_string(c.variant) +
               "\" tooltipLegend=\"" + escape(c.label) + "\" moduleTitle=\"" + escape(moduleTitle) + "\"/>";
    }
    return "";
}

}  // namespace

std::string panelLayout(const Panel& panel, const std::vector<Tile>& tiles, bool plugin) {
    const Rect full{0, 0, kPanelWidth, kPanelHeight};
    std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    out += plugin ? "<!-- The modular panel inside a host. Generated at build time; do not edit. -->\n"
                  : "<!-- The modular panel of the desktop program. Generated at build time; do not edit. -->\n";
    out += "<UI>\n<View name=\"synth\" " + frame(full) + ">\n";
    out += " <View name=\"modular\" " + frame(full) + ">\n";
    out += "  <View name=\"background\" " + frame(full) + " userInteractionEnabled=\"NO\">\n";
    for (const Tile& t : tiles)
        out += "   <Image name=\"" + t.name.substr(0, t.name.size() - 4) + "\" imageName=\"" + t.name + "\" " + frame(t.frame) +
               " userInteractionEnabled=\"NO\"/>\n";
    // Shown while the instrument is switched off.
    out += "   <FixedColorView name=\"power_switch-off\" " + frame(full) + " color=\"#000000\" alpha=\"0.55\" hidden=\"YES\"/>\n";
    out += "  </View>\n";
    // Sections lie under the modules: they are zoom targets, never touch targets.
    for (const Section& s : panel.sections)
        out += "  <View name=\"" + s.name + "\" " + frame(s.frame) + " userInteractionEnabled=\"NO\"/>\n";
    for (const Module& m : panel.modules) {
        out += "  <View name=\"" + m.name + "\" " + frame(m.frame) + ">\n";
        for (const Control& c : m.controls) out += "   " + controlElement(c, m.title) + "\n";
        out += "  </View>\n";
    }
    for (const char* layer : {"jack_inputs", "jack_outputs", "jack_trigger_inputs", "jack_trigger_outputs"})
        out += "  <View name=\"" + std::string(layer) + "\" " + frame(full) + " userInteractionEnabled=\"NO\"/>\n";
    // The cable layers and the dimming above the modules only show: touches go through them to the
    // controls below.
    auto cableLayers = [&](const char* name, bool wheel) {
        out += "  <View name=\"" + std::string(name) + "\" " + frame(full) + " userInteractionEnabled=\"NO\">\n";
        out += "   <View name=\"wires_shadow\" " + frame(full) + "/>\n";
        out += "   <View name=\"wires_background\" " + frame(full) + "/>\n";
        out += "   <WireView name=\"wires_body\" " + frame(full) + "/>\n";
        if (wheel) out += "   <View name=\"color_wheel\" " + frame(full) + "/>\n";
        out += "  </View>\n";
    };
    cableLayers("wires", false);
    out += "  <FixedColorView name=\"wiring_dim\" " + frame(full) +
           " color=\"#000000\" alpha=\"0.4\" hidden=\"YES\" userInteractionEnabled=\"NO\"/>\n";
    cableLayers("current_wire", true);
    out += "  <MidiLearnPanel name=\"midi_learn\" " + frame(full) + " hidden=\"YES\"/>\n";
    out += "  <ObscuredAreaView name=\"tutorial_focus\" " + frame(full) + " hidden=\"YES\"/>\n";
    out += "  <HighlightedAreaView name=\"tutorial_highlight\" " + frame(full) + " hidden=\"YES\"/>\n";
    out += " </View>\n</View>\n</UI>\n";
    return out;
}

namespace {

struct Style {
    const char* name;
    double size;
    const char* colour;
    const char* font;
    const char* alignment;  // nullptr: centred
    const char* layout;     // nullptr: inside
    int lines;
    int header;
};

const Style kStyles[] = {
    {"Default", 12, "TextLight", "FuturaBT-Book", nullptr, nullptr, 1, 0},
    {"Header", 16, "TextLight", "FuturaBT-Medium", nullptr, nullptr, 1, 1},
    {"HeaderLeft", 16, "TextLight", "FuturaBT-Medium", "Left", nullptr, 1, 1},
    {"HeaderRight", 16, "TextLight", "FuturaBT-Medium", "Right", nullptr, 1, 1},
    {"Control", 11, "TextLight", "FuturaBT-Book", nullptr, nullptr, 2, 0},
    {"ControlBelow", 11, "TextLight", "FuturaBT-Book", nullptr, "Below", 2, 0},
    {"ControlBottomEdge", 11, "TextLight", "FuturaBT-Book", nullptr, "BottomEdge", 1, 0},
    {"ControlLeft", 11, "TextLight", "FuturaBT-Book", "Left", nullptr, 1, 0},
    {"ControlRight", 11, "TextLight", "FuturaBT-Book", "Right", nullptr, 1, 0},
    {"ControlGreenSmall", 10, "TextGreen", "FuturaBT-Medium", nullptr, nullptr, 1, 0},
    {"ControlGreenLarge", 14, "TextGreen", "FuturaBT-Medium", nullptr, nullptr, 1, 0},
    {"TooltipLeft", 12, "TooltipText", "FuturaBT-Medium", "Left", nullptr, 1, 0},
    {"TooltipRight", 12, "TooltipText", "FuturaBT-Medium", "Right", nullptr, 1, 0},
    {"ListViewItem", 13, "TextLight", "FuturaBT-Book", "Left", nullptr, 1, 0},
    {"ListViewItemDark", 13, "TextDark", "FuturaBT-Book", "Left", nullptr, 1, 0},
    {"ListViewItemInactiveCenter", 13, "TextDim", "FuturaBT-Book", nullptr, nullptr, 1, 0},
};

}  // namespace

std::string vectorProperties() {
    std::string out =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
        "<plist version=\"1.0\">\n<dict>\n";
    for (const Style& s : kStyles) {
        out += "  <key>" + std::string(s.name) + "</key>\n  <dict>\n";
        out += "    <key>TextSize</key><real>" + num(s.size) + "</real>\n";
        // Phones read smaller type, the large tablets larger.
        out += "    <key>TextSizeMobile</key><real>" + num(s.size - 2) + "</real>\n";
        out += "    <key>TextSizeCompact</key><real>" + num(s.size - 3) + "</real>\n";
        out += "    <key>TextSizeLarge</key><real>" + num(s.size + 2) + "</real>\n";
        out += "    <key>TextColor</key><string>" + std::string(s.colour) + "</string>\n";
        out += "    <key>TextFont</key><string>" + std::string(s.font) + "</string>\n";
        if (s.alignment) out += "    <key>TextAlignment</key><string>" + std::string(s.alignment) + "</string>\n";
        if (s.layout) out += "    <key>TextLayout</key><string>" + std::string(s.layout) + "</string>\n";
        out += "    <key>TextLines</key><integer>" + std::to_string(s.lines) + "</integer>\n";
        if (s.header) out += "    <key>TextHeader</key><integer>" + std::to_string(s.header) + "</integer>\n";
        out += "  </dict>\n";
    }
    out += "</dict>\n</plist>\n";
    return out;
}

std::string namedColours() {
    static const std::pair<const char*, const char*> kColours[] = {
        {"TextLight", "#E6E6E0"}, {"TextDark", "#1E1F22"}, {"TextDim", "#8C8E92"}, {"TextGreen", "#7CE08C"},
        {"TooltipText", "#FFFFFF"}, {"White", "#FFFFFF"}, {"Black", "#000000"}, {"PanelFace", "#30333A"},
        {"PanelRack", "#121214"}, {"Accent", "#EE8822"},
    };
    std::string out =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
        "<plist version=\"1.0\">\n<dict>\n";
    for (const auto& [name, value] : kColours) out += "  <key>" + std::string(name) + "</key><string>" + value + "</string>\n";
    out += "</dict>\n</plist>\n";
    return out;
}

}  // namespace art
