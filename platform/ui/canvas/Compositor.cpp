// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/canvas/Compositor.h"

#include <algorithm>
#include <cmath>
#include <cstring>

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
    // An opaque view without a shadow draws straight onto the canvas. Otherwise the layer stays
    // open until after the border, so background, contents, subviews and border fade and cast the
    // shadow as one.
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

    // Holds the clip for the contents and subviews only; the matching restore comes before the
    // border, which is therefore drawn unclipped.
    canvas.save();
    if (view.clipsToBounds()) {
        canvas.beginPath();
        canvas.addRoundedRect(bounds, radius);
        canvas.clipToPath();
    }
    // A frame takes precedence: the picture is asked for only when there is no frame.
    if (const auto frame = view.contentsFrame())
        canvas.drawOpaqueFrame(*frame, bounds);
    else if (const auto picture = view.contentsImage())
        canvas.drawImage(*picture, bounds);
    // Keeps whatever transform, clip or colours the view's own drawing sets from reaching its
    // subviews.
    canvas.save();
    view.draw(canvas, bounds);
    canvas.restore();
    // A copy: drawing must not be disturbed by a view that changes the tree while drawn.
    const std::vector<std::shared_ptr<ViewNode>> subviews = view.subviews();
    // Recurses through drawView, which places each child by its own frame within this view's
    // coordinates; later children cover earlier ones.
    for (const auto& child : subviews) drawView(canvas, *child);
    canvas.restore();

    const double width = view.borderWidth();
    if (width > 0 && view.borderColor().alpha > 0) {
        // The border lies inside the bounds.
        const double half = std::min({width, bounds.width, bounds.height}) / 2;
        canvas.setStrokeColor(view.borderColor());
        canvas.setLineWidth(width);
        canvas.beginPath();
        // The stroke is centred on its path, so the path is inset by half the width: a border of 4
        // on a 100 by 50 view follows a 96 by 46 path at (2, 2). With a corner radius of 8 the
        // path's radius is 6, which puts the stroke's outer edge back at 8. Limiting half by the
        // sides keeps the inset size from going negative.
        canvas.addRoundedRect(Rect{{half, half}, bounds.width - 2 * half, bounds.height - 2 * half},
                              std::max(0.0, radius - half));
        canvas.strokePath();
    }
    if (layer) canvas.endLayer();
}

// A canvas that draws nothing and hashes every call with its arguments: two drawings of one
// signature put the same pixels down.
class SignatureCanvas final : public Canvas {
public:
    uint64_t signature() const { return h_; }

    // Every operation hashes its own number before its arguments, so calls with equal arguments,
    // such as moveTo and lineTo, still differ. A new call needs an unused number.
    void save() override { op(1); }
    void restore() override { op(2); }
    void setFillColor(Color c) override { colour(3, c); }
    void setStrokeColor(Color c) override { colour(4, c); }
    void setLineWidth(double width) override { op(5, width); }
    void beginPath() override { op(6); }
    void moveTo(Point p) override { op(7, p.x, p.y); }
    void lineTo(Point p) override { op(8, p.x, p.y); }
    void addRect(Rect r) override { rect(9, r); }
    void addArc(Point centre, double radius, double startAngle, double endAngle, bool clockwise) override {
        op(10, centre.x, centre.y, radius, startAngle, endAngle, clockwise ? 1.0 : 0.0);
    }
    void curveTo(Point c1, Point c2, Point p) override { op(11, c1.x, c1.y, c2.x, c2.y, p.x, p.y); }
    void closePath() override { op(12); }
    void fillPath() override { op(13); }
    void fillPathEvenOdd() override { op(14); }
    void strokePath() override { op(15); }
    void clipToPath() override { op(16); }
    void clipToRect(Rect r) override { rect(17, r); }
    void translate(double dx, double dy) override { op(18, dx, dy); }
    void scale(double sx, double sy) override { op(19, sx, sy); }
    void concatTransform(const AffineTransform& t) override { op(20, t.a, t.b, t.c, t.d, t.tx, t.ty); }
    void drawText(const std::string& text, const Font& font, Color c, Rect r, TextAlignment alignment,
                  int lines) override {
        rect(21, r);
        colour(22, c);
        op(23, font.pointSize(), double(int(alignment)), double(lines));
        bytes(text.data(), text.size());
        bytes(font.name().data(), font.name().size());
        bytes(font.faceDescription().data(), font.faceDescription().size());
    }
    void drawImage(const gpu::ImageRGBA& image, Rect r) override {
        rect(24, r);
        op(25, double(image.width), double(image.height));
        bytes(image.pixels.data(), image.pixels.size());
    }
    void drawOpaqueFrame(const OpaqueFrame& frame, Rect r) override {
        rect(26, r);
        op(27, double(frame.width), double(frame.height));
        // The pixels are not read, so a change in them shows only through the id, the generation
        // or the address.
        word(frame.id);
        word(frame.generation);
        word(reinterpret_cast<uintptr_t>(frame.bgra));
    }
    void beginLayer(double opacity, std::optional<Shadow> shadow) override {
        op(28, opacity);
        if (shadow) {
            colour(29, shadow->colour);
            op(30, shadow->offset.x, shadow->offset.y, shadow->radius);
        }
    }
    void endLayer() override { op(31); }

private:
    // Mixes one word into the running hash. The previous value takes part, so the order of calls
    // counts as well as their content.
    void word(uint64_t v) {
        h_ ^= v + 0x9E3779B97F4A7C15ull + (h_ << 6) + (h_ >> 2);
        h_ *= 0xBF58476D1CE4E5B9ull;
        h_ ^= h_ >> 31;
    }
    // Hashes the bit pattern rather than the numeric value: 0.0 and -0.0 count as different, which
    // costs at most a needless redraw.
    void number(double d) {
        uint64_t b;
        std::memcpy(&b, &d, sizeof b);
        word(b);
    }
    template <typename... D>
    void op(uint64_t kind, D... values) {
        word(kind);
        (number(double(values)), ...);
    }
    void rect(uint64_t kind, Rect r) { op(kind, r.origin.x, r.origin.y, r.width, r.height); }
    void colour(uint64_t kind, Color c) { op(kind, c.red, c.green, c.blue, c.alpha); }
    // The length goes in first, so neighbouring strings cannot trade characters unnoticed: "ab"
    // then "c" differs from "a" then "bc". Eleven bytes make one full word and a zero-padded tail
    // of three; memcpy allows unaligned data.
    void bytes(const void* data, size_t n) {
        const auto* p = static_cast<const uint8_t*>(data);
        word(n);
        size_t i = 0;
        for (; i + 8 <= n; i += 8) {
            uint64_t w;
            std::memcpy(&w, p + i, 8);
            word(w);
        }
        uint64_t tail = 0;
        if (i < n) std::memcpy(&tail, p + i, n - i);
        word(tail);
    }
    uint64_t h_ = 0x6A09E667F3BCC908ull;
};

}  // namespace

