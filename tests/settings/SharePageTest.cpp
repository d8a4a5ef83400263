// SPDX-License-Identifier: GPL-3.0-or-later
// The share tab over the real engine: the audio options, sharing the current files (names, what is
// written, what is refused), the cloud browsers over a temporary container (lists, titles,
// sections, loads, the search's life, deletes that ask first), conflict copies (names, failures)
// and the cloud folder: choosing, changing and clearing it with the folder browser, refusals and the
// status line.

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <csignal>
#include <ctime>
#include <set>

#include "Notifications.h"
#include "ScreenNotifications.h"
#include "SharePageRig.h"
#include "ZVCloudFolderBrowser.h"
#include "ZVSettingsViewController.h"
#include "cloud/ConflictVersions.h"
#include "cloud/MetadataQuery.h"

extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

using namespace share_rig;
using platform::ui::IndexPath;

namespace {

// Cloud files of every kind, and files the browsers must not list.
void fillContainer(const fs::path& docs) {
    writeFile(docs / "arpeggios" / "Up Down.crva", "a");
    writeFile(docs / "arpeggios" / "broken.crvp", "p");  // wrong kind for the folder
    writeFile(docs / "ccmaps" / "Knobs.crvc", "m");
    writeFile(docs / "ccmaps" / "Stray.crva", "a");  // an arpeggio in the maps folder
    writeFile(docs / "presets" / "Root Lead.crvp", "p");
    writeFile(docs / "presets" / "bass.crvp", "p");
    writeFile(docs / "presets" / "Bank B" / "Pad.crvp", "p");
    writeFile(docs / "presets" / "bank a" / "Keys.crvp", "p");
    writeFile(docs / "presets" / "bank a" / ".order.txt", "Keys\n");
    writeFile(docs / "presets" / "Deep" / "inner" / "Hidden.crvp", "p");
    // Kind folders elsewhere in the container are not where the store loads from.
    writeFile(docs / "old" / "arpeggios" / "Elsewhere.crva", "a");
    writeFile(docs / "old" / "presets" / "Elsewhere.crvp", "p");
    writeFile(docs.parent_path() / "arpeggios" / "Outside.crva", "a");
}

std::vector<std::string> rowsOf(ZVSharePanel& panel, int tag) {
    std::vector<std::string> rows;
    ZVCloudBrowserController* browser = panel.browserForTag(tag);
    platform::ui::TableView& table = *browser->tableView();
    for (size_t s = 0; s < panel.numberOfSectionsInTableView(table); ++s)
        for (size_t r = 0; r < panel.numberOfRowsInSection(table, s); ++r)
            rows.push_back(panel.cellForRowAtIndexPath(table, {s, r})->textLabel()->text());
    return rows;
}

std::vector<std::string> filesUnder(const fs::path& folder) {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& entry : fs::recursive_directory_iterator(folder, ec))
        if (entry.is_regular_file()) names.push_back(entry.path().lexically_relative(folder).string());
    std::sort(names.begin(), names.end());
    return names;
}

std::time_t utc(int y, int mo, int d, int h, int mi, int s) {
    std::tm t{};
    t.tm_year = y - 1900, t.tm_mon = mo - 1, t.tm_mday = d, t.tm_hour = h, t.tm_min = mi, t.tm_sec = s;
    return timegm(&t);
}

// Runs with the local time zone set to UTC.
struct UtcZone {
    std::string before;
    bool had = false;
    UtcZone() {
        if (const char* tz = std::getenv("TZ")) before = tz, had = true;
        ::setenv("TZ", "UTC", 1);
        ::tzset();
    }
    ~UtcZone() {
        if (had) ::setenv("TZ", before.c_str(), 1);
        else ::unsetenv("TZ");
        ::tzset();
    }
};

}  // namespace

// ---- the page in the overlay and its audio options ----

TEST(SharePage, TheOverlayEmbedsItOnTheShareTab) {
    auto pages = ZVSettingsPages();
    ASSERT_TRUE(pages.count(ZVSettingsTab::share));
    EXPECT_TRUE(std::dynamic_pointer_cast<ZVShareViewController>(pages[ZVSettingsTab::share]()));
}

