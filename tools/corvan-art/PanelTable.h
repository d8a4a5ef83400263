// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The panel's one table: its modules, which of the patch's parameters and jacks each holds, and
// where everything sits. Artwork, atlases and layouts are all drawn from the geometry computed
// here, so a control's faceplate markings, its sprite and its layout widget always agree.

#include <string>
#include <vector>

namespace art {

// Panel units (points of the modular panel).
constexpr double kPanelWidth = 4247, kPanelHeight = 9319;
constexpr double kSlotWidth = 512, kPanelLeft = 54, kPanelTop = 60;
constexpr double kModuleGap = 8, kHeaderHeight = 120, kCellWidth = 256, kCellHeight = 290, kModulePadding = 30;
constexpr int kColumns = 8;

struct Rect {
    double x = 0, y = 0, w = 0, h = 0;
    double cx() const { return x + w / 2; }
    double cy() const { return y + h / 2; }
};

enum class ControlKind { knob, bipolarKnob, toggle, selector, button, busy, jack };

struct Control {
    std::string name;   // the parameter's or jack's name: the widget's name
    std::string label;  // printed on the faceplate
    ControlKind kind = ControlKind::knob;
    int positions = 2;  // switch positions
    int jackType = 0;   // jack bits: 1 input, 2 output, 4 trigger
    int variant = 1;    // jack look: 1 plain socket, 2 output socket with a framed label
    Rect cell;          // the cell on the faceplate
    Rect widget;        // the layout widget's frame
};

struct Module {
    std::string name;   // the module's widget name below "modular"
    std::string title;  // printed in the header
    int column = 0;
    std::vector<Control> controls;
    Rect frame;
    unsigned accent = 0; // header accent colour, 0xRRGGBB
};

struct Section {
    std::string name;
    std::vector<std::string> modules;
    Rect frame;
};

struct Panel {
    std::vector<Module> modules;
    std::vector<Section> sections;
};

// Builds the panel from the patch tables; fills `problems` with every parameter or jack that no
// module takes or that two take, and every column that overflows the panel.
Panel buildPanel(std::vector<std::string>& problems);

// The knob sequence: frame k points (k - kKnobCentre) * 360 / kKnobFrames degrees from straight up.
constexpr int kKnobFrames = 64, kKnobCentre = 32;
constexpr double kKnobSweep = 150;  // degrees either side of straight up

}  // namespace art
