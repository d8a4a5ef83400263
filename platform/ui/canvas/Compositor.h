#pragma once
// The compositor: draws a view tree through a canvas. Per view, back to front: the shadow (cast
// by everything below), the background (with rounded corners), then, clipped to the rounded
// bounds when the view clips, its ready picture, its own drawing and its subviews in order, and
// last the border on top. Hidden views and views of alpha 0 are skipped with their subtrees; a view
// of partial alpha is drawn as one layer at that opacity, so overlapping subviews do not show
// through each other. Frames, alphas, transforms and background colours are the presentation
// values: where running animations have got to.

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

}  // namespace platform::ui
