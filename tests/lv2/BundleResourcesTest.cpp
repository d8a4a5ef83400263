// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "BundleResources.h"

namespace fs = std::filesystem;

namespace {

// A scratch tree: an installed prefix (lib/lv2/corvan.lv2 beside share/corvan), a bundle copied
// into a home's .lv2 without resources, a copy of the build's bundle with its own, and a data
// folder as $XDG_DATA_DIRS names one.
class BundleResourcesTest : public ::testing::Test {
protected:
    void SetUp() override {
        root = fs::temp_directory_path() / ("corvan-bundle-resources-" + std::to_string(::getpid()));
        fs::remove_all(root);
        for (const char* dir :
             {"prefix/lib/lv2/corvan.lv2", "prefix/lib/clap", "prefix/share/corvan/presets", "home/.lv2/corvan.lv2",
              "home/.lv2/own.lv2/resources/presets", "data/corvan/presets", "empty"})
            fs::create_directories(root / dir);
    }
    void TearDown() override {
        fs::current_path(before);
        fs::remove_all(root);
    }
    std::string at(const char* rel) const { return (root / rel).string(); }
    std::string found(const char* rel) const { return fs::canonical(root / rel).string() + "/"; }

    fs::path root;
    fs::path before = fs::current_path();
};

TEST_F(BundleResourcesTest, OrderOfThePlacesTried) {
    const std::string data = at("data");
    const std::string empty = at("empty");
    const std::string twoDirs = empty + ":" + data;
    const struct {
        const char* what;
        std::string bundle;
        const char* forced;
        const char* dataDirs;
        std::string expected;
    } cases[] = {
        {"the variable wins, as given", at("prefix/lib/lv2/corvan.lv2"), "/elsewhere", nullptr, "/elsewhere/"},
        {"the bundle's own folder", at("home/.lv2/own.lv2"), "", data.c_str(), found("home/.lv2/own.lv2/resources")},
        {"the installed tree beside the bundle", at("prefix/lib/lv2/corvan.lv2"), nullptr, data.c_str(),
         found("prefix/share/corvan")},
        {"a copied bundle: the data folders, in order", at("home/.lv2/corvan.lv2"), nullptr, twoDirs.c_str(),
         found("data/corvan")},
        {"a relative data folder is ignored", at("home/.lv2/corvan.lv2"), nullptr, "data", ""},
        {"none anywhere", at("home/.lv2/corvan.lv2"), nullptr, empty.c_str(), ""},
    };
    // A relative "data" would name root/data from here.
    fs::current_path(root);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(corvan::lv2::bundleResources(c.bundle, c.forced, c.dataDirs), c.expected);
    }
}

// corvan.clap copied into ~/.clap has no folder of its own beside it (and no build tree): the
// data folders find the data package's files, as for a copied bundle; its own places come first.
TEST_F(BundleResourcesTest, AClapCopiedIntoTheHomeFindsTheDataFolders) {
    const std::string data = at("data");
    const std::vector<std::string> copied = {at("home/.clap/resources"), at("home/lib/../../share/corvan"), ""};
    EXPECT_EQ(corvan::lv2::pluginResources(copied, nullptr, data.c_str()), found("data/corvan"));
    EXPECT_EQ(corvan::lv2::pluginResources({at("prefix/lib/clap/../../share/corvan")}, nullptr, data.c_str()),
              found("prefix/share/corvan"));
    EXPECT_EQ(corvan::lv2::pluginResources(copied, nullptr, at("empty").c_str()), "");
}

// A folder beside the bundle that another account could have put there is passed over: one of
// another user (as a second account plants "share/corvan" beside a build tree in /tmp), or one that
// others may write in.
TEST_F(BundleResourcesTest, PlacesOthersCouldPlantArePassedOver) {
    const std::string data = at("data");
    const std::vector<std::string> planted = {at("prefix/lib/clap/../../share/corvan")};
    fs::permissions(root / "prefix/share/corvan", fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::add);
    EXPECT_EQ(corvan::lv2::pluginResources(planted, nullptr, data.c_str()), found("data/corvan"));
    fs::permissions(root / "prefix/share/corvan", fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove);
    fs::permissions(root / "prefix/share", fs::perms::others_write, fs::perm_options::add);
    EXPECT_EQ(corvan::lv2::pluginResources(planted, nullptr, data.c_str()), found("data/corvan"));
    fs::permissions(root / "prefix/share", fs::perms::others_write, fs::perm_options::remove);
    EXPECT_EQ(corvan::lv2::pluginResources(planted, nullptr, data.c_str()), found("prefix/share/corvan"));
    if (::geteuid() == 0) {
        // Only root can give a folder to another account.
        ASSERT_EQ(::chown((root / "prefix/share/corvan/presets").c_str(), 65534, 65534), 0);
        EXPECT_EQ(corvan::lv2::pluginResources(planted, nullptr, data.c_str()), found("data/corvan"));
    }
}

}  // namespace
