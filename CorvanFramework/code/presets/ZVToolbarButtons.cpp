// SPDX-License-Identifier: GPL-3.0-or-later
#include "ZVToolbarButtons.h"

#include <cmath>
#include <initializer_list>
#include <utility>

#include "ui/canvas/Canvas.h"

using platform::ui::Canvas;
using platform::ui::Color;
using platform::ui::ControlStateHighlighted;
using platform::ui::ControlStateNormal;
using platform::ui::Point;
using platform::ui::Rect;

namespace {

// Paints the toolbar keys and brackets as vector shapes computed from the current bounds. A key
// draws its frame first, then its title or glyph on top; arrow and glyph keys make the title
// transparent and do not call the base button's drawing. For arpeggiator glyph keys the shared
// draw sets the colours and opens a path, and the subclass's drawGlyph adds the shape and paints
// it. Several glyphs depend on the direction in which their sub-paths run, so the order of their
// points matters.
constexpr const char* kToolbarFontName = "TradeGothicLTCom-BdCn20";

constexpr Color toolbarWhite(double alpha) { return Color{1, 1, 1, alpha}; }
constexpr Color kClearTitle{0, 0, 0, 0};

// A closed polygon of design-grid or bounds points as one sub-path.
void addPolygon(Canvas& canvas, std::initializer_list<Point> points) {
    bool first = true;
    for (const Point& p : points) {
        // The first point starts a new sub-path, so several polygons can gather in one path before
        // a single fill. The caller opens and paints that path.
        if (first)
            canvas.moveTo(p);
        else
            canvas.lineTo(p);
        first = false;
    }
    canvas.closePath();
}

}  // namespace

// ---- ZVToolbarButton

ZVToolbarButton::ZVToolbarButton(Rect frame) : Button(frame) {}

std::optional<double> ZVToolbarButton::titleFontSize(ZVDeviceType type) {
    // Types 12 to 19 are settled here; the switch handles the lower ones, so type 9 gets 11 and
    // type 10 gets 10.
    if (type >= 12 && type <= 19) return 12;
    switch (type) {
        case 5: case 6: case 7: case 8: case 10: case 11: return 10;
        case 3: case 4: case 9: return 11;
        default: return std::nullopt;
    }
}

void ZVToolbarButton::awakeFromNib() {
    // Waking turns the border on again, so a key that should go without it must be told after this
    // call.
    drawLeftBorder_ = true;
    if (std::optional<double> size = titleFontSize(ZVDevice::type()))
        setTitleFont(platform::ui::Font::namedOrFallback(kToolbarFontName, *size));
}

void ZVToolbarButton::layoutSubviews() {
    Button::layoutSubviews();
    setNeedsDisplay();
}

void ZVToolbarButton::drawFrame(Canvas& canvas) {
    const double w = bounds().width, h = bounds().height;
    // Highlight first: a pressed key lights up whether it is enabled or not.
    double stroke = 0.117, fill = 0.02;
    if (isHighlighted()) {
        stroke = 0.317;
        fill = 0.18;
    } else if (isEnabled()) {
        stroke = 0.217;
        fill = 0.08;
    }
    // The saved state keeps these colours and the line width from leaking into the title or arrow
    // drawn next.
    canvas.save();
    canvas.setLineWidth(1);
    canvas.setStrokeColor(toolbarWhite(stroke));
    canvas.setFillColor(toolbarWhite(fill));
    if (drawLeftBorder_) {
        canvas.strokeRect(bounds());
    } else {
        // Runs along the top, down the right and back along the bottom. The path is left unclosed,
        // since closing it would draw the left edge.
        canvas.beginPath();
        canvas.moveTo({1, 0});
        canvas.lineTo({w, 0});
        canvas.lineTo({w, h});
        canvas.lineTo({1, h});
        canvas.strokePath();
    }
    // A 40 by 30 key gets a 36 by 26 fill, leaving a gap between frame and fill.
    canvas.fillRect(Rect{{2, 2}, w - 4, h - 4});
    canvas.restore();
}

