// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/canvas/CairoCanvas.h"

#include <cairo.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

namespace platform::ui {

namespace {

// A value that is not finite counts as 0, so positive infinity gives 0 rather than 1. Cairo gets
// components from 0 to 1 whatever the caller passes.
double channel(double v) { return std::isfinite(v) ? std::clamp(v, 0.0, 1.0) : 0.0; }

// Guards the path and drawing calls: a point or rectangle with a NaN or infinite coordinate is
// dropped before Cairo sees it.
bool finite(Point p) { return std::isfinite(p.x) && std::isfinite(p.y); }
bool finite(Rect r) { return finite(r.origin) && std::isfinite(r.width) && std::isfinite(r.height); }

void setSource(cairo_t* cr, Color c) {
    cairo_set_source_rgba(cr, channel(c.red), channel(c.green), channel(c.blue), channel(c.alpha));
}

// Runs `draw` with a path of its own, keeping the caller's path.
template <typename F>
void withOwnPath(cairo_t* cr, F&& draw) {
    // Cairo's current path is not part of what cairo_save keeps, so it is copied out and appended
    // again by hand. The copy is in user units and is read back through the matrix in force at the
    // end, so `draw` must leave the matrix as it found it.
    cairo_path_t* path = cairo_copy_path(cr);
    cairo_new_path(cr);
    draw();
    cairo_new_path(cr);
    if (path->status == CAIRO_STATUS_SUCCESS) cairo_append_path(cr, path);
    cairo_path_destroy(path);
}

// Three passes of a running-sum box blur along one line of `n` values `stride` apart (zero outside).
void boxBlurLine(float* data, int n, int stride, int radius, std::vector<float>& line) {
    // `line` keeps the input of the pass, because `data` is overwritten while the window still
    // needs the old values. With radius 1, one pass over 0, 3, 0 gives 1, 1, 1. The caller owns
    // `line` so that its memory is reused from one line to the next.
    line.resize(size_t(n));
    const float norm = 1.0f / float(2 * radius + 1);
    for (int pass = 0; pass < 3; ++pass) {
        for (int i = 0; i < n; ++i) line[size_t(i)] = data[size_t(i) * size_t(stride)];
        float sum = 0;
        // Loads the first `radius` values only. The loop below adds value `radius` at i = 0, which
        // completes the window for the first output. The bound on n covers lines shorter than the
        // radius.
        for (int i = 0; i < radius && i < n; ++i) sum += line[size_t(i)];
        for (int i = 0; i < n; ++i) {
            if (i + radius < n) sum += line[size_t(i + radius)];
            if (i - radius - 1 >= 0) sum -= line[size_t(i - radius - 1)];
            // Adding and subtracting floats can leave a sum slightly below zero where it ought to
            // be zero. A negative value would become a huge number when paintShadow turns it into
            // an unsigned pixel.
            data[size_t(i) * size_t(stride)] = std::max(0.0f, sum * norm);
        }
    }
}

}  // namespace

CairoCanvas::CairoCanvas(uint32_t widthPixels, uint32_t heightPixels, double scale) {
    // A refused size or scale returns before there is a surface or a context. The drawing methods
    // test cr_ and the reading ones test surface_, so such a canvas draws nothing and gives an
    // empty image.
    if (widthPixels == 0 || heightPixels == 0 || widthPixels > kMaxLabelPixels || heightPixels > kMaxLabelPixels ||
        !std::isfinite(scale) || scale <= 0)
        return;
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, int(widthPixels), int(heightPixels));
    // Cairo reports failure through the status of the surface it returns, not through a null
    // pointer, and that surface is still released.
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(surface);
        return;
    }
    surface_ = surface;
    cr_ = cairo_create(surface_);
    width_ = widthPixels;
    height_ = heightPixels;
    // Callers draw in units, not pixels: at scale 2 a rectangle 10 units wide covers 20 pixels.
    cairo_scale(cr_, scale, scale);
    cairo_set_fill_rule(cr_, CAIRO_FILL_RULE_WINDING);
}

// The layers are closed first: that makes cr_ the bottom context again, and it writes to the
// scratch surfaces, which therefore have to be alive until it is done.
CairoCanvas::~CairoCanvas() {
    closeLayers();
    for (cairo_surface_t* scratch : scratch_) cairo_surface_destroy(scratch);
    clearTextImages();
    if (cr_) cairo_destroy(cr_);
    if (surface_) cairo_surface_destroy(surface_);
}

// Layers left open: their contexts go, and their kept surfaces are cleared for the next use.
void CairoCanvas::closeLayers() {
    // Unwinds from the innermost layer outwards, since each scratch layer holds the context that
    // was current before it. saved_ is left alone and groups may still be open on the bottom
    // context, so this is only fit for callers that then drop that context, as reset() and the
    // destructor do.
    while (!layers_.empty()) {
        const OpenLayer open = layers_.back();
        layers_.pop_back();
        if (!open.parent) continue;  // a group: goes with the context
        cairo_destroy(cr_);
        cr_ = open.parent;
        Ink all;
        // The recorded ink is not used here. Marking it unbounded makes clearScratch wipe the
        // whole surface, so nothing of an abandoned layer shows in a later one.
        all.unbounded = true;
        clearScratch(open.scratch, all);
    }
    inks_.clear();
}

