// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The close cross of the panels and overlays: a button that draws its look with paths (an optional
// framed field and a cross centred in the largest centred square of its bounds). Its title is made
// invisible when it wakes; only the drawing shows. It asks to be redrawn after every layout pass,
// so the drawing follows its size; nothing is cached between drawings. Main thread only.
//
// `backgroundColor` and `borderColor` are the colours of the drawn field and frame; they hide the
// view's own background and layer border, which stay unset (the button draws its look itself).

#include <memory>

#include "ui/controllers/ViewController.h"
#include "ui/views/Button.h"

class ZVCloseButton : public platform::ui::Button, public platform::ui::AwakeFromNib {
public:
    using Color = platform::ui::Color;
    using Rect = platform::ui::Rect;

    // Panels place the button in their interface builders; the loader wakes it.
    explicit ZVCloseButton(Rect frame = {});
    // A button as an interface file makes it: created with the defaults, then woken.
    static std::shared_ptr<ZVCloseButton> fromNib(Rect frame);

    // Clears the title colour of the normal state (the other states fall back to it).
    void awakeFromNib() override;

    Color backgroundColor() const { return background_; }
    void setBackgroundColor(Color colour) { background_ = colour; }
    Color borderColor() const { return border_; }
    void setBorderColor(Color colour) { border_ = colour; }
    Color backgroundHiliteColor() const { return backgroundHilite_; }
    void setBackgroundHiliteColor(Color colour) { backgroundHilite_ = colour; }
    Color borderHiliteColor() const { return borderHilite_; }
    void setBorderHiliteColor(Color colour) { borderHilite_ = colour; }
    bool drawBorder() const { return drawBorder_; }
    void setDrawBorder(bool draw) { drawBorder_ = draw; }
    // Whether the field leaves a gap of 3 points inside the frame (else it covers the bounds).
    bool hasEmptyGap() const { return hasEmptyGap_; }
    void setHasEmptyGap(bool gap) { hasEmptyGap_ = gap; }
    // Distance of the cross from the sides of its square.
    double inset() const { return inset_; }
    void setInset(double inset) { inset_ = inset; }

    void draw(platform::ui::Canvas& canvas, Rect dirty) override;
    void layoutSubviews() override;

private:
    Color background_;
    Color border_;
    Color backgroundHilite_;
    Color borderHilite_;
    bool drawBorder_ = true;
    bool hasEmptyGap_ = true;
    double inset_ = 17;
};