TEST(SharePage, AudioTogglesFollowTheEngineAndKeepCopyWithCDQuality) {
    Rig rig;
    ZVSharePanel& p = rig.panel();
    struct Case {
        const char* press;
        bool copyBefore, cdBefore;
        bool copyAfter, cdAfter;
    };
    const Case cases[] = {
        {"copy", false, false, true, true},  // copy while highest quality: the quality goes to CD
        {"share", true, true, false, true},
        {"cd", false, false, false, true},
        {"highest", true, true, false, false},  // highest quality goes back to sharing
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.press);
        rig.vizer().setShareWithAudioCopy(c.copyBefore);
        rig.vizer().setShareWithCDQuality(c.cdBefore);
        rig.screen->centre.post(ZVSyncSettingsNotification);
        rig.settle();
        EXPECT_EQ(p.audioCopyButton->isSelected(), c.copyBefore);
        EXPECT_EQ(p.audioShareButton->isSelected(), !c.copyBefore);
        EXPECT_EQ(p.cdQualityButton->isSelected(), c.cdBefore);
        EXPECT_EQ(p.highestQualityButton->isSelected(), !c.cdBefore);
        const std::string press = c.press;
        rig.press(press == "copy"    ? *p.audioCopyButton
                  : press == "share" ? *p.audioShareButton
                  : press == "cd"    ? *p.cdQualityButton
                                     : *p.highestQualityButton);
        EXPECT_EQ(rig.vizer().getShareWithAudioCopy(), c.copyAfter);
        EXPECT_EQ(rig.vizer().getShareWithCDQuality(), c.cdAfter);
        EXPECT_EQ(p.audioCopyButton->isSelected(), c.copyAfter);
        EXPECT_EQ(p.audioShareButton->isSelected(), !c.copyAfter);
        EXPECT_EQ(p.cdQualityButton->isSelected(), c.cdAfter);
        EXPECT_EQ(p.highestQualityButton->isSelected(), !c.cdAfter);
    }
}

// ---- sharing the current files ----

TEST(SharePage, SharesTheCurrentFilesFromTheTemporaryFolder) {
    Rig rig;
    ZVSharePanel& p = rig.panel();
    rig.vizer().setCurrentPresetName("Warm Lead");
    // A stale file of that name is replaced, not shared.
    writeFile(rig.tmp() / "Warm Lead.crvp", "stale");
    rig.press(*p.shareCurrentPatch);
    rig.press(*p.shareCurrentArpeggio);
    rig.press(*p.shareCurrentMapping);
    rig.press(*p.shareCurrentBank);
    ASSERT_EQ(rig.screen->share.shared.size(), 4u);
    const std::string tmp = rig.tmp().string() + "/";
    const std::pair<std::string, std::string> expected[] = {
        {"preset", tmp + "Warm Lead.crvp"},
        {"arpeggio", tmp + "Warm Lead ARP.crva"},
        {"mapping", tmp + "CORVAN CCMAP.crvc"},
        {"bank", "My Bank.crvb"},
    };
    const platform::ui::Button* senders[] = {p.shareCurrentPatch.get(), p.shareCurrentArpeggio.get(),
                                             p.shareCurrentMapping.get(), p.shareCurrentBank.get()};
    for (size_t i = 0; i < 4; ++i) {
        const auto& s = rig.screen->share.shared[i];
        EXPECT_EQ(s.kind, expected[i].first);
        EXPECT_EQ(s.path, expected[i].second);
        // Anchored at the pressed button in the panel.
        EXPECT_EQ(s.view, &p);
        EXPECT_EQ(s.rect.origin.y, senders[i]->frame().origin.y);
        if (i < 3) {
            EXPECT_TRUE(fs::is_regular_file(s.path)) << s.path;
        }
    }
    EXPECT_NE(readFile(tmp + "Warm Lead.crvp"), "stale");
    EXPECT_FALSE(rig.alert());

    // The video button only announces the composer.
    int videoInits = 0;
    auto token = rig.screen->centre.addObserver(ZVSocialVideoInitNotification,
                                                [&](const platform::Notification&) { ++videoInits; });
    rig.press(*p.makeVideoButton);
    EXPECT_EQ(videoInits, 1);
    rig.screen->centre.removeObserver(token);
}