// Carries out the clear that reset() put off. It has to run before anything is drawn into or read
// from surface_: run later it would wipe the new drawing, and not run at all it would leave the
// last picture showing.
void CairoCanvas::settleClear() const {
    if (!pendingClear_) return;
    pendingClear_ = false;
    cairo_surface_flush(surface_);
    unsigned char* data = cairo_image_surface_get_data(surface_);
    const size_t stride = size_t(cairo_image_surface_get_stride(surface_));
    const PixelBox keep = opaqueBox_;
    for (uint32_t y = 0; y < height_; ++y) {
        unsigned char* row = data + size_t(y) * stride;
        if (keep.empty() || int(y) < keep.y0 || int(y) >= keep.y1) {
            std::memset(row, 0, size_t(width_) * 4);
            continue;
        }
        // A row that crosses the kept box is cleared on either side of it. With a width of 100 and
        // a box from 10 to 60, that is pixels 0 to 9 and 60 to 99. drawOpaqueFrame cuts the box to
        // the canvas, so neither length is negative.
        std::memset(row, 0, size_t(keep.x0) * 4);
        std::memset(row + size_t(keep.x1) * 4, 0, size_t(int(width_) - keep.x1) * 4);
    }
    cairo_surface_mark_dirty(surface_);
}

// Copies the picture out as RGBA bytes with straight alpha, where Cairo holds premultiplied words.
// Only surface_ is read, so what was drawn in a layer still open is not in the result.
gpu::ImageRGBA CairoCanvas::image() const {
    gpu::ImageRGBA out;
    if (!surface_) return out;
    settleClear();
    cairo_surface_flush(surface_);
    out.width = width_;
    out.height = height_;
    out.pixels.resize(size_t(width_) * height_ * 4);
    const unsigned char* data = cairo_image_surface_get_data(surface_);
    const int stride = cairo_image_surface_get_stride(surface_);
    for (uint32_t y = 0; y < height_; ++y) {
        const auto* row = reinterpret_cast<const uint32_t*>(data + size_t(y) * size_t(stride));
        uint8_t* dst = out.pixels.data() + size_t(y) * width_ * 4;
        for (uint32_t x = 0; x < width_; ++x, dst += 4) {
            const uint32_t v = row[x];
            const uint32_t a = v >> 24;
            if (a == 0) continue;  // already zero
            // Divides by alpha, rounding to nearest. A stored 64 at alpha 128 gives (16320 + 64) /
            // 128 = 128. The cap at 255 covers a colour stored larger than its alpha.
            auto unmultiply = [a](uint32_t c) { return uint8_t(std::min<uint32_t>(255, (c * 255 + a / 2) / a)); };
            dst[0] = unmultiply((v >> 16) & 0xff);
            dst[1] = unmultiply((v >> 8) & 0xff);
            dst[2] = unmultiply(v & 0xff);
            dst[3] = uint8_t(a);
        }
    }
    return out;
}

// Gives the canvas's own memory, not a copy: premultiplied ARGB words that later drawing changes
// and that end with the canvas. Null when the canvas has no surface.
const uint32_t* CairoCanvas::pixels() const {
    if (!surface_) return nullptr;
    settleClear();
    cairo_surface_flush(surface_);
    return reinterpret_cast<const uint32_t*>(cairo_image_surface_get_data(surface_));
}

// Counted in bytes, while pixels() points to 32-bit words, so the next row starts stride() / 4
// words on.
size_t CairoCanvas::stride() const { return surface_ ? size_t(cairo_image_surface_get_stride(surface_)) : 0; }

// Starts a new picture on the same surface, which spares a new allocation. A bad scale is ignored
// as a whole and leaves the old picture and state in place.
void CairoCanvas::reset(double scale) {
    if (!surface_ || !std::isfinite(scale) || scale <= 0) return;
    // Has to come before the context is destroyed: with a scratch layer open, cr_ is that layer's
    // context and the bottom one would be lost.
    closeLayers();
    if (cr_) cairo_destroy(cr_);
    // Cleared when something is drawn or read: a window whose first drawing is an opaque frame
    // copied into place needs only the rest cleared.
    pendingClear_ = true;
    // The box of the last picture must not outlive it, or the next clear would spare old pixels.
    opaqueBox_ = PixelBox{};
    cr_ = cairo_create(surface_);
    cairo_scale(cr_, scale, scale);
    cairo_set_fill_rule(cr_, CAIRO_FILL_RULE_WINDING);
    state_ = State{};
    saved_.clear();
    inks_.clear();
    // Texts not drawn since the last reset are gone from the picture: their images go too.
    for (auto it = textImages_.begin(); it != textImages_.end();) {
        // An entry drawn since the last reset carries the present textFrame_. With textFrame_ at
        // 5, an entry marked 5 stays and one marked 4 goes. The number then becomes 6, so the
        // survivor has to be drawn again to outlast the next reset.
        if (it->second.frame == textFrame_) {
            ++it;
            continue;
        }
        if (it->second.surface) cairo_surface_destroy(it->second.surface);
        it = textImages_.erase(it);
    }
    ++textFrame_;
}

void CairoCanvas::save() {
    if (!cr_) return;
    saved_.push_back(state_);
    // Marks the entry as a plain save, so that restore() may pop it and endLayer() does not take
    // it for the start of a layer.
    saved_.back().layer = false;
    cairo_save(cr_);
}

void CairoCanvas::restore() {
    // Stops at the start of a layer. A surplus restore inside one does nothing, as the matching
    // Cairo save belongs outside the layer and popping it here would put saved_ and Cairo's own
    // stack out of step.
    if (!cr_ || saved_.empty() || saved_.back().layer) return;
    state_ = saved_.back();
    saved_.pop_back();
    cairo_restore(cr_);
}

void CairoCanvas::setFillColor(Color colour) { state_.fill = colour; }
void CairoCanvas::setStrokeColor(Color colour) { state_.stroke = colour; }
// A width that is negative or not finite becomes 0, which strokePath takes as nothing to draw.
void CairoCanvas::setLineWidth(double width) { state_.lineWidth = std::isfinite(width) ? std::max(0.0, width) : 0.0; }

void CairoCanvas::beginPath() {
    if (cr_) cairo_new_path(cr_);
}

// A point that is not finite is left out and the path goes on from the last good one.
void CairoCanvas::moveTo(Point p) {
    if (cr_ && finite(p)) cairo_move_to(cr_, p.x, p.y);
}

