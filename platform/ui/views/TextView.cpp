// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/views/TextView.h"

#include <algorithm>
#include <cmath>

#include "ui/canvas/Canvas.h"
#include "ui/text/TextUtf8.h"
#include "ui/views/LabelView.h"

namespace platform::ui {

// Edits and paints wrapped text, held as a plain UTF-8 string with a selection counted in
// characters. insertText and deleteBackward turn the selection into a range for replaceCharacters,
// which trims it, asks the delegate, swaps the bytes, moves the caret and reports the change.
// setText puts the caret at the end without asking or telling the delegate.
void TextView::setText(std::string text) {
    text_ = std::move(text);
    selection_ = {length(), 0};
    setNeedsDisplay();
}

void TextView::setFont(std::optional<Font> font) {
    font_ = std::move(font);
    setNeedsDisplay();
}

void TextView::setTextColor(std::optional<Color> colour) {
    colour_ = colour;
    setNeedsDisplay();
}

void TextView::setTextAlignment(TextAlignment alignment) {
    alignment_ = alignment;
    setNeedsDisplay();
}

void TextView::draw(Canvas& canvas, Rect) {
    const Rect b = bounds();
    const double width = b.width - 2 * kTextInsetX;
    if (text_.empty() || width <= 0 || b.height <= 0) return;
    const Font font = font_.value_or(defaultLabelFont());
    // A box exactly as tall as the wrapped text, so the label layout's vertical centring puts the
    // first line at the top.
    const TextSize size = measureText(AttributedString(text_), font, {alignment_, 0}, width, INFINITY);
    // Subtracting the offset moves the text up as the offset grows. Rounding up keeps the box from
    // being shorter than the text.
    const Rect box{{kTextInsetX - offset_.x, kTextInsetY - offset_.y}, width, std::ceil(size.height)};
    canvas.save();
    canvas.clipToRect(b);
    drawLabelText(canvas, text_, font, colour_, box, alignment_, 0);
    canvas.restore();
}

size_t TextView::length() const { return detail::characterCount(text_); }

void TextView::setEditable(bool editable) {
    // Editing ends first, so whatever runs as focus is lost still finds editable_ true.
    if (!editable && isEditing()) endEditing(true);
    editable_ = editable;
}

void TextView::setSelectedRange(TextRange range) {
    const size_t n = length();
    range.location = std::min(range.location, n);
    range.length = std::min(range.length, n - range.location);
    selection_ = range;
}

void TextView::setContentOffset(Point offset) {
    // One non-finite coordinate rejects the whole point and keeps the old offset; finite values
    // are not clamped to the text.
    if (std::isfinite(offset.x) && std::isfinite(offset.y)) offset_ = offset;
    setNeedsDisplay();
}

bool TextView::endEditing(bool force) {
    if (!isFirstResponder()) return true;
    // Raised only while resignFirstResponder runs, so a later ordinary resign does not count as
    // forced.
    forcingEnd_ = force;
    const bool ended = resignFirstResponder();
    forcingEnd_ = false;
    return ended;
}

bool TextView::replaceCharacters(TextRange range, const std::string& replacement) {
    if (!isEditing()) return false;
    const size_t n = length();
    range.location = std::min(range.location, n);
    range.length = std::min(range.length, n - range.location);
    if (range.length == 0 && replacement.empty()) return false;
    if (delegate_ && !delegate_->textViewShouldChangeTextInRange(*this, range, replacement)) return false;
    const size_t from = detail::byteOffsetOfCharacter(text_, range.location);
    const size_t to = detail::byteOffsetOfCharacter(text_, range.location + range.length);
    text_.replace(from, to - from, replacement);
    setNeedsDisplay();
    // The caret lands after the new text: replacing {2, 3} with "ab" gives {4, 0}. It is set
    // before textViewDidChange, so the delegate sees text and selection in step.
    selection_ = {range.location + detail::characterCount(replacement), 0};
    if (delegate_) delegate_->textViewDidChange(*this);
    return true;
}

bool TextView::insertText(const std::string& text) { return replaceCharacters(selection_, text); }

bool TextView::deleteBackward() {
    if (selection_.length > 0) return replaceCharacters(selection_, "");
    // Nothing precedes the caret here, and location - 1 would wrap. With the caret at 3, the range
    // below is {2, 1}.
    if (selection_.location == 0) return false;
    return replaceCharacters({selection_.location - 1, 1}, "");
}

}  // namespace platform::ui
