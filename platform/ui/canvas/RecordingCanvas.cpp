// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/canvas/RecordingCanvas.h"

#include <algorithm>
#include <cmath>

namespace platform::ui {

// Turns drawing calls into a list of RecordedOp values instead of pixels. Path calls collect
// elements in path_, and a later fill, stroke or clip moves them into its operation together with
// the colour or width then in force. State changes such as colours and transforms are not listed
// themselves; they show only in the operations recorded after them. save and beginLayer push onto
// one shared stack, so restore and endLayer have to be nested properly.
std::vector<RecordedOp> RecordingCanvas::ops(CanvasOp kind) const {
    std::vector<RecordedOp> out;
    std::copy_if(ops_.begin(), ops_.end(), std::back_inserter(out), [kind](const RecordedOp& o) { return o.kind == kind; });
    return out;
}

// Stamps the current transform on the operation; the caller adds the other fields its kind needs.
// Calling it before or after a state change therefore decides which transform is recorded.
RecordedOp RecordingCanvas::op(CanvasOp kind) const {
    RecordedOp o;
    o.kind = kind;
    o.transform = state_.transform;
    return o;
}

void RecordingCanvas::save() {
    saved_.push_back(state_);
    // Marks an ordinary save, which restore may pop, unlike the entry beginLayer pushes.
    saved_.back().layer = false;
    ops_.push_back(op(CanvasOp::save));
}

void RecordingCanvas::restore() {
    // A restore without a save is ignored, and one inside a layer cannot pop past the layer's
    // start. Nothing is recorded then.
    if (saved_.empty() || saved_.back().layer) return;
    state_ = saved_.back();
    saved_.pop_back();
    // Recorded after the state is back, so the operation carries the restored transform.
    ops_.push_back(op(CanvasOp::restore));
}

void RecordingCanvas::setLineWidth(double width) {
    // NaN and infinite widths become 0, as do negative ones: -3 is kept as 0.
    state_.lineWidth = std::isfinite(width) ? std::max(0.0, width) : 0.0;
}

void RecordingCanvas::moveTo(Point p) {
    PathElement e;
    e.kind = PathElement::Kind::moveTo;
    e.point = p;
    path_.push_back(e);
}

void RecordingCanvas::lineTo(Point p) {
    PathElement e;
    e.kind = PathElement::Kind::lineTo;
    e.point = p;
    path_.push_back(e);
}

void RecordingCanvas::addRect(Rect r) {
    PathElement e;
    e.kind = PathElement::Kind::rect;
    e.rect = r;
    path_.push_back(e);
}

void RecordingCanvas::addArc(Point centre, double radius, double startAngle, double endAngle, bool clockwise) {
    PathElement e;
    e.kind = PathElement::Kind::arc;
    e.point = centre;
    e.radius = radius;
    e.startAngle = startAngle;
    e.endAngle = endAngle;
    e.clockwise = clockwise;
    path_.push_back(e);
}

void RecordingCanvas::curveTo(Point control1, Point control2, Point p) {
    PathElement e;
    e.kind = PathElement::Kind::curveTo;
    e.control1 = control1;
    e.control2 = control2;
    e.point = p;
    path_.push_back(e);
}

void RecordingCanvas::fillPathEvenOdd() {
    RecordedOp o = op(CanvasOp::fill);
    o.path = std::move(path_);
    o.colour = state_.fill;
    o.evenOdd = true;
    ops_.push_back(std::move(o));
}

void RecordingCanvas::closePath() {
    PathElement e;
    e.kind = PathElement::Kind::close;
    path_.push_back(e);
}

void RecordingCanvas::fillPath() {
    RecordedOp o = op(CanvasOp::fill);
    o.path = std::move(path_);
    o.colour = state_.fill;
    ops_.push_back(std::move(o));
    path_.clear();
}

void RecordingCanvas::strokePath() {
    RecordedOp o = op(CanvasOp::stroke);
    o.path = std::move(path_);
    o.colour = state_.stroke;
    o.lineWidth = state_.lineWidth;
    ops_.push_back(std::move(o));
    path_.clear();
}

void RecordingCanvas::clipToPath() {
    RecordedOp o = op(CanvasOp::clip);
    o.path = std::move(path_);
    ops_.push_back(std::move(o));
    path_.clear();
}

void RecordingCanvas::clipToRect(Rect r) {
    // The rectangle goes straight into the operation, so a path being built in path_ stays as it
    // is.
    RecordedOp o = op(CanvasOp::clip);
    PathElement e;
    e.kind = PathElement::Kind::rect;
    e.rect = r;
    o.path.push_back(e);
    o.rect = r;
    ops_.push_back(std::move(o));
}

void RecordingCanvas::translate(double dx, double dy) {
    concatTransform(AffineTransform::translation(dx, dy));
}

// A zero factor leaves no inverse, so concatTransform drops the call and the transform stays.
void RecordingCanvas::scale(double sx, double sy) { concatTransform(AffineTransform::scale(sx, sy)); }

void RecordingCanvas::concatTransform(const AffineTransform& t) {
    // As the pixel back end: a transform without an inverse is refused.
    if (!t.inverted()) return;
    // The order matters: the new transform is the receiver and the current one the argument, and
    // swapping them changes the result once translations and scales are mixed.
    state_.transform = t.concatenated(state_.transform);
}

void RecordingCanvas::drawText(const std::string& text, const Font& font, Color colour, Rect r, TextAlignment alignment,
                               int lines) {
    RecordedOp o = op(CanvasOp::text);
    o.text = text;
    o.font = font;
    o.colour = colour;
    o.rect = r;
    o.alignment = alignment;
    o.lines = lines;
    ops_.push_back(std::move(o));
}

void RecordingCanvas::drawImage(const gpu::ImageRGBA& image, Rect r) {
    // Only the image's dimensions are kept, so the recording neither copies the pixels nor depends
    // on their lifetime.
    RecordedOp o = op(CanvasOp::image);
    o.rect = r;
    o.imageWidth = image.width;
    o.imageHeight = image.height;
    ops_.push_back(std::move(o));
}

void RecordingCanvas::beginLayer(double opacity, std::optional<Shadow> shadow) {
    RecordedOp o = op(CanvasOp::beginLayer);
    o.opacity = opacity;
    o.shadow = shadow;
    ops_.push_back(std::move(o));
    saved_.push_back(state_);
    saved_.back().layer = true;
}

void RecordingCanvas::endLayer() {
    // Searches from the top of the stack for the innermost open layer; without one the call does
    // nothing. Saves left open inside the layer are then restored one by one, each recording its
    // own restore.
    const auto layer = std::find_if(saved_.rbegin(), saved_.rend(), [](const State& s) { return s.layer; });
    if (layer == saved_.rend()) return;
    while (!saved_.back().layer) restore();
    state_ = saved_.back();
    // The saved copy carries the layer mark, which belongs to the stack entry and not to the
    // current state.
    state_.layer = false;
    saved_.pop_back();
    ops_.push_back(op(CanvasOp::endLayer));
}

}  // namespace platform::ui
