// SPDX-License-Identifier: GPL-3.0-or-later
#include "TextFormat.h"

#include <algorithm>
#include <cctype>
#include <climits>

#include "WholeText.h"
#include "foundation/AtomicFile.h"
#include "foundation/LogSink.h"

namespace textformat {

namespace {

// Takes formatted text from a C stream piece by piece and judges whether a file is fit to read.
// Literals and integers are matched at the current position with one character of push-back, and
// the version line is built from both, so calls must follow the order of the text. One checker
// opens a path itself, tries the opening lines and turns the outcome into a reason; the other
// judges a stream its caller has already opened.
int digitValue(int c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return 99;
}

}  // namespace

Match matchLiteral(FILE* file, const char* literal) {
    for (const char* p = literal; *p; ++p) {
        // In "{\n\t" the line feed takes the whole run of white space and the tab then matches
        // nothing, so a file indented differently still matches. Reaching the end here is no
        // failure yet; the next visible character of the literal reports it.
        if (isspace(static_cast<unsigned char>(*p))) {
            int c;
            do c = fgetc(file);
            while (c != EOF && isspace(c));
            if (c != EOF) ungetc(c, file);
            continue;
        }
        const int c = fgetc(file);
        if (c == EOF) return Match::End;
        // fgetc gives 0 to 255, while a plain char may be negative, so the literal's byte is
        // widened as unsigned to compare equal above 127.
        if (c != static_cast<unsigned char>(*p)) {
            ungetc(c, file);
            return Match::Mismatch;
        }
    }
    return Match::Ok;
}

bool readInt(FILE* file, int base, int& out) {
    int c;
    do c = fgetc(file);
    while (c != EOF && isspace(c));
    bool negative = false;
    if (c == '+' || c == '-') {
        negative = c == '-';
        c = fgetc(file);
    }
    if (c == EOF) return false;
    // Base 0 also needs a decimal digit first, as both prefixes begin with 0. Only the offending
    // character goes back; a sign before it stays consumed.
    if (digitValue(c) >= (base == 0 ? 10 : base)) {
        ungetc(c, file);
        return false;
    }
    bool haveDigit = false;
    if (base == 0) {
        base = 10;
        if (c == '0') {
            haveDigit = true;  // a lone "0" is a number, whatever follows
            base = 8;
            // With base 0, "017" gives 15 and "0x1F" gives 31, while "09" gives 0 and leaves the 9
            // unread.
            c = fgetc(file);
            if (c == 'x' || c == 'X') {
                base = 16;
                c = fgetc(file);
            }
        }
    }
    long long value = 0;
    for (; c != EOF && digitValue(c) < base; c = fgetc(file)) {
        haveDigit = true;
        // The value stays at or below INT_MAX before each step, so even base 16 cannot overflow a
        // long long. The digits past the limit are still consumed: 99999999999 is read to its end
        // and clamped to 2147483647.
        if (value <= INT_MAX) value = value * base + digitValue(c);  // past the limit only the length matters
    }
    if (c != EOF) ungetc(c, file);
    if (!haveDigit) return false;
    if (negative) value = -value;
    out = static_cast<int>(std::clamp<long long>(value, INT_MIN, INT_MAX));
    return true;
}

void failedToMatch(const char* pattern) {
    platform::log(platform::LogLevel::Warning, "failed to match on %s\n", pattern);
}

bool readVersionLine(FILE* file) {
    int version;
    if (matchLiteral(file, "{\n\t\"version\": ") != Match::Ok || !readInt(file, 10, version)) {
        failedToMatch("{\n\t\"version\": %d,\n");
        return false;
    }
    // The result is ignored on purpose: the line counts as read once the number is there, and any
    // version number is accepted.
    matchLiteral(file, ",\n");
    return true;
}

bool opensWithVersionAndBlock(const std::string& path, int64_t maxBytes, const char* block, const char* noun,
                              std::string* why) {
    std::string scratch;
    if (!why) why = &scratch;
    FILE* file = platform::openRegularFile(path, maxBytes, why);
    if (!file) return false;
    const std::string header = std::string("\t\"") + block + "\": {\n";
    int version = 0;
    const bool versioned = matchLiteral(file, "{\n\t\"version\": ") == Match::Ok && readInt(file, 10, version);
    if (versioned) matchLiteral(file, ",\n");
    const bool opens = versioned && matchLiteral(file, header.c_str()) == Match::Ok;
    // Must be tested before the whole-file check moves the position. A wrong first character has
    // been pushed back, so fgetc returns it here and the file does not count as empty.
    const bool empty = !versioned && std::ftell(file) == 0 && std::fgetc(file) == EOF;
    std::string cut;
    const bool whole = isWholeFile(file, &cut);
    rewind(file);
    int first;
    // Finds the first visible character: only a text that begins with a brace is reported as cut
    // short, anything else as the wrong kind of file.
    do first = std::fgetc(file);
    while (first != EOF && isspace(first));
    std::fclose(file);
    if (opens && whole) return true;
    // A text of blocks that stops short says so even when it stops before its opening lines.
    if (empty)
        *why = "is empty";
    else if (!whole && first == '{')
        *why = cut;
    else
        *why = std::string("is not ") + noun + " (it does not open with a version line and a \"" + block + "\" block)";
    return false;
}

bool admitWholeFile(FILE* file, const char* reader, const std::string& path, const char* kept) {
    std::string why;
    if (isWholeFile(file, &why)) return true;
    platform::log(platform::LogLevel::Warning, "%s \"%s\": %s; %s\n", reader, path.c_str(), why.c_str(), kept);
    return false;
}

}  // namespace textformat
