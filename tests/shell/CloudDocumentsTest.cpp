// SPDX-License-Identifier: GPL-3.0-or-later
// The cloud copies of the user's files over a temporary container folder, the real shell and engine.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <variant>
#include <string>
#include <vector>

#include "Notifications.h"
#include "ShellRig.h"
#include "TextFiles.h"
#include "Vizer.h"
#include "ZVCloudDocuments.h"
#include "cloud/CloudDocument.h"
#include "foundation/BackgroundQueue.h"
#include "foundation/MainQueue.h"
#include "foundation/NotificationCenter.h"
#include "foundation/UndoManager.h"
#include "foundation/UserDefaults.h"
#include "ui/controllers/AlertViewController.h"

// Drives ZVCloudDocuments through its save, load and delete calls and judges it by the files in
// the container, the notifications posted, the alert shown, the undo action name and the busy
// counter. CloudRig puts the container path into the shared user defaults, starts the shell and
// then records what the notification centre posts. Saves, loads and deletes finish on queues, so
// settle() has to run between such a call and the checks on its outcome, while a refused name or
// an absent container shows at once in the return value.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

namespace fs = std::filesystem;

namespace {

// Background writes, then their completions on the main queue, until both are quiet.
void settle() {
    // A completion on the main queue may queue further background work, so one round is not
    // enough. Four rounds cover a short chain of such steps.
    for (int i = 0; i < 4; ++i) {
        platform::BackgroundQueue::global().waitUntilIdle();
        platform::MainQueue::shared().runUntilIdle();
    }
}

void write(const fs::path& path, const std::string& content) {
    // An ofstream does not create directories, so without this a file in a new bank folder would
    // silently not be written.
    fs::create_directories(path.parent_path());
    // Binary mode keeps the bytes as given. The temporary stream closes at the end of the
    // statement, so the file is complete when write() returns.
    std::ofstream(path, std::ios::binary) << content;
}

// The shell rig is declared first and so destroyed last, after the strings and tokens that the
// observers use. The cloud pointer is borrowed from the controller and is valid only while the rig
// lives.
struct CloudRig {
    ShellRig rig;
    fs::path container;
    ZVCloudDocuments* cloud = nullptr;
    std::vector<std::string> posted;
    // Holds only the text values of the latest restored-state notification; values of other types
    // are left out.
    std::map<std::string, std::string> restoredInfo;
    std::vector<platform::NotificationCenter::Token> tokens;

    // Returns false when the shell does not start or has no cloud object, so tests assert on it
    // before touching the cloud pointer.
    bool setUp(bool withContainer) {
        // The container is named before set-up, which makes the kind folders.
        container = fs::path(rig.root) / "cloud container";
        if (withContainer) {
            fs::create_directories(container);
            platform::UserDefaults::standardUserDefaults()->setObject(platform::PlistValue(container.string()),
                                                                      platform::cloud::kCloudFolderKey);
        }
        // The observers are added after this, so notifications posted during set-up do not show up
        // in the posted list.
        if (!rig.setUp()) return false;
        cloud = rig.controller->cloudDocuments();
        for (const char* name : {ZVSavedStateRestoredNotification, ZVSyncSettingsNotification, "ZV:SyncArpeggio",
                                 "ZV:ReloadPresets"})
            tokens.push_back(rig.controller->notificationCenter()->addObserver(name, [this, name](const platform::Notification& n) {
                posted.push_back(name);
                if (std::string(name) == ZVSavedStateRestoredNotification) {
                    // Cleared first, so keys from an earlier load cannot pass for those of the
                    // latest one.
                    restoredInfo.clear();
                    for (const auto& [key, value] : n.userInfo)
                        if (auto* text = std::get_if<std::string>(&value)) restoredInfo[key] = *text;
                }
            }));
        return cloud != nullptr;
    }
    // The observers capture this object, so they must be gone before its members are. The
    // controller is still alive here because members are destroyed after the destructor's body.
    ~CloudRig() {
        for (auto token : tokens) rig.controller->notificationCenter()->removeObserver(token);
        // The defaults are shared by the whole process. A key left behind would give the next test
        // a container it did not ask for.
        platform::UserDefaults::standardUserDefaults()->removeObjectForKey(platform::cloud::kCloudFolderKey);
    }
    std::shared_ptr<platform::ui::AlertController> alert() {
        // The cast gives null both when nothing is presented and when the presented controller is
        // not an alert, so a null result means that no alert shows.
        auto presented = std::dynamic_pointer_cast<platform::ui::AlertViewController>(rig.controller->presentedViewController());
        return presented ? presented->alert() : nullptr;
    }
    fs::path kind(const char* folder) const { return container / "Documents" / folder; }
};

}  // namespace

