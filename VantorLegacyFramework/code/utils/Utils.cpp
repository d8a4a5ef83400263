// SPDX-License-Identifier: GPL-3.0-or-later
#include "Utils.h"

#include <array>
#include <cctype>
#include <cstdarg>
#include <cstdint>

#include "foundation/HostClock.h"
#include "foundation/ProcessShared.h"

// ---------------------------------------------------------------------------------------------
// Time

namespace {
// Start of getTime's epoch, one for the process; negative until the first call. Callers are on the
// main thread.
double& timeStart() {
    static double* start = &platform::ProcessShared::get<double>("TimeStart", [] { return new double(-1.0); });
    return *start;
}
}  // namespace

void intializeTimeBase() {
    // The ratio is asked again at every _getTime call, so there is nothing to keep.
    (void)platform::timebaseInfo();
}

double _getTime() {
    const platform::Timebase tb = platform::timebaseInfo();
    return static_cast<double>(platform::absoluteTime()) * 1e-9 * tb.numer / tb.denom;
}

double getTime() {
    double& start = timeStart();
    if (start < 0.0) {
        start = _getTime();
        return 0.0;
    }
    return _getTime() - start;
}

// ---------------------------------------------------------------------------------------------
// Text files

std::string readString(FILE* file) {
    int c;
    // Outside the string: anything but a quote is skipped, up to the block's end.
    for (;;) {
        c = fgetc(file);
        if (c == EOF || c == '}') return std::string();
        if (c == '"') break;
    }
    // Inside: no escapes, so the next quote always closes it.
    std::string text;
    for (;;) {
        c = fgetc(file);
        if (c == EOF || c == '}') return std::string();
        if (c == '"') return text;
        text.push_back(static_cast<char>(c));
    }
}

// ---------------------------------------------------------------------------------------------
// Strings

std::string format(const char* format, ...) {
    // A stack buffer keeps concurrent callers apart; output past 511 characters is cut.
    char buffer[512];
    buffer[0] = '\0';
    va_list args;
    va_start(args, format);
    if (vsnprintf(buffer, sizeof buffer, format, args) < 0) buffer[0] = '\0';
    va_end(args);
    return std::string(buffer);
}

std::string toString(float value) { return format("%f", static_cast<double>(value)); }

std::string toString(int value) { return format("%d", value); }

std::string nameSafeForPath(std::string name) {
    for (size_t at; (at = name.find('/')) != std::string::npos;) name.erase(at, 1);
    for (size_t at; (at = name.find("..")) != std::string::npos;) name.erase(at, 2);
    return name;
}

int toInt(const std::string& text) {
    int value = 0;  // stays 0 when the text does not begin with a number
    if (sscanf(text.c_str(), "%d", &value) != 1) return 0;
    return value;
}

float toFloat(const std::string& text) {
    float value = 0.0f;
    if (sscanf(text.c_str(), "%f", &value) != 1) return 0.0f;
    return value;
}

void trim(std::string& text, const std::string& characters) {
    if (characters.empty()) return;
    const size_t first = text.find_first_not_of(characters);
    if (first == std::string::npos) {
        text.clear();
        return;
    }
    const size_t last = text.find_last_not_of(characters);
    text = text.substr(first, last - first + 1);
}

void join(std::string& out, const std::vector<std::string>& parts, const std::string& separator,
          size_t count) {
    const size_t k = (count > 0 && count < parts.size()) ? count : parts.size();
    out.clear();
    for (size_t i = 0; i < k; ++i) {
        if (i > 0) out += separator;
        out += parts[i];
    }
}

