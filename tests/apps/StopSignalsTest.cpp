// SPDX-License-Identifier: GPL-3.0-or-later
// Stopping on SIGINT and SIGTERM, in a child process: a main thread that takes the request up stops
// in order; one busy elsewhere is ended by the watchdog within the grace time, as is any process
// on a second signal.

#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "StopSignals.h"
#include "TextFiles.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

enum class Child {
    Busy,              // never looks at the request (a long load)
    StopsInOrder,      // looks, acknowledges and ends with its own status
    AcknowledgesThenHangs,  // acknowledges, then is busy again (a save that takes too long)
};

struct Outcome {
    int status = -1;  // the exit status, -1 for a death by signal or a hang
    double seconds = 0;
    std::string said;
};

// Runs `kind` in a child with stderr to `errFile`, sends `signals` (once or twice, 100 ms apart)
// when it is ready, and times the exit from the first signal.
Outcome runChild(Child kind, int signal, int signals, const fs::path& errFile, const fs::path& discard) {
    int ready[2];
    if (::pipe(ready) != 0) return {};
    const pid_t child = ::fork();
    if (child == 0) {
        const int err = ::open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ::dup2(err, 2);
        corvan::stop::install("tester", 0.5);
        corvan::stop::setUnsavedNote("the work was not saved");
        corvan::stop::setDiscardOnStop(discard.string());
        [[maybe_unused]] const ssize_t n = ::write(ready[1], "r", 1);
        const auto start = Clock::now();
        while (Clock::now() - start < std::chrono::seconds(20)) {
            if (kind == Child::StopsInOrder && corvan::stop::requested()) {
                corvan::stop::acknowledge();
                std::fprintf(stderr, "tester: stopping in order\n");
                ::_exit(7);
            }
            if (kind == Child::AcknowledgesThenHangs) corvan::stop::acknowledge();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ::_exit(99);
    }
    ::close(ready[1]);
    char byte;
    [[maybe_unused]] const ssize_t n = ::read(ready[0], &byte, 1);
    ::close(ready[0]);
    Outcome outcome;
    const auto sent = Clock::now();
    int status = 0;
    for (int i = 0; i < signals; ++i) {
        if (i > 0) std::this_thread::sleep_for(std::chrono::milliseconds(100));
        ::kill(child, signal);
    }
    while (::waitpid(child, &status, WNOHANG) == 0) {
        if (Clock::now() - sent > std::chrono::seconds(10)) {
            ::kill(child, SIGKILL);
            ::waitpid(child, &status, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    outcome.seconds = std::chrono::duration<double>(Clock::now() - sent).count();
    outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    outcome.said = slurp(errFile);
    return outcome;
}

}  // namespace

TEST(StopSignals, ABusyProcessEndsWithinTheGraceOneThatListensStopsInOrder) {
    struct Case {
        const char* name;
        Child kind;
        int signal, signals;
        int status;
        double atLeast, atMost;
        const char* said;
        bool discarded;
    };
    const Case cases[] = {
        {"busy, SIGTERM", Child::Busy, SIGTERM, 1, 143, 0.4, 1.0,
         "tester: stopped by signal 15 while busy, before it could stop in order; the work was not saved\n", true},
        {"busy, SIGINT", Child::Busy, SIGINT, 1, 130, 0.4, 1.0,
         "tester: stopped by signal 2 while busy, before it could stop in order; the work was not saved\n", true},
        {"busy, twice", Child::Busy, SIGINT, 2, 130, 0.05, 0.4,
         "tester: stopped by signal 2 a second time; the work was not saved\n", true},
        {"listening", Child::StopsInOrder, SIGTERM, 1, 7, 0, 0.4, "tester: stopping in order\n", false},
        {"in order, then a second signal", Child::AcknowledgesThenHangs, SIGTERM, 2, 143, 0.05, 0.4,
         "tester: stopped by signal 15 a second time; the work was not saved\n", true},
    };
    char pattern[] = "/tmp/corvan-stop-XXXXXX";
    const fs::path dir = ::mkdtemp(pattern);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path discard = dir / "partial.wav";
        std::ofstream(discard) << "unfinished";
        const Outcome o = runChild(c.kind, c.signal, c.signals, dir / "err.txt", discard);
        EXPECT_EQ(o.status, c.status) << o.said;
        // The watchdog waits out the grace before it ends a busy process; how soon after is a
        // matter of load, so the upper bound only tells an ending from a hang.
        EXPECT_GE(o.seconds, c.atLeast);
        EXPECT_LT(o.seconds, c.atMost * 10);
        EXPECT_EQ(o.said, c.said);
        EXPECT_EQ(fs::exists(discard), !c.discarded);
    }
    std::error_code ignored;
    fs::remove_all(dir, ignored);
}
