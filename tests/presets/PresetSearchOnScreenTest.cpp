// SPDX-License-Identifier: GPL-3.0-or-later
// The presets panel's search over the product's main screen, driven by the platform's scripted
// keys as the desktop program's keyboard drives it: Ctrl + F opens the panel with the focus in the
// field, typed letters filter (and play no notes), the arrows move through the results, Return
// loads the selected preset, Escape clears and then leaves the field. Snapshots of the panel with
// the field empty and with results at the two desktop sizes that matter most.

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "Bundle.h"
#include "MainScreenRig.h"
#include "ZVPresetPanel.h"
#include "ZVPresetPanelLists.h"
#include "ZVPresetSearchField.h"
#include "ZVPresetTableViewManager.h"
#include "gpu/Image.h"
#include "ui/canvas/Compositor.h"
#include "ui/gestures/TouchDriver.h"
#include "ui/keys/KeyboardDriver.h"

using platform::ui::KeyModifier;
using platform::ui::KeyRoute;

namespace {

struct SearchScreen {
    platform::ui::TouchDriver driver;  // its clock runs the fades
    MainScreenRig rig;
    ZVCorvanViewController& screen;
    platform::ui::KeyboardDriver keys;
    std::shared_ptr<ZVPresetTableViewManager> library;
    std::shared_ptr<ZVPresetPanel> panel;
    bool ready = false;

    SearchScreen(double width, double height) : rig(CORVAN_BUILD_RESOURCES, height, width), screen(*rig.screen) {
        platform::MainQueue::shared().setMainThread();
        if (!rig.setUp()) return;
        screen.becomeFirstResponder();
        auto link = std::dynamic_pointer_cast<ZVPresetPanelLibraryLink>(screen.parts().presetsTable);
        library = link ? std::dynamic_pointer_cast<ZVPresetTableViewManager>(link->library()) : nullptr;
        panel = std::dynamic_pointer_cast<ZVPresetPanel>(screen.parts().presetPanel);
        const std::filesystem::path presets = screen.engine()->bundle()->presetsPath("");
        for (const char* rel :
             {"AAA FIRST/CRYSTAL ONE", "AAA FIRST/OTHER", "BBB SECOND/CRYSTAL TWO", "BBB SECOND/CRYSTALLINE"}) {
            const std::filesystem::path path = presets / (std::string(rel) + ".crvp");
            std::filesystem::create_directories(path.parent_path());
            std::ofstream(path) << "";
        }
        ready = library && panel;
    }
    void settle() {
        driver.advance(0.5);
        platform::MainQueue::shared().runUntilIdle();
        screen.view()->layoutIfNeeded();
        platform::MainQueue::shared().runUntilIdle();
    }
    ZVPresetSearchTextField& field() { return *panel->views().searchField->textField(); }
    KeyRoute type(const std::string& text) {
        KeyRoute route = KeyRoute::unhandled;
        for (char c : text) route = keys.pressKey(std::string(1, c));
        return route;
    }
    bool anyNoteSounding() const {
        for (int i = 0; i < ZVCorvanViewController::kKeyNoteCount; ++i)
            if (screen.keyNoteSounding(i) >= 0) return true;
        return false;
    }
    void snapshot(const std::string& file) {
        auto image = platform::ui::renderView(*screen.view());
        ASSERT_TRUE(image);
        for (size_t k = 3; k < image->pixels.size(); k += 4) image->pixels[k] = 255;
        const std::string path = std::string(PRESET_PANEL_SNAPSHOT_DIR) + "/" + file;
        EXPECT_TRUE(platform::gpu::writePNG(path, *image));
        std::printf("snapshot: %s\n", path.c_str());
    }
};

}  // namespace

