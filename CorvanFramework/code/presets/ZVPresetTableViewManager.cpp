// SPDX-License-Identifier: GPL-3.0-or-later
#include "ZVPresetTableViewManager.h"

#include <glib.h>

#include <algorithm>
#include <cstdio>
#include <unordered_set>
#include <utility>

#include "Bundle.h"
#include "Notifications.h"
#include "Vizer.h"
#include "ZVDevice.h"
#include "ZVLog.h"
#include "ZVPresetIntegrationProtocol.h"
#include "foundation/MainQueue.h"

// Keeps an in-memory index of the bank folders and the presets in them, and turns taps, steps and
// program numbers into preset loads. reload and reloadBank fill banks_ and banksPresets_ from
// disk, and storeOrder writes the order back. The selected bank is the one whose list is shown,
// the current bank the one the loaded preset belongs to; they can differ until a program change
// joins them. Incoming program and bank numbers wait in locked lists until the main queue takes
// them. With switchBetweenLists_ set, row 0 of a preset list is a back row, which index arithmetic
// has to skip.
const char* const ZVPresetSelectedNotification = "ZV:PresetSelected";
const char* const ZVBankSelectedNotification = "ZV:BankSelected";
const char* const ZVCurrentBankChangedNotification = "ZV:CurrentBankChanged";
const char* const ZVPresetChangedNotification = "ZV:PresetChanged";
const char* const ZVReloadPresetsNotification = "ZV:ReloadPresets";

namespace {

// The longest file or folder name the file systems we run on accept, in bytes.
constexpr size_t kMaxFileNameBytes = 255;

// The length is passed explicitly, so a NUL inside the text makes it invalid instead of ending the
// check early.
bool isValidUtf8(const std::string& text) { return g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr); }

// Text glib may work on: invalid sequences replaced (and NULs cut off, as C strings end there).
std::string validUtf8(const std::string& text) {
    if (isValidUtf8(text)) return text;
    gchar* valid = g_utf8_make_valid(text.data(), static_cast<gssize>(text.size()));
    std::string out = valid ? valid : "";
    g_free(valid);
    return out;
}

// The user's collation when the locale is a UTF-8 one. Under any other (the plain C locale of a
// service or a test) glib would put every name its charset cannot hold after all others, so the
// decomposed case-folded text is compared instead: accented letters stand by their base letters.
std::string collationKey(const std::string& name) {
    const std::string valid = validUtf8(name);
    gchar* folded = g_utf8_casefold(valid.c_str(), -1);
    // Without a UTF-8 locale the key is the decomposed text: "Étude" becomes e, a combining
    // accent, then "tude", and so sorts after "Eta" but before "Fa".
    gchar* key = g_get_charset(nullptr) ? g_utf8_collate_key(folded, -1) : g_utf8_normalize(folded, -1, G_NORMALIZE_ALL);
    std::string out = key ? key : "";
    g_free(key);
    g_free(folded);
    return out;
}

std::string upperCase(const std::string& text) {
    // Needs valid UTF-8, which both callers ensure beforehand. The result can be longer than the
    // input, as some letters have a two-letter capital.
    gchar* upper = g_utf8_strup(text.c_str(), -1);
    std::string out = upper ? upper : "";
    g_free(upper);
    return out;
}

bool hasSuffix(const std::string& text, const std::string& tail) {
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// Tells whether a name can stand as a single path step: a slash or ".." would lead to another
// folder, and a NUL would cut the path short in C file calls.
bool isOneComponent(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           name.find('\0') == std::string::npos && isValidUtf8(name);
}

}  // namespace

ZVPresetTableViewManager::ZVPresetTableViewManager(bool switchBetweenLists) : switchBetweenLists_(switchBetweenLists) {}

ZVPresetTableViewManager::ZVPresetTableViewManager() : ZVPresetTableViewManager(ZVDevice::iPhone()) {}

ZVPresetTableViewManager::~ZVPresetTableViewManager() {
    removeObservers();
    detachViews();
}

