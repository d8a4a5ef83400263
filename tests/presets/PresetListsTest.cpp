// SPDX-License-Identifier: GPL-3.0-or-later
// The preset library's two lists over a temporary library: the rows and their numbers, choosing
// a bank or a preset, the selection in step with the current bank and preset, the labels, the
// delete buttons, the description shown and edited, the phone's sliding lists, and the answer to
// a restored state.

#include "PresetEditFixture.h"
#include "ZVDevice.h"
#include "ui/text/AttributedString.h"
#include "ui/text/Label.h"

using namespace presetedit;

namespace {

// What the rows show: "ordinal|text" for each row of the list.
Names listsTestRows(platform::ui::TableView& table) {
    Names out;
    table.reloadData();
    for (size_t row = 0; row < table.numberOfRowsInSection(0); ++row) {
        auto cell = table.dataSource()->cellForRowAtIndexPath(table, IndexPath::forRow(row));
        out.push_back(cell->detailTextLabel()->text() + "|" + cell->textLabel()->text());
    }
    return out;
}

}  // namespace

TEST_F(PresetEdit, RowsNumberThePresetsFromOneAndTheBackRowNot) {
    putPresets("", {"INIT"});
    putPresets("bank", {"b", "a"});
    for (bool sliding : {false, true}) {
        SCOPED_TRACE(sliding ? "sliding lists" : "side by side");
        auto library = makeLibrary(sliding);
        EXPECT_EQ(listsTestRows(*bankTable), (Names{"|(UNCATEGORIZED)", "|BANK"}));
        library->selectBank(1);
        EXPECT_EQ(listsTestRows(*presetTable),
                  sliding ? (Names{"|\u2B05\uFE0E (BACK)", "1|A", "2|B"}) : (Names{"1|A", "2|B"}));
        platform::ui::TableView stranger;
        stranger.setTag(5);
        EXPECT_EQ(library->numberOfRowsInSection(stranger, 0), 0u);
    }
}

TEST_F(PresetEdit, ChoosingAPresetAnnouncesItThenLoadsItFromTheShownBank) {
    savePreset("A", "ONE", "about%20one%25");
    savePreset("B", "TWO", "about two");
    auto library = makeLibrary();
    library->reload();
    run();
    bankTable->tapRowAtIndexPath(IndexPath::forRow(0));
    run();
    EXPECT_EQ(library->selectedBank(), "A");
    EXPECT_EQ(library->currentBank(), "");
    posted.clear();
    controller->loads.clear();
    presetTable->tapRowAtIndexPath(IndexPath::forRow(0));
    // Announced at once, loaded in a later pass.
    EXPECT_EQ(posted, Names{ZVPresetSelectedNotification});
    EXPECT_TRUE(controller->loads.empty());
    EXPECT_EQ(rearrangeCancels, 2);
    run();
    EXPECT_EQ(controller->loads, Names{"A|ONE"});
    EXPECT_EQ(posted, (Names{ZVPresetSelectedNotification, ZVCurrentBankChangedNotification}));
    EXPECT_EQ(library->currentBank(), "A");
    EXPECT_EQ(library->currentPreset(), "ONE");
    EXPECT_EQ(selectedRow(*presetTable), 0u);
    // Labels and description; escapes decoded.
    EXPECT_EQ(bankLabel->text(), "A");
    EXPECT_EQ(presetLabel->text(), "ONE");
    EXPECT_EQ(description->text(), "about one%");
    const double width = platform::ui::measureText(platform::ui::AttributedString("A"), bankLabel->font(),
                                                   platform::ui::ParagraphStyle{}, 0, 1e6)
                             .width;
    EXPECT_DOUBLE_EQ(bankNameWidth->constant(), width + 10);
    EXPECT_TRUE(deletePresetButton->isEnabled());
    EXPECT_EQ(deletePresetButton->alpha(), 1.0);

    // Another bank: the preset list goes to its top and selects nothing; back to the current
    // bank, the current preset's row is selected again.
    presetTable->setContentOffset({0, 30});
    bankTable->tapRowAtIndexPath(IndexPath::forRow(1));
    run();
    EXPECT_EQ(presetTable->contentOffset().y, 0);
    EXPECT_EQ(selectedRow(*presetTable), std::nullopt);
    EXPECT_FALSE(deletePresetButton->isEnabled());
    EXPECT_EQ(deletePresetButton->alpha(), 0.5);
    bankTable->tapRowAtIndexPath(IndexPath::forRow(0));
    run();
    EXPECT_EQ(selectedRow(*presetTable), 0u);
    // The selected bank again, side by side: nothing happens.
    posted.clear();
    bankTable->tapRowAtIndexPath(IndexPath::forRow(0));
    run();
    EXPECT_TRUE(posted.empty());
}

TEST_F(PresetEdit, DescriptionEditsGoIntoTheCurrentPresetWhicheverBankIsShown) {
    savePreset("A", "ONE", "about one");
    savePreset("B", "TWO", "about two");
    auto library = makeLibrary();
    library->reload();
    library->setCurrentBank("A");
    library->updateCurrentPreset("ONE");
    library->selectBank(1);  // B shown
    run();
    placeholderCalls.clear();
    ASSERT_TRUE(description->becomeFirstResponder());
    EXPECT_TRUE(library->editingDescription());
    ASSERT_TRUE(description->insertText("  \n new 100% text \n"));
    ASSERT_TRUE(description->endEditing(false));
    EXPECT_FALSE(library->editingDescription());
    EXPECT_EQ(placeholderCalls, (std::vector<bool>{true, true, false}));
    EXPECT_EQ(controller->focus, Names{"none"});
    const std::string stored = controller->engine()->readDescription((presets / "A/ONE.crvp").string());
    EXPECT_NE(stored.find("new"), std::string::npos);
    library->updateDescriptionView(stored);
    EXPECT_EQ(description->text(), "about one  \n new 100% text");
    EXPECT_EQ(controller->engine()->readDescription((presets / "B/TWO.crvp").string()), "about two");

    // Choosing a row ends an edit first, which stores it.
    ASSERT_TRUE(description->becomeFirstResponder());
    ASSERT_TRUE(description->insertText("!"));
    bankTable->tapRowAtIndexPath(IndexPath::forRow(0));
    run();
    EXPECT_FALSE(description->isEditing());
    library->updateDescriptionView(controller->engine()->readDescription((presets / "A/ONE.crvp").string()));
    EXPECT_EQ(description->text(), "about one  \n new 100% text!");
}

