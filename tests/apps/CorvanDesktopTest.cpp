// SPDX-License-Identifier: GPL-3.0-or-later
// The desktop program's command line and its dealings with the system, in process: options, the
// storage folders, and the links it hands to the desktop's opener.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

#include "AppDoc.h"
#include "AppLifecycle.h"
#include "AppOptions.h"
#include "Desktop.h"
#include "TempDir.h"
#include "TextFiles.h"
#include "foundation/DeviceInfo.h"
#include "foundation/NotificationCenter.h"

namespace fs = std::filesystem;

namespace {

// The same o and error go through each parse here, so what one command line sets must not leak
// into the result of the next.
TEST(CorvanOptions, ParsesEveryOptionAndRefusesBadOnes) {
    using corvan::ParseResult;
    corvan::AppOptions o;
    std::string error;
    // Values come in both spellings, as the next word and after '=', and --click is repeated to
    // show that points are collected rather than replaced.
    ASSERT_EQ(
        corvan::parseOptions({"--data-dir",   "/tmp/x",  "--audio-api=jack", "--headless",      "--frames",      "120",
                              "--screenshot", "out.png", "--size",           "800x600",         "--test-note",   "69",
                              "--click",      "10,20",   "--hover=300,400",  "--click=1500,40", "--right-click", "5,6",
                              "--scale",      "1.5"},
                             &o, &error),
        ParseResult::Run)
        << error;
    EXPECT_EQ(o.dataDir, "/tmp/x");
    EXPECT_EQ(o.audioApi, SoundDeviceStandalone::Api::Jack);
    EXPECT_TRUE(o.headless);
    EXPECT_EQ(o.frames, 120);
    EXPECT_EQ(o.screenshot, "out.png");
    EXPECT_EQ(o.width, 800u);
    EXPECT_EQ(o.height, 600u);
    EXPECT_EQ(o.testNote, 69);
    // The pointer's hovers and right clicks take their turn among the clicks.
    EXPECT_EQ(o.clicks, (std::vector<std::pair<double, double>>{{10, 20}, {300, 400}, {1500, 40}, {5, 6}}));
    using Kind = corvan::AppOptions::ClickKind;
    // clickKinds runs parallel to clicks, index by index: entry 1 is the hover at 300,400 and
    // entry 3 the right click at 5,6. A change that adds to one list must add to the other.
    EXPECT_EQ(o.clickKinds, (std::vector<Kind>{Kind::tap, Kind::hover, Kind::tap, Kind::rightClick}));
    EXPECT_EQ(o.scale, 1.5);
    // 0.5 and 4 are the ends of the accepted range and count as inside it; the table below refuses
    // 0.25 and 4.5.
    for (const char* factor : {"0.5", "1", "2", "4", "1.25"}) {
        ASSERT_EQ(corvan::parseOptions({std::string("--scale=") + factor}, &o, &error), ParseResult::Run) << factor;
        EXPECT_EQ(o.scale, std::stod(factor));
    }
    EXPECT_EQ(corvan::parseOptions({"--help"}, &o, &error), ParseResult::Help);
    // Help and Version are results of their own, so a caller can tell them from Run even when
    // other options stand beside them.
    EXPECT_EQ(corvan::parseOptions({"--headless", "--version"}, &o, &error), ParseResult::Version);

    // Each row pairs a command line with a fragment its error must contain. Rows about a later
    // check carry what the earlier checks ask for, such as --headless, so that the refusal is the
    // one meant: "--click 10" fails on its missing Y, "--click 10,20" alone on the missing
    // --headless.
    struct Bad {
        std::vector<std::string> args;
        const char* says;
    } bad[] = {
        {{"--bogus"}, "unknown option '--bogus'"},
        {{"--audio-api", "oss"}, "unknown audio API 'oss'"},
        {{"--audio-api"}, "--audio-api"},
        {{"--headless", "--frames", "0"}, "--frames"},
        {{"--headless", "--frames", "-3"}, "--frames"},
        {{"--headless", "--frames", "12x"}, "--frames"},
        {{"--headless", "--frames", "99999999999"}, "--frames"},
        {{"--size", "1920"}, "--size"},
        {{"--size", "0x100"}, "--size"},
        {{"--size", "100000x100"}, "--size"},
        {{"--data-dir"}, "--data-dir"},
        {{"--screenshot", "a.png"}, "--headless"},
        {{"--headless=yes"}, "takes no value"},
        {{"--test-note", "128"}, "--test-note"},
        {{"--headless", "--click", "10"}, "--click"},
        {{"--headless", "--click", "-1,5"}, "--click"},
        {{"--click", "10,20"}, "--headless"},
        {{"--hover", "10,20"}, "--headless"},
        {{"--headless", "--right-click", "10"}, "--right-click"},
        {{"--audio-api", "jack", "--record-sink", "a.wav"}, "'none' sink"},
        {{"--headless", "--settle", "5"}, "--click"},
        {{"--headless", "--click", "1,1", "--settle", "0"}, "--settle"},
        {{"--headless", "--click", "1,1", "--settle", "x"}, "--settle"},
        {{"--headless", "--frames", "5", "--click", "1,1", "--settle", "6"}, "--frames 5"},
        {{"--verbose=yes"}, "takes no value"},
        {{"--scale", "0"}, "--scale' needs a factor from 0.5 to 4 (e.g. 1, 1.5, 2), not '0'"},
        {{"--scale", "-2"}, "not '-2'"},
        {{"--scale", "4.5"}, "not '4.5'"},
        {{"--scale", "0.25"}, "not '0.25'"},
        {{"--scale", "2x"}, "not '2x'"},
        {{"--scale", "1,5"}, "not '1,5'"},
        {{"--scale", "nan"}, "not 'nan'"},
        {{"--scale", "1e0"}, "not '1e0'"},
        {{"--scale="}, "--scale"},
        {{"--scale"}, "--scale"},
    };
    // The --click row without --headless is refused only if a parse starts afresh, since o was
    // filled by a headless run further up.
    for (const Bad& b : bad) {
        // Text left from the previous row could otherwise satisfy the search for this row's
        // fragment.
        error.clear();
        EXPECT_EQ(corvan::parseOptions(b.args, &o, &error), ParseResult::Error) << b.args[0];
        EXPECT_NE(error.find(b.says), std::string::npos) << error;
    }
}

// FILE: the one word that is no option, or any word after "--".
TEST(CorvanOptions, TheWordThatIsNoOptionIsTheFileToOpen) {
    using corvan::ParseResult;
    // A null refused marks a row that must parse. No words at all leave the file name empty, while
    // an empty word is an error, so the two stay distinct. An '=' inside a plain word does not
    // make it an option: "a=b.crva" is a file.
    struct Case {
        std::vector<std::string> args;
        std::string file;     // opened, when it parses
        const char* refused;  // else what the error says
    } cases[] = {
        {{"song.crvp"}, "song.crvp", nullptr},
        {{"--headless", "my patch.crvp", "--frames", "3"}, "my patch.crvp", nullptr},
        {{"--data-dir=/tmp/x", "a=b.crva"}, "a=b.crva", nullptr},
        {{"--", "-dash.crvp"}, "-dash.crvp", nullptr},
        {{"--headless", "--", "--frames"}, "--frames", nullptr},
        {{}, "", nullptr},
        {{"-dash.crvp"}, "", "unknown option '-dash.crvp'"},
        {{"a.crvp", "b.crvp"}, "", "one FILE at a time ('a.crvp' and 'b.crvp')"},
        {{"--", "a.crvp", "b.crvp"}, "", "one FILE at a time"},
        {{""}, "", "empty name"},
    };
    for (const Case& c : cases) {
        // Fresh options for each row, so a file name from an earlier row cannot pass for this
        // one's.
        corvan::AppOptions o;
        std::string error;
        const ParseResult result = corvan::parseOptions(c.args, &o, &error);
        if (c.refused) {
            EXPECT_EQ(result, ParseResult::Error) << testing::PrintToString(c.args);
            EXPECT_NE(error.find(c.refused), std::string::npos) << error;
        } else {
            ASSERT_EQ(result, ParseResult::Run) << testing::PrintToString(c.args) << ": " << error;
            EXPECT_EQ(o.openFile, c.file);
        }
    }
}

// The table that --help and the manual page are made from names only options the parser takes.
TEST(CorvanOptions, EveryOptionOfTheHelpTableIsTaken) {
    // Keyed by the argument placeholders of the help table. One sample serves every option that
    // shares a placeholder, so it has to be valid for all of them; a new placeholder needs an
    // entry here.
    const std::map<std::string, std::string> values = {{"DIR", "/tmp/x"},   {"API", "none"},    {"N", "5"},
                                                       {"FILE", "out.png"}, {"WxH", "800x600"}, {"KEY", "60"},
                                                       {"X,Y", "1,1"},      {"WHICH", "cpu"},   {"FACTOR", "1.5"}};
    // With empty tables the loop below would check nothing and still pass.
    ASSERT_FALSE(corvan::appDoc().options.empty());
    ASSERT_FALSE(corvan::appDoc().testOptions.empty());
    std::vector<cli::OptionDoc> all = corvan::appDoc().options;
    all.insert(all.end(), corvan::appDoc().testOptions.begin(), corvan::appDoc().testOptions.end());
    for (const auto& option : all)
        for (const std::string& name : {option.shortName, option.longName}) {
            // An option may lack one of its two names.
            if (name.empty()) continue;
            // Some options are refused on their own, such as --settle without a click or
            // --screenshot without --headless, so each is tried after words that meet those
            // conditions.
            std::vector<std::string> args = {"--headless", "--click", "1,1", name};
            if (!option.argument.empty()) {
                // Stops with the placeholder's name before at() below would throw for a missing
                // key.
                ASSERT_TRUE(values.count(option.argument)) << "no sample value for " << option.argument;
                args.push_back(values.at(option.argument));
            }
            corvan::AppOptions o;
            std::string error;
            // Not compared with Run, because --help and --version are taken too but give results
            // of their own.
            EXPECT_NE(corvan::parseOptions(args, &o, &error), corvan::ParseResult::Error) << name << ": " << error;
        }
}

// The last click lands at frames minus settle: 120 - 40 = 80. Two clicks in 100 frames with a
// settle of 20 land at 40 and 80, the first halfway to the last. The default settle of 10 may
// exceed a short run, and then the click lands at 0 instead of before the start: 5 frames give 0,
// not -5.
TEST(CorvanOptions, ClicksLandSoThatTheSettleFramesFollowTheLast) {
    corvan::AppOptions o;
    std::string error;
    ASSERT_EQ(corvan::parseOptions({"--headless", "--verbose"}, &o, &error), corvan::ParseResult::Run) << error;
    EXPECT_TRUE(o.verbose);
    EXPECT_EQ(o.settle, 10);
    struct Case {
        std::vector<std::string> args;
        // One frame index per click, in the order of the command line.
        std::vector<int> frames;
    } cases[] = {
        // Without --settle, as it always was: the last click 10 frames before the end.
        {{"--frames", "120", "--click", "1,1"}, {110}},
        {{"--frames", "5", "--click", "1,1"}, {0}},
        {{"--frames", "120", "--click", "1,1", "--settle", "40"}, {80}},
        {{"--frames", "100", "--click", "1,1", "--click", "2,2", "--settle", "20"}, {40, 80}},
        {{"--frames", "3", "--click", "1,1", "--settle", "3"}, {0}},
        {{"--frames", "60", "--click", "1,1", "--settle", "1"}, {59}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"--headless"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        // o is reused, so clicks must not pile up from row to row; the second row would otherwise
        // yield two frames instead of one.
        ASSERT_EQ(corvan::parseOptions(args, &o, &error), corvan::ParseResult::Run) << error;
        EXPECT_EQ(corvan::clickFrames(o), c.frames) << c.args[1] << " " << (c.args.size() > 4 ? c.args.back() : "");
    }
}

TEST(CorvanDesktop, TheLegacyWindowTitleIsLatin1) {
    // The literal "a\xff" "b\xc3" is split because a hex escape takes every hex digit that
    // follows, and the b would become part of it. Malformed input gives one '?' per byte, so the
    // surrogate's three bytes give three, whereas a well-formed character outside Latin-1 gives a
    // single one.
    struct Case {
        const char* utf8;
        const char* latin1;
    } cases[] = {
        {"Corvan \u2014 ACID SEQUENCE", "Corvan - ACID SEQUENCE"},  // the em dash of every title
        {"Corvan \u2014 CAF\u00c9 \u00bd", "Corvan - CAF\xc9 \xbd"},  // Latin-1 kept, as one byte each
        {"\u201cA\u201d \u2018b\u2019 c\u2026 \u2212d \u2013e", "\"A\" 'b' c... -d -e"},
        {"\u6f22 \U0001F3B9 x", "? ? x"},                           // one '?' per character, not per byte
        {"a\xff" "b\xc3", "a?b?"},                                   // no UTF-8: a stray and a cut lead byte
        {"\xc0\xaf \xed\xa0\x80", "?? ???"},                         // overlong '/', a surrogate
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(corvan::latin1Title(c.utf8), std::string(c.latin1)) << c.utf8;
}

TEST(CorvanDesktop, OpensOnlyWebAndMailLinksAndRecordedWavFiles) {
    // The scheme matches in either case and needs something after it. Whitespace, a line break or
    // a leading '-' refuses the link, which is later passed to the opener as a command line
    // argument.
    struct Case {
        const char* url;
        bool open;
    } cases[] = {
        {"https://example.org/corvan", true},
        {"http://example.com/a?b=c&d=e", true},
        {"HTTPS://EXAMPLE.COM", true},
        {"mailto:help@example.org?subject=Corvan", true},
        {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},
        {"ftp://example.com", false},
        {"https:example.com", false},
        {"https://", false},
        {"mailto:", false},
        {"https://example.com/a b", false},
        {"https://example.com/\n--help", false},
        {"-https://example.com", false},
        {"", false},
        {"example.com", false},
    };
    for (const Case& c : cases) EXPECT_EQ(corvan::isOpenableUrl(c.url), c.open) << c.url;

    // A recording offered to other programs: an existing WAV file, its name percent-encoded.
    char pattern[] = "/tmp/corvan-open-XXXXXX";
    // mkdtemp writes the final name over the X's, so the pattern has to be a writable array and
    // not a string literal.
    const std::string dir = ::mkdtemp(pattern);
    // The space in the name makes the %20 rows depend on decoding: the file is found only once
    // "take%201.wav" has become "take 1.wav". The unnamed stream closes at the end of the
    // statement, so the file is in place before the checks.
    std::ofstream(dir + "/take 1.wav") << "RIFF";
    std::filesystem::create_directory(dir + "/folder.wav");
    std::ofstream(dir + "/manual.html") << "<p>page</p>";
    std::ofstream(dir + "/notes.txt") << "text";
    const struct {
        std::string url;
        bool open;
    } files[] = {
        {"file://" + dir + "/take%201.wav", true},
        {"file://" + dir + "/take%201.WAV", false},  // no such file
        {"file://" + dir + "/missing.wav", false},
        {"file://" + dir + "/folder.wav", true},  // a folder, shown in the file manager
        {"file:" + dir + "/take%201.wav", false},
        {"file://" + dir + "/take 1.wav", false},  // a space is never part of a link
        // A page of the manuals, opened in the user's web browser; no other kind of file.
        {"file://" + dir + "/manual.html", true},
        {"file://" + dir + "/missing.html", false},
        {"file://" + dir + "/notes.txt", false},
    };
    for (const auto& f : files) EXPECT_EQ(corvan::isOpenableUrl(f.url), f.open) << f.url;
    // Reached even when a row fails, as EXPECT does not leave the test.
    std::filesystem::remove_all(dir);
}

TEST(CorvanDesktop, TheLinkReachesTheOpenerAsOneArgumentWithoutAShell) {
    TempDir dir;
    const fs::path log = dir.path / "args";
    const fs::path opener = dir.path / "opener";
    {
        // The inner block closes the script before it is run; Linux refuses to execute a file that
        // is still open for writing.
        std::ofstream script(opener);
        // The script records its argument count and then each argument on a line. It writes to a
        // side file and renames it, so the wait below cannot find a half-written log.
        script << "#!/bin/sh\n{ echo \"$#\"; for a in \"$@\"; do echo \"$a\"; done; } > '" << log.string() << ".tmp'\n"
               << "mv '" << log.string() << ".tmp' '" << log.string() << "'\n";
    }
    fs::permissions(opener, fs::perms::owner_all);
    const fs::path marker = dir.path / "pwned";
    // Shell syntax in a link stays text: a shell would run the command substitution.
    const std::string url = "https://example.com/?q=$(touch${IFS}" + marker.string() + ")&r=`id`;x|y";
    ASSERT_TRUE(corvan::isOpenableUrl(url));
    std::string why;
    ASSERT_TRUE(corvan::openUrl(url, &why, opener.c_str())) << why;
    // The opener runs on its own after openUrl returns, so its log is awaited, for 200 x 10 ms or
    // about two seconds at most.
    for (int i = 0; i < 200 && !fs::exists(log); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // A count of 1 followed by the unchanged link shows that nothing was split or expanded.
    EXPECT_EQ(slurp(log), "1\n" + url + "\n");
    EXPECT_FALSE(fs::exists(marker));

    // The first call is refused for its link although the opener exists; the second has a good
    // link but no program to start, and that failure must show in the return value.
    EXPECT_FALSE(corvan::openUrl("file:///etc/passwd", &why, opener.c_str()));
    EXPECT_FALSE(corvan::openUrl("https://example.com", &why, (dir.path / "missing").c_str()));
    EXPECT_FALSE(why.empty());
}

TEST(CorvanDesktop, AStrayFileWhereAFolderBelongsIsMovedAside) {
    TempDir dir;
    // The shared folder lies inside the app folder, so the stray file "app" has to be out of the
    // way before either can be made.
    platform::StorageRoots roots{"", (dir.path / "app/").string(), (dir.path / "app/shared/").string(),
                                 (dir.path / "caches/").string()};
    std::ofstream(dir.path / "app") << "not a folder";
    std::ofstream(dir.path / "caches") << "first";
    // The first backup name is already taken, so the stray "caches" must go to "caches.corrupt-2"
    // and leave this older backup untouched.
    std::ofstream(dir.path / "caches.corrupt") << "an older one";
    std::string why;
    ASSERT_TRUE(corvan::prepareStorageFolders(roots, (dir.path / "config").string(), &why)) << why;
    EXPECT_TRUE(fs::is_directory(dir.path / "app" / "shared"));
    EXPECT_TRUE(fs::is_directory(dir.path / "caches"));
    EXPECT_TRUE(fs::is_directory(dir.path / "config"));
    EXPECT_EQ(slurp(dir.path / "app.corrupt"), "not a folder");
    EXPECT_EQ(slurp(dir.path / "caches.corrupt"), "an older one");
    EXPECT_EQ(slurp(dir.path / "caches.corrupt-2"), "first");
}

// The window's life cycle posts one notification per change; the power state is read on the first
// poll and then once an interval has gone by, whatever the profile file says (or lacks).
TEST(AppLifecycle, PostsOncePerChangeAndPollsThePowerStateByInterval) {
    auto& centre = platform::NotificationCenter::defaultCenter();
    int background = 0, foreground = 0, power = 0;
    // The observers hold references to the counters above, and the centre outlives this test, so
    // each token is kept for removal at the end.
    const auto tokens = {
        centre.addObserver(platform::ApplicationDidEnterBackgroundNotification, [&](const auto&) { ++background; }),
        centre.addObserver(platform::ApplicationWillEnterForegroundNotification, [&](const auto&) { ++foreground; }),
        centre.addObserver(platform::ProcessInfoPowerStateDidChangeNotification, [&](const auto&) { ++power; })};

    corvan::AppLifecycle life;
    // 0 is the foreground state and 2 the background one. The enter calls return true only when
    // the state changes, and only then post.
    EXPECT_EQ(life.applicationState(), 0);
    EXPECT_FALSE(life.enterForeground()) << "in the foreground from the start";
    EXPECT_TRUE(life.enterBackground());
    EXPECT_FALSE(life.enterBackground()) << "minimised and then hidden: one change";
    EXPECT_EQ(life.applicationState(), 2);
    EXPECT_TRUE(life.enterForeground());
    EXPECT_EQ(background, 1);
    EXPECT_EQ(foreground, 1);

    // Installed values as the program has them, starting out of power saving.
    platform::DeviceInfo info = platform::deviceInfo();
    // A known starting value: the first poll, which finds no profile and reads "off", is then no
    // change and posts nothing.
    info.lowPowerModeEnabled = false;
    platform::installDeviceInfo(info);
    // Counting starts here, so anything posted by the install above is left out.
    power = 0;
    TempDir dir;
    const fs::path profile = dir.path / "firmware" / "acpi" / "platform_profile";
    // The folder takes the place of the system's root for the profile path; 5.0 is the interval,
    // in the same unit as the times given to poll.
    corvan::PowerStatePoller poller(dir.path.string(), 5.0);
    EXPECT_TRUE(poller.poll(100.0)) << "no profile: read, off";
    EXPECT_FALSE(poller.lowPower());
    fs::create_directories(profile.parent_path());
    struct Step {
        const char* profile;  // written before the poll; null: left as it is
        double at;
        bool reads;
        bool lowPower;
    };
    // The interval runs from the last poll that read, and its end counts: after the read at 100,
    // 104.9 is too soon and 105 reads. A skipped poll keeps the old answer, so "balanced" written
    // at 106 shows only at 110. The whole word must match, with or without a line end.
    const Step steps[] = {
        {"low-power\n", 104.9, false, false},  // too soon: not read
        {nullptr, 105.0, true, true},
        {"balanced\n", 106.0, false, true},
        {nullptr, 110.0, true, false},
        {"low-power", 120.0, true, true},  // no line end
        {"low-power-ish\n", 125.0, true, false},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.at);
        if (step.profile) std::ofstream(profile) << step.profile;
        // poll tells whether it read the file, not whether the state changed.
        EXPECT_EQ(poller.poll(step.at), step.reads);
        EXPECT_EQ(poller.lowPower(), step.lowPower);
        // The poller also passes its reading on to the process-wide device info, which must agree
        // with its own answer.
        EXPECT_EQ(platform::isLowPowerModeEnabled(), step.lowPower);
    }
    // The changes come at 105 (on), 110 (off), 120 (on) and 125 (off).
    EXPECT_EQ(power, 4) << "one notification per change";
    // The device info is shared by the whole process, so the installed values must not stay behind
    // for other tests.
    platform::restoreSystemDeviceInfo();
    // Without this, a later notification would call lambdas whose counters are gone. The checks
    // above are all EXPECTs, so a failed one does not skip the removal.
    for (auto token : tokens) centre.removeObserver(token);
}

}  // namespace
