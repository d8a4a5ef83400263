// SPDX-License-Identifier: GPL-3.0-or-later
// The controller-map library over the real engine and a real maps folder: the list as the folder
// holds it, choosing a map, load, save (with overwrite and failure), rename, both deletes, clear
// and share, with every alert text, and names that must stay inside the folder.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "MidiPageRig.h"
#include "Midi.h"

using midi_rig::Rig;
using platform::ui::AlertActionStyle;
using platform::ui::IndexPath;
using MapStrings = std::vector<std::string>;

namespace {

const char kEmptyMap[] = "{\n\t\"version\": 1,\n\t\"mapping\": {\n\t}\n}\n";

// A map file binding the oscillator's frequency to a controller.
std::string mapBinding(int cc) {
    return "{\n\t\"version\": 1,\n\t\"mapping\": {\n\t\t\"vco0_freq_k\": [" + std::to_string(cc) + ", 0],\n\t}\n}\n";
}

// The rig with map files already in the folder and the map page shown (which reads the folder).
struct MapsRig : Rig {
    explicit MapsRig(const MapStrings& files = {})
        : Rig([files](Rig& r) {
              for (const auto& f : files) writeWholeFile(r.mapsFolder() + "/" + f, kEmptyMap);
          }) {
        tab->showCCMaps();
        advance(0.2);
    }

    Param* freq() { return vizer().getParameter("vco0_freq_k"); }
    Param* cutoff() { return vizer().getParameter("vcf0_freq_k"); }
    void bind(Param* p, int cc) { vizer().midi()->bindCC(cc, false, p); }
    platform::ui::TableView& table() { return *maps().ccMapsTable(); }
    void choose(size_t row) { table().tapRowAtIndexPath(IndexPath::forRow(row)); }
    // Types into the alert shown now and taps an action.
    bool typeAndTap(const std::string& text, const std::string& action) {
        auto shown = alert();
        if (!shown || !shown->type(text)) return false;
        return tap(action);
    }
    MapStrings rowTexts() {
        MapStrings out;
        for (size_t r = 0; r < table().numberOfRowsInSection(0); ++r)
            out.push_back(table().dataSource()->cellForRowAtIndexPath(table(), IndexPath::forRow(r))->textLabel()->text());
        return out;
    }
    MapStrings filesOnDisk() {
        MapStrings out;
        for (const auto& entry : std::filesystem::directory_iterator(mapsFolder()))
            out.push_back(entry.path().filename().string());
        std::sort(out.begin(), out.end());
        return out;
    }
    bool usable(platform::ui::Button& b) { return b.isEnabled() && b.alpha() == 1.0; }
};

std::vector<std::pair<std::string, AlertActionStyle>> actionsOf(const platform::ui::AlertController& alert) {
    std::vector<std::pair<std::string, AlertActionStyle>> out;
    for (const auto& a : alert.actions()) out.emplace_back(a.title, a.style);
    return out;
}

}  // namespace

// ---- the list ----

// Only files ending in the suffix, not in sub-folders; sorted ignoring case, shown upper-cased.
TEST(ControllerMaps, ListsTheFolderSortedIgnoringCase) {
    MapsRig rig({"beta.crvc", "Alpha.crvc", "ALPHA2.crvc", "alpha.crvc", "notes.txt", "x.crvc.bak"});
    std::filesystem::create_directories(rig.mapsFolder() + "/Folder.crvc");
    writeWholeFile(rig.mapsFolder() + "/sub/Inner.crvc", kEmptyMap);
    rig.maps().reload();
    EXPECT_EQ(rig.maps().ccMaps(), (MapStrings{"Alpha", "alpha", "ALPHA2", "beta"}));
    EXPECT_EQ(rig.rowTexts(), (MapStrings{"ALPHA", "ALPHA", "ALPHA2", "BETA"}));
    auto cell = rig.table().dataSource()->cellForRowAtIndexPath(rig.table(), IndexPath::forRow(0));
    EXPECT_EQ(cell->reuseIdentifier(), "CCMapCell");
    EXPECT_EQ(cell->textLabel()->font()->name(), "TradeGothicLTCom-BdCn20");
    EXPECT_EQ(cell->textLabel()->font()->pointSize(), 17);
}

// The folder is read again each time the page is shown.
TEST(ControllerMaps, ShowingThePageReadsTheFolderAgain) {
    MapsRig rig({"A.crvc"});
    writeWholeFile(rig.mapPath("B"), kEmptyMap);
    EXPECT_EQ(rig.maps().ccMaps(), (MapStrings{"A"}));
    rig.tab->showCCMaps();
    EXPECT_EQ(rig.maps().ccMaps(), (MapStrings{"A", "B"}));
}

