// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/text/Label.h"

#include <cairo.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <vector>

#include "gpu/Gpu.h"
#include "ui/text/TextUtf8.h"

namespace platform::ui {

namespace {

// Lays out attributed text with Pango, answers size and hit-test questions about it, and draws it
// with Cairo into RGBA pixels or a GPU texture. Each such call builds a fresh layout in
// buildLayout and frees it on return, so the setters only store values and have no cache to
// invalidate. Measuring and drawing configure their Pango contexts through the same function, so
// that both break lines alike. Drawing works in points on a surface scaled to pixels, and toImage
// then converts the result to RGBA bytes.
template <typename T, void (*Free)(T*)>
struct GPtr {
    T* p = nullptr;
    explicit GPtr(T* ptr) : p(ptr) {}
    // A copy would free the same object twice.
    GPtr(const GPtr&) = delete;
    GPtr& operator=(const GPtr&) = delete;
    // Locals are destroyed in reverse order of declaration, so a layout is released before its
    // context and a Cairo context before its surface.
    ~GPtr() {
        if (p) Free(p);
    }
    T* get() const { return p; }
};
// g_object_unref takes an untyped pointer and so cannot be the Free argument itself; these
// wrappers give it the exact type.
void unrefContext(PangoContext* object) { g_object_unref(object); }
void unrefLayout(PangoLayout* object) { g_object_unref(object); }
using ContextPtr = GPtr<PangoContext, &unrefContext>;
using LayoutPtr = GPtr<PangoLayout, &unrefLayout>;
using FontDescPtr = GPtr<PangoFontDescription, &pango_font_description_free>;
using SurfacePtr = GPtr<cairo_surface_t, &cairo_surface_destroy>;
using CairoPtr = GPtr<cairo_t, &cairo_destroy>;

// Applied in describe, so measuring and drawing agree: a 5000 point font is laid out at 1000
// points in both.
constexpr double kMaxFontPoints = 1000;

// Negative values become 0 as well as NaN and infinity. For a layout width, 0 means no wrapping.
double finiteOrZero(double v) { return std::isfinite(v) && v > 0 ? v : 0.0; }

// What a layout is made of: the label's settings or a measurement's.
struct LayoutParams {
    // Text and font are borrowed: both must outlive the buildLayout call, which keeps neither
    // pointer afterwards.
    const AttributedString* text = nullptr;
    const Font* font = nullptr;
    TextAlignment alignment = TextAlignment::Left;
    double width = 0;  // points; 0 = no wrapping
    int lines = 0;     // 0 = unlimited
    // Only measureText fills this in; a label's own layouts pass 0.
    double lineSpacing = 0;
};

// One context setting for measuring and drawing: grey antialiasing, vertical-only hinting for a
// crisp baseline, unhinted metrics and unrounded glyph positions so a layout keeps its line breaks
// and proportions at every scale.
void configureContext(PangoContext* context) {
    cairo_font_options_t* options = cairo_font_options_create();
    cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
    cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_SLIGHT);
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
    pango_cairo_context_set_font_options(context, options);
    // Pango keeps its own copy of the options, so they can be freed here.
    cairo_font_options_destroy(options);
    pango_context_set_round_glyph_positions(context, FALSE);
}

// The caller owns the result. The face description carries no size, so the size has to be set
// separately.
PangoFontDescription* describe(const Font& font) {
    PangoFontDescription* desc = pango_font_description_from_string(font.faceDescription().c_str());
    // Absolute sizes are in user units, which are points: the Cairo scale makes them pixels. Glyphs
    // are rasterised whole before the box clips them, so absurd sizes are capped.
    pango_font_description_set_absolute_size(desc, std::min(font.pointSize(), kMaxFontPoints) * PANGO_SCALE);
    return desc;
}

// Maps 0..1 to 0..65535 with rounding: 0.5 gives 32768. Values outside the range are clamped, and
// non-finite ones count as 0.
guint16 channel16(double v) { return guint16(std::lround(std::clamp(std::isfinite(v) ? v : 0.0, 0.0, 1.0) * 65535)); }

// start and end are byte offsets into the layout's text, with end excluded. The list takes
// ownership of each attribute passed to it, so nothing is freed here.
void addRunAttributes(PangoAttrList* list, const TextAttributes& attrs, guint start, guint end) {
    auto put = [&](PangoAttribute* attr) {
        attr->start_index = start;
        attr->end_index = end;
        // change, not insert: a later run replaces what an earlier one set on the same characters.
        pango_attr_list_change(list, attr);
    };
    if (attrs.font) {
        FontDescPtr desc(describe(*attrs.font));
        put(pango_attr_font_desc_new(desc.get()));
    }
    if (const auto& c = attrs.foregroundColor) {
        put(pango_attr_foreground_new(channel16(c->red), channel16(c->green), channel16(c->blue)));
        // Pango takes an alpha of 0 as not set and would paint the colour opaque. The minimum of 1
        // in 65535 keeps a fully transparent colour invisible.
        put(pango_attr_foreground_alpha_new(std::max<guint16>(1, channel16(c->alpha))));
    }
    if (const auto& c = attrs.backgroundColor) {
        put(pango_attr_background_new(channel16(c->red), channel16(c->green), channel16(c->blue)));
        put(pango_attr_background_alpha_new(std::max<guint16>(1, channel16(c->alpha))));
    }
}

// Counts each layout built, for measuring as well as drawing. Relaxed order is enough because no
// other data is published through it.
std::atomic<uint64_t> gLayoutCount{0};

// Returns a layout the caller must release. Text, font, attributes, spacing and width are set
// before the line limit, because each of them can change how many lines there are.
PangoLayout* buildLayout(PangoContext* context, const LayoutParams& params) {
    gLayoutCount.fetch_add(1, std::memory_order_relaxed);
    PangoLayout* layout = pango_layout_new(context);
    // The offsets below must index the same bytes Pango holds, so both use this repaired text and
    // not the label's raw string.
    const std::string text = detail::validText(params.text->string());
    pango_layout_set_text(layout, text.data(), int(text.size()));
    {
        FontDescPtr desc(describe(*params.font));
        pango_layout_set_font_description(layout, desc.get());
    }
    if (!params.text->runs().empty()) {
        // Character offsets to byte offsets, one entry per character plus the end.
        std::vector<guint> offsets;
        // A character takes at least one byte, so the byte count plus the end entry is enough
        // room.
        offsets.reserve(text.size() + 1);
        for (const char* p = text.data(); p < text.data() + text.size(); p = g_utf8_next_char(p))
            offsets.push_back(guint(p - text.data()));
        // For "aé" the entries are 0, 1 and 3, so a run at character 1 of length 1 covers bytes 1
        // to 3.
        offsets.push_back(guint(text.size()));
        const size_t characters = offsets.size() - 1;
        PangoAttrList* list = pango_attr_list_new();
        for (const AttributeRun& run : params.text->runs()) {
            // A run starting at or past the end covers nothing, and its location would index
            // beyond the table.
            if (run.location >= characters) continue;
            // Cutting the length before adding avoids overflow with a huge length. With 5
            // characters, a run at 3 of length 10 ends at 5.
            const size_t end = run.location + std::min(run.length, characters - run.location);
            addRunAttributes(list, run.attributes, offsets[run.location], offsets[end]);
        }
        pango_layout_set_attributes(layout, list);
        // The layout holds its own reference to the list, so only ours is dropped.
        pango_attr_list_unref(list);
    }
    switch (params.alignment) {
    case TextAlignment::Center: pango_layout_set_alignment(layout, PANGO_ALIGN_CENTER); break;
    case TextAlignment::Right: pango_layout_set_alignment(layout, PANGO_ALIGN_RIGHT); break;
    default: pango_layout_set_alignment(layout, PANGO_ALIGN_LEFT); break;
    }
    if (params.lineSpacing > 0 && std::isfinite(params.lineSpacing))
        pango_layout_set_spacing(layout, int(std::min(params.lineSpacing, 1e5) * PANGO_SCALE));
    // Pango takes an int in units of 1/1024 point. The cap of 1e6 points becomes 1,024,000,000,
    // which still fits; the spacing cap above serves the same purpose.
    const double width = std::min(finiteOrZero(params.width), 1e6);
    if (width > 0) {
        pango_layout_set_width(layout, int(width * PANGO_SCALE));
        // Breaks between words, and inside a word only when it does not fit on a line by itself.
        pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
    }
    if (params.lines > 0 && pango_layout_get_line_count(layout) > params.lines) {
        // Keep the first `lines` lines: limit the height to the bottom of the last kept line; Pango
        // then ends that line with an ellipsis.
        PangoLayoutIter* iter = pango_layout_get_iter(layout);
        // The iterator starts on the first line, so reaching the last kept line takes one step
        // fewer than the number of lines.
        for (int i = 1; i < params.lines; ++i) pango_layout_iter_next_line(iter);
        PangoRectangle logical;
        pango_layout_iter_get_line_extents(iter, nullptr, &logical);
        pango_layout_iter_free(iter);
        pango_layout_set_ellipsize(layout, PANGO_ELLIPSIZE_END);
        // Pango reads a positive height as a size limit but a negative one as a number of lines,
        // so the value is kept at 1 or more.
        pango_layout_set_height(layout, std::max(1, logical.y + logical.height));
    }
    return layout;
}

// A label's own layout at `width` (its box width, or the width asked of sizeThatFits).
LayoutParams labelParams(const Label& label, double width) {
    // The pointers refer into the label, so the parameters are good only while the label lives and
    // is not changed.
    return {&label.attributedText(), &label.font(), label.textAlignment(), width, label.numberOfLines(), 0};
}

// Uses the logical rectangle, which covers full line heights and advances, not just the inked
// pixels. Dividing by PANGO_SCALE turns Pango units into points.
TextSize logicalSize(PangoLayout* layout) {
    PangoRectangle logical;
    pango_layout_get_extents(layout, nullptr, &logical);
    return TextSize{double(logical.width) / PANGO_SCALE, double(logical.height) / PANGO_SCALE};
}

// The caller owns the context; the default font map belongs to Pango and is not released.
PangoContext* newMeasuringContext() {
    PangoContext* context = pango_font_map_create_context(pango_cairo_font_map_get_default());
    configureContext(context);
    return context;
}

// Cairo's ARGB32 (premultiplied, native-endian words) to RGBA bytes.
gpu::ImageRGBA toImage(cairo_surface_t* surface, AlphaMode mode) {
    // Cairo requires a flush before the pixels are read directly, or pending drawing could be
    // absent.
    cairo_surface_flush(surface);
    gpu::ImageRGBA image;
    image.width = uint32_t(cairo_image_surface_get_width(surface));
    image.height = uint32_t(cairo_image_surface_get_height(surface));
    image.pixels.resize(size_t(image.width) * image.height * 4);
    const unsigned char* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    uint8_t* out = image.pixels.data();
    for (uint32_t y = 0; y < image.height; ++y) {
        // Rows are found through the stride, since Cairo may pad them; the output has no padding.
        const auto* row = reinterpret_cast<const uint32_t*>(data + size_t(y) * stride);
        for (uint32_t x = 0; x < image.width; ++x, out += 4) {
            const uint32_t px = row[x];
            const uint32_t a = px >> 24, r = (px >> 16) & 0xff, g = (px >> 8) & 0xff, b = px & 0xff;
            if (mode == AlphaMode::Premultiplied || a == 255) {
                out[0] = uint8_t(r), out[1] = uint8_t(g), out[2] = uint8_t(b), out[3] = uint8_t(a);
            } else if (a == 0) {
                out[0] = out[1] = out[2] = out[3] = 0;
            } else {
                // Divides the alpha back out, rounding to nearest: a stored 64 at alpha 128 gives
                // (16320 + 64) / 128 = 128. The minimum guards the byte against overflow.
                auto un = [a](uint32_t c) { return uint8_t(std::min<uint32_t>(255, (c * 255 + a / 2) / a)); };
                out[0] = un(r), out[1] = un(g), out[2] = un(b), out[3] = uint8_t(a);
            }
        }
    }
    return image;
}

}  // namespace