TEST(SharePage, WhatCannotBeWrittenIsNotShared) {
    Rig rig;
    ZVSharePanel& p = rig.panel();
    // A name from a file's content that would leave the temporary folder.
    writeFile(rig.root / "x.crvp", "keep me");
    rig.vizer().setCurrentPresetName("../x");
    rig.press(*p.shareCurrentPatch);
    rig.press(*p.shareCurrentArpeggio);
    EXPECT_TRUE(rig.screen->share.shared.empty());
    EXPECT_EQ(readFile(rig.root / "x.crvp"), "keep me");
    ASSERT_TRUE(rig.alert());
    EXPECT_NE(rig.alert()->title().find("cannot be a file name"), std::string::npos);
    rig.screen->presented.reset();

    // A writer that fails: a folder with content stands where the file goes.
    rig.vizer().setCurrentPresetName("Lead");
    writeFile(rig.tmp() / "Lead.crvp" / "inside", "x");
    writeFile(rig.tmp() / "CORVAN CCMAP.crvc" / "inside", "x");
    rig.press(*p.shareCurrentPatch);
    ASSERT_TRUE(rig.alert());
    EXPECT_EQ(rig.alert()->title(), "Couldn't write the preset to share it.");
    rig.screen->presented.reset();
    rig.press(*p.shareCurrentMapping);
    ASSERT_TRUE(rig.alert());
    EXPECT_EQ(rig.alert()->title(), "Couldn't write the CC map to share it.");
    rig.screen->presented.reset();
    EXPECT_TRUE(rig.screen->share.shared.empty());

    // A bank that cannot be packed says so; without a preset screen nothing happens.
    rig.screen->share.bankResult = false;
    rig.screen->bank = "";
    rig.press(*p.shareCurrentBank);
    ASSERT_TRUE(rig.alert());
    EXPECT_EQ(rig.alert()->title(), "Couldn't pack the bank (UNCATEGORIZED) to share it.");
    rig.screen->presented.reset();
    rig.page->setPip({});
    rig.press(*p.shareCurrentBank);
    EXPECT_EQ(rig.screen->share.shared.size(), 1u);
    EXPECT_FALSE(rig.alert());
}

// ---- the cloud browsers ----

TEST(SharePage, BrowsersListExactlyTheKindFoldersWithTitlesAndSections) {
    Rig rig;
    fillContainer(rig.documents());
    ZVSharePanel& p = rig.panel();
    EXPECT_EQ(p.iCloudLabel->text(), "CLOUD FOLDER");
    EXPECT_EQ(p.arpeggiosTVC()->title(), "CLOUD FOLDER ARPEGGIOS");
    EXPECT_EQ(p.ccMapsTVC()->title(), "CLOUD FOLDER CC MAPS");
    EXPECT_EQ(p.patchesTVC()->title(), "CLOUD FOLDER PATCHES");
    EXPECT_EQ(p.arpeggiosTVC()->tableView()->tag(), 0);
    EXPECT_EQ(p.ccMapsTVC()->tableView()->tag(), 1);
    EXPECT_EQ(p.patchesTVC()->tableView()->tag(), 2);

    rig.press(*p.browsePatchesButton);
    EXPECT_EQ(rig.screen->presented, p.patchesTVC());
    EXPECT_EQ(p.patchesTVC()->sourceView(), p.browsePatchesButton);

    EXPECT_EQ(p.arpeggios(), (std::vector<std::string>{"Up Down"}));
    EXPECT_EQ(p.ccMaps(), (std::vector<std::string>{"Knobs"}));
    // The root bank first, the others sorted without regard to case; deeper presets not listed.
    EXPECT_EQ(p.banks(), (std::vector<std::string>{"", "bank a", "Bank B"}));
    EXPECT_EQ(rowsOf(p, ZVSharePanel::patchesTag), (std::vector<std::string>{"BASS", "ROOT LEAD", "KEYS", "PAD"}));
    EXPECT_EQ(rowsOf(p, ZVSharePanel::arpeggiosTag), (std::vector<std::string>{"UP DOWN"}));

    platform::ui::TableView& presets = *p.patchesTVC()->tableView();
    EXPECT_EQ(p.heightForHeaderInSection(presets, 0), 36);
    EXPECT_EQ(p.heightForHeaderInSection(presets, 3), 0);
    EXPECT_EQ(p.heightForHeaderInSection(*p.arpeggiosTVC()->tableView(), 0), 0);
    auto headerText = [&](size_t section) {
        auto header = p.viewForHeaderInSection(presets, section);
        return std::dynamic_pointer_cast<platform::ui::LabelView>(header->subviews().at(0))->text();
    };
    EXPECT_EQ(headerText(0), "(UNCATEGORIZED)");
    EXPECT_EQ(headerText(2), "BANK B");
    EXPECT_FALSE(p.viewForHeaderInSection(presets, 3));
    // Out of range: nothing.
    EXPECT_EQ(p.findPatchName({3, 0}), std::nullopt);
    EXPECT_EQ(p.findPatchName({1, 1}), std::nullopt);
    EXPECT_EQ(p.numberOfRowsInSection(presets, 7), 0u);
    EXPECT_EQ(p.cellForRowAtIndexPath(presets, {9, 9})->textLabel()->text(), "");

    // Tapping loads through the store with the relative path (the root bank's starts with "/").
    EXPECT_FALSE(presets.tapRowAtIndexPath({0, 1}));
    EXPECT_FALSE(presets.tapRowAtIndexPath({2, 0}));
    p.willSelectRowAtIndexPath(*p.arpeggiosTVC()->tableView(), {0, 0});
    p.willSelectRowAtIndexPath(*p.ccMapsTVC()->tableView(), {0, 0});
    EXPECT_EQ(rig.screen->cloud->loads,
              (std::vector<std::string>{"preset /Root Lead.crvp", "preset Bank B/Pad.crvp", "arpeggio Up Down.crva",
                                        "ccmap Knobs.crvc"}));
    EXPECT_EQ(presets.indexPathForSelectedRow(), (IndexPath{2, 0}));

    // "DONE" dismisses the popover.
    p.patchesTVC()->doneButton()->sendActions(platform::ui::ControlEvent::touchUpInside);
    EXPECT_FALSE(rig.screen->presented);
}

