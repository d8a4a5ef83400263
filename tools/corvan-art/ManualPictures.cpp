// SPDX-License-Identifier: GPL-3.0-or-later
#include "ManualPictures.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <set>

#include "CorvanPatchTables.h"
#include "Drawing.h"

namespace art {

namespace {

using namespace draw;

// The rail colour behind the modules (drawPanel's).
const RGB kRail{0.11, 0.11, 0.12};
// Smaller than kModulePadding (30), so the band cut from a module's foot lies wholly below its
// last row of cells. In the pictures it is 24 * 0.75 = 18 pixels high.
constexpr double kBottomBand = 24;  // the faceplate's rounded lower edge

// A straight-alpha picture as a premultiplied Cairo surface.
cairo_surface_t* surfaceOf(const Picture& p) {
    // The caller owns the returned surface and must destroy it.
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, p.width, p.height);
    cairo_surface_flush(surface);
    // Cairo may pad its rows, so rows are stepped by the stride and not by width * 4.
    const int stride = cairo_image_surface_get_stride(surface);
    unsigned char* data = cairo_image_surface_get_data(surface);
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x) {
            const uint8_t* px = &p.rgba[(size_t(y) * p.width + x) * 4];
            const uint32_t a = px[3];
            // Rounds to the nearest step: 200 at alpha 128 gives (25600 + 127) / 255 = 100. Alpha
            // 255 returns the colour unchanged and alpha 0 gives 0.
            auto pre = [a](uint32_t c) { return (c * a + 127) / 255; };
            // ARGB32 is one native-endian word per pixel with alpha in the top byte, hence shifts
            // where copying the RGBA bytes would swap channels.
            reinterpret_cast<uint32_t*>(data + size_t(y) * stride)[x] = (a << 24) | (pre(px[0]) << 16) | (pre(px[1]) << 8) | pre(px[2]);
        }
    // Cairo has to be told about pixels written behind its back, as it had to be flushed before
    // them.
    cairo_surface_mark_dirty(surface);
    return surface;
}

// A sprite stretched over a widget's frame, as the widget shows it.
void drawSprite(cairo_t* cr, const Picture& sprite, const Rect& frame) {
    cairo_surface_t* surface = surfaceOf(sprite);
    cairo_save(cr);
    cairo_translate(cr, frame.x, frame.y);
    // The axes scale separately, so a sprite whose shape differs from the frame's is distorted to
    // fill it. The translate comes first, so the frame's origin stays in panel points.
    cairo_scale(cr, frame.w / sprite.width, frame.h / sprite.height);
    cairo_set_source_surface(cr, surface, 0, 0);
    // The filter belongs to the pattern that the line above has just made, so it can't be set any
    // earlier.
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
    cairo_paint(cr);
    cairo_restore(cr);
    cairo_surface_destroy(surface);
}

// Null for a name that is no patch parameter, such as a jack's or the panel's own "power_switch";
// callers must test for it.
const CorvanParamRow* defaultsOf(const std::string& name) {
    for (const CorvanParamRow& p : kCorvanParams)
        if (name == p.name) return &p;
    return nullptr;
}

// The knob frame a value shows, by the knob widget's rule.
int knobFrame(const CorvanParamRow& p) {
    // A parameter with no span shows its lowest position and avoids a division by zero. A default
    // in the middle gives angle 0 and frame 32; the ends give -150 degrees, frame 5 (5.33 cut),
    // and 150 degrees, frame 58.
    const double span = p.maximum - p.minimum;
    const double ratio = span > 0 ? std::clamp((p.defaultValue - p.minimum) / span, 0.0, 1.0) : 0.0;
    const double angle = -kKnobSweep + 2 * kKnobSweep * ratio;
    const int frame = int(std::trunc(angle / 360 * kKnobFrames + kKnobCentre));
    return std::clamp(frame, 0, kKnobFrames - 1);
}

// The module alone as the panel draws it, its controls at their defaults, the size of its frame.
Picture moduleOnPanel(const Module& m, const std::vector<Sprite>& knobs, const std::map<std::string, const Picture*>& parts) {
    const Rect& f = m.frame;
    // Rounded up so that a fractional frame height loses no pixels at its foot.
    Canvas canvas(int(std::ceil(f.w * kManualPictureScale)), int(std::ceil(f.h * kManualPictureScale)));
    cairo_t* cr = canvas.cr;
    cairo_scale(cr, kManualPictureScale, kManualPictureScale);
    // Moves the module's corner to the origin, so that everything below can go on using
    // whole-panel coordinates.
    cairo_translate(cr, -f.x, -f.y);
    setColour(cr, kRail);
    cairo_paint(cr);
    paintModule(cr, m);
    auto part = [&](const std::string& name) -> const Picture* {
        const auto it = parts.find(name);
        return it == parts.end() ? nullptr : it->second;
    };
    // The sprites go over the finished faceplate. A control whose sprite stays null keeps only
    // what paintModule drew.
    for (const Control& c : m.controls) {
        const CorvanParamRow* p = defaultsOf(c.name);
        const Picture* sprite = nullptr;
        switch (c.kind) {
        case ControlKind::knob:
        case ControlKind::bipolarKnob:
            if (p) sprite = &knobs[size_t(knobFrame(*p))].picture;
            break;
        case ControlKind::toggle:
        case ControlKind::selector: {
            const int n = c.kind == ControlKind::selector ? c.positions : 2;
            // The power switch is the panel's own and starts on.
            const int position = p ? std::clamp(int(std::lround(p->defaultValue - p->minimum)), 0, n - 1) : 1;
            // A three-way selector whose default is 2 above its minimum asks for "toggle3_2.png".
            // Positions count from 0, so the clamp ends at n - 1.
            sprite = part("toggle" + std::to_string(n) + "_" + std::to_string(position) + ".png");
            break;
        }
        case ControlKind::button: sprite = part(p && p->defaultValue > 0 && p->maximum > 0 ? "button_1.png" : "button_0.png"); break;
        case ControlKind::busy:
        case ControlKind::jack: break;
        }
        if (sprite) drawSprite(cr, *sprite, c.widget);
    }
    return canvas.picture();
}

