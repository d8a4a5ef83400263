// SPDX-License-Identifier: GPL-3.0-or-later
// The wholeness check of the brace-block files: what a whole file may hold (hand-made names with
// stray quotes and braces, texts over several lines, older layouts, trailing commas and blanks)
// and what makes one unfinished, with where it stops.

#include <gtest/gtest.h>

#include <string>

#include "WholeText.h"

// Runs two tables of texts through textformat::isWholeText, which answers yes or no and writes its
// reason for a refusal into the string it is given. Texts in the first table must be accepted;
// those in the second must be refused with a reason containing the phrase in their row. The check
// looks at structure, not at values: odd numbers, missing commas and stray quotes inside names
// pass, while an open block, a key at the end of its block with no value, or anything but blanks
// after the closing brace does not.
TEST(WholeText, WholeFilesOfEveryLayoutTheReadersTake) {
    const struct {
        const char* name;
        std::string text;
    } cases[] = {
        {"empty block", "{}"},
        {"blanks after the end", "{\n}\n\n \t\r\n"},
        {"no line break at the end", "{\n\t\"version\": 1,\n}"},
        {"trailing commas", "{\n\t\"params\": {\n\t\t\"a\": 1,\n\t},\n}\n"},
        {"older preset without commas or version",
         "{\n\t\"globals\": {\n\t\t\"name\": \"OLD\"\n\t}\n\t\"params\": {\n\t\t\"x\": -nan\n\t}\n}\n"},
        {"cables of four and six names",
         "{\"wires\": {\n{\"color\": \"red\", [\"a\", \"b\"]: [\"c\", \"d\"]},\n"
         "{\"color\": \"red\", [\"a\", \"b\", \"e\"]: [\"c\", \"d\", \"f\"]},\n}}\n"},
        {"program names with braces and brackets",
         "{\n\t\"programchange\": {\n\t\t[3]: \"PAD {1}\",\n\t\t[0x9]: \"LEAD [2]\",\n\t}\n}\n"},
        {"description over lines", "{\"globals\": {\"description\": \"line one\nline two\", \"bank\": \"B\"}}"},
        {"stray quotes and braces in names",
         "{\"globals\": {\"description\": \"he said \"hi\" {ok}\",\n\"bank\": \"B}\",\n\"name\": "
         "\"x\"}y\",\n\"octave\": 24,\n}}\n"},
        {"a damaged entry the readers pass over", "{\n\t\"a\": ,\n\t\"b\": 1,\n}\n"},
        {"a name cut at quote, comma, blank, quote", "{\"globals\": {\"name\": \"q\", \"r\",\n\"octave\": 24}}\n"},
    };
    for (const auto& c : cases) {
        std::string why;
        // On a failure the reason is printed too, so a text refused by mistake shows which rule
        // stopped it.
        EXPECT_TRUE(textformat::isWholeText(c.text, &why)) << c.name << ": " << why;
    }
}

// Lines count from 1. In the cut texts the byte is the number of bytes present: 2 + 13 + 10 = 25
// for the three lines of "cut after a line". For text after the end it is the offset of the first
// extra character, 4 for the second brace in "{\n}\n}\n". A key directly before a closing brace is
// refused, although the first table accepts one followed by a comma.
TEST(WholeText, UnfinishedFilesSayWhereTheyStop) {
    const struct {
        const char* name;
        std::string text;
        // Only a part of the reason, so a row can pin the exact position or leave out the tail, as
        // "cut inside a text" does.
        const char* why;
    } cases[] = {
        {"nothing", " \n", "is empty"},
        {"not a block", "Buy milk.\n", "does not open with '{'"},
        {"cut after a line", "{\n\t\"params\": {\n\t\t\"a\": 1,\n",
         "is cut short: it ends after line 3 (byte 25) with the block opened on line 2 still open"},
        {"cut inside a line", "{\n\t\"params\": {\n\t\t\"a\": 1",
         "is cut short: it ends in the middle of line 3 (byte 23) with the block opened on line 2 still open"},
        {"cut inside a text", "{\n\t\"name\": \"SYNC", "is cut short: it ends in the middle of line 2"},
        {"cut inside a cable's list", "{\"wires\": {\n{\"color\": \"red\", [\"a\", \"b\"",
         "is cut short: it ends in the middle of line 2 (byte 38) with the list opened on line 2 still open"},
        {"cut after a key", "{\n\t\"params\": {\n\t\t\"a\":",
         "is cut short: it ends in the middle of line 3 (byte 21) after the key on line 3, before its value"},
        {"key with no value at the end of its block", "{\n\t\"a\":\n}\n", "has a key with no value, on line 2"},
        {"key with no value at the end of a list", "{\"a\": [\"b\":]}", "has a key with no value, on line 1"},
        {"text after the end", "{\n}\n}\n", "has text after its end, on line 3 (byte 4)"},
        {"a second file after the first", "{\n}\n{\n}\n", "has text after its end, on line 3"},
        {"a list closed by a brace", "{\"a\": [1, 2}\n}", "has a '}' on line 1 inside the list opened on line 1"},
        {"a colon with no key", "{: 1}", "has a ':' with no key before it, on line 1"},
        {"blocks nested past any file", std::string(100, '{') + std::string(100, '}'), "nests blocks too deeply"},
    };
    for (const auto& c : cases) {
        // Declared inside the loop, so a reason left from the previous row cannot satisfy this
        // one.
        std::string why;
        EXPECT_FALSE(textformat::isWholeText(c.text, &why)) << c.name;
        EXPECT_NE(why.find(c.why), std::string::npos) << c.name << ": " << why;
    }
}