void CairoCanvas::lineTo(Point p) {
    if (cr_ && finite(p)) cairo_line_to(cr_, p.x, p.y);
}

void CairoCanvas::addRect(Rect r) {
    if (cr_ && finite(r)) cairo_rectangle(cr_, r.origin.x, r.origin.y, r.width, r.height);
}

void CairoCanvas::addArc(Point centre, double radius, double startAngle, double endAngle, bool clockwise) {
    // Cairo joins the current point, if there is one, to the start of the arc with a straight
    // line. It also adds or takes away full turns to make the end angle follow the start, so a
    // clockwise arc from 3π/2 to 0 is a quarter turn.
    if (!cr_ || !finite(centre) || !std::isfinite(radius) || radius < 0 || !std::isfinite(startAngle) ||
        !std::isfinite(endAngle))
        return;
    // Angles grow clockwise on a screen whose y axis points down.
    if (clockwise)
        cairo_arc(cr_, centre.x, centre.y, radius, startAngle, endAngle);
    else
        cairo_arc_negative(cr_, centre.x, centre.y, radius, startAngle, endAngle);
}

void CairoCanvas::curveTo(Point control1, Point control2, Point p) {
    if (cr_ && finite(control1) && finite(control2) && finite(p))
        cairo_curve_to(cr_, control1.x, control1.y, control2.x, control2.y, p.x, p.y);
}

void CairoCanvas::closePath() {
    if (cr_) cairo_close_path(cr_);
}

// Widens the innermost open layer's record of where it was drawn on, in device pixels. paintLayer
// and clearScratch trust this box, so each drawing step has to report at least the area it
// touches. Too large only costs time; too small would lose pixels or leave them behind.
void CairoCanvas::noteDeviceInk(Ink box) {
    if (inks_.empty()) return;
    Ink& ink = inks_.back();
    if (box.unbounded || !std::isfinite(box.x0) || !std::isfinite(box.y0) || !std::isfinite(box.x1) ||
        !std::isfinite(box.y1)) {
        // Once unbounded, a layer stays so: it is then painted and cleared as a whole, which is
        // right wherever the drawing went.
        ink.unbounded = true;
        return;
    }
    if (!box.any) return;
    if (!ink.any) {
        ink.x0 = box.x0, ink.y0 = box.y0, ink.x1 = box.x1, ink.y1 = box.y1;
        ink.any = true;
        return;
    }
    ink.x0 = std::min(ink.x0, box.x0), ink.y0 = std::min(ink.y0, box.y0);
    ink.x1 = std::max(ink.x1, box.x1), ink.y1 = std::max(ink.y1, box.y1);
}

// Takes a box in user units and records the device box around it. Without an open layer nothing is
// tracked.
void CairoCanvas::noteInk(double x0, double y0, double x1, double y1) {
    if (inks_.empty()) return;
    double xs[4] = {x0, x1, x0, x1}, ys[4] = {y0, y0, y1, y1};
    Ink box;
    box.any = true;
    // All four corners are needed once the matrix turns. A square from (0, 0) to (10, 10) turned
    // by 45 degrees has both of those corners at x = 0, while the other two reach about 7 to
    // either side.
    for (int i = 0; i < 4; ++i) {
        cairo_user_to_device(cr_, &xs[i], &ys[i]);
        box.x0 = i ? std::min(box.x0, xs[i]) : xs[i], box.y0 = i ? std::min(box.y0, ys[i]) : ys[i];
        box.x1 = i ? std::max(box.x1, xs[i]) : xs[i], box.y1 = i ? std::max(box.y1, ys[i]) : ys[i];
    }
    // Antialiased edges and filtered images reach into the next pixel at most.
    box.x0 -= 2, box.y0 -= 2, box.x1 += 2, box.y1 += 2;
    noteDeviceInk(box);
}

void CairoCanvas::fillPath() {
    if (!cr_) return;
    settleClear();
    setSource(cr_, state_.fill);
    if (!inks_.empty()) {
        double x0, y0, x1, y1;
        // Measured before the fill, because cairo_fill uses up the path.
        cairo_fill_extents(cr_, &x0, &y0, &x1, &y1);
        noteInk(x0, y0, x1, y1);
    }
    cairo_fill(cr_);
}

void CairoCanvas::fillPathEvenOdd() {
    if (!cr_) return;
    settleClear();
    setSource(cr_, state_.fill);
    // Set before the extents are taken, so that they are measured under the same rule as the fill.
    cairo_set_fill_rule(cr_, CAIRO_FILL_RULE_EVEN_ODD);
    if (!inks_.empty()) {
        double x0, y0, x1, y1;
        cairo_fill_extents(cr_, &x0, &y0, &x1, &y1);
        noteInk(x0, y0, x1, y1);
    }
    cairo_fill(cr_);
    // The other fills and the clips count on the winding rule, so it does not stay changed after
    // this call.
    cairo_set_fill_rule(cr_, CAIRO_FILL_RULE_WINDING);
}

void CairoCanvas::strokePath() {
    if (!cr_) return;
    if (state_.lineWidth <= 0) {
        // Nothing is drawn, but the path is still used up, as a real stroke would do. Otherwise it
        // would run on into the next shape.
        cairo_new_path(cr_);
        return;
    }
    settleClear();
    setSource(cr_, state_.stroke);
    cairo_set_line_width(cr_, state_.lineWidth);
    if (!inks_.empty()) {
        double x0, y0, x1, y1;
        // The extents depend on the line width, so this comes after the width is set.
        cairo_stroke_extents(cr_, &x0, &y0, &x1, &y1);
        noteInk(x0, y0, x1, y1);
    }
    cairo_stroke(cr_);
}

void CairoCanvas::clipToPath() {
    // The clip can only shrink, and the path is used up. A save() before and a restore() after
    // bring the wider clip back.
    if (cr_) cairo_clip(cr_);
}

