// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "FaultInjection.h"
#include "HostilePlists.h"
#include "SharedReferencePlist.h"
#include "foundation/PlistExpansion.h"
#include "foundation/PropertyList.h"
#include "foundation/UserDefaults.h"

namespace {

namespace fs = std::filesystem;
using platform::PlistArray;
using platform::PlistData;
using platform::PlistDictionary;
using platform::PlistValue;
using platform::UserDefaults;

// A file that cannot be opened reads as an empty string, the same as an empty file, so tests that
// care about presence ask the file system separately. Binary mode keeps every byte as stored.
std::string readText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Makes the missing parent folders first, then replaces whatever the file held. The stream is a
// temporary that dies at the end of its statement, so the bytes are flushed and the file is closed
// before a store opens it.
void writeText(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// A fresh defaults root for each test; the process-wide root points at it meanwhile.
class UserDefaultsTest : public ::testing::Test {
protected:
    // mkdtemp writes the chosen name over the X characters in place, so the pattern is a mutable
    // string and root is taken from it only afterwards. The root must be set before a test asks
    // for a shared store, since the stores take their paths from it.
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "corvan-defaults-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        root = pattern;
        UserDefaults::setRootDirectory(root.string());
    }
    // The process-wide root is moved off the folder before the folder is deleted.
    void TearDown() override {
        UserDefaults::setRootDirectory("");
        fs::remove_all(root);
    }
    fs::path standardFile() const { return root / "defaults.plist"; }
    // Directory iteration has no set order, so the names are sorted to compare equal to a literal
    // list. Subfolders are listed by name too, but not entered.
    std::vector<std::string> filesIn(const fs::path& folder) const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    fs::path root;
};

TEST_F(UserDefaultsTest, EveryKindOfValueSurvivesAReload) {
    // The integer lies outside the 32-bit range, the key and text mix UTF-8 with characters that
    // XML must escape, and the bytes include 0 and 255. Containers are nested, one of them empty.
    const std::vector<std::pair<std::string, PlistValue>> values = {
        {"flag", PlistValue(false)},
        {"preferredBufferSize", PlistValue(256)},
        {"big", PlistValue(int64_t{-9'000'000'000'000})},
        {"modularZoomScale", PlistValue(0.625)},
        {"modularContentOffset", PlistValue("{12.5, -3}")},
        {"name \xC3\xA9t\xC3\xA9 <&>", PlistValue("caf\xC3\xA9 & <tea>")},
        {"empty", PlistValue("")},
        {"bytes", PlistValue(PlistData{0, 1, 2, 255})},
        {"list", PlistValue(PlistArray{PlistValue(1), PlistValue("two"), PlistValue(PlistArray{PlistValue(true)})})},
        {"table", PlistValue(PlistDictionary{{"x", PlistValue(1.5)}, {"inner", PlistValue(PlistDictionary{})}})},
    };
    auto store = UserDefaults::standardUserDefaults();
    EXPECT_EQ(store->path(), standardFile().string());
    // No synchronize() follows these calls: each value has to be in the file by the time the last
    // setObject returns, because the next store reads from disk.
    for (const auto& [key, value] : values) EXPECT_TRUE(store->setObject(value, key)) << key;

    // Another program (a store over the same file) reads what this one wrote.
    UserDefaults reread(standardFile().string());
    // The comparison is with the whole PlistValue, so a value that came back as another kind would
    // not pass as a mere conversion.
    for (const auto& [key, value] : values) {
        const std::optional<PlistValue> got = reread.objectForKey(key);
        ASSERT_TRUE(got.has_value()) << key;
        EXPECT_EQ(*got, value) << key;
    }
    EXPECT_EQ(reread.setAsidePath(), "");
    // Only the file itself is left behind: the temporary files were renamed over it.
    EXPECT_EQ(filesIn(root), std::vector<std::string>{"defaults.plist"});
}

TEST_F(UserDefaultsTest, WritesAnXmlPropertyList) {
    auto store = UserDefaults::standardUserDefaults();
    store->setBool(true, "reviewPopupConditionMet");
    store->setInteger(48000, "preferredSampleRate");
    // The comparison is byte for byte, including tabs and the final newline. The keys come out in
    // sorted order, not in the order set: preferredSampleRate was stored second and is written
    // first.
    EXPECT_EQ(readText(standardFile()),
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
              "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
              "<plist version=\"1.0\">\n"
              "<dict>\n"
              "\t<key>preferredSampleRate</key>\n"
              "\t<integer>48000</integer>\n"
              "\t<key>reviewPopupConditionMet</key>\n"
              "\t<true/>\n"
              "</dict>\n"
              "</plist>\n");
}

// Follows one key through its layers: absent, stored as false, stored over a registered true, and
// registered only. A typed read falls through from the stored value to the registered one, and
// then to false.
TEST_F(UserDefaultsTest, PresenceRegisteredDefaultsAndRemoval) {
    auto store = UserDefaults::standardUserDefaults();
    EXPECT_FALSE(store->objectForKey("reviewPopupShown").has_value());
    EXPECT_FALSE(store->boolForKey("reviewPopupShown"));

    // A stored NO is a value: presence is not truth.
    store->setBool(false, "reviewPopupShown");
    ASSERT_TRUE(store->objectForKey("reviewPopupShown").has_value());
    EXPECT_FALSE(store->boolForKey("reviewPopupShown"));

    store->registerDefaults({{"controllerTopHidden", PlistValue(true)}, {"reviewPopupShown", PlistValue(true)}});
    EXPECT_TRUE(store->boolForKey("controllerTopHidden"));
    EXPECT_FALSE(store->boolForKey("reviewPopupShown")) << "a stored value wins over a registered one";

    store->removeObjectForKey("reviewPopupShown");
    EXPECT_TRUE(store->boolForKey("reviewPopupShown")) << "the registered value shows again";
    store->setObject(PlistValue(), "controllerTopHidden");  // none removes; the registered value stays
    EXPECT_TRUE(store->boolForKey("controllerTopHidden"));

    // Registered values are not written.
    UserDefaults reread(standardFile().string());
    // The second store has no registered values of its own, so anything it found here would have
    // come from the file. Both keys had a registered value in the first store.
    EXPECT_FALSE(reread.objectForKey("reviewPopupShown").has_value());
    EXPECT_FALSE(reread.objectForKey("controllerTopHidden").has_value());

    // A tree with a hole cannot be written: refused, nothing stored.
    EXPECT_FALSE(store->setObject(PlistValue(PlistArray{PlistValue(1), PlistValue()}), "holes"));
    EXPECT_FALSE(store->objectForKey("holes").has_value());
}

TEST_F(UserDefaultsTest, TypedReadsConvertBetweenKinds) {
    struct Case {
        PlistValue value;
        bool asBool;
        int64_t asInteger;
        double asDouble;
        std::optional<std::string> asString;
    };
    // Integers keep full precision, but as a double 9007199254740993 (2^53 + 1) rounds to
    // 9007199254740992. Fractions truncate toward zero, -2.75 to -2, and 1e300 is clamped to
    // INT64_MAX. Text counts as a number only when all of it parses: "12abc" gives 0, while "0.5"
    // gives 0.5 as a double, 0 as an integer and still true as a bool. Booleans and data have no
    // string form.
    const std::vector<Case> cases = {
        {PlistValue(true), true, 1, 1.0, std::nullopt},
        {PlistValue(0), false, 0, 0.0, "0"},
        {PlistValue(int64_t{9'007'199'254'740'993}), true, 9'007'199'254'740'993, 9007199254740992.0, "9007199254740993"},
        {PlistValue(-2.75), true, -2, -2.75, "-2.75"},
        {PlistValue(1e300), true, INT64_MAX, 1e300, "1.0000000000000001e+300"},
        {PlistValue("YES"), true, 0, 0.0, "YES"},
        {PlistValue("96000"), true, 96000, 96000.0, "96000"},
        {PlistValue("0.5"), true, 0, 0.5, "0.5"},
        {PlistValue("12abc"), false, 0, 0.0, "12abc"},
        {PlistValue(PlistData{1}), false, 0, 0.0, std::nullopt},
    };
    auto store = UserDefaults::standardUserDefaults();
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        // One key is reused, so each case also replaces a value that may have been of another
        // kind.
        store->setObject(c.value, "k");
        EXPECT_EQ(store->boolForKey("k"), c.asBool) << i;
        EXPECT_EQ(store->integerForKey("k"), c.asInteger) << i;
        EXPECT_EQ(store->doubleForKey("k"), c.asDouble) << i;
        EXPECT_EQ(store->stringForKey("k"), c.asString) << i;
    }
    // Containers are not converted: an array answers only to arrayForKey, and the other container
    // and data reads give nothing.
    store->setObject(PlistValue(PlistArray{PlistValue(1)}), "list");
    EXPECT_TRUE(store->arrayForKey("list").has_value());
    EXPECT_FALSE(store->dictionaryForKey("list").has_value());
    EXPECT_FALSE(store->dataForKey("list").has_value());
    EXPECT_EQ(store->integerForKey("missing"), 0);
    EXPECT_FALSE(store->stringForKey("missing").has_value());
}

TEST_F(UserDefaultsTest, SuitesAreSharedObjectsInFilesOfTheirOwn) {
    auto group = UserDefaults::suite("group.com.vantor.corvan");
    // This compares the pointers, not the contents: asking twice for one name must give the same
    // store, or two copies in memory could overwrite each other's changes.
    EXPECT_EQ(group, UserDefaults::suite("group.com.vantor.corvan"));
    EXPECT_EQ(UserDefaults::suite(""), UserDefaults::standardUserDefaults());
    EXPECT_NE(group, UserDefaults::standardUserDefaults());
    group->setInteger(1, "shared");
    EXPECT_FALSE(UserDefaults::standardUserDefaults()->objectForKey("shared").has_value());
    EXPECT_EQ(group->path(), (root / "suites" / "group.com.vantor.corvan.plist").string());

    // Hostile names stay inside the suites folder, each in its own file.
    const std::vector<std::string> names = {"../escape", "a/b", ".hidden", "..", "sp ace%"};
    std::vector<std::string> paths;
    for (const std::string& name : names) {
        auto store = UserDefaults::suite(name);
        // Writing a value makes the file appear, which the regular-file check below needs.
        store->setInteger(7, "k");
        const fs::path path(store->path());
        EXPECT_EQ(path.parent_path(), root / "suites") << name;
        EXPECT_NE(path.filename().string().front(), '.') << name;
        EXPECT_TRUE(fs::is_regular_file(path)) << name;
        paths.push_back(store->path());
    }
    // After sorting, equal paths would be neighbours, and unique would then return an iterator
    // before the end. Reaching the end proves that no two names share a file.
    std::sort(paths.begin(), paths.end());
    EXPECT_EQ(std::unique(paths.begin(), paths.end()), paths.end());
    // Joined unescaped, "../escape" would give suites/../escape.plist, which is this path directly
    // under the root.
    EXPECT_FALSE(fs::exists(root / "escape.plist"));

    // A new root gives new stores; the old ones keep their files.
    const fs::path other = root / "other";
    // The new root lies inside the old one, so TearDown removes both.
    UserDefaults::setRootDirectory(other.string());
    EXPECT_NE(UserDefaults::suite("group.com.vantor.corvan"), group);
    EXPECT_FALSE(UserDefaults::suite("group.com.vantor.corvan")->objectForKey("shared").has_value());
    // The store obtained earlier still writes to the path it was made with, although the same name
    // now leads to a different object.
    group->setInteger(2, "shared");
    EXPECT_EQ(UserDefaults(group->path()).integerForKey("shared"), 2);
}

TEST_F(UserDefaultsTest, ABadFileIsKeptAsideAndTheStoreStartsEmpty) {
    struct Case {
        const char* what;
        std::string content;
        std::string reason = {};  // what the report on stderr says, where it matters
    };
    auto text = [](const std::vector<uint8_t>& b) { return std::string(b.begin(), b.end()); };
    // The garbage case must stay first and keep its name: the check after the loop uses its folder
    // and cases[0]. Doubling gives the sizes: 2^14 uses of 64 KB and 2^18 uses of 4 KB are each
    // 2^30 bytes.
    const std::vector<Case> cases = {
        {"garbage", "\x01\x02not a property list at all"},
        {"truncated XML", "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>a</key><integer>1"},
        {"not a dictionary",
         "<?xml version=\"1.0\"?><plist version=\"1.0\"><array><integer>1</integer></array></plist>"},
        {"a NUL in a string",
         "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>a</key><string>x&#0;y</string></dict></plist>"},
        {"empty", ""},
        // Arrays each holding the next twice: read by copying every use, the start would never end.
        {"shared references", text(sharedReferencePlist(40)), "more than 1000000 values"},
        // One 64 KB data object or 4 KB string shared by arrays each holding the next twice: a gigabyte
        // read by copying every use, which the next write would put back as XML.
        {"shared data", text(sharedDataPlist(14, 64 << 10)),
         "more than " + std::to_string(platform::kPlistByteLimit) + " bytes"},
        {"a shared string", text(sharedStringPlist(18, 4 << 10)),
         "more than " + std::to_string(platform::kPlistByteLimit) + " bytes"},
        // Made to overflow a recursive reader's stack, or to stall a check for minutes.
        {"a deep chain behind a bad key", text(chainBehindBadReference(95'000)), "names no object"},
        {"one string with many names", text(manyNamesForOneString(400'000, 400'000)),
         "more than " + std::to_string(platform::kPlistByteLimit) + " bytes"},
        {"deep XML", deepXmlArrays(260'000), "nested too deeply"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The case's name becomes a folder, so names must be unique and free of slashes. Each case
        // thus starts with no earlier file set aside beside it.
        const fs::path file = root / c.what / "defaults.plist";
        writeText(file, c.content);
        // The file is read in the constructor, so the capture has to begin before the store is
        // made and end right after it.
        testing::internal::CaptureStderr();
        UserDefaults store(file.string());
        const std::string report = testing::internal::GetCapturedStderr();
        // A case without a reason passes with any report, because searching for an empty string
        // succeeds at position 0.
        EXPECT_NE(report.find(c.reason), std::string::npos) << report;
        EXPECT_FALSE(store.objectForKey("a").has_value());
        EXPECT_EQ(store.setAsidePath(), file.string() + ".corrupt");
        EXPECT_EQ(readText(file.string() + ".corrupt"), c.content) << "the bad bytes are kept as they were";
        EXPECT_FALSE(fs::exists(file));
        // The store stays usable after setting the file aside: the next write creates a new file
        // under the original name.
        store.setInteger(3, "a");
        EXPECT_EQ(UserDefaults(file.string()).integerForKey("a"), 3);
    }

    // A second bad file does not replace the first one kept aside.
    const fs::path file = root / "garbage" / "defaults.plist";
    // Overwrites the good file that the loop left here. The name ending in .corrupt is already
    // taken, so this one gets the suffix -2.
    writeText(file, "again");
    UserDefaults again(file.string());
    EXPECT_EQ(again.setAsidePath(), file.string() + ".corrupt-2");
    EXPECT_EQ(readText(file.string() + ".corrupt"), cases[0].content);

    // A folder where the file should be cannot be read either (and reading one reports, not throws).
    fs::create_directories(standardFile());
    EXPECT_FALSE(platform::readPropertyListFile(standardFile().string()));
    // The standard store is first asked for here, after the folder exists, so that loading meets
    // the folder. Once that is moved aside, the name is free for a regular file.
    auto store = UserDefaults::standardUserDefaults();
    EXPECT_EQ(store->setAsidePath(), standardFile().string() + ".corrupt");
    store->setBool(true, "ok");
    EXPECT_TRUE(UserDefaults(standardFile().string()).boolForKey("ok"));
}

TEST_F(UserDefaultsTest, WhatIsNoFileWithinTheLimitIsSetAsideUnread) {
    // A pipe is never waited on; a file over the limit is not read at all (this one is sparse).
    const fs::path pipe = root / "pipe" / "defaults.plist";
    fs::create_directories(pipe.parent_path());
    // Opening a pipe for reading normally blocks until a writer comes. None ever does here, so a
    // store that simply opened the path would hang the test.
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    const fs::path large = root / "large" / "defaults.plist";
    writeText(large, "<?xml");
    // One byte over the limit, the smallest size that must be refused.
    fs::resize_file(large, UserDefaults::kMaxFileBytes + 1);
    for (const fs::path& file : {pipe, large}) {
        SCOPED_TRACE(file.string());
        UserDefaults store(file.string());
        EXPECT_EQ(store.setAsidePath(), file.string() + ".corrupt");
        // symlink_status looks at the name itself without following or opening it, so this shows
        // that the entry was moved, whatever its type.
        EXPECT_FALSE(fs::exists(fs::symlink_status(file)));
        store.setInteger(1, "a");
        EXPECT_EQ(UserDefaults(file.string()).integerForKey("a"), 1);
    }
}

TEST_F(UserDefaultsTest, AWriteOnAFullDiskKeepsTheEarlierFileAndSaysSo) {
    auto store = UserDefaults::standardUserDefaults();
    store->setInteger(1, "small");
    const std::string before = readText(standardFile());
    std::string said;
    {
        StderrPipe err;
        // The allowance is the earlier file's size plus 64 bytes, while the new content holds a
        // 4096-character string as well, so the write cannot complete.
        DiskFullAfter full(before.size() + 64);
        store->setObject(PlistValue(std::string(4096, 'x')), "large");
        // The report is taken while the pipe still exists. Both helpers end with this block, so
        // the checks and the retry below run under normal conditions.
        said = err.text();
    }
    EXPECT_EQ(readText(standardFile()), before);
    // The failed attempt must not leave a temporary file beside the old one.
    EXPECT_EQ(filesIn(root), std::vector<std::string>{"defaults.plist"});
    EXPECT_NE(said.find(standardFile().string()), std::string::npos) << said;
    // The value stayed in memory after the failed write, so synchronize() can store it without
    // another setObject.
    EXPECT_TRUE(store->synchronize()) << "written once there is room";
    EXPECT_EQ(UserDefaults(standardFile().string()).stringForKey("large"), std::string(4096, 'x'));
}

TEST_F(UserDefaultsTest, AFailedWriteKeepsTheValueAndIsRetried) {
    // A plain file where the folder should be: nothing can be written below it.
    const fs::path blocker = root / "blocked";
    writeText(blocker, "in the way");
    UserDefaults store((blocker / "corvan" / "defaults.plist").string());
    store.setDouble(700.5, "totalForegroundTime");
    EXPECT_EQ(store.doubleForKey("totalForegroundTime"), 700.5) << "the value is kept in memory";
    // synchronize() tries the pending write again and returns false as long as it still fails.
    EXPECT_FALSE(store.synchronize());

    fs::remove(blocker);
    // With the blocker gone, the same call creates both missing folders and writes the file.
    EXPECT_TRUE(store.synchronize());
    EXPECT_EQ(UserDefaults(store.path()).doubleForKey("totalForegroundTime"), 700.5);
    EXPECT_TRUE(store.synchronize()) << "nothing pending";
}

// Every write replaces the one shared file, so a writer working from a stale copy would drop keys
// of the other threads. The 4 threads write 25 keys each, with no key in common, and all 100 are
// looked up.
TEST_F(UserDefaultsTest, WritersOnSeveralThreadsAllLand) {
    auto store = UserDefaults::standardUserDefaults();
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([store, t] {
            for (int i = 0; i < 25; ++i) store->setInteger(i, "t" + std::to_string(t) + "." + std::to_string(i));
        });
    // All writers must be finished before the second store reads the file, since it is compared
    // with the final state.
    for (auto& thread : threads) thread.join();
    UserDefaults reread(standardFile().string());
    for (int t = 0; t < 4; ++t)
        for (int i = 0; i < 25; ++i)
            EXPECT_EQ(reread.integerForKey("t" + std::to_string(t) + "." + std::to_string(i)), i);
    EXPECT_EQ(filesIn(root), std::vector<std::string>{"defaults.plist"});
}

// Stands outside the fixture because it needs the root that applies when no test has set one.
TEST(UserDefaultsRoot, FollowsXdgConfigHome) {
    const char* savedXdg = std::getenv("XDG_CONFIG_HOME");
    // The value is copied because the pointer from getenv may no longer be valid once setenv
    // changes that variable.
    const std::string xdg = savedXdg ? savedXdg : "";
    const char* home = std::getenv("HOME");
    ASSERT_NE(home, nullptr);

    setenv("XDG_CONFIG_HOME", "/somewhere/config", 1);
    EXPECT_EQ(UserDefaults::defaultRootDirectory(), "/somewhere/config/corvan/");
    // With no root set, the root follows the environment as it is at the time of the call.
    EXPECT_EQ(UserDefaults::rootDirectory(), "/somewhere/config/corvan/");
    for (const char* ignored : {"relative/config", ""}) {
        setenv("XDG_CONFIG_HOME", ignored, 1);
        // A relative or empty setting falls back to the home folder. The slash is added only when
        // missing: /home/u and /home/u/ both give /home/u/.config/corvan/.
        EXPECT_EQ(UserDefaults::defaultRootDirectory(), std::string(home) + (std::string(home).back() == '/' ? "" : "/") + ".config/corvan/")
            << ignored;
    }
    // A variable that was unset is removed again rather than set to an empty string. The checks
    // after the first setenv are EXPECTs, which do not leave the test, so a failed one still
    // reaches this restore.
    if (savedXdg) setenv("XDG_CONFIG_HOME", xdg.c_str(), 1);
    else unsetenv("XDG_CONFIG_HOME");
}

}  // namespace
