// SPDX-License-Identifier: GPL-3.0-or-later
// The preset library's search by name over a temporary library: which presets a query finds across
// the banks and in what order, the results list with its selection, loading the selected result
// as a click on its row would, and clearing the query.

#include "PresetEditFixture.h"
#include "ZVPresetSearchResultCell.h"

using namespace presetedit;

namespace {

using Results = std::vector<Library::SearchResult>;

}  // namespace

class PresetSearch : public PresetEdit {
protected:
    void SetUp() override {
        PresetEdit::SetUp();
        putPresets("", {"INIT", "SUB PAD"});
        putPresets("ARPEGGIO", {"ARPEGGIATED PLUCK", "SLOW BELLS", "pad echo"});
        putPresets("PADS", {"GLASS PAD", "WARM STRINGS", "ÉCLAT"});
        put("ARPEGGIO/.order.txt", "SLOW BELLS\npad echo\nARPEGGIATED PLUCK\n");
    }
};

TEST_F(PresetSearch, AQueryFindsNamesHoldingItInAnyCaseAcrossEveryBank) {
    for (bool sliding : {false, true}) {
        SCOPED_TRACE(sliding ? "sliding lists" : "side by side");
        auto library = makeLibrary(sliding);
        const struct {
            const char* query;
            Results expected;
        } cases[] = {
            // Banks in the lists' order, each bank's presets in its own order (the order file's).
            {"pad", {{"", "SUB PAD"}, {"ARPEGGIO", "pad echo"}, {"PADS", "GLASS PAD"}}},
            {"PAD", {{"", "SUB PAD"}, {"ARPEGGIO", "pad echo"}, {"PADS", "GLASS PAD"}}},
            {"  Pad\t", {{"", "SUB PAD"}, {"ARPEGGIO", "pad echo"}, {"PADS", "GLASS PAD"}}},
            {"l",
             {{"ARPEGGIO", "SLOW BELLS"}, {"ARPEGGIO", "ARPEGGIATED PLUCK"}, {"PADS", "ÉCLAT"}, {"PADS", "GLASS PAD"}}},
            // Inside a word, across a blank, and a folded accented capital.
            {"peggiated pl", {{"ARPEGGIO", "ARPEGGIATED PLUCK"}}},
            {"éclat", {{"PADS", "ÉCLAT"}}},
            {"init", {{"", "INIT"}}},
            // Names only: a bank's name finds nothing of its own, nor does the back row.
            {"pads", {}},
            {"back", {}},
            {"no such preset", {}},
            {"", {}},
            {"   ", {}},
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string("query \"") + c.query + "\"");
            EXPECT_EQ(library->searchPresets(c.query), c.expected);
        }
    }
}

