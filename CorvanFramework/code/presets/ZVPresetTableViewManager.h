// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The preset library: the banks and presets of the engine's presets folder as the presets panel
// lists them, the selected bank, the current bank and preset, stepping to the previous and next
// preset, and MIDI program and bank changes.
//
// On disk every folder directly inside the presets folder is a bank, the presets folder itself is
// the root bank (empty name) whenever it holds a file of its own, and the presets are the files
// ending in PATCH_SUFFIX. A bank may hold an order file (".order.txt", one preset name a line)
// that fixes the order of the presets it names; the others follow, sorted.
//
// Everything runs on the main thread except programChange and bankChange, which any thread may
// call: they queue the number and let the main queue apply the newest one.
//
// The library is the data source and delegate of the panel's two lists and of its description
// view, and the target of the panel's buttons; the panel hands it its views through the setters
// below (held weakly) and an operation without its view skips the view work.

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Locks.h"
#include "ZVMainScreenParts.h"
#include "foundation/NotificationCenter.h"
#include "foundation/UndoManager.h"
#include "ui/tables/TableView.h"
#include "ui/views/TextField.h"
#include "ui/views/TextView.h"

namespace platform::ui {
class AlertController;
class Control;
class LabelView;
class LayoutConstraint;
}  // namespace platform::ui

class ZVPresetIntegrationProtocol;
class ZVUIIntegrationProtocol;

// The display name of the root bank.
inline constexpr const char* ROOT_BANK = "(UNCATEGORIZED)";
// Preset files end in this suffix (compared case-sensitively).
inline constexpr const char* PATCH_SUFFIX = ".crvp";
// A shared bank's presets travel packed in a file of this suffix.
inline constexpr const char* BANK_SUFFIX = ".crvb";

// Posted by the library on the screen's private centre, without object.
extern const char* const ZVPresetSelectedNotification;       // "ZV:PresetSelected": a preset row was chosen
extern const char* const ZVBankSelectedNotification;         // "ZV:BankSelected": a bank is being selected
extern const char* const ZVCurrentBankChangedNotification;   // "ZV:CurrentBankChanged"
extern const char* const ZVPresetChangedNotification;        // "ZV:PresetChanged": a step is about to load
// Observed: the preset folders changed on disk, the library rescans them.
extern const char* const ZVReloadPresetsNotification;        // "ZV:ReloadPresets"

