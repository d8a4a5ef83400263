// SPDX-License-Identifier: GPL-3.0-or-later
// The resources found from the program's own place: an installed tree's share/corvan, or the root
// of the build tree the program lies in, marked by the file the build writes.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "foundation/ProgramResources.h"
#include "foundation/StorageRoots.h"

namespace fs = std::filesystem;

namespace {

class ProgramResources : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/corvan-program-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        root_ = pattern;
    }
    void TearDown() override { fs::remove_all(root_); }

    // A file at `relative` (its folders made); the program files are empty, only their place counts.
    fs::path file(const std::string& relative) {
        const fs::path p = root_ / relative;
        fs::create_directories(p.parent_path());
        std::ofstream(p) << "x";
        return p;
    }
    std::string at(const std::string& relative) { return (root_ / relative).string(); }

    fs::path root_;
};

TEST_F(ProgramResources, InstalledTreeOrBuildTreeOrNone) {
    struct Case {
        const char* name;
        std::vector<std::string> files;  // made under the scratch folder (a trailing "/": a folder)
        std::string program;
        std::string expected;  // relative to the scratch folder; empty: none found
    };
    const std::string marker = platform::kBuildTreeMarker;
    // The deepest program the build tree may hold: the marker kBuildTreeLevels folders up, counting its own.
    std::string deep = "build/";
    for (int i = 1; i < platform::kBuildTreeLevels; ++i) deep += "d" + std::to_string(i) + "/";
    const std::vector<Case> cases = {
        {"installed", {"usr/share/corvan/"}, "usr/bin/corvan", "usr/share/corvan/"},
        {"build tree, program at its root's child", {"build/" + marker}, "build/apps/corvan", "build/Resources/"},
        {"build tree, test deep inside", {"build/" + marker}, "build/tests/apps/x/y/test", "build/Resources/"},
        {"build tree at the deepest level", {"build/" + marker}, deep + "prog", "build/Resources/"},
        {"build tree one level too deep", {"build/" + marker}, deep + "more/prog", ""},
        {"the nearest marker wins", {"a/" + marker, "a/b/" + marker}, "a/b/c/prog", "a/b/Resources/"},
        {"installed tree before a marker above it",
         {marker, "usr/share/corvan/"},
         "usr/bin/corvan",
         "usr/share/corvan/"},
        {"a marker that is a folder", {"build/" + marker + "/"}, "build/apps/corvan", ""},
        {"nothing", {}, "usr/bin/corvan", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(root_);
        fs::create_directories(root_);
        for (const std::string& f : c.files) {
            if (f.back() == '/')
                fs::create_directories(root_ / f);
            else
                file(f);
        }
        const fs::path program = file(c.program);
        EXPECT_EQ(platform::resourcesBesideProgram(program), c.expected.empty() ? "" : at(c.expected));
    }
}

TEST_F(ProgramResources, AnotherAccountsMarkerIsNoBuildTree) {
    if (::geteuid() != 0) GTEST_SKIP() << "giving a file to another account needs root";
    // A shared folder above the program where someone else left a marker and resources of theirs.
    const fs::path planted = file(platform::kBuildTreeMarker);
    ASSERT_EQ(::chown(planted.c_str(), 65534, 65534), 0);
    const fs::path program = file("shared/unpacked/prog");
    EXPECT_EQ(platform::resourcesBesideProgram(program), "");
    ASSERT_EQ(::chown(planted.c_str(), ::geteuid(), ::getegid()), 0);
    EXPECT_EQ(platform::resourcesBesideProgram(program), at("Resources/"));
}

TEST(ProgramResourcesOfThisTest, TheBuildTreesResourcesWithoutTheVariable) {
    const char* saved = std::getenv("CORVAN_RESOURCES_DIR");
    const std::string value = saved ? saved : "";
    ::unsetenv("CORVAN_RESOURCES_DIR");
    const std::string resources = platform::defaultStorageRoots().resources;
    if (saved) ::setenv("CORVAN_RESOURCES_DIR", value.c_str(), 1);
    // This test program lies in the build tree; the build's Resources/ holds the factory presets.
    EXPECT_EQ(resources, platform::resourcesBesideProgram(platform::runningProgramFile()));
    EXPECT_TRUE(fs::is_regular_file(resources + "presets/INIT.crvp")) << resources;
    EXPECT_TRUE(fs::is_regular_file(resources + "../" + platform::kBuildTreeMarker)) << resources;
}

}  // namespace
