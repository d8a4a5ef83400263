// SPDX-License-Identifier: GPL-3.0-or-later
// VST3's UTF-16 strings from and to UTF-8: characters beyond ASCII and beyond the basic plane
// (surrogate pairs), a string cut to the room at a whole character, and malformed input.

#include <gtest/gtest.h>

#include <string>

#include "Vst3Text.h"

namespace {

using corvan::vst3::copyText;
using corvan::vst3::copyUtf16;
using corvan::vst3::utf8Of;

TEST(Vst3Text, RoundTripsEveryPlane) {
    for (const std::string text : {"", "Filter Cutoff", "DÉLAI: ÉCHO", "音色", "Bass \xF0\x9D\x84\x9E clef"}) {
        SCOPED_TRACE(text);
        char16_t wide[128];
        copyUtf16(wide, 128, text);
        EXPECT_EQ(utf8Of(wide, 128), text);
    }
    char16_t clef[8];
    copyUtf16(clef, 8, "\xF0\x9D\x84\x9E");
    EXPECT_EQ(clef[0], 0xD834);
    EXPECT_EQ(clef[1], 0xDD1E);
    EXPECT_EQ(clef[2], 0);
}

TEST(Vst3Text, CutsAtAWholeCharacterAndTerminates) {
    char16_t wide[4];
    copyUtf16(wide, 4, "abcdef");
    EXPECT_EQ(utf8Of(wide, 4), "abc");
    // The pair would need units 2 and 3; the terminator takes 3, so the pair is left out whole.
    copyUtf16(wide, 4, "ab\xF0\x9D\x84\x9E");
    EXPECT_EQ(utf8Of(wide, 4), "ab");
    char narrow[4];
    copyText(narrow, sizeof narrow, "abcdef");
    EXPECT_STREQ(narrow, "abc");
    // Reading stops at the room given when no terminator comes.
    const char16_t unterminated[3] = {u'x', u'y', u'z'};
    EXPECT_EQ(utf8Of(unterminated, 3), "xyz");
}

TEST(Vst3Text, MalformedInputBecomesTheReplacementCharacter) {
    char16_t wide[16];
    copyUtf16(wide, 16, "a\xC3(b\xFF");
    EXPECT_EQ(utf8Of(wide, 16), "a\xEF\xBF\xBD(b\xEF\xBF\xBD");
    const char16_t lone[] = {u'a', 0xD800, u'b', 0};
    EXPECT_EQ(utf8Of(lone, 4),
              "a\xEF\xBF\xBD"
              "b");
}

}  // namespace