TEST(PresetSearchOnScreen, CtrlFTypingArrowsAndReturnLoadThePresetAndEscapeClearsThenLeaves) {
    SearchScreen s(1280, 800);
    ASSERT_TRUE(s.ready);
    ASSERT_FALSE(s.screen.presetsShown());

    // Ctrl + F opens the closed panel with the focus in the field; the screen forwards keys to it.
    EXPECT_EQ(s.keys.pressKey("f", KeyModifier::command), KeyRoute::command);
    s.settle();
    EXPECT_TRUE(s.screen.presetsShown());
    EXPECT_TRUE(s.field().isFirstResponder());
    EXPECT_EQ(s.screen.focusedTextInput(), &s.field());

    // "crYstal" types into the field (y, s, t, a and l are note keys, c lowers the velocity) and
    // finds three presets in two banks, whatever the case; the results take the lists' place.
    s.type("cr");
    s.keys.pressKey("y", KeyModifier::shift);
    s.type("stal");
    EXPECT_EQ(s.field().text(), "crYstal");
    EXPECT_FALSE(s.anyNoteSounding());
    ASSERT_EQ(s.library->searchResults(),
              (std::vector<ZVPresetTableViewManager::SearchResult>{
                  {"AAA FIRST", "CRYSTAL ONE"}, {"BBB SECOND", "CRYSTAL TWO"}, {"BBB SECOND", "CRYSTALLINE"}}));
    EXPECT_FALSE(s.panel->views().searchTable->isHidden());
    EXPECT_TRUE(s.panel->views().bankPresetListsContainer->isHidden());
    EXPECT_EQ(s.panel->views().searchTable->numberOfRowsInSection(0), 3u);

    // Down twice, past the end once, up once: the second result.
    for (const char* arrow : {platform::ui::kKeyInputDownArrow, platform::ui::kKeyInputDownArrow,
                              platform::ui::kKeyInputDownArrow, platform::ui::kKeyInputUpArrow})
        EXPECT_EQ(s.keys.pressKey(arrow), KeyRoute::command) << arrow;
    EXPECT_EQ(s.library->selectedSearchRow(), std::optional<size_t>(1));
    auto selected = s.panel->views().searchTable->indexPathForSelectedRow();
    ASSERT_TRUE(selected);
    EXPECT_EQ(selected->row, 1u);

    // Return loads it and gives the keys back to the keyboard.
    EXPECT_EQ(s.keys.pressKey(platform::ui::kKeyInputReturn), KeyRoute::typed);
    s.settle();
    EXPECT_EQ(s.library->currentBank(), "BBB SECOND");
    EXPECT_EQ(s.library->currentPreset(), "CRYSTAL TWO");
    EXPECT_FALSE(s.field().isFirstResponder());
    EXPECT_EQ(s.screen.focusedTextInput(), nullptr);

    // Back in: the query stands. Escape clears it and the lists come back with the loaded preset's
    // bank; a second Escape leaves the field; a third is the screen's again and closes the panel.
    EXPECT_EQ(s.keys.pressKey("f", KeyModifier::command), KeyRoute::command);
    EXPECT_TRUE(s.field().isFirstResponder());
    EXPECT_EQ(s.field().text(), "crYstal");
    EXPECT_EQ(s.keys.pressKey(platform::ui::kKeyInputEscape), KeyRoute::command);
    s.settle();
    EXPECT_EQ(s.field().text(), "");
    EXPECT_TRUE(s.field().isFirstResponder());
    EXPECT_TRUE(s.panel->views().searchTable->isHidden());
    EXPECT_FALSE(s.panel->views().bankPresetListsContainer->isHidden());
    EXPECT_EQ(s.library->selectedBank(), "BBB SECOND");
    EXPECT_EQ(s.keys.pressKey(platform::ui::kKeyInputEscape), KeyRoute::command);
    EXPECT_FALSE(s.field().isFirstResponder());
    EXPECT_TRUE(s.screen.presetsShown());
    s.keys.pressKey(platform::ui::kKeyInputEscape);
    s.settle();
    EXPECT_FALSE(s.screen.presetsShown());
}

