#include "ui/views/LabelView.h"

#include "ui/canvas/Canvas.h"

namespace platform::ui {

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
    canvas.drawText(label_.text(), label_.font(), label_.textColor().value_or(Color::black()), bounds(),
                    label_.textAlignment(), label_.numberOfLines());
}

}  // namespace platform::ui
