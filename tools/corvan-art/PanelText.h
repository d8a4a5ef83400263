// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Where every word printed on a faceplate goes: the module's title, each control's label and the
// position legends beside a switch. The faceplate drawing and the label checks both read this
// one list, so what is checked is what is drawn.

#include <string>
#include <vector>

#include "Drawing.h"
#include "PanelTable.h"

namespace art {

struct PanelText {
    std::string text;
    double x = 0, y = 0;  // top edge at y; x is the left edge, centre or right edge as aligned
    double size = 0;      // absolute font size in panel points
    double letterSpacing = 0;
    draw::Align align = draw::Align::centre;
    draw::RGB colour{1, 1, 1};
    Rect ink;             // the inked extent, panel points
};

// A tick beside a switch, from the lowest position (0) up.
struct SwitchMark {
    double x0 = 0, x1 = 0, y = 0;
};

constexpr double kLabelSize = 38;        // a control's label at its full size
constexpr double kMinLabelSize = 30;     // the smallest a long label shrinks to
constexpr double kLabelSideRoom = 20;    // kept free between a label and its cell's sides
constexpr double kTitleSize = 50, kTitleSpacing = 3;
constexpr double kTitleScrewRoom = 10;   // kept free between the title and the top screws
constexpr double kLegendSize = 24;

// Every text on the module's faceplate: title first, then each control's label and legends.
std::vector<PanelText> moduleTexts(const Module& module);
// The ticks drawn beside a toggle or selector, bottom position first; empty for other controls.
std::vector<SwitchMark> switchMarks(const Control& control);
// The boxes of the faceplate's four screw heads.
constexpr double kScrewRadius = 15;
std::vector<Rect> screwBoxes(const Module& module);

}  // namespace art