TEST(CloudDocumentsTest, WithoutAContainerNothingIsCopied) {
    CloudRig c;
    ASSERT_TRUE(c.setUp(false));
    EXPECT_EQ(ZVCloudDocuments::ubiquitousPresetsPath(), std::nullopt);
    EXPECT_FALSE(c.cloud->createUbiquitousPatchPath());
    const fs::path local = fs::path(c.rig.root) / "local.crvp";
    write(local, "x\n");
    // The local file exists, so the refusal can only come from the absent container.
    EXPECT_FALSE(c.cloud->saveCloudPatchWithFilename("local.crvp", local.string()));
    // A container setting naming no folder is no container either.
    platform::UserDefaults::standardUserDefaults()->setObject(platform::PlistValue(std::string("relative/folder")),
                                                              platform::cloud::kCloudFolderKey);
    EXPECT_EQ(ZVCloudDocuments::ubiquitousArpeggiosPath(), std::nullopt);
}

TEST(CloudDocumentsTest, SavesAreByteIdenticalCopiesInTheirKindFolders) {
    CloudRig c;
    ASSERT_TRUE(c.setUp(true));
    // The folders the product enables were made at set-up.
    EXPECT_TRUE(fs::is_directory(c.kind("presets")));
    EXPECT_TRUE(fs::is_directory(c.kind("arpeggios")));
    EXPECT_TRUE(fs::is_directory(c.kind("ccmaps")));
    EXPECT_FALSE(fs::exists(c.kind("timbres")));

    const fs::path local = fs::path(c.rig.root) / "local";
    // The three contents would each show a different mistake: tabs and line ends changed by text
    // handling, an empty file taken for a failed read, and bytes that are not valid UTF-8.
    write(local / "Lead.crvp", "{\n\t\"preset\"\n}\n");
    write(local / "empty.crva", "");
    write(local / "map.crvc", "\xff\xfe not text");
    // The bank folder does not exist in the container yet, so the save has to create it.
    ASSERT_TRUE(c.cloud->saveCloudPatchWithFilename("New Bank/Lead.crvp", (local / "Lead.crvp").string()));
    ASSERT_TRUE(c.cloud->saveCloudArpeggioWithFilename("empty.crva", (local / "empty.crva").string()));
    ASSERT_TRUE(c.cloud->saveCloudCCMapWithFilename("map.crvc", (local / "map.crvc").string()));
    // An unreadable local file leaves no cloud copy; a name leaving its folder is refused.
    ASSERT_TRUE(c.cloud->saveCloudPatchWithFilename("Gone.crvp", (local / "Gone.crvp").string()));
    // A bad name is refused in the return value, whereas the unreadable file above is accepted and
    // only fails later, in the background.
    EXPECT_FALSE(c.cloud->saveCloudPatchWithFilename("../escape.crvp", (local / "Lead.crvp").string()));
    settle();
    EXPECT_EQ(slurp((c.kind("presets") / "New Bank" / "Lead.crvp").string()), "{\n\t\"preset\"\n}\n");
    EXPECT_TRUE(fs::exists(c.kind("arpeggios") / "empty.crva"));
    EXPECT_EQ(fs::file_size(c.kind("arpeggios") / "empty.crva"), 0u);
    EXPECT_EQ(slurp((c.kind("ccmaps") / "map.crvc").string()), "\xff\xfe not text");
    EXPECT_FALSE(fs::exists(c.kind("presets") / "Gone.crvp"));
    // From the presets folder, "../escape.crvp" would land exactly here, in Documents.
    EXPECT_FALSE(fs::exists(c.container / "Documents" / "escape.crvp"));
    // No partial files are left behind.
    for (const auto& entry : fs::recursive_directory_iterator(c.container))
        EXPECT_EQ(entry.path().string().find(".part"), std::string::npos) << entry.path();

    c.cloud->deleteCloudPatch("New Bank/Lead.crvp");
    c.cloud->deleteCloudPatch("../../outside");
    settle();
    EXPECT_FALSE(fs::exists(c.kind("presets") / "New Bank" / "Lead.crvp"));
}