class ZVPresetTableViewManager : public ZVPresetLibraryPanel,
                                 public platform::ui::TableViewDataSource,
                                 public platform::ui::TableViewDelegate,
                                 public platform::ui::TextViewDelegate,
                                 public platform::ui::TextFieldDelegate,
                                 public std::enable_shared_from_this<ZVPresetTableViewManager> {
public:
    static constexpr const char* kOrderFileName = ".order.txt";
    // The first row of every list in sliding-list mode: no preset, it slides back to the banks.
    static constexpr const char* kBackRow = "\u2B05\uFE0E (BACK)";
    static constexpr const char* kRootBank = "";
    static constexpr const char* kTutorialBank = "TUTORIAL";
    static constexpr const char* kInitPreset = "INIT";

    // Sliding-list mode (the phone, where banks and presets share one place) is fixed here.
    explicit ZVPresetTableViewManager(bool switchBetweenLists);
    // Sliding-list mode on a phone.
    ZVPresetTableViewManager();
    ~ZVPresetTableViewManager() override;
    ZVPresetTableViewManager(const ZVPresetTableViewManager&) = delete;
    ZVPresetTableViewManager& operator=(const ZVPresetTableViewManager&) = delete;

    // ---- outlets (weak) and set-up ----
    void setPip(const std::shared_ptr<ZVPresetIntegrationProtocol>& pip) { pip_ = pip; }
    void setUip(const std::shared_ptr<ZVUIIntegrationProtocol>& uip) { uip_ = uip; }
    // Observes the saved-state, stepping, program and bank change and reload notifications on the
    // private centre of uip (once; the observers go with the object).
    void awakeFromNib();

    // ---- the index ----
    // Full rescan of the presets folder; both lists are rebuilt.
    void reload();
    // Rescan of one bank already in the index (a bank that is not is scanned and dropped).
    void reloadBank(const std::string& bank);
    // Writes every bank's order file (atomically); false when any could not be written, each such
    // bank logged. Entries that cannot stand on one line (a line feed in the name) are left out.
    bool storeOrder();
    // The bank's display list; none for a bank not in the index.
    const std::vector<std::string>* presetsForBank(const std::string& bank) const;
    // Root bank first when present, then the other banks sorted.
    const std::vector<std::string>& banks() const { return banks_; }
    bool presetsDirty() const { return presetsDirty_; }
    bool switchBetweenLists() const { return switchBetweenLists_; }
    // The first row-count query of a list rescans once.
    void reloadIfDirty();

    // Row 0 in sliding-list mode (the back row) cannot be dragged.
    bool canIndexMove(long row) const;
    // Swaps two entries of the selected bank's list in memory; false (nothing changed) for rows
    // outside the list, the back row, or a selected bank without a list.
    bool exchangePresetsFrom(long from, long to);

    // ---- names and protection ----
    // "(UNCATEGORIZED)" for the root bank, else the name in upper case.
    static std::string bankDisplayName(const std::string& bank);
    static bool isFactoryTutorialPresetName(const std::string& name);
    bool selectedBankIsTutorial() const { return selectedBank_ == kTutorialBank; }
    // A typed name as the library stores it: every double quote and slash removed, then white
    // space and line breaks trimmed at both ends, upper case. Used for presets and banks alike.
    static std::string normalizedTypedName(const std::string& typed);
    // Whether the name can be a preset's (a file of the name plus suffix in a bank folder) or a
    // bank's (a folder in the presets folder): not empty, not "." or "..", no slash, no NUL, valid
    // UTF-8, and short enough for the file system.
    static bool isValidPresetName(const std::string& name);
    static bool isValidBankName(const std::string& name);
    // Case-insensitive, locale-aware order of names (bank names, unordered presets).
    static void sortNames(std::vector<std::string>& names);

    // The guards of the library's edits; every edit checks them itself, whatever its buttons offer.
    // The root bank and "TUTORIAL" cannot be renamed or deleted (only shared).
    static bool isProtectedBank(const std::string& bank);
    static bool canRenameOrDeleteBank(const std::string& bank);
    // "INIT" of the root bank and the factory tutorial presets of "TUTORIAL" cannot be swiped,
    // renamed, deleted or overwritten (by saving or by moving another preset onto them).
    static bool isProtectedPreset(const std::string& bank, const std::string& name);
    static bool canRenameOrDeletePreset(const std::string& bank, const std::string& name);
    static bool canOverwritePreset(const std::string& bank, const std::string& name);
    // Presets of "TUTORIAL" stay where they are; the root bank's "INIT" is only reordered.
    static bool canReorderBank(const std::string& bank) { return bank != kTutorialBank; }
    static bool canMovePreset(const std::string& fromBank, const std::string& name, const std::string& toBank);

    // ---- selection and state ----
    const std::string& selectedBank() const { return selectedBank_; }
    std::string currentBank() override { return currentBank_; }
    const std::string& currentPreset() const { return currentPreset_; }
    bool editingDescription() const { return editingDescription_; }
    bool savedStateRestoredPending() const { return savedStateRestored_; }
    // Selects the bank of that row of banks(); false when it is selected already (outside
    // sliding-list mode) or the row is outside the list.
    bool selectBank(long row);
    // Posts "ZV:CurrentBankChanged" when the name differs.
    void setCurrentBank(const std::string& bank);
    // Makes the name the current preset of the current bank, in the engine too, and reads its
    // description.
    void updateCurrentPreset(const std::string& name);
    // The presets panel opens: the selected bank follows the current one and the index is rescanned.
    void syncState() override;
    // A preset or saved state was loaded ("ZV:SavedStateRestored"): bank and name become current
    // when they name a preset of the library (a bank of the index, names that are one path
    // component); otherwise the banks stay and there is no current preset.
    void savedStateRestored(const platform::Notification& note);

    // ---- stepping, program and bank change ----
    void previousPreset() override { presetIncrement(-1); }
    void nextPreset() override { presetIncrement(+1); }
    // Steps through the current bank's list (not the shown one's), wrapping at both ends.
    void presetIncrement(int step);
    // Loads the entry at the index as a preset of the current bank.
    void selectPresetInBank(const std::vector<std::string>& list, long index);
    // Any thread: queues the number; the main queue applies the newest.
    void programChange(int program);
    void bankChange(int bank);
    void selectLatestProgramChange();
    void selectLatestBankChange();


    // ==== lists and selection (ZVPresetTableViewManagerLists.cpp) ====
    // The tags that tell the two lists apart.
    static constexpr int kBankListTag = 0;
    static constexpr int kPresetListTag = 1;
    static constexpr const char* kCellIdentifier = "BankPresetCell";

    // The panel's views, held weakly. Setting a list makes this object its data source and
    // delegate and gives it its tag; setting the description view makes this object its delegate.
    void setBankTable(const std::shared_ptr<platform::ui::TableView>& table);
    void setPresetTable(const std::shared_ptr<platform::ui::TableView>& table);
    void setDescriptionView(const std::shared_ptr<platform::ui::TextView>& view);
    void setBankNameLabel(const std::shared_ptr<platform::ui::LabelView>& label) { bankNameLabel_ = label; }
    void setPresetNameLabel(const std::shared_ptr<platform::ui::LabelView>& label) { presetNameLabel_ = label; }
    void setDeleteBankButton(const std::shared_ptr<platform::ui::Control>& button) { deleteBankButton_ = button; }
    void setDeletePresetButton(const std::shared_ptr<platform::ui::Control>& button) { deletePresetButton_ = button; }
    // The container of both lists (moved sideways in sliding-list mode) and the lists' separators.
    void setBankPresetLists(const std::shared_ptr<platform::ui::ViewNode>& view) { bankPresetLists_ = view; }
    void setBankTableSeperator(const std::shared_ptr<platform::ui::ViewNode>& view) { bankTableSeperator_ = view; }
    void setPresetTableSeperator(const std::shared_ptr<platform::ui::ViewNode>& view) { presetTableSeperator_ = view; }
    // The tempo control, laid out again after each preset change.
    void setTapTempoButton(const std::shared_ptr<platform::ui::ViewNode>& view) { tapTempoButton_ = view; }
    // The width of the bank label; the leading edge and width of the bank list.
    void setBankNameWidth(const std::shared_ptr<platform::ui::LayoutConstraint>& c) { bankNameWidth_ = c; }
    void setBankListLeading(const std::shared_ptr<platform::ui::LayoutConstraint>& c) { bankListLeading_ = c; }
    void setBankListWidth(const std::shared_ptr<platform::ui::LayoutConstraint>& c) { bankListWidth_ = c; }
    // What the library asks of the presets panel: its view (sharing anchors in its coordinates),
    // ending its drag to rearrange, and its description placeholder (with whether an edit runs).
    struct PresetPanelHooks {
        std::weak_ptr<platform::ui::ViewNode> view;
        std::function<void()> cancelRearrangeGestureRecognizer;
        std::function<void(bool editing)> updateDescriptionPlaceholder;
    };
    void setPresetPanel(PresetPanelHooks hooks) { presetPanel_ = std::move(hooks); }
    // The rows' cells: made for a list's tag with kCellIdentifier, and the preset number put into
    // a cell. By default a cell of the value-1 style whose detail label holds the number.
    using CellFactory = std::function<std::shared_ptr<platform::ui::TableViewCell>(int tag)>;
    using CellOrdinalSetter = std::function<void(platform::ui::TableViewCell& cell, const std::string& ordinal)>;
    void setCellFactory(CellFactory factory, CellOrdinalSetter ordinal);

    // Data source and delegate of both lists.
    size_t numberOfRowsInSection(platform::ui::TableView& table, size_t section) override;
    std::shared_ptr<platform::ui::TableViewCell> cellForRowAtIndexPath(platform::ui::TableView& table,
                                                                      platform::ui::IndexPath path) override;
    // Runs the choice itself and answers none: the list's own selection is not used.
    std::optional<platform::ui::IndexPath> willSelectRowAtIndexPath(platform::ui::TableView& table,
                                                                    platform::ui::IndexPath path) override;

    // Both labels: the bank's display name (the label widened to it) and the preset's name.
    void displayPresetName(const std::string& name, const std::string& bank);
    // Shows a description (percent-escapes decoded), scrolled to its top.
    void updateDescriptionView(const std::string& text);
    // The shown bank (selectedBank) is a bank of the index that can be renamed or deleted.
    bool canDeleteBank();
    bool canRenameBank() { return canDeleteBank(); }
    // A current preset with a selected preset row that can be renamed or deleted.
    bool canDeletePreset();
    bool canRenamePreset() { return canDeletePreset(); }
    void updateDeleteBankButton();
    void updateDeletePresetButton();
    // The bank list reloads; a later main-queue pass selects the selected bank's row.
    void refreshBanks();
    // The preset list reloads; a later pass selects the current preset's row when the shown bank
    // is the current one (scrolled to the middle when `scroll`).
    void refreshCurrentPresets(bool scroll);
    // Sliding-list mode: slides the banks, or the presets, into view.
    void ensureBanksAreVisible() override;
    void ensurePresetsAreVisible() override;

    // The description view's delegate: an edit is stored into the current preset's file when it ends.
    void textViewDidBeginEditing(platform::ui::TextView& view) override;
    void textViewDidChange(platform::ui::TextView& view) override;
    void textViewDidEndEditing(platform::ui::TextView& view) override;
    // ==== end of lists and selection ====

    // ==== searching by name (ZVPresetTableViewManagerSearch.cpp) ====
    // The tag of the results list.
    static constexpr int kSearchListTag = 2;
    struct SearchResult {
        std::string bank, name;
        friend bool operator==(const SearchResult&, const SearchResult&) = default;
    };
    // Every preset of every bank whose name holds the query, ignoring case (Unicode case folding)
    // and the blanks around the query; in the order of the banks, each bank in its list's order.
    // None for a query of only blanks.
    std::vector<SearchResult> searchPresets(const std::string& query);
    // The panel's search field (its delegate becomes this object) and results list (data source
    // and delegate, tag kSearchListTag), held weakly; `searchChanged` tells the panel to show the
    // results or the lists again.
    void setSearchField(const std::shared_ptr<platform::ui::TextField>& field);
    void setSearchTable(const std::shared_ptr<platform::ui::TableView>& table);
    void setSearchChanged(std::function<void()> changed) { searchChanged_ = std::move(changed); }
    // Where the result rows begin the preset's name (the panel's layout sets it).
    void setSearchBankColumnWidth(double width);
    // Runs the query (the field's text); the first result is selected.
    void setSearchQuery(const std::string& query);
    const std::string& searchQuery() const { return searchQuery_; }
    // A query is in force: the panel shows the results in place of the banks and presets.
    bool searching() const { return searching_; }
    const std::vector<SearchResult>& searchResults() const { return searchResults_; }
    // The selected result's row (none without results).
    std::optional<size_t> selectedSearchRow() const { return searchRow_; }
    // Moves the selection by step rows, stopping at the first and last.
    void stepSearchSelection(int step);
    // Loads the selected result as choosing its row in the lists would; false without one.
    bool loadSelectedSearchResult();
    // Escape in the field: clears a query, else gives up the focus.
    void escapeSearch();

    // The search field's delegate: the keys go to it while it edits, and return loads.
    void textFieldDidBeginEditing(platform::ui::TextField& field) override;
    void textFieldDidEndEditing(platform::ui::TextField& field) override;
    bool textFieldShouldReturn(platform::ui::TextField& field) override;
    // ==== end of searching ====

    // ==== edits with undo (ZVPresetTableViewManagerEdits.cpp) ====
    static constexpr const char* kRenamePresetActionName = "rename preset";
    static constexpr const char* kDeletePresetActionName = "delete preset";

    // The swipe actions of both lists.
    bool canEditRowAtIndexPath(platform::ui::TableView& table, platform::ui::IndexPath path) override;
    std::shared_ptr<platform::ui::SwipeActionsConfiguration> trailingSwipeActionsConfigurationForRowAtIndexPath(
        platform::ui::TableView& table, platform::ui::IndexPath path) override;
    std::shared_ptr<platform::ui::SwipeActionsConfiguration> leadingSwipeActionsConfigurationForRowAtIndexPath(
        platform::ui::TableView& table, platform::ui::IndexPath path) override;

    // The main screen's commands, and the panel buttons' actions (sender ignored).
    void newPreset() override;
    void newPreset(platform::ui::ViewNode* sender);
    // Shows the save dialog.
    void savePreset() override;
    void savePreset(platform::ui::ViewNode* sender);
    // Shows the new-bank dialog.
    void newBank(platform::ui::ViewNode* sender);
    // Asks for a new name of the shown bank (selectedBank).
    void renameBank() override;
    void renamePreset() override;
    void deleteBank() override;
    // Asks, then deletes the shown bank (selectedBank).
    void deleteBank(platform::ui::ViewNode* sender);
    void deletePreset() override;
    // Asks, then deletes the current preset of the current bank.
    void deletePreset(platform::ui::ViewNode* sender);

    // The swipe actions' operations; true when they acted (or asked first).
    bool swipeBankShare(platform::ui::TableView& table, platform::ui::IndexPath path);
    bool swipeBankEdit(platform::ui::TableView& table, platform::ui::IndexPath path);
    bool swipeBankDelete(platform::ui::TableView& table, platform::ui::IndexPath path);
    bool swipePresetShare(platform::ui::TableView& table, platform::ui::IndexPath path);
    bool swipePresetEdit(platform::ui::TableView& table, platform::ui::IndexPath path);
    bool swipePresetDelete(platform::ui::TableView& table, platform::ui::IndexPath path);

    // Deletes a bank folder with everything in it; refused for the root bank, "TUTORIAL" and
    // names that are not one folder of the presets folder.
    void performBankDelete(const std::string& bank);
    // A preset row dropped on a bank row: true when the move went ahead (at once or after asking).
    bool movePresetFrom(long presetRow, long bankRow);

    // Undo of renaming and deleting presets (full paths). A restore never replaces a file that
    // stands at its place by now: it takes a free name beside it.
    void recordPatchRename(const std::string& oldPath, const std::string& newPath);
    void restoreRenamedPatch(const std::string& oldPath, const std::string& newPath);
    void recordPatchDelete(const std::string& path);
    // `data` is none when the bytes could not be read before the deletion.
    void restoreDeletedPatch(const std::string& path, const std::optional<std::string>& data);
    // ==== end of edits with undo ====

    // ---- the presets panel's (attached with the panel) ----
    double modularPreviewX(double previewWidth) override;
    void hideDescription() override {}

private:
    std::string presetsFolder() const;
    std::string bankFolder(const std::string& bank) const;
    std::string presetPath(const std::string& name, const std::string& bank);
    std::vector<std::string> readOrderFile(const std::string& path) const;
    bool adoptableBankAndName(const std::string& bank, const std::string& name) const;
    void removeObservers();

    // ==== lists and selection, private ====
    void endDescriptionEditing();
    void scrollPresetListToTop();
    void layOutPresetPanel();
    void slideListsTo(double x);
    void chooseRow(platform::ui::TableView& table, long row);
    // What choosing a preset row does: tells the screen, then loads the preset after the lists'
    // own update and makes it the current one.
    void choosePreset(const std::string& bank, const std::string& entry);
    // The views stop calling this object (it goes before them).
    void detachViews();
    std::weak_ptr<platform::ui::TableView> bankTable_, presetTable_;
    std::weak_ptr<platform::ui::TextView> descriptionView_;
    std::weak_ptr<platform::ui::LabelView> bankNameLabel_, presetNameLabel_;
    std::weak_ptr<platform::ui::Control> deleteBankButton_, deletePresetButton_;
    std::weak_ptr<platform::ui::ViewNode> bankPresetLists_, bankTableSeperator_, presetTableSeperator_, tapTempoButton_;
    std::weak_ptr<platform::ui::LayoutConstraint> bankNameWidth_, bankListLeading_, bankListWidth_;
    PresetPanelHooks presetPanel_;
    CellFactory cellFactory_;
    CellOrdinalSetter cellOrdinal_;
    // ==== end of lists and selection, private ====

    // ==== searching, private ====
    void refreshSearchResults();
    std::shared_ptr<platform::ui::TableViewCell> searchCell(platform::ui::TableView& table, size_t row);
    std::weak_ptr<platform::ui::TextField> searchField_;
    std::weak_ptr<platform::ui::TableView> searchTable_;
    std::function<void()> searchChanged_;
    std::vector<platform::NotificationCenter::Token> searchObservers_;
    std::string searchQuery_;
    bool searching_ = false;
    std::vector<SearchResult> searchResults_;
    std::optional<size_t> searchRow_;
    double searchBankColumn_ = 0;
    // ==== end of searching, private ====

    // ==== edits with undo, private ====
    void presentAlert(const std::shared_ptr<platform::ui::AlertController>& alert);
    void focusTextInput();
    void showSaveDialog(const std::string& text, const std::string& title);
    void saveNamed(const std::string& name);
    void writePreset(const std::string& fileName, const std::string& bank, const std::string& name, bool existed,
                     const std::string& typed);
    void showNewBankDialog(const std::string& text);
    void showRenameBankDialog(const std::string& bank, const std::string& text);
    void showRenamePresetDialog(const std::string& bank, const std::string& name, const std::string& text);
    void showBankDeleteDialog(const std::string& bank, const char* title, bool fromSwipe);
    void leaveEditingMode(int tag);
    // Every file in the bank's folder and below it, its own order file aside.
    long bankFileCount(const std::string& bank) const;
    platform::ui::Rect rowRectInPanel(platform::ui::TableView& table, platform::ui::IndexPath path) const;
    platform::UndoManager* undoManager() const;
    // ==== end of edits with undo, private ====

    bool presetsDirty_ = true;
    const bool switchBetweenLists_;
    std::vector<std::string> banks_;
    std::map<std::string, std::vector<std::string>> banksPresets_;
    std::vector<int> pendingProgramChanges_, pendingBankChanges_;
    RWMutex semaChanges_;
    bool savedStateRestored_ = false;
    bool editingDescription_ = false;
    std::string selectedBank_;
    std::string currentBank_;
    std::string currentPreset_ = kInitPreset;

    std::weak_ptr<ZVPresetIntegrationProtocol> pip_;
    std::weak_ptr<ZVUIIntegrationProtocol> uip_;
    std::vector<platform::NotificationCenter::Token> observers_;
};

// ==== lists and selection: the adaptive cell (ZVPresetTableViewManagerLists.cpp) ====
// A table cell for tables other than the library's lists: on device type 3 in portrait its text
// label spans the row less 6 points at each side; elsewhere the platform's layout stands.
class UITableViewCellAdaptive : public platform::ui::TableViewCell {
public:
    using TableViewCell::TableViewCell;
    void layoutSubviews() override;
};
// ==== end of the adaptive cell ====