TEST(SharePage, OneSearchPerShowingOfTheOverlay) {
    Rig rig;
    fillContainer(rig.documents());
    ZVSharePanel& p = rig.panel();
    rig.press(*p.browseArpeggiosButton);
    ASSERT_TRUE(p.query());
    rig.screen->presented.reset();
    writeFile(rig.documents() / "arpeggios" / "Added.crva", "a");
    // A second browser shows what the first press gathered.
    rig.press(*p.browseCCMapsButton);
    EXPECT_EQ(rig.screen->presented, p.ccMapsTVC());
    EXPECT_EQ(p.arpeggios(), (std::vector<std::string>{"Up Down"}));
    rig.screen->presented.reset();
    // Hiding the overlay drops the search; the next press searches again.
    rig.screen->centre.post(ZVHideSettingsPanelNotification);
    EXPECT_FALSE(p.query());
    rig.press(*p.browseArpeggiosButton);
    EXPECT_EQ(p.arpeggios(), (std::vector<std::string>{"Added", "Up Down"}));
}

// ---- the cloud folder ----

namespace {

// $HOME for one test.
struct HomeFolder {
    std::string before;
    bool had = false;
    explicit HomeFolder(const fs::path& home) {
        if (const char* h = std::getenv("HOME")) before = h, had = true;
        ::setenv("HOME", home.c_str(), 1);
    }
    ~HomeFolder() {
        if (had) ::setenv("HOME", before.c_str(), 1);
        else ::unsetenv("HOME");
    }
};

std::optional<std::string> cloudSetting() {
    return platform::UserDefaults::standardUserDefaults()->stringForKey(platform::cloud::kCloudFolderKey);
}

void click(platform::ui::Button& key) { key.sendActions(platform::ui::ControlEvent::touchUpInside); }

}  // namespace