void ZVPresetTableViewManager::removeObservers() {
    if (observers_.empty()) return;
    // If uip_ has expired there is no centre left to ask, and the tokens are simply dropped.
    if (auto uip = uip_.lock())
        if (platform::NotificationCenter* centre = uip->notificationCenter())
            for (auto token : observers_) centre->removeObserver(token);
    observers_.clear();
}

// Registers once: a second call finds observers_ filled and returns. uip_ must be set beforehand,
// and the object must be owned by a shared_ptr, since otherwise weak_from_this is empty and the
// observers would do nothing. That is also why this cannot happen in the constructor.
void ZVPresetTableViewManager::awakeFromNib() {
    auto uip = uip_.lock();
    platform::NotificationCenter* centre = uip ? uip->notificationCenter() : nullptr;
    if (!centre || !observers_.empty()) return;
    // The observers hold the library weakly: a notification after its release finds nothing.
    std::weak_ptr<ZVPresetTableViewManager> weak = weak_from_this();
    auto observe = [&](const char* name, std::function<void(ZVPresetTableViewManager&, const platform::Notification&)> fn) {
        observers_.push_back(centre->addObserver(name, [weak, fn](const platform::Notification& note) {
            if (auto self = weak.lock()) fn(*self, note);
        }));
    };
    observe(ZVSavedStateRestoredNotification,
            [](ZVPresetTableViewManager& self, const platform::Notification& note) { self.savedStateRestored(note); });
    observe(ZVPresetPreviousNotification, [](ZVPresetTableViewManager& self, const platform::Notification&) { self.previousPreset(); });
    observe(ZVPresetNextNotification, [](ZVPresetTableViewManager& self, const platform::Notification&) { self.nextPreset(); });
    observe(ZVProgramChangeNotification, [](ZVPresetTableViewManager& self, const platform::Notification& note) {
        // A notification whose object is not an int is ignored.
        if (const int* program = std::get_if<int>(&note.object)) self.programChange(*program);
    });
    observe(ZVBankChangeNotification, [](ZVPresetTableViewManager& self, const platform::Notification& note) {
        if (const int* bank = std::get_if<int>(&note.object)) self.bankChange(*bank);
    });
    observe(ZVReloadPresetsNotification, [](ZVPresetTableViewManager& self, const platform::Notification&) { self.reload(); });
}

// ---- paths

std::string ZVPresetTableViewManager::presetsFolder() const {
    auto uip = uip_.lock();
    Vizer* engine = uip ? uip->engine() : nullptr;
    Bundle* bundle = engine ? engine->bundle() : nullptr;
    // Any missing link between here and the bundle gives an empty path, which callers take as
    // having no library.
    return bundle ? bundle->presetsPath("") : std::string();
}

std::string ZVPresetTableViewManager::bankFolder(const std::string& bank) const {
    const std::string folder = presetsFolder();
    // The root bank has an empty name and lives in the presets folder itself, so nothing is
    // appended for it.
    if (folder.empty() || bank.empty()) return folder;
    return folder + "/" + bank;
}

std::string ZVPresetTableViewManager::presetPath(const std::string& name, const std::string& bank) {
    auto pip = pip_.lock();
    auto uip = uip_.lock();
    Vizer* engine = uip ? uip->engine() : nullptr;
    if (!pip || !engine || !engine->bundle()) return std::string();
    return engine->bundle()->presetsPath(pip->presetFileName(name, bank));
}

// ---- the index

void ZVPresetTableViewManager::reloadIfDirty() {
    if (presetsDirty_) reload();
}

