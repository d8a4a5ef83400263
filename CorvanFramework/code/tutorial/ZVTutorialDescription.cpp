// SPDX-License-Identifier: GPL-3.0-or-later
// Reading a tutorial preset's description.

#include "ZVTutorialDescription.h"

#include <cstdint>

#include "foundation/FileUrl.h"

namespace {

// The code point that starts at `i` of valid UTF-8 and its length in bytes; a length of 0 when the
// bytes there are no well-formed sequence (overlong forms, surrogates and values past U+10FFFF
// included).
struct TutorialCodePoint {
    char32_t value = 0;
    size_t length = 0;
};

// `i` must be less than the size of `s`, since the lead byte is read without a check. The lead's
// high bits give the length and its low bits start the value; each further byte adds six bits. For
// 0xC3 0xA9 that is (0x03 << 6) | 0x29 = 0xE9.
TutorialCodePoint tutorialCodePointAt(const std::string& s, size_t i) {
    const auto byte = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char lead = byte(i);
    if (lead < 0x80) return {lead, 1};
    size_t length = 0;
    char32_t value = 0, minimum = 0;
    if ((lead & 0xE0) == 0xC0) {
        length = 2, value = lead & 0x1F, minimum = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3, value = lead & 0x0F, minimum = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4, value = lead & 0x07, minimum = 0x10000;
    } else {
        return {};
    }
    // A sequence cut off by the end of the string is refused before its missing bytes are read.
    if (i + length > s.size()) return {};
    for (size_t k = 1; k < length; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80) return {};
        value = (value << 6) | (byte(i + k) & 0x3F);
    }
    // `minimum` is the smallest value that needs this many bytes, so 0xC0 0x80, which decodes to
    // 0, is refused as overlong.
    if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return {};
    return {value, length};
}

bool tutorialValidUtf8(const std::string& s) {
    for (size_t i = 0; i < s.size();) {
        const TutorialCodePoint cp = tutorialCodePointAt(s, i);
        if (cp.length == 0) return false;
        i += cp.length;
    }
    return true;
}

// Line feed, vertical tab, form feed and carriage return, then next line and the Unicode line and
// paragraph separators.
bool tutorialIsNewline(char32_t c) {
    return (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029;
}

// Tab and the space separators.
bool tutorialIsWhitespace(char32_t c) {
    return c == 0x09 || c == 0x20 || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x202F ||
           c == 0x205F || c == 0x3000;
}

}  // namespace

// Checked before and after decoding because escapes can produce bytes that the stored text did not
// contain: "%FF" is plain ASCII but stands for a byte that is never valid UTF-8.
std::optional<std::string> ZVTutorialDecodeDescription(const std::string& stored) {
    if (!tutorialValidUtf8(stored)) return std::nullopt;
    std::optional<std::string> decoded = platform::strictPercentDecoded(stored);
    if (!decoded || !tutorialValidUtf8(*decoded)) return std::nullopt;
    return decoded;
}

// Compares only the first 15 bytes and ignores the case of ASCII letters, so "Tutorial Preset:
// Hello" matches while a leading space does not.
bool ZVTutorialTextIsTutorial(const std::string& decoded) {
    static constexpr char kMarker[] = "TUTORIAL PRESET";
    constexpr size_t length = sizeof kMarker - 1;
    if (decoded.size() < length) return false;
    for (size_t i = 0; i < length; ++i) {
        char c = decoded[i];
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        if (c != kMarker[i]) return false;
    }
    return true;
}

// Runs the whole parse and not just the marker test, so a description that is cut short does not
// count as a tutorial.
bool ZVTutorialIsTutorialDescription(const std::string& stored) {
    return ZVTutorialParseDescription(stored).has_value();
}

// Each newline code point ends a line, so a closing line break leaves an empty last line, and
// "\r\n" leaves an empty line between its two characters. Empty text gives one empty line, so
// front() and back() can be used on the result.
std::vector<std::string> ZVTutorialSplitLines(const std::string& text) {
    std::vector<std::string> lines(1);
    for (size_t i = 0; i < text.size();) {
        const TutorialCodePoint cp = tutorialCodePointAt(text, i);
        // A byte that starts no valid sequence is copied by itself, so the loop moves on and the
        // byte is kept.
        const size_t length = cp.length ? cp.length : 1;
        if (cp.length && tutorialIsNewline(cp.value))
            lines.emplace_back();
        else
            lines.back().append(text, i, length);
        i += length;
    }
    return lines;
}

