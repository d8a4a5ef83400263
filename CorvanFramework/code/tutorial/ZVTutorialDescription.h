// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The text a tutorial preset carries in its description: a header line that starts with
// "TUTORIAL PRESET" (any case) and may give an introduction after its first ":", then one step a
// line. A step line is either plain text, or area keys separated by commas, blanks or tabs, then
// "::", then the text. The description is stored percent-encoded UTF-8; text that does not decode
// cleanly is never a tutorial.

#include <optional>
#include <string>
#include <vector>

// What the begin panel says when the header line gives no introduction.
inline constexpr const char* kZVTutorialDefaultIntroduction =
    "This preset contains a tutorial with step-by-step instructions.\nDo you want to start the tutorial?";

struct ZVTutorialStepLine {
    std::string text;
    // The area keys, in order; empty keys are dropped.
    std::vector<std::string> keys;
    bool operator==(const ZVTutorialStepLine&) const = default;
};

struct ZVTutorialDescription {
    std::string introduction;
    // One per line after the header, blank lines included.
    std::vector<ZVTutorialStepLine> steps;
};

// The stored description as text: valid UTF-8 with every percent escape undone, the result valid
// UTF-8 again. None for invalid UTF-8 or a "%" not followed by two hexadecimal digits.
std::optional<std::string> ZVTutorialDecodeDescription(const std::string& stored);
// Whether decoded text starts with the tutorial marker (case-insensitive, nothing trimmed first).
bool ZVTutorialTextIsTutorial(const std::string& decoded);
// Whether a stored description is a tutorial the panel opens.
bool ZVTutorialIsTutorialDescription(const std::string& stored);
// The introduction and steps of a stored description; none when it is no tutorial, or when it is
// one cut short: its last line ends on a step's "::", before the step's text. Then *why (when
// given) says where it stopped.
std::optional<ZVTutorialDescription> ZVTutorialParseDescription(const std::string& stored, std::string* why = nullptr);

// Pieces of the format, for the panel and the tests.
// Lines end at line feed, vertical tab, form feed, carriage return, U+0085, U+2028 and U+2029; a
// carriage return and line feed pair leaves an empty line between them.
std::vector<std::string> ZVTutorialSplitLines(const std::string& text);
// Blanks, tabs and the other horizontal spaces cut from both ends.
std::string ZVTutorialTrim(const std::string& text);
// One step line as the panel reads it.
ZVTutorialStepLine ZVTutorialParseStepLine(const std::string& line);
