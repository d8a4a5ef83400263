// SPDX-License-Identifier: GPL-3.0-or-later
#include "ZVDescriptionButton.h"

#include "ZVPanelColours.h"
#include "ui/canvas/Canvas.h"

using platform::ui::Canvas;
using platform::ui::Color;

ZVDescriptionButton::ZVDescriptionButton(Rect frame) : Button(frame) {}

std::shared_ptr<ZVDescriptionButton> ZVDescriptionButton::fromNib(Rect frame) {
    auto button = std::make_shared<ZVDescriptionButton>(frame);
    button->awakeFromNib();
    return button;
}

void ZVDescriptionButton::awakeFromNib() {
    drawBorder_ = true;
    inset_ = 13;
    setTitleColor(ZVPanelColours::clear);
}

void ZVDescriptionButton::layoutSubviews() {
    Button::layoutSubviews();
    setNeedsDisplay();
}

void ZVDescriptionButton::draw(Canvas& canvas, Rect dirty) {
    const double w = bounds().width, h = bounds().height;
    const bool selected = isSelected(), hilite = isHighlighted();
    canvas.save();
    // The look stays on the button: half of the frame's stroke lies outside the bounds.
    canvas.clipToRect(bounds());

    if (drawBorder_) {
        // Selected wins over highlighted: an open description shows a light field.
        const Color stroke = selected ? ZVPanelColours::softWhite
                             : hilite ? ZVPanelColours::borderHighlighted
                                      : ZVPanelColours::border;
        const Color fill = selected ? ZVPanelColours::softWhite
                           : hilite ? ZVPanelColours::backgroundHighlighted
                                    : ZVPanelColours::background;
        canvas.setStrokeColor(stroke);
        canvas.setFillColor(fill);
        canvas.setLineWidth(2);
        canvas.strokeRect(bounds());
        canvas.fillRect(Rect{{3, 3}, w - 6, h - 6});
    }

    // Five lines of text: short, long, short, long, long; the last ends `inset` above the bottom.
    canvas.setFillColor(selected ? ZVPanelColours::darkInk : ZVPanelColours::softWhite);
    const double i = inset_, e = w - 2 * i, step = (h - 2 * i) * 0.25 - 0.375;
    constexpr double kBarHeight = 1.5;
    constexpr double kWidths[] = {0.66, 1.0, 0.66, 1.0, 1.0};
    for (int bar = 0; bar < 5; ++bar) canvas.fillRect(Rect{{i, i + bar * step}, kWidths[bar] * e, kBarHeight});

    canvas.restore();
    // Title and image on top, as any button; the woken button's title is clear.
    Button::draw(canvas, dirty);
}
