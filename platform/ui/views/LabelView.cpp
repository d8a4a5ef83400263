// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/views/LabelView.h"

#include "ui/canvas/Canvas.h"
#include "ui/text/TextUtf8.h"

namespace platform::ui {

// Wraps a Label as a view: the setters forward to the label and request a redraw, and drawing
// passes the label's settings to the canvas through drawLabelText(), with the view's bounds as the
// box instead of the label's own size. A separate helper finds the single colour, if there is one,
// that covers an attributed string.
LabelView::LabelView(Rect frame) : ViewNode(frame) { setUserInteractionEnabled(false); }

void LabelView::setText(std::string text) {
    label_.setText(std::move(text));
    setNeedsDisplay();
}

void LabelView::setFont(Font font) {
    label_.setFont(std::move(font));
    setNeedsDisplay();
}

void LabelView::setTextColor(std::optional<Color> colour) {
    label_.setTextColor(colour);
    setNeedsDisplay();
}

void LabelView::setTextAlignment(TextAlignment alignment) {
    label_.setTextAlignment(alignment);
    setNeedsDisplay();
}

void LabelView::setNumberOfLines(int lines) {
    label_.setNumberOfLines(lines);
    setNeedsDisplay();
}

void LabelView::draw(Canvas& canvas, Rect) {
    drawLabelText(canvas, label_.text(), label_.font(), label_.textColor(), bounds(), label_.textAlignment(),
                  label_.numberOfLines());
}

// Fills in the defaults, the label font and black, when font or colour is absent; empty text draws
// nothing.
void drawLabelText(Canvas& canvas, const std::string& text, const std::optional<Font>& font,
                   std::optional<Color> colour, Rect box, TextAlignment alignment, int lines) {
    if (text.empty()) return;
    canvas.drawText(text, font ? *font : defaultLabelFont(), colour.value_or(Color::black()), box, alignment, lines);
}

std::optional<Color> uniformForegroundColor(const AttributedString& text) {
    // Run positions are compared with a count of characters, not bytes, so "é" counts as 1.
    const size_t n = detail::characterCount(text.string());
    std::optional<Color> colour;
    // Later runs win: a whole-string run sets the colour, a later run over part of it that sets
    // another colour makes it mixed.
    for (const AttributeRun& run : text.runs()) {
        const auto& c = run.attributes.foregroundColor;
        // Runs without a colour, of zero length or starting past the end can't affect the result.
        if (!c || run.length == 0 || run.location >= n) continue;
        // With n = 5, red over 0 to 5 then blue over 2 characters gives none; blue over the 2
        // first and red over all 5 after gives red. Partial runs with no whole-string colour
        // before them are passed over, so alone they also give none.
        if (run.location == 0 && run.length >= n)
            colour = c;
        else if (colour && !(*colour == *c))
            return std::nullopt;
    }
    return colour;
}

}  // namespace platform::ui
