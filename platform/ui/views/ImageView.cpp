// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/views/ImageView.h"

#include <algorithm>

#include "ui/canvas/Canvas.h"

namespace platform::ui {

// Holds an optional picture and a content mode, and draws the picture scaled into the rectangle
// that imageRect() works out from the two and the current bounds. Nothing is cached, so a new size
// or mode takes effect at the next draw.
ImageView::ImageView(Rect frame, std::optional<Image> image) : ViewNode(frame), image_(std::move(image)) {
    setUserInteractionEnabled(false);
}

void ImageView::setImage(std::optional<Image> image) {
    image_ = std::move(image);
    setNeedsDisplay();
}

void ImageView::setContentMode(ContentMode mode) {
    mode_ = mode;
    setNeedsDisplay();
}

std::optional<Rect> ImageView::imageRect() const {
    if (!image_) return std::nullopt;
    const Rect b = bounds();
    const Size s = image_->size();
    // A size larger than the bounds gives a negative origin, so the overflow is equal on both
    // sides.
    auto centred = [&b](double w, double h) { return Rect{{(b.width - w) / 2, (b.height - h) / 2}, w, h}; };
    switch (mode_) {
    case ContentMode::scaleToFill: return b;
    case ContentMode::scaleAspectFit: {
        // A 50 x 50 picture in 200 x 100 bounds: k = min(4, 2) = 2, so 100 x 100 at (50, 0).
        const double k = std::min(b.width / s.width, b.height / s.height);
        return centred(s.width * k, s.height * k);
    }
    case ContentMode::scaleAspectFill: {
        // The same picture here gets k = 4, so 200 x 200 at (0, -50).
        const double k = std::max(b.width / s.width, b.height / s.height);
        return centred(s.width * k, s.height * k);
    }
    case ContentMode::center: return centred(s.width, s.height);
    case ContentMode::topLeft: return Rect{{0, 0}, s.width, s.height};
    }
    // Reached only if mode_ holds a value outside the enumerators.
    return b;
}

void ImageView::draw(Canvas& canvas, Rect) {
    if (const auto r = imageRect()) canvas.drawImage(image_->pixels(), *r);
}

}  // namespace platform::ui
