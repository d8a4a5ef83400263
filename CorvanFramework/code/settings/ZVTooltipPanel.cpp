// SPDX-License-Identifier: GPL-3.0-or-later
#include "ZVTooltipPanel.h"

#include <limits>

#include "ZVDevice.h"
#include "ZVWidgetIntegrationProtocol.h"
#include "ui/canvas/Canvas.h"
#include "ui/text/AttributedString.h"
#include "ui/text/Label.h"

using platform::ui::Font;
using platform::ui::Rect;

namespace {

// Measured with the whole view as the limit. The height found here sets the tab's height and,
// through kBaselineShare, where the baseline falls.
platform::ui::TextSize tooltipTextSize(const std::string& text, const Font& font, double width, double height) {
    return platform::ui::measureText(platform::ui::AttributedString(text), font, {}, width, height);
}

}  // namespace

// The sizes 11 and 15 only hold until awakeFromNib picks those for the device type.
ZVTooltipPanel::ZVTooltipPanel(Rect frame)
    : ViewNode(frame),
      legendFont_(Font::namedOrFallback(kFontName, 11)),
      valueFont_(Font::namedOrFallback(kFontName, 15)) {
    setUserInteractionEnabled(false);
}

void ZVTooltipPanel::awakeFromNib() {
    // The background: its natural size at scale 2, from its top-left corner, clipped to the view.
    // Drawn by the panel itself under the texts: a picture subview would cover them.
    if (auto path = ZVDevice::frameworkResourcePath("tooltip-glitch", "png")) background_ = platform::ui::Image::fromFile(*path, 2.0);
    setClipsToBounds(true);

    const int64_t type = ZVDevice::type();
    double legendSize = 11, valueSize = 15;
    // Shared by types 5 to 8, 10 and 11. It leaves the bracket fields alone, so each case has to
    // set drawBracket itself.
    auto compact = [&](double legendY, double tabY) {
        backgroundPositionX = 0;
        backgroundPositionY = -3;
        legendMarginHoriz = 3.33;
        legendPositionY = legendY;
        legendBackgroundPositionY = tabY;
        alignValueRight = false;
        valuePositionY = 15.33;
    };
    switch (type) {
        // Types 3 and 4 choose only font sizes here; updateConstraints sets their positions and
        // bracket from the orientation.
        case 3: legendSize = 9; valueSize = 11; break;
        case 4: legendSize = 11; valueSize = 15; break;
        case 5:
            legendSize = 9;
            valueSize = 13;
            compact(31, 29);
            drawBracket = true;
            bracketPositionY = 26.33;
            bracketLeading = 4;
            bracketHeight = 4;
            break;
        case 6: case 7: case 8: case 10: case 11:
            legendSize = 9;
            valueSize = 13;
            compact(24, 22);
            drawBracket = false;
            break;
        // Positions for type 9 also come from updateConstraints, but that leaves drawBracket
        // untouched, so the false set here is what keeps the bracket off.
        case 9:
            legendSize = 9;
            valueSize = 13;
            drawBracket = false;
            break;
        // The same geometry as the member initialisers in the header, with the fonts left at 11
        // and 15.
        default:
            backgroundPositionX = 0;
            backgroundPositionY = -4;
            legendMarginHoriz = 5;
            legendPositionY = 40.5;
            legendBackgroundPositionY = 37.5;
            alignValueRight = false;
            valuePositionY = 23;
            drawBracket = true;
            bracketPositionY = 34.5;
            bracketLeading = 6;
            bracketHeight = 6;
            break;
    }
    legendFont_ = Font::namedOrFallback(kFontName, legendSize);
    valueFont_ = Font::namedOrFallback(kFontName, valueSize);
    setNeedsLayout();
}

// Runs on every layout pass and overwrites the public geometry fields for types 3, 4 and 9, so
// values assigned to them from outside last only until the next pass. Other types keep what
// awakeFromNib chose.
void ZVTooltipPanel::updateConstraints() {
    const int64_t type = ZVDevice::type();
    const bool landscape = !ZVDevice::portrait();
    auto set = [&](double bgY, double margin, double legendY, double tabY, bool right, double valueY) {
        backgroundPositionX = 0;
        backgroundPositionY = bgY;
        legendMarginHoriz = margin;
        legendPositionY = legendY;
        legendBackgroundPositionY = tabY;
        alignValueRight = right;
        valuePositionY = valueY;
    };
    // With draw false the three numbers are ignored and the old ones stay, which is harmless
    // because draw() then skips the whole bracket.
    auto bracket = [&](bool draw, double top, double leading, double height) {
        drawBracket = draw;
        if (!draw) return;
        bracketPositionY = top;
        bracketLeading = leading;
        bracketHeight = height;
    };
    if (type == 3) {
        // In landscape the two baselines nearly coincide (16.5 and 16), so legend and value stand
        // side by side and the value must go to the right. In portrait the value sits lower, at 23
        // against 40.5, and is centred.
        if (landscape) {
            set(-4, 5, 16.5, 14.5, true, 16);
            bracket(false, 0, 0, 0);
        } else {
            set(-4, 5, 40.5, 38, false, 23);
            bracket(true, 34.5, 6, 6);
        }
    } else if (type == 4) {
        if (landscape) {
            set(-4, 5, 15, 12, true, 13.5);
            bracket(false, 0, 0, 0);
        } else {
            set(-4, 5, 40.5, 37.5, false, 23);
            bracket(true, 34.5, 6, 6);
        }
    } else if (type == 9) {
        // The bracket stays as set when the view woke (none).
        if (landscape)
            set(-3, 3.33, 24, 22, false, 15.33);
        else
            set(-3, 3.33, 30, 28, false, 15.33);
    }
    // The only place backgroundFrame_ is set: a change to backgroundPositionX or
    // backgroundPositionY moves the picture only after this has run again.
    const Rect b = bounds();
    backgroundFrame_ = Rect{{backgroundPositionX, backgroundPositionY}, b.width, b.height};
}

