#pragma once
// A view that shows a label's text over its bounds (the label stand-in's layout: vertically
// centred, wrapped, ellipsised past the line count). Takes no touches by default.

#include <optional>
#include <string>

#include "ui/text/Label.h"
#include "ui/views/ViewNode.h"

namespace platform::ui {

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