// Choosing a row chooses its map and makes Load and Delete usable; choosing it again un-chooses.
TEST(ControllerMaps, ChoosingAndUnchoosingARow) {
    MapsRig rig({"A.crvc", "B.crvc"});
    auto& load = *rig.mapsPanel().loadButton;
    auto& del = *rig.mapsPanel().deleteButton;
    EXPECT_FALSE(rig.usable(load));
    EXPECT_EQ(load.alpha(), 0.5);
    rig.choose(1);
    EXPECT_EQ(rig.maps().currentCCMap(), "B");
    EXPECT_EQ(rig.table().indexPathForSelectedRow(), IndexPath::forRow(1));
    EXPECT_TRUE(rig.usable(load));
    EXPECT_TRUE(rig.usable(del));
    rig.choose(1);
    EXPECT_EQ(rig.maps().currentCCMap(), "");
    EXPECT_EQ(rig.table().indexPathForSelectedRow(), std::nullopt);
    EXPECT_FALSE(rig.usable(load));
    EXPECT_FALSE(rig.usable(del));
    // The chosen map keeps its row across a reload.
    rig.choose(0);
    writeWholeFile(rig.mapPath("0 FIRST"), kEmptyMap);
    rig.maps().reload();
    EXPECT_EQ(rig.table().indexPathForSelectedRow(), IndexPath::forRow(1));
}

// ---- load and clear ----

TEST(ControllerMaps, LoadReplacesTheAssignmentsClearRemovesThemAndKeepsTheFiles) {
    MapsRig rig;
    writeWholeFile(rig.mapPath("FREQ ON 7"), mapBinding(7));
    rig.tab->showCCMaps();
    rig.bind(rig.cutoff(), 20);
    rig.maps().loadCCMap();  // nothing chosen: nothing happens
    EXPECT_EQ(rig.cutoff()->midiCC, 20);
    rig.choose(0);
    rig.maps().loadCCMap();
    EXPECT_EQ(rig.freq()->midiCC, 7);
    EXPECT_EQ(rig.cutoff()->midiCC, -1);

    rig.maps().clearCCMap();
    EXPECT_EQ(rig.freq()->midiCC, -1);
    EXPECT_EQ(rig.maps().ccMaps(), (MapStrings{"FREQ ON 7"}));
    EXPECT_EQ(rig.maps().currentCCMap(), "FREQ ON 7");
    EXPECT_EQ(rig.table().indexPathForSelectedRow(), IndexPath::forRow(0));
}

// A file of garbage (and an empty one, and one cut short) is listed and loads nothing: the
// assignments stay.
TEST(ControllerMaps, AGarbageFileIsListedAndLoadsNothing) {
    MapsRig rig;
    std::string garbage;
    for (int i = 0; i < 4096; ++i) garbage.push_back(static_cast<char>((i * 7919) % 256));
    writeWholeFile(rig.mapPath("GARBAGE"), garbage);
    writeWholeFile(rig.mapPath("EMPTY"), "");
    writeWholeFile(rig.mapPath("HALF"), "{\n\t\"version\": 1,\n\t\"mapping\": {\n\t\t\"vco0_freq_k\": [");
    rig.tab->showCCMaps();
    EXPECT_EQ(rig.maps().ccMaps(), (MapStrings{"EMPTY", "GARBAGE", "HALF"}));
    rig.bind(rig.freq(), 9);
    // A file cut off inside an entry is no whole map either.
    for (size_t row : {0u, 1u, 2u}) {
        rig.choose(row);
        rig.maps().loadCCMap();
        EXPECT_EQ(rig.freq()->midiCC, 9) << "row " << row;
    }
}

// ---- save ----