uint64_t textLayoutCount() { return gLayoutCount.load(std::memory_order_relaxed); }

Font defaultLabelFont() { return Font::namedOrFallback(kFallbackFontName, 17); }

// All lines are laid out, with no ellipsis; maxHeight only cuts the reported height. A non-finite
// maxHeight means no limit and a negative one gives 0.
TextSize measureText(const AttributedString& text, const Font& font, const ParagraphStyle& style, double width,
                     double maxHeight) {
    ContextPtr context(newMeasuringContext());
    LayoutParams params{&text, &font, style.alignment, width, 0, style.lineSpacing};
    LayoutPtr layout(buildLayout(context.get(), params));
    TextSize size = logicalSize(layout.get());
    if (std::isfinite(maxHeight)) size.height = std::min(size.height, std::max(0.0, maxHeight));
    return size;
}

Label::Label() : font_(defaultLabelFont()) {}

// A zero width makes the text measure unwrapped, and a zero in either dimension leaves nothing to
// draw.
void Label::setSize(double width, double height) { size_ = TextSize{finiteOrZero(width), finiteOrZero(height)}; }
void Label::setText(std::string text) { text_ = AttributedString(std::move(text)); }
void Label::setAttributedText(AttributedString text) { text_ = std::move(text); }
void Label::setFont(Font font) { font_ = std::move(font); }
void Label::setTextColor(std::optional<Color> color) { color_ = color; }
void Label::setTextAlignment(TextAlignment alignment) { alignment_ = alignment; }
void Label::setNumberOfLines(int lines) { lines_ = std::max(0, lines); }