TEST(SharePage, TheFolderBrowserSetsChangesAndClearsTheCloudFolder) {
    Rig rig(false);
    ZVSharePanel& p = rig.panel();
    const fs::path home = rig.root / "home";
    fs::create_directories(home / "Sync" / "Inner");
    fs::create_directories(home / "archive");
    fs::create_directories(home / ".config");
    writeFile(home / "notes.txt", "n");
    HomeFolder useHome(home);
    EXPECT_EQ(p.cloudFolderField->text(), "No folder chosen");
    EXPECT_EQ(p.cloudStatusLabel->text(), "No cloud folder: what you save stays on this computer only.");
    EXPECT_FALSE(p.clearCloudFolderButton->isEnabled());
    // The browsers still open, empty, and no search starts.
    rig.press(*p.browsePatchesButton);
    EXPECT_EQ(rig.screen->presented, p.patchesTVC());
    EXPECT_FALSE(p.query());
    rig.screen->presented.reset();

    // Nothing chosen yet: the browser opens at home and lists its folders, no files, nothing hidden.
    rig.press(*p.chooseCloudFolderButton);
    ASSERT_EQ(rig.screen->presented, p.folderBrowser());
    ZVCloudFolderBrowser& b = *p.folderBrowser();
    EXPECT_EQ(b.popoverSourceView(), p.chooseCloudFolderButton);
    EXPECT_EQ(b.folder(), home.string());
    EXPECT_EQ(b.folders(), (std::vector<std::string>{"archive", "Sync"}));
    EXPECT_FALSE(b.clearButton()->isEnabled());
    // A click on a row opens it, UP goes back; CHOOSE takes the folder shown.
    // (The browser keeps no selection: the tap reports none.)
    b.tableView()->tapRowAtIndexPath({0, 1});
    EXPECT_EQ(b.folder(), (home / "Sync").string());
    EXPECT_EQ(b.folders(), (std::vector<std::string>{"Inner"}));
    click(*b.upButton());
    EXPECT_EQ(b.folder(), home.string());
    b.tableView()->tapRowAtIndexPath({0, 1});
    click(*b.chooseButton());
    rig.settle();
    EXPECT_FALSE(rig.screen->presented);
    const std::string sync = (home / "Sync").string();
    EXPECT_EQ(cloudSetting(), sync);
    // Written through to the preferences file at once.
    EXPECT_NE(readFile(platform::UserDefaults::standardUserDefaults()->path()).find("<string>" + sync + "</string>"),
              std::string::npos);
    EXPECT_EQ(p.cloudFolderField->text(), sync);
    EXPECT_EQ(p.cloudStatusLabel->text(), "Saved presets, arpeggios and CC maps are copied to its Documents folder.");
    EXPECT_TRUE(p.clearCloudFolderButton->isEnabled());

    // The browsers list the new folder; choosing another drops what they gathered.
    writeFile(home / "Sync" / "Documents" / "arpeggios" / "Up.crva", "a");
    rig.press(*p.browseArpeggiosButton);
    EXPECT_EQ(p.arpeggios(), (std::vector<std::string>{"Up"}));
    rig.screen->presented.reset();
    rig.press(*p.chooseCloudFolderButton);
    EXPECT_EQ(b.folder(), sync);
    EXPECT_TRUE(b.clearButton()->isEnabled());
    b.goUp();
    b.openFolderAt(0);
    b.choose();
    rig.settle();
    EXPECT_EQ(cloudSetting(), (home / "archive").string());
    EXPECT_TRUE(p.arpeggios().empty());
    EXPECT_FALSE(p.query());

    // CLEAR in the browser, and on the page.
    rig.press(*p.chooseCloudFolderButton);
    click(*b.clearButton());
    rig.settle();
    EXPECT_FALSE(rig.screen->presented);
    EXPECT_FALSE(cloudSetting());
    EXPECT_EQ(p.cloudFolderField->text(), "No folder chosen");
    EXPECT_TRUE(p.setCloudFolder(sync + "/"));
    EXPECT_EQ(cloudSetting(), sync);
    rig.press(*p.clearCloudFolderButton);
    EXPECT_FALSE(cloudSetting());
    EXPECT_EQ(readFile(platform::UserDefaults::standardUserDefaults()->path()).find(sync), std::string::npos);
}

// A folder that cannot take copies is refused: the folder set stays, the status line says why.
TEST(SharePage, AFolderThatIsMissingOrReadOnlyIsRefused) {
    Rig rig;
    ZVSharePanel& p = rig.panel();
    const std::string container = rig.container.string();
    EXPECT_EQ(p.cloudFolderField->text(), container);
    const std::string gone = (rig.root / "gone").string(), file = (rig.root / "file").string();
    writeFile(file, "x");
    const struct {
        std::string folder, says;
    } cases[] = {
        {gone, "the folder " + gone + " is missing."},
        {file, file + " is not a folder."},
        {"relative/folder", "\"relative/folder\" is not a full path."},
        {"", "\"\" is not a full path."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.folder);
        EXPECT_FALSE(p.setCloudFolder(c.folder));
        EXPECT_EQ(p.cloudStatusLabel->text(), "Not chosen: " + c.says);
        EXPECT_EQ(cloudSetting(), container);
        EXPECT_EQ(p.cloudFolderField->text(), container);
    }

    // Read-only for this user (root may write anywhere: the check runs as another user).
    fs::permissions(rig.root, fs::perms::others_read | fs::perms::others_exec, fs::perm_options::add);
    const fs::path locked = rig.root / "locked", open = rig.root / "open";
    fs::create_directories(locked);
    fs::create_directories(open);
    fs::permissions(open, fs::perms::all);
    EXPECT_TRUE(runUnprivileged([&] {
        if (ZVSharePanel::cloudFolderRefusal(locked.string()) != "the folder " + locked.string() + " is read-only.")
            ::_exit(1);
        if (!ZVSharePanel::cloudFolderRefusal(open.string()).empty()) ::_exit(2);
    }));

    // The folder set goes away: the status line says so, and the browser opens at what is left.
    fs::remove_all(rig.container);
    rig.press(*p.browsePatchesButton);
    EXPECT_EQ(p.cloudStatusLabel->text(), "The cloud folder is missing (or is not a folder): choose another or clear it.");
    EXPECT_FALSE(p.query());
    rig.screen->presented.reset();
    rig.press(*p.chooseCloudFolderButton);
    EXPECT_EQ(p.folderBrowser()->folder(), rig.root.string());
}

