// SPDX-License-Identifier: GPL-3.0-or-later
#include "Utils.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "foundation/HostClock.h"

namespace {

using Strings = std::vector<std::string>;

// A temporary file holding `content`, positioned at its start.
FILE* fileWith(const std::string& content) {
    // `tmpfile` returns null on failure, which is passed on for the caller to assert; the file
    // vanishes when it is closed.
    FILE* f = tmpfile();
    if (f) {
        fwrite(content.data(), 1, content.size(), f);
        // Writing leaves the position at the end, and C requires a reposition between writing to a
        // stream and reading from it.
        rewind(f);
    }
    return f;
}

TEST(ReadString, ReturnsSuccessiveQuotedStringsAndEmptyAtBlockEnd) {
    struct Case {
        const char* content;
        Strings reads;  // results of successive calls
    };
    // A closing brace ends the search even between quotes, so "cut } here" gives an empty string,
    // as does a quote that is never closed. An empty result therefore doesn't tell an empty string
    // from the end of a block.
    const std::vector<Case> cases = {
        {"  key = \"value\"", {"value", ""}},
        {"\"one\"\"two\" \"three\"", {"one", "two", "three", ""}},
        {"\"\"", {""}},
        {"} \"after brace\"", {""}},
        {"\"cut } here\"", {""}},
        {"\"never closed", {""}},
        {"no quote at all", {""}},
        {"", {""}},
        {"\"with spaces\tand\nlines\"", {"with spaces\tand\nlines"}},
    };
    for (const Case& c : cases) {
        FILE* f = fileWith(c.content);
        ASSERT_NE(f, nullptr);
        // The same stream serves every call of a case, so each read goes on from where the one
        // before it stopped.
        for (size_t i = 0; i < c.reads.size(); ++i)
            EXPECT_EQ(readString(f), c.reads[i]) << "content: " << c.content << ", call " << i;
        fclose(f);
    }
}

TEST(Split, FollowsSeparatorAndCountRules) {
    struct Case {
        const char* text;
        const char* separator;
        // 0 splits at every separator. Any other count fixes the number of parts: "a,b,c" with 2
        // leaves the rest unsplit in the last part, "b,c", and "a,b" with 4 is filled up with two
        // empty strings.
        size_t count;
        Strings expected;
    };
    // Trailing separators are the subtle rows: "a," gives one part, yet "a,," gives three. Empty
    // text gives no parts with count 0, but two empty ones with count 2.
    const std::vector<Case> cases = {
        {"a,b,c", ",", 0, {"a", "b", "c"}},
        {"a,,b", ",", 0, {"a", "", "b"}},
        {",a", ",", 0, {"", "a"}},
        {"a,", ",", 0, {"a"}},
        {"a,,", ",", 0, {"a", "", ""}},
        {"a,b,c", ",", 2, {"a", "b,c"}},
        {"a,b,c", ",", 1, {"a,b,c"}},
        {"a,b", ",", 4, {"a", "b", "", ""}},
        {"a::b::c", "::", 0, {"a", "b", "c"}},
        {"abc", ",", 0, {"abc"}},
        {"abc", "", 0, {"abc"}},
        {"", ",", 0, {}},
        {"", ",", 2, {"", ""}},
    };
    for (const Case& c : cases) {
        // The leftover entry must be gone afterwards, which shows that the output is replaced, not
        // appended to.
        Strings out = {"stale"};
        split(out, c.text, c.separator, c.count);
        EXPECT_EQ(out, c.expected) << "text '" << c.text << "' sep '" << c.separator << "' count " << c.count;
    }
}

TEST(Join, UsesFirstCountPartsOrAll) {
    const Strings xyz = {"x", "y", "z"};
    struct Case {
        Strings parts;
        // 0 and counts beyond the number of parts both join everything.
        size_t count;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {xyz, 2, "x/y"}, {xyz, 1, "x"}, {xyz, 0, "x/y/z"}, {xyz, 3, "x/y/z"}, {xyz, 5, "x/y/z"}, {{}, 0, ""}, {{}, 2, ""},
    };
    for (const Case& c : cases) {
        std::string out = "stale";
        join(out, c.parts, "/", c.count);
        EXPECT_EQ(out, c.expected) << "count " << c.count;
    }
}

TEST(Trim, RemovesSetCharactersFromBothEndsOnly) {
    struct Case {
        const char* text;
        // Taken as single characters in any order, not as a prefix or suffix: "xy" strips both
        // "xy" and "yx" from "xyabyx". An empty set strips nothing.
        const char* set;
        const char* expected;
    };
    const std::vector<Case> cases = {
        {"  ab  ", " ", "ab"}, {"   ", " ", ""},     {"", " ", ""},         {"a b", " ", "a b"},
        {"xyabyx", "xy", "ab"}, {" \t ab\n", " \t\n", "ab"}, {"  ab  ", "", "  ab  "},
    };
    for (const Case& c : cases) {
        std::string text = c.text;
        trim(text, c.set);
        EXPECT_EQ(text, c.expected) << "text '" << c.text << "' set '" << c.set << "'";
    }
}

TEST(Replace, ReplacesLeftToRightUpToCount) {
    struct Case {
        const char* text;
        const char* from;
        const char* to;
        // 0 means no limit; with 2, "aaa" becomes "bba", as matches are taken from the left.
        size_t count;
        const char* expected;
    };
    const std::vector<Case> cases = {
        {"aaa", "a", "b", 0, "bbb"},
        {"aaa", "a", "b", 2, "bba"},
        {"aaaa", "aa", "a", 0, "aa"},              // no rescan of the result
        {"abab", "ab", "abab", 0, "abababab"},     // `to` containing `from` still ends
        {"x", "x", "xx", 0, "xx"},
        {"hello world", "o", "", 0, "hell wrld"},
        {"abc", "q", "z", 0, "abc"},
        {"", "", "z", 0, ""},                      // empty text: even an empty `from` is fine
    };
    for (const Case& c : cases) {
        std::string text = c.text;
        replace(text, c.from, c.to, c.count);
        EXPECT_EQ(text, c.expected) << "'" << c.text << "' " << c.from << "->" << c.to << " count " << c.count;
    }
}

TEST(Replace, EmptyFromThrowsCString) {
    std::string text = "abc";
    // The exception is a C string, not a std::exception; catching it by hand lets the message be
    // compared and the text be checked for changes afterwards.
    try {
        replace(text, "", "x", 0);
        FAIL() << "no exception";
    } catch (const char* message) {
        EXPECT_STREQ(message, "replace string must not be empty");
    }
    EXPECT_EQ(text, "abc");
}

TEST(Format, FormatsAndCutsAt511Characters) {
    EXPECT_EQ(format("%d-%s-%.2f", 7, "x", 1.5), "7-x-1.50");
    EXPECT_EQ(format("%s", ""), "");
    const std::string longText(600, 'q');
    // Of the 601 characters asked for, the first 511 remain, so the "!" is cut off along with 89
    // of the letters.
    EXPECT_EQ(format("%s!", longText.c_str()), std::string(511, 'q'));
}

TEST(Format, ConcurrentCallsDoNotInterfere) {
    constexpr int kThreads = 4;
    constexpr int kRounds = 2000;
    // Each thread counts in its own element, so no lock is needed, and the results are checked
    // only after all joins.
    std::vector<int> bad(kThreads, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t, &bad] {
            for (int i = 0; i < kRounds; ++i) {
                // Thread 0 writes a's, thread 1 b's and so on, so text leaking in from another
                // thread's call shows up as a mismatch.
                const std::string expected = std::string(100, char('a' + t)) + std::to_string(i);
                if (format("%s%d", std::string(100, char('a' + t)).c_str(), i) != expected) ++bad[t];
            }
        });
    }
    for (auto& th : threads) th.join();
    for (int t = 0; t < kThreads; ++t) EXPECT_EQ(bad[t], 0) << "thread " << t;
}