void ZVTooltipPanel::layoutSubviews() { updateConstraints(); }

void ZVTooltipPanel::draw(platform::ui::Canvas& canvas, Rect) {
    const Rect b = bounds();
    const double w = b.width, h = b.height;
    canvas.save();
    if (background_) {
        // The inner save keeps the clip to the picture alone. With backgroundPositionY at -4 the
        // frame ends 4 above the bottom edge, and a clip left in force would cut whatever is drawn
        // there.
        canvas.save();
        canvas.clipToRect(backgroundFrame_);
        const platform::ui::Size size = background_->size();
        canvas.drawImage(background_->pixels(), Rect{backgroundFrame_.origin, size.width, size.height});
        canvas.restore();
    }
    if (drawBracket) {
        // The upright's length, chosen so that it and the tick end on the same line. With the
        // default geometry l = 40.5 - 23 + 6 = 23.5, so the upright runs from 34.5 to 58; tickTop
        // = 40.5 + 34.5 - 23 = 52, and the tick of height 6 also ends at 58.
        const double l = legendPositionY - valuePositionY + bracketHeight;
        const double tickTop = legendPositionY + bracketPositionY - valuePositionY;
        canvas.setFillColor(kBracketColor);
        canvas.beginPath();
        canvas.addRect(Rect{{bracketLeading, bracketPositionY}, 0.5, l});
        // The bar stops at w / 2 - 1.5, the tick's right edge, which closes the corner. The three
        // rectangles touch without overlapping.
        canvas.addRect(Rect{{bracketLeading, bracketPositionY + l}, w / 2 - 1.5 - bracketLeading, 0.5});
        canvas.addRect(Rect{{w / 2 - 2, tickTop}, 0.5, bracketHeight});
        canvas.fillPath();
        canvas.setFillColor(kBracketCapColor);
        canvas.beginPath();
        // The cap is centred on the tick: both have their middle at w / 2 - 1.75.
        canvas.addRect(Rect{{w / 2 - 3, tickTop}, 2.5, 0.5});
        canvas.fillPath();
    }

    // Locked once, so both texts come from the same screen and it stays alive while they are read.
    // Without a screen both are empty.
    auto screen = wip_.lock();
    const std::string legend = screen ? screen->currentTooltipLegend() : std::string();
    const std::string value = screen ? screen->currentTooltipValue() : std::string();
    // From here the positions count from the bottom edge; a baseline at y from the bottom puts
    // the top of its line box at h - y - share x line height.
    const auto legendSize = tooltipTextSize(legend, legendFont_, w, h);
    {
        canvas.setFillColor(kLegendBackgroundColor);
        canvas.beginPath();
        // legendBackgroundPositionY is the tab's bottom edge, measured up from the view's bottom.
        // The width allows one margin on each side of the legend.
        canvas.addRect(Rect{{0, h - (legendBackgroundPositionY + legendSize.height)},
                            2 * legendMarginHoriz + legendSize.width, legendSize.height});
        canvas.fillPath();
        // Drawn after the tab so that it stands on it. For h = 80, a baseline at 40.5 and a line
        // height of 10, the box starts at 80 - 40.5 - 8 = 31.5 and the baseline falls at 39.5,
        // which is 40.5 from the bottom.
        canvas.drawText(legend, legendFont_, kLegendColor,
                        Rect{{legendMarginHoriz, h - legendPositionY - kBaselineShare * legendSize.height},
                             legendSize.width + 1, legendSize.height});
    }
    {
        const auto valueSize = tooltipTextSize(value, valueFont_, w, h);
        // For w = 100, a value 40 wide and a margin of 5, x is 55 when aligned right and 30 when
        // centred.
        const double x = alignValueRight ? w - (valueSize.width + legendMarginHoriz) : (w - valueSize.width) / 2;
        canvas.drawText(value, valueFont_, kValueColor,
                        Rect{{x, h - valuePositionY - kBaselineShare * valueSize.height}, valueSize.width + 1,
                             valueSize.height});
    }
    canvas.restore();
}