int Label::lineCount() const {
    ContextPtr context(newMeasuringContext());
    LayoutPtr layout(buildLayout(context.get(), labelParams(*this, size_.width)));
    return pango_layout_get_line_count(layout.get());
}

TextSize Label::textSize() const { return sizeThatFits(size_.width); }

// The line limit applies here too. A width that is not finite and positive measures the text
// unwrapped.
TextSize Label::sizeThatFits(double width) const {
    ContextPtr context(newMeasuringContext());
    LayoutPtr layout(buildLayout(context.get(), labelParams(*this, width)));
    return logicalSize(layout.get());
}

// Rebuilds the layout used for drawing and asks Pango which character lies under the point, given
// in points from the label's top left corner. Points outside the text give none.
std::optional<size_t> Label::characterIndexAt(double x, double y) const {
    if (!std::isfinite(x) || !std::isfinite(y)) return std::nullopt;
    ContextPtr context(newMeasuringContext());
    LayoutPtr layout(buildLayout(context.get(), labelParams(*this, size_.width)));
    const TextSize text = logicalSize(layout.get());
    // The same vertical centring as the drawing.
    const double top = (size_.height - text.height) / 2;
    int index = 0, trailing = 0;
    // In a 40 point high label with 20 points of text, top is 10, so y = 15 becomes 5 in the
    // layout. The clamp keeps the conversion to int units in range.
    const double px = std::clamp(x, -1e6, 1e6), py = std::clamp(y - top, -1e6, 1e6);
    if (!pango_layout_xy_to_index(layout.get(), int(px * PANGO_SCALE), int(py * PANGO_SCALE), &index, &trailing))
        return std::nullopt;
    const char* textBytes = pango_layout_get_text(layout.get());
    // Pango returns a byte index; the result counts characters, as attribute runs do.
    return size_t(g_utf8_pointer_to_offset(textBytes, textBytes + index));
}

