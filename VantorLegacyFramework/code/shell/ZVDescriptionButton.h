// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The button that opens a preset's description: a framed field with five bars of text drawn with
// paths, inverted (dark bars on a light field) while selected, i.e. while the description is open;
// its owner sets the selection. Its title is made invisible when it wakes. It asks to be redrawn
// after every layout pass; nothing is cached between drawings. Main thread only.

#include <memory>

#include "ui/controllers/ViewController.h"
#include "ui/views/Button.h"

class ZVDescriptionButton : public platform::ui::Button, public platform::ui::AwakeFromNib {
public:
    using Rect = platform::ui::Rect;

    // Panels place the button in their interface builders; the loader wakes it.
    explicit ZVDescriptionButton(Rect frame = {});
    // A button as an interface file makes it: created, then woken.
    static std::shared_ptr<ZVDescriptionButton> fromNib(Rect frame);

    // Frame drawn, inset 13, title colour of the normal state cleared.
    void awakeFromNib() override;

    bool drawBorder() const { return drawBorder_; }
    void setDrawBorder(bool draw) { drawBorder_ = draw; }
    // Distance of the bars from the sides.
    float inset() const { return inset_; }
    void setInset(float inset) { inset_ = inset; }

    void draw(platform::ui::Canvas& canvas, Rect dirty) override;
    void layoutSubviews() override;

private:
    bool drawBorder_ = true;
    float inset_ = 13;
};
