// SPDX-License-Identifier: GPL-3.0-or-later
#include "ZVSpritePattern.h"

#include <cctype>
#include <cstdio>
#include <cstring>

namespace {

// Selects which conversion letters format() accepts: d and i for integer, @ and s for text.
enum class Kind { integer, text };

// Fills the single conversion of `kind`; empty when the pattern has another one or none.
std::string format(const std::string& pattern, Kind kind, int64_t number, const std::string& text) {
    std::string out;
    bool filled = false;
    for (size_t i = 0; i < pattern.size(); ++i) {
        const char c = pattern[i];
        if (c != '%') {
            out += c;
            continue;
        }
        if (i + 1 < pattern.size() && pattern[i + 1] == '%') {
            out += '%';
            ++i;
            continue;
        }
        // Flags and width (no precision: a sprite name needs none).
        std::string conversion = "%";
        size_t j = i + 1;
        while (j < pattern.size() && std::strchr("-+ #0", pattern[j])) conversion += pattern[j++];
        while (j < pattern.size() && std::isdigit(static_cast<unsigned char>(pattern[j]))) conversion += pattern[j++];
        // The count includes the percent sign, so up to five flag and width characters pass:
        // "%12345d" is accepted, "%123456d" gives an empty name.
        if (conversion.size() > 6) return {};  // a width this large is no sprite name
        while (j < pattern.size() && (pattern[j] == 'l' || pattern[j] == 'q' || pattern[j] == 'h' || pattern[j] == 'z')) ++j;
        // Covers a pattern that ends inside a conversion, such as "wheel-%", and one that holds a
        // second conversion.
        if (j >= pattern.size() || filled) return {};
        const char conv = pattern[j];
        char buf[64];
        if (kind == Kind::integer && (conv == 'd' || conv == 'i')) {
            // The pattern's own length modifiers were skipped, and "lld" matches the argument
            // passed here. "wheel-%03d" with 7 becomes "%03lld" and gives "wheel-007".
            std::snprintf(buf, sizeof buf, (conversion + "lld").c_str(), static_cast<long long>(number));
            out += buf;
        } else if (kind == Kind::text && (conv == '@' || conv == 's')) {
            std::string padded = text;
            const bool left = conversion.find('-') != std::string::npos;
            size_t width = 0;
            // Zeros ahead of the first other digit count as a flag, not as width: "%05s" has width
            // 5 and still pads with spaces. A minus sign pads on the right.
            for (char d : conversion)
                if (std::isdigit(static_cast<unsigned char>(d)) && !(d == '0' && width == 0)) width = width * 10 + size_t(d - '0');
            if (padded.size() < width) padded = left ? padded + std::string(width - padded.size(), ' ')
                                                     : std::string(width - padded.size(), ' ') + padded;
            out += padded;
        } else {
            return {};
        }
        filled = true;
        // The loop's own increment then steps past the conversion letter.
        i = j;
    }
    // A pattern without a conversion also arrives here and yields its literal text, with "%%"
    // reduced to one percent sign.
    return out;
}

}  // namespace

std::string zvSpriteNameWithInteger(const std::string& pattern, int64_t value) {
    return format(pattern, Kind::integer, value, {});
}

std::string zvSpriteNameWithText(const std::string& pattern, const std::string& text) {
    return format(pattern, Kind::text, 0, text);
}
