// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/canvas/Canvas.h"

#include <algorithm>
#include <cmath>

namespace platform::ui {

// Builds rounded rectangles, one-call rectangles and a fallback for opaque frames purely from the
// virtual drawing calls, so a back end supplies only the primitives. The rounded rectangle is
// appended to the current path, while the fill and stroke shorthands start a new path first. The
// frame fallback converts the pixels to an image and passes it to drawImage.
void Canvas::addRoundedRect(Rect r, double radius) {
    const double limit = std::min(r.width, r.height) / 2;
    // A 100 by 40 rectangle limits a radius of 30 to 20; the inner max keeps clamp's bounds
    // ordered when a side is negative.
    radius = std::isfinite(radius) ? std::clamp(radius, 0.0, std::max(0.0, limit)) : 0.0;
    if (radius <= 0) {
        addRect(r);
        return;
    }
    constexpr double kHalfPi = M_PI / 2;
    moveTo({r.minX() + radius, r.minY()});
    addArc({r.maxX() - radius, r.minY() + radius}, radius, -kHalfPi, 0, true);
    addArc({r.maxX() - radius, r.maxY() - radius}, radius, 0, kHalfPi, true);
    addArc({r.minX() + radius, r.maxY() - radius}, radius, kHalfPi, M_PI, true);
    addArc({r.minX() + radius, r.minY() + radius}, radius, M_PI, 3 * kHalfPi, true);
    closePath();
}

void Canvas::fillRect(Rect r) {
    beginPath();
    addRect(r);
    fillPath();
}

void Canvas::drawOpaqueFrame(const OpaqueFrame& frame, Rect r) {
    if (!frame.bgra || frame.width == 0 || frame.height == 0 || frame.rowBytes < size_t(frame.width) * 4) return;
    gpu::ImageRGBA image;
    image.width = frame.width;
    image.height = frame.height;
    image.pixels.resize(size_t(frame.width) * frame.height * 4);
    for (uint32_t y = 0; y < frame.height; ++y) {
        const uint8_t* src = frame.bgra + size_t(y) * frame.rowBytes;
        uint8_t* dst = image.pixels.data() + size_t(y) * frame.width * 4;
        for (uint32_t x = 0; x < frame.width; ++x, src += 4, dst += 4) {
            dst[0] = src[2];
            dst[1] = src[1];
            dst[2] = src[0];
            // The source's fourth byte is ignored, so the image is opaque whatever it held.
            dst[3] = 255;
        }
    }
    drawImage(image, r);
}

void Canvas::strokeRect(Rect r) {
    beginPath();
    addRect(r);
    strokePath();
}

}  // namespace platform::ui