void ZVToolbarButton::draw(Canvas& canvas, Rect dirty) {
    drawFrame(canvas);
    Button::draw(canvas, dirty);
}

// ---- arrows

void ZVArrowButton::awakeFromNib() {
    ZVToolbarButton::awakeFromNib();
    drawBorder_ = true;
    // Like the border flag, the size is reset on waking, so a different dimension has to be set
    // afterwards.
    dimension_ = 8.5;
    setTitleColor(kClearTitle, ControlStateNormal);
    setTitleColor(kClearTitle, ControlStateHighlighted);
}

void ZVArrowButton::draw(Canvas& canvas, Rect /*dirty*/) {
    if (drawBorder_) drawFrame(canvas);
    const double w = bounds().width, h = bounds().height, c = dimension_;
    const Color colour = arrowColour();
    canvas.save();
    canvas.setStrokeColor(colour);
    canvas.setFillColor(colour);
    canvas.setLineWidth(1);
    canvas.beginPath();
    // Centres the square: in a key 44 wide, an 8.5-point arrow starts at x = 17.75.
    addArrow(canvas, (w - c) / 2, (h - c) / 2, c);
    canvas.fillPath();
    canvas.restore();
}

Color ZVNextButton::arrowColour() const {
    // Disabled is tested before highlighted, the reverse of drawFrame: a disabled key being
    // pressed lights its frame while the arrow stays dim.
    if (!isEnabled()) return toolbarWhite(0.24);
    return toolbarWhite(isHighlighted() ? 0.74 : 0.64);
}

void ZVNextButton::addArrow(Canvas& canvas, double x, double y, double c) const {
    // With x and y at 0 and c = 8 the points are (0,0), (4,0), (8,4), (4,8), (0,8): a square left
    // half and a tip at mid-height on the right.
    addPolygon(canvas, {{x, y}, {x + c / 2, y}, {x + c, y + c / 2}, {x + c / 2, y + c}, {x, y + c}});
}

Color ZVPreviousButton::arrowColour() const {
    if (!isEnabled()) return toolbarWhite(0.24);
    return toolbarWhite(isHighlighted() ? 0.84 : 0.64);
}

void ZVPreviousButton::addArrow(Canvas& canvas, double x, double y, double c) const {
    // The mirror image of the next key's arrow, with its tip at (x, y + c / 2).
    addPolygon(canvas, {{x, y + c / 2}, {x + c / 2, y}, {x + c, y}, {x + c, y + c}, {x + c / 2, y + c}});
}

// ---- ZVArpeggiatorToolbarButton

ZVArpeggiatorToolbarButton::ZVArpeggiatorToolbarButton(Rect frame) : Button(frame) {}

void ZVArpeggiatorToolbarButton::awakeFromNib() {
    setTitleColor(kGlyphColour, ControlStateNormal);
    setShadowColor(Color{0, 0, 0, 1});
    setShadowOffset({3, 5});
    setShadowOpacity(1);
    setShadowRadius(5);
}

void ZVArpeggiatorToolbarButton::layoutSubviews() {
    Button::layoutSubviews();
    setNeedsDisplay();
}

void ZVArpeggiatorToolbarButton::drawFrame(Canvas& canvas) {
    const double w = bounds().width, h = bounds().height;
    // Only the highlight changes this frame; unlike a top toolbar key, a disabled one looks the
    // same as an enabled one.
    const bool lit = isHighlighted();
    canvas.save();
    canvas.setLineWidth(1);
    canvas.setStrokeColor(toolbarWhite(lit ? 0.317 : 0.217));
    canvas.strokeRect(bounds());
    canvas.setFillColor(lit ? Color{1, 1, 1, 0.15} : Color{0.25, 0.25, 0.25, 0.4});
    canvas.fillRect(Rect{{2, 2}, w - 4, h - 4});
    canvas.restore();
}

