// SPDX-License-Identifier: GPL-3.0-or-later
// Text mapped by glib's UTF-8 functions, whatever bytes it holds: the library's search and its
// upper-cased names both go through it.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ui/text/Utf8Mapped.h"

using platform::ui::utf8Mapped;
using platform::ui::Utf8Mapping;

namespace {

struct MappedCase {
    const char* what;
    std::string text;
    Utf8Mapping mapping;
    std::string expected;
};

TEST(Utf8Mapped, MapsEveryCharacterAndMakesInvalidBytesReplacementCharacters) {
    const std::string replacement = "\xEF\xBF\xBD";  // U+FFFD
    const std::vector<MappedCase> cases = {
        {"empty", "", g_utf8_strup, ""},
        {"plain letters", "glass pad 2", g_utf8_strup, "GLASS PAD 2"},
        {"accented letters",
         "\xC3\xA9"
         "clat",
         g_utf8_strup,
         "\xC3\x89"
         "CLAT"},
        // One character may map to several: a search folds both spellings to the same text.
        {"sharp s upper-cased",
         "stra\xC3\x9F"
         "e",
         g_utf8_strup, "STRASSE"},
        {"sharp s folded",
         "Stra\xC3\x9F"
         "e",
         g_utf8_casefold, "strasse"},
        {"accented capital folded",
         "\xC3\x89"
         "CLAT",
         g_utf8_casefold,
         "\xC3\xA9"
         "clat"},
        // Bytes a folder's name may hold that are not UTF-8, and a NUL inside: each becomes U+FFFD
        // and the text after it is kept.
        {"invalid byte",
         "pad\xFF"
         "s",
         g_utf8_strup, "PAD" + replacement + "S"},
        {"cut sequence at the end", "pad\xC3", g_utf8_strup, "PAD" + replacement},
        {"NUL inside", std::string("a\0b", 3), g_utf8_strup, "A" + replacement + "B"},
    };
    for (const MappedCase& c : cases) EXPECT_EQ(utf8Mapped(c.text, c.mapping), c.expected) << c.what;
}

}  // namespace
