// SPDX-License-Identifier: GPL-3.0-or-later
#include "ZVLayoutValues.h"

#include <cctype>
#include <cmath>
#include <cstdlib>

// Turns layout attribute text into numbers, flags and lists by scanning the characters directly,
// so malformed text gives a default value instead of an error. The attribute readers look the key
// up first and use the fallback for a missing key; a key that is present but unreadable still goes
// through the parser and gives 0 or false. No state is kept between calls, so their order does not
// matter.
double zvLeadingNumber(const std::string& text) {
    size_t i = 0, n = text.size();
    while (i < n && (text[i] == ' ' || text[i] == '\t' || text[i] == '\n' || text[i] == '\r')) ++i;
    const size_t start = i;
    if (i < n && (text[i] == '+' || text[i] == '-')) ++i;
    size_t digits = 0;
    while (i < n && text[i] >= '0' && text[i] <= '9') ++i, ++digits;
    if (i < n && text[i] == '.') {
        ++i;
        while (i < n && text[i] >= '0' && text[i] <= '9') ++i, ++digits;
    }
    // One digit on either side of the point is enough, so "5." and ".5" pass, while "-", "." and
    // "px" read 0.
    if (digits == 0) return 0;
    size_t end = i;
    if (i < n && (text[i] == 'e' || text[i] == 'E')) {
        size_t j = i + 1;
        if (j < n && (text[j] == '+' || text[j] == '-')) ++j;
        size_t expDigits = 0;
        while (j < n && text[j] >= '0' && text[j] <= '9') ++j, ++expDigits;
        // The exponent counts only with a digit behind it: "2em" stays 2, "1e3px" becomes 1000.
        if (expDigits > 0) end = j;
    }
    // strtod on the checked span only: its own extensions (inf, nan, hex) never reach it, and
    // the decimal point is always ".", whatever the locale.
    std::string span = text.substr(start, end - start);
    double v = 0;
    {
        // strtod follows LC_NUMERIC; nothing in the program changes it from "C".
        v = std::strtod(span.c_str(), nullptr);
    }
    // A number too large for a double, such as "1e999", comes back as infinity and reads 0.
    if (!std::isfinite(v)) return 0;
    return v;
}

bool zvBoolValue(const std::string& text) {
    size_t i = 0, n = text.size();
    while (i < n && (text[i] == ' ' || text[i] == '\t' || text[i] == '\n' || text[i] == '\r')) ++i;
    if (i < n && (text[i] == '+' || text[i] == '-')) ++i;
    while (i < n && text[i] == '0') ++i;
    // Nothing left after the zeros means false. "-007" stops at the 7 and is true; "0.5" stops at
    // the point and is false.
    if (i >= n) return false;
    const char c = text[i];
    return c == 'Y' || c == 'y' || c == 'T' || c == 't' || (c >= '1' && c <= '9');
}

bool zvHasSuffix(const std::string& text, const std::string& suffix) {
    // The size test must come first, because the unsigned subtraction would wrap for a text
    // shorter than the suffix.
    return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

const std::string* zvAttribute(const ZVAttributes& a, const char* key) {
    auto it = a.find(key);
    // The pointer refers into the map and is valid only while that entry exists.
    return it == a.end() ? nullptr : &it->second;
}

double zvNumberAttribute(const ZVAttributes& a, const char* key, double otherwise) {
    const std::string* v = zvAttribute(a, key);
    return v ? zvLeadingNumber(*v) : otherwise;
}

bool zvBoolAttribute(const ZVAttributes& a, const char* key, bool otherwise) {
    const std::string* v = zvAttribute(a, key);
    return v ? zvBoolValue(*v) : otherwise;
}

std::vector<std::string> zvSplitAtSemicolons(const std::string& text) {
    std::vector<std::string> pieces;
    size_t start = 0;
    for (;;) {
        const size_t end = text.find(';', start);
        // "a;;b;" gives "a", "", "b" and "".
        pieces.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos) return pieces;
        start = end + 1;
    }
}

std::string zvUppercase(std::string text) {
    // The cast matters because toupper is undefined for negative char values.
    for (char& c : text) c = char(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

std::string zvLowercase(std::string text) {
    for (char& c : text) c = char(std::tolower(static_cast<unsigned char>(c)));
    return text;
}
