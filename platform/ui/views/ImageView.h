// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A view that shows a picture, placed by its content mode. Takes no touches by default.

#include <optional>

#include "ui/canvas/Image.h"
#include "ui/views/ViewNode.h"

namespace platform::ui {

enum class ContentMode {
    scaleToFill,      // stretched over the bounds
    scaleAspectFit,   // as large as fits, proportions kept, centred
    scaleAspectFill,  // covers the bounds, proportions kept, centred (overflow shows unless clipped)
    center,           // natural size, centred
    topLeft,          // natural size, at the top left corner
};

class ImageView : public ViewNode {
public:
    explicit ImageView(Rect frame = {}, std::optional<Image> image = std::nullopt);

    const std::optional<Image>& image() const { return image_; }
    void setImage(std::optional<Image> image);
    ContentMode contentMode() const { return mode_; }
    void setContentMode(ContentMode mode);

    // Where the picture lands in the bounds; none without a picture.
    std::optional<Rect> imageRect() const;

    void draw(Canvas& canvas, Rect dirty) override;

private:
    std::optional<Image> image_;
    ContentMode mode_ = ContentMode::scaleToFill;
};

}  // namespace platform::ui
