// SPDX-License-Identifier: GPL-3.0-or-later
// The xrun lines on stderr: one when xruns begin, a summary at most every interval while they go
// on, nothing once they stopped, and a new first line for a new burst. The program asks once a
// frame; here a poll at 60 Hz on a made-up clock drives it through minutes in no time.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "XrunReport.h"

namespace {

struct Line {
    double at;
    std::string text;
};

// Polls `report` 60 times a second from 0 to `seconds`; `xrunsBy(t)` is the running count at t.
std::vector<Line> drive(XrunReport& report, double seconds, const std::function<uint64_t(double)>& xrunsBy,
                        double from = 0.0) {
    std::vector<Line> lines;
    for (int frame = 0; frame <= static_cast<int>(seconds * 60); ++frame) {
        const double t = from + frame / 60.0;
        std::string text = report.update(xrunsBy(t), t);
        if (!text.empty()) lines.push_back({t, std::move(text)});
    }
    return lines;
}

// The count every line starts with ("corvan: audio: N xruns"), as the program's readers take it.
uint64_t totalIn(const std::string& line) {
    const std::string mark = "corvan: audio: ";
    EXPECT_EQ(line.rfind(mark, 0), 0u) << line;
    return std::strtoull(line.c_str() + mark.size(), nullptr, 10);
}

TEST(StandaloneXrunReport, ABurstIsOneLineThenASummaryEveryIntervalAndNothingAfter) {
    XrunReport report;
    // Quiet for 5 s, then 20 xruns a second from 5 s to 40 s, then quiet again for a minute.
    auto xruns = [](double t) -> uint64_t {
        if (t < 5.0) return 0;
        return static_cast<uint64_t>(20.0 * (std::min(t, 40.0) - 5.0)) + 1;
    };
    const std::vector<Line> lines = drive(report, 100, xruns);
    // The first line, then summaries at 15, 25, 35 and 45 s (the last holds what came after 35 s).
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_NEAR(lines[0].at, 5.0, 0.02);
    EXPECT_EQ(totalIn(lines[0].text), 1u);
    EXPECT_NE(lines[0].text.find("a summary every 10 s"), std::string::npos) << lines[0].text;
    for (size_t i = 1; i < lines.size(); ++i) {
        EXPECT_NEAR(lines[i].at, 5.0 + 10.0 * static_cast<double>(i), 0.02);
        EXPECT_EQ(totalIn(lines[i].text), xruns(lines[i].at)) << lines[i].text;
    }
    EXPECT_NE(lines[1].text.find("(200 in the last 10 s, 20.0 a second)"), std::string::npos) << lines[1].text;
    EXPECT_NE(lines[4].text.find("(100 in the last 10 s, 10.0 a second)"), std::string::npos) << lines[4].text;
    EXPECT_FALSE(report.inBurst());
}

TEST(StandaloneXrunReport, ANewBurstAfterAQuietSpellBeginsWithItsOwnLine) {
    XrunReport report;
    // One xrun at 1 s, a burst from 30 s to 33 s, one more at 70 s.
    auto xruns = [](double t) -> uint64_t {
        uint64_t n = t >= 1.0 ? 1 : 0;
        if (t >= 30.0) n += static_cast<uint64_t>(10.0 * (std::min(t, 33.0) - 30.0)) + 1;
        if (t >= 70.0) n += 1;
        return n;
    };
    const std::vector<Line> lines = drive(report, 90, xruns);
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_NEAR(lines[0].at, 1.0, 0.02);   // the lone xrun: its line, nothing after
    EXPECT_NEAR(lines[1].at, 30.0, 0.02);  // the burst begins
    EXPECT_NEAR(lines[2].at, 40.0, 0.02);  // its summary: what came after its first line
    EXPECT_NE(lines[2].text.find("(30 in the last 10 s, 3.0 a second)"), std::string::npos) << lines[2].text;
    EXPECT_NEAR(lines[3].at, 70.0, 0.02);  // a new one after the quiet
    EXPECT_EQ(totalIn(lines[3].text), 33u);
    EXPECT_NE(lines[3].text.find("a summary every"), std::string::npos) << lines[3].text;
}

TEST(StandaloneXrunReport, NeverTwoLinesWithinAnInterval) {
    // Xruns come and go on an irregular schedule (bursts of varied length, gaps around the
    // interval); whatever the schedule, the lines stay at least an interval apart and each
    // tells the count at its time.
    XrunReport report(10.0);
    std::vector<double> at;  // the xruns' times
    uint32_t seed = 12345;
    for (double t = 0.0; t < 600.0;) {
        seed = seed * 1664525u + 1013904223u;
        const double gap = 1.0 + (seed >> 8) % 2000 / 100.0;  // 1 to 21 s quiet
        seed = seed * 1664525u + 1013904223u;
        const int burst = 1 + static_cast<int>((seed >> 8) % 40);
        t += gap;
        for (int i = 0; i < burst; ++i, t += 0.3) at.push_back(t);
    }
    auto xruns = [&](double t) -> uint64_t {
        return static_cast<uint64_t>(std::upper_bound(at.begin(), at.end(), t) - at.begin());
    };
    const std::vector<Line> lines = drive(report, 700, xruns);
    ASSERT_GT(lines.size(), 20u);
    for (size_t i = 0; i < lines.size(); ++i) {
        EXPECT_EQ(totalIn(lines[i].text), xruns(lines[i].at)) << lines[i].text;
        if (i > 0) {
            EXPECT_GE(lines[i].at - lines[i - 1].at, 10.0 - 1e-9) << lines[i].text;
        }
    }
    // Every xrun was told: the last line holds the last count.
    EXPECT_EQ(totalIn(lines.back().text), at.size());
}

TEST(StandaloneXrunReport, ACountStartingOverOrSettledStaysQuietUntilTheNextXrun) {
    XrunReport report;
    EXPECT_FALSE(report.update(5, 0.0).empty());
    EXPECT_TRUE(report.update(7, 1.0).empty());  // inside the interval
    // The stream closed and its total was told: nothing more about those.
    report.settle(7);
    EXPECT_FALSE(report.inBurst());
    EXPECT_TRUE(report.update(7, 2.0).empty());
    EXPECT_TRUE(report.update(7, 20.0).empty());
    // The next xrun begins a burst of its own at once, however soon.
    const std::string next = report.update(8, 20.5);
    EXPECT_EQ(totalIn(next), 8u);
    // A smaller count (a device made anew) starts over without a line; its first xrun has one.
    EXPECT_TRUE(report.update(0, 21.0).empty());
    EXPECT_FALSE(report.inBurst());
    EXPECT_TRUE(report.update(0, 22.0).empty());
    EXPECT_EQ(totalIn(report.update(1, 23.0)), 1u);
}

}  // namespace