void ZVArpeggiatorToolbarButton::enterGlyphGrid(Canvas& canvas) const {
    // The shift comes before the scale, so the 8 is in points and not in grid units. In a key 56
    // wide the scale is 0.4 and grid x = 100 lands at 8 + 40 = 48. Width and height scale
    // separately, so a key that is not square stretches its glyph.
    canvas.translate(8, 8);
    canvas.scale((bounds().width - 16) / 100, (bounds().height - 16) / 100);
}

void ZVArpeggiatorToolbarButton::draw(Canvas& canvas, Rect dirty) {
    // The plain key shows frame and title only; drawGlyph is called from the glyph keys' own draw.
    drawFrame(canvas);
    Button::draw(canvas, dirty);
}

void ZVArpeggiatorGlyphButton::awakeFromNib() {
    ZVArpeggiatorToolbarButton::awakeFromNib();
    setTitleColor(kClearTitle, ControlStateNormal);
}

void ZVArpeggiatorGlyphButton::draw(Canvas& canvas, Rect /*dirty*/) {
    drawFrame(canvas);
    // Also undoes the grid transform that a glyph may apply inside drawGlyph.
    canvas.save();
    canvas.setFillColor(kGlyphColour);
    canvas.setStrokeColor(kGlyphColour);
    canvas.setLineWidth(1);
    canvas.beginPath();
    // The path is open and empty here. The override must fill or stroke it itself, because nothing
    // is painted after it returns.
    drawGlyph(canvas);
    canvas.restore();
}

void ZVArpeggiatorExpandButton::drawGlyph(Canvas& canvas) {
    const double w = bounds().width, h = bounds().height;
    // In a 40 by 40 key this bar is 23 wide and 1 high at (8.5, 19.5), centred on the key.
    canvas.addRect(Rect{{8.5, h / 2 - 0.5}, w - 17, 1});
    if (!isSelected()) canvas.addRect(Rect{{w / 2 - 0.5, 8.5}, 1, h - 17});
    canvas.fillPath();
}

void ZVArpeggiatorCloseButton::drawGlyph(Canvas& canvas) {
    const double w = bounds().width, h = bounds().height;
    // The cross is measured in points, without the glyph grid, so its lines stay 1 point thick at
    // any key size.
    canvas.moveTo({10, 10});
    canvas.lineTo({w - 10, h - 10});
    canvas.moveTo({w - 10, 10});
    canvas.lineTo({10, h - 10});
    canvas.strokePath();
}

void ZVArpeggiatorLoadButton::drawGlyph(Canvas& canvas) {
    enterGlyphGrid(canvas);
    // The outline runs counter-clockwise on screen and the hole clockwise, so the hole stays open.
    addPolygon(canvas, {{44.19, 19.62}, {35.86, 8}, {0, 8}, {0, 96}, {100, 96}, {100, 19.62}});
    addPolygon(canvas, {{52.52, 31.24}, {46.57, 22.94}, {96.67, 22.94}, {96.67, 31.24}});
    // Outline and hole must share one fill; filled one after the other, the hole would be painted
    // over.
    canvas.fillPath();
}

void ZVArpeggiatorSaveButton::drawGlyph(Canvas& canvas) {
    enterGlyphGrid(canvas);
    // Counter-clockwise on screen, with the top right corner cut off.
    addPolygon(canvas, {{81.47, 0}, {1, 0}, {1, 100}, {99, 100}, {99, 17.52}});
    // Clockwise, against the outline, so the two cancel and this area stays open.
    addPolygon(canvas, {{21.42, 4.08}, {74.5, 4.08}, {74.5, 36.73}, {21.42, 36.73}});
    // Counter-clockwise again: inside the opening it counts like the outline, which makes it a
    // solid block within the hole.
    addPolygon(canvas, {{56.13, 30.61}, {68.38, 30.61}, {68.38, 10.2}, {56.13, 10.2}});
    // Clockwise, a second opening in the lower half.
    addPolygon(canvas, {{80.63, 95.92}, {17.33, 95.92}, {17.33, 53.06}, {80.63, 53.06}});
    canvas.fillPath();
}

