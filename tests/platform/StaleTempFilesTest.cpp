// SPDX-License-Identifier: GPL-3.0-or-later
// The sweep of temporary files that killed runs left: only our own names, only files older than
// the sweeping process whose writer has ended, never through a link or outside the folders given,
// and a tree past the sweep's budget whole over successive sweeps.
#include "foundation/StaleTempFiles.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "TempDir.h"
#include "foundation/AtomicFile.h"
#include "foundation/StorageRoots.h"
#include "foundation/TempName.h"

namespace {

namespace fs = std::filesystem;

double wallNow() {
    timespec t{};
    ::clock_gettime(CLOCK_REALTIME, &t);
    return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

// A file (or a link) last changed at `when`, seconds since the epoch.
void touchAt(const fs::path& path, double when) {
    timespec times[2];
    times[0].tv_sec = times[1].tv_sec = static_cast<time_t>(when);
    times[0].tv_nsec = times[1].tv_nsec = 0;
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

void put(const fs::path& path, double when) {
    fs::create_directories(path.parent_path());
    std::ofstream(path) << "partly written";
    touchAt(path, when);
}

// The number of a process that has ended.
long endedPid() {
    const pid_t pid = ::fork();
    if (pid == 0) ::_exit(0);
    ::waitpid(pid, nullptr, 0);
    return pid;
}

// A process that runs until the test ends.
struct LiveChild {
    pid_t pid = ::fork();
    LiveChild() {
        if (pid == 0) {
            ::pause();
            ::_exit(0);
        }
    }
    ~LiveChild() {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
    }
};

// An older version's name.
std::string legacy(const std::string& base, long pid, const std::string& rest = "-1-0") {
    return "." + base + ".tmp-" + std::to_string(pid) + rest;
}

// Our name for the process `pid` that started at `ticks`.
std::string own(long pid, uint64_t ticks, const std::string& random = "0123456789abcdef") {
    return ".corvan-tmp-" + std::to_string(pid) + "-" + std::to_string(ticks) + "-" + random;
}

TEST(StaleTempFiles, OnlyWholeNamesOfOurOwnAreRecognised) {
    struct Case {
        std::string name;
        long pid;  // 0: not one of ours
        uint64_t ticks;
    };
    const std::vector<Case> cases = {
        {".corvan-tmp-1234-99-0123456789abcdef", 1234, 99},
        {".corvan-tmp-7-18446744073709551615-ffffffffffffffff", 7, 18446744073709551615ull},
        {"corvan-tmp-1234-99-0123456789abcdef", 0, 0},    // no leading dot
        {".corvan-tmp-1234-99-0123456789ABCDEF", 0, 0},   // the writer's digits are lower case
        {".corvan-tmp-1234-99-0123456789abcde", 0, 0},    // a digit short
        {".corvan-tmp-1234-99-0123456789abcdef0", 0, 0},  // one too many
        {".corvan-tmp-1234-0123456789abcdef", 0, 0},      // no start
        {".corvan-tmp-1234-99-0123456789abcdef.wav", 0, 0},
        {".corvan-tmp-0-99-0123456789abcdef", 0, 0},
        {".corvan-tmp-12345678901-99-0123456789abcdef", 0, 0},
        {".corvan-tmp--1-99-0123456789abcdef", 0, 0},
        {".corvan-tmp-+1-99-0123456789abcdef", 0, 0},
        {".CORVAN-tmp-1234-99-0123456789abcdef", 0, 0},
        {".mix.tmp-2024-12-25", 0, 0},
    };
    for (const Case& c : cases) {
        const std::optional<platform::TempWriter> writer = platform::ownTempFileWriter(c.name);
        EXPECT_EQ(writer ? writer->pid : 0, c.pid) << c.name;
        EXPECT_EQ(writer ? writer->startTicks : 0, c.ticks) << c.name;
    }
    // The names the writers make carry this process and its start, and differ from one another.
    const std::string made = platform::siblingTempName("/some/folder/SYNC LEAD.crvp");
    ASSERT_EQ(made.rfind("/some/folder/", 0), 0u);
    const std::optional<platform::TempWriter> writer = platform::ownTempFileWriter(made.substr(13));
    ASSERT_TRUE(writer.has_value()) << made;
    EXPECT_EQ(writer->pid, ::getpid());
    EXPECT_EQ(writer->startTicks, platform::processStartTicks(::getpid()).value_or(0));
    EXPECT_TRUE(platform::tempWriterRuns(*writer));
    EXPECT_NE(platform::siblingTempName("a"), platform::siblingTempName("a"));
}

TEST(StaleTempFiles, OlderVersionsNamesAreRecognisedWhole) {
    const std::string long200(200, 'x');
    struct Case {
        std::string name;
        std::string base;  // the file the name must belong to, when given
        long pid;          // 0: not of that shape
    };
    const std::vector<Case> cases = {
        {".PATCH.crvp.tmp-1234-1240-0", "", 1234},
        {".a.tmp-b.tmp-99-1-2", "", 99},  // a base that holds ".tmp-" itself
        {"." + long200 + ".tmp-5-5-5", "", 5},
        {".PATCH.crvp.tmp-1234-1240-0", "PATCH.crvp", 1234},
        {".PATCH.crvp.tmp-1234-1240-0", "OTHER.crvp", 0},
        {"PATCH.crvp.tmp-1-2-3", "", 0},
        {"..tmp-1-2-3", "", 0},
        {"." + long200 + "x.tmp-5-5-5", "", 0},
        {".PATCH.crvp.tmp-1-2", "", 0},
        {".PATCH.crvp.tmp-1-2-3-4", "", 0},
        {".PATCH.crvp.tmp-1-2-3.crvp", "", 0},
        {".PATCH.crvp.tmp-0-2-3", "", 0},
        {".PATCH.crvp.tmp-12345678901-2-3", "", 0},
    };
    for (const Case& c : cases) {
        const std::optional<long> pid = platform::legacyTempNamePid(c.name, c.base);
        EXPECT_EQ(pid.value_or(0), c.pid) << c.name << " of '" << c.base << "'";
    }
}

// One folder tree with every kind of file the sweep meets; it runs as a process that started a
// minute from now, so that every file here counts as older than it unless said otherwise.
TEST(StaleTempFiles, StaleFilesGoAndEverythingElseStays) {
    TempDir dir;
    const fs::path mine = dir.path / "own", foreign = dir.path / "foreign";
    const double now = wallNow(), hourAgo = now - 3600, sweepStart = now + 60;
    const long ended = endedPid();
    LiveChild live;
    ASSERT_GT(live.pid, 0);
    const uint64_t liveTicks = platform::processStartTicks(live.pid).value_or(0);
    ASSERT_GT(liveTicks, 0u);

    const std::vector<fs::path> go = {
        mine / own(ended, 4242),
        mine / "presets" / "MY BANK" / own(ended, 7, "fedcba9876543210"),
        // The number runs again, but as another process than the one that wrote.
        mine / own(live.pid, liveTicks + 1),
        // An older version's leftover beside the preset it was saving.
        mine / "presets" / "MY BANK" / legacy("SYNC LEAD.crvp", ended, "-9-41"),
    };
    for (const fs::path& p : go) put(p, hourAgo);
    put(mine / "presets" / "MY BANK" / "SYNC LEAD.crvp", hourAgo);
    std::vector<fs::path> stay;
    // The live writer's file, however old.
    stay.push_back(mine / "caches" / own(live.pid, liveTicks));
    put(stay.back(), hourAgo);
    // Changed after the sweeping process started.
    stay.push_back(mine / own(ended, 1, "1111111111111111"));
    put(stay.back(), sweepStart + 5);
    // A user's own files of the older shape: a dated backup, and a look-alike of one of our kinds
    // whose file is not beside it.
    for (const std::string& name :
         {".mix.tmp-" + std::to_string(ended) + "-12-25", legacy("mix", ended), legacy("LOST.crvp", ended),
          legacy("notes.txt", ended), own(ended, 1, "0123456789ABCDEF"), own(ended, 1) + ".bak",
          own(ended, 1).substr(1), ".PATCH.crvp.partial-" + std::to_string(ended), std::string("PATCH.crvp")}) {
        stay.push_back(mine / name);
        put(stay.back(), hourAgo);
    }
    put(mine / "mix", hourAgo);
    put(mine / "notes.txt", hourAgo);
    // A folder named as one is no file.
    const fs::path folderNamedLikeOne = mine / own(ended, 2);
    fs::create_directories(folderNamedLikeOne);
    touchAt(folderNamedLikeOne, hourAgo);
    // A foreign folder with a stale file of ours, reached only through a link, and a link named
    // as a temporary file: the link goes, what it points to stays.
    stay.push_back(foreign / own(ended, 3));
    put(stay.back(), hourAgo);
    stay.push_back(foreign / "target.crvp");
    put(stay.back(), hourAgo);
    fs::create_directory_symlink(foreign, mine / "presets" / "linked");
    const fs::path link = mine / own(ended, 4);
    fs::create_symlink(foreign / "target.crvp", link);
    touchAt(link, hourAgo);

    const platform::StaleFileTest stale = platform::isStaleTempFile;
    EXPECT_EQ(platform::removeStaleTempFiles(mine.string(), 6, sweepStart, stale), go.size() + 1);
    for (const fs::path& p : go) EXPECT_FALSE(fs::exists(fs::symlink_status(p))) << p;
    EXPECT_FALSE(fs::exists(fs::symlink_status(link)));
    for (const fs::path& p : stay) EXPECT_TRUE(fs::exists(fs::symlink_status(p))) << p;
    EXPECT_TRUE(fs::is_directory(folderNamedLikeOne));
    EXPECT_TRUE(fs::is_symlink(mine / "presets" / "linked"));

    // The folder alone at depth 0; a missing folder is nothing to do.
    put(mine / "presets" / own(ended, 5), hourAgo);
    EXPECT_EQ(platform::removeStaleTempFiles(mine.string(), 0, sweepStart, stale), 0u);
    EXPECT_EQ(platform::removeStaleTempFiles((mine / "presets").string(), 0, sweepStart, stale), 1u);
    EXPECT_EQ(platform::removeStaleTempFiles((dir.path / "missing").string(), 6, sweepStart, stale), 0u);
}

// A tree far past the entries one sweep looks at is swept whole over successive sweeps, each
// beginning where the last stopped; from the beginning each time, the same part would be all.
TEST(StaleTempFiles, ASweepPastItsBudgetResumesWhereItStopped) {
    TempDir dir;
    const double hourAgo = wallNow() - 3600, sweepStart = wallNow() + 60;
    const long ended = endedPid();
    const size_t budget = 40;
    std::vector<fs::path> staleFiles;
    size_t entries = 0;
    for (int bank = 0; bank < 6; ++bank) {
        const fs::path folder = dir.path / "presets" / ("BANK " + std::to_string(bank));
        for (int i = 0; i < 30; ++i, ++entries) put(folder / ("P" + std::to_string(i) + ".crvp"), hourAgo);
        for (int i = 0; i < 3; ++i, ++entries) {
            staleFiles.push_back(folder / own(ended, static_cast<uint64_t>(bank * 10 + i + 1)));
            put(staleFiles.back(), hourAgo);
        }
    }
    for (int i = 0; i < 50; ++i, ++entries) put(dir.path / ("take " + std::to_string(i) + ".wav"), hourAgo);
    staleFiles.push_back(dir.path / own(ended, 999));
    put(staleFiles.back(), hourAgo);

    const auto remaining = [&] {
        size_t n = 0;
        for (const fs::path& p : staleFiles) n += fs::exists(p) ? 1 : 0;
        return n;
    };
    platform::SweepPosition fromStart;
    EXPECT_EQ(platform::removeStaleTempFiles(dir.path.string(), 6, sweepStart, platform::isStaleTempFile, &fromStart,
                                             budget) +
                  remaining(),
              staleFiles.size());
    ASSERT_FALSE(fromStart.empty()) << "the first sweep stops at its budget";
    ASSERT_GT(remaining(), 0u);

    platform::SweepPosition position = fromStart;
    size_t sweeps = 1;
    while (!position.empty() && sweeps < 100) {
        platform::removeStaleTempFiles(dir.path.string(), 6, sweepStart, platform::isStaleTempFile, &position, budget);
        ++sweeps;
    }
    EXPECT_EQ(remaining(), 0u);
    // Each sweep looked at no more than its budget and no entry twice but the folders it resumed in.
    EXPECT_LE(sweeps, (entries + 20) / budget + 2);
    for (int bank = 0; bank < 6; ++bank)
        EXPECT_TRUE(fs::exists(dir.path / "presets" / ("BANK " + std::to_string(bank)) / "P29.crvp"));
}

// The program's sweep covers the data, shared and cache folders and the preferences, a folder
// inside another included, reaches nothing beside them, and keeps where it stopped in the cache.
TEST(StaleTempFiles, TheStorageSweepCoversEveryFolderOfTheProgram) {
    TempDir dir;
    const double hourAgo = wallNow() - 3600;
    const long ended = endedPid();
    platform::StorageRoots roots;
    roots.resources = (dir.path / "resources/").string();
    roots.appDocuments = (dir.path / "data/").string();
    roots.sharedDocuments = (dir.path / "data/shared/").string();
    roots.caches = (dir.path / "cache").string();
    const fs::path config = dir.path / "config";
    const std::vector<fs::path> go = {
        dir.path / "data" / own(ended, 1), dir.path / "data" / "shared" / "presets" / "BANK" / own(ended, 2),
        dir.path / "cache" / own(ended, 3), config / own(ended, 4), config / legacy("defaults.plist", ended)};
    put(config / "defaults.plist", hourAgo);
    const std::vector<fs::path> stay = {dir.path / "resources" / own(ended, 5), dir.path / own(ended, 6)};
    for (const fs::path& p : go) put(p, hourAgo);
    for (const fs::path& p : stay) put(p, hourAgo);
    EXPECT_EQ(platform::removeStaleTempFilesOfStorage(roots, config.string()), go.size());
    for (const fs::path& p : go) EXPECT_FALSE(fs::exists(p)) << p;
    for (const fs::path& p : stay) EXPECT_TRUE(fs::exists(p)) << p;

    // A data folder past the budget: the position each start leaves in the cache folder carries
    // the next start on.
    std::vector<fs::path> later;
    for (int i = 0; i < 60; ++i) put(dir.path / "data" / ("take " + std::to_string(i) + ".wav"), hourAgo);
    for (int i = 0; i < 5; ++i) {
        later.push_back(dir.path / "data" / (i % 2 ? "shared" : "") / own(ended, static_cast<uint64_t>(10 + i)));
        put(later.back(), hourAgo);
    }
    size_t removed = platform::removeStaleTempFilesOfStorage(roots, config.string(), 20);
    EXPECT_TRUE(fs::is_regular_file(dir.path / "cache" / "stale-sweep-positions"));
    for (int start = 1; start < 10; ++start)
        removed += platform::removeStaleTempFilesOfStorage(roots, config.string(), 20);
    EXPECT_EQ(removed, later.size());
    for (const fs::path& p : later) EXPECT_FALSE(fs::exists(p)) << p;

    // One file's own leftovers, beside a file the user named.
    put(dir.path / legacy("state.plist", ended), hourAgo);
    put(dir.path / legacy("other.plist", ended), hourAgo);
    EXPECT_EQ(platform::removeStaleTempFilesOf((dir.path / "state.plist").string()), 2u);  // and own(ended, 6)
    EXPECT_TRUE(fs::exists(dir.path / legacy("other.plist", ended)));
}

TEST(StaleTempFiles, ProcessStartsAreReadFromTheSystem) {
    const std::optional<double> self = platform::processStartTime(::getpid());
    ASSERT_TRUE(self.has_value());
    EXPECT_LE(*self, wallNow() + 2);
    EXPECT_NEAR(platform::thisProcessStartTime(), *self, 1e-6);
    LiveChild child;
    const std::optional<double> later = platform::processStartTime(child.pid);
    ASSERT_TRUE(later.has_value());
    EXPECT_GE(*later, *self - 0.02);
    EXPECT_FALSE(platform::processStartTime(endedPid()).has_value());
}

}  // namespace