TEST(PresetSearchOnScreen, LettersTypedIntoTheFieldPlayNoNotesAndMoveNeitherOctaveNorVelocity) {
    SearchScreen s(1280, 800);
    ASSERT_TRUE(s.ready);
    const int octave = s.screen.typingKeyboardOctave(), velocity = s.screen.typingKeyboardVelocity();
    s.keys.pressKey("f", KeyModifier::command);
    s.settle();
    ASSERT_TRUE(s.field().isFirstResponder());

    // Every note key held down while the field has the focus: none sounds. z, x, c and v (the
    // octave and velocity keys, commands of the screen) type their letters at the end like the
    // others; Tab and the space bar neither hold nor tap.
    const std::string noteKeys = "awsedftgyhujkolp;'";
    for (char c : noteKeys) s.keys.keyDown(platform::ui::Key::forInput(std::string(1, c)));
    EXPECT_FALSE(s.anyNoteSounding());
    for (char c : noteKeys) s.keys.keyUp(platform::ui::Key::forInput(std::string(1, c)));
    s.type("zxcv ");
    EXPECT_EQ(s.field().text(), noteKeys + "zxcv ");
    EXPECT_EQ(s.screen.typingKeyboardOctave(), octave);
    EXPECT_EQ(s.screen.typingKeyboardVelocity(), velocity);
    EXPECT_FALSE(s.screen.engine()->isHold());
    s.keys.pressKey(platform::ui::kKeyInputTab);
    EXPECT_FALSE(s.screen.engine()->isHold());
    // The query the forwarded letters made is the field's whole text.
    EXPECT_EQ(s.library->searchQuery(), s.field().text());

    // Out of the field the same key plays its note again.
    s.keys.pressKey(platform::ui::kKeyInputEscape);
    s.keys.pressKey(platform::ui::kKeyInputEscape);
    ASSERT_FALSE(s.field().isFirstResponder());
    s.keys.keyDown(platform::ui::Key::forInput("a"));
    EXPECT_GE(s.screen.keyNoteSounding(0), 0);
    s.keys.keyUp(platform::ui::Key::forInput("a"));
    EXPECT_EQ(s.screen.keyNoteSounding(0), -1);
}

TEST(PresetSearchOnScreen, TheFieldSitsInThePanelsTopRowAtDesktopSizesBesideTheNamesAndAboveTheKeys) {
    for (const auto& [width, height] : {std::pair{1920.0, 1080.0}, std::pair{1280.0, 800.0}, std::pair{800.0, 600.0}}) {
        const std::string size = std::to_string(int(width)) + "x" + std::to_string(int(height));
        SCOPED_TRACE(size);
        SearchScreen s(width, height);
        ASSERT_TRUE(s.ready);
        s.screen.showPresets();
        s.settle();
        auto& v = s.panel->views();
        const platform::ui::Rect field = v.searchField->frame();
        const platform::ui::Rect names = v.presetNameLabel->frame();
        const platform::ui::Rect describe = v.descriptionButton->frame();
        const platform::ui::Rect presetNew = v.presetNewButton->frame();
        EXPECT_FALSE(v.searchField->isHidden());
        EXPECT_GE(field.width, 120);
        EXPECT_DOUBLE_EQ(field.minY() + field.height / 2, names.minY() + names.height / 2);
        EXPECT_EQ(field.height, ZVPresetPanel::kSearchFieldHeight);
        EXPECT_LE(names.maxX(), field.minX());
        EXPECT_LE(field.maxX(), describe.minX());
        // Clear of the keys: above their column, lined up with it, or beside them when they
        // start in the top row.
        if (presetNew.minY() >= field.maxY()) {
            EXPECT_EQ(field.minX(), presetNew.minX());
            EXPECT_EQ(field.maxX(), presetNew.maxX());
        } else
            EXPECT_LE(field.maxX(), presetNew.minX());
        // The results have the lists' place.
        s.library->setSearchQuery("crystal");
        s.screen.view()->layoutIfNeeded();
        const platform::ui::Rect results = v.searchTable->frame();
        const platform::ui::Rect lists = v.bankPresetListsContainer->frame();
        EXPECT_EQ(results.minY(), lists.minY());
        EXPECT_EQ(results.height, lists.height);
        EXPECT_EQ(results.width, v.bankTable->frame().width + v.presetTable->frame().width);
        EXPECT_TRUE(v.searchEmptyLabel->isHidden());
        // A query that finds nothing says so where the results would be.
        s.library->setSearchQuery("no such preset");
        s.screen.view()->layoutIfNeeded();
        EXPECT_FALSE(v.searchTable->isHidden());
        EXPECT_FALSE(v.searchEmptyLabel->isHidden());
        EXPECT_TRUE(results.contains({v.searchEmptyLabel->frame().minX(), v.searchEmptyLabel->frame().minY()}));
        if (width >= 1280) {
            s.library->setSearchQuery("");
            s.keys.pressKey("f", KeyModifier::command);
            s.settle();
            s.snapshot("presets-search-empty-" + size + ".png");
            s.type("crystal");
            s.keys.pressKey(platform::ui::kKeyInputDownArrow);
            s.settle();
            s.snapshot("presets-search-results-" + size + ".png");
        }
    }
}