void ZVArpeggiatorLockButton::drawGlyph(Canvas& canvas) {
    constexpr double kPi = M_PI;
    // Both padlocks stand on a rounded body across the grid's lower part; sub-paths that run
    // clockwise on screen add, counter-clockwise ones cut holes.
    if (!isSelected()) {
        enterGlyphGrid(canvas);
        // The body spans 13 to 86 across and 44.58 to 100 down.
        canvas.addRoundedRect(Rect{{13, 44.58}, 73, 100 - 44.58}, 7.5);
        // The open shackle: outer edge up from the body's right part, over the top and down to a
        // rounded tip apart from the body; inner edge back over and down into the body.
        constexpr double outerLeft = 22.67, outerRight = 76.1, innerLeft = 35.64, innerRight = 63.27;
        constexpr double outerRadius = (outerRight - outerLeft) / 2, innerRadius = (innerRight - innerLeft) / 2;
        constexpr double outerCentreX = outerLeft + outerRadius, innerCentreX = innerLeft + innerRadius;
        constexpr double outerCentreY = 0.12 + outerRadius, innerCentreY = 11.92 + innerRadius;
        // The tip's radius is half the shackle's thickness, (35.64 - 22.67) / 2 = 6.485. Its
        // centre sits that far above 34.77, so the rounded end stops 9.81 grid units above the
        // body.
        constexpr double tipRadius = (innerLeft - outerLeft) / 2, tipCentreY = 34.77 - tipRadius;
        // The right leg starts on the body's top edge, so shackle and body meet without
        // overlapping and do not cancel each other.
        canvas.moveTo({outerRight, 44.58});
        canvas.lineTo({outerRight, outerCentreY});
        // Angle 0 points right and -kPi left; false sends the arc counter-clockwise, over the top.
        canvas.addArc({outerCentreX, outerCentreY}, outerRadius, 0, -kPi, false);
        canvas.lineTo({outerLeft, tipCentreY});
        canvas.addArc({outerLeft + tipRadius, tipCentreY}, tipRadius, kPi, 0, false);
        canvas.lineTo({innerLeft, innerCentreY});
        // Goes back over the top the other way, to return along the inside of the same band.
        canvas.addArc({innerCentreX, innerCentreY}, innerRadius, -kPi, 0, true);
        canvas.lineTo({innerRight, 44.58});
        canvas.closePath();
        canvas.fillPath();
        return;
    }
    // Locked: a light key (unless pressed) under a dark closed padlock.
    if (!isHighlighted()) {
        canvas.save();
        canvas.setFillColor(kGlyphColour);
        // Covers the whole key, including the frame drawn before. A pressed key skips this and
        // keeps its lit frame behind the padlock.
        canvas.fillRect(bounds());
        canvas.restore();
    }
    canvas.setFillColor(kLockedColour);
    canvas.setStrokeColor(kLockedColour);
    // Entered only after the background fill, which is measured in points and would otherwise be
    // shifted and scaled.
    enterGlyphGrid(canvas);
    canvas.beginPath();
    canvas.addRoundedRect(Rect{{13, 40.7}, 73, 100 - 40.7}, 7.5);
    constexpr double outerLeft = 22.71, outerRight = 76.21, holeLeft = 35.55, holeRight = 63.23, holeBottom = 40.64;
    constexpr double outerRadius = (outerRight - outerLeft) / 2, holeRadius = (holeRight - holeLeft) / 2;
    constexpr double outerCentreX = outerLeft + outerRadius, holeCentreX = holeLeft + holeRadius;
    constexpr double outerCentreY = 0.01 + outerRadius, holeCentreY = 12.71 + holeRadius, corner = 3;
    // The shackle's outside, clockwise down into the body.
    canvas.moveTo({outerLeft, 50});
    canvas.lineTo({outerLeft, outerCentreY});
    canvas.addArc({outerCentreX, outerCentreY}, outerRadius, -kPi, 0, true);
    canvas.lineTo({outerRight, 50});
    canvas.closePath();
    // The opening under the shackle, counter-clockwise, with rounded lower corners.
    canvas.moveTo({holeLeft, holeCentreY});
    // The opening ends at 40.64, just above the body's top at 40.7, so it does not cut into the
    // body.
    canvas.lineTo({holeLeft, holeBottom - corner});
    // The corner's centre is (38.55, 37.64), and the arc runs from the left side at (35.55, 37.64)
    // to the bottom at (38.55, 40.64).
    canvas.addArc({holeLeft + corner, holeBottom - corner}, corner, kPi, kPi / 2, false);
    canvas.lineTo({holeRight - corner, holeBottom});
    canvas.addArc({holeRight - corner, holeBottom - corner}, corner, kPi / 2, 0, false);
    canvas.lineTo({holeRight, holeCentreY});
    canvas.addArc({holeCentreX, holeCentreY}, holeRadius, 0, -kPi, false);
    canvas.closePath();
    canvas.fillPath();
}

