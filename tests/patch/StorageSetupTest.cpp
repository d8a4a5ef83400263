// SPDX-License-Identifier: GPL-3.0-or-later
// The storage set-up run at every engine start: first standalone run, migration of an earlier
// version's private folders, the plug-in's refusal and the tutorial refresh, each over a small
// fake resources tree.

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <sstream>
#include <string>

#include "PatchRig.h"

namespace {

namespace fs = std::filesystem;

// Relative path -> content; folders end in "/" and have no content.
using Tree = std::map<std::string, std::string>;

Tree snapshot(const std::string& root) {
    Tree entries;
    for (const auto& e : fs::recursive_directory_iterator(root)) {
        const std::string rel = fs::relative(e.path(), root).string();
        if (e.is_directory())
            entries[rel + "/"] = "";
        else
            entries[rel] = readWholeFile(e.path().string());
    }
    return entries;
}

// The files given plus every folder on their way; `emptyFolders` are added as they are.
Tree withFolders(const Tree& files, std::initializer_list<std::string> emptyFolders = {}) {
    Tree entries = files;
    for (const auto& [path, content] : files)
        for (size_t slash = path.find('/'); slash != std::string::npos; slash = path.find('/', slash + 1))
            entries[path.substr(0, slash + 1)] = "";
    for (const std::string& folder : emptyFolders) entries[folder] = "";
    return entries;
}

const std::string kPluginRefusal = "Filestructure : operating as plugin, so not proceeding\n";
const std::string kNoPresets = "Filestructure : no 'presets' dir in doc path\n";
const std::string kNoApp = "Filestructure : no 'app' dir in doc path\n";

const std::string kTutorialOrder = "presets/TUTORIAL/.order.txt";
const std::string kSignalFlow1 = "presets/TUTORIAL/SIGNAL FLOW PART 1.crvp";
const std::string kSignalFlow2 = "presets/TUTORIAL/SIGNAL FLOW PART 2.crvp";  // not in the resources
const std::string kDelay = "presets/TUTORIAL/DELAY EFFECT.crvp";
const std::string kTemplate = "presets/TEMPLATES/DEVUDARUVID LPF EFFECT.crvp";

// What the fake resources put into the shared presets folder on a plain first run.
const Tree kFactoryPresets = {
    {"presets/ARPEGGIO/ARPEGGIATEDPLUCK.crvp", "factory pluck"},
    {"presets/ARPEGGIO/.order.txt", "ARPEGGIATEDPLUCK\n"},
    {kTemplate, "factory template"},
    {kTutorialOrder, "SIGNAL FLOW PART 1\nDELAY EFFECT\n"},
    {kSignalFlow1, "factory flow 1"},
    {kDelay, "factory delay"},
};

// An earlier version's private folders.
const Tree kEarlierVersion = {
    {"presets/MY BANK/mine.crvp", "my patch"},
    {"presets/MY BANK/.order.txt", "mine\n"},
    {"app/settings.crvs", "old settings"},
    {"app/loop0.wav", "old loop"},
    {"ccmaps/map.txt", "old map"},
    {"arpeggios/arp.txt", "old arpeggio"},
};

class StorageSetup : public ::testing::Test {
protected:
    StorageTree tree;

    std::string res(const std::string& rel) const { return tree.resources() + rel; }
    std::string shared(const std::string& rel) const { return tree.shared() + rel; }
    std::string priv(const std::string& rel) const { return tree.app() + rel; }

    void SetUp() override {
        for (const auto& [path, content] : kFactoryPresets) writeWholeFile(res(path), content);
        writeWholeFile(res("app/readme.txt"), "factory app");
        // The tree comes with a shared presets folder; a first run has none.
        fs::remove_all(shared("presets"));
    }

    void writeAll(const std::string& root, const Tree& files) {
        for (const auto& [path, content] : files) writeWholeFile(root + path, content);
    }

    struct Result {
        bool ok;
        std::string out;
    };

