// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The compositor: draws a view tree through a canvas. Per view, back to front: the shadow (cast
// by everything below), the background (with rounded corners), then, clipped to the rounded
// bounds when the view clips, its ready picture, its own drawing and its subviews in order, and
// last the border on top. Hidden views and views of alpha 0 are skipped with their subtrees; a view
// of partial alpha is drawn as one layer at that opacity, so overlapping subviews do not show
// through each other. Frames, alphas, transforms and background colours are the presentation
// values: where running animations have got to.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>

#include "gpu/Image.h"
#include "ui/canvas/Canvas.h"
#include "ui/views/ViewNode.h"

namespace platform::ui {

// Draws `view` with its subtree in its superview's coordinates (placed by its frame and transform).
void drawView(Canvas& canvas, ViewNode& view);
// Draws `view` with its subtree in its own bounds' coordinates, whatever its frame and transform:
// a window's root view, or a snapshot of one view.
void drawViewContents(Canvas& canvas, ViewNode& view);

// Lays the tree out (layoutIfNeeded) and draws it with drawViewContents into a transparent image
// of trunc(width * scale) by trunc(height * scale) pixels; none when that size is empty or larger
// than kMaxLabelPixels a side, or the scale is not positive and finite.
std::optional<gpu::ImageRGBA> renderView(ViewNode& view, double scale = 1.0);

class CairoCanvas;

// A window's picture kept from frame to frame: the tree is drawn again only when it would draw
// something else than the last time (every drawing call is compared, a GPU view's frame by its id
// and generation, so an unchanged panel is not even read), into the same pixels. The pixels are
// Cairo's premultiplied ARGB32 words: over black (alpha ignored) they are exactly what renderView
// followed by gpu::flattenOntoBlack gives.
class WindowCompositor {
public:
    WindowCompositor();
    ~WindowCompositor();
    WindowCompositor(const WindowCompositor&) = delete;
    WindowCompositor& operator=(const WindowCompositor&) = delete;

    // Lays the tree out and draws it at `scale` when what it draws changed since the last update
    // (or always with `force`); true when the pixels were drawn again. False, with no pixels, where
    // renderView gives no image.
    bool update(ViewNode& view, double scale, bool force = false);
    // The last drawing: width() x height() pixels, rows stride() bytes apart; null before any.
    const uint32_t* pixels() const;
    uint32_t width() const;
    uint32_t height() const;
    size_t stride() const;
    // The picture as renderView and gpu::flattenOntoBlack give it (straight RGBA, opaque).
    std::optional<gpu::ImageRGBA> image() const;

private:
    std::unique_ptr<CairoCanvas> canvas_;
    uint64_t signature_ = 0;
    double scale_ = 0;
};

}  // namespace platform::ui
