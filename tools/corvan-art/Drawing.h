// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Drawing helpers shared by the generator's pictures: a Cairo canvas that hands back straight-alpha
// RGBA, colours, text set with Pango at absolute sizes, rounded rectangles and circles.

#include <cairo.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <cstdint>
#include <string>

#include "Artwork.h"

namespace art::draw {

inline constexpr double kPi = 3.14159265358979323846;

struct RGB {
    double r, g, b;
};

inline RGB hex(unsigned c) { return RGB{((c >> 16) & 255) / 255.0, ((c >> 8) & 255) / 255.0, (c & 255) / 255.0}; }
inline void setColour(cairo_t* cr, RGB c, double a = 1) { cairo_set_source_rgba(cr, c.r, c.g, c.b, a); }

// A Cairo image surface and its context; `picture()` turns it into straight RGBA.
struct Canvas {
    cairo_surface_t* surface;
    cairo_t* cr;
    Canvas(int w, int h) {
        surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
        cr = cairo_create(surface);
        // Same pixels on every run: no subpixel or hinting choices left to the machine's settings.
        cairo_font_options_t* o = cairo_font_options_create();
        cairo_font_options_set_antialias(o, CAIRO_ANTIALIAS_GRAY);
        cairo_font_options_set_hint_style(o, CAIRO_HINT_STYLE_NONE);
        cairo_font_options_set_hint_metrics(o, CAIRO_HINT_METRICS_OFF);
        cairo_set_font_options(cr, o);
        cairo_font_options_destroy(o);
    }
    ~Canvas() {
        cairo_destroy(cr);
        cairo_surface_destroy(surface);
    }
    Canvas(const Canvas&) = delete;
    Canvas& operator=(const Canvas&) = delete;

    Picture picture() {
        cairo_surface_flush(surface);
        Picture p;
        p.width = cairo_image_surface_get_width(surface);
        p.height = cairo_image_surface_get_height(surface);
        p.rgba.resize(size_t(p.width) * p.height * 4);
        const int stride = cairo_image_surface_get_stride(surface);
        const unsigned char* data = cairo_image_surface_get_data(surface);
        for (int y = 0; y < p.height; ++y) {
            const uint32_t* row = reinterpret_cast<const uint32_t*>(data + size_t(y) * stride);
            for (int x = 0; x < p.width; ++x) {
                const uint32_t v = row[x];
                const unsigned a = v >> 24;
                uint8_t* o = &p.rgba[(size_t(y) * p.width + x) * 4];
                auto un = [a](unsigned c) { return a == 0 ? 0u : std::min(255u, (c * 255 + a / 2) / a); };
                o[0] = uint8_t(un((v >> 16) & 255));
                o[1] = uint8_t(un((v >> 8) & 255));
                o[2] = uint8_t(un(v & 255));
                o[3] = uint8_t(a);
            }
        }
        return p;
    }
};

enum class Align { left, centre, right };

// A Pango layout of `s` in DejaVu Sans Condensed at an absolute size (pixels, so the picture does
// not depend on the machine's resolution setting); the caller unrefs it.
inline PangoLayout* textLayout(cairo_t* cr, const std::string& s, double size, bool bold, double letterSpacing) {
    PangoLayout* layout = pango_cairo_create_layout(cr);
    PangoFontDescription* font = pango_font_description_from_string(bold ? "DejaVu Sans Condensed Bold" : "DejaVu Sans Condensed");
    pango_font_description_set_absolute_size(font, size * PANGO_SCALE);
    pango_layout_set_font_description(layout, font);
    pango_font_description_free(font);
    if (letterSpacing != 0) {
        PangoAttrList* attrs = pango_attr_list_new();
        pango_attr_list_insert(attrs, pango_attr_letter_spacing_new(int(letterSpacing * PANGO_SCALE)));
        pango_layout_set_attributes(layout, attrs);
        pango_attr_list_unref(attrs);
    }
    pango_layout_set_text(layout, s.c_str(), -1);
    return layout;
}

// Where `text` below would put the layout's left edge.
inline double alignedLeft(double x, double logicalWidth, Align align) {
    if (align == Align::centre) return x - logicalWidth / 2.0;
    if (align == Align::right) return x - logicalWidth;
    return x;
}

// Text with its top edge at y; `x` is the left edge, centre or right edge as aligned.
inline void text(cairo_t* cr, const std::string& s, double x, double y, double size, RGB colour, bool bold = true, Align align = Align::centre,
          double letterSpacing = 0) {
    PangoLayout* layout = textLayout(cr, s, size, bold, letterSpacing);
    PangoRectangle ink, logical;
    pango_layout_get_pixel_extents(layout, &ink, &logical);
    cairo_move_to(cr, alignedLeft(x, logical.width, align), y);
    setColour(cr, colour);
    pango_cairo_show_layout(cr, layout);
    g_object_unref(layout);
}

inline void roundedRect(cairo_t* cr, double x, double y, double w, double h, double r) {
    cairo_new_sub_path(cr);
    cairo_arc(cr, x + w - r, y + r, r, -kPi / 2, 0);
    cairo_arc(cr, x + w - r, y + h - r, r, 0, kPi / 2);
    cairo_arc(cr, x + r, y + h - r, r, kPi / 2, kPi);
    cairo_arc(cr, x + r, y + r, r, kPi, 3 * kPi / 2);
    cairo_close_path(cr);
}

inline void circle(cairo_t* cr, double x, double y, double r) {
    cairo_new_sub_path(cr);
    cairo_arc(cr, x, y, r, 0, 2 * kPi);
}

}  // namespace art::draw