// The typed name is cleaned and confined to the folder; the file goes to the cloud too.
TEST(ControllerMaps, SaveStoresTheCleanedName) {
    struct Case {
        const char* typed;
        const char* file;  // "" when nothing may be saved
    };
    const Case cases[] = {
        {"  my map \n", "MY MAP.crvc"},
        {"say \"hi\"", "SAY HI.crvc"},
        {"../escape", "..ESCAPE.crvc"},
        {"a/b\\c", "ABC.crvc"},
        {"   ", ""},
        {".", ""},
        {" .. ", ""},
        {"//", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        MapsRig rig;
        rig.bind(rig.freq(), 5);
        rig.maps().saveCCMap();
        auto alert = rig.alert();
        ASSERT_TRUE(alert);
        EXPECT_EQ(alert->title(), "Save the active CC map as?");
        EXPECT_EQ(alert->message(), "");
        ASSERT_TRUE(alert->textField());
        EXPECT_EQ(alert->textField()->text, "");
        EXPECT_EQ(alert->textField()->keyboardType, platform::ui::KeyboardType::asciiCapable);
        EXPECT_EQ(actionsOf(*alert), (std::vector<std::pair<std::string, AlertActionStyle>>{
                                         {"Cancel", AlertActionStyle::cancel}, {"Save", AlertActionStyle::normal}}));
        ASSERT_TRUE(rig.typeAndTap(c.typed, "Save"));
        EXPECT_EQ(rig.alert(), nullptr);
        if (std::string(c.file).empty()) {
            EXPECT_EQ(rig.filesOnDisk(), MapStrings{});
            EXPECT_TRUE(rig.screen->cloud.ccMapCopies.empty());
            continue;
        }
        EXPECT_EQ(rig.filesOnDisk(), MapStrings{c.file});
        EXPECT_EQ(readWholeFile(rig.mapsFolder() + "/" + c.file), mapBinding(5));
        ASSERT_EQ(rig.screen->cloud.ccMapCopies.size(), 1u);
        EXPECT_EQ(rig.screen->cloud.ccMapCopies[0].first, c.file);
        EXPECT_EQ(rig.screen->cloud.ccMapCopies[0].second, rig.mapsFolder() + "/" + c.file);
        EXPECT_EQ(rig.maps().ccMaps().size(), 1u);  // listed at once
        EXPECT_EQ(rig.maps().currentCCMap(), "");   // and not chosen
    }
}

TEST(ControllerMaps, SavingUnderATakenNameAsksBeforeOverwriting) {
    MapsRig rig({"LIVE.crvc"});
    rig.bind(rig.freq(), 11);
    rig.maps().saveCCMap();
    ASSERT_TRUE(rig.typeAndTap(" live", "Save"));
    auto confirm = rig.alert();
    ASSERT_TRUE(confirm);
    EXPECT_EQ(confirm->title(), "Please confirm overwrite");
    EXPECT_EQ(confirm->message(), "Are you sure you want to overwrite the CC map 'LIVE'?");
    EXPECT_EQ(confirm->textField(), nullptr);
    EXPECT_EQ(actionsOf(*confirm), (std::vector<std::pair<std::string, AlertActionStyle>>{
                                       {"Cancel", AlertActionStyle::cancel}, {"Overwrite", AlertActionStyle::destructive}}));
    ASSERT_TRUE(rig.tap("Cancel"));
    EXPECT_EQ(readWholeFile(rig.mapPath("LIVE")), kEmptyMap);

    rig.maps().saveCCMap();
    ASSERT_TRUE(rig.typeAndTap("LIVE", "Save"));
    ASSERT_TRUE(rig.tap("Overwrite"));
    EXPECT_EQ(readWholeFile(rig.mapPath("LIVE")), mapBinding(11));
    EXPECT_EQ(rig.maps().ccMaps(), (MapStrings{"LIVE"}));
}

// A failed write asks again under the failure title with the typed text kept; an overwrite that
// fails leaves the old map whole.
TEST(ControllerMaps, AFailedSaveAsksAgainAndKeepsTheOldMap) {
    MapsRig rig({"KEEP.crvc"});
    rig.vizer().deactivate();  // the engine writes nothing now
    rig.maps().saveCCMap();
    ASSERT_TRUE(rig.typeAndTap("keep", "Save"));
    ASSERT_TRUE(rig.tap("Overwrite"));
    auto again = rig.alert();
    ASSERT_TRUE(again);
    EXPECT_EQ(again->title(), "The CC map couldn't be saved, please use another name.");
    ASSERT_TRUE(again->textField());
    EXPECT_EQ(again->textField()->text, "keep");
    EXPECT_EQ(actionsOf(*again), (std::vector<std::pair<std::string, AlertActionStyle>>{
                                     {"Cancel", AlertActionStyle::cancel}, {"Save", AlertActionStyle::normal}}));
    EXPECT_EQ(readWholeFile(rig.mapPath("KEEP")), kEmptyMap);
    EXPECT_TRUE(rig.screen->cloud.ccMapCopies.empty());

    // A new name fails the same way and leaves no file behind.
    ASSERT_TRUE(rig.typeAndTap("other", "Save"));
    ASSERT_TRUE(rig.alert());
    EXPECT_EQ(rig.alert()->title(), "The CC map couldn't be saved, please use another name.");
    ASSERT_TRUE(rig.tap("Cancel"));
    EXPECT_EQ(rig.filesOnDisk(), (MapStrings{"KEEP.crvc"}));
}

// ---- rename ----

TEST(ControllerMaps, RenameMovesTheFileAndFollowsTheChosenMap) {
    MapsRig rig({"old.crvc", "OTHER.crvc"});
    rig.choose(0);
    ASSERT_EQ(rig.maps().currentCCMap(), "old");
    auto actions = rig.maps().editActionsForRowAtIndexPath(rig.table(), IndexPath::forRow(0));
    ASSERT_EQ(actions.size(), 3u);
    actions[1].handler();
    auto alert = rig.alert();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->title(), "Rename the CC map to?");
    ASSERT_TRUE(alert->textField());
    EXPECT_EQ(alert->textField()->text, "OLD");
    EXPECT_EQ(alert->textField()->keyboardType, platform::ui::KeyboardType::asciiCapable);
    EXPECT_EQ(actionsOf(*alert), (std::vector<std::pair<std::string, AlertActionStyle>>{
                                     {"Cancel", AlertActionStyle::cancel}, {"Save", AlertActionStyle::normal}}));
    // The unchanged field is a new name for a map whose name on disk is lower case.
    ASSERT_TRUE(rig.tap("Save"));
    EXPECT_EQ(rig.filesOnDisk(), (MapStrings{"OLD.crvc", "OTHER.crvc"}));
    EXPECT_EQ(rig.screen->focusCalls, (std::vector<platform::ui::TextField*>{nullptr}));
    // The chosen map follows under its new name, but its row is not selected again.
    EXPECT_EQ(rig.maps().currentCCMap(), "OLD");
    EXPECT_EQ(rig.table().indexPathForSelectedRow(), std::nullopt);
    EXPECT_FALSE(rig.usable(*rig.mapsPanel().loadButton));
    rig.choose(0);
    EXPECT_EQ(rig.maps().currentCCMap(), "");

    // Double quotes stay, path separators go; the same name again does nothing.
    rig.maps().editActionsForRowAtIndexPath(rig.table(), IndexPath::forRow(0))[1].handler();
    ASSERT_TRUE(rig.typeAndTap(" the \"one\"/x ", "Save"));
    EXPECT_EQ(rig.filesOnDisk(), (MapStrings{"OTHER.crvc", "THE \"ONE\"X.crvc"}));
    // "OTHER" again is no change; the quoted map to "other" is taken (see the next test).
    rig.maps().editActionsForRowAtIndexPath(rig.table(), IndexPath::forRow(0))[1].handler();
    ASSERT_TRUE(rig.typeAndTap("other", "Save"));
    EXPECT_EQ(rig.alert(), nullptr);
    rig.maps().editActionsForRowAtIndexPath(rig.table(), IndexPath::forRow(1))[1].handler();
    ASSERT_TRUE(rig.typeAndTap("other", "Save"));
    ASSERT_TRUE(rig.alert());
    ASSERT_TRUE(rig.tap("Ok"));
    ASSERT_TRUE(rig.tap("Cancel"));
    rig.maps().editActionsForRowAtIndexPath(rig.table(), IndexPath::forRow(1))[1].handler();
    ASSERT_TRUE(rig.typeAndTap(" ..", "Save"));
    ASSERT_TRUE(rig.alert() == nullptr);
    EXPECT_EQ(rig.filesOnDisk(), (MapStrings{"OTHER.crvc", "THE \"ONE\"X.crvc"}));
}

