// SPDX-License-Identifier: GPL-3.0-or-later
// The desktop program's shared tempo session from the outside: the --link option, and the
// preference that keeps the MIDI page's choice. A run with the session on talks to the network, so
// it runs only under a network namespace of its own (`unshare -n`); where none can be made those
// runs are skipped.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "AppOptions.h"
#include "ZVMidiSettingsPanel.h"
#include "foundation/UserDefaults.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kOn = "shared tempo session on";

struct LinkTempDir {
    fs::path path;
    LinkTempDir() {
        char pattern[] = "/tmp/corvan-link-app-XXXXXX";
        path = ::mkdtemp(pattern);
    }
    ~LinkTempDir() {
        std::error_code ignored;
        fs::remove_all(path, ignored);
    }
};

bool canMakeNetworkNamespace() { return std::system("unshare -n true >/dev/null 2>&1") == 0; }

// Runs the program headless on the sink for a few frames, under `unshare -n` when `isolated`;
// returns its exit status and puts its stderr in *output.
int runProgram(const LinkTempDir& dir, const std::string& extra, bool isolated, std::string* output) {
    const fs::path log = dir.path / "run.log";
    const std::string command = std::string(isolated ? "unshare -n " : "") + "'" + CORVAN_EXE + "' --headless --frames 3 --data-dir '" +
                                dir.path.string() + "' " + extra + " >'" + log.string() + "' 2>&1";
    const int status = std::system(command.c_str());
    std::ifstream in(log);
    std::stringstream text;
    text << in.rdbuf();
    *output = text.str();
    return status;
}

}  // namespace

TEST(CorvanLink, OptionParsesAndIsInTheHelp) {
    corvan::AppOptions o;
    std::string error;
    ASSERT_EQ(corvan::parseOptions({"--headless"}, &o, &error), corvan::ParseResult::Run);
    EXPECT_FALSE(o.link) << "off by default";
    ASSERT_EQ(corvan::parseOptions({"--link", "--headless"}, &o, &error), corvan::ParseResult::Run);
    EXPECT_TRUE(o.link);
    EXPECT_EQ(corvan::parseOptions({"--link=yes"}, &o, &error), corvan::ParseResult::Error);
    EXPECT_NE(error.find("--link"), std::string::npos) << error;
    EXPECT_NE(corvan::helpText().find("--link"), std::string::npos);
    EXPECT_NE(corvan::helpText().find("LINK TEMPO SESSION"), std::string::npos);
}

// Off unless asked: a plain run says nothing of a session; --link turns it on for that run only;
// the preference (what the MIDI page's switch stores) turns it on at every start.
TEST(CorvanLink, TheOptionAndThePreferenceTurnTheSessionOn) {
    LinkTempDir dir;
    std::string out;
    ASSERT_EQ(runProgram(dir, "", false, &out), 0) << out;
    EXPECT_EQ(out.find("shared tempo session"), std::string::npos) << out;

    if (!canMakeNetworkNamespace()) GTEST_SKIP() << "no network namespace can be made here ('unshare -n' refused)";
    ASSERT_EQ(runProgram(dir, "--link", true, &out), 0) << out;
    EXPECT_NE(out.find(kOn), std::string::npos) << out;
    ASSERT_EQ(runProgram(dir, "", true, &out), 0) << out;
    EXPECT_EQ(out.find(kOn), std::string::npos) << "--link is for its run only\n" << out;

    // The preference as the switch leaves it, in the data folder's defaults.
    {
        platform::UserDefaults::setRootDirectory((dir.path / "config").string());
        auto defaults = platform::UserDefaults::standardUserDefaults();
        defaults->setBool(true, ZVMidiSettingsPanel::kLinkSessionKey);
        ASSERT_TRUE(defaults->synchronize());
        platform::UserDefaults::setRootDirectory(platform::UserDefaults::defaultRootDirectory());
    }
    ASSERT_EQ(runProgram(dir, "", true, &out), 0) << out;
    EXPECT_NE(out.find(kOn), std::string::npos) << "the stored choice holds across starts\n" << out;
}

// The switch on Settings > MIDI through the program (clicks at 1280x800: START PLAYING, settings,
// the MIDI tab, LINK TEMPO SESSION): the session starts and the choice holds at the next start;
// clicked again, it stops and stays off.
TEST(CorvanLink, TheMidiPagesSwitchStartsTheSessionAndIsKept) {
    if (!canMakeNetworkNamespace()) GTEST_SKIP() << "no network namespace can be made here ('unshare -n' refused)";
    LinkTempDir dir;
    const std::string toSwitch =
        "--size 1280x800 --frames 80 --click 505,693 --click 1071,36 --click 155,183 --click 588,470";
    std::string out;
    ASSERT_EQ(runProgram(dir, toSwitch, true, &out), 0) << out;
    EXPECT_NE(out.find(kOn), std::string::npos) << out;
    ASSERT_EQ(runProgram(dir, "", true, &out), 0) << out;
    EXPECT_NE(out.find(kOn), std::string::npos) << "the switch's choice holds at the next start\n" << out;
    ASSERT_EQ(runProgram(dir, toSwitch, true, &out), 0) << out;
    EXPECT_NE(out.find("shared tempo session off"), std::string::npos) << out;
    ASSERT_EQ(runProgram(dir, "", true, &out), 0) << out;
    EXPECT_EQ(out.find(kOn), std::string::npos) << out;
}
