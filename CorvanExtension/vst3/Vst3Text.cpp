// SPDX-License-Identifier: GPL-3.0-or-later
#include "Vst3Text.h"

#include <algorithm>
#include <cstring>

#include "foundation/Utf8.h"

namespace corvan::vst3 {

namespace {

// The next code point of UTF-8 `s` from `i` (advanced past it); U+FFFD for a malformed sequence.
char32_t nextCodePoint(const std::string& s, size_t& i) {
    const auto byte = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char lead = byte(i++);
    if (lead < 0x80) return lead;
    // The lead byte tells how many continuation bytes follow. A lead of 0x80 to 0xBF is itself a
    // continuation byte and gives -1, refused below.
    int extra = lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC0 ? 1 : -1;
    if (extra < 0 || lead > 0xF4) return 0xFFFD;
    char32_t c = lead & (0x3F >> extra);
    for (; extra > 0; --extra) {
        // The byte that breaks a sequence is not consumed, so the next call starts at it: C3 41
        // gives U+FFFD and then "A".
        if (i >= s.size() || (byte(i) & 0xC0) != 0x80) return 0xFFFD;
        c = (c << 6) | (byte(i++) & 0x3F);
    }
    return c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF) ? 0xFFFD : c;
}

}  // namespace

void copyUtf16(char16_t* to, size_t capacity, const std::string& text) {
    if (!to || capacity == 0) return;
    size_t n = 0;
    for (size_t i = 0; i < text.size();) {
        const char32_t c = nextCodePoint(text, i);
        const size_t units = c >= 0x10000 ? 2 : 1;
        // The >= keeps one unit for the terminator and stops before a pair that would not fit
        // whole: at capacity 3, with one unit written, a pair is dropped.
        if (n + units >= capacity) break;
        if (units == 2) {
            // U+1F600 less 0x10000 is 0xF600: its upper ten bits make D83D, its lower ten DE00.
            to[n++] = static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
            to[n++] = static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
        } else {
            to[n++] = static_cast<char16_t>(c);
        }
    }
    to[n] = u'\0';
}

std::string utf8Of(const char16_t* text, size_t capacity) {
    std::string out;
    if (!text) return out;
    for (size_t i = 0; i < capacity && text[i]; ++i) {
        char32_t c = text[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < capacity && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = 0xFFFD;
        }
        platform::appendUtf8(out, c);
    }
    return out;
}

void copyText(char* to, size_t capacity, const std::string& text) {
    if (!to || capacity == 0) return;
    // The test for zero above keeps capacity - 1 from wrapping round.
    const size_t n = std::min(capacity - 1, text.size());
    std::memcpy(to, text.data(), n);
    to[n] = '\0';
}

}  // namespace corvan::vst3
