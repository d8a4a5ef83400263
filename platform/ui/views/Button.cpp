// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/views/Button.h"

#include <algorithm>
#include <cmath>

#include "ui/canvas/Canvas.h"

namespace platform::ui {

namespace {
// Stores titles, title colours and images in maps keyed by control state, and draws the image and
// title as one centred group. The setters write or erase one state's entry and ask for a redraw;
// draw() then picks the values for the current state through lookup(), which falls back to the
// normal entry.
constexpr double kTitleFontSize = 15;
}

Button::Button(Rect frame) : Control(frame), font_(defaultLabelFont().withSize(kTitleFontSize)) {}

// The key is the exact flag combination: a highlighted and selected button looks for 5, then for
// 0, and never tries the entries for 1 or 4 alone.
template <typename T>
std::optional<T> Button::lookup(const std::map<unsigned, T>& values, unsigned state) {
    if (auto it = values.find(state); it != values.end()) return it->second;
    if (auto it = values.find(ControlStateNormal); it != values.end()) return it->second;
    return std::nullopt;
}

void Button::setTitle(std::optional<std::string> title, unsigned state) {
    if (title)
        titles_[state] = std::move(*title);
    else
        titles_.erase(state);
    setNeedsDisplay();
}

std::optional<std::string> Button::title(unsigned state) const { return lookup(titles_, state); }

void Button::setTitleColor(std::optional<Color> colour, unsigned state) {
    if (colour)
        titleColours_[state] = *colour;
    else
        titleColours_.erase(state);
    setNeedsDisplay();
}

Color Button::titleColor(unsigned state) const { return lookup(titleColours_, state).value_or(Color::white()); }

void Button::setImage(std::optional<Image> image, unsigned state) {
    // Unlike operator[], insert_or_assign doesn't need Image to have a default constructor.
    if (image)
        images_.insert_or_assign(state, std::move(*image));
    else
        images_.erase(state);
    setNeedsDisplay();
}

std::optional<Image> Button::image(unsigned state) const { return lookup(images_, state); }

void Button::setTitleFont(Font font) {
    font_ = std::move(font);
    setNeedsDisplay();
}

void Button::draw(Canvas& canvas, Rect) {
    const Rect b = bounds();
    const auto picture = currentImage();
    const auto text = currentTitle();
    const Color colour = currentTitleColor();
    // With no title to show, textSize stays zero and the image is centred alone.
    const bool showText = text && !text->empty() && colour.alpha > 0;
    const Size imageSize = picture ? picture->size() : Size{};
    TextSize textSize;
    if (showText) {
        // Width 0 measures the title unwrapped, giving its natural width.
        textSize = measureText(AttributedString(*text), font_, {}, 0, b.height);
        // A point of slack so rounding never ellipsises a title that fits.
        textSize.width = std::min(std::ceil(textSize.width) + 1, std::max(0.0, b.width - imageSize.width));
    }
    // Image and title side by side, centred together.
    double x = (b.width - imageSize.width - textSize.width) / 2;
    if (picture) {
        canvas.drawImage(picture->pixels(), Rect{{x, (b.height - imageSize.height) / 2}, imageSize.width, imageSize.height});
        x += imageSize.width;
    }
    if (showText) canvas.drawText(*text, font_, colour, Rect{{x, 0}, textSize.width, b.height}, TextAlignment::Center, 1);
}

}  // namespace platform::ui
