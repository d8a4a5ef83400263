// SPDX-License-Identifier: GPL-3.0-or-later
#include "ZVCloseButton.h"

#include <algorithm>

#include "ZVPanelColours.h"
#include "ui/canvas/Canvas.h"

using platform::ui::Canvas;
using platform::ui::Point;

ZVCloseButton::ZVCloseButton(Rect frame)
    : Button(frame),
      background_(ZVPanelColours::background),
      border_(ZVPanelColours::border),
      backgroundHilite_(ZVPanelColours::backgroundHighlighted),
      borderHilite_(ZVPanelColours::borderHighlighted) {}

std::shared_ptr<ZVCloseButton> ZVCloseButton::fromNib(Rect frame) {
    auto button = std::make_shared<ZVCloseButton>(frame);
    button->awakeFromNib();
    return button;
}

void ZVCloseButton::awakeFromNib() { setTitleColor(ZVPanelColours::clear); }

void ZVCloseButton::layoutSubviews() {
    Button::layoutSubviews();
    setNeedsDisplay();
}

void ZVCloseButton::draw(Canvas& canvas, Rect dirty) {
    const double w = bounds().width, h = bounds().height;
    const bool hilite = isHighlighted();
    canvas.save();
    // The look stays on the button: half of the frame's stroke lies outside the bounds.
    canvas.clipToRect(bounds());

    if (drawBorder_) {
        canvas.setStrokeColor(hilite ? borderHilite_ : border_);
        canvas.setFillColor(hilite ? backgroundHilite_ : background_);
        canvas.setLineWidth(2);
        canvas.fillRect(hasEmptyGap_ ? Rect{{3, 3}, w - 6, h - 6} : bounds());
        canvas.strokeRect(bounds());
    }

    // The cross, centred in the largest centred square.
    const double s = std::min(w, h), dx = (w - s) / 2, dy = (h - s) / 2, i = inset_;
    canvas.setStrokeColor(hilite ? ZVPanelColours::brightWhite : ZVPanelColours::softWhite);
    canvas.setLineWidth(2);
    // Both segments in one path, stroked once: the translucent crossing is not painted twice.
    canvas.beginPath();
    canvas.moveTo(Point{dx + i, dy + i});
    canvas.lineTo(Point{w - dx - i, h - dy - i});
    canvas.moveTo(Point{w - dx - i, dy + i});
    canvas.lineTo(Point{dx + i, h - dy - i});
    canvas.strokePath();

    canvas.restore();
    // Title and image on top, as any button; the woken button's title is clear.
    Button::draw(canvas, dirty);
}
