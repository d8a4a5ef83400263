// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A view that shows a label's text over its bounds (the label stand-in's layout: vertically
// centred, wrapped, ellipsised past the line count). Takes no touches by default.

#include <optional>
#include <string>

#include "ui/text/Label.h"
#include "ui/views/ViewNode.h"

namespace platform::ui {

// The text drawing of every view that shows text: `text` laid out in `box` as a label of that size
// lays it out (vertically centred, wrapped, ellipsised past `lines`; 0: no limit), in `font` (none:
// the label default) and `colour` (none: opaque black).
void drawLabelText(Canvas& canvas, const std::string& text, const std::optional<Font>& font,
                   std::optional<Color> colour, Rect box, TextAlignment alignment, int lines);

// The colour of a text whose every character carries one foreground colour (a whole-string run):
// the colour a shown value or placeholder asks for. None otherwise.
std::optional<Color> uniformForegroundColor(const AttributedString& text);

class LabelView : public ViewNode {
public:
    explicit LabelView(Rect frame = {});

    const std::string& text() const { return label_.text(); }
    void setText(std::string text);
    const Font& font() const { return label_.font(); }
    void setFont(Font font);
    // None: opaque black.
    std::optional<Color> textColor() const { return label_.textColor(); }
    void setTextColor(std::optional<Color> colour);
    TextAlignment textAlignment() const { return label_.textAlignment(); }
    void setTextAlignment(TextAlignment alignment);
    // 0: no limit.
    int numberOfLines() const { return label_.numberOfLines(); }
    void setNumberOfLines(int lines);

    // The size the text needs at `width` points (unlimited when not positive).
    TextSize sizeThatFits(double width) const { return label_.sizeThatFits(width); }

    void draw(Canvas& canvas, Rect dirty) override;

private:
    Label label_;
};

}  // namespace platform::ui
