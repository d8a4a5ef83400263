// SPDX-License-Identifier: GPL-3.0-or-later
// The sweep of temporary files that killed runs left: only our own names, only files older than
// the sweeping process whose writer has ended, never through a link or outside the folders given.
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

std::string temp(const std::string& base, long pid, const std::string& rest = "-1-0") {
    return "." + base + ".tmp-" + std::to_string(pid) + rest;
}

TEST(StaleTempFiles, OnlyWholeNamesOfOurOwnAreRecognised) {
    const std::string long200(200, 'x');
    struct Case {
        std::string name;
        std::string base;  // the file the name must belong to, when given
        long pid;          // 0: not one of ours
    };
    const std::vector<Case> cases = {
        {".PATCH.crvp.tmp-1234-1240-0", "", 1234},
        {".SYNC LEAD.crvp.tmp-7-7-15", "", 7},
        {".a.tmp-b.tmp-99-1-2", "", 99},  // a base that holds ".tmp-" itself
        {"." + long200 + ".tmp-5-5-5", "", 5},
        {".PATCH.crvp.tmp-1234-1240-0", "PATCH.crvp", 1234},
        {".PATCH.crvp.tmp-1234-1240-0", "OTHER.crvp", 0},
        {".PATCH.crvp.tmp-1234-1240-0", "PATCH", 0},
        {"PATCH.crvp.tmp-1-2-3", "", 0},         // no leading dot
        {"..tmp-1-2-3", "", 0},                  // no base
        {"." + long200 + "x.tmp-5-5-5", "", 0},  // a longer base than siblingTempName makes
        {".PATCH.crvp.tmp-1-2", "", 0},          // a number short
        {".PATCH.crvp.tmp-1-2-3-4", "", 0},      // one too many
        {".PATCH.crvp.tmp-1-2-3x", "", 0},
        {".PATCH.crvp.tmp-1-2-3.crvp", "", 0},
        {".PATCH.crvp.tmp--1-2-3", "", 0},
        {".PATCH.crvp.tmp-+1-2-3", "", 0},
        {".PATCH.crvp.tmp-0-2-3", "", 0},
        {".PATCH.crvp.tmp-12345678901-2-3", "", 0},
        {".PATCH.crvp.TMP-1-2-3", "", 0},
        {".PATCH.crvp.partial-1", "", 0},
        {".PATCH.crvp.tmp-1-2-", "", 0},
    };
    for (const Case& c : cases) {
        const std::optional<long> pid = platform::siblingTempNamePid(c.name, c.base);
        EXPECT_EQ(pid.value_or(0), c.pid) << c.name << " of '" << c.base << "'";
    }
    // And the names the writer makes.
    const std::string made = platform::siblingTempName("/some/folder/SYNC LEAD.crvp");
    EXPECT_EQ(platform::siblingTempNamePid(made.substr(made.rfind('/') + 1), "SYNC LEAD.crvp").value_or(0), ::getpid());
}

