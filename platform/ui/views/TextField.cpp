#include "ui/views/TextField.h"

#include <algorithm>
#include <atomic>

#include "foundation/NotificationCenter.h"

namespace platform::ui {

namespace {

std::atomic<int> nextIdentifier{1};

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

TextField::TextField(Rect frame) : ViewNode(frame), identifier_(nextIdentifier.fetch_add(1)) {}

TextField::~TextField() {
    if (isFirstResponder()) setCurrentFirstResponder(nullptr);
}

size_t TextField::length() const {
    size_t n = 0;
    for (unsigned char c : text_.string()) n += (c & 0xC0) != 0x80;
    return n;
}

bool TextField::becomeFirstResponder() {
    if (isFirstResponder()) return true;
    if (delegate_ && !delegate_->textFieldShouldBeginEditing(*this)) return false;
    ViewNode* current = currentFirstResponder();
    if (current && !current->resignFirstResponder()) return false;
    setCurrentFirstResponder(this);
    if (delegate_) delegate_->textFieldDidBeginEditing(*this);
    return true;
}

bool TextField::resignFirstResponder() {
    if (!isFirstResponder()) return true;
    if (delegate_ && !delegate_->textFieldShouldEndEditing(*this)) return false;
    setCurrentFirstResponder(nullptr);
    if (delegate_) delegate_->textFieldDidEndEditing(*this);
    return true;
}

bool TextField::replaceCharacters(TextRange range, const std::string& replacement) {
    if (!isEditing()) return false;
    const size_t n = length();
    range.location = std::min(range.location, n);
    range.length = std::min(range.length, n - range.location);
    if (range.length == 0 && replacement.empty()) return false;
    if (delegate_ && !delegate_->textFieldShouldChangeCharactersInRange(*this, range, replacement)) return false;
    std::string s = text_.string();
    const size_t from = byteOffset(s, range.location);
    const size_t to = byteOffset(s, range.location + range.length);
    s.replace(from, to - from, replacement);
    // Typed text is plain: the attributes of a shown value do not carry over.
    text_ = AttributedString(std::move(s));
    NotificationCenter::defaultCenter().post(kTextFieldTextDidChangeNotification, identifier_);
    return true;
}

bool TextField::insertText(const std::string& text) { return replaceCharacters({length(), 0}, text); }

bool TextField::deleteBackward() {
    const size_t n = length();
    if (n == 0) return false;
    return replaceCharacters({n - 1, 1}, "");
}

bool TextField::clearText() {
    if (!isEditing() || text_.string().empty()) return false;
    if (delegate_ && !delegate_->textFieldShouldClear(*this)) return false;
    text_ = AttributedString();
    NotificationCenter::defaultCenter().post(kTextFieldTextDidChangeNotification, identifier_);
    return true;
}

bool TextField::pressReturn() { return delegate_ ? delegate_->textFieldShouldReturn(*this) : true; }

}  // namespace platform::ui