void CairoCanvas::clipToRect(Rect r) {
    if (!cr_ || !finite(r)) return;
    withOwnPath(cr_, [&] {
        // A negative width or height counts as 0, which makes an empty clip that shuts out all
        // later drawing until it is restored.
        cairo_rectangle(cr_, r.origin.x, r.origin.y, std::max(0.0, r.width), std::max(0.0, r.height));
        cairo_clip(cr_);
    });
}

void CairoCanvas::translate(double dx, double dy) {
    if (cr_ && std::isfinite(dx) && std::isfinite(dy)) cairo_translate(cr_, dx, dy);
}

void CairoCanvas::scale(double sx, double sy) {
    // A singular matrix would put the context in an error state for good.
    if (cr_ && std::isfinite(sx) && std::isfinite(sy) && sx != 0 && sy != 0) cairo_scale(cr_, sx, sy);
}

void CairoCanvas::concatTransform(const AffineTransform& t) {
    // The inverse itself is not used; asking for it tells whether there is one. A singular matrix
    // is skipped for the reason given in scale().
    if (!cr_ || !t.inverted()) return;
    cairo_matrix_t m;
    // Cairo's matrix takes its six values in the same order as AffineTransform. Points go through
    // `t` first and then through the matrix already in force.
    cairo_matrix_init(&m, t.a, t.b, t.c, t.d, t.tx, t.ty);
    cairo_transform(cr_, &m);
}

// The longer of the two unit vectors after the matrix, so a scale of 2 across and 3 down gives 3,
// and a rotation changes nothing. Needs a context, which its callers have checked for.
double CairoCanvas::deviceScale() const {
    double ux = 1, uy = 0, vx = 0, vy = 1;
    cairo_user_to_device_distance(cr_, &ux, &uy);
    cairo_user_to_device_distance(cr_, &vx, &vy);
    return std::max(std::hypot(ux, uy), std::hypot(vx, vy));
}

// Renders the text once into an image, keeps it under a key made of all that shapes it, and paints
// that image on later calls.
void CairoCanvas::drawText(const std::string& text, const Font& font, Color colour, Rect r, TextAlignment alignment,
                           int lines) {
    if (!cr_ || text.empty() || !finite(r) || r.width <= 0 || r.height <= 0) return;
    // Rasterised at the pixel density it lands on, so glyphs are not stretched.
    const double s = deviceScale();
    // The same text in the same box at the same density is the same picture: a window draws its
    // labels every frame, and laying them out again with Pango cost more than drawing them.
    std::string key;
    auto add = [&key](const void* p, size_t n) { key.append(static_cast<const char*>(p), n); };
    for (const std::string* part : {&text, &font.name(), &font.faceDescription()}) {
        // The length goes before each string, so that two neighbours cannot run together: "ab"
        // with "c" and "a" with "bc" get different keys.
        const size_t n = part->size();
        add(&n, sizeof n);
        key += *part;
    }
    // The size of the box is part of the key but its origin is not, so a text that only moves
    // keeps its image. The numbers go in as raw bytes, so the smallest change in one makes a new
    // entry.
    for (const double v : {font.pointSize(), colour.red, colour.green, colour.blue, colour.alpha, r.width, r.height, s})
        add(&v, sizeof v);
    const int settings[2] = {int(alignment), lines};
    add(settings, sizeof settings);
    auto found = textImages_.find(key);
    if (found == textImages_.end()) {
        // A full store is emptied entirely rather than trimmed. Texts still in use are simply
        // rendered again when next drawn.
        if (textImages_.size() >= kMaxTextImages) clearTextImages();
        Label label;
        label.setSize(r.width, r.height);
        label.setText(text);
        label.setFont(font);
        label.setTextColor(colour);
        label.setTextAlignment(alignment);
        label.setNumberOfLines(lines);
        TextImage entry;
        // When rendering fails the entry is kept with a null surface, so the same text is not
        // tried again on each draw.
        if (const auto image = label.render(s); image && drawable(*image)) {
            entry.surface = premultipliedSurface(*image);
            entry.width = image->width;
            entry.height = image->height;
        }
        found = textImages_.emplace(std::move(key), entry).first;
    }
    TextImage& entry = found->second;
    // Marks the entry as used in this picture, which is what reset() goes by. This holds for an
    // entry without a surface too.
    entry.frame = textFrame_;
    if (!entry.surface) return;
    // Sized from the image, not from `r`, so that the image is not stretched to fit: 41 pixels at
    // density 2 take 20.5 units.
    const Rect at{r.origin, entry.width / s, entry.height / s};
    if (finite(at) && at.width > 0 && at.height > 0) paintSurface(entry.surface, entry.width, entry.height, at);
}

// The exact byte count matters: premultipliedSurface reads width x height x 4 bytes with no check
// of its own.
bool CairoCanvas::drawable(const gpu::ImageRGBA& image) {
    return image.width > 0 && image.height > 0 && image.width <= kMaxLabelPixels && image.height <= kMaxLabelPixels &&
           image.pixels.size() == size_t(image.width) * image.height * 4;
}

void CairoCanvas::drawImage(const gpu::ImageRGBA& image, Rect r) {
    if (!cr_ || !finite(r) || r.width <= 0 || r.height <= 0 || !drawable(image)) return;
    cairo_surface_t* surface = premultipliedSurface(image);
    if (!surface) return;
    paintSurface(surface, image.width, image.height, r);
    cairo_surface_destroy(surface);
}