// Rebuilds the whole index in two passes: first the banks, each with an empty list, then the
// contents of each list. Pointers obtained from presetsForBank are invalid afterwards.
void ZVPresetTableViewManager::reload() {
    banks_.clear();
    banksPresets_.clear();
    const std::string folder = presetsFolder();
    if (!folder.empty()) {
        auto add = [this](const std::string& bank) {
            // Each plain file in the presets folder reports the root bank again, so repeats are
            // dropped here.
            if (banksPresets_.count(bank)) return;
            if (bank.empty())
                banks_.insert(banks_.begin(), bank);
            else
                banks_.push_back(bank);
            // Indexing creates the empty list; reloadBank fills existing entries and adds none of
            // its own.
            banksPresets_[bank];
        };
        Bundle::forEachDir(folder, [&](const std::string& name, bool isFolder) {
            if (!isFolder)
                add(kRootBank);
            else if (isOneComponent(name))
                add(name);
            return true;
        });
        const bool hasRoot = !banks_.empty() && banks_.front().empty();
        // The root bank is taken out for the sort and put back, so it stays at row 0 however the
        // other names collate.
        if (hasRoot) banks_.erase(banks_.begin());
        sortNames(banks_);
        if (hasRoot) banks_.insert(banks_.begin(), kRootBank);
        for (const std::string& bank : banks_) reloadBank(bank);
    }
    presetsDirty_ = false;
    refreshBanks();
    refreshCurrentPresets(true);
    // Results in view follow the folders too.
    if (searching_) refreshSearchResults();
}

std::vector<std::string> ZVPresetTableViewManager::readOrderFile(const std::string& path) const {
    // Whole lines, however long: a name never splits into two entries. One line feed ends a line
    // and is dropped; anything else (a carriage return, blanks) belongs to the entry. Lines that
    // are not UTF-8 (binary garbage) are skipped, so the rest of the order stands.
    std::vector<std::string> entries;
    const std::string text = Bundle::loadString(path);
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        // A last line without a line feed still counts: "A\nB" gives A and B. A blank line gives
        // an empty entry, which reloadBank drops because no preset has an empty name.
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        if (isValidUtf8(line)) entries.push_back(std::move(line));
        start = end + 1;
    }
    return entries;
}

// Merges the stored order with the files really present. With files A, B, C and the order C, X, A,
// A the list becomes C, A, B: X has no file, the second A is already used up, and B, which the
// order lacks, follows at the end.
void ZVPresetTableViewManager::reloadBank(const std::string& bank) {
    std::vector<std::string> order, files;
    const std::string folder = bankFolder(bank);
    if (!folder.empty()) {
        const std::string suffix = PATCH_SUFFIX;
        Bundle::forEachDir(folder, [&](const std::string& name, bool isFolder) {
            if (isFolder) return true;
            if (name == kOrderFileName)
                order = readOrderFile(folder + "/" + name);
            else if (name.size() > suffix.size() && hasSuffix(name, suffix))
                files.push_back(name.substr(0, name.size() - suffix.size()));
            return true;
        });
    }
    // Sorted before the merge, because presets missing from the order file are appended in this
    // sequence.
    sortNames(files);

    auto found = banksPresets_.find(bank);
    // A bank that is not in the index is left out of it; only reload adds banks.
    if (found == banksPresets_.end()) return;
    std::vector<std::string>& list = found->second;
    list.clear();
    if (switchBetweenLists_) list.push_back(kBackRow);
    // The set answers which files are still unplaced. It has no useful order of its own, so the
    // last loop walks the sorted vector instead.
    std::unordered_set<std::string> unordered(files.begin(), files.end());
    for (const std::string& name : order)
        if (unordered.erase(name)) list.push_back(name);
    for (const std::string& name : files)
        if (unordered.count(name)) list.push_back(name);
}

// Writes one order file per bank. A failure in one bank is logged and the others are still
// written; the result is true only if no write failed.
bool ZVPresetTableViewManager::storeOrder() {
    bool allWritten = true;
    for (const std::string& bank : banks_) {
        auto found = banksPresets_.find(bank);
        if (found == banksPresets_.end()) continue;
        const std::string folder = bankFolder(bank);
        if (folder.empty()) return false;
        const std::string path = folder + "/" + kOrderFileName;
        // The new order goes through an AtomicFile and counts only once commit succeeds, so a
        // write that breaks off halfway is never committed.
        AtomicFile file(path);
        bool written = file.file() != nullptr;
        // The back row, where there is one, is written like any other entry; on reading, a line
        // survives only if a preset file has that name.
        for (const std::string& name : found->second) {
            if (!written) break;
            // A name containing a line feed would read back as two entries. It is left out, and
            // reloadBank then places it among the unlisted presets at the end.
            if (name.find('\n') != std::string::npos) continue;
            written = std::fwrite(name.data(), 1, name.size(), file.file()) == name.size() &&
                      std::fputc('\n', file.file()) != EOF;
        }
        if (written) written = file.commit();
        if (!written) {
            zvLog("Could not write the preset order of bank \"%s\" (%s); it stays as it was", bank.c_str(), path.c_str());
            allWritten = false;
        }
    }
    return allWritten;
}

