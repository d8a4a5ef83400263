// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <thread>

#include "foundation/HostClock.h"
#include "foundation/MainQueue.h"
#include "foundation/MainThread.h"
#include "foundation/ResourceBundle.h"
#include "foundation/Semaphore.h"
#include "foundation/Timer.h"

using namespace platform;
namespace fs = std::filesystem;

// The count starts at 2 and the first two waits take it to 0, so the third has to time out. The
// signal raises it to 1 and the last wait takes that. Ending at exactly 0 also shows that the
// timed-out wait took nothing.
TEST(Semaphore, CountsWaitsAndTimesOut) {
    Semaphore s(2);
    EXPECT_TRUE(s.waitFor(std::chrono::milliseconds(0)));
    s.wait();
    EXPECT_FALSE(s.waitFor(std::chrono::milliseconds(5)));
    std::thread t([&] { s.signal(); });
    // Works whichever thread is first, because a signal given before the wait stays in the count.
    // The 30 seconds are only an upper limit; the wait returns as soon as the signal arrives.
    EXPECT_TRUE(s.waitFor(std::chrono::seconds(30)));
    t.join();
    EXPECT_EQ(s.count(), 0);
}

// Time moves only when a test advances the clock, so no test here sleeps. The clock is declared
// first because the scoped object refers to it and must be destroyed before it.
class TimerTest : public ::testing::Test {
protected:
    ManualClock clock{1000};
    ScopedHostClock scoped{clock};
    MainQueue queue;
};

TEST_F(TimerTest, FiresOnceWhenTheVirtualClockReachesItsTime) {
    int fired = 0;
    auto timer = Timer::scheduledOneShot(10.0, [&] { ++fired; }, queue);
    EXPECT_TRUE(timer->isValid());
    clock.advanceSeconds(9.9);
    queue.runUntilIdle();
    EXPECT_EQ(fired, 0);
    // Brings the total to 10.1 s, just past the due time. Advancing the clock runs nothing by
    // itself; the action runs inside runUntilIdle().
    clock.advanceSeconds(0.2);
    queue.runUntilIdle();
    EXPECT_EQ(fired, 1);
    EXPECT_FALSE(timer->isValid());
    clock.advanceSeconds(100);
    queue.runUntilIdle();
    EXPECT_EQ(fired, 1);
    // The queue gives up its entry after firing even though the test still holds the timer.
    EXPECT_EQ(queue.timerCount(), 0u);
}

// The actions add 1 and 10, so the sum tells which of them ran: 10 means only b, 11 would mean
// both. Cancelling twice must release one entry, not two, which the count of 1 checks.
TEST_F(TimerTest, InvalidatedTimerNeverFiresAndFreesItsSlot) {
    int fired = 0;
    auto a = Timer::scheduledOneShot(10.0, [&] { fired += 1; }, queue);
    auto b = Timer::scheduledOneShot(5.0, [&] { fired += 10; }, queue);
    a->invalidate();
    a->invalidate();
    EXPECT_EQ(queue.timerCount(), 1u);
    clock.advanceSeconds(20);
    queue.runUntilIdle();
    EXPECT_EQ(fired, 10);
    b->invalidate();  // after firing: no effect
}

TEST_F(TimerTest, DueTimersRunInTimeOrderAndNonFiniteDelaysFireAtOnce) {
    std::vector<int> order;
    auto late = Timer::scheduledOneShot(3.0, [&] { order.push_back(3); }, queue);
    auto early = Timer::scheduledOneShot(1.0, [&] { order.push_back(1); }, queue);
    auto nan = Timer::scheduledOneShot(std::nan(""), [&] { order.push_back(0); }, queue);
    // Runs before the clock moves, so only the NaN timer can fire here. After the 5 s jump the
    // other two are due together, and 1 must precede 3 although it was scheduled later.
    queue.runUntilIdle();
    clock.advanceSeconds(5);
    queue.runUntilIdle();
    EXPECT_EQ(order, (std::vector<int>{0, 1, 3}));
}

// Both timers are due in the same run, so the queue has to check that a timer is still valid just
// before running it, not only when it gathers the due ones. second is captured by reference and
// assigned before the clock moves, so it is set by the time the first action uses it.
TEST_F(TimerTest, ATimerCancelledByAnotherTimersActionStaysSilent) {
    int fired = 0;
    std::shared_ptr<Timer> second;
    auto first = Timer::scheduledOneShot(1.0, [&] { second->invalidate(); }, queue);
    second = Timer::scheduledOneShot(2.0, [&] { ++fired; }, queue);
    clock.advanceSeconds(3);
    queue.runUntilIdle();
    EXPECT_EQ(fired, 0);
}

TEST(MainThread, TheMainQueueThreadIsTheMainThread) {
    EXPECT_TRUE(isMainThread());
    // Starts as true, so the test fails if the thread does not write its answer. The join on the
    // next line makes it ready to read.
    bool other = true;
    std::thread([&] { other = isMainThread(); }).join();
    EXPECT_FALSE(other);
}

