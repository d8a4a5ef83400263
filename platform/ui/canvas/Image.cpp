// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/canvas/Image.h"

#include <cmath>

#include "foundation/ResourceBundle.h"

namespace platform::ui {

// Turns raw pixels, an image file or a bundle resource into an Image, or into nothing on failure.
// fromBundle finds a path for fromFile, which reads and decodes it for make, so the checks on size
// and scale sit in one place.
std::optional<Image> Image::make(gpu::ImageRGBA pixels, double scale) {
    if (pixels.width == 0 || pixels.height == 0 || !std::isfinite(scale) || scale <= 0) return std::nullopt;
    // Casting first makes the whole product size_t: 2 by 3 pixels need 24 elements.
    if (pixels.pixels.size() != size_t(pixels.width) * pixels.height * 4) return std::nullopt;
    return Image(std::make_shared<const gpu::ImageRGBA>(std::move(pixels)), scale);
}

std::optional<Image> Image::fromFile(const std::string& path, double scale) {
    const auto bytes = readFileBytes(path);
    if (!bytes) return std::nullopt;
    auto decoded = gpu::decodeImage(bytes->data(), bytes->size());
    if (!decoded) return std::nullopt;
    return make(std::move(*decoded), scale);
}

std::optional<Image> Image::fromBundle(const ResourceBundle& bundle, const std::string& name, const std::string& type,
                                       double scale) {
    const auto path = bundle.pathForResource(name, type);
    if (!path) return std::nullopt;
    return fromFile(*path, scale);
}

}  // namespace platform::ui