// The caller owns the result and has to destroy it; null when Cairo cannot make the surface. The
// image must have passed drawable().
cairo_surface_t* CairoCanvas::premultipliedSurface(const gpu::ImageRGBA& image) {
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, int(image.width), int(image.height));
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(surface);
        return nullptr;
    }
    cairo_surface_flush(surface);
    unsigned char* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    for (uint32_t y = 0; y < image.height; ++y) {
        auto* row = reinterpret_cast<uint32_t*>(data + size_t(y) * size_t(stride));
        const uint8_t* src = image.pixels.data() + size_t(y) * image.width * 4;
        for (uint32_t x = 0; x < image.width; ++x, src += 4) {
            const uint32_t a = src[3];
            // Rounds to nearest: 200 at alpha 128 gives (25600 + 127) / 255 = 100. As 255 gives
            // alpha itself, no colour ends up larger than its alpha, which premultiplied pixels
            // require.
            auto mul = [a](uint32_t c) { return (c * a + 127) / 255; };
            row[x] = (a << 24) | (mul(src[0]) << 16) | (mul(src[1]) << 8) | mul(src[2]);
        }
    }
    // The pixels were written behind Cairo's back, so it has to be told before the surface is used
    // as a source.
    cairo_surface_mark_dirty(surface);
    return surface;
}

void CairoCanvas::paintSurface(cairo_surface_t* surface, uint32_t width, uint32_t height, Rect r) {
    settleClear();
    cairo_pattern_t* pattern = cairo_pattern_create_for_surface(surface);
    cairo_matrix_t m;
    // A pattern's matrix leads from user space to the image, the reverse of placing it. For an
    // image 40 pixels wide in a rectangle at x = 10 and 20 wide, the scale is 2: x = 10 reads
    // pixel 0 and x = 30 reads pixel 40. Callers make sure that neither side of `r` is zero.
    cairo_matrix_init_scale(&m, width / r.width, height / r.height);
    cairo_matrix_translate(&m, -r.origin.x, -r.origin.y);
    cairo_pattern_set_matrix(pattern, &m);
    // Edge pixels repeat outward, so a stretched image keeps hard edges at the rectangle.
    cairo_pattern_set_extend(pattern, CAIRO_EXTEND_PAD);
    cairo_pattern_set_filter(pattern, CAIRO_FILTER_GOOD);
    noteInk(r.origin.x, r.origin.y, r.origin.x + r.width, r.origin.y + r.height);
    withOwnPath(cr_, [&] {
        cairo_save(cr_);
        // Because the edge pixels repeat without end, painting without this clip would cover
        // everything around the rectangle.
        cairo_rectangle(cr_, r.origin.x, r.origin.y, r.width, r.height);
        cairo_clip(cr_);
        cairo_set_source(cr_, pattern);
        cairo_paint(cr_);
        cairo_restore(cr_);
    });
    cairo_pattern_destroy(pattern);
}

void CairoCanvas::clearTextImages() {
    for (auto& [key, entry] : textImages_)
        if (entry.surface) cairo_surface_destroy(entry.surface);
    textImages_.clear();
}

void CairoCanvas::drawOpaqueFrame(const OpaqueFrame& frame, Rect r) {
    // Rows may be longer than the picture, so rowBytes is only required to be at least width x 4.
    if (!cr_ || !finite(r) || r.width <= 0 || r.height <= 0 || !frame.bgra || frame.width == 0 || frame.height == 0 ||
        frame.rowBytes < size_t(frame.width) * 4)
        return;
    // Straight into the pixels when the frame lands pixel for pixel on whole pixels of this canvas
    // (not inside a layer, a clip of whole-pixel rectangles): an opaque picture drawn over anything
    // is the picture itself, so this is what the general path draws, without its copies.
    auto whole = [](double v, int* out) {
        // The small tolerance takes up floating-point error. At scale 1.5, an origin of 10 lands
        // on 15 and passes, while 5 lands on 7.5 and does not. The size limit keeps the conversion
        // to int in range.
        const double r = std::round(v);
        if (std::abs(v - r) > 1e-6 || std::abs(r) > 1e7) return false;
        *out = int(r);
        return true;
    };
    cairo_matrix_t m;
    cairo_get_matrix(cr_, &m);
    int x0 = 0, y0 = 0, w = 0, h = 0;
    // Asks for no rotation or mirroring, whole-pixel edges and a size equal to the frame's: 200 x
    // 100 pixels fit a rectangle of 100 x 50 units at scale 2. The group target differs from
    // surface_ inside either kind of layer, where writing to surface_ would bypass the layer.
    const bool aligned = std::endian::native == std::endian::little && m.xy == 0 && m.yx == 0 && m.xx > 0 && m.yy > 0 && whole(m.xx * r.origin.x + m.x0, &x0) &&
                         whole(m.yy * r.origin.y + m.y0, &y0) && whole(m.xx * r.width, &w) && whole(m.yy * r.height, &h) &&
                         w == int(frame.width) && h == int(frame.height) && cairo_get_group_target(cr_) == surface_;
    cairo_rectangle_list_t* clips = aligned ? cairo_copy_clip_rectangle_list(cr_) : nullptr;
    // Cairo gives an error status when the clip cannot be told as rectangles; a direct copy could
    // not honour such a clip.
    if (!clips || clips->status != CAIRO_STATUS_SUCCESS) {
        if (clips) cairo_rectangle_list_destroy(clips);
        Canvas::drawOpaqueFrame(frame, r);
        return;
    }
    struct Box {
        int x0, y0, x1, y1;
    };
    std::vector<Box> boxes;
    bool wholePixels = true;
    for (int i = 0; i < clips->num_rectangles && wholePixels; ++i) {
        const cairo_rectangle_t& c = clips->rectangles[i];
        Box b{};
        // Cairo lists the clip in user units, so each edge is taken through the matrix to device
        // pixels.
        wholePixels = whole(m.xx * c.x + m.x0, &b.x0) && whole(m.yy * c.y + m.y0, &b.y0) &&
                      whole(m.xx * (c.x + c.width) + m.x0, &b.x1) && whole(m.yy * (c.y + c.height) + m.y0, &b.y1);
        boxes.push_back(b);
    }
    cairo_rectangle_list_destroy(clips);
    if (!wholePixels) {
        Canvas::drawOpaqueFrame(frame, r);
        return;
    }
    // The first drawing after a reset, copied into one box: the clear leaves that box alone.
    const bool first = pendingClear_ && boxes.size() == 1 && opaqueBox_.empty();
    // In any other case the waiting clear has to happen now, since done later it would wipe what
    // is copied below. Only one rectangle can be spared, which is why a clip of several boxes or a
    // second frame does not qualify.
    if (!first) settleClear();
    cairo_surface_flush(surface_);
    unsigned char* data = cairo_image_surface_get_data(surface_);
    const int stride = cairo_image_surface_get_stride(surface_);
    for (const Box& c : boxes) {
        // The overlap of clip, frame and canvas. A frame at x0 = -10 starts at column 0 here, and
        // the source pointer below starts at its pixel 10.
        const int left = std::max({c.x0, x0, 0}), right = std::min({c.x1, x0 + w, int(width_)});
        const int top = std::max({c.y0, y0, 0}), bottom = std::min({c.y1, y0 + h, int(height_)});
        if (left >= right || top >= bottom) continue;
        if (first) opaqueBox_ = PixelBox{left, top, right, bottom};
        for (int y = top; y < bottom; ++y) {
            const auto* src = reinterpret_cast<const uint32_t*>(frame.bgra + size_t(y - y0) * frame.rowBytes) + (left - x0);
            auto* dst = reinterpret_cast<uint32_t*>(data + size_t(y) * size_t(stride)) + left;
            // BGRA8 bytes are Cairo's ARGB32 words on a little-endian machine.
            for (int x = 0; x < right - left; ++x) dst[x] = src[x] | 0xFF000000u;
        }
    }
    cairo_surface_mark_dirty(surface_);
}