TEST(ResourceBundle, FindsResourcesByNameAndExtension) {
    char tmpl[] = "/tmp/bundletestXXXXXX";
    ASSERT_TRUE(mkdtemp(tmpl));
    const fs::path root(tmpl);
    fs::create_directories(root / "layouts");
    fs::create_directories(root / "atlases");
    auto write = [&](const fs::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; };
    write(root / "top.xml", "top");
    write(root / "layouts" / "panel.xml", "panel");
    write(root / "atlases" / "knobs0-mip.ktx", "ktx");
    write(root / "atlases" / "knobs0-xml.xml", "xml");

    ResourceBundle bundle(root.string());
    EXPECT_EQ(bundle.root().back(), '/');
    // A row without content must find nothing. The extension may be part of the name or given
    // apart, with or without its dot, and an empty sub also searches the folders below the root.
    // Names or subfolders that are absolute or climb with ".." are refused even where such a file
    // exists on the machine.
    struct Case {
        std::string name, ext, sub;
        std::optional<std::string> content;
    } cases[] = {
        {"top", "xml", "", "top"},
        {"top.xml", "", "", "top"},
        {"panel", "xml", "", "panel"},        // found below the root
        {"panel", ".xml", "layouts", "panel"},
        {"panel", "png", "", std::nullopt},
        {"missing", "xml", "", std::nullopt},
        {"../etc/passwd", "", "", std::nullopt},
        {"/etc/passwd", "", "", std::nullopt},
        {"", "xml", "", std::nullopt},
        {"panel", "xml", "../..", std::nullopt},
    };
    for (const Case& c : cases) {
        auto data = bundle.dataForResource(c.name, c.ext, c.sub);
        if (!c.content) {
            EXPECT_FALSE(data) << c.name << "." << c.ext;
            continue;
        }
        ASSERT_TRUE(data) << c.name << "." << c.ext;
        EXPECT_EQ(std::string(data->begin(), data->end()), *c.content);
    }
    // An asset is named without its extension: "knobs0-mip" finds the .ktx file and "knobs0-xml"
    // the .xml one. The name has to match whole, so the shared prefix "knobs0" finds nothing.
    auto asset = bundle.dataAsset("knobs0-mip");
    ASSERT_TRUE(asset);
    EXPECT_EQ(std::string(asset->begin(), asset->end()), "ktx");
    EXPECT_TRUE(bundle.dataAsset("knobs0-xml"));
    EXPECT_FALSE(bundle.dataAsset("knobs0"));
    EXPECT_FALSE(bundle.dataAsset("../top"));
    // A bundle on a folder that does not exist can still be built; its lookups just come back
    // empty.
    EXPECT_FALSE(ResourceBundle((root / "nothing").string()).pathForResource("top", "xml"));
    fs::remove_all(root);
}

// Whole files of every size come back byte for byte (across the read's piece sizes), a folder or
// a missing file gives nothing, and a pipe is read to its end.
TEST(ResourceBundle, ReadsWholeFilesFoldersAndPipes) {
    char tmpl[] = "/tmp/bytestestXXXXXX";
    ASSERT_TRUE(mkdtemp(tmpl));
    const fs::path root(tmpl);
    // 65536 is tested with one byte less and one more, to catch errors where one piece ends and
    // the next begins. Size 0 must give an empty result that still counts as a success, unlike a
    // missing file.
    for (size_t size : {size_t{0}, size_t{1}, size_t{65535}, size_t{65536}, size_t{65537}, size_t{3} << 20}) {
        std::string text(size, '\0');
        // The first term alone would repeat every 256 bytes and hide a piece read twice. The shift
        // changes the pattern every 512 bytes, so byte 0 is 0 but byte 65536 is 128.
        for (size_t i = 0; i < size; ++i) text[i] = static_cast<char>(i * 131 + (i >> 9));
        // The temporary stream is destroyed at the end of this statement, which flushes and closes
        // the file before it is read back.
        std::ofstream(root / "file", std::ios::binary | std::ios::trunc) << text;
        auto bytes = platform::readFileBytes((root / "file").string());
        ASSERT_TRUE(bytes) << size;
        // Compared inside EXPECT_TRUE so that a mismatch does not print up to 3 MiB of binary
        // data.
        EXPECT_TRUE(std::string(bytes->begin(), bytes->end()) == text) << size;
    }
    EXPECT_FALSE(platform::readFileBytes(root.string()));
    EXPECT_FALSE(platform::readFileBytes((root / "missing").string()));
    FILE* pipe = popen("head -c 200000 /dev/zero", "r");
    ASSERT_TRUE(pipe);
    // A pipe has no size to ask for beforehand, so the reader must go on until the end of the
    // data. The path names the open descriptor, so pclose may only come after the read.
    auto piped = platform::readFileBytes("/dev/fd/" + std::to_string(fileno(pipe)));
    pclose(pipe);
    ASSERT_TRUE(piped);
    EXPECT_EQ(piped->size(), 200000u);
    fs::remove_all(root);
}
