#include "ui/views/TextView.h"

#include <algorithm>
#include <cmath>

namespace platform::ui {

namespace {

size_t characterCount(const std::string& s) {
    size_t n = 0;
    for (unsigned char c : s) n += (c & 0xC0) != 0x80;
    return n;
}

// Byte offset of the character at `index` (the end when past it).
size_t byteOffset(const std::string& s, size_t index) {
    size_t i = 0;
    for (size_t chars = 0; i < s.size() && chars < index; ++chars) {
        ++i;
        while (i < s.size() && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) ++i;
    }
    return i;
}

}  // namespace

TextView::~TextView() {
    if (isFirstResponder()) setCurrentFirstResponder(nullptr);
}

void TextView::setText(std::string text) {
    text_ = std::move(text);
    selection_ = {length(), 0};
}

size_t TextView::length() const { return characterCount(text_); }

void TextView::setEditable(bool editable) {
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
    if (std::isfinite(offset.x) && std::isfinite(offset.y)) offset_ = offset;
}

bool TextView::becomeFirstResponder() {
    if (isFirstResponder()) return true;
    if (!canBecomeFirstResponder()) return false;
    if (delegate_ && !delegate_->textViewShouldBeginEditing(*this)) return false;
    ViewNode* current = currentFirstResponder();
    if (current && !current->resignFirstResponder()) return false;
    setCurrentFirstResponder(this);
    if (delegate_) delegate_->textViewDidBeginEditing(*this);
    return true;
}

bool TextView::resignFirstResponder() {
    if (!isFirstResponder()) return true;
    if (delegate_ && !delegate_->textViewShouldEndEditing(*this)) return false;
    setCurrentFirstResponder(nullptr);
    if (delegate_) delegate_->textViewDidEndEditing(*this);
    return true;
}

bool TextView::endEditing(bool force) {
    if (!isFirstResponder()) return true;
    if (!force) return resignFirstResponder();
    setCurrentFirstResponder(nullptr);
    if (delegate_) delegate_->textViewDidEndEditing(*this);
    return true;
}

bool TextView::replaceCharacters(TextRange range, const std::string& replacement) {
    if (!isEditing()) return false;
    const size_t n = length();
    range.location = std::min(range.location, n);
    range.length = std::min(range.length, n - range.location);
    if (range.length == 0 && replacement.empty()) return false;
    if (delegate_ && !delegate_->textViewShouldChangeTextInRange(*this, range, replacement)) return false;
    const size_t from = byteOffset(text_, range.location);
    const size_t to = byteOffset(text_, range.location + range.length);
    text_.replace(from, to - from, replacement);
    selection_ = {range.location + characterCount(replacement), 0};
    if (delegate_) delegate_->textViewDidChange(*this);
    return true;
}

bool TextView::insertText(const std::string& text) { return replaceCharacters(selection_, text); }

bool TextView::deleteBackward() {
    if (selection_.length > 0) return replaceCharacters(selection_, "");
    if (selection_.location == 0) return false;
    return replaceCharacters({selection_.location - 1, 1}, "");
}

}  // namespace platform::ui