TEST(SharePage, ACloudDeleteAsksFirst) {
    Rig rig;
    fillContainer(rig.documents());
    ZVSharePanel& p = rig.panel();
    rig.press(*p.browsePatchesButton);
    platform::ui::TableView& presets = *p.patchesTVC()->tableView();
    auto config = p.trailingSwipeActionsConfigurationForRowAtIndexPath(presets, {2, 0});
    ASSERT_TRUE(config);
    ASSERT_EQ(config->actions().size(), 1u);
    EXPECT_EQ(config->actions()[0]->title(), "\u2716\uFE0E");
    EXPECT_FALSE(config->performsFirstActionWithFullSwipe());
    EXPECT_FALSE(p.trailingSwipeActionsConfigurationForRowAtIndexPath(presets, {5, 0}));

    // Cancel keeps the row and the file.
    EXPECT_TRUE(config->actions()[0]->perform());
    ASSERT_TRUE(rig.alert());
    EXPECT_EQ(rig.alert()->title(), "Delete \"PAD\" from the cloud folder?");
    EXPECT_TRUE(rig.tap("Cancel"));
    EXPECT_EQ(p.findPatchName({2, 0}), "Pad");
    EXPECT_TRUE(fs::exists(rig.documents() / "presets" / "Bank B" / "Pad.crvp"));

    // Delete removes the row at once and the file in the background.
    p.trailingSwipeActionsConfigurationForRowAtIndexPath(presets, {0, 1})->actions()[0]->perform();
    EXPECT_TRUE(rig.tap("Delete"));
    EXPECT_EQ(rowsOf(p, ZVSharePanel::patchesTag), (std::vector<std::string>{"BASS", "KEYS", "PAD"}));
    EXPECT_FALSE(fs::exists(rig.documents() / "presets" / "Root Lead.crvp"));

    // A question answered after the list changed deletes nothing else.
    p.trailingSwipeActionsConfigurationForRowAtIndexPath(presets, {0, 0})->actions()[0]->perform();
    p.deletePatchForIndexPath({0, 0}, presets);  // "bass" goes by other means
    EXPECT_TRUE(rig.tap("Delete"));
    EXPECT_EQ(rowsOf(p, ZVSharePanel::patchesTag), (std::vector<std::string>{"KEYS", "PAD"}));
    EXPECT_TRUE(fs::exists(rig.documents() / "presets" / "bank a" / "Keys.crvp"));
}

// ---- conflict copies ----