// Returns null for an unknown bank. The pointer leads into banksPresets_, so callers that load a
// preset or defer work copy the list first.
const std::vector<std::string>* ZVPresetTableViewManager::presetsForBank(const std::string& bank) const {
    auto found = banksPresets_.find(bank);
    return found == banksPresets_.end() ? nullptr : &found->second;
}

bool ZVPresetTableViewManager::canIndexMove(long row) const { return !(switchBetweenLists_ && row == 0); }

// Swaps two rows of the selected bank in memory only. Until storeOrder has run, reloading the bank
// brings back the order on disk.
bool ZVPresetTableViewManager::exchangePresetsFrom(long from, long to) {
    auto found = banksPresets_.find(selectedBank_);
    if (found == banksPresets_.end()) return false;
    std::vector<std::string>& list = found->second;
    const long size = static_cast<long>(list.size());
    if (from < 0 || to < 0 || from >= size || to >= size) return false;
    if (switchBetweenLists_ && (from == 0 || to == 0)) return false;
    std::swap(list[static_cast<size_t>(from)], list[static_cast<size_t>(to)]);
    return true;
}

// ---- names and protection

std::string ZVPresetTableViewManager::bankDisplayName(const std::string& bank) {
    return bank.empty() ? std::string(ROOT_BANK) : upperCase(validUtf8(bank));
}

bool ZVPresetTableViewManager::isFactoryTutorialPresetName(const std::string& name) {
    return name == "SIGNAL FLOW PART 1" || name == "SIGNAL FLOW PART 2";
}

std::string ZVPresetTableViewManager::normalizedTypedName(const std::string& typed) {
    // Quotes and slashes go first, so that blanks they enclosed are trimmed too: a name of only
    // blanks, quotes and slashes is empty.
    std::string valid = validUtf8(typed);
    // Removing single bytes cannot split a character, since the bytes of multi-byte UTF-8
    // sequences are all above the ASCII range. A typed "/ lead/1 /" becomes " lead1 " here and
    // "LEAD1" in the end.
    valid.erase(std::remove_if(valid.begin(), valid.end(), [](char c) { return c == '"' || c == '/'; }), valid.end());
    const char* begin = valid.c_str();
    const char* end = begin + valid.size();
    while (begin < end && g_unichar_isspace(g_utf8_get_char(begin))) begin = g_utf8_next_char(begin);
    // The end moves back by whole characters, so a wide Unicode space is trimmed as one unit
    // rather than cut in the middle.
    while (end > begin) {
        const char* last = g_utf8_find_prev_char(begin, end);
        if (!last || !g_unichar_isspace(g_utf8_get_char(last))) break;
        end = last;
    }
    return upperCase(std::string(begin, end));
}

bool ZVPresetTableViewManager::isValidPresetName(const std::string& name) {
    // The limit is in bytes and includes the file suffix, so accented letters, which take two
    // bytes or more, shorten the number of characters allowed.
    return isOneComponent(name) && name.size() + std::string(PATCH_SUFFIX).size() <= kMaxFileNameBytes;
}

bool ZVPresetTableViewManager::isValidBankName(const std::string& name) {
    return isOneComponent(name) && name.size() <= kMaxFileNameBytes;
}

void ZVPresetTableViewManager::sortNames(std::vector<std::string>& names) {
    std::vector<std::pair<std::string, std::string>> keyed;
    keyed.reserve(names.size());
    // The move is only a cast until emplace_back constructs the pair, so the key is computed from
    // the intact name.
    for (std::string& name : names) keyed.emplace_back(collationKey(name), std::move(name));
    // Pairs compare by key and then by name, so names that fold to the same key keep a fixed
    // order: "Pad" comes before "pad".
    std::sort(keyed.begin(), keyed.end());
    for (size_t i = 0; i < names.size(); ++i) names[i] = std::move(keyed[i].second);
}

