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
// The panel's views (lists, labels, description, delete buttons) are not attached yet: the
// operations below keep the library's state, and the view work joins them with the panel.

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Locks.h"
#include "ZVMainScreenParts.h"
#include "foundation/NotificationCenter.h"

class ZVPresetIntegrationProtocol;
class ZVUIIntegrationProtocol;

// The display name of the root bank.
inline constexpr const char* ROOT_BANK = "(UNCATEGORIZED)";
// Preset files end in this suffix (compared case-sensitively).
inline constexpr const char* PATCH_SUFFIX = ".crvp";

// Posted by the library on the screen's private centre, without object.
extern const char* const ZVPresetSelectedNotification;       // "ZV:PresetSelected": a preset row was chosen
extern const char* const ZVBankSelectedNotification;         // "ZV:BankSelected": a bank is being selected
extern const char* const ZVCurrentBankChangedNotification;   // "ZV:CurrentBankChanged"
extern const char* const ZVPresetChangedNotification;        // "ZV:PresetChanged": a step is about to load
// Observed: the preset folders changed on disk, the library rescans them.
extern const char* const ZVReloadPresetsNotification;        // "ZV:ReloadPresets"

class ZVPresetTableViewManager : public ZVPresetLibraryPanel,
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
    // A typed name as the library stores it: white space and line breaks trimmed at both ends,
    // upper case, every double quote and slash removed. Used for presets and banks alike.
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
    void syncState();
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