// Copies rows [y, y + h) of `from` to row `toY`, column `toX` of `to` (clipped to both).
void copyBand(const Picture& from, int y, int h, Picture& to, int toX, int toY) {
    for (int r = 0; r < h; ++r) {
        const int sy = y + r, dy = toY + r;
        if (sy < 0 || sy >= from.height || dy < 0 || dy >= to.height) continue;
        // Only the right edge is clipped, so toX must not be negative. The width is the same for
        // each row, which is why a band with no room ends the whole copy.
        const int w = std::min(from.width, to.width - toX);
        if (w <= 0) return;
        std::copy_n(&from.rgba[size_t(sy) * from.width * 4], size_t(w) * 4, &to.rgba[(size_t(dy) * to.width + toX) * 4]);
    }
}

// Rounds one length at a time: a 290 point cell is 217.5, so 218 pixels. Heights are added up from
// these rounded values, so bands meet without gaps.
int pictureUnits(double points) { return int(std::lround(points * kManualPictureScale)); }

}  // namespace

std::vector<Sprite> manualPictures(const Panel& panel) {
    const std::vector<Sprite> knobs = knobSprites();
    const std::vector<Sprite> controls = controlSprites();
    std::map<std::string, const Picture*> parts;
    // The map points into `controls`, which therefore has to stay alive and unchanged while
    // modules are drawn.
    for (const Sprite& s : controls) parts[s.name] = &s.picture;

    std::vector<Sprite> out;
    for (const Module& m : panel.modules) {
        const Picture whole = moduleOnPanel(m, knobs, parts);
        // The rows' tops, in panel points from the module's top.
        std::set<double> rowTops;
        // Controls side by side have the same cell top, so the set keeps one entry for each row,
        // sorted from the top down.
        for (const Control& c : m.controls) rowTops.insert(c.cell.y - m.frame.y);
        const std::vector<double> rows(rowTops.begin(), rowTops.end());
        // Rounds up, then evens out the columns: 5 rows need 2 columns, and 3 rows per column
        // gives 3 + 2 in place of 4 + 1. The lower bound of 1 keeps a module without controls from
        // dividing by zero.
        const int columns = std::max<int>(1, int((rows.size() + kManualRowsPerColumn - 1) / kManualRowsPerColumn));
        const int perColumn = std::max<int>(1, int((rows.size() + columns - 1) / columns));
        const int columnWidth = whole.width, header = pictureUnits(kHeaderHeight), cell = pictureUnits(kCellHeight), bottom = pictureUnits(kBottomBand);

        Picture picture;
        picture.width = columns * columnWidth;
        picture.height = header + perColumn * cell + bottom;
        picture.rgba.assign(size_t(picture.width) * picture.height * 4, 0);
        // The rail shows where a column has no header or fewer rows.
        for (size_t i = 0; i < picture.rgba.size(); i += 4) {
            picture.rgba[i] = uint8_t(std::lround(kRail.r * 255));
            picture.rgba[i + 1] = uint8_t(std::lround(kRail.g * 255));
            picture.rgba[i + 2] = uint8_t(std::lround(kRail.b * 255));
            picture.rgba[i + 3] = 255;
        }
        // Only the first column carries the header; the others start level with its first row.
        copyBand(whole, 0, header, picture, 0, 0);
        for (int c = 0; c < columns; ++c) {
            const size_t first = size_t(c) * perColumn, last = std::min(rows.size(), first + size_t(perColumn));
            int y = header;
            // Rows are set directly below each other, which drops the extra height the panel put
            // between them.
            for (size_t r = first; r < last; ++r, y += cell) copyBand(whole, pictureUnits(rows[r]), cell, picture, c * columnWidth, y);
            // Here y is just below this column's last row, so a shorter column closes with its own
            // rounded edge and the rail shows beneath it.
            copyBand(whole, whole.height - bottom, bottom, picture, c * columnWidth, y);
        }
        out.push_back(Sprite{m.name + ".png", std::move(picture)});
    }
    return out;
}

}  // namespace art
