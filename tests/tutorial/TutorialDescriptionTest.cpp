// SPDX-License-Identifier: GPL-3.0-or-later
// Reading a tutorial preset's description: decoding, recognition, the introduction and the steps.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "ZVMainViewController.h"
#include "ZVTutorialDescription.h"

namespace {

// The description as the preset files store it.
std::string stored(const std::string& text) { return ZVMainViewController::percentEncodeDescription(text); }

using Steps = std::vector<ZVTutorialStepLine>;

// One row of the table below. The introduction column also carries the verdict: nullopt means both
// functions must reject the text, while an empty string is a tutorial whose introduction is blank.
struct ParseCase {
    const char* name;
    std::string text;  // before encoding
    std::optional<std::string> introduction;  // none: not a tutorial
    Steps steps;
};

}  // namespace

// The header line is cut at its first colon and the rest trimmed, so "FOR YOU :\t Intro" yields
// "Intro". Each later line is a step, cut at "::" into keys and text. CR and LF each end a line,
// so "i\r\nFirst\r\nSecond" gives four steps, two of them empty.
TEST(TutorialDescriptionTest, HeaderAndStepLinesAsTheyAreWritten) {
    // Expected when the header line has no colon at all; with a colon and nothing after it, the
    // introduction is empty instead.
    const std::string fixed = kZVTutorialDefaultIntroduction;
    const ParseCase cases[] = {
        {"lower-case marker", "tutorial preset: Hello", "Hello", {}},
        {"leading blank", " TUTORIAL PRESET: Hello", std::nullopt, {}},
        {"leading line break", "\nTUTORIAL PRESET: Hello", std::nullopt, {}},
        {"other text", "A warm pad", std::nullopt, {}},
        {"empty", "", std::nullopt, {}},
        {"marker alone", "TUTORIAL PRESET", fixed, {}},
        {"marker and colon", "TUTORIAL PRESET:", "", {}},
        {"text before the colon is ignored", "TUTORIAL PRESET FOR YOU :\t Intro \u3000", "Intro", {}},
        {"only the first colon counts", "TUTORIAL PRESET: Part 1: the filter", "Part 1: the filter", {}},
        {"blank line gives an empty step", "TUTORIAL PRESET: i\nFirst\n\nSecond", "i",
         Steps{{"First", {}}, {"", {}}, {"Second", {}}}},
        {"CR LF leaves empty lines", "TUTORIAL PRESET: i\r\nFirst\r\nSecond", "i",
         Steps{{"", {}}, {"First", {}}, {"", {}}, {"Second", {}}}},
        {"every newline character ends a line", "TUTORIAL PRESET\vA\fB\u0085C\u2028D\u2029E", fixed,
         Steps{{"A", {}}, {"B", {}}, {"C", {}}, {"D", {}}, {"E", {}}}},
        {"a trailing newline is one more step", "TUTORIAL PRESET\nA\n", fixed, Steps{{"A", {}}, {"", {}}}},
        {"plain step trimmed", "TUTORIAL PRESET\n \u00A0 Turn the knob.\t ", fixed, Steps{{"Turn the knob.", {}}}},
        {"keys and text", "TUTORIAL PRESET\nK44A:: The filter.", fixed, Steps{{"The filter.", {"K44A"}}}},
        {"further pieces are dropped", "TUTORIAL PRESET\nK44A:: first :: second", fixed, Steps{{"first", {"K44A"}}}},
        {"keys split at comma, blank and tab", "TUTORIAL PRESET\nK44A,K44A:FREQ\tK85 vcf0::t", fixed,
         Steps{{"t", {"K44A", "K44A:FREQ", "K85", "vcf0"}}}},
        {"empty keys vanish", "TUTORIAL PRESET\nK44A, ,K44A:FREQ ::t", fixed, Steps{{"t", {"K44A", "K44A:FREQ"}}}},
        {"keys without text between steps", "TUTORIAL PRESET\nK44A::\nNext", fixed,
         Steps{{"", {"K44A"}}, {"Next", {}}}},
        {"keys without text, then a line break", "TUTORIAL PRESET\nK44A::\n", fixed, Steps{{"", {"K44A"}}, {"", {}}}},
        // Cut off after the separator: the step's text is missing.
        {"last line stops after the keys' separator", "TUTORIAL PRESET\nFirst\nK44A, K85 ::  ", std::nullopt, {}},
        {"a single colon is text", "TUTORIAL PRESET\nNote: listen.", fixed, Steps{{"Note: listen.", {}}}},
        {"text in other scripts", "TUTORIAL PRESET: Grüße\nK85:: Ölfilter 🎛", "Grüße",
         Steps{{"Ölfilter 🎛", {"K85"}}}},
    };
    for (const ParseCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<ZVTutorialDescription> parsed = ZVTutorialParseDescription(stored(c.text));
        // Recognition has to agree with the parser on every row, including the one that has the
        // marker but ends right after "::", so finding the marker is not enough.
        EXPECT_EQ(ZVTutorialIsTutorialDescription(stored(c.text)), c.introduction.has_value());
        // ASSERT leaves the whole test at the first disagreement, which keeps the dereferences
        // below from touching an empty optional.
        ASSERT_EQ(parsed.has_value(), c.introduction.has_value());
        // Rejected rows stop here, so their steps column is never compared.
        if (!parsed) continue;
        EXPECT_EQ(parsed->introduction, *c.introduction);
        EXPECT_EQ(parsed->steps, c.steps);
    }
}

// The rows go in raw rather than through stored(), so that malformed escapes and bytes reach the
// decoder exactly as written.
TEST(TutorialDescriptionTest, TextThatDoesNotDecodeIsNeverATutorial) {
    struct Case {
        const char* name;
        std::string raw;  // as stored
        bool tutorial;
    };
    // Decodes to the plain marker, so a rejected row built on it fails because of the fragment
    // appended to it.
    const std::string marker = "TUTORIAL%20PRESET";
    // %C3 opens a two-byte UTF-8 sequence: alone it is cut short, followed by %A4 it is a letter.
    // %C0%AF spells a slash in two bytes where one is required, and %ED%A0%80 would be U+D800,
    // which UTF-8 excludes.
    const Case cases[] = {
        {"clean", marker + "%3A%20ok", true},
        {"unescaped text decodes as itself", "TUTORIAL PRESET: ok", true},
        {"lone percent", marker + "%", false},
        {"percent and one digit at the end", marker + "%4", false},
        {"percent and no hex digits", marker + "%G0", false},
        {"escaped byte that is no UTF-8", marker + "%FF", false},
        {"escaped truncated sequence", marker + "%C3", false},
        {"escaped surrogate", marker + "%ED%A0%80", false},
        {"escaped overlong slash", marker + "%C0%AF", false},
        {"stored text that is no UTF-8", marker + "\xC3", false},
        {"escaped valid two-byte letter", marker + "%C3%A4", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ZVTutorialIsTutorialDescription(c.raw), c.tutorial);
        EXPECT_EQ(ZVTutorialParseDescription(c.raw).has_value(), c.tutorial);
    }
    // Escapes are decoded in one pass: %25 becomes a percent sign that is not read again as the
    // start of another escape.
    EXPECT_EQ(ZVTutorialDecodeDescription("a%2Fb%25"), "a/b%");
}