TEST(NumberConversion, PrintsAndReadsLeadingNumbers) {
    EXPECT_EQ(toString(1.5f), "1.500000");
    EXPECT_EQ(toString(-0.25f), "-0.250000");
    EXPECT_EQ(toString(-42), "-42");

    // Reading skips leading spaces and stops at the first character that doesn't fit: "3.9" gives
    // 3. Text that doesn't start with a number gives 0, not an error.
    const std::vector<std::pair<const char*, int>> ints = {
        {"42", 42}, {"  -7abc", -7}, {"+5", 5}, {"3.9", 3}, {"abc", 0}, {"", 0}, {"x12", 0},
    };
    for (const auto& [text, expected] : ints) EXPECT_EQ(toInt(text), expected) << "'" << text << "'";

    const std::vector<std::pair<const char*, float>> floats = {
        {"2.5x", 2.5f}, {" -1e2", -100.0f}, {"7", 7.0f}, {".5", 0.5f}, {"x1", 0.0f}, {"", 0.0f},
    };
    for (const auto& [text, expected] : floats) EXPECT_FLOAT_EQ(toFloat(text), expected) << "'" << text << "'";
}

TEST(CaseConversion, ChangesOnlyAsciiLetters) {
    // The last two bytes lie outside ASCII and must come through both conversions unchanged.
    std::string text = "abC1 z-\xe9\x80";
    toUpper(text);
    EXPECT_EQ(text, "ABC1 Z-\xe9\x80");
    toLower(text);
    EXPECT_EQ(text, "abc1 z-\xe9\x80");
}

