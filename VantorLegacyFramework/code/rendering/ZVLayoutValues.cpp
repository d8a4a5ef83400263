#include "ZVLayoutValues.h"

#include <cmath>
#include <cstdlib>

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
    if (digits == 0) return 0;
    size_t end = i;
    if (i < n && (text[i] == 'e' || text[i] == 'E')) {
        size_t j = i + 1;
        if (j < n && (text[j] == '+' || text[j] == '-')) ++j;
        size_t expDigits = 0;
        while (j < n && text[j] >= '0' && text[j] <= '9') ++j, ++expDigits;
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
    if (!std::isfinite(v)) return 0;
    return v;
}

bool zvBoolValue(const std::string& text) {
    size_t i = 0, n = text.size();
    while (i < n && (text[i] == ' ' || text[i] == '\t' || text[i] == '\n' || text[i] == '\r')) ++i;
    if (i < n && (text[i] == '+' || text[i] == '-')) ++i;
    while (i < n && text[i] == '0') ++i;
    if (i >= n) return false;
    const char c = text[i];
    return c == 'Y' || c == 'y' || c == 'T' || c == 't' || (c >= '1' && c <= '9');
}

bool zvHasSuffix(const std::string& text, const std::string& suffix) {
    return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}
