// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A push button: a title, a title colour and an image per control state, drawn centred (the image
// left of the title). A state without its own value shows the normal state's. Subclasses that draw
// their own look override draw(); they call Button::draw for the title and image on top.

#include <map>
#include <optional>
#include <string>

#include "ui/canvas/Image.h"
#include "ui/views/Control.h"

namespace platform::ui {

class Button : public Control {
public:
    explicit Button(Rect frame = {});

    // None clears the state's own value.
    void setTitle(std::optional<std::string> title, unsigned state = ControlStateNormal);
    std::optional<std::string> title(unsigned state = ControlStateNormal) const;
    std::optional<std::string> currentTitle() const { return title(state()); }

    // Default: opaque white.
    void setTitleColor(std::optional<Color> colour, unsigned state = ControlStateNormal);
    Color titleColor(unsigned state = ControlStateNormal) const;
    Color currentTitleColor() const { return titleColor(state()); }

    void setImage(std::optional<Image> image, unsigned state = ControlStateNormal);
    std::optional<Image> image(unsigned state = ControlStateNormal) const;
    std::optional<Image> currentImage() const { return image(state()); }

    // Default: the fallback font at 15 points.
    const Font& titleFont() const { return font_; }
    void setTitleFont(Font font);

    void draw(Canvas& canvas, Rect dirty) override;

private:
    template <typename T>
    static std::optional<T> lookup(const std::map<unsigned, T>& values, unsigned state);

    std::map<unsigned, std::string> titles_;
    std::map<unsigned, Color> titleColours_;
    std::map<unsigned, Image> images_;
    Font font_;
};

}  // namespace platform::ui