TEST(ControllerMaps, RenamingToATakenNameSaysSoThenAsksAgain) {
    MapsRig rig({"A.crvc", "B.crvc"});
    rig.maps().editActionsForRowAtIndexPath(rig.table(), IndexPath::forRow(0))[1].handler();
    ASSERT_TRUE(rig.typeAndTap("b", "Save"));
    auto taken = rig.alert();
    ASSERT_TRUE(taken);
    EXPECT_EQ(taken->title(), "CC map already exists");
    EXPECT_EQ(taken->message(), "The CC map 'B' already exists, please use another name.");
    EXPECT_EQ(actionsOf(*taken),
              (std::vector<std::pair<std::string, AlertActionStyle>>{{"Ok", AlertActionStyle::cancel}}));
    ASSERT_TRUE(rig.tap("Ok"));
    auto again = rig.alert();
    ASSERT_TRUE(again);
    EXPECT_EQ(again->title(), "Rename the CC map to?");
    EXPECT_EQ(again->textField()->text, "A");
    ASSERT_TRUE(rig.typeAndTap("c", "Save"));
    EXPECT_EQ(rig.filesOnDisk(), (MapStrings{"B.crvc", "C.crvc"}));
}

// ---- delete ----

TEST(ControllerMaps, TheDeleteButtonAsksFirst) {
    MapsRig rig({"A.crvc", "B.crvc"});
    rig.maps().deleteCCMap();  // nothing chosen
    EXPECT_EQ(rig.alert(), nullptr);
    rig.choose(1);
    rig.maps().deleteCCMap();
    auto alert = rig.alert();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->title(), "Please confirm deletion");
    EXPECT_EQ(alert->message(), "Are you sure you want to delete the CC map 'B'?");
    EXPECT_EQ(actionsOf(*alert), (std::vector<std::pair<std::string, AlertActionStyle>>{
                                     {"Cancel", AlertActionStyle::cancel}, {"Delete", AlertActionStyle::destructive}}));
    ASSERT_TRUE(rig.tap("Cancel"));
    EXPECT_EQ(rig.filesOnDisk(), (MapStrings{"A.crvc", "B.crvc"}));
    rig.maps().deleteCCMap();
    ASSERT_TRUE(rig.tap("Delete"));
    EXPECT_EQ(rig.filesOnDisk(), (MapStrings{"A.crvc"}));
    EXPECT_EQ(rig.maps().currentCCMap(), "");
    EXPECT_EQ(rig.maps().ccMaps(), (MapStrings{"A"}));
    EXPECT_FALSE(rig.usable(*rig.mapsPanel().deleteButton));
}