// One folder tree with every kind of file the sweep meets; it runs as a process that started a
// minute from now, so that every file here counts as older than it unless said otherwise.
TEST(StaleTempFiles, StaleFilesGoAndEverythingElseStays) {
    TempDir dir;
    const fs::path own = dir.path / "own", foreign = dir.path / "foreign";
    const double now = wallNow(), hourAgo = now - 3600, sweepStart = now + 60;
    const long ended = endedPid();
    LiveChild live;
    ASSERT_GT(live.pid, 0);

    const std::vector<fs::path> go = {
        own / temp("PATCH.crvp", ended),
        own / "presets" / "MY BANK" / temp("SYNC LEAD.crvp", ended, "-9-41"),
        // The number runs again, but that process started after the file was last changed.
        own / temp("defaults.plist", live.pid),
    };
    for (const fs::path& p : go) put(p, hourAgo);
    std::vector<fs::path> stay;
    // The live writer's file, changed since that process started.
    stay.push_back(own / "caches" / temp("PATCH.crvp", live.pid));
    put(stay.back(), now);
    // Changed after the sweeping process started.
    stay.push_back(own / temp("settings.plist", ended));
    put(stay.back(), sweepStart + 5);
    // Lookalikes, as old and of an ended process.
    for (const std::string& name : {"PATCH.crvp.tmp-" + std::to_string(ended) + "-1-0", temp("PATCH.crvp", ended, "-1"),
                                    temp("PATCH.crvp", ended, "-1-0.bak"), temp("PATCH.crvp", ended, "-1-0~"),
                                    ".PATCH.crvp.partial-" + std::to_string(ended), std::string("PATCH.crvp")}) {
        stay.push_back(own / name);
        put(stay.back(), hourAgo);
    }
    // A folder named as one is no file.
    const fs::path folderNamedLikeOne = own / temp("bank", ended);
    fs::create_directories(folderNamedLikeOne);
    touchAt(folderNamedLikeOne, hourAgo);
    // A foreign folder with a stale file of ours, reached only through a link, and a link named
    // as a temporary file: the link goes, what it points to stays.
    stay.push_back(foreign / temp("PATCH.crvp", ended));
    put(stay.back(), hourAgo);
    stay.push_back(foreign / "target.crvp");
    put(stay.back(), hourAgo);
    fs::create_directory_symlink(foreign, own / "presets" / "linked");
    const fs::path link = own / temp("linked.crvp", ended);
    fs::create_symlink(foreign / "target.crvp", link);
    touchAt(link, hourAgo);

    const platform::TempNameMatcher ours = [](const std::string& name) { return platform::siblingTempNamePid(name); };
    EXPECT_EQ(platform::removeStaleTempFiles(own.string(), 6, sweepStart, ours), go.size() + 1);
    for (const fs::path& p : go) EXPECT_FALSE(fs::exists(fs::symlink_status(p))) << p;
    EXPECT_FALSE(fs::exists(fs::symlink_status(link)));
    for (const fs::path& p : stay) EXPECT_TRUE(fs::exists(fs::symlink_status(p))) << p;
    EXPECT_TRUE(fs::is_directory(folderNamedLikeOne));
    EXPECT_TRUE(fs::is_symlink(own / "presets" / "linked"));

    // The folder alone at depth 0; a missing folder is nothing to do.
    put(own / "presets" / temp("A.crvp", ended), hourAgo);
    EXPECT_EQ(platform::removeStaleTempFiles(own.string(), 0, sweepStart, ours), 0u);
    EXPECT_EQ(platform::removeStaleTempFiles((own / "presets").string(), 0, sweepStart, ours), 1u);
    EXPECT_EQ(platform::removeStaleTempFiles((dir.path / "missing").string(), 6, sweepStart, ours), 0u);
}

// The program's sweep covers the data, shared and cache folders and the preferences, a folder
// inside another included, and reaches nothing beside them.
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
    const std::vector<fs::path> go = {dir.path / "data" / temp("usage.log", ended),
                                      dir.path / "data" / "shared" / "presets" / "BANK" / temp("P.crvp", ended),
                                      dir.path / "cache" / temp("PATCH.crvp", ended),
                                      config / temp("defaults.plist", ended)};
    const std::vector<fs::path> stay = {dir.path / "resources" / temp("INIT.crvp", ended),
                                        dir.path / temp("PATCH.crvp", ended)};
    for (const fs::path& p : go) put(p, hourAgo);
    for (const fs::path& p : stay) put(p, hourAgo);
    EXPECT_EQ(platform::removeStaleTempFilesOfStorage(roots, config.string()), go.size());
    for (const fs::path& p : go) EXPECT_FALSE(fs::exists(p)) << p;
    for (const fs::path& p : stay) EXPECT_TRUE(fs::exists(p)) << p;

    // One file's own leftovers, beside a file the user named.
    put(dir.path / temp("state.plist", ended), hourAgo);
    put(dir.path / temp("other.plist", ended), hourAgo);
    EXPECT_EQ(platform::removeStaleTempFilesOf((dir.path / "state.plist").string()), 1u);
    EXPECT_TRUE(fs::exists(dir.path / temp("other.plist", ended)));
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