TEST_F(PresetSearch, TheResultsListShowsEachMatchWithItsBankAndTheLoadedPresetStaysAfterClearing) {
    auto library = makeLibrary();
    auto results = std::make_shared<platform::ui::TableView>(platform::ui::Rect{{0, 0}, 700, 440});
    lists->addSubview(results);
    auto field = std::make_shared<platform::ui::TextField>();
    panel->addSubview(field);
    library->setSearchTable(results);
    library->setSearchField(field);
    int changes = 0;
    library->setSearchChanged([&] { ++changes; });
    library->setSearchBankColumnWidth(300);
    library->reload();
    run();

    // Typing runs the query: the field's changes reach the library by its notification.
    EXPECT_FALSE(library->searching());
    ASSERT_TRUE(field->becomeFirstResponder());
    EXPECT_EQ(controller->focus, Names{"field"});
    field->insertText("Pa");
    field->insertText("d");
    EXPECT_TRUE(library->searching());
    EXPECT_EQ(library->searchQuery(), "Pad");
    EXPECT_EQ(changes, 2);
    ASSERT_EQ(results->numberOfRowsInSection(0), 3u);
    Names rows;
    for (size_t row = 0; row < 3; ++row) {
        auto cell = std::dynamic_pointer_cast<ZVPresetSearchResultCell>(
            results->dataSource()->cellForRowAtIndexPath(*results, IndexPath::forRow(row)));
        ASSERT_TRUE(cell);
        EXPECT_EQ(cell->bankColumnWidth(), 300);
        rows.push_back(cell->bankLabel()->text() + "|" + cell->textLabel()->text());
    }
    EXPECT_EQ(rows, (Names{"(UNCATEGORIZED)|SUB PAD", "ARPEGGIO|PAD ECHO", "PADS|GLASS PAD"}));
    EXPECT_FALSE(library->canEditRowAtIndexPath(*results, IndexPath::forRow(0)));

    // The first result is selected; the steps stop at both ends.
    EXPECT_EQ(library->selectedSearchRow(), std::optional<size_t>(0));
    EXPECT_EQ(selectedRow(*results), std::optional<size_t>(0));
    for (const auto& [step, row] :
         std::vector<std::pair<int, size_t>>{{-1, 0}, {1, 1}, {1, 2}, {1, 2}, {-1, 1}, {5, 2}}) {
        library->stepSearchSelection(step);
        EXPECT_EQ(library->selectedSearchRow(), std::optional<size_t>(row)) << "step " << step;
        EXPECT_EQ(selectedRow(*results), std::optional<size_t>(row));
    }

    // Return loads the selected one as a click on its row in the lists: announced, loaded in a
    // later pass, made current; the field lets the keys go and keeps its query.
    posted.clear();
    controller->loads.clear();
    EXPECT_TRUE(field->pressReturn());
    EXPECT_EQ(posted, Names{ZVPresetSelectedNotification});
    run();
    EXPECT_EQ(controller->loads, Names{"PADS|GLASS PAD"});
    EXPECT_EQ(library->currentBank(), "PADS");
    EXPECT_EQ(library->currentPreset(), "GLASS PAD");
    EXPECT_FALSE(field->isFirstResponder());
    EXPECT_EQ(controller->focus, (Names{"field", "none"}));
    EXPECT_EQ(field->text(), "Pad");

    // A click on a result selects and loads that one, and gives the keys back too.
    ASSERT_TRUE(field->becomeFirstResponder());
    controller->loads.clear();
    results->tapRowAtIndexPath(IndexPath::forRow(0));
    EXPECT_FALSE(field->isFirstResponder());
    EXPECT_EQ(library->selectedSearchRow(), std::optional<size_t>(0));
    EXPECT_EQ(selectedRow(*results), std::optional<size_t>(0));
    run();
    EXPECT_EQ(controller->loads, Names{"|SUB PAD"});
    EXPECT_EQ(library->currentPreset(), "SUB PAD");

    // A query that finds nothing: no row to select or load.
    ASSERT_TRUE(field->becomeFirstResponder());
    field->insertText("zzz");
    EXPECT_TRUE(library->searching());
    EXPECT_EQ(results->numberOfRowsInSection(0), 0u);
    EXPECT_FALSE(library->selectedSearchRow());
    library->stepSearchSelection(1);
    controller->loads.clear();
    EXPECT_FALSE(library->loadSelectedSearchResult());
    field->pressReturn();
    run();
    EXPECT_TRUE(controller->loads.empty());
    EXPECT_TRUE(field->isFirstResponder());

    // Escape clears the query (the lists come back, showing the loaded preset's bank), then
    // leaves the field.
    library->escapeSearch();
    EXPECT_EQ(field->text(), "");
    EXPECT_FALSE(library->searching());
    EXPECT_TRUE(library->searchResults().empty());
    EXPECT_TRUE(field->isFirstResponder());
    run();
    EXPECT_EQ(library->selectedBank(), "");
    EXPECT_EQ(selectedRow(*presetTable), std::optional<size_t>(1));  // INIT, SUB PAD
    library->escapeSearch();
    EXPECT_FALSE(field->isFirstResponder());
}

TEST_F(PresetSearch, ResultsFollowTheFoldersWhenTheLibraryRescans) {
    auto library = makeLibrary();
    library->setSearchQuery("bell");
    EXPECT_EQ(library->searchResults(), (Results{{"ARPEGGIO", "SLOW BELLS"}}));
    putPresets("PADS", {"BELL PAD"});
    library->reload();
    EXPECT_EQ(library->searchResults(), (Results{{"ARPEGGIO", "SLOW BELLS"}, {"PADS", "BELL PAD"}}));
}
