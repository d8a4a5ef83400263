#include "ui/views/TextField.h"

#include <algorithm>
#include <atomic>

#include "foundation/NotificationCenter.h"
#include "ui/text/TextUtf8.h"

namespace platform::ui {

namespace {

std::atomic<int> nextIdentifier{1};

}  // namespace

TextField::TextField(Rect frame) : ViewNode(frame), identifier_(nextIdentifier.fetch_add(1)) {}

size_t TextField::length() const { return detail::characterCount(text_.string()); }

bool TextField::replaceCharacters(TextRange range, const std::string& replacement) {
    if (!isEditing()) return false;
    const size_t n = length();
    range.location = std::min(range.location, n);
    range.length = std::min(range.length, n - range.location);
    if (range.length == 0 && replacement.empty()) return false;
    if (delegate_ && !delegate_->textFieldShouldChangeCharactersInRange(*this, range, replacement)) return false;
    std::string s = text_.string();
    const size_t from = detail::byteOffsetOfCharacter(s, range.location);
    const size_t to = detail::byteOffsetOfCharacter(s, range.location + range.length);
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