// A swipe offers delete, rename and share; its delete asks like the button, naming the row.
TEST(ControllerMaps, TheSwipeDeleteAsksFirstToo) {
    MapsRig rig({"A.crvc", "B.crvc"});
    rig.choose(0);
    auto actions = rig.maps().editActionsForRowAtIndexPath(rig.table(), IndexPath::forRow(0));
    ASSERT_EQ(actions.size(), 3u);
    EXPECT_EQ(actions[0].title, "\u2716\uFE0E");
    EXPECT_EQ(actions[0].background, (platform::ui::Color{0.7, 0.1, 0.1, 0.3}));
    EXPECT_EQ(actions[1].title, "\u270E");
    EXPECT_EQ(actions[2].title, "\u2350");
    EXPECT_EQ(actions[1].background, (platform::ui::Color{0, 0.27, 0.3, 0.4}));
    EXPECT_EQ(actions[2].background, actions[1].background);
    EXPECT_TRUE(rig.maps().editActionsForRowAtIndexPath(rig.table(), IndexPath::forRow(2)).empty());

    actions[0].handler();
    ASSERT_TRUE(rig.alert());
    EXPECT_EQ(rig.alert()->message(), "Are you sure you want to delete the CC map 'A'?");
    ASSERT_TRUE(rig.tap("Cancel"));
    EXPECT_EQ(rig.filesOnDisk(), (MapStrings{"A.crvc", "B.crvc"}));
    actions[0].handler();
    ASSERT_TRUE(rig.tap("Delete"));
    EXPECT_EQ(rig.filesOnDisk(), (MapStrings{"B.crvc"}));
    EXPECT_EQ(rig.maps().currentCCMap(), "");
    EXPECT_EQ(rig.maps().ccMaps(), (MapStrings{"B"}));
}

// ---- share ----

TEST(ControllerMaps, ShareHandsTheFileAndTheRowsPlaceToTheShareService) {
    MapsRig rig({"A.crvc", "B.crvc"});
    rig.maps().editActionsForRowAtIndexPath(rig.table(), IndexPath::forRow(1))[2].handler();
    EXPECT_EQ(rig.screen->dismissals, 1);
    ASSERT_EQ(rig.screen->share.shared.size(), 1u);
    const auto& shared = rig.screen->share.shared[0];
    EXPECT_EQ(shared.path, rig.mapPath("B"));
    EXPECT_EQ(shared.view, &rig.mapsPanel());
    const auto row = rig.table().rectForRowAtIndexPath(IndexPath::forRow(1));
    EXPECT_EQ(shared.rect.origin.x, rig.table().frame().origin.x + row.origin.x);
    EXPECT_EQ(shared.rect.origin.y, rig.table().frame().origin.y + row.origin.y);
    // A file gone since the list was read is not offered.
    std::filesystem::remove(rig.mapPath("A"));
    rig.maps().editActionsForRowAtIndexPath(rig.table(), IndexPath::forRow(0))[2].handler();
    EXPECT_EQ(rig.screen->share.shared.size(), 1u);
}
