// SPDX-License-Identifier: GPL-3.0-or-later
// The preset library's edits over a temporary library: every dialog's texts and flow, the swipe
// actions, the protection of the root bank's INIT, "TUTORIAL" and the presets folder itself,
// typed names confined to the library, and undo and redo of renaming and deleting presets.

#include <sys/stat.h>

#include "PresetEditFixture.h"

using namespace presetedit;
using platform::ui::AlertActionStyle;

namespace {

// A null configuration gives the same empty list as one without actions, so a caller that cares
// about the difference checks the pointer first.
std::vector<std::string> editTestTitles(const platform::ui::SwipeActionsConfiguration* configuration) {
    std::vector<std::string> out;
    if (configuration)
        for (const auto& action : configuration->actions()) out.push_back(action->title());
    return out;
}

const std::string kEditShare = "\u2350", kEditEdit = "\u270E", kEditDelete = "\u2716\uFE0E";

}  // namespace

// ---- saving

TEST_F(PresetEdit, SaveDialogOffersTheEnginesPresetNameAndRefusesBadNames) {
    // An empty folder is enough to make a bank. TUTORIAL stays empty here, so the refusal of a
    // factory name below has to come from the name and not from a file already there.
    fs::create_directories(presets / "TUTORIAL");
    putPresets("", {"INIT"});
    putPresets("BANK", {"KEEP"});
    auto library = makeLibrary();
    library->reload();
    controller->engine()->setCurrentPresetName("warm pad");

    struct Case {
        const char* label;
        std::string bank;
        std::string typed;
        std::string title;  // of the alert that answers "Save"
    };
    // Typed names lose quotes, slashes and outer blanks before they are judged. The first case is
    // left with nothing, " init " becomes INIT, and "./." becomes "..", which as a path would be
    // the parent folder. The 300 bytes are more than the 255 that common file systems allow in one
    // file name.
    const std::vector<Case> cases = {
        {"blanks, quotes and slashes only", "BANK", " \"/ \n\"", "Presets can't have empty names."},
        {"init in lower case in the root bank", "", " init ", "The INIT preset can't be replaced."},
        {"a factory tutorial name", "TUTORIAL", "signal flow part 2", "The factory tutorial presets can't be replaced."},
        {"a dot", "BANK", ".", "The patch couldn't be saved, please use another name."},
        {"two dots made of a slashed path", "BANK", "./.", "The patch couldn't be saved, please use another name."},
        {"300 bytes", "BANK", std::string(300, 'x'), "The patch couldn't be saved, please use another name."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const Names before = tree();
        // selectBank takes a position in the bank list. A name that is not found would give the
        // position past the end, which the ASSERT below turns into a clear failure.
        library->selectBank(static_cast<long>(std::find(library->banks().begin(), library->banks().end(), c.bank) -
                                              library->banks().begin()));
        ASSERT_EQ(library->selectedBank(), c.bank);
        library->savePreset();
        ASSERT_EQ(alertTitle(), "Save the active patch as?");
        // The engine's name is offered in upper case in every round, so a refused name from the
        // round before has not stuck.
        EXPECT_EQ(fieldText(), "WARM PAD");
        EXPECT_EQ(alert()->textField()->keyboardType, platform::ui::KeyboardType::asciiCapable);
        EXPECT_EQ(alert()->actionTitles(), (Names{"Cancel", "Save"}));
        EXPECT_EQ(alert()->actions()[0].style, AlertActionStyle::cancel);
        ASSERT_TRUE(tap("Save", c.typed));
        EXPECT_EQ(alertTitle(), c.title);
        // A refusal comes either as an alert of its own with a single "Ok" or as the save dialog
        // under a new title. Both ways must end at a field that still holds the typed text, which
        // is checked after this branch.
        if (alert() && alert()->actionTitles() == Names{"Ok"}) {
            // "Ok" brings the save dialog back with the text as typed.
            ASSERT_TRUE(tap("Ok"));
            EXPECT_EQ(alertTitle(), "Save the active patch as?");
        }
        EXPECT_EQ(fieldText(), c.typed);
        ASSERT_TRUE(tap("Cancel"));
        EXPECT_EQ(alert(), nullptr);
        EXPECT_EQ(tree(), before);
    }
}

// Saving goes to the bank on show, not to the current one, and then makes it current in the
// library and the engine alike. The typed name is trimmed, loses its quotes and slash and is put
// in upper case: "  new "sound"/x " becomes NEW SOUNDX, which sorts before TWO and so takes row 0.
TEST_F(PresetEdit, SavingWritesIntoTheShownBankWhichBecomesCurrent) {
    putPresets("A", {"ONE"});
    putPresets("B", {"TWO"});
    auto library = makeLibrary();
    library->reload();
    library->selectBank(1);  // "B" shown, the root bank "" current
    // Cleared after the selection, so the last check sees the notifications of the save alone: one
    // for the changed current bank and none for a selected preset or bank.
    posted.clear();
    library->savePreset();
    ASSERT_TRUE(tap("Save", "  new \"sound\"/x "));
    EXPECT_EQ(alert(), nullptr);
    EXPECT_TRUE(fs::is_regular_file(presets / "B/NEW SOUNDX.crvp"));
    EXPECT_EQ(library->currentBank(), "B");
    EXPECT_EQ(library->currentPreset(), "NEW SOUNDX");
    EXPECT_EQ(controller->engine()->getCurrentBankName(), "B");
    EXPECT_EQ(list(*library, "B"), (Names{"NEW SOUNDX", "TWO"}));
    EXPECT_EQ(selectedRow(*presetTable), 0u);
    EXPECT_EQ(presetLabel->text(), "NEW SOUNDX");
    EXPECT_EQ(posted, Names{ZVCurrentBankChangedNotification});
}

TEST_F(PresetEdit, SavingOverAPresetAsksAndAFailedWriteRetitlesTheDialog) {
    putPresets("B", {"TWO"});
    auto library = makeLibrary();
    library->reload();
    // With no loose presets in the presets folder the root bank has no row, so position 0 is B.
    library->selectBank(0);
    library->savePreset();
    // The clash is found after the name is put in upper case, so "two" meets TWO. Cancelling the
    // question leads back to the save dialog with "two" as typed, not with the cleaned name.
    ASSERT_TRUE(tap("Save", "two"));
    EXPECT_EQ(alertTitle(), "Please confirm overwrite");
    EXPECT_EQ(alert()->message(), "Are you sure you want to overwrite the preset 'TWO'?");
    EXPECT_EQ(alert()->actionTitles(), (Names{"Cancel", "Overwrite"}));
    EXPECT_EQ(alert()->actions()[1].style, AlertActionStyle::destructive);
    ASSERT_TRUE(tap("Cancel"));
    EXPECT_EQ(alertTitle(), "Save the active patch as?");
    EXPECT_EQ(fieldText(), "two");
    EXPECT_EQ(readBytes(presets / "B/TWO.crvp"), "bytes of TWO");

    // No text is given, so this saves the "two" still in the field and shows that the returned
    // dialog works like the first one.
    ASSERT_TRUE(tap("Save"));
    ASSERT_TRUE(tap("Overwrite"));
    EXPECT_EQ(alert(), nullptr);
    // The placeholder bytes are gone because the controller wrote a real preset over them.
    EXPECT_NE(readBytes(presets / "B/TWO.crvp"), "bytes of TWO");
    EXPECT_EQ(library->currentPreset(), "TWO");

    // THREE is a free name, so no overwrite question comes between and the failed write is
    // answered directly. The save dialog stays usable under the error as its title, and the
    // current preset remains the last one that was really saved.
    controller->failSaves = true;
    library->savePreset();
    ASSERT_TRUE(tap("Save", "three"));
    EXPECT_EQ(alertTitle(), "The patch couldn't be saved, please use another name.");
    EXPECT_EQ(fieldText(), "three");
    EXPECT_EQ(alert()->actionTitles(), (Names{"Cancel", "Save"}));
    EXPECT_EQ(library->currentPreset(), "TWO");
    // Both buttons of a text dialog take the keyboard focus away first.
    EXPECT_FALSE(controller->focus.empty());
    EXPECT_EQ(controller->focus.back(), "none");
}

TEST_F(PresetEdit, NewPresetClearsTheCurrentNameAndDescription) {
    // A real preset is needed here, as its description has to be read back from the file when the
    // preset becomes current.
    savePreset("A", "ONE", "about one");
    auto library = makeLibrary();
    library->reload();
    library->setCurrentBank("A");
    library->updateCurrentPreset("ONE");
    EXPECT_EQ(description->text(), "about one");
    library->newPreset(nullptr);
    EXPECT_EQ(controller->newPresets, 1);
    EXPECT_EQ(library->currentPreset(), "");
    // A new preset clears the preset's name but leaves the current bank alone.
    EXPECT_EQ(controller->engine()->getCurrentBankName(), "A");
    EXPECT_EQ(controller->engine()->getCurrentPresetName(), "");
    EXPECT_EQ(description->text(), "");
    EXPECT_EQ(presetLabel->text(), "");
}

// ---- banks

TEST_F(PresetEdit, NewBankNamesStayOneFolderOfTheLibrary) {
    putPresets("EXISTING", {"X"});
    auto library = makeLibrary();
    library->reload();
    struct Case {
        const char* label;
        std::string typed;
        std::optional<std::string> made;  // none: nothing is made
    };
    // Slashes are removed rather than followed, so "../out" becomes the single folder name
    // "..OUT". What remains as ".", ".." or nothing is dropped: the dialog closes without a
    // message and the tree stays as it was. Other characters, such as the emoji and the percent
    // sign, pass unchanged.
    const std::vector<Case> cases = {
        {"slashes and quotes go", " my/\"bank\" ", "MYBANK"},
        {"a way out of the library", "../out", "..OUT"},
        {"two dots", "..", std::nullopt},
        {"one dot", " . ", std::nullopt},
        {"empty", "  ", std::nullopt},
        {"emoji and percent", "🎹 50%", "🎹 50%"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const Names before = tree();
        library->newBank(nullptr);
        ASSERT_EQ(alertTitle(), "Create bank");
        EXPECT_EQ(alert()->message(), "Please enter the name of the bank.");
        EXPECT_EQ(fieldText(), "");
        EXPECT_EQ(alert()->actionTitles(), (Names{"Cancel", "Create"}));
        ASSERT_TRUE(tap("Create", c.typed));
        EXPECT_EQ(alert(), nullptr);
        if (!c.made) {
            EXPECT_EQ(tree(), before);
            continue;
        }
        ASSERT_TRUE(fs::is_directory(presets / *c.made));
        // The mask keeps the nine permission bits, and 0700 means that the owner alone may read,
        // write and enter the bank's folder.
        struct stat st {};
        ASSERT_EQ(::stat((presets / *c.made).c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0700u);
        EXPECT_EQ(library->selectedBank(), *c.made);
        EXPECT_NE(std::find(library->banks().begin(), library->banks().end(), *c.made), library->banks().end());
    }
    EXPECT_FALSE(fs::exists(presets.parent_path() / "OUT"));

    library->newBank(nullptr);
    // The existing bank is found under the upper-case name, while the dialog that returns after
    // "Ok" still shows the lower-case text the user typed.
    ASSERT_TRUE(tap("Create", "existing"));
    EXPECT_EQ(alertTitle(), "Bank already exists");
    EXPECT_EQ(alert()->message(), "The bank 'EXISTING' already exists, please use another name.");
    ASSERT_TRUE(tap("Ok"));
    EXPECT_EQ(alertTitle(), "Create bank");
    EXPECT_EQ(fieldText(), "existing");
}

TEST_F(PresetEdit, RenamingABankMovesItsCurrentPresetAlongAndRefusesClashes) {
    savePreset("OLD", "ONE", "about one");
    putPresets("OTHER", {"X"});
    fs::create_directories(presets / "TUTORIAL");
    putPresets("", {"INIT"});
    auto library = makeLibrary();
    library->reload();
    library->setCurrentBank("OLD");
    library->updateCurrentPreset("ONE");
    // The root bank comes first and the others follow in alphabetical order. The row numbers below
    // rest on this: 0 is the root bank, 1 OLD, 3 TUTORIAL, and 4 is past the end.
    ASSERT_EQ(library->banks(), (Names{"", "OLD", "OTHER", "TUTORIAL"}));
    // The root bank and "TUTORIAL" are refused without a dialog.
    EXPECT_FALSE(library->swipeBankEdit(*bankTable, IndexPath::forRow(0)));
    EXPECT_FALSE(library->swipeBankEdit(*bankTable, IndexPath::forRow(3)));
    EXPECT_FALSE(library->swipeBankEdit(*bankTable, IndexPath::forRow(4)));
    EXPECT_EQ(alert(), nullptr);

    library->selectBank(1);
    // Editing is switched on by hand so that the later check can show that the rename ended it.
    bankTable->setEditing(true);
    ASSERT_TRUE(library->swipeBankEdit(*bankTable, IndexPath::forRow(1)));
    EXPECT_EQ(alertTitle(), "Rename the bank to?");
    EXPECT_EQ(fieldText(), "OLD");
    EXPECT_EQ(alert()->actionTitles(), (Names{"Cancel", "Rename"}));
    ASSERT_TRUE(tap("Rename", "other"));
    EXPECT_EQ(alertTitle(), "Bank already exists");
    EXPECT_EQ(alert()->message(), "The bank 'OTHER' already exists, please use another name.");
    ASSERT_TRUE(tap("Ok"));
    EXPECT_EQ(fieldText(), "other");
    // A slash would hide the bank inside another one: it goes.
    ASSERT_TRUE(tap("Rename", "other/new"));
    EXPECT_EQ(alert(), nullptr);
    EXPECT_FALSE(bankTable->isEditing());
    // The current preset moved with its folder: the library's current bank, the description and
    // the label must all follow the new name, or later work on the current preset would look in a
    // folder that no longer exists.
    EXPECT_TRUE(fs::is_regular_file(presets / "OTHERNEW/ONE.crvp"));
    EXPECT_FALSE(fs::exists(presets / "OTHER/new"));
    EXPECT_EQ(library->selectedBank(), "OTHERNEW");
    EXPECT_EQ(library->currentBank(), "OTHERNEW");
    EXPECT_EQ(library->currentPreset(), "ONE");
    EXPECT_EQ(description->text(), "about one");
    EXPECT_EQ(bankLabel->text(), "OTHERNEW");
}

// A swipe deletes at once when the bank holds nothing but its order file, and asks otherwise. The
// button asks in every case here, even for an empty bank. The count in the texts is of files at
// any depth other than the order file, so readme.txt and sub/deep.crvp each count as one preset.
TEST_F(PresetEdit, BankDeletionAsksUnlessOnlyTheOrderFileWouldGo) {
    putPresets("ONE", {"A"});
    putPresets("THREE", {"A", "B", "C"});
    fs::create_directories(presets / "EMPTY");
    put("ONLYORDER/.order.txt", "GONE\n");
    put("NOTES/readme.txt", "keep me");
    put("NESTED/sub/deep.crvp", "deep");
    struct Case {
        const char* label;
        std::string bank;
        bool swipe;
        bool sliding;
        std::string title, message, button;  // empty title: deleted at once
    };
    const std::vector<Case> cases = {
        {"swipe, only the order file", "ONLYORDER", true, false, "", "", ""},
        {"swipe, nothing at all", "EMPTY", true, true, "", "", ""},
        {"swipe, one preset", "ONE", true, false, "Bank contains presets",
         "Are you sure you want to delete the bank 'ONE', it contains 1 preset?", "Delete ONE with 1 preset"},
        {"swipe on the phone: the back row is no preset", "ONE", true, true, "Bank contains presets",
         "Are you sure you want to delete the bank 'ONE', it contains 1 preset?", "Delete ONE with 1 preset"},
        {"swipe, a file that is no preset", "NOTES", true, false, "Bank contains presets",
         "Are you sure you want to delete the bank 'NOTES', it contains 1 preset?", "Delete NOTES with 1 preset"},
        {"swipe, a file in a sub-folder", "NESTED", true, false, "Bank contains presets",
         "Are you sure you want to delete the bank 'NESTED', it contains 1 preset?", "Delete NESTED with 1 preset"},
        {"button, three presets", "THREE", false, false, "Please confirm deletion",
         "Are you sure you want to delete the bank 'THREE', it contains 3 presets?", "Delete THREE with 3 presets"},
        {"button, empty bank", "EMPTY", false, false, "Please confirm deletion",
         "Are you sure you want to delete the bank 'EMPTY'?", "Delete EMPTY with 0 presets"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // The first two cases really delete these banks, and the last one needs EMPTY again, so
        // both are put back before each round. The library is made after that, so its list matches
        // the folder.
        fs::create_directories(presets / "EMPTY");
        put("ONLYORDER/.order.txt", "GONE\n");
        auto library = makeLibrary(c.sliding);
        library->reload();
        const auto at = std::find(library->banks().begin(), library->banks().end(), c.bank) - library->banks().begin();
        const IndexPath row = IndexPath::forRow(static_cast<size_t>(at));
        if (c.swipe) {
            ASSERT_TRUE(library->swipeBankDelete(*bankTable, row));
        } else {
            // The button works on the bank on show, so a row is tapped first and the queued
            // selection is run before deleteBank. The swipe above names its row itself and needs
            // no selection.
            bankTable->tapRowAtIndexPath(row);
            run();
            ASSERT_EQ(selectedRow(*bankTable), static_cast<size_t>(at));
            EXPECT_TRUE(deleteBankButton->isEnabled());
            library->deleteBank();
        }
        run();
        if (c.title.empty()) {
            EXPECT_EQ(alert(), nullptr);
            EXPECT_FALSE(fs::exists(presets / c.bank));
            continue;
        }
        ASSERT_EQ(alertTitle(), c.title);
        EXPECT_EQ(alert()->message(), c.message);
        EXPECT_EQ(alert()->actionTitles(), (Names{"Cancel", c.button}));
        EXPECT_EQ(alert()->actions()[1].style, AlertActionStyle::destructive);
        ASSERT_TRUE(tap("Cancel"));
        EXPECT_TRUE(fs::exists(presets / c.bank));
    }

    // The deletion button deletes everything; the shown bank falls back to the root bank.
    auto library = makeLibrary();
    library->reload();
    bankTable->tapRowAtIndexPath(IndexPath::forRow(static_cast<size_t>(
        std::find(library->banks().begin(), library->banks().end(), "NOTES") - library->banks().begin())));
    run();
    library->deleteBank(nullptr);
    ASSERT_TRUE(tap("Delete NOTES with 1 preset"));
    EXPECT_FALSE(fs::exists(presets / "NOTES"));
    // No preset lies loose in the folder, so the root bank it falls back to has no list at all and
    // the preset table must show zero rows.
    EXPECT_EQ(library->selectedBank(), "");
    EXPECT_EQ(list(*library, ""), Names{"<no list>"});
    EXPECT_EQ(presetTable->numberOfRowsInSection(0), 0u);
}

TEST_F(PresetEdit, DeletionsGuardProtectedPlacesThemselves) {
    putPresets("", {"INIT", "MINE"});
    putPresets("TUTORIAL", {"SIGNAL FLOW PART 1", "LESSON"});
    putPresets("BANK", {"A"});
    fs::create_directories(presets.parent_path() / "outside");
    auto library = makeLibrary();
    library->reload();
    const Names before = tree();
    // performBankDelete is called directly, past the dialogs and row checks, so it has to refuse
    // these names itself. "" and "." are the presets folder, ".." is its parent, and "BANK/../.."
    // climbs out through a bank that exists. Deleting any of them would take far more than one
    // bank.
    for (const std::string bank : {"", "TUTORIAL", "..", ".", "../outside", "BANK/../.."}) {
        SCOPED_TRACE(bank);
        library->performBankDelete(bank);
        run();
    }
    EXPECT_EQ(tree(), before);
    EXPECT_TRUE(fs::is_directory(presets.parent_path() / "outside"));
    // The bank rows of the root bank and "TUTORIAL".
    EXPECT_FALSE(library->swipeBankDelete(*bankTable, IndexPath::forRow(0)));
    // The rows are the root bank, BANK and TUTORIAL, so 2 is TUTORIAL and 9 is past the end.
    EXPECT_FALSE(library->swipeBankDelete(*bankTable, IndexPath::forRow(2)));
    EXPECT_FALSE(library->swipeBankDelete(*bankTable, IndexPath::forRow(9)));
    bankTable->tapRowAtIndexPath(IndexPath::forRow(0));
    run();
    ASSERT_EQ(selectedRow(*bankTable), 0u);
    EXPECT_FALSE(deleteBankButton->isEnabled());
    // A disabled button does not stop a direct call, so deleteBank has to check the bank as well.
    library->deleteBank(nullptr);
    EXPECT_EQ(alert(), nullptr);

    // The root bank's INIT and the factory tutorial presets, by swipe and by the button.
    EXPECT_FALSE(library->swipePresetDelete(*presetTable, IndexPath::forRow(0)));  // INIT
    library->selectBank(2);
    EXPECT_FALSE(library->swipePresetDelete(*presetTable, IndexPath::forRow(1)));  // SIGNAL FLOW PART 1
    // deletePreset works on the current bank and preset, not on a selected row, so both are set
    // before each call.
    library->setCurrentBank("TUTORIAL");
    library->updateCurrentPreset("SIGNAL FLOW PART 1");
    library->deletePreset(nullptr);
    EXPECT_EQ(alert(), nullptr);
    library->setCurrentBank("");
    library->updateCurrentPreset("INIT");
    library->deletePreset(nullptr);
    EXPECT_EQ(alert(), nullptr);
    EXPECT_EQ(tree(), before);
}

// ---- presets

TEST_F(PresetEdit, DeletingTheCurrentPresetAsksThenUndoBringsItBackByteForByte) {
    // The length keeps the zero byte, which would otherwise end the string. The literal is split
    // before "binary" because a hex escape takes every hex digit after it, and "b" is one. The
    // zero and the 0xff would be lost or altered if the undo passed the bytes through text.
    const std::string binary = std::string("\0\x01", 2) + "binary" + "\xff";
    // The order differs from the alphabet, so the undo must bring A back between B and C and not
    // simply at the front or the end.
    put("BANK/.order.txt", "B\nA\nC\n");
    put("BANK/A.crvp", binary);
    putPresets("BANK", {"B", "C"});
    auto library = makeLibrary();
    library->reload();
    library->setCurrentBank("BANK");
    library->updateCurrentPreset("A");
    library->deletePreset(nullptr);
    ASSERT_EQ(alertTitle(), "Please confirm deletion");
    EXPECT_EQ(alert()->message(), "Are you sure you want to delete the preset 'A'?");
    EXPECT_EQ(alert()->actionTitles(), (Names{"Cancel", "Delete"}));
    ASSERT_TRUE(tap("Cancel"));
    EXPECT_TRUE(fs::exists(presets / "BANK/A.crvp"));
    library->deletePreset(nullptr);
    ASSERT_TRUE(tap("Delete"));
    EXPECT_FALSE(fs::exists(presets / "BANK/A.crvp"));
    EXPECT_EQ(list(*library, "BANK"), (Names{"B", "C"}));
    // Deleting the file leaves the name of the current preset as it was.
    EXPECT_EQ(library->currentPreset(), "A");

    platform::UndoManager& undo = *controller->mainUndoManager();
    EXPECT_EQ(undo.undoActionName(), "delete preset");
    ASSERT_TRUE(undo.undo());
    run();
    EXPECT_EQ(readBytes(presets / "BANK/A.crvp"), binary);
    EXPECT_EQ(list(*library, "BANK"), (Names{"B", "A", "C"}));
}

TEST_F(PresetEdit, SwipeDeleteKeepsTheOrderFileAndItsUndoNeverReplacesANewerFile) {
    put("BANK/.order.txt", "C\nA\nB\n");
    putPresets("BANK", {"A", "B", "C"});
    auto library = makeLibrary();
    library->reload();
    library->selectBank(0);
    // A swipe deletes a preset without asking, unlike the button, but the deletion can be undone
    // in the same way. Row 1 is A because the list follows the order file: C, A, B.
    ASSERT_TRUE(library->swipePresetDelete(*presetTable, IndexPath::forRow(1)));  // A
    run();
    EXPECT_EQ(list(*library, "BANK"), (Names{"C", "B"}));
    EXPECT_EQ(presetTable->numberOfRowsInSection(0), 2u);
    // A's line stays in the order file after the deletion. That is how a preset of this name finds
    // its old place between C and B again.
    EXPECT_EQ(readBytes(presets / "BANK/.order.txt"), "C\nA\nB\n");
    EXPECT_FALSE(fs::exists(presets / "BANK/A.crvp"));

    // Saved under the same name meanwhile: the undo keeps both.
    put("BANK/A.crvp", "newer A");
    ASSERT_TRUE(controller->mainUndoManager()->undo());
    run();
    EXPECT_EQ(readBytes(presets / "BANK/A.crvp"), "newer A");
    // The name A is taken by the newer file, so the deleted one returns as "A 2". The order file
    // has no line for that name, so it goes to the end of the list.
    EXPECT_EQ(readBytes(presets / "BANK/A 2.crvp"), "bytes of A");
    EXPECT_EQ(list(*library, "BANK"), (Names{"C", "A", "B", "A 2"}));

    // A restore whose bytes could not be read writes nothing, over nothing.
    const Names before = tree();
    // With no bytes to restore, an existing file must not be emptied and a missing one must not be
    // created as an empty preset.
    library->restoreDeletedPatch((presets / "BANK/B.crvp").string(), std::nullopt);
    library->restoreDeletedPatch((presets / "BANK/GONE.crvp").string(), std::nullopt);
    run();
    EXPECT_EQ(tree(), before);
    EXPECT_EQ(readBytes(presets / "BANK/B.crvp"), "bytes of B");
    // Nothing but the presets: the atomic write left no temporary file.
    EXPECT_EQ(tree(), (Names{"BANK/", "BANK/.order.txt", "BANK/A 2.crvp", "BANK/A.crvp", "BANK/B.crvp", "BANK/C.crvp"}));
}

TEST_F(PresetEdit, RenamingAPresetUndoesAndRedoesAndKeepsItsDescription) {
    savePreset("BANK", "OLD", "about old");
    // Taken before the rename, so each later step can show that the file was moved as it is and
    // not written anew from the current patch.
    const std::string bytes = readBytes(presets / "BANK/OLD.crvp");
    putPresets("BANK", {"TAKEN"});
    auto library = makeLibrary();
    library->reload();
    library->setCurrentBank("BANK");
    library->selectBank(0);
    library->updateCurrentPreset("OLD");
    run();
    const IndexPath oldRow = IndexPath::forRow(0);
    // Switched on by hand to show that confirming the rename ends editing even when the new name
    // clashes.
    presetTable->setEditing(true);
    ASSERT_TRUE(library->swipePresetEdit(*presetTable, oldRow));
    EXPECT_EQ(alertTitle(), "Rename the preset to?");
    EXPECT_EQ(fieldText(), "OLD");
    EXPECT_EQ(alert()->actionTitles(), (Names{"Cancel", "Rename"}));
    ASSERT_TRUE(tap("Rename", "taken"));
    EXPECT_FALSE(presetTable->isEditing());
    EXPECT_EQ(alertTitle(), "Preset already exists");
    EXPECT_EQ(alert()->message(), "The preset 'TAKEN' already exists in bank 'BANK', please use another name.");
    ASSERT_TRUE(tap("Ok"));
    EXPECT_EQ(fieldText(), "taken");
    // The slash goes and the name stays inside the bank: "../new" becomes ..NEW next to TAKEN, not
    // a file one folder up.
    ASSERT_TRUE(tap("Rename", "../new"));
    EXPECT_EQ(alert(), nullptr);
    EXPECT_EQ(readBytes(presets / "BANK/..NEW.crvp"), bytes);
    EXPECT_FALSE(fs::exists(presets / "BANK/OLD.crvp"));
    EXPECT_EQ(library->currentPreset(), "..NEW");
    EXPECT_EQ(description->text(), "about old");
    EXPECT_EQ(controller->engine()->getCurrentDescription(), "about old");

    platform::UndoManager& undo = *controller->mainUndoManager();
    EXPECT_EQ(undo.undoActionName(), "rename preset");
    ASSERT_TRUE(undo.undo());
    run();
    EXPECT_EQ(readBytes(presets / "BANK/OLD.crvp"), bytes);
    EXPECT_FALSE(fs::exists(presets / "BANK/..NEW.crvp"));
    EXPECT_EQ(undo.redoActionName(), "rename preset");
    EXPECT_EQ(list(*library, "BANK"), (Names{"OLD", "TAKEN"}));
    ASSERT_TRUE(undo.redo());
    run();
    EXPECT_EQ(readBytes(presets / "BANK/..NEW.crvp"), bytes);
    EXPECT_FALSE(fs::exists(presets / "BANK/OLD.crvp"));

    // A preset saved under the old name meanwhile survives the undo; the renamed one comes back
    // beside it, and redo takes that one.
    put("BANK/OLD.crvp", "newer OLD");
    ASSERT_TRUE(undo.undo());
    run();
    EXPECT_EQ(readBytes(presets / "BANK/OLD.crvp"), "newer OLD");
    EXPECT_EQ(readBytes(presets / "BANK/OLD 2.crvp"), bytes);
    ASSERT_TRUE(undo.redo());
    run();
    EXPECT_EQ(readBytes(presets / "BANK/..NEW.crvp"), bytes);
    EXPECT_FALSE(fs::exists(presets / "BANK/OLD 2.crvp"));
    EXPECT_EQ(readBytes(presets / "BANK/OLD.crvp"), "newer OLD");
}

TEST_F(PresetEdit, RenameRefusesProtectedAndMissingPresets) {
    putPresets("", {"INIT", "MINE"});
    putPresets("TUTORIAL", {"SIGNAL FLOW PART 2"});
    // In the sliding layout row 0 leads back to the banks, so INIT is row 1, MINE row 2, and row 3
    // is past the end.
    auto library = makeLibrary(true);
    library->reload();
    library->selectBank(0);
    EXPECT_FALSE(library->swipePresetEdit(*presetTable, IndexPath::forRow(0)));  // the back row
    EXPECT_FALSE(library->swipePresetEdit(*presetTable, IndexPath::forRow(1)));  // INIT
    EXPECT_FALSE(library->swipePresetEdit(*presetTable, IndexPath::forRow(3)));  // beyond
    // The file is removed without a reload, so MINE is still listed and the refusal has to come
    // from a look at the file itself.
    fs::remove(presets / "MINE.crvp");
    EXPECT_FALSE(library->swipePresetEdit(*presetTable, IndexPath::forRow(2)));  // its file is gone
    library->selectBank(1);
    EXPECT_FALSE(library->swipePresetEdit(*presetTable, IndexPath::forRow(1)));
    EXPECT_EQ(alert(), nullptr);
}

// movePresetFrom takes a preset row of the bank on show and a bank row as the target. It answers
// false when the move is refused, and true when it was done or a question is now open, so a true
// answer alone does not mean that the file has moved.
TEST_F(PresetEdit, MovingAPresetAsksBeforeReplacingAndNeverReplacesAProtectedOne) {
    putPresets("", {"INIT", "LOOSE"});
    putPresets("A", {"ONE", "INIT", "SIGNAL FLOW PART 1"});
    put("B/ONE.crvp", "B's own ONE");
    putPresets("TUTORIAL", {"SIGNAL FLOW PART 1"});
    put("A/.order.txt", "SIGNAL FLOW PART 1\nONE\nINIT\n");
    auto library = makeLibrary();
    library->reload();
    ASSERT_EQ(library->banks(), (Names{"", "A", "B", "TUTORIAL"}));
    const Names before = tree();
    // The root bank's INIT stays; nothing moves onto the bank it is in.
    EXPECT_FALSE(library->movePresetFrom(0, 1));
    EXPECT_FALSE(library->movePresetFrom(1, 0));
    EXPECT_FALSE(library->movePresetFrom(-1, 1));
    EXPECT_FALSE(library->movePresetFrom(1, 4));
    // Bank A now lists by its order file: SIGNAL FLOW PART 1 in row 0, ONE in row 1, INIT in row
    // 2.
    library->selectBank(1);
    // Onto the root bank's INIT and onto a factory tutorial preset: refused like a save.
    EXPECT_FALSE(library->movePresetFrom(2, 0));
    EXPECT_FALSE(library->movePresetFrom(0, 3));
    EXPECT_EQ(alert(), nullptr);
    EXPECT_EQ(tree(), before);

    // Onto an existing name: asks; "Cancel" still stores the order files.
    fs::remove(presets / "A/.order.txt");
    ASSERT_TRUE(library->movePresetFrom(1, 2));  // ONE onto B's ONE
    EXPECT_EQ(alertTitle(), "Preset already exists in bank 'B'");
    EXPECT_EQ(alert()->message(), "Are you sure you want to replace the preset 'ONE' in bank 'B'?");
    EXPECT_EQ(alert()->actionTitles(), (Names{"Cancel", "Overwrite"}));
    ASSERT_TRUE(tap("Cancel"));
    EXPECT_EQ(readBytes(presets / "A/.order.txt"), "SIGNAL FLOW PART 1\nONE\nINIT\n");
    // ONE is made current first, because a moved current preset has to take the current bank along
    // with it.
    library->setCurrentBank("A");
    library->updateCurrentPreset("ONE");
    ASSERT_TRUE(library->movePresetFrom(1, 2));
    ASSERT_TRUE(tap("Overwrite"));
    EXPECT_EQ(readBytes(presets / "B/ONE.crvp"), "bytes of ONE");
    EXPECT_FALSE(fs::exists(presets / "A/ONE.crvp"));
    // Bank A stays on show after the move and its rows close up, so INIT is now row 1 and SIGNAL
    // FLOW PART 1 still row 0. The two moves below count on that.
    EXPECT_EQ(list(*library, "A"), (Names{"SIGNAL FLOW PART 1", "INIT"}));
    // The current preset went along.
    EXPECT_EQ(library->currentBank(), "B");
    EXPECT_EQ(library->currentPreset(), "ONE");

    // Bank A's INIT onto the root bank's INIT: refused, without asking.
    EXPECT_FALSE(library->movePresetFrom(1, 0));
    EXPECT_EQ(alert(), nullptr);
    EXPECT_EQ(readBytes(presets / "INIT.crvp"), "bytes of INIT");
    // Onto a free name: at once, no dialog.
    ASSERT_TRUE(library->movePresetFrom(0, 2));  // SIGNAL FLOW PART 1 of bank A onto bank B
    EXPECT_EQ(alert(), nullptr);
    run();
    EXPECT_TRUE(fs::exists(presets / "B/SIGNAL FLOW PART 1.crvp"));
}

TEST_F(PresetEdit, AMoveThatFailsLeavesThePresetInItsBankAndSaysSo) {
    putPresets("", {"INIT"});
    putPresets("A", {"ONE"});
    // A folder with content bears the preset's name. It counts as an existing preset, so the
    // question is asked, but a file can't be moved over a folder, so the move fails after the user
    // has agreed.
    put("B/ONE.crvp/inside", "a folder where the preset would go");
    auto library = makeLibrary();
    library->reload();
    ASSERT_EQ(library->banks(), (Names{"", "A", "B"}));
    library->setCurrentBank("A");
    library->updateCurrentPreset("ONE");
    library->selectBank(1);
    ASSERT_TRUE(library->movePresetFrom(0, 2));
    ASSERT_TRUE(tap("Overwrite"));
    run();
    EXPECT_EQ(alertTitle(), "The patch couldn't be saved, please use another name.");
    // The source must still be whole after the failure, and the current bank must not have
    // changed, or the current preset would point at a file that was never moved.
    EXPECT_EQ(readBytes(presets / "A/ONE.crvp"), "bytes of ONE");
    EXPECT_EQ(readBytes(presets / "B/ONE.crvp/inside"), "a folder where the preset would go");
    EXPECT_EQ(library->currentBank(), "A");
    EXPECT_EQ(library->currentPreset(), "ONE");
}

// ---- swipe actions and sharing

TEST_F(PresetEdit, SwipeActionsFollowTheRowsProtection) {
    putPresets("", {"INIT", "MINE"});
    putPresets("BANK", {"A"});
    putPresets("TUTORIAL", {"SIGNAL FLOW PART 1", "LESSON"});
    auto library = makeLibrary();
    library->reload();
    struct Case {
        const char* label;
        int bankRow;  // -1: the bank list's row `row`
        size_t row;
        Names titles;
    };
    // The bank row past the list still gets all three buttons, because the protection goes by name
    // and the operations themselves refuse a row that does not exist. In TUTORIAL, LESSON sorts
    // into row 0 and can be edited, while the factory preset in row 1 gets no button.
    const std::vector<Case> cases = {
        {"the root bank", -1, 0, {kEditShare}},
        {"an ordinary bank", -1, 1, {kEditDelete, kEditEdit, kEditShare}},
        {"TUTORIAL", -1, 2, {kEditShare}},
        {"a bank row beyond the list", -1, 7, {kEditDelete, kEditEdit, kEditShare}},
        {"the root bank's INIT", 0, 0, {}},
        {"another preset of the root bank", 0, 1, {kEditDelete, kEditEdit, kEditShare}},
        {"a factory tutorial preset", 2, 1, {}},
        {"another tutorial preset", 2, 0, {kEditDelete, kEditEdit, kEditShare}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        platform::ui::TableView& table = c.bankRow < 0 ? *bankTable : *presetTable;
        if (c.bankRow >= 0) library->selectBank(c.bankRow);
        auto configuration = library->trailingSwipeActionsConfigurationForRowAtIndexPath(table, IndexPath::forRow(c.row));
        // A protected preset gives a configuration without actions, not a null one. Null is kept
        // for a table the library does not know, as the stranger below shows.
        ASSERT_NE(configuration, nullptr);
        EXPECT_FALSE(configuration->performsFirstActionWithFullSwipe());
        EXPECT_EQ(editTestTitles(configuration.get()), c.titles);
        // A bank row can be edited in every case here, since sharing is offered even for protected
        // banks. A preset row can be edited when it has at least one action.
        EXPECT_EQ(library->canEditRowAtIndexPath(table, IndexPath::forRow(c.row)), c.bankRow < 0 || !c.titles.empty());
        for (const auto& action : configuration->actions()) {
            const bool remove = action->title() == kEditDelete;
            EXPECT_EQ(action->style(), remove ? platform::ui::ContextualActionStyle::destructive
                                              : platform::ui::ContextualActionStyle::normal);
            const platform::ui::Color expected = remove ? platform::ui::Color{1.0, 0.1, 0.1, 0.3}
                                                        : platform::ui::Color{0.27, 0.27, 0.3, 0.4};
            EXPECT_EQ(action->backgroundColor(), expected);
        }
    }
    auto leading = library->leadingSwipeActionsConfigurationForRowAtIndexPath(*bankTable, IndexPath::forRow(1));
    ASSERT_NE(leading, nullptr);
    EXPECT_TRUE(leading->actions().empty());
    platform::ui::TableView stranger;
    // The library tells its tables apart by their tag, and 7 belongs to neither list.
    stranger.setTag(7);
    EXPECT_EQ(library->trailingSwipeActionsConfigurationForRowAtIndexPath(stranger, IndexPath::forRow(0)), nullptr);

    // Swiping one list ends the other's editing and puts it above.
    bankTable->setEditing(true);
    library->trailingSwipeActionsConfigurationForRowAtIndexPath(*presetTable, IndexPath::forRow(0));
    EXPECT_FALSE(bankTable->isEditing());
    // The last subview is drawn on top, so the list that was not swiped now lies over the swiped
    // one.
    EXPECT_EQ(lists->subviews().back().get(), bankTable.get());
    presetTable->setEditing(true);
    library->trailingSwipeActionsConfigurationForRowAtIndexPath(*bankTable, IndexPath::forRow(1));
    EXPECT_FALSE(presetTable->isEditing());
    EXPECT_EQ(lists->subviews().back().get(), presetTable.get());

    // An action's handler runs the operation and hands on its answer.
    library->selectBank(1);
    auto bankActions = library->trailingSwipeActionsConfigurationForRowAtIndexPath(*bankTable, IndexPath::forRow(1));
    // The actions come in the order delete, edit, share, so position 1 is the rename and position
    // 0 the deletion.
    EXPECT_TRUE(bankActions->actions()[1]->perform());  // edit: the rename dialog
    EXPECT_EQ(alertTitle(), "Rename the bank to?");
    ASSERT_TRUE(tap("Cancel"));
    auto presetActions = library->trailingSwipeActionsConfigurationForRowAtIndexPath(*presetTable, IndexPath::forRow(0));
    EXPECT_TRUE(presetActions->actions()[0]->perform());  // delete A at once
    EXPECT_FALSE(fs::exists(presets / "BANK/A.crvp"));
    // The configuration is older than the deletion and still holds row 0, which is now gone. The
    // handler has to check the row again when it runs and must not trust what was true when the
    // button was made.
    EXPECT_FALSE(presetActions->actions()[0]->perform());  // the row is gone
}

TEST_F(PresetEdit, SharingHandsTheFileOrBankAndTheRowsPlaceInThePanel) {
    putPresets("", {"INIT"});
    putPresets("BANK", {"A", "B"});
    auto library = makeLibrary();
    library->reload();
    // A fixed row height gives the shared rectangle a known size to compare with.
    presetTable->setRowHeight(40);
    ASSERT_TRUE(library->swipeBankShare(*bankTable, IndexPath::forRow(0)));
    // The list has two rows, the root bank and BANK, so row 2 is refused before the share utility
    // hears of it.
    ASSERT_FALSE(library->swipeBankShare(*bankTable, IndexPath::forRow(2)));
    library->selectBank(1);
    presetTable->setContentOffset({0, 10});
    presetTable->setEditing(true);
    ASSERT_TRUE(library->swipePresetShare(*presetTable, IndexPath::forRow(1)));
    EXPECT_FALSE(presetTable->isEditing());
    // A is still listed but its file is gone, so sharing it is refused like the row past the end.
    fs::remove(presets / "BANK/A.crvp");
    EXPECT_FALSE(library->swipePresetShare(*presetTable, IndexPath::forRow(0)));
    EXPECT_FALSE(library->swipePresetShare(*presetTable, IndexPath::forRow(5)));

    const auto& requests = controller->share.requests;
    // Five calls were made and two got through, so the refused ones left no record with the share
    // utility.
    ASSERT_EQ(requests.size(), 2u);
    // Every bank can be shared, the root bank by its empty name.
    EXPECT_EQ(requests[0].what, "bank");
    EXPECT_EQ(requests[0].name, "");
    EXPECT_EQ(requests[0].suffix, ".crvb");
    EXPECT_EQ(requests[0].view, panel.get());
    EXPECT_EQ(requests[1].what, "patch");
    EXPECT_EQ(requests[1].name, (presets / "BANK/B.crvp").string());
    const platform::ui::Rect rect = requests[1].rect;
    // The preset table starts 300 to the right in the lists' container, and the container starts
    // at the panel's left edge, so the row's x in the panel is 300.
    EXPECT_DOUBLE_EQ(rect.origin.x, 300);
    EXPECT_DOUBLE_EQ(rect.origin.y, presetTable->rectForRowAtIndexPath(IndexPath::forRow(1)).origin.y);
    EXPECT_DOUBLE_EQ(rect.height, 40);
}