    // One engine start's set-up, with a fresh product graph and facade over the same tree.
    Result start(bool plugin) {
        auto midiSystem = std::make_shared<MidiMemoryBackend>();
        ScopedMidiBackend useMidi{midiSystem};
        auto device = std::make_unique<PatchDevice>();
        auto graph = std::make_unique<CorvanGraph>();
        auto vizer = std::make_unique<Vizer>(device.get(), graph.get(), ".crvs", ".crvp", "Corvan", plugin,
                                             tree.resources(), tree.app(), tree.shared(), tree.caches());
        testing::internal::CaptureStderr();
        const bool ok = graph->initStoragePaths();
        Result result{ok, testing::internal::GetCapturedStderr()};
        vizer->deactivate();
        graph.reset();
        device.reset();
        return result;
    }

    std::string foundLine(const std::string& what, const std::string& name) const {
        return "Filestructure : found existing app " + what + " '" + priv(name) + "', copying to appgroup '" +
               shared(name) + "'.\n";
    }
    std::string bundledLine(const std::string& name) const {
        return "Filestructure : copying bundled '" + res(name) + "' to doc path '" + shared(name) + "'\n";
    }
    std::string migrationLines() const {
        return kNoPresets + foundLine("presets", "presets") + foundLine("folder", "app") + foundLine("ccmaps", "ccmaps") +
               foundLine("arpeggios", "arpeggios");
    }
};

TEST_F(StorageSetup, FirstStandaloneRunInstallsFactoryFolders) {
    const Result first = start(false);
    EXPECT_TRUE(first.ok);
    EXPECT_EQ(first.out, kNoPresets + bundledLine("presets") + kNoApp + bundledLine("app"));
    Tree expected = kFactoryPresets;
    expected["app/readme.txt"] = "factory app";
    EXPECT_EQ(snapshot(tree.shared()), withFolders(expected, {"ccmaps/", "arpeggios/"}));
    EXPECT_EQ(snapshot(tree.app()), Tree{});
}

TEST_F(StorageSetup, MigratesEarlierVersionOnceThenRefreshesOnlyTutorials) {
    writeAll(priv(""), kEarlierVersion);

    const Result first = start(false);
    EXPECT_TRUE(first.ok);
    EXPECT_EQ(first.out, migrationLines());
    // The user's own presets, not the factory banks; the template and the tutorials come from
    // the resources even though the earlier version had neither bank folder.
    Tree expected = kEarlierVersion;
    for (const std::string& rel : {kTemplate, kTutorialOrder, kSignalFlow1, kDelay}) expected[rel] = kFactoryPresets.at(rel);
    EXPECT_EQ(snapshot(tree.shared()), withFolders(expected));
    Tree movedAside;
    for (const auto& [path, content] : kEarlierVersion) movedAside["old v1.1/" + path] = content;
    EXPECT_EQ(snapshot(tree.app()), withFolders(movedAside));

    writeWholeFile(shared(kSignalFlow1), "edited flow");
    writeWholeFile(shared(kTemplate), "edited template");
    writeWholeFile(shared("presets/MY BANK/mine.crvp"), "edited mine");
    const Result second = start(false);
    EXPECT_TRUE(second.ok);
    EXPECT_EQ(second.out, "");
    expected[kTemplate] = "edited template";
    expected["presets/MY BANK/mine.crvp"] = "edited mine";
    EXPECT_EQ(snapshot(tree.shared()), withFolders(expected));
    EXPECT_EQ(snapshot(tree.app()), withFolders(movedAside));
}

TEST_F(StorageSetup, PluginBeforeAnyStandaloneRunRefusesAndCreatesNothing) {
    fs::remove_all(tree.shared());
    writeAll(priv(""), kEarlierVersion);

    const Result run = start(true);
    EXPECT_FALSE(run.ok);
    EXPECT_EQ(run.out, kNoPresets + kPluginRefusal);
    EXPECT_TRUE(fs::is_directory(tree.shared()));
    EXPECT_EQ(snapshot(tree.shared()), Tree{});
    EXPECT_EQ(snapshot(tree.app()), withFolders(kEarlierVersion));
}

TEST_F(StorageSetup, PluginWithPresetsButNoAppRefreshesTutorialsThenRefuses) {
    writeWholeFile(shared(kSignalFlow1), "edited flow");

    const Result run = start(true);
    EXPECT_FALSE(run.ok);
    EXPECT_EQ(run.out, kNoApp + kPluginRefusal);
    EXPECT_EQ(snapshot(tree.shared()), withFolders({{kTutorialOrder, kFactoryPresets.at(kTutorialOrder)},
                                                    {kSignalFlow1, kFactoryPresets.at(kSignalFlow1)},
                                                    {kDelay, kFactoryPresets.at(kDelay)}}));
}

// Standalone and plug-in alike, after the first run: edited tutorial files go back to the
// factory state, a tutorial file the resources lack is left alone, nothing else is touched.
TEST_F(StorageSetup, LaterStartsRestoreTutorialFilesAndSkipMissingOnes) {
    for (const bool plugin : {false, true}) {
        SCOPED_TRACE(plugin ? "plug-in" : "standalone");
        ASSERT_TRUE(start(false).ok);
        writeWholeFile(shared(kSignalFlow1), "edited flow");
        writeWholeFile(shared(kTutorialOrder), "DELAY EFFECT\n");
        writeWholeFile(shared(kSignalFlow2), "user's own part 2");
        writeWholeFile(shared("presets/ARPEGGIO/ARPEGGIATEDPLUCK.crvp"), "edited pluck");
        Tree expected = snapshot(tree.shared());
        expected[kSignalFlow1] = kFactoryPresets.at(kSignalFlow1);
        expected[kTutorialOrder] = kFactoryPresets.at(kTutorialOrder);

        const Result later = start(plugin);
        EXPECT_TRUE(later.ok);
        EXPECT_EQ(later.out, "");
        EXPECT_EQ(snapshot(tree.shared()), expected);
        fs::remove_all(tree.shared());
    }
}

TEST_F(StorageSetup, ResourcesWithoutAppFolderStillLeaveAWorkingTree) {
    fs::remove_all(res("app"));

    const Result first = start(false);
    EXPECT_TRUE(first.ok);
    EXPECT_EQ(first.out, kNoPresets + bundledLine("presets") + kNoApp + bundledLine("app"));
    EXPECT_EQ(snapshot(tree.shared()), withFolders(kFactoryPresets, {"app/", "ccmaps/", "arpeggios/"}));

    const Result plugin = start(true);
    EXPECT_TRUE(plugin.ok);
    EXPECT_EQ(plugin.out, "");
}

// A folder whose copy failed is not moved aside, and the next start copies it again without
// replacing what already arrived or what the user has changed since.
TEST_F(StorageSetup, FailedMigrationCopyKeepsFolderForNextStart) {
    writeAll(priv(""), kEarlierVersion);
    writeWholeFile(shared("app"), "a file in the way");  // the shared app folder cannot be made

    const Result first = start(false);
    EXPECT_TRUE(first.ok);
    // Every file that found no folder to be copied into is said, in the order the folder lists them.
    std::string said, rest;
    std::istringstream lines(first.out);
    for (std::string line; std::getline(lines, line);) (line.rfind("corvan: cannot save", 0) == 0 ? said : rest) += line + "\n";
    EXPECT_EQ(rest, migrationLines() + kNoApp + bundledLine("app"));
    for (const char* rel : {"app/settings.crvs", "app/loop0.wav", "app/readme.txt"})
        EXPECT_NE(said.find("cannot save '" + shared(rel) + "' (create: Not a directory)"), std::string::npos) << said;
    Tree pending;
    for (const auto& [path, content] : kEarlierVersion)
        pending[path.rfind("app/", 0) == 0 ? path : "old v1.1/" + path] = content;
    EXPECT_EQ(snapshot(tree.app()), withFolders(pending));
    EXPECT_EQ(readWholeFile(shared("presets/MY BANK/mine.crvp")), "my patch");

    // The plug-in never migrates; it refuses while the shared app folder is missing.
    fs::remove(shared("app"));
    EXPECT_FALSE(start(true).ok);
    EXPECT_EQ(snapshot(tree.app()), withFolders(pending));

    writeWholeFile(shared("app/settings.crvs"), "newer settings");
    const Result second = start(false);
    EXPECT_TRUE(second.ok);
    EXPECT_EQ(second.out, foundLine("folder", "app"));
    EXPECT_EQ(snapshot(shared("app")), (Tree{{"settings.crvs", "newer settings"}, {"loop0.wav", "old loop"}}));
    Tree movedAside;
    for (const auto& [path, content] : kEarlierVersion) movedAside["old v1.1/" + path] = content;
    EXPECT_EQ(snapshot(tree.app()), withFolders(movedAside));

    const Result third = start(false);
    EXPECT_TRUE(third.ok);
    EXPECT_EQ(third.out, "");
}

}  // namespace