std::string ZVTutorialTrim(const std::string& text) {
    size_t begin = 0, end = text.size();
    while (begin < end) {
        const TutorialCodePoint cp = tutorialCodePointAt(text, begin);
        if (!cp.length || !tutorialIsWhitespace(cp.value)) break;
        begin += cp.length;
    }
    // From the end: step back to the start of each code point.
    while (end > begin) {
        size_t start = end - 1;
        while (start > begin && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
        const TutorialCodePoint cp = tutorialCodePointAt(text, start);
        // The code point must reach exactly to `end`; otherwise there are malformed bytes at the
        // tail, and trimming stops there and keeps them.
        if (cp.length != end - start || !tutorialIsWhitespace(cp.value)) break;
        end = start;
    }
    return text.substr(begin, end - begin);
}

// "A1, B2 :: Turn it :: more" gives the keys A1 and B2 and the text "Turn it". A line without a
// separator is all text and has no keys.
ZVTutorialStepLine ZVTutorialParseStepLine(const std::string& line) {
    const std::string trimmed = ZVTutorialTrim(line);
    // Only the first two pieces between "::" separators count.
    const size_t separator = trimmed.find("::");
    if (separator == std::string::npos) return ZVTutorialStepLine{ZVTutorialTrim(trimmed), {}};
    const size_t textStart = separator + 2;
    const size_t textEnd = trimmed.find("::", textStart);
    ZVTutorialStepLine step;
    step.text = ZVTutorialTrim(trimmed.substr(textStart, textEnd == std::string::npos ? std::string::npos : textEnd - textStart));
    std::string key;
    // Runs one position past the keys, where a made-up comma stores the last key. Empty pieces, as
    // between a comma and a space, are skipped.
    for (size_t i = 0; i <= separator; ++i) {
        const char c = i < separator ? trimmed[i] : ',';
        if (c == ',' || c == ' ' || c == '\t') {
            if (!key.empty()) step.keys.push_back(std::move(key));
            // A moved-from string has no specified content, so it is cleared before the next key
            // is collected.
            key.clear();
        } else {
            key += c;
        }
    }
    return step;
}

// `why` may be null and is written only for a description that is cut short; a failed decoding or
// a missing marker leaves it untouched.
std::optional<ZVTutorialDescription> ZVTutorialParseDescription(const std::string& stored, std::string* why) {
    const std::optional<std::string> decoded = ZVTutorialDecodeDescription(stored);
    if (!decoded || !ZVTutorialTextIsTutorial(*decoded)) return std::nullopt;
    const std::vector<std::string> lines = ZVTutorialSplitLines(*decoded);
    // A step's text follows its "::" on the same line. A last line that stops right after the
    // separator is a description cut there (a step meant to be silent sits between others, or
    // ends with a line break), and the tutorial would end on an empty step.
    if (const std::string last = ZVTutorialTrim(lines.back()); lines.size() > 1 && last.size() >= 2 &&
                                                               last.compare(last.size() - 2, 2, "::") == 0 &&
                                                               last.find("::") == last.size() - 2) {
        if (why)
            *why = "the tutorial is cut short: its last line (step " + std::to_string(lines.size() - 1) + ", line " +
                   std::to_string(lines.size()) + ") ends after the step's \"::\", before its text";
        return std::nullopt;
    }
    ZVTutorialDescription description;
    const std::string& header = lines.front();
    const size_t colon = header.find(':');
    // "TUTORIAL PRESET: Welcome" gives "Welcome". The default is used only when there is no colon;
    // a colon with nothing after it gives an empty introduction.
    description.introduction = colon == std::string::npos ? kZVTutorialDefaultIntroduction : ZVTutorialTrim(header.substr(colon + 1));
    // Blank lines become steps too, with no keys and no text, so steps and lines stay in step.
    for (size_t i = 1; i < lines.size(); ++i) description.steps.push_back(ZVTutorialParseStepLine(lines[i]));
    return description;
}