TEST(ConflictCopies, NamesAreConfinedAndUnique) {
    UtcZone zone;
    const std::time_t when = utc(2026, 3, 7, 9, 5, 2);
    struct Case {
        const char* item;
        const char* computer;
        std::set<std::string> taken;
        const char* expected;
    };
    const Case cases[] = {
        {"/c/Documents/presets/Lead.crvp", "Studio", {}, "/c/Documents/presets/Lead Studio 2026-03-07 09:05:02.crvp"},
        {"/c/Documents/arpeggios/a.b.crva", "Studio", {}, "/c/Documents/arpeggios/a.b Studio 2026-03-07 09:05:02.crva"},
        // Two versions from one computer in the same second.
        {"/c/Documents/presets/Lead.crvp", "Studio",
         {"/c/Documents/presets/Lead Studio 2026-03-07 09:05:02.crvp",
          "/c/Documents/presets/Lead Studio 2026-03-07 09:05:02 2.crvp"},
         "/c/Documents/presets/Lead Studio 2026-03-07 09:05:02 3.crvp"},
        // Names that would leave the folder or hide the file.
        {"/c/Documents/ccmaps/m.crvc", "../../etc/x", {}, "/c/Documents/ccmaps/m -..-etc-x 2026-03-07 09:05:02.crvc"},
        {"/c/Documents/ccmaps/m.crvc", "..", {}, "/c/Documents/ccmaps/m Unknown 2026-03-07 09:05:02.crvc"},
        {"/c/Documents/ccmaps/m.crvc", "", {}, "/c/Documents/ccmaps/m Unknown 2026-03-07 09:05:02.crvc"},
        {"/c/Documents/ccmaps/m.crvc", "Tab\there\nnow", {}, "/c/Documents/ccmaps/m Tabherenow 2026-03-07 09:05:02.crvc"},
        {"/c/Documents/ccmaps/m.crvc", "Büro\xff", {}, "/c/Documents/ccmaps/m Büro 2026-03-07 09:05:02.crvc"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.computer);
        EXPECT_EQ(ZVSharePanel::conflictCopyPath(c.item, c.computer, when,
                                                 [&](const std::string& path) { return c.taken.count(path) > 0; }),
                  c.expected);
    }
    // Long names are cut at a whole character.
    std::string longName;
    for (int i = 0; i < 40; ++i) longName += "é";
    const std::string confined = ZVSharePanel::confinedComputerName(longName);
    EXPECT_EQ(confined.size(), 64u);
    EXPECT_EQ(confined, longName.substr(0, 64));
}

TEST(ConflictCopies, EveryVersionIsKeptUntilItsCopyIsWritten) {
    UtcZone zone;
    Rig rig;
    const fs::path docs = rig.documents();
    fillContainer(docs);
    const std::time_t when = utc(2026, 3, 7, 9, 5, 2);
    const fs::path lead = docs / "presets" / "Root Lead.crvp";
    const fs::path hidden = docs / "presets" / "Deep" / "inner" / "Hidden.crvp";
    const fs::path stray = docs / "ccmaps" / "Stray.crva";
    ASSERT_TRUE(platform::cloud::addConflictVersion(lead.string(), "Studio", when, "first", nullptr));
    ASSERT_TRUE(platform::cloud::addConflictVersion(lead.string(), "Studio", when, "second", nullptr));
    ASSERT_TRUE(platform::cloud::addConflictVersion(hidden.string(), "../Laptop", when, "deep", nullptr));
    ASSERT_TRUE(platform::cloud::addConflictVersion(stray.string(), "Studio", when, "stray", nullptr));

    // A read-only cloud folder: no copy can be written, so every version stays in the store.
    fs::permissions(docs / "presets", fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove);
    fs::permissions(docs / "presets" / "Deep" / "inner",
                    fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write, fs::perm_options::remove);
    // The child must reach the files to try at all.
    fs::permissions(rig.root, fs::perms::all & ~(fs::perms::group_write | fs::perms::others_write));
    const std::vector<std::string> before = filesUnder(rig.container);
    std::vector<std::string> paths;
    for (const auto& f : filesUnder(docs)) paths.push_back((docs / f).string());
    ZVSharePanel& p = rig.panel();
    ASSERT_TRUE(runUnprivileged([&] { p.loadQueryData(paths); }));
    EXPECT_EQ(filesUnder(rig.container), before);
    EXPECT_EQ(platform::cloud::unresolvedConflictVersionsOfItem(lead.string()).size(), 2u);

    // A full disk (a file-size limit stands in): a copy fails half written, nothing of it stays.
    fs::permissions(docs / "presets", fs::perms::owner_write, fs::perm_options::add);
    fs::permissions(docs / "presets" / "Deep" / "inner", fs::perms::owner_write, fs::perm_options::add);
    ASSERT_TRUE(platform::cloud::addConflictVersion(lead.string(), "Big", when, std::string(4096, 'x'), nullptr));
    {
        auto previous = std::signal(SIGXFSZ, SIG_IGN);
        rlimit old{};
        ::getrlimit(RLIMIT_FSIZE, &old);
        rlimit small = old;
        small.rlim_cur = 1024;
        ::setrlimit(RLIMIT_FSIZE, &small);
        p.loadQueryData(paths);
        ::setrlimit(RLIMIT_FSIZE, &old);
        std::signal(SIGXFSZ, previous);
    }
    const auto versions = platform::cloud::unresolvedConflictVersionsOfItem(lead.string());
    ASSERT_EQ(versions.size(), 1u);
    EXPECT_EQ(versions[0].localizedNameOfSavingComputer, "Big");
    // Two versions of one second from one computer both became copies; the deep preset's too;
    // the stray arpeggio was not examined.
    const fs::path presets = docs / "presets";
    // (Versions of one second come in no particular order.)
    EXPECT_EQ((std::set<std::string>{readFile(presets / "Root Lead Studio 2026-03-07 09:05:02.crvp"),
                                     readFile(presets / "Root Lead Studio 2026-03-07 09:05:02 2.crvp")}),
              (std::set<std::string>{"first", "second"}));
    EXPECT_EQ(readFile(presets / "Deep" / "inner" / "Hidden -Laptop 2026-03-07 09:05:02.crvp"), "deep");
    EXPECT_FALSE(fs::exists(presets / "Root Lead Big 2026-03-07 09:05:02.crvp"));
    EXPECT_EQ(platform::cloud::unresolvedConflictVersionsOfItem(stray.string()).size(), 1u);
    for (const auto& f : filesUnder(rig.container)) EXPECT_EQ(f.find(".part"), std::string::npos) << f;

    // With room again the last one is saved, and the copies are listed like any file.
    p.loadQueryData(paths);
    EXPECT_TRUE(platform::cloud::unresolvedConflictVersionsOfItem(lead.string()).empty());
    EXPECT_EQ(fs::file_size(presets / "Root Lead Big 2026-03-07 09:05:02.crvp"), 4096u);
    std::vector<std::string> again;
    for (const auto& f : filesUnder(docs)) again.push_back((docs / f).string());
    p.loadQueryData(again);
    EXPECT_EQ(p.banksPresets().at("").size(), 5u);
}

