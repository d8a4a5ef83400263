// SPDX-License-Identifier: GPL-3.0-or-later
#include "PanelText.h"

#include <algorithm>
#include <cmath>
#include <map>

namespace art {

namespace {

using namespace draw;

const RGB kFaceLabelInk{0.90, 0.90, 0.88};     // labels
const RGB kFaceLegendInk{0.62, 0.63, 0.64};  // scale marks and legends
const RGB kFaceOutputInk = hex(0x1E1F22); // labels on an output's light field

// A text's logical width and its ink, measured in panel points with the drawing's font options.
struct FaceTextExtents {
    double logicalWidth = 0;
    Rect ink;  // relative to the layout's top left
};

FaceTextExtents measureFaceText(const std::string& s, double size, double letterSpacing) {
    static Canvas scratch(1, 1);
    PangoLayout* layout = textLayout(scratch.cr, s, size, true, letterSpacing);
    PangoRectangle ink, logical, pixelInk, pixelLogical;
    pango_layout_get_extents(layout, &ink, &logical);
    // `text` centres by the whole-point logical width.
    pango_layout_get_pixel_extents(layout, &pixelInk, &pixelLogical);
    g_object_unref(layout);
    const double u = PANGO_SCALE;
    return FaceTextExtents{double(pixelLogical.width), Rect{ink.x / u, ink.y / u, ink.width / u, ink.height / u}};
}

PanelText placeFaceText(std::string s, double x, double y, double size, RGB colour, Align align = Align::centre, double letterSpacing = 0) {
    PanelText t{std::move(s), x, y, size, letterSpacing, align, colour, {}};
    const FaceTextExtents e = measureFaceText(t.text, size, letterSpacing);
    const double left = alignedLeft(x, e.logicalWidth, align);
    t.ink = Rect{left + e.ink.x, y + e.ink.y, e.ink.w, e.ink.h};
    return t;
}

// The label's top edge below its cell's top, by the kind of control.
double faceLabelTop(const Control& c) {
    switch (c.kind) {
    case ControlKind::knob:
    case ControlKind::bipolarKnob: return 236;
    case ControlKind::jack: return 222;
    default: return 234;
    }
}

// Room for a label across its cell: an output's light field is narrower than the cell.
double faceLabelRoom(const Control& c) {
    const double field = c.kind == ControlKind::jack && c.variant == 2 ? 14 : 0;
    return c.cell.w - 2 * (field + kLabelSideRoom);
}

// The largest size up to kLabelSize, in half points, at which the label's ink fits `room`.
double faceLabelSize(const std::string& s, double room) {
    double size = kLabelSize;
    while (size > kMinLabelSize && measureFaceText(s, size, 0).ink.w > room) size -= 0.5;
    return size;
}

// A title that would reach the top screws shrinks, its letter spacing with it, down to a label's size.
double faceTitleSize(const Module& m) {
    const double room = m.frame.w - 2 * (40 + kScrewRadius + kTitleScrewRoom);
    double size = kTitleSize;
    while (size > kLabelSize && measureFaceText(m.title, size, kTitleSpacing * size / kTitleSize).ink.w > room) size -= 0.5;
    return size;
}

}  // namespace

std::vector<SwitchMark> switchMarks(const Control& c) {
    if (c.kind != ControlKind::toggle && c.kind != ControlKind::selector) return {};
    const int n = c.kind == ControlKind::selector ? c.positions : 2;
    // Ticks close beside the lever's nut (it spans about 36 points either side of the centre), so
    // the legends after them stay inside a cell at the module's edge.
    std::vector<SwitchMark> marks;
    for (int i = 0; i < n; ++i) {
        const double y = c.widget.y + c.widget.h - 20 - i * (c.widget.h - 40) / (n - 1);
        marks.push_back(SwitchMark{c.widget.cx() + 42, c.widget.cx() + 56, y});
    }
    return marks;
}

std::vector<Rect> screwBoxes(const Module& m) {
    const Rect& f = m.frame;
    const double r = kScrewRadius, y0 = f.y + 34, y1 = f.y + f.h - 30;
    std::vector<Rect> boxes;
    for (const auto& [x, y] : {std::pair{f.x + 40, y0}, {f.x + f.w - 40, y0}, {f.x + 40, y1}, {f.x + f.w - 40, y1}})
        boxes.push_back(Rect{x - r, y - r, 2 * r, 2 * r});
    return boxes;
}

namespace {

// The trunk's keyboard switches connect the keyboard at 0 and cut it off at 1, so their lower
// position is the one that is on.
std::string twoWayLegend(const Control& c, size_t position) {
    const bool onAtZero = c.name == "controlsto0_oscillators_t" || c.name == "controlsto0_envelopes_t";
    return (position == 0) == onAtZero ? "ON" : "OFF";
}

}  // namespace

std::vector<PanelText> moduleTexts(const Module& m) {
    std::vector<PanelText> texts;
    const double titleSize = faceTitleSize(m);
    // A smaller title keeps its middle where a full-size one has it.
    texts.push_back(placeFaceText(m.title, m.frame.cx(), m.frame.y + 24 + (kTitleSize - titleSize) * 0.6, titleSize, kFaceLabelInk, Align::centre,
                                  kTitleSpacing * titleSize / kTitleSize));
    // A long label shrinks to fit its cell, and the labels of its row with it, so a row reads in one size.
    std::map<double, double> rowSize;
    for (const Control& c : m.controls) {
        const double size = faceLabelSize(c.label, faceLabelRoom(c));
        auto [it, fresh] = rowSize.emplace(c.cell.y, size);
        if (!fresh) it->second = std::min(it->second, size);
    }
    for (const Control& c : m.controls) {
        const bool onField = c.kind == ControlKind::jack && c.variant == 2;
        texts.push_back(placeFaceText(c.label, c.cell.cx(), c.cell.y + faceLabelTop(c), rowSize[c.cell.y], onField ? kFaceOutputInk : kFaceLabelInk));
        const std::vector<SwitchMark> marks = switchMarks(c);
        for (size_t i = 0; i < marks.size(); ++i) {
            const std::string legend = marks.size() == 2 ? twoWayLegend(c, i) : std::to_string(i);
            texts.push_back(placeFaceText(legend, marks[i].x1 + 6, marks[i].y - kLegendSize * 0.625, kLegendSize, kFaceLegendInk, Align::left));
        }
    }
    return texts;
}

}  // namespace art
