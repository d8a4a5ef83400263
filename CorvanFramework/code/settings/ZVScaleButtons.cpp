// SPDX-License-Identifier: GPL-3.0-or-later
#include "ZVScaleButtons.h"

#include <cmath>

#include "ui/canvas/Canvas.h"

using platform::ui::Canvas;
using platform::ui::Color;
using platform::ui::ControlStateNormal;
using platform::ui::ControlStateSelected;
using platform::ui::Font;
using platform::ui::Rect;

namespace {

// Draws the note toggles and the padlock toggle of the scales page. Each draw call reads the
// button's current state, works out its rectangles from the bounds and paints background, frame
// and content anew. The note toggle takes its measures from the device type, while the padlock is
// drawn on a grid of 100 by 100 units and scaled to fit.
constexpr Color scalesClearTitle{0, 0, 0, 0};
constexpr double scalesFrameLineWidth = 2;

void scalesStrokeFrame(Canvas& canvas, Rect bounds, Color colour) {
    canvas.setStrokeColor(colour);
    canvas.setLineWidth(scalesFrameLineWidth);
    canvas.strokeRect(bounds);
}

}  // namespace

// ---- note toggle

ZVScaleNoteButton::Metrics ZVScaleNoteButton::metricsForType(ZVDeviceType type) {
    switch (type) {
    case 3:
    case 9:
        return {10.5, 17.5, 3};
    case 4:
        return {12, 19, 3};
    default:
        return {17, 24, 5};
    }
}

Rect ZVScaleNoteButton::fillRect(Rect b, const Metrics& m) {
    // Three insets are taken from the height: above the fill, between fill and label, and below
    // the label. With an inset of 5, a band of 24 and bounds of 60 by 80, the fill is 50 by 41 and
    // ends at 46; the title runs from 51 to 75.
    return Rect{{m.inset, m.inset}, b.width - 2 * m.inset, b.height - m.labelBand - 3 * m.inset};
}

Rect ZVScaleNoteButton::titleRect(Rect b, const Metrics& m) {
    return Rect{{m.inset, b.height - (m.labelBand + m.inset)}, b.width - 2 * m.inset, m.labelBand};
}

Font ZVScaleNoteButton::titleFontOfSize(double size) {
    if (auto futura = Font::named("Futura", size)) return *futura;
    return Font::namedOrFallback("FuturaBT-Book", size);
}

ZVScaleNoteButton::ZVScaleNoteButton(Rect frame) : Button(frame) {
    setTitleColor(scalesClearTitle, ControlStateNormal);
    setTitleColor(scalesClearTitle, ControlStateSelected);
}

void ZVScaleNoteButton::draw(Canvas& canvas, Rect) {
    const Rect b = bounds();
    const Metrics m = metricsForType(ZVDevice::type());
    scalesStrokeFrame(canvas, b, kFrameColour);
    if (auto leading = noteLeading_.lock()) leading->setConstant(kNoteGap);
    if (isSelected()) {
        canvas.setFillColor(kSelectedColour);
        canvas.fillRect(fillRect(b, m));
    }
    canvas.drawText(title().value_or(""), titleFontOfSize(m.fontSize), kSelectedColour, titleRect(b, m),
                    platform::ui::TextAlignment::Center);
}

// ---- lock toggle

ZVScaleLockButton::ZVScaleLockButton(Rect frame) : Button(frame) { setTitleColor(scalesClearTitle, ControlStateNormal); }

void ZVScaleLockButton::draw(Canvas& canvas, Rect) {
    const Rect b = bounds();
    Color frame = kFrameColour;
    // Highlight wins over selection for frame and background, but the padlock's shape and colour
    // still follow the selection.
    if (isHighlighted()) {
        frame = kHighlightedFrameColour;
        canvas.setFillColor(kHighlightedBackground);
        canvas.fillRect(b);
    } else if (isSelected()) {
        canvas.setFillColor(kSelectedBackground);
        canvas.fillRect(b);
    }
    scalesStrokeFrame(canvas, b, frame);

    // The glyph in hundredths of the inset rectangle.
    const Rect g{{kPadlockInset, kPadlockInset}, b.width - 2 * kPadlockInset, b.height - 2 * kPadlockInset};
    // Bounds of 26 or less in either direction leave no room inside the insets, so only the
    // background and frame are drawn.
    if (g.width <= 0 || g.height <= 0) return;
    const bool closed = isSelected();
    const double bodyTop = closed ? 41 : 45;
    // The shackle: an arch over the body; open, its left leg is lifted clear of the body.
    const double archY = 26.5, outer = 26.5, inner = 13.5, centreX = 49.5;
    // Closed, the left leg ends at 45, 4 units inside the body that starts at 41, so no seam
    // shows. Open, it stops at 35, 10 units above a body that starts at 45.
    const double leftLegEnd = closed ? bodyTop + 4 : 35;
    canvas.save();
    canvas.translate(g.minX(), g.minY());
    canvas.scale(g.width / 100, g.height / 100);
    canvas.setFillColor(closed ? kClosedPadlock : kOpenPadlock);
    canvas.beginPath();
    // One outline: up the outer left side, over the arch, down the right leg and back along the
    // inner edge. The legs span 23 to 36 and 63 to 76, each 13 wide.
    canvas.moveTo({centreX - outer, leftLegEnd});
    canvas.lineTo({centreX - outer, archY});
    canvas.addArc({centreX, archY}, outer, M_PI, 2 * M_PI, true);
    canvas.lineTo({centreX + outer, bodyTop + 4});
    canvas.lineTo({centreX + inner, bodyTop + 4});
    canvas.lineTo({centreX + inner, archY});
    canvas.addArc({centreX, archY}, inner, 0, -M_PI, false);
    canvas.lineTo({centreX - inner, leftLegEnd});
    canvas.closePath();
    canvas.fillPath();
    canvas.beginPath();
    canvas.addRoundedRect(Rect{{13, bodyTop}, 73, 100 - bodyTop}, 8);
    canvas.fillPath();
    canvas.restore();
}