void CairoCanvas::beginLayer(double opacity, std::optional<Shadow> shadow) {
    if (!cr_) return;
    // The entry keeps the drawing state to return to along with the opacity and shadow, which are
    // used only when endLayer() puts the layer down.
    State entry = state_;
    entry.layer = true;
    entry.opacity = std::isfinite(opacity) ? std::clamp(opacity, 0.0, 1.0) : 1.0;
    entry.shadow = shadow;
    saved_.push_back(entry);
    inks_.push_back(Ink{});
    // Done here because ending the layer paints onto the surface below without settling the clear
    // itself.
    settleClear();
    // A layer with a shadow needs a group, whose surface paintShadow reads. When the scratch way
    // is refused it has changed neither cr_ nor layers_, so the group can start from the same
    // state.
    if (!shadow && beginScratchLayer()) return;
    layers_.push_back(OpenLayer{});
    cairo_push_group(cr_);
}

// A layer without a shadow under a clip of whole device pixels is drawn into a kept transparent
// surface of the canvas's size instead of a new group (which costs a canvas-sized allocation,
// cleared, per layer): the same matrix and clip put the same pixels down, and afterwards only the
// box the drawing touched is painted and cleared again.
bool CairoCanvas::beginScratchLayer() {
    cairo_matrix_t m;
    cairo_get_matrix(cr_, &m);
    if (m.xy != 0 || m.yx != 0) return false;
    cairo_rectangle_list_t* clips = cairo_copy_clip_rectangle_list(cr_);
    struct Box {
        double x, y, w, h;
    };
    std::vector<Box> boxes;
    bool region = clips->status == CAIRO_STATUS_SUCCESS;
    for (int i = 0; region && i < clips->num_rectangles; ++i) {
        const cairo_rectangle_t& c = clips->rectangles[i];
        double x0 = c.x, y0 = c.y, x1 = c.x + c.width, y1 = c.y + c.height;
        cairo_user_to_device(cr_, &x0, &y0);
        cairo_user_to_device(cr_, &x1, &y1);
        // The rectangles went to user units and back, which can turn 15 into 14.9999999; rounding
        // brings the whole pixel back.
        const double l = std::round(std::min(x0, x1)), t = std::round(std::min(y0, y1));
        const double r = std::round(std::max(x0, x1)), b = std::round(std::max(y0, y1));
        boxes.push_back(Box{l, t, r - l, b - t});
    }
    cairo_rectangle_list_destroy(clips);
    if (!region) return false;
    // Counts the open scratch layers only, as each needs a surface to itself while groups bring
    // their own. With a scratch layer and a group open, the next scratch layer takes the second
    // surface.
    size_t depth = 0;
    for (const OpenLayer& open : layers_)
        if (open.parent) ++depth;
    if (scratch_.size() <= depth) {
        cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, int(width_), int(height_));
        if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
            cairo_surface_destroy(surface);
            return false;
        }
        scratch_.push_back(surface);
    }
    // The new context starts from Cairo's defaults, so fill rule, clip, matrix and path are
    // carried over by hand. Colours and line width need no copy, as each fill or stroke sets them
    // from state_.
    cairo_t* layer = cairo_create(scratch_[depth]);
    cairo_set_fill_rule(layer, cairo_get_fill_rule(cr_));
    // The clip, in device pixels.
    for (const Box& b : boxes) cairo_rectangle(layer, b.x, b.y, b.w, b.h);
    // Clipped before the matrix is set, while units are still device pixels. With no boxes the
    // path is empty, and clipping to it shuts out all drawing, just as the empty clip outside
    // does.
    cairo_clip(layer);
    cairo_set_matrix(layer, &m);
    // A path begun before the layer goes on inside it, as it does in a group.
    cairo_path_t* path = cairo_copy_path(cr_);
    if (path->status == CAIRO_STATUS_SUCCESS && path->num_data > 0) cairo_append_path(layer, path);
    cairo_path_destroy(path);
    // A non-null parent is what marks this as a scratch layer. It is the context that
    // endScratchLayer() or closeLayers() goes back to.
    layers_.push_back(OpenLayer{cr_, depth});
    cr_ = layer;
    return true;
}

