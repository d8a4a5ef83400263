// SPDX-License-Identifier: GPL-3.0-or-later
// The process's log: what passes at which verbosity, which sink receives it, stderr without one,
// and the drawing layer's lines at their levels.

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "ZVLog.h"
#include "foundation/LogSink.h"
#include "foundation/Verbosity.h"

namespace {

using platform::LogLevel;

struct Received {
    std::vector<std::pair<LogLevel, std::string>> lines;
    // A static function with a context pointer, as addLogSink takes them; the context must be a
    // Received. The same pair names the sink again on removal. Nothing is locked here, so it suits
    // only the tests that log from one thread.
    static void take(void* context, LogLevel level, const char* text) {
        static_cast<Received*>(context)->lines.emplace_back(level, text);
    }
};

// Verbosity as the test found it, and no sink of the test's left behind.
class LogSinkTest : public ::testing::Test {
protected:
    void TearDown() override {
        // The sinks point into this fixture, so they must go before a_ and b_ are destroyed.
        // TearDown also runs after a failed ASSERT has left the test body early, and removing a
        // sink that was not added does nothing.
        for (Received* r : {&a_, &b_}) platform::removeLogSink(Received::take, r);
        platform::setVerboseLogging(wasVerbose_);
    }
    Received a_, b_;
    // Read while the fixture is constructed, before a test body can change the setting.
    const bool wasVerbose_ = platform::verboseLogging();
};

TEST_F(LogSinkTest, LevelsPassByVerbosity) {
    struct Case {
        LogLevel level;
        bool verbose;
        bool passes;
    };
    // Errors and warnings pass at either verbosity; notes and traces pass only when verbose. The
    // table holds all eight combinations.
    const Case cases[] = {
        {LogLevel::Error, false, true},  {LogLevel::Warning, false, true}, {LogLevel::Note, false, false},
        {LogLevel::Trace, false, false}, {LogLevel::Error, true, true},    {LogLevel::Warning, true, true},
        {LogLevel::Note, true, true},    {LogLevel::Trace, true, true},
    };
    platform::addLogSink(Received::take, &a_);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "level " << static_cast<int>(c.level) << ", verbose " << c.verbose);
        platform::setVerboseLogging(c.verbose);
        // One sink serves the whole table, so the lines of the previous case are dropped before
        // counting.
        a_.lines.clear();
        EXPECT_EQ(platform::logShows(c.level), c.passes);
        platform::log(c.level, "%s %d\n", "line", 7);
        if (c.passes) {
            // An ASSERT, because the lines after it index the first element.
            ASSERT_EQ(a_.lines.size(), 1u);
            EXPECT_EQ(a_.lines[0].first, c.level);
            EXPECT_EQ(a_.lines[0].second, "line 7\n");
        } else {
            EXPECT_TRUE(a_.lines.empty());
        }
    }
}

TEST_F(LogSinkTest, LatestSinkReceivesAndRemovalHandsBack) {
    platform::setVerboseLogging(true);
    platform::addLogSink(Received::take, &a_);
    platform::addLogSink(Received::take, &b_);
    platform::log(LogLevel::Note, "to b");
    // Removing one that is not the latest changes nothing for the latest.
    platform::removeLogSink(Received::take, &a_);
    // The sink a_ was removed from beneath b_, so b_ is still the latest and gets this line too.
    platform::log(LogLevel::Note, "to b again");
    // Adding a_ again puts it above b_, not back in its old place below.
    platform::addLogSink(Received::take, &a_);
    platform::log(LogLevel::Note, "to a");
    platform::removeLogSink(Received::take, &a_);
    platform::log(LogLevel::Note, "back to b");
    // Removing twice, or what was never added, is harmless.
    platform::removeLogSink(Received::take, &a_);
    // The function is the registered one but the context is not, so b_ must stay: a sink is
    // matched by both.
    platform::removeLogSink(Received::take, nullptr);
    platform::log(LogLevel::Note, "still b");

    std::vector<std::string> toA, toB;
    for (const auto& [level, text] : a_.lines) toA.push_back(text);
    for (const auto& [level, text] : b_.lines) toB.push_back(text);
    EXPECT_EQ(toA, std::vector<std::string>({"to a"}));
    // Each line went to one sink only: "to a" is absent here, and the four lines sent while b_ was
    // the latest are all present in order.
    EXPECT_EQ(toB, std::vector<std::string>({"to b", "to b again", "back to b", "still b"}));
}