std::vector<unsigned char> bytes(const std::string& s) { return {s.begin(), s.end()}; }

TEST(Base64, MatchesRfc4648VectorsBothWays) {
    const std::vector<std::pair<std::string, std::string>> vectors = {
        {"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},         {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"},
    };
    for (const auto& [plain, encoded] : vectors) {
        EXPECT_EQ(base64Encode(reinterpret_cast<const unsigned char*>(plain.data()), plain.size()), encoded);
        EXPECT_EQ(base64Decode(encoded), bytes(plain)) << encoded;
    }
}

TEST(Base64, EveryByteValueRoundTrips) {
    std::vector<unsigned char> all(256);
    for (int i = 0; i < 256; ++i) all[i] = static_cast<unsigned char>(255 - i);
    // The three lengths leave remainders 2, 0 and 1 when divided by 3, so every kind of final
    // group is met: 254 and 255 bytes encode to 340 characters, 256 to 344. Only the longest run
    // includes the byte 0, which is stored last.
    for (size_t n : {size_t(254), size_t(255), size_t(256)}) {
        const std::string encoded = base64Encode(all.data(), n);
        EXPECT_EQ(encoded.size(), (n + 2) / 3 * 4);
        EXPECT_EQ(base64Decode(encoded), std::vector<unsigned char>(all.begin(), all.begin() + n));
    }
}

TEST(Base64, DecodeStopsAtFillOrForeignCharacter) {
    // In unpadded input, two leftover characters carry one byte and three carry two. The last case
    // covers the two non-alphanumeric digits: 62, 63, 62, 63 pack into fb ff bf.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"Zm9v\nYmFy", "foo"},    // line break ends the data
        {"Zm9vYmFy\n", "foobar"},
        {"Zg==Zm9v", "f"},        // nothing after the fill is read
        {"Zm9v YmFy", "foo"},
        {"Zm9vYg", "foob"},       // unpadded final groups
        {"Zm9vYmE", "fooba"},
        {"Zm9vY", "foo"},         // a lone leftover character carries no byte
        {"-Zm9v", ""},
        {"+/+/", "\xfb\xff\xbf"},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(base64Decode(text), bytes(expected)) << text;
}

// A clock with a non-trivial tick ratio: 3 ticks are 125 ns.
class ScaledClock final : public platform::HostClock {
public:
    uint64_t now() const override { return ticks; }
    platform::Timebase timebase() const override { return {125, 3}; }
    uint64_t ticks = 0;
};

TEST(Time, HostTimeAppliesTickRatio) {
    ScaledClock clock;
    // The clock is declared before the scope that refers to it, so it is destroyed after it. It
    // must be in place before the time base is set up, for the 125/3 ratio to be the one used.
    platform::ScopedHostClock scoped(clock);
    intializeTimeBase();
    clock.ticks = 3'000'000'000ull;
    // 3,000,000,000 ticks * 125 / 3 = 125,000,000,000 ns, or 125 s.
    EXPECT_DOUBLE_EQ(_getTime(), 125.0);
    clock.ticks = 0;
    // Setting the ticks back gives 0 again: the result follows the clock's absolute reading, with
    // no start point subtracted.
    EXPECT_DOUBLE_EQ(_getTime(), 0.0);
}

// The start of getTime is latched once per process: this must be the only test calling it.
TEST(Time, GetTimeCountsFromItsFirstCall) {
    // Starting well away from zero shows that the first reading is subtracted; a clock starting at
    // 0 couldn't tell the difference.
    platform::ManualClock clock(7'000'000'000ull);
    platform::ScopedHostClock scoped(clock);
    EXPECT_NEAR(getTime(), 0.0, 1e-9);
    clock.advanceSeconds(1.5);
    EXPECT_NEAR(getTime(), 1.5, 1e-9);
    clock.advanceSeconds(0.25);
    // 1.5 + 0.25: time counts from the first call, not from the previous one.
    EXPECT_NEAR(getTime(), 1.75, 1e-9);
}

}  // namespace