TEST(CloudDocumentsTest, LoadsReadTheEngineWithTheirCheckpointsAndFailuresSayWhich) {
    CloudRig c;
    ASSERT_TRUE(c.setUp(true));
    Vizer* engine = c.rig.controller->engine();
    ASSERT_NE(engine, nullptr);
    platform::UndoManager* undo = c.rig.controller->mainUndoManager();
    ASSERT_NE(undo, nullptr);
    fs::create_directories(c.kind("presets") / "Cloud Bank");
    // The engine writes the file itself, so the load below reads a preset that is known to be
    // valid, with its bank and name inside.
    ASSERT_TRUE(engine->writePreset((c.kind("presets") / "Cloud Bank" / "Far.crvp").string(), "Cloud Bank", "Far"));
    write(c.kind("presets") / "Cloud Bank" / "bad.crvp", "not a preset at all");
    // Each load has to bring the counter back to this value, whether it succeeds or fails.
    const int busy = c.rig.controller->busyCounter();

    c.cloud->loadCloudPatch("Cloud Bank/Far.crvp");
    settle();
    // The engine announces its changed settings as it reads; the restored state follows.
    EXPECT_EQ(c.posted.back(), ZVSavedStateRestoredNotification);
    EXPECT_EQ(c.restoredInfo.size(), 3u);
    EXPECT_EQ(c.restoredInfo["bank"], "Cloud Bank");
    EXPECT_EQ(c.restoredInfo["name"], "Far");
    EXPECT_EQ(undo->undoActionName(), "load cloud preset");
    EXPECT_EQ(c.rig.controller->busyCounter(), busy);
    EXPECT_EQ(c.alert(), nullptr);

    // A file the engine cannot read: an alert, no undo step, nothing announced.
    c.posted.clear();
    c.cloud->loadCloudPatch("Cloud Bank/bad.crvp");
    settle();
    ASSERT_NE(c.alert(), nullptr);
    EXPECT_EQ(c.alert()->title(), "Couldn't load preset 'Cloud Bank/bad.crvp' from the cloud folder, please try again.");
    EXPECT_EQ(c.alert()->actionTitles(), std::vector<std::string>{"Ok"});
    EXPECT_EQ(std::count(c.posted.begin(), c.posted.end(), ZVSavedStateRestoredNotification), 0);
    // Still the name left by the first load, which shows that the failed one registered no step of
    // its own.
    EXPECT_EQ(undo->undoActionName(), "load cloud preset");
    EXPECT_EQ(c.rig.controller->busyCounter(), busy);
    c.alert()->tapAction("Ok");
    c.rig.controller->dismissViewControllerAnimated(false);

    // A missing arpeggio says "arpeggio"; a controller map loads without an undo step.
    c.cloud->loadCloudArpeggio("nowhere.crva");
    settle();
    ASSERT_NE(c.alert(), nullptr);
    EXPECT_EQ(c.alert()->title(), "Couldn't load arpeggio 'nowhere.crva' from the cloud folder, please try again.");
    EXPECT_EQ(c.rig.controller->busyCounter(), busy);
    // Dismissed so that a later alert() cannot return this one.
    c.rig.controller->dismissViewControllerAnimated(false);
    ASSERT_TRUE(engine->writeMapping((c.kind("ccmaps") / "mine.crvc").string()));
    c.cloud->loadCloudCCMap("mine.crvc");
    settle();
    EXPECT_EQ(c.posted.back(), ZVSyncSettingsNotification);
    EXPECT_EQ(undo->undoActionName(), "load cloud preset");
}

// The root bank's presets come as "/<name>": the slash joins the empty bank name, it does not
// make the name absolute.
TEST(CloudDocumentsTest, RootBankPresetsLoadAndDeleteFromThePresetsFolder) {
    CloudRig c;
    ASSERT_TRUE(c.setUp(true));
    Vizer* engine = c.rig.controller->engine();
    ASSERT_NE(engine, nullptr);
    ASSERT_TRUE(engine->writePreset((c.kind("presets") / "Top.crvp").string(), "", "Top"));
    // Joining an absolute path with the filesystem's slash operator drops the left side, so a
    // plain join would look for /Top.crvp at the root of the disk.
    c.cloud->loadCloudPatch("/Top.crvp");
    settle();
    EXPECT_EQ(c.alert(), nullptr);
    EXPECT_EQ(c.restoredInfo["name"], "Top");
    c.cloud->deleteCloudPatch("/Top.crvp");
    // Two slashes or a way out are still refused.
    write(c.container / "Top.crvp", "outside");
    // Taking off one slash leaves "/Top.crvp", which is still absolute.
    c.cloud->deleteCloudPatch("//Top.crvp");
    // From Documents/presets two steps up lead to the container itself, so this name would reach
    // the file planted just above.
    c.cloud->deleteCloudPatch("/../../Top.crvp");
    settle();
    EXPECT_FALSE(fs::exists(c.kind("presets") / "Top.crvp"));
    EXPECT_TRUE(fs::exists(c.container / "Top.crvp"));
}