// ---- layout ----

TEST(SharePage, ColumnsByDeviceTypeAndOrientation) {
    Rig rig;
    ZVSharePanel& p = rig.panel();
    const ZVDeviceFacts factsBefore = ZVDevice::facts();
    const double superWidth = p.superview()->frame().width;
    struct Case {
        int type;
        bool landscape;
        double width, leading, presetsLeading, presetsTop;
        bool separatorHidden;
    };
    const Case cases[] = {
        // Phones upright: one column, the sharing block below the cloud block.
        {5, false, 288, (superWidth - 288) / 2, (superWidth - 288) / 2, 442, true},
        {5, true, 252, (superWidth - 2 * (252 + 16) - 1) / 2, (superWidth - 2 * (252 + 16) - 1) / 2 + 252 + 33, 31,
         false},
        {12, false, 279, 80, 390, 31, false},
        {18, true, 288, 223, 543, 31, false},
        {19, true, 288, p.bounds().width / 2 - 320, p.bounds().width / 2, 31, false},
        // Types the table does not know keep what they had (the desktop's values from before).
        {1, true, 288, p.bounds().width / 2 - 320, p.bounds().width / 2, 31, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("type " + std::to_string(c.type) + (c.landscape ? " landscape" : " portrait"));
        ZVDeviceFacts facts = factsBefore;
        facts.screenBounds = c.landscape ? CGSize{1000, 700} : CGSize{700, 1000};
        ZVDevice::setFacts(facts);
        ZVDevice::setType(ZVDeviceType(c.type));
        p.updateConstraints();
        const ZVSharePanel::Constraints& k = p.constraints();
        EXPECT_DOUBLE_EQ(k.iCloudLabelWidth, c.width);
        EXPECT_DOUBLE_EQ(k.iCloudLabelLeading, c.leading);
        EXPECT_DOUBLE_EQ(k.presetsLabelLeading, c.presetsLeading);
        EXPECT_EQ(k.iCloudLabelTop, 31);
        EXPECT_EQ(k.presetsLabelTop, c.presetsTop);
        EXPECT_EQ(k.columnSeparatorHidden, c.separatorHidden);
        p.layoutSubviews();
        EXPECT_EQ(p.columnSeparator->isHidden(), c.separatorHidden);
        EXPECT_EQ(p.presetsLabel->frame().origin.y, c.presetsTop);
    }
    ZVDevice::setFacts(factsBefore);
}
