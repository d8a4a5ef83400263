// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/views/TextField.h"

#include <algorithm>
#include <atomic>

#include "foundation/NotificationCenter.h"
#include "ui/canvas/Canvas.h"
#include "ui/text/TextUtf8.h"
#include "ui/views/LabelView.h"

namespace platform::ui {

namespace {

// Edits and paints one line of text. insertText and deleteBackward turn a key into a character
// range for replaceCharacters, which trims the range, asks the delegate, swaps the bytes and posts
// the change. clearText follows its own path with its own question to the delegate, while
// setAttributedText neither asks nor posts. Ranges count characters but the string holds UTF-8
// bytes, so offsets are converted before the string is cut.
std::atomic<int> nextIdentifier{1};

}  // namespace

// fetch_add returns the value before the addition: the first field gets 1, the next 2.
TextField::TextField(Rect frame) : ViewNode(frame), identifier_(nextIdentifier.fetch_add(1)) {}

void TextField::setAttributedText(AttributedString text) {
    text_ = std::move(text);
    // If the selection survived, the next key typed would replace the whole new value.
    allSelected_ = false;
    setNeedsDisplay();
}

void TextField::setAttributedPlaceholder(AttributedString text) {
    placeholder_ = std::move(text);
    setNeedsDisplay();
}

void TextField::setFont(std::optional<Font> font) {
    font_ = std::move(font);
    setNeedsDisplay();
}

void TextField::setTextColor(std::optional<Color> colour) {
    colour_ = colour;
    setNeedsDisplay();
}

void TextField::setTextAlignment(TextAlignment alignment) {
    alignment_ = alignment;
    setNeedsDisplay();
}

void TextField::setSecureTextEntry(bool secure) {
    secure_ = secure;
    setNeedsDisplay();
}

void TextField::draw(Canvas& canvas, Rect) {
    const Rect b = bounds();
    if (b.width <= 0 || b.height <= 0) return;
    const Font font = font_.value_or(defaultLabelFont());
    std::string shown = text_.string();
    if (secure_) {
        shown.clear();
        // One three-byte bullet per character, not per byte: "café" is five bytes but gives four
        // bullets. Measuring below uses the bullets too, so selection and caret fit what is drawn.
        for (size_t i = 0, n = length(); i < n; ++i) shown += "\xE2\x80\xA2";  // U+2022 BULLET
    }
    canvas.save();
    canvas.clipToRect(b);
    if (isAllSelected() && !shown.empty()) {
        // Behind the text, as wide as it.
        const TextSize size = measureText(AttributedString(shown), font, {}, 0, b.height);
        // Text 80 wide, centred in 200, puts the selection at 60; text wider than the field is cut
        // to its width.
        const double width = std::min(size.width, b.width);
        double x = 0;
        if (alignment_ == TextAlignment::Center) x = (b.width - width) / 2;
        if (alignment_ == TextAlignment::Right) x = b.width - width;
        canvas.setFillColor(kSelectionColor);
        canvas.fillRect(Rect{{x, (b.height - size.height) / 2}, width, size.height});
    }
    if (shown.empty()) {
        drawLabelText(canvas, placeholder_.string(), font,
                      uniformForegroundColor(placeholder_).value_or(kPlaceholderColor), b, alignment_, 1);
    } else {
        // A colour the shown value carries wins over the field's.
        const auto own = secure_ ? std::nullopt : uniformForegroundColor(text_);
        // own stays empty for secure entry, so bullets take the field's colour even if the hidden
        // text carries another.
        drawLabelText(canvas, shown, font, own ? own : colour_, b, alignment_, 1);
    }
    if (isEditing()) {
        // After the last character, on the line the text sits on; an empty field measures one
        // character for the line's height.
        const TextSize size = measureText(AttributedString(shown.empty() ? "X" : shown), font, {}, 0, b.height);
        const double width = shown.empty() ? 0.0 : size.width;
        double x = width;
        if (alignment_ == TextAlignment::Center) x = (b.width + width) / 2;
        if (alignment_ == TextAlignment::Right) x = b.width;
        // Keeps the whole caret inside the clip: centred text 300 wide in a field of 200 puts it
        // at 250, which becomes 198.
        x = std::clamp(x, 0.0, std::max(0.0, b.width - kCaretWidth));
        canvas.setFillColor(colour_.value_or(Color::black()));
        canvas.fillRect(Rect{{x, (b.height - size.height) / 2}, kCaretWidth, size.height});
    }
    canvas.restore();
}

size_t TextField::length() const { return detail::characterCount(text_.string()); }

bool TextField::replaceCharacters(TextRange range, const std::string& replacement) {
    if (!isEditing()) return false;
    const size_t n = length();
    range.location = std::min(range.location, n);
    // The location is cut first, so this subtraction cannot wrap below zero. With five characters,
    // {3, 10} becomes {3, 2} and {9, 1} becomes {5, 0}.
    range.length = std::min(range.length, n - range.location);
    if (range.length == 0 && replacement.empty()) return false;
    if (delegate_ && !delegate_->textFieldShouldChangeCharactersInRange(*this, range, replacement)) return false;
    std::string s = text_.string();
    // In "aéb" the range {1, 1} covers bytes 1 to 3, since é takes two bytes.
    const size_t from = detail::byteOffsetOfCharacter(s, range.location);
    const size_t to = detail::byteOffsetOfCharacter(s, range.location + range.length);
    s.replace(from, to - from, replacement);
    // Typed text is plain: the attributes of a shown value do not carry over.
    text_ = AttributedString(std::move(s));
    allSelected_ = false;
    setNeedsDisplay();
    // Posted last, so observers read the new text.
    NotificationCenter::defaultCenter().post(kTextFieldTextDidChangeNotification, identifier_);
    return true;
}

bool TextField::insertText(const std::string& text) {
    // An empty range at the end appends; the full range replaces everything.
    if (isAllSelected()) return replaceCharacters({0, length()}, text);
    return replaceCharacters({length(), 0}, text);
}

bool TextField::deleteBackward() {
    const size_t n = length();
    // Also keeps n - 1 below from wrapping around.
    if (n == 0) return false;
    if (isAllSelected()) return replaceCharacters({0, n}, "");
    return replaceCharacters({n - 1, 1}, "");
}

void TextField::selectAll() {
    if (!isEditing() || text_.string().empty()) return;
    allSelected_ = true;
    setNeedsDisplay();
}

bool TextField::clearText() {
    if (!isEditing() || text_.string().empty()) return false;
    if (delegate_ && !delegate_->textFieldShouldClear(*this)) return false;
    // Goes around replaceCharacters, so textFieldShouldChangeCharactersInRange is not asked;
    // observers still get the change notification.
    text_ = AttributedString();
    allSelected_ = false;
    setNeedsDisplay();
    NotificationCenter::defaultCenter().post(kTextFieldTextDidChangeNotification, identifier_);
    return true;
}

// Only passes on the answer; this method itself neither edits the text nor ends editing.
bool TextField::pressReturn() { return delegate_ ? delegate_->textFieldShouldReturn(*this) : true; }

}  // namespace platform::ui