TEST_F(LogSinkTest, WithoutSinkErrorsAndWarningsGoToStderr) {
    platform::setVerboseLogging(false);
    // The expected texts hold only if no sink is registered at this point, which is what TearDown
    // leaves behind after each test of this fixture.
    testing::internal::CaptureStderr();
    platform::log(LogLevel::Error, "an error\n");
    platform::log(LogLevel::Warning, "a warning\n");
    platform::log(LogLevel::Note, "a note\n");
    platform::log(LogLevel::Trace, "a trace\n");
    // The text reaches stderr as it was formatted, with no prefix or level added; the note and the
    // trace are dropped.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "an error\na warning\n");

    platform::setVerboseLogging(true);
    testing::internal::CaptureStderr();
    platform::log(LogLevel::Note, "a note\n");
    platform::log(LogLevel::Trace, "a trace\n");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "a note\na trace\n");
}

TEST_F(LogSinkTest, DrawingLayerLinesArriveAtTheirLevels) {
    platform::addLogSink(Received::take, &a_);
    platform::setVerboseLogging(false);
    // Dropped while not verbose, so only two of the three calls reach the sink.
    zvTrace("Loading texture atlas %s", "knobs0-mip");
    zvLog("Refusing zoom scale %g", 0.0);
    platform::setVerboseLogging(true);
    zvTrace("Adding texture atlas %s", "knobs1-mip");
    ASSERT_EQ(a_.lines.size(), 2u);
    // These calls pass no newline, yet the sink receives one, unlike platform::log, which leaves
    // the text as given. The format %g prints 0.0 as "0".
    EXPECT_EQ(a_.lines[0], std::make_pair(LogLevel::Warning, std::string("Refusing zoom scale 0\n")));
    EXPECT_EQ(a_.lines[1], std::make_pair(LogLevel::Trace, std::string("Adding texture atlas knobs1-mip\n")));
}

// Lines from several threads while sinks come and go: each line reaches exactly one receiver, and
// a removed sink hears nothing more.
TEST_F(LogSinkTest, ThreadsLogWhileSinksChange) {
    platform::setVerboseLogging(true);
    struct Counter {
        // Atomic because the four logging threads and the main thread may touch the counters at
        // the same time.
        std::atomic<int> lines{0};
        std::atomic<bool> removed{false};
        std::atomic<int> afterRemoval{0};
        static void take(void* context, LogLevel, const char*) {
            Counter* c = static_cast<Counter*>(context);
            c->lines.fetch_add(1);
            // The flag is set only after removeLogSink has returned. A hit here therefore means
            // either that a call began after the removal or that one was still running when the
            // removal returned.
            if (c->removed.load()) c->afterRemoval.fetch_add(1);
        }
    };
    // The base sink takes the lines logged while no swapped sink is installed; without it they
    // would go to stderr and be missing from the total. All the counters outlive the threads,
    // which are joined below.
    Counter base, swapped[50];
    platform::addLogSink(Counter::take, &base);
    constexpr int kThreads = 4, kLines = 500;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([] {
            for (int i = 0; i < kLines; ++i) platform::log(LogLevel::Trace, "line %d", i);
        });
    for (Counter& c : swapped) {
        platform::addLogSink(Counter::take, &c);
        std::this_thread::yield();
        platform::removeLogSink(Counter::take, &c);
        // Set after the removal and not before it, since a line that arrives while the sink is
        // still installed is legitimate.
        c.removed.store(true);
    }
    // The base sink may be removed only once the threads have ended, or late lines would go
    // uncounted.
    for (std::thread& t : threads) t.join();
    platform::removeLogSink(Counter::take, &base);

    int total = base.lines.load();
    for (Counter& c : swapped) {
        total += c.lines.load();
        EXPECT_EQ(c.afterRemoval.load(), 0);
    }
    // 4 threads times 500 lines make 2000. A lost line lowers the sum and a line delivered to two
    // sinks raises it.
    EXPECT_EQ(total, kThreads * kLines);
}

}  // namespace