TEST_F(PresetEdit, PhoneListsSlideBetweenBanksAndPresets) {
    putPresets("A", {"ONE", "TWO"});
    lists->setFrame({{0, 100}, 700, 440});
    auto library = makeLibrary(true);
    library->reload();
    run();
    bankTable->tapRowAtIndexPath(IndexPath::forRow(0));
    run();
    EXPECT_EQ(lists->frame().origin.x, -300);
    // The same bank again slides again (to where it is: nothing moves).
    posted.clear();
    bankTable->tapRowAtIndexPath(IndexPath::forRow(0));
    EXPECT_EQ(posted, Names{ZVBankSelectedNotification});
    // The back row loads nothing and slides the banks back.
    controller->loads.clear();
    presetTable->tapRowAtIndexPath(IndexPath::forRow(0));
    run();
    EXPECT_EQ(lists->frame().origin.x, 0);
    EXPECT_TRUE(controller->loads.empty());
    presetTable->tapRowAtIndexPath(IndexPath::forRow(1));
    run();
    EXPECT_EQ(controller->loads, Names{"A|ONE"});

    // Side by side the lists never move.
    auto desk = makeLibrary(false);
    desk->ensurePresetsAreVisible();
    EXPECT_EQ(lists->frame().origin.x, 0);
}

TEST_F(PresetEdit, ARestoredStateShowsItsNamesAndDescriptionAndSelectsItsRow) {
    putPresets("A", {"ONE", "TWO"});
    putPresets("B", {"THREE"});
    for (bool sliding : {false, true}) {
        SCOPED_TRACE(sliding ? "sliding lists" : "side by side");
        auto library = makeLibrary(sliding);
        library->reload();
        run();
        presetTable->setEditing(false);
        controller->notificationCenter()->post(
            ZVSavedStateRestoredNotification, {},
            {{"description", std::string("restored%21")}, {"bank", std::string("A")}, {"name", std::string("TWO")}});
        run();
        EXPECT_EQ(library->selectedBank(), "A");
        EXPECT_EQ(library->currentBank(), "A");
        EXPECT_EQ(library->currentPreset(), "TWO");
        EXPECT_EQ(bankLabel->text(), "A");
        EXPECT_EQ(presetLabel->text(), "TWO");
        EXPECT_EQ(description->text(), "restored!");
        EXPECT_EQ(selectedRow(*bankTable), 0u);
        EXPECT_EQ(selectedRow(*presetTable), sliding ? 2u : 1u);
        EXPECT_TRUE(deleteBankButton->isEnabled());
        EXPECT_TRUE(deletePresetButton->isEnabled());
        EXPECT_EQ(lists->frame().origin.x, sliding ? -300 : 0);

        // A bank that leads out of the library is not taken: no current preset, nothing to delete.
        controller->notificationCenter()->post(
            ZVSavedStateRestoredNotification, {},
            {{"description", std::string()}, {"bank", std::string("../A")}, {"name", std::string("ONE")}});
        run();
        EXPECT_EQ(library->currentBank(), "A");
        EXPECT_EQ(library->currentPreset(), "");
        EXPECT_EQ(presetLabel->text(), "");
        EXPECT_FALSE(deletePresetButton->isEnabled());
        library->deletePreset();
        EXPECT_EQ(alert(), nullptr);
        lists->setFrame({{0, 100}, 700, 440});
    }
}

TEST(PresetListsAdaptiveCell, OnlyTheSmallPhoneInPortraitWidensTheText) {
    struct Case {
        ZVDeviceType type;
        CGSize screen;
        bool widened;
    };
    const std::vector<Case> cases = {
        {3, CGSize{320, 568}, true},
        {3, CGSize{568, 320}, false},
        {4, CGSize{375, 667}, false},
        {ZVDeviceTypes::Mac, CGSize{1024, 768}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        ZVDeviceFacts facts;
        facts.deviceType = c.type;
        facts.screenBounds = c.screen;
        ZVDevice::setFacts(facts);
        ZVDevice::setType(c.type);
        UITableViewCellAdaptive cell;
        platform::ui::TableViewCell plain;
        for (platform::ui::TableViewCell* each : {static_cast<platform::ui::TableViewCell*>(&cell), &plain}) {
            each->setFrame({{0, 0}, 300, 44});
            each->layoutSubviews();
        }
        const platform::ui::Rect text = cell.textLabel()->frame();
        if (c.widened) {
            EXPECT_EQ(text.origin.x, 6);
            EXPECT_EQ(text.origin.y, 0);
            EXPECT_EQ(text.width, 288);
            EXPECT_EQ(text.height, 44);
        } else {
            EXPECT_EQ(text.origin.x, plain.textLabel()->frame().origin.x);
            EXPECT_EQ(text.width, plain.textLabel()->frame().width);
        }
    }
    ZVDevice::setFacts(ZVDeviceFacts{});
}
