// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// File URLs of local paths: "file://" with every byte but unreserved ones and "/" percent-encoded,
// and percent-escapes undone ("%20" -> " "; a "%" not followed by two hex digits stays, or makes
// the strict form fail).

#include <cctype>
#include <optional>
#include <string>

namespace platform {

// 0 to 15 for a hexadecimal digit of either case, -1 for any other character.
inline int hexDigitValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

namespace detail {
// Undoes the escapes; a malformed one is kept as it stands, or ends the decoding when `strict`.
inline std::optional<std::string> percentDecode(const std::string& s, bool strict) {
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size(); ++i) {
        const int high = s[i] == '%' && i + 2 < s.size() ? hexDigitValue(s[i + 1]) : -1;
        const int low = high >= 0 ? hexDigitValue(s[i + 2]) : -1;
        if (low >= 0) {
            out += char(high * 16 + low);
            i += 2;
        } else if (s[i] == '%' && strict) {
            return std::nullopt;
        } else {
            out += s[i];
        }
    }
    return out;
}
}  // namespace detail

inline std::string percentDecoded(const std::string& s) { return *detail::percentDecode(s, false); }

// Nothing when a "%" does not start an escape of two hexadecimal digits.
inline std::optional<std::string> strictPercentDecoded(const std::string& s) { return detail::percentDecode(s, true); }

inline std::string fileUrlFromPath(const std::string& path) {
    static const char* const kHex = "0123456789ABCDEF";
    std::string url = "file://";
    for (unsigned char c : path) {
        if (std::isalnum(c) || c == '/' || c == '-' || c == '_' || c == '.' || c == '~') {
            url += char(c);
        } else {
            url += '%';
            url += kHex[c >> 4];
            url += kHex[c & 15];
        }
    }
    return url;
}

}  // namespace platform