// ---- brackets

namespace {

void fillRects(Canvas& canvas, Color colour, std::initializer_list<Rect> rects) {
    // Leaves the fill colour changed; the brackets save and restore the canvas state around their
    // calls.
    canvas.setFillColor(colour);
    for (const Rect& r : rects) canvas.fillRect(r);
}

}  // namespace

void ZVButtonBracket::draw(Canvas& canvas, Rect /*dirty*/) {
    const double w = bounds().width, h = bounds().height;
    canvas.save();
    // Two sides and a bottom line as half-point filled strips. At a width of 60 the bottom runs
    // from 1 to 58.5, level with the right side's outer edge.
    fillRects(canvas, toolbarWhite(0.217), {Rect{{1, 1}, 0.5, h - 0.5}, Rect{{1, h - 0.5}, w - 2.5, 0.5}, Rect{{w - 2, 1}, 0.5, h - 0.5}});
    // The feet are centred on the sides: the left one spans 0 to 2.5 around a line from 1 to 1.5.
    fillRects(canvas, toolbarWhite(0.5), {Rect{{0, 0.5}, 2.5, 0.5}, Rect{{w - 3, 0.5}, 2.5, 0.5}});
    canvas.restore();
}

void ZVTempoButtonBracket::draw(Canvas& canvas, Rect /*dirty*/) {
    const double w = bounds().width, h = bounds().height;
    canvas.save();
    // The sides stop at h - 1, where the right foot begins.
    fillRects(canvas, toolbarWhite(0.217), {Rect{{0, 0}, 0.5, h - 1}, Rect{{0, 0}, w - 1.5, 0.5}, Rect{{w - 2, 0}, 0.5, h - 1}});
    fillRects(canvas, toolbarWhite(0.5), {Rect{{w - 3, h - 1}, 2.5, 0.5}});
    canvas.restore();
}

void ZVTempoDialogBracket::draw(Canvas& canvas, Rect /*dirty*/) {
    const double w = bounds().width, h = bounds().height;
    canvas.save();
    // Stands at w - 2 like the tempo bracket's right side, so the two line up when their views
    // share a right edge.
    fillRects(canvas, toolbarWhite(0.217), {Rect{{w - 2, 0.5}, 0.5, h - 0.5}});
    fillRects(canvas, toolbarWhite(0.5), {Rect{{w - 3, 0.5}, 2.5, 0.5}, Rect{{w - 3, h - 0.5}, 2.5, 0.5}});
    canvas.restore();
}
