// SPDX-License-Identifier: GPL-3.0-or-later
// The settings' share and about pages in the built `corvan`. The cloud folder as a user sets it:
// clicks choose a folder in the folder browser (written to the preferences file), a saved preset is
// copied into it, CLEAR forgets it after a restart, and a read-only folder is refused with the
// status line's message. RATE CORVAN opens the project's page through xdg-open. Each run has a home
// folder and a data folder of its own.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "TextFiles.h"

namespace fs = std::filesystem;

namespace {

struct Scratch {
    fs::path path;
    Scratch() {
        char pattern[] = "/tmp/corvan-cloud-XXXXXX";
        path = ::mkdtemp(pattern);
    }
    ~Scratch() {
        std::error_code ignored;
        fs::permissions(path / "home" / "ReadOnly", fs::perms::owner_all, fs::perm_options::add, ignored);
        fs::remove_all(path, ignored);
    }
};

struct Outcome {
    int status = -1;
    std::string output;
};

// Runs `argv` with HOME set (and `path` before PATH when given), its output into a file; the exit
// status, or -1 for a signal death or when it outlives `seconds` (then killed).
Outcome run(const std::vector<std::string>& argv, const fs::path& home, const fs::path& log, double seconds = 200,
            const fs::path& path = {}) {
    Outcome result;
    const int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (out < 0) return result;
    const pid_t child = ::fork();
    if (child == 0) {
        ::dup2(out, 1);
        ::dup2(out, 2);
        ::setenv("HOME", home.c_str(), 1);
        if (!path.empty()) {
            const char* inherited = std::getenv("PATH");
            ::setenv("PATH", (path.string() + ":" + (inherited ? inherited : "/usr/bin:/bin")).c_str(), 1);
        }
        std::vector<std::string> copy = argv;
        std::vector<char*> args;
        for (std::string& a : copy) args.push_back(a.data());
        args.push_back(nullptr);
        ::execvp(args[0], args.data());
        ::_exit(127);
    }
    ::close(out);
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    int status = 0;
    while (::waitpid(child, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() >= until) {
            ::kill(child, SIGKILL);
            ::waitpid(child, &status, 0);
            result.output = slurp(log);
            return result;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.output = slurp(log);
    return result;
}

// corvan at 1280x800 over `data`, clicking `clicks` in turn.
std::vector<std::string> corvan(const fs::path& data, const fs::path& shot, int frames,
                                const std::vector<std::string>& clicks) {
    std::vector<std::string> args{CORVAN_EXE, "--headless", "--audio-api", "none", "--size", "1280x800",
                                  "--frames", std::to_string(frames), "--data-dir", data.string(),
                                  "--screenshot", shot.string()};
    for (const std::string& c : clicks) args.insert(args.end(), {"--click", c});
    return args;
}

// Window points at 1280x800: the quick start's START PLAYING, the settings key, the SHARE tab, the
// page's CHOOSE FOLDER and CLEAR, the folder browser's first and second rows and its CHOOSE.
const std::vector<std::string> kToSharePage{"505,693", "1071,36", "156,231"};
constexpr const char* kChooseFolder = "514,194";
constexpr const char* kClear = "662,194";
constexpr const char* kFirstRow = "400,322";
constexpr const char* kSecondRow = "400,358";
constexpr const char* kBrowserChoose = "514,610";
// The settings' close key, the sidebar's PRESETS, SAVE PRESET, the dialog's Save, then Overwrite.
const std::vector<std::string> kSaveThePreset{"1240,108", "1251,488", "1032,185", "712,444", "712,439"};

std::vector<std::string> operator+(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

}  // namespace

TEST(SettingsProgramCloudFolder, ChosenWithClicksKeptInThePreferencesFilledBySavesAndCleared) {
    Scratch dir;
    const fs::path home = dir.path / "home", data = dir.path / "data";
    fs::create_directories(home / "Music");
    fs::create_directories(home / "Sync");
    fs::create_directories(data);

    // The browser opens at home (Music, Sync): the second row, CHOOSE; then a preset is saved.
    const Outcome first = run(corvan(data, dir.path / "chosen.png", 330,
                                 kToSharePage + std::vector<std::string>{kChooseFolder, kSecondRow, kBrowserChoose} +
                                     kSaveThePreset + std::vector<std::string>{"8000,8000"}),
                          home, dir.path / "first.log");
    ASSERT_EQ(first.status, 0) << first.output;
    const fs::path preferences = data / "config" / "defaults.plist";
    const std::string sync = (home / "Sync").string();
    EXPECT_NE(slurp(preferences).find("<key>CloudFolder</key>"), std::string::npos) << slurp(preferences);
    EXPECT_NE(slurp(preferences).find("<string>" + sync + "</string>"), std::string::npos) << slurp(preferences);
    EXPECT_TRUE(fs::is_regular_file(home / "Sync" / "Documents" / "presets" / "ARPEGGIO" / "ARPEGGIATEDPLUCK.crvp"))
        << first.output;

    // After a restart the page still has it; CLEAR forgets it.
    const Outcome second = run(corvan(data, dir.path / "cleared.png", 130,
                                  kToSharePage + std::vector<std::string>{kClear, "8000,8000"}),
                           home, dir.path / "second.log");
    ASSERT_EQ(second.status, 0) << second.output;
    EXPECT_EQ(slurp(preferences).find("CloudFolder"), std::string::npos) << slurp(preferences);
    // The copy stays where it was made.
    EXPECT_TRUE(fs::is_regular_file(home / "Sync" / "Documents" / "presets" / "ARPEGGIO" / "ARPEGGIATEDPLUCK.crvp"));
}

TEST(SettingsProgramCloudFolder, AReadOnlyFolderIsRefusedWithTheStatusLinesMessage) {
    Scratch dir;
    const fs::path home = dir.path / "home", data = dir.path / "data", locked = home / "ReadOnly";
    fs::create_directories(locked);
    fs::create_directories(data);
    std::vector<std::string> args =
        corvan(data, dir.path / "refused.png", 178,
               kToSharePage + std::vector<std::string>{kChooseFolder, kFirstRow, kBrowserChoose, "8000,8000"});
    if (::geteuid() == 0) {
        // Root may write into any folder: the folder is made read-only by a read-only mount in a
        // namespace of the program's own.
        if (run({"unshare", "-rm", "true"}, home, dir.path / "probe.log").status != 0)
            GTEST_SKIP() << "no user and mount namespaces here to make a read-only folder for root";
        args.insert(args.begin(), {"unshare", "-rm", "sh", "-c",
                                   "mount --bind \"$1\" \"$1\" && mount -o remount,bind,ro \"$1\" && shift && exec \"$@\"",
                                   "sh", locked.string()});
    } else {
        fs::permissions(locked, fs::perms::owner_read | fs::perms::owner_exec);
    }
    const Outcome refused = run(args, home, dir.path / "refused.log");
    ASSERT_EQ(refused.status, 0) << refused.output;
    EXPECT_NE(refused.output.find("cloud folder not chosen: the folder " + locked.string() + " is read-only."),
              std::string::npos)
        << refused.output;
    EXPECT_EQ(slurp(data / "config" / "defaults.plist").find("CloudFolder"), std::string::npos);
}

// No store to rate the program in, so no RATE CORVAN: CONTACT US stands alone on the about page and
// opens the help page of the manual the program reads, with the desktop's opener (a stand-in here
// that writes down what it was given).
TEST(SettingsProgramAbout, ContactUsOpensTheManualsHelpPage) {
    Scratch dir;
    const fs::path home = dir.path / "home", data = dir.path / "data", bin = dir.path / "bin";
    fs::create_directories(home);
    fs::create_directories(data);
    fs::create_directories(bin);
    const fs::path opened = dir.path / "opened.txt";
    std::ofstream(bin / "xdg-open") << "#!/bin/sh\nprintf '%s\\n' \"$@\" >> '" << opened.string() << "'\n";
    fs::permissions(bin / "xdg-open", fs::perms::owner_all);
    // START PLAYING, the settings key, the ABOUT tab, CONTACT US.
    const Outcome contacted = run(corvan(data, dir.path / "contacted.png", 130,
                                     {"505,693", "1071,36", "156,375", "764,269", "8000,8000", "8000,8000"}),
                              home, dir.path / "contacted.log", 200, bin);
    ASSERT_EQ(contacted.status, 0) << contacted.output;
    const std::string url = slurp(opened);
    const std::string suffix = "/manuals/help.html\n";
    ASSERT_EQ(url.rfind("file:///", 0), 0u) << contacted.output;
    ASSERT_GT(url.size(), suffix.size());
    EXPECT_EQ(url.substr(url.size() - suffix.size()), suffix);
    // The build's resources folder has no character a URL escapes: the path is the URL's.
    EXPECT_TRUE(fs::is_regular_file(url.substr(7, url.size() - 8))) << url;
}