bool ZVPresetTableViewManager::isProtectedBank(const std::string& bank) { return bank.empty() || bank == kTutorialBank; }

bool ZVPresetTableViewManager::canRenameOrDeleteBank(const std::string& bank) {
    // The validity check matters beyond typed names, because the bank name becomes part of a path.
    return !isProtectedBank(bank) && isValidBankName(bank);
}

bool ZVPresetTableViewManager::isProtectedPreset(const std::string& bank, const std::string& name) {
    // Protection depends on bank and name together: a preset called like kInitPreset in another
    // bank is an ordinary one.
    return (bank.empty() && name == kInitPreset) || (bank == kTutorialBank && isFactoryTutorialPresetName(name));
}

bool ZVPresetTableViewManager::canRenameOrDeletePreset(const std::string& bank, const std::string& name) {
    return !isProtectedPreset(bank, name) && isValidPresetName(name) && (bank.empty() || isValidBankName(bank));
}

bool ZVPresetTableViewManager::canOverwritePreset(const std::string& bank, const std::string& name) {
    return !isProtectedPreset(bank, name) && isValidPresetName(name) && (bank.empty() || isValidBankName(bank));
}

// Checks the source first, then treats the move as a write into the target bank. A preset named
// "SIGNAL FLOW PART 1" can therefore not be moved into the tutorial bank, where it would take the
// place of a factory preset.
bool ZVPresetTableViewManager::canMovePreset(const std::string& fromBank, const std::string& name,
                                             const std::string& toBank) {
    if (fromBank == toBank || !canReorderBank(fromBank)) return false;
    if (fromBank.empty() && name == kInitPreset) return false;
    if (!fromBank.empty() && !isValidBankName(fromBank)) return false;
    return canOverwritePreset(toBank, name);
}

// ---- selection and state

bool ZVPresetTableViewManager::selectBank(long row) {
    if (row < 0 || row >= static_cast<long>(banks_.size())) return false;
    // A copy, because an observer of the notification below could trigger a reload that rebuilds
    // banks_.
    const std::string bank = banks_[static_cast<size_t>(row)];
    // Where the two lists take turns on screen, choosing the same bank again must still bring up
    // its presets, so only the other layout returns early.
    if (bank == selectedBank_ && !switchBetweenLists_) return false;
    if (auto uip = uip_.lock())
        if (platform::NotificationCenter* centre = uip->notificationCenter()) centre->post(ZVBankSelectedNotification);
    if (bank != selectedBank_) scrollPresetListToTop();
    selectedBank_ = bank;
    // A tap has marked the row already; a MIDI bank change has not, and the list would go on
    // marking the bank shown before.
    if (auto table = bankTable_.lock())
        table->selectRowAtIndexPath(platform::ui::IndexPath::forRow(static_cast<size_t>(row)), false,
                                    platform::ui::TableViewScrollPosition::none);
    // Reads the folder again, so files added since the last reload appear and row swaps not yet
    // stored are lost.
    reloadBank(selectedBank_);
    refreshCurrentPresets(true);
    ensurePresetsAreVisible();
    return true;
}

void ZVPresetTableViewManager::setCurrentBank(const std::string& bank) {
    // Observers hear of real changes only, and by then currentBank_ already holds the new bank.
    if (bank == currentBank_) return;
    currentBank_ = bank;
    if (auto uip = uip_.lock())
        if (platform::NotificationCenter* centre = uip->notificationCenter()) centre->post(ZVCurrentBankChangedNotification);
}

// Makes a name the current preset everywhere it is kept or shown. currentBank_ must be right
// before the call, since the engine, the display and the description's path all take the bank from
// it.
void ZVPresetTableViewManager::updateCurrentPreset(const std::string& name) {
    // Editing ends while the previous preset is still the current one.
    endDescriptionEditing();
    auto uip = uip_.lock();
    Vizer* engine = uip ? uip->engine() : nullptr;
    if (engine) {
        engine->setCurrentBankName(currentBank_);
        engine->setCurrentPresetName(name);
    }
    currentPreset_ = name;
    displayPresetName(name, currentBank_);
    updateDeleteBankButton();
    updateDeletePresetButton();
    if (auto tempo = tapTempoButton_.lock()) tempo->setNeedsLayout();
    // The description becomes the engine's current one (empty when the file holds none).
    // No preset (a new patch) has no file to read.
    const std::string path = isValidPresetName(name) ? presetPath(name, currentBank_) : std::string();
    updateDescriptionView(engine && !path.empty() ? engine->readDescription(path) : std::string());
}