void CairoCanvas::endLayer() {
    if (!cr_) return;
    const auto layer = std::find_if(saved_.rbegin(), saved_.rend(), [](const State& s) { return s.layer; });
    // An end without a begin does nothing.
    if (layer == saved_.rend()) return;
    // Saves left open inside the layer end with it.
    while (!saved_.back().layer) restore();
    const State entry = saved_.back();
    saved_.pop_back();
    // Colours and line width go back to what they were at beginLayer(), whatever the layer set.
    state_ = entry;
    state_.layer = false;
    state_.shadow.reset();
    Ink ink;
    if (!inks_.empty()) {
        ink = inks_.back();
        // Taken off before noteDeviceInk() is called below, so that the finished layer's box is
        // added to the layer around it and not to itself.
        inks_.pop_back();
    } else {
        ink.unbounded = true;
    }
    const OpenLayer open = layers_.empty() ? OpenLayer{} : layers_.back();
    if (!layers_.empty()) layers_.pop_back();
    if (open.parent) {
        endScratchLayer(open, ink, entry.opacity);
        noteDeviceInk(ink);
        return;
    }
    cairo_pattern_t* group = cairo_pop_group(cr_);
    cairo_surface_t* surface = nullptr;
    // The shadow is painted before the layer's own pixels, so it lies beneath them. The surface is
    // borrowed from the group pattern and is not destroyed here.
    if (entry.shadow && cairo_pattern_get_surface(group, &surface) == CAIRO_STATUS_SUCCESS &&
        cairo_surface_get_type(surface) == CAIRO_SURFACE_TYPE_IMAGE)
        paintShadow(surface, *entry.shadow, entry.opacity);
    // A shadow reaches past the ink: the enclosing layer paints all of itself then.
    if (entry.shadow) ink.unbounded = true;
    cairo_set_source(cr_, group);
    paintLayer(ink, entry.opacity);
    noteDeviceInk(ink);
    cairo_pattern_destroy(group);
}

// Paints the source set on cr_ at `opacity`, only within the ink's box when it has one.
void CairoCanvas::paintLayer(Ink& ink, double opacity) {
    // Also rounds the box outward in place, so that the caller clears and reports the same pixels
    // that were painted.
    if (!ink.unbounded && !ink.any) {
        // Nothing was drawn in the layer: it is transparent through and through.
    } else if (!ink.unbounded) {
        // Whole pixels keep the clip's edge sharp: a box from 3.4 to 7.2 becomes 3 to 8, and no
        // pixel is half covered by the clip.
        ink.x0 = std::floor(ink.x0), ink.y0 = std::floor(ink.y0), ink.x1 = std::ceil(ink.x1), ink.y1 = std::ceil(ink.y1);
        cairo_save(cr_);
        cairo_matrix_t m;
        cairo_get_matrix(cr_, &m);
        // The box is in device pixels, so the user matrix is set aside while it becomes a clip.
        cairo_identity_matrix(cr_);
        withOwnPath(cr_, [&] {
            cairo_rectangle(cr_, ink.x0, ink.y0, ink.x1 - ink.x0, ink.y1 - ink.y0);
            cairo_clip(cr_);
        });
        cairo_set_matrix(cr_, &m);
        cairo_paint_with_alpha(cr_, opacity);
        cairo_restore(cr_);
    } else {
        cairo_paint_with_alpha(cr_, opacity);
    }
}

void CairoCanvas::endScratchLayer(const OpenLayer& open, Ink& ink, double opacity) {
    cairo_t* layer = cr_;
    // The path drawn so far goes back to the context below, in device space.
    cairo_matrix_t m;
    cairo_get_matrix(layer, &m);
    // The layer may have changed its matrix, so the path is copied in device pixels, which mean
    // the same in both contexts.
    cairo_identity_matrix(layer);
    cairo_path_t* path = cairo_copy_path(layer);
    cairo_destroy(layer);
    cr_ = open.parent;
    cairo_surface_t* scratch = scratch_[open.scratch];
    cairo_surface_flush(scratch);
    cairo_save(cr_);
    cairo_identity_matrix(cr_);
    // The scratch surface has the canvas's size, so at (0, 0) under the identity matrix its pixels
    // fall exactly on their places.
    cairo_set_source_surface(cr_, scratch, 0, 0);
    paintLayer(ink, opacity);
    cairo_restore(cr_);
    cairo_get_matrix(cr_, &m);
    cairo_identity_matrix(cr_);
    cairo_new_path(cr_);
    if (path->status == CAIRO_STATUS_SUCCESS) cairo_append_path(cr_, path);
    cairo_path_destroy(path);
    cairo_set_matrix(cr_, &m);
    // Only after painting, and needed each time: the next layer at this depth takes the surface as
    // transparent.
    clearScratch(open.scratch, ink);
}

// Back to transparent where the layer drew (the whole surface when that is not known).
void CairoCanvas::clearScratch(size_t index, const Ink& ink) {
    cairo_surface_t* scratch = scratch_[index];
    int x0 = 0, y0 = 0, x1 = int(width_), y1 = int(height_);
    if (!ink.unbounded) {
        // Nothing was drawn, so the surface is still transparent.
        if (!ink.any) return;
        x0 = std::clamp(int(std::floor(ink.x0)), 0, int(width_)), x1 = std::clamp(int(std::ceil(ink.x1)), 0, int(width_));
        y0 = std::clamp(int(std::floor(ink.y0)), 0, int(height_)), y1 = std::clamp(int(std::ceil(ink.y1)), 0, int(height_));
    }
    if (x0 >= x1 || y0 >= y1) return;
    unsigned char* data = cairo_image_surface_get_data(scratch);
    const int stride = cairo_image_surface_get_stride(scratch);
    for (int y = y0; y < y1; ++y) std::memset(data + size_t(y) * size_t(stride) + size_t(x0) * 4, 0, size_t(x1 - x0) * 4);
    cairo_surface_mark_dirty(scratch);
}