void split(std::vector<std::string>& out, const std::string& text, const std::string& separator,
           size_t count) {
    out.clear();
    if (!text.empty() && separator.empty()) {
        // Nothing to cut at: the text is one piece (the search would otherwise never advance).
        out.push_back(text);
    } else if (!text.empty()) {
        const size_t length = text.size();
        size_t counted = 0;
        size_t p = 0;
        while (p < length) {
            size_t q = text.find(separator, p);
            if (q == p) {
                // Empty piece between adjacent separators; it does not count.
                out.emplace_back();
                p += separator.size();
                if (p < length) continue;
                q = p;  // a trailing separator after an empty piece closes one more empty piece
            }
            if (q == std::string::npos) {
                out.push_back(text.substr(p));
                break;
            }
            out.push_back(text.substr(p, q - p));
            if (count > 0 && ++counted == count) {
                // The last allowed piece takes the rest of the text, separator included.
                if (q < length) out.back() += text.substr(q);
                break;
            }
            p = q + separator.size();
        }
    }
    if (count > 0) out.resize(count);
}

void toUpper(std::string& text) {
    for (char& c : text) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
}

void toLower(std::string& text) {
    for (char& c : text) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
}

void replace(std::string& text, const std::string& from, const std::string& to, size_t count) {
    if (text.empty()) return;
    if (from.empty()) throw "replace string must not be empty";
    size_t done = 0;
    size_t pos = 0;
    while ((pos = text.find(from, pos)) != std::string::npos) {
        text.replace(pos, from.size(), to);
        // Resume after the inserted text so a `to` that contains `from` is not matched again.
        pos += to.size();
        if (count > 0 && ++done == count) break;
    }
}

// ---------------------------------------------------------------------------------------------
// Base64

namespace {
constexpr char kBase64Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Character -> 6-bit value, -1 for anything outside the alphabet (the fill "=" included).
constexpr std::array<int8_t, 256> makeBase64Values() {
    std::array<int8_t, 256> values{};
    values.fill(-1);
    for (int i = 0; i < 64; ++i) values[static_cast<unsigned char>(kBase64Alphabet[i])] = static_cast<int8_t>(i);
    return values;
}
constexpr std::array<int8_t, 256> kBase64Values = makeBase64Values();
}  // namespace

std::string base64Encode(const unsigned char* data, size_t length) {
    std::string out;
    out.reserve((length + 2) / 3 * 4);
    size_t i = 0;
    for (; i + 3 <= length; i += 3) {
        const uint32_t v = (uint32_t(data[i]) << 16) | (uint32_t(data[i + 1]) << 8) | data[i + 2];
        out += kBase64Alphabet[(v >> 18) & 63];
        out += kBase64Alphabet[(v >> 12) & 63];
        out += kBase64Alphabet[(v >> 6) & 63];
        out += kBase64Alphabet[v & 63];
    }
    const size_t rest = length - i;
    if (rest > 0) {
        uint32_t v = uint32_t(data[i]) << 16;
        if (rest == 2) v |= uint32_t(data[i + 1]) << 8;
        out += kBase64Alphabet[(v >> 18) & 63];
        out += kBase64Alphabet[(v >> 12) & 63];
        out += rest == 2 ? kBase64Alphabet[(v >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

std::vector<unsigned char> base64Decode(const std::string& text) {
    std::vector<unsigned char> out;
    out.reserve(text.size() / 4 * 3 + 2);
    uint32_t bits = 0;
    int held = 0;  // characters in the current group
    for (char ch : text) {
        const int v = kBase64Values[static_cast<unsigned char>(ch)];
        if (v < 0) break;  // "=" or any character outside the alphabet ends the data
        bits = (bits << 6) | static_cast<uint32_t>(v);
        if (++held == 4) {
            out.push_back(static_cast<unsigned char>(bits >> 16));
            out.push_back(static_cast<unsigned char>(bits >> 8));
            out.push_back(static_cast<unsigned char>(bits));
            bits = 0;
            held = 0;
        }
    }
    // A short final group: 2 characters carry one byte, 3 carry two; 1 carries none.
    if (held == 2) {
        out.push_back(static_cast<unsigned char>(bits >> 4));
    } else if (held == 3) {
        out.push_back(static_cast<unsigned char>(bits >> 10));
        out.push_back(static_cast<unsigned char>(bits >> 2));
    }
    return out;
}