void ZVPresetTableViewManager::syncState() {
    // The shown bank returns to the loaded preset's bank before the reload, so the refreshed lists
    // already belong to it.
    selectedBank_ = currentBank_;
    reload();
    if (!savedStateRestored_) return;
    // The flag works once: a restored state opens its bank's list at the first sync after it, not
    // at later ones.
    savedStateRestored_ = false;
    if (!switchBetweenLists_) return;
    auto found = std::find(banks_.begin(), banks_.end(), currentBank_);
    if (found != banks_.end()) selectBank(found - banks_.begin());
}

bool ZVPresetTableViewManager::adoptableBankAndName(const std::string& bank, const std::string& name) const {
    // The strings may come from a preset file's content; later saves, deletes and description
    // writes build paths from them, so they must name a bank folder of the library and a preset
    // name that stays inside it.
    if (!bank.empty() && !isValidBankName(bank)) return false;
    // An empty name is accepted and stands for a patch that has no preset.
    if (!name.empty() && !isValidPresetName(name)) return false;
    const std::string folder = bankFolder(bank);
    // A well-formed bank name is not enough; its folder must exist. For the root bank this tests
    // the presets folder itself.
    return !folder.empty() && Bundle::isDir(folder);
}

void ZVPresetTableViewManager::savedStateRestored(const platform::Notification& note) {
    savedStateRestored_ = true;
    endDescriptionEditing();
    // A key that is missing or holds something other than a string reads as empty text.
    auto text = [&](const char* key) {
        auto found = note.userInfo.find(key);
        const std::string* value = found == note.userInfo.end() ? nullptr : std::get_if<std::string>(&found->second);
        return value ? *value : std::string();
    };
    const std::string bank = text("bank");
    const std::string name = text("name");
    if (adoptableBankAndName(bank, name)) {
        // Set before setCurrentBank posts its notification, so observers find both banks already
        // in step.
        selectedBank_ = bank;
        setCurrentBank(bank);
        currentPreset_ = name;
    } else {
        zvLog("The restored preset \"%s\" of bank \"%s\" is not in the preset library; it has no place there",
              name.c_str(), bank.c_str());
        // Both banks stay as they were; only the preset name is given up, so no listed preset
        // passes for the restored sound.
        currentPreset_.clear();
    }
    displayPresetName(currentPreset_, currentBank_);
    if (auto table = presetTable_.lock())
        if (auto row = table->indexPathForSelectedRow()) table->deselectRowAtIndexPath(*row, true);
    refreshBanks();
    refreshCurrentPresets(false);
    // The description comes from the restored state, not from the preset's file as in
    // updateCurrentPreset.
    updateDescriptionView(text("description"));
    if (auto pip = pip_.lock()) pip->savedStateRestored();
    if (switchBetweenLists_) {
        auto found = std::find(banks_.begin(), banks_.end(), currentBank_);
        // If banks_ has not been read yet the search finds nothing, and syncState opens the list
        // later. If another bank stayed current because the restored one was refused, its list is
        // not opened.
        if (found != banks_.end() && currentBank_ == bank) selectBank(found - banks_.begin());
    }
}

// ---- stepping, program and bank change

