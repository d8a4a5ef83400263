// SPDX-License-Identifier: GPL-3.0-or-later
#include "IconArtwork.h"

#include <cairo-svg.h>

#include <algorithm>
#include <cmath>

#include "Drawing.h"
#include "PanelTable.h"

namespace art {

namespace {

using namespace draw;

// The icon is drawn in a 256-unit square, whatever its pixel size.
constexpr double kIconUnits = 256;
// Where the knob points: turned up past the middle, so it reads as a knob and not as a clock.
constexpr double kIconKnobDegrees = 45;
// The oscillators' accent, the panel's first module: the scale's centre tick.
constexpr unsigned kIconAccent = 0xE8A33C;
// Below this many pixels the scale's ticks, the screws and the cable shrink under a pixel or two
// and only blur, so the small icons show the knob alone, larger, with a pointer at least this wide.
constexpr int kSmallIcon = 32;
constexpr double kSmallPointerPixels = 1.6;

// The icon in its 256-unit square; `pixels` is the size it will be shown at (0: scalable, full
// detail). Edges fall on whole pixels at the fixed sizes so the faceplate's outline stays sharp.
void paintIcon(cairo_t* cr, int pixels) {
    const bool small = pixels > 0 && pixels < kSmallIcon;
    const double unitsPerPixel = pixels > 0 ? kIconUnits / pixels : 1;
    const double marginPixels = pixels > 0 ? std::max(1.0, std::round(pixels * 0.047)) : 12;
    const double margin = marginPixels * unitsPerPixel;
    const Rect plate{margin, margin, kIconUnits - 2 * margin, kIconUnits - 2 * margin};
    const double corner = std::max(36.0, 3 * unitsPerPixel);
    paintFaceplate(cr, plate, corner);
    // A lit inner edge at least a pixel wide, so the dark plate stands out on a dark menu too.
    const double rim = std::max(4.0, unitsPerPixel);
    roundedRect(cr, plate.x + rim / 2, plate.y + rim / 2, plate.w - rim, plate.h - rim, corner - rim / 2);
    cairo_set_line_width(cr, rim);
    cairo_set_source_rgba(cr, 1, 1, 1, 0.16);
    cairo_stroke(cr);

    // The knob group in panel points: a knob widget (180 points) with its scale around it. Alone
    // it sits in the middle, a little low since the scale leaves its gap at the bottom; with the
    // cable it moves up to leave the bottom corners to the plugs.
    constexpr double kWidget = 180;
    const double scale = small ? 1.2 : 0.74;
    const double cx = kIconUnits / 2, cy = small ? kIconUnits / 2 + 4 : 110;
    if (!small) {
        const double inset = margin + 26;
        paintScrew(cr, inset, inset, 12, 0.4);
        paintScrew(cr, kIconUnits - inset, inset, 12, 1.3);
    }
    cairo_save(cr);
    cairo_translate(cr, cx, cy);
    cairo_scale(cr, scale, scale);
    if (!small) paintKnobScale(cr, 0, 0, kIconAccent, true);
    const double boxScale = kWidget / kKnobBox;
    cairo_translate(cr, -kWidget / 2, -kWidget / 2);
    cairo_scale(cr, boxScale, boxScale);
    const double pointer = small ? std::max(8.0, kSmallPointerPixels * unitsPerPixel / (scale * boxScale)) : 8;
    paintKnob(cr, kIconKnobDegrees, pointer);
    cairo_restore(cr);

    if (!small) {
        // A yellow cable between the two lower corners, hanging below the knob as cables do on
        // the panel.
        const double left = margin + 40, right = kIconUnits - margin - 40, y = kIconUnits - margin - 44;
        const unsigned yellow = cableColour("yellow");
        cairo_move_to(cr, left, y);
        cairo_curve_to(cr, left + 30, y + 46, right - 30, y + 46, right, y);
        paintCable(cr, yellow, 20);
        cairo_new_path(cr);
        for (double x : {left, right}) {
            cairo_save(cr);
            cairo_translate(cr, x, y);
            cairo_scale(cr, 0.9, 0.9);
            paintPlug(cr, 0, 0, yellow);
            cairo_restore(cr);
        }
    }
}

cairo_status_t appendText(void* closure, const unsigned char* data, unsigned int length) {
    static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
    return CAIRO_STATUS_SUCCESS;
}

}  // namespace

Picture iconPicture(int size) {
    Canvas canvas(size, size);
    cairo_scale(canvas.cr, size / kIconUnits, size / kIconUnits);
    paintIcon(canvas.cr, size);
    return canvas.picture();
}

std::string iconSvg() {
    std::string svg;
    cairo_surface_t* surface = cairo_svg_surface_create_for_stream(appendText, &svg, kIconUnits, kIconUnits);
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(surface);
        return {};
    }
    // Lengths in plain user units, so the document scales to whatever size a theme asks for.
    cairo_svg_surface_set_document_unit(surface, CAIRO_SVG_UNIT_USER);
    cairo_t* cr = cairo_create(surface);
    paintIcon(cr, 0);
    const bool ok = cairo_status(cr) == CAIRO_STATUS_SUCCESS;
    cairo_destroy(cr);
    cairo_surface_finish(surface);
    const bool finished = cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS;
    cairo_surface_destroy(surface);
    return ok && finished ? svg : std::string();
}

}  // namespace art
