#include "ui/canvas/Compositor.h"

#include <algorithm>
#include <cmath>

#include "ui/canvas/CairoCanvas.h"

namespace platform::ui {

namespace {

// Drawn from the presentation values: what running animations show now.
bool visible(const ViewNode& view) { return !view.isHidden() && view.presentationAlpha() > 0; }

std::optional<Shadow> shadowOf(const ViewNode& view) {
    const Color c = view.shadowColor();
    if (view.clipsToBounds() || view.shadowOpacity() <= 0 || c.alpha <= 0) return std::nullopt;
    return Shadow{{c.red, c.green, c.blue, c.alpha * view.shadowOpacity()}, view.shadowOffset(), view.shadowRadius()};
}

void drawInBounds(Canvas& canvas, ViewNode& view) {
    const auto shadow = shadowOf(view);
    const double alpha = view.presentationAlpha();
    const bool layer = alpha < 1 || shadow;
    if (layer) canvas.beginLayer(alpha, shadow);
    const Rect bounds = view.presentationBounds();
    const double radius = view.cornerRadius();

    if (const auto background = view.presentationBackgroundColor(); background && background->alpha > 0) {
        canvas.setFillColor(*background);
        canvas.beginPath();
        canvas.addRoundedRect(bounds, radius);
        canvas.fillPath();
    }

    canvas.save();
    if (view.clipsToBounds()) {
        canvas.beginPath();
        canvas.addRoundedRect(bounds, radius);
        canvas.clipToPath();
    }
    if (const auto picture = view.contentsImage()) canvas.drawImage(*picture, bounds);
    canvas.save();
    view.draw(canvas, bounds);
    canvas.restore();
    // A copy: drawing must not be disturbed by a view that changes the tree while drawn.
    const std::vector<std::shared_ptr<ViewNode>> subviews = view.subviews();
    for (const auto& child : subviews) drawView(canvas, *child);
    canvas.restore();

    const double width = view.borderWidth();
    if (width > 0 && view.borderColor().alpha > 0) {
        // The border lies inside the bounds.
        const double half = std::min({width, bounds.width, bounds.height}) / 2;
        canvas.setStrokeColor(view.borderColor());
        canvas.setLineWidth(width);
        canvas.beginPath();
        canvas.addRoundedRect(Rect{{half, half}, bounds.width - 2 * half, bounds.height - 2 * half},
                              std::max(0.0, radius - half));
        canvas.strokePath();
    }
    if (layer) canvas.endLayer();
}

}  // namespace

void drawView(Canvas& canvas, ViewNode& view) {
    if (!visible(view)) return;
    const Rect frame = view.presentationFrame();
    const AffineTransform transform = view.presentationTransform();
    canvas.save();
    canvas.translate(frame.origin.x, frame.origin.y);
    if (!transform.isIdentity()) {
        canvas.translate(frame.width / 2, frame.height / 2);
        canvas.concatTransform(transform);
        canvas.translate(-frame.width / 2, -frame.height / 2);
    }
    drawInBounds(canvas, view);
    canvas.restore();
}

void drawViewContents(Canvas& canvas, ViewNode& view) {
    if (!visible(view)) return;
    canvas.save();
    drawInBounds(canvas, view);
    canvas.restore();
}

std::optional<gpu::ImageRGBA> renderView(ViewNode& view, double scale) {
    if (!std::isfinite(scale) || scale <= 0) return std::nullopt;
    const Rect bounds = view.bounds();
    const double w = std::trunc(bounds.width * scale), h = std::trunc(bounds.height * scale);
    if (!(w >= 1 && h >= 1 && w <= kMaxLabelPixels && h <= kMaxLabelPixels)) return std::nullopt;
    view.layoutIfNeeded();
    CairoCanvas canvas(uint32_t(w), uint32_t(h), scale);
    if (!canvas.isValid()) return std::nullopt;
    drawViewContents(canvas, view);
    return canvas.image();
}

}  // namespace platform::ui