void ZVPresetTableViewManager::presetIncrement(int step) {
    // Stepping works before the panel ever listed the library (toolbar, keys, MIDI).
    reloadIfDirty();
    const std::vector<std::string>* list = presetsForBank(currentBank_);
    if (!list) return;
    const long first = switchBetweenLists_ ? 1 : 0;
    const long size = static_cast<long>(list->size());
    // The search skips the back row, and the min keeps the start inside an empty list. A current
    // preset that is not listed ends the step without a change.
    auto at = std::find(list->begin() + std::min(first, size), list->end(), currentPreset_);
    if (at == list->end()) return;
    // Past either end the step lands on the opposite end, without counting on. With a back row and
    // five entries, +1 from row 4 gives 5 and wraps to 1, and -1 from row 1 gives 0 and wraps to
    // 4.
    long target = (at - list->begin()) + step;
    if (target < first)
        target = size - 1;
    else if (target >= size)
        target = first;
    // After the current table update: the list as it stands now.
    platform::MainQueue::shared().async([weak = weak_from_this(), entries = *list, target] {
        auto self = weak.lock();
        if (!self) return;
        if (auto uip = self->uip_.lock())
            if (platform::NotificationCenter* centre = uip->notificationCenter()) centre->post(ZVPresetChangedNotification);
        self->selectPresetInBank(entries, target);
    });
}

void ZVPresetTableViewManager::selectPresetInBank(const std::vector<std::string>& list, long index) {
    if (index < 0 || index >= static_cast<long>(list.size())) return;
    if (switchBetweenLists_ && index == 0) return;  // the back row is no preset
    // A copy, so the name outlives anything the load does to the list it came from.
    const std::string entry = list[static_cast<size_t>(index)];
    // The load comes before updateCurrentPreset, which then sets the engine's names and reads the
    // description for the new preset.
    if (auto pip = pip_.lock()) pip->loadPreset(pip->presetFileName(entry, currentBank_), currentBank_, entry);
    updateCurrentPreset(entry);
}

void ZVPresetTableViewManager::programChange(int program) {
    {
        // The lock covers the append alone and is released before the main queue is called.
        WriteLock lock(semaChanges_);
        pendingProgramChanges_.push_back(program);
    }
    platform::MainQueue::shared().async([weak = weak_from_this()] {
        if (auto self = weak.lock()) self->selectLatestProgramChange();
    });
}

void ZVPresetTableViewManager::bankChange(int bank) {
    {
        WriteLock lock(semaChanges_);
        pendingBankChanges_.push_back(bank);
    }
    // One task is queued per number, but the first to run takes the latest and empties the list.
    // If 3, 7 and 9 arrive together, bank 9 is selected once and the other two tasks find nothing.
    platform::MainQueue::shared().async([weak = weak_from_this()] {
        if (auto self = weak.lock()) self->selectLatestBankChange();
    });
}

void ZVPresetTableViewManager::selectLatestProgramChange() {
    int program = 0;
    {
        // Taking and clearing changes the list: the write side, so no appender runs meanwhile.
        WriteLock lock(semaChanges_);
        if (pendingProgramChanges_.empty()) return;
        program = pendingProgramChanges_.back();
        pendingProgramChanges_.clear();
    }
    reloadIfDirty();
    // A program number counts rows in the bank on show, so that bank becomes the current one
    // before the preset is loaded from it.
    if (currentBank_ != selectedBank_) setCurrentBank(selectedBank_);
    if (const std::vector<std::string>* list = presetsForBank(selectedBank_)) {
        const std::vector<std::string> entries = *list;
        // Program 0 is the first preset: row 1 below a back row, row 0 otherwise. Numbers past the
        // end are dropped by selectPresetInBank.
        selectPresetInBank(entries, static_cast<long>(program) + (switchBetweenLists_ ? 1 : 0));
    }
}

void ZVPresetTableViewManager::selectLatestBankChange() {
    int bank = 0;
    {
        WriteLock lock(semaChanges_);
        if (pendingBankChanges_.empty()) return;
        bank = pendingBankChanges_.back();
        pendingBankChanges_.clear();
    }
    // The index must be read before the number is checked, since banks_ is empty until the first
    // reload.
    reloadIfDirty();
    // The number is a row of banks_, so the root bank, when present, is 0. This changes the list
    // on show; the loaded preset and current bank stay until a program change or another
    // selection.
    if (bank >= 0 && bank < static_cast<int>(banks_.size())) selectBank(bank);
}

// ---- the presets panel's

double ZVPresetTableViewManager::modularPreviewX(double /*previewWidth*/) { return 0; }