void drawView(Canvas& canvas, ViewNode& view) {
    if (!visible(view)) return;
    const Rect frame = view.presentationFrame();
    const AffineTransform transform = view.presentationTransform();
    canvas.save();
    canvas.translate(frame.origin.x, frame.origin.y);
    // Applies the transform about the frame's centre: for a 100 by 40 frame the origin moves to
    // (50, 20), the transform acts there, and the last translate moves back to the top left
    // corner.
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
    // Written as a negated conjunction so that a NaN size fails too. Truncation drops partial
    // pixels: 100.5 points at scale 1.5 is 150.75, giving 150.
    if (!(w >= 1 && h >= 1 && w <= kMaxLabelPixels && h <= kMaxLabelPixels)) return std::nullopt;
    view.layoutIfNeeded();
    CairoCanvas canvas(uint32_t(w), uint32_t(h), scale);
    if (!canvas.isValid()) return std::nullopt;
    drawViewContents(canvas, view);
    return canvas.image();
}

// Defined here, where CairoCanvas is a complete type, because the unique_ptr member must be able
// to delete it.
WindowCompositor::WindowCompositor() = default;
WindowCompositor::~WindowCompositor() = default;

// Draws the tree first into a hash and then, only if that or the size or scale differs, into the
// pixels. A redraw therefore calls each visible view's draw twice, and views should draw the same
// both times for the stored signature to match the picture.
bool WindowCompositor::update(ViewNode& view, double scale, bool force) {
    if (!std::isfinite(scale) || scale <= 0) return false;
    const Rect bounds = view.bounds();
    const double w = std::trunc(bounds.width * scale), h = std::trunc(bounds.height * scale);
    if (!(w >= 1 && h >= 1 && w <= kMaxLabelPixels && h <= kMaxLabelPixels)) {
        // Dropping the canvas makes the accessors report null and zero, and forces a redraw once
        // the size is usable again.
        canvas_.reset();
        return false;
    }
    // Layout has to precede the hashing pass, or the signature would describe the old arrangement.
    view.layoutIfNeeded();
    SignatureCanvas signature;
    signature.scale(scale, scale);
    drawViewContents(signature, view);
    const bool sameSize = canvas_ && canvas_->width() == uint32_t(w) && canvas_->height() == uint32_t(h);
    if (!force && sameSize && scale == scale_ && signature.signature() == signature_) return false;
    if (sameSize) {
        // The same size reuses the existing canvas, cleared; any other size needs a new one, so
        // pointers from pixels() should be fetched again after an update.
        canvas_->reset(scale);
    } else {
        canvas_ = std::make_unique<CairoCanvas>(uint32_t(w), uint32_t(h), scale);
        if (!canvas_->isValid()) {
            canvas_.reset();
            return false;
        }
    }
    drawViewContents(*canvas_, view);
    // Stored only once the drawing is done, so an early return never records a signature for a
    // picture that was not drawn.
    signature_ = signature.signature();
    scale_ = scale;
    return true;
}

const uint32_t* WindowCompositor::pixels() const { return canvas_ ? canvas_->pixels() : nullptr; }
uint32_t WindowCompositor::width() const { return canvas_ ? canvas_->width() : 0; }
uint32_t WindowCompositor::height() const { return canvas_ ? canvas_->height() : 0; }
size_t WindowCompositor::stride() const { return canvas_ ? canvas_->stride() : 0; }

std::optional<gpu::ImageRGBA> WindowCompositor::image() const {
    if (!canvas_) return std::nullopt;
    gpu::ImageRGBA image = canvas_->image();
    // Flattens the returned copy; the kept canvas retains its transparency.
    gpu::flattenOntoBlack(image);
    return image;
}

}  // namespace platform::ui