PixelSize Label::pixelSize(double scale) const {
    if (!std::isfinite(scale) || scale <= 0) return {};
    // Partial pixels are dropped: 10.5 points at scale 1.5 is 15.75, giving 15 pixels.
    const double w = std::trunc(size_.width * scale), h = std::trunc(size_.height * scale);
    if (!(w >= 1 && h >= 1) || w > kMaxLabelPixels || h > kMaxLabelPixels) return {};
    return PixelSize{uint32_t(w), uint32_t(h)};
}

std::optional<gpu::ImageRGBA> Label::draw(double scale, AlphaMode alpha, bool strengthen) const {
    const PixelSize pixels = pixelSize(scale);
    if (pixels.width == 0 || pixels.height == 0) {
        // An empty label is a normal case and stays silent; only an oversized one is logged.
        if (size_.width * scale > kMaxLabelPixels || size_.height * scale > kMaxLabelPixels)
            textLog("label too large to render");
        return std::nullopt;
    }
    SurfacePtr surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, int(pixels.width), int(pixels.height)));
    if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) return std::nullopt;
    {
        // This scope ends the Cairo context before the surface is copied or read below.
        CairoPtr cr(cairo_create(surface.get()));
        // Scaling comes before the Pango context is created, as that context takes its
        // transformation from cr. The layout itself stays in points.
        cairo_scale(cr.get(), scale, scale);
        ContextPtr context(pango_cairo_create_context(cr.get()));
        configureContext(context.get());
        LayoutPtr layout(buildLayout(context.get(), labelParams(*this, size_.width)));
        const TextSize text = logicalSize(layout.get());
        // Centred vertically like a platform label, with the top on a whole pixel so every
        // baseline lands where the hinting put it.
        const double top = std::round((size_.height - text.height) / 2 * scale) / scale;
        // Serves the characters whose runs set no foreground colour of their own.
        const Color color = color_.value_or(Color::black());
        cairo_set_source_rgba(cr.get(), color.red, color.green, color.blue, color.alpha);
        cairo_move_to(cr.get(), 0, top);
        pango_cairo_show_layout(cr.get(), layout.get());
        if (cairo_status(cr.get()) != CAIRO_STATUS_SUCCESS) return std::nullopt;
    }
    if (strengthen) {
        // Drawing the image over itself at half opacity raises partial coverage (the anti-aliased
        // glyph edges) and leaves empty and fully covered pixels as they were.
        SurfacePtr copy(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, int(pixels.width), int(pixels.height)));
        if (cairo_surface_status(copy.get()) != CAIRO_STATUS_SUCCESS) return std::nullopt;
        {
            CairoPtr c(cairo_create(copy.get()));
            // SOURCE replaces the pixels, alpha included, instead of blending. A separate copy is
            // needed because Cairo does not define painting a surface onto itself.
            cairo_set_operator(c.get(), CAIRO_OPERATOR_SOURCE);
            cairo_set_source_surface(c.get(), surface.get(), 0, 0);
            cairo_paint(c.get());
        }
        CairoPtr cr(cairo_create(surface.get()));
        cairo_set_source_surface(cr.get(), copy.get(), 0, 0);
        // Coverage c becomes 1.5c - 0.5c²: 0.5 rises to 0.625, while 0 and 1 stay put.
        cairo_paint_with_alpha(cr.get(), 0.5);
    }
    return toImage(surface.get(), alpha);
}

// Gives the glyph edges as Cairo drew them, without the strengthening that takeTextureSnapshot
// asks for.
std::optional<gpu::ImageRGBA> Label::render(double scale, AlphaMode alpha) const { return draw(scale, alpha, false); }

// Returns null when there is nothing to draw, when drawing fails, or when the device makes no
// texture.
std::shared_ptr<gpu::Texture> Label::takeTextureSnapshot(gpu::Device& device, double scale, AlphaMode alpha) const {
    auto image = draw(scale, alpha, true);
    if (!image) return nullptr;
    auto desc = gpu::TextureDescriptor::texture2D(gpu::PixelFormat::RGBA8Unorm, image->width, image->height, false);
    desc.usage = gpu::TextureUsageShaderRead;
    auto texture = device.makeTexture(desc);
    if (!texture) return nullptr;
    // The image rows are tightly packed, so a row is width * 4 bytes: 400 for 100 pixels.
    texture->replaceRegion(gpu::Region::make2D(0, 0, image->width, image->height), 0, image->pixels.data(),
                           size_t(image->width) * 4);
    return texture;
}

}  // namespace platform::ui