// Takes the alpha of the layer as a mask, blurs it, tints it with the shadow's colour and paints
// it through cr_, which by now is back to the state outside the layer.
void CairoCanvas::paintShadow(cairo_surface_t* group, const Shadow& shadow, double opacity) {
    // The layer's opacity fades its shadow as well.
    const double alpha = channel(shadow.colour.alpha) * opacity;
    if (alpha <= 0 || !finite(shadow.offset) || !std::isfinite(shadow.radius)) return;
    cairo_surface_flush(group);
    const int w = cairo_image_surface_get_width(group), h = cairo_image_surface_get_height(group);
    const int stride = cairo_image_surface_get_stride(group);
    const unsigned char* data = cairo_image_surface_get_data(group);
    if (!data || w <= 0 || h <= 0) return;

    // Only the part of the layer that holds something casts a shadow.
    int x0 = w, y0 = h, x1 = -1, y1 = -1;
    for (int y = 0; y < h; ++y) {
        const auto* row = reinterpret_cast<const uint32_t*>(data + size_t(y) * size_t(stride));
        for (int x = 0; x < w; ++x) {
            if (row[x] >> 24) {
                x0 = std::min(x0, x), x1 = std::max(x1, x);
                y0 = std::min(y0, y), y1 = std::max(y1, y);
            }
        }
    }
    // No pixel with any alpha was found, so x1 still has its starting value.
    if (x1 < 0) return;

    // The blur radius reads as twice the deviation of a Gaussian, approximated by three box passes.
    double offX = shadow.offset.x, offY = shadow.offset.y;
    // Turned as a distance, so the matrix's translation stays out of it: at scale 2 an offset of
    // (0, 3) becomes 6 pixels down.
    cairo_user_to_device_distance(cr_, &offX, &offY);
    const double sigma = std::max(0.0, shadow.radius) * deviceScale() / 2;
    // Three boxes of width w have a variance of (w² - 1) / 4 together. Setting that equal to
    // sigma² gives w = sqrt(4 sigma² + 1), and the box radius is (w - 1) / 2. A blur of 6 at scale
    // 2 has sigma 6, so w is about 12.04 and the radius rounds to 6.
    const int box = int(std::lround((std::sqrt(4 * sigma * sigma + 1) - 1) / 2));
    // The cap bounds the size of the mask, whose margin grows with the radius.
    const int radius = std::min(box, 256);
    // Each pass spreads the ink by `radius` pixels, so three need that much room on every side.
    // Radius 6 gives 19, and ink 10 pixels wide then gets a mask 48 wide.
    const int pad = radius > 0 ? 3 * radius + 1 : 0;
    const int sw = x1 - x0 + 1 + 2 * pad, sh = y1 - y0 + 1 + 2 * pad;

    std::vector<float> mask(size_t(sw) * size_t(sh), 0.0f);
    for (int y = y0; y <= y1; ++y) {
        const auto* row = reinterpret_cast<const uint32_t*>(data + size_t(y) * size_t(stride));
        for (int x = x0; x <= x1; ++x)
            mask[size_t(y - y0 + pad) * size_t(sw) + size_t(x - x0 + pad)] = float(row[x] >> 24) / 255.0f;
    }
    if (radius > 0) {
        std::vector<float> line;
        // Rows first, then columns, which together make the two-dimensional blur. Columns use the
        // same function with a stride of one mask row.
        for (int y = 0; y < sh; ++y) boxBlurLine(mask.data() + size_t(y) * size_t(sw), sw, 1, radius, line);
        for (int x = 0; x < sw; ++x) boxBlurLine(mask.data() + x, sh, sw, radius, line);
    }

    cairo_surface_t* out = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, sw, sh);
    if (cairo_surface_status(out) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(out);
        return;
    }
    cairo_surface_flush(out);
    unsigned char* outData = cairo_image_surface_get_data(out);
    const int outStride = cairo_image_surface_get_stride(out);
    const double r = channel(shadow.colour.red), g = channel(shadow.colour.green), b = channel(shadow.colour.blue);
    for (int y = 0; y < sh; ++y) {
        auto* row = reinterpret_cast<uint32_t*>(outData + size_t(y) * size_t(outStride));
        for (int x = 0; x < sw; ++x) {
            // The blur can round to a little over 1, hence the limit. The colours are multiplied
            // by the same value that gives the alpha, so they stay premultiplied: a mask of 0.5
            // with alpha 0.5 gives 63.75, stored as 64, and a colour of 0.5 is stored as 32.
            const double a = std::min(1.0, double(mask[size_t(y) * size_t(sw) + size_t(x)])) * alpha * 255.0;
            const auto c = [a](double v) { return uint32_t(std::lround(v * a)); };
            row[x] = (uint32_t(std::lround(a)) << 24) | (c(r) << 16) | (c(g) << 8) | c(b);
        }
    }
    cairo_surface_mark_dirty(out);
    // Place the shadow's pixels where the layer's pixels are in device space, then offset them.
    double dox = 0, doy = 0;
    cairo_surface_get_device_offset(group, &dox, &doy);
    // Pixel (0, 0) of the shadow stands for pixel (x0 - pad, y0 - pad) of the layer, so the
    // layer's own offset is shifted by that much.
    cairo_surface_set_device_offset(out, dox - x0 + pad, doy - y0 + pad);
    cairo_save(cr_);
    // offX and offY are already in device pixels and must not go through the user matrix a second
    // time.
    cairo_identity_matrix(cr_);
    withOwnPath(cr_, [&] {
        cairo_set_source_surface(cr_, out, offX, offY);
        cairo_paint(cr_);
    });
    cairo_restore(cr_);
    cairo_surface_destroy(out);
}

}  // namespace platform::ui
