// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Text as Pango takes it: valid UTF-8 without NUL bytes.

#include <cstddef>
#include <string>

namespace platform::ui::detail {

// Invalid bytes and NUL bytes become U+FFFD.
std::string validText(const std::string& text);

// Characters (code points) of UTF-8 text: every byte that is not a continuation byte.
inline size_t characterCount(const std::string& s) {
    size_t n = 0;
    for (unsigned char c : s) n += (c & 0xC0) != 0x80;
    return n;
}

// Byte offset of the character at `index` (the end when past it).
inline size_t byteOffsetOfCharacter(const std::string& s, size_t index) {
    size_t i = 0;
    for (size_t chars = 0; i < s.size() && chars < index; ++chars) {
        ++i;
        while (i < s.size() && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) ++i;
    }
    return i;
}

}  // namespace platform::ui::detail
