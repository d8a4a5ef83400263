// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// An immutable picture for views and drawing: shared RGBA8 pixels (straight alpha) and the number
// of pixels per point they were made for, so a 2x picture of 40 by 40 pixels is 20 by 20 points.

#include <memory>
#include <optional>
#include <string>

#include "gpu/Image.h"
#include "ui/gestures/Geometry.h"

namespace platform {
class ResourceBundle;
}

namespace platform::ui {

struct Size {
    double width = 0, height = 0;
    friend bool operator==(Size, Size) = default;
};

class Image {
public:
    // None for an empty image, pixels that do not match the size, or a scale that is not positive
    // and finite.
    static std::optional<Image> make(gpu::ImageRGBA pixels, double scale = 1.0);
    // A PNG or JPEG file; none when it cannot be read or decoded.
    static std::optional<Image> fromFile(const std::string& path, double scale = 1.0);
    // "name.type" from a resource bundle.
    static std::optional<Image> fromBundle(const ResourceBundle& bundle, const std::string& name,
                                           const std::string& type, double scale = 1.0);

    const gpu::ImageRGBA& pixels() const { return *pixels_; }
    double scale() const { return scale_; }
    Size size() const { return {pixels_->width / scale_, pixels_->height / scale_}; }
    // Two images are the same picture when they share their pixels.
    friend bool operator==(const Image& x, const Image& y) { return x.pixels_ == y.pixels_ && x.scale_ == y.scale_; }

private:
    Image(std::shared_ptr<const gpu::ImageRGBA> pixels, double scale) : pixels_(std::move(pixels)), scale_(scale) {}
    std::shared_ptr<const gpu::ImageRGBA> pixels_;
    double scale_ = 1.0;
};

}  // namespace platform::ui
