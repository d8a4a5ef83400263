// SPDX-License-Identifier: GPL-3.0-or-later
// The preset library's edits: new and saved presets, new, renamed and deleted banks, renamed,
// deleted, moved and shared presets, their dialogs, the rows' swipe actions, and the undo of
// renaming and deleting a preset.
//
// Every operation checks its own guards (protected items, names that must stay one folder or file
// of the library) whatever its buttons offer; a dialog keeps the operation's state until one of
// its buttons ends it, and the file work after a button runs in a later pass of the main queue.

#include <glib.h>

#include <cstdio>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <string>

#include "Bundle.h"
#include "Vizer.h"
#include "ZVLog.h"
#include "ZVPresetIntegrationProtocol.h"
#include "ZVPresetTableViewManager.h"
#include "ZVShareUtils.h"
#include "foundation/MainQueue.h"
#include "ui/alert/AlertController.h"
#include "ui/controllers/AlertViewController.h"

namespace {

using platform::ui::AlertAction;
using platform::ui::AlertActionStyle;
using platform::ui::AlertController;

constexpr const char* kEditsSaveTitle = "Save the active patch as?";
// Besides a refused or failed save, the alerts for a failed bank rename, preset rename and preset
// move take this as their title.
constexpr const char* kEditsSaveFailedTitle = "The patch couldn't be saved, please use another name.";
constexpr const char* kEditsCancel = "Cancel";
constexpr const char* kEditsOk = "Ok";
// Counted in bytes, not characters, so a name of multi-byte letters reaches the limit with fewer
// letters.
constexpr size_t kEditsMaxFileNameBytes = 255;

// Text that is not valid UTF-8 comes back unchanged, because g_utf8_strup needs valid input. The
// Unicode mapping can change the number of characters: "ß" becomes "SS".
std::string editsUpperCase(const std::string& text) {
    if (!g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr)) return text;
    gchar* upper = g_utf8_strup(text.c_str(), static_cast<gssize>(text.size()));
    std::string out = upper ? upper : "";
    // g_utf8_strup hands its buffer over to the caller; the text has been copied by now, so the
    // buffer is released here.
    g_free(upper);
    return out;
}

// The dialogs' texts: each "%s" of the format takes the next argument, in order.
std::string editsFormat(const char* format, std::initializer_list<std::string> args) {
    std::string out;
    auto next = args.begin();
    for (const char* p = format; *p; ++p) {
        // A "%s" beyond the last argument is copied as it stands, and surplus arguments are
        // dropped. Inserted text is not scanned again: a preset named "A%sB" appears literally,
        // and the next placeholder still takes its own argument.
        if (p[0] == '%' && p[1] == 's' && next != args.end()) {
            out += *next++;
            // Steps over the '%'; the loop's own increment then steps over the 's'.
            ++p;
        } else {
            out += *p;
        }
    }
    return out;
}

// Singular for exactly 1; a count of 0 reads "0 presets".
std::string editsPresetWord(long count) { return count == 1 ? "preset" : "presets"; }

// "Are you sure you want to delete the bank '%@', it contains %lu %@?" and its button.
std::string editsBankContainsMessage(const std::string& display, long count) {
    return "Are you sure you want to delete the bank '" + display + "', it contains " + std::to_string(count) + " " +
           editsPresetWord(count) + "?";
}

// Takes the bank's raw name and upper-cases it here, while the message above expects a display
// name made beforehand. For "Leads" and 1 the button reads "Delete LEADS with 1 preset".
std::string editsBankDeleteButton(const std::string& bank, long count) {
    return "Delete " + editsUpperCase(bank) + " with " + std::to_string(count) + " " + editsPresetWord(count);
}

// The whole file, or none when it cannot be read.
std::optional<std::string> editsReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // A file that cannot be opened gives none, whereas an empty file gives an empty string.
    // restoreDeletedPatch relies on the difference: it restores the empty file and only logs for
    // none.
    if (!in) return std::nullopt;
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // bad() reports a real read error and not the plain end of the file. Without this test a
    // partly read file would pass for the whole content.
    if (in.bad()) return std::nullopt;
    return bytes;
}

// The bytes as the file's whole content, or nothing changed at all.
bool editsWriteAtomically(const std::string& path, const std::string& bytes) {
    // commit() is reached only after the full length was written. A failed open or a short write
    // returns before it, and the caller gets false.
    AtomicFile file(path);
    if (!file.file()) return false;
    // Empty content skips the write and goes straight to the commit, so a preset file of no bytes
    // is still put back.
    if (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), file.file()) != bytes.size()) return false;
    return file.commit();
}

// A path beside `path` where nothing stands yet: the file name with " 2", " 3" ... before the
// preset suffix, its stem shortened (at a character boundary) when the name would get too long.
std::string editsFreePath(const std::string& path) {
    const std::string suffix = PATCH_SUFFIX;
    const size_t slash = path.rfind('/');
    // The folder keeps its trailing slash: "/p/LEADS/BASS.crvp" splits into "/p/LEADS/" and
    // "BASS.crvp". Without a slash the folder is empty and the whole path counts as the name.
    const std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    std::string stem = path.substr(folder.size());
    // A name without the suffix stays whole as the stem; the result carries the suffix in either
    // case.
    if (stem.size() >= suffix.size() && stem.compare(stem.size() - suffix.size(), suffix.size(), suffix) == 0)
        stem.resize(stem.size() - suffix.size());
    // Counting starts at 2, as the plain name stands for the first. With "BASS.crvp" and "BASS
    // 2.crvp" present the answer is "BASS 3.crvp". Nothing is created at the returned path, so it
    // is free only as of this test.
    for (long n = 2;; ++n) {
        // Appended to a named string rather than `" " + std::to_string(n)`: g++ 12 inlines that
        // operator+ (an insert at the front of the temporary) and reports an impossible overlap
        // of its copy (-Wrestrict) in optimised builds.
        std::string tail = " ";
        tail += std::to_string(n);
        tail += suffix;
        // Each number starts again from the full stem, so the shortening done for one candidate
        // does not carry over to the next.
        std::string base = stem;
        // The tail " 2.crvp" takes 7 bytes and leaves 248 for the base; from 10 on the tail has 8
        // bytes and leaves 247. Whole characters are removed one at a time, so a multi-byte one is
        // not cut in half.
        while (!base.empty() && base.size() + tail.size() > kEditsMaxFileNameBytes) {
            const char* end = base.c_str() + base.size();
            const char* last = g_utf8_find_prev_char(base.c_str(), end);
            // When no previous character is found the base becomes empty, which ends the loop.
            // Otherwise the base has become shorter, so the loop cannot run on forever.
            base.resize(last ? static_cast<size_t>(last - base.c_str()) : 0);
        }
        const std::string candidate = folder + base + tail;
        if (!Bundle::exists(candidate)) return candidate;
    }
}

// A dialog with one text field, a cancel and a confirming button. Both buttons first take the
// keyboard focus away; the confirming one hands on the field's final text.
std::shared_ptr<AlertController> editsTextDialog(const std::string& title, const std::string& message,
                                                 const std::string& text, const std::string& confirm, std::weak_ptr<ZVUIIntegrationProtocol> uip,
                                                 std::function<void()> onCancel,
                                                 std::function<void(const std::string&)> onConfirm) {
    auto alert = std::make_shared<AlertController>(title, message);
    // The keyboard type is no check of the text. The callers normalise whatever comes back and
    // test it before it becomes part of a path.
    alert->addTextField([&](platform::ui::AlertTextField& field) {
        field.text = text;
        field.keyboardType = platform::ui::KeyboardType::asciiCapable;
    });
    // The confirming action belongs to the alert, so a strong reference inside it would be a cycle
    // that keeps the alert alive.
    std::weak_ptr<AlertController> weakAlert = alert;
    alert->addAction(AlertAction{kEditsCancel, AlertActionStyle::cancel, [uip, onCancel] {
                                     if (auto screen = uip.lock()) screen->focusTextInput(nullptr);
                                     if (onCancel) onCancel();
                                 }});
    alert->addAction(AlertAction{confirm, AlertActionStyle::normal, [uip, weakAlert, onConfirm] {
                                     // The focus is taken away before the callback runs, because
                                     // the callback may put up another dialog with its own text
                                     // field. In the other order this call would come after that
                                     // dialog was presented.
                                     if (auto screen = uip.lock()) screen->focusTextInput(nullptr);
                                     auto shown = weakAlert.lock();
                                     platform::ui::AlertTextField* field = shown ? shown->textField() : nullptr;
                                     // Without the alert or its field an empty string is handed
                                     // on. saveNamed answers it with its empty-name alert, and the
                                     // bank and rename dialogs drop it as an invalid name.
                                     onConfirm(field ? field->text : std::string());
                                 }});
    return alert;
}

// An alert whose one "Ok" button runs `then`.
std::shared_ptr<AlertController> editsErrorAlert(const std::string& title, const std::string& message,
                                                 std::function<void()> then) {
    auto alert = std::make_shared<AlertController>(title, message);
    // Callers pass an empty function when the alert only informs and nothing is to follow it.
    alert->addAction(AlertAction{kEditsOk, AlertActionStyle::cancel, std::move(then)});
    return alert;
}

}  // namespace

// ---- dialogs

void ZVPresetTableViewManager::presentAlert(const std::shared_ptr<AlertController>& alert) {
    // A missing uip and a refused presentation both end in the log entry. Callers get no answer
    // back, and as the buttons carry the rest of the operation, a dialog that was not shown ends
    // it there.
    auto uip = uip_.lock();
    if (!uip || !uip->presentViewController(std::make_shared<platform::ui::AlertViewController>(alert), true))
        zvLog("The preset library could not show its dialog \"%s\"", alert->title().c_str());
}

// Closes a row left open by a swipe. A tag other than kBankListTag means the preset list here, so
// the search list's tag must not be passed.
void ZVPresetTableViewManager::leaveEditingMode(int tag) {
    auto table = tag == kBankListTag ? bankTable_.lock() : presetTable_.lock();
    if (table) table->setEditing(false, false);
}

// Null when the uip is gone or has no undo manager. The record methods below then return early,
// and the edit itself goes ahead without an undo step.
platform::UndoManager* ZVPresetTableViewManager::undoManager() const {
    auto uip = uip_.lock();
    return uip ? uip->mainUndoManager() : nullptr;
}

// Walks into subfolders and counts files of any kind, since deleting the bank takes them too;
// folders themselves add nothing. A bank with its order file, A.crvp and a subfolder of two files
// gives 3.
long ZVPresetTableViewManager::bankFileCount(const std::string& bank) const {
    long count = 0;
    // A std::function, because the lambda calls itself by name. `top` is true for the bank's own
    // folder alone, so a file named like the order file further down is counted.
    std::function<void(const std::string&, bool)> walk = [&](const std::string& folder, bool top) {
        Bundle::forEachDir(folder, [&](const std::string& name, bool isFolder) {
            if (isFolder)
                walk(folder + "/" + name, false);
            else if (!(top && name == kOrderFileName))
                ++count;
            return true;
        });
    };
    const std::string folder = bankFolder(bank);
    // A bank without a folder counts 0. swipeBankDelete then skips its question, but
    // performBankDelete looks at the folder again and refuses an empty one.
    if (!folder.empty()) walk(folder, true);
    return count;
}

platform::ui::Rect ZVPresetTableViewManager::rowRectInPanel(platform::ui::TableView& table,
                                                            platform::ui::IndexPath path) const {
    // The table answers in its visible coordinates (its scrolling applied); the list's frame
    // origin puts the row into the panel's.
    platform::ui::Rect rect = table.rectForRowAtIndexPath(path);
    rect.origin = rect.origin + table.frame().origin;
    return rect;
}

// ---- swipe actions

bool ZVPresetTableViewManager::canEditRowAtIndexPath(platform::ui::TableView& table, platform::ui::IndexPath path) {
    if (table.tag() == kSearchListTag) return false;  // results are only chosen
    // Bank rows can be swiped even when the bank is protected, because sharing is still offered
    // there. The trailing actions leave out renaming and deleting.
    if (table.tag() != kPresetListTag) return true;
    if (switchBetweenLists_ && path.row == 0) return false;
    const std::vector<std::string>* list = presetsForBank(selectedBank_);
    // A row the list does not have is answered with true. That does no harm, as the swipe
    // operations test the range themselves and refuse such a row.
    if (!list || path.row >= list->size()) return true;
    return !isProtectedPreset(selectedBank_, (*list)[path.row]);
}

std::shared_ptr<platform::ui::SwipeActionsConfiguration>
ZVPresetTableViewManager::trailingSwipeActionsConfigurationForRowAtIndexPath(platform::ui::TableView& table,
                                                                             platform::ui::IndexPath path) {
    const int tag = table.tag();
    // Search results offer no swipe actions, so a list with their tag leaves here before the bank
    // and preset branches, which know two lists only.
    if (tag != kBankListTag && tag != kPresetListTag) return nullptr;
    // The other list leaves editing mode and goes above the swiped one.
    auto bankList = bankTable_.lock();
    auto presetList = presetTable_.lock();
    auto other = tag == kBankListTag ? presetList : bankList;
    auto swiped = tag == kBankListTag ? bankList : presetList;
    if (other) {
        other->setEditing(false, false);
        // One child can be placed above another only within the same parent, so lists in different
        // superviews, or in none, keep their order.
        if (swiped && other->superview() && other->superview() == swiped->superview())
            other->superview()->insertSubviewAbove(other, swiped.get());
    }

    using Operation = bool (ZVPresetTableViewManager::*)(platform::ui::TableView&, platform::ui::IndexPath);
    // Builds one swipe button around a member function, so the bank and preset buttons differ just
    // in the pointer passed. The handler holds the library weakly and looks its list up again by
    // tag when pressed, since either may have gone by then.
    auto action = [&](platform::ui::ContextualActionStyle style, const char* title, platform::ui::Color colour,
                      Operation operation) {
        auto made = std::make_shared<platform::ui::ContextualAction>(
            style, title,
            [weak = weak_from_this(), tag, path, operation](platform::ui::ContextualAction&,
                                                            platform::ui::ContextualAction::Completion completion) {
                auto self = weak.lock();
                auto list = !self ? nullptr : tag == kBankListTag ? self->bankTable_.lock() : self->presetTable_.lock();
                // The tests run from left to right, so the operation is not called on a missing
                // library or list. The completion then gets false, as it does when the operation
                // itself refuses.
                completion(self && list && ((*self).*operation)(*list, path));
            });
        made->setBackgroundColor(colour);
        return made;
    };
    const platform::ui::Color plain{0.27, 0.27, 0.3, 0.4};
    const platform::ui::Color red{1.0, 0.1, 0.1, 0.3};
    const bool banks = tag == kBankListTag;
    auto share = action(platform::ui::ContextualActionStyle::normal, "\u2350", plain,
                        banks ? &ZVPresetTableViewManager::swipeBankShare : &ZVPresetTableViewManager::swipePresetShare);
    auto edit = action(platform::ui::ContextualActionStyle::normal, "\u270E", plain,
                       banks ? &ZVPresetTableViewManager::swipeBankEdit : &ZVPresetTableViewManager::swipePresetEdit);
    auto remove = action(platform::ui::ContextualActionStyle::destructive, "\u2716\uFE0E", red,
                         banks ? &ZVPresetTableViewManager::swipeBankDelete : &ZVPresetTableViewManager::swipePresetDelete);

    std::vector<std::shared_ptr<platform::ui::ContextualAction>> actions;
    if (banks) {
        // A row past the end of the banks fails the range test and gets the full set of actions,
        // which the bank operations then refuse by their own range tests.
        if (path.row < banks_.size() && isProtectedBank(banks_[path.row]))
            actions = {share};
        else
            actions = {remove, edit, share};
    } else if (canEditRowAtIndexPath(table, path)) {
        // For a protected preset or the back row this is skipped, the actions stay empty, and the
        // row gets an empty configuration instead of null.
        actions = {remove, edit, share};
    }
    auto configuration = std::make_shared<platform::ui::SwipeActionsConfiguration>(std::move(actions));
    // Deleting stands first among the actions, so with this switched on a full swipe would trigger
    // it without a press on its button.
    configuration->setPerformsFirstActionWithFullSwipe(false);
    return configuration;
}

std::shared_ptr<platform::ui::SwipeActionsConfiguration>
ZVPresetTableViewManager::leadingSwipeActionsConfigurationForRowAtIndexPath(platform::ui::TableView&,
                                                                            platform::ui::IndexPath) {
    // A configuration without actions: neither list offers anything on the leading side.
    auto configuration = std::make_shared<platform::ui::SwipeActionsConfiguration>();
    configuration->setPerformsFirstActionWithFullSwipe(false);
    return configuration;
}

// ---- new and saved presets

void ZVPresetTableViewManager::newPreset() {
    // The engine goes to its new preset first; the empty name then records that no stored preset
    // is current. deletePreset relies on this and does nothing while the name is empty.
    if (auto pip = pip_.lock()) pip->newPreset();
    updateCurrentPreset("");
    // The rows show the new state; nothing changed on disk.
    if (auto table = bankTable_.lock()) table->reloadData();
    if (auto table = presetTable_.lock()) table->reloadData();
}

void ZVPresetTableViewManager::newPreset(platform::ui::ViewNode* /*sender*/) { newPreset(); }

void ZVPresetTableViewManager::savePreset() {
    auto uip = uip_.lock();
    // Without a screen or an engine the dialog still opens, with an empty field.
    Vizer* engine = uip ? uip->engine() : nullptr;
    showSaveDialog(editsUpperCase(engine ? engine->getCurrentPresetName() : std::string()), kEditsSaveTitle);
}

void ZVPresetTableViewManager::savePreset(platform::ui::ViewNode* /*sender*/) { savePreset(); }

// Saving runs as a loop between this dialog and saveNamed: refusals, a cancelled overwrite and
// failed writes come back here with the typed text, until a save succeeds or this dialog is
// cancelled.
void ZVPresetTableViewManager::showSaveDialog(const std::string& text, const std::string& title) {
    std::weak_ptr<ZVPresetTableViewManager> weak = weak_from_this();
    presentAlert(editsTextDialog(title, "", text, "Save", uip_, {}, [weak](const std::string& typed) {
        if (auto self = weak.lock()) self->saveNamed(typed);
    }));
}

void ZVPresetTableViewManager::saveNamed(const std::string& typed) {
    std::weak_ptr<ZVPresetTableViewManager> weak = weak_from_this();
    // Makes a callback that reopens the dialog with the text as it was typed, not in its
    // normalised form, so that the user can correct it. The result is a closure: alerts take it as
    // a button's action, and again(title)() reopens at once.
    auto again = [weak, typed](const char* title) {
        return [weak, typed, title] {
            if (auto self = weak.lock()) self->showSaveDialog(typed, title);
        };
    };
    // What was typed and what is stored can differ: bass/"one" with a trailing blank becomes
    // BASSONE. The tests below and the file name use the stored form.
    const std::string name = normalizedTypedName(typed);
    // Taken once and carried through the confirmation and the delayed write, so that choosing
    // another bank in the meantime does not redirect the save.
    const std::string bank = selectedBank_;
    if (name.empty()) {
        presentAlert(editsErrorAlert("Presets can't have empty names.", "", again(kEditsSaveTitle)));
        return;
    }
    // The protected names get their own messages here. canOverwritePreset further down refuses
    // them too, but there the user would only see the general failure title.
    if (bank.empty() && name == kInitPreset) {
        presentAlert(editsErrorAlert("The INIT preset can't be replaced.", "", again(kEditsSaveTitle)));
        return;
    }
    if (bank == kTutorialBank && isFactoryTutorialPresetName(name)) {
        presentAlert(editsErrorAlert("The factory tutorial presets can't be replaced.", "", again(kEditsSaveTitle)));
        return;
    }
    auto pip = pip_.lock();
    // "." and "..", names too long for a file, and a shown bank that is no folder of the library
    // cannot be written: the same answer as a failed write.
    if (!pip || !canOverwritePreset(bank, name)) {
        // The second pair of parentheses runs the callback at once, so the dialog reopens with the
        // failure as its title and no alert in between.
        again(kEditsSaveFailedTitle)();
        return;
    }
    const std::string fileName = pip->presetFileName(name, bank);
    const std::string path = presetPath(name, bank);
    // This decides whether the user is asked first and, in writePreset, whether the bank is
    // rescanned afterwards. An empty path counts as not existing, which leaves the outcome to the
    // save itself.
    const bool existed = !path.empty() && Bundle::exists(path);
    // Shared by the direct save and the Overwrite button. The writing waits for a later pass of
    // the main queue, and the weak reference lets it lapse if the library has gone by then.
    auto write = [weak, fileName, bank, name, existed, typed] {
        platform::MainQueue::shared().async([weak, fileName, bank, name, existed, typed] {
            if (auto self = weak.lock()) self->writePreset(fileName, bank, name, existed, typed);
        });
    };
    if (!existed) {
        write();
        return;
    }
    auto confirm = std::make_shared<AlertController>("Please confirm overwrite",
                                                     editsFormat("Are you sure you want to overwrite the preset '%s'?", {name}));
    // Cancelling the overwrite leads back to the name dialog instead of ending the save, so
    // another name can be chosen.
    confirm->addAction(AlertAction{kEditsCancel, AlertActionStyle::cancel, again(kEditsSaveTitle)});
    confirm->addAction(AlertAction{"Overwrite", AlertActionStyle::destructive, write});
    presentAlert(confirm);
}

void ZVPresetTableViewManager::writePreset(const std::string& fileName, const std::string& bank, const std::string& name,
                                           bool existed, const std::string& typed) {
    auto pip = pip_.lock();
    if (!pip || !pip->savePreset(fileName, bank, name)) {
        // The current bank and preset are still unchanged at this point, as they are set only
        // after a successful write. The typed text is offered again.
        showSaveDialog(typed, kEditsSaveFailedTitle);
        return;
    }
    // The bank has to come first, because updateCurrentPreset takes the name as a preset of
    // whatever bank is current.
    setCurrentBank(bank);
    updateCurrentPreset(name);
    // An overwritten preset is in the list already, so only a new one needs the rescan. The list
    // is then scrolled to it; currentBank_ equals `bank` by now.
    if (!existed) {
        reloadBank(currentBank_);
        refreshCurrentPresets(true);
    }
}

// ---- banks

void ZVPresetTableViewManager::newBank(platform::ui::ViewNode* /*sender*/) { showNewBankDialog(""); }

void ZVPresetTableViewManager::showNewBankDialog(const std::string& text) {
    std::weak_ptr<ZVPresetTableViewManager> weak = weak_from_this();
    auto alert = editsTextDialog("Create bank", "Please enter the name of the bank.", text, "Create", uip_, {}, [weak](const std::string& typed) {
        auto self = weak.lock();
        if (!self) return;
        const std::string name = normalizedTypedName(typed);
        // Only a name that stays one folder directly in the presets folder.
        if (!isValidBankName(name)) return;
        platform::MainQueue::shared().async([weak, name, typed] {
            auto self = weak.lock();
            if (!self) return;
            // Worked out again in the pass that creates the folder. The name was tested before,
            // and an empty path here still ends the operation before anything is touched.
            const std::string folder = self->bankFolder(name);
            if (folder.empty()) return;
            // Tested in the same pass that makes the folder, and a plain file of that name counts
            // as taken too. The alert's button reopens the dialog with the text as typed.
            if (Bundle::exists(folder)) {
                self->presentAlert(editsErrorAlert(
                    "Bank already exists",
                    editsFormat("The bank '%s' already exists, please use another name.", {bankDisplayName(name)}),
                    [weak, typed] {
                        if (auto again = weak.lock()) again->showNewBankDialog(typed);
                    }));
                return;
            }
            // The new bank becomes the shown one before the rescan, because reload() rebuilds both
            // lists and the preset list belongs to the selected bank.
            self->selectedBank_ = name;
            Bundle::makeDir(folder, false);
            self->reload();
        });
    });
    presentAlert(alert);
}

void ZVPresetTableViewManager::renameBank() {
    // The shown bank, as deleteBank takes it: the list's mark may be gone or name another bank.
    if (!canRenameBank() || !Bundle::isDir(bankFolder(selectedBank_))) return;
    // The field starts in upper case, the form in which a typed name is stored.
    showRenameBankDialog(selectedBank_, editsUpperCase(selectedBank_));
}

bool ZVPresetTableViewManager::swipeBankEdit(platform::ui::TableView& /*table*/, platform::ui::IndexPath path) {
    // The row may come from a swipe made before the banks were rescanned, so it is tested before
    // it is used as an index.
    if (path.row >= banks_.size()) return false;
    const std::string bank = banks_[path.row];
    if (!canRenameOrDeleteBank(bank) || !Bundle::isDir(bankFolder(bank))) return false;
    showRenameBankDialog(bank, editsUpperCase(bank));
    return true;
}

void ZVPresetTableViewManager::showRenameBankDialog(const std::string& bank, const std::string& text) {
    std::weak_ptr<ZVPresetTableViewManager> weak = weak_from_this();
    // A swiped row stays in editing mode while the dialog is up, so cancelling has to close it, as
    // do the exits for an invalid or unchanged name below.
    auto cancel = [weak] {
        if (auto self = weak.lock()) self->leaveEditingMode(kBankListTag);
    };
    presentAlert(editsTextDialog("Rename the bank to?", "", text, "Rename", uip_, cancel, [weak, bank](const std::string& typed) {
        auto self = weak.lock();
        if (!self) return;
        // Stripped like a new bank's name: a slash or ".." would move the bank out of its place.
        const std::string name = normalizedTypedName(typed);
        // The comparison is exact, so a folder named "Leads" is offered as LEADS and confirming
        // that text counts as a change. A folder already named LEADS stays as it is.
        if (!isValidBankName(name) || name == bank) {
            self->leaveEditingMode(kBankListTag);
            return;
        }
        platform::MainQueue::shared().async([weak, bank, name, typed] {
            auto self = weak.lock();
            if (!self) return;
            // Both paths come from the names held since the dialog opened, so the rename applies
            // to that bank even if another one is shown by now.
            const std::string from = self->bankFolder(bank), to = self->bankFolder(name);
            if (from.empty() || to.empty()) return;
            if (Bundle::exists(to)) {
                self->presentAlert(editsErrorAlert(
                    "Bank already exists",
                    editsFormat("The bank '%s' already exists, please use another name.", {bankDisplayName(name)}),
                    [weak, bank, typed] {
                        if (auto again = weak.lock()) again->showRenameBankDialog(bank, typed);
                    }));
                return;
            }
            // The selection changes to the new name ahead of the rename and is put back when the
            // rename fails. In both outcomes reload() then finds the selection on the name the
            // folder really has.
            if (self->selectedBank_ == bank) self->selectedBank_ = name;
            self->leaveEditingMode(kBankListTag);
            // A rename that failed is said; the bank keeps its name.
            if (Bundle::rename(from, to) != 0) {
                if (self->selectedBank_ == name) self->selectedBank_ = bank;
                self->reload();
                self->presentAlert(editsErrorAlert(kEditsSaveFailedTitle, "", {}));
                return;
            }
            // The current preset's file has moved along with the folder. The bank is changed
            // first, and setting the same preset name again then makes it current under the new
            // bank.
            if (self->currentBank_ == bank) {
                self->setCurrentBank(name);
                self->updateCurrentPreset(self->currentPreset_);
            }
            self->reload();
        });
    }));
}

void ZVPresetTableViewManager::deleteBank() {
    // The guard is tested here and again in the overload, because a panel button calls the
    // overload directly.
    if (canDeleteBank()) deleteBank(nullptr);
}

void ZVPresetTableViewManager::deleteBank(platform::ui::ViewNode* /*sender*/) {
    if (!canDeleteBank()) return;
    showBankDeleteDialog(selectedBank_, "Please confirm deletion", false);
}

bool ZVPresetTableViewManager::swipeBankDelete(platform::ui::TableView& /*table*/, platform::ui::IndexPath path) {
    if (path.row >= banks_.size()) return false;
    const std::string bank = banks_[path.row];
    if (!canRenameOrDeleteBank(bank)) return false;
    // Without asking only when nothing but the order file would go.
    if (bankFileCount(bank) == 0) {
        performBankDelete(bank);
        return true;
    }
    showBankDeleteDialog(bank, "Bank contains presets", true);
    return true;
}

void ZVPresetTableViewManager::showBankDeleteDialog(const std::string& bank, const char* title, bool fromSwipe) {
    // Every file the deletion would take is counted, not only the listed presets.
    const long count = bankFileCount(bank);
    const std::string display = bankDisplayName(bank);
    // With 3 files in LEADS the question ends "it contains 3 presets?". Without files, the panel's
    // button gets the short question about the bank alone, while a swipe would keep the counted
    // one.
    const std::string message = count > 0 || fromSwipe
                                    ? editsBankContainsMessage(display, count)
                                    : editsFormat("Are you sure you want to delete the bank '%s'?", {display});
    std::weak_ptr<ZVPresetTableViewManager> weak = weak_from_this();
    auto alert = std::make_shared<AlertController>(title, message);
    alert->addAction(AlertAction{kEditsCancel, AlertActionStyle::cancel, [weak, fromSwipe] {
                                     auto self = weak.lock();
                                     // A deletion started from the panel's button opened no row,
                                     // so its cancel has nothing to undo. After a swipe the row is
                                     // closed and the list reloaded, which brings back the mark on
                                     // the shown bank.
                                     if (!self || !fromSwipe) return;
                                     self->leaveEditingMode(kBankListTag);
                                     self->refreshBanks();
                                 }});
    alert->addAction(AlertAction{editsBankDeleteButton(bank, count), AlertActionStyle::destructive, [weak, bank] {
                                     if (auto self = weak.lock()) self->performBankDelete(bank);
                                 }});
    presentAlert(alert);
}

// The guards run inside the queued pass, right before the deletion, so callers that skipped their
// own tests are still covered. Nothing is recorded for undo here, unlike the deletion of a single
// preset.
void ZVPresetTableViewManager::performBankDelete(const std::string& bank) {
    platform::MainQueue::shared().async([weak = weak_from_this(), bank] {
        auto self = weak.lock();
        if (!self) return;
        // Never the presets folder itself, "TUTORIAL", or a name that leads elsewhere.
        const std::string folder = self->bankFolder(bank);
        // The root bank's empty name stands for the presets folder itself, and deleting that would
        // take the other banks with it. The first test stops this case, the second a name that
        // yields no folder.
        if (!canRenameOrDeleteBank(bank) || folder.empty()) {
            zvLog("Refused to delete the bank \"%s\": it is protected or no bank of the library", bank.c_str());
            return;
        }
        // The root bank takes over before the rescan, so that the rebuilt lists do not show a bank
        // that is gone.
        if (self->selectedBank_ == bank) self->selectedBank_ = kRootBank;
        Bundle::deleteDir(folder);
        self->reload();
    });
}

bool ZVPresetTableViewManager::swipeBankShare(platform::ui::TableView& table, platform::ui::IndexPath path) {
    if (path.row >= banks_.size()) return false;
    auto uip = uip_.lock();
    // Protected banks are not turned away, since sharing leaves them unchanged. The locked view is
    // a temporary that lives until the end of the call, so the raw pointer stays valid for its
    // duration but must not be kept on the strength of it.
    if (ZVShareUtils* share = uip ? uip->shareUtils() : nullptr)
        share->shareBankWithName(banks_[path.row], BANK_SUFFIX, rowRectInPanel(table, path), presetPanel_.view.lock().get());
    return true;
}

// ---- presets

void ZVPresetTableViewManager::renamePreset() {
    if (!canRenamePreset()) return;
    auto table = presetTable_.lock();
    // The command takes the marked row of the preset list and goes on as if that row had been
    // swiped, so both ways share the same tests and dialog. Without a list or a marked row nothing
    // happens.
    std::optional<platform::ui::IndexPath> row = table ? table->indexPathForSelectedRow() : std::nullopt;
    if (table && row) swipePresetEdit(*table, *row);
}

bool ZVPresetTableViewManager::swipePresetEdit(platform::ui::TableView& /*table*/, platform::ui::IndexPath path) {
    const std::vector<std::string>* list = presetsForBank(selectedBank_);
    // In sliding-list mode the list in memory holds the back row as entry 0. A row is therefore an
    // index into the list in both modes, and row 0 has to be refused separately.
    if (!list || path.row >= list->size() || (switchBetweenLists_ && path.row == 0)) return false;
    const std::string name = (*list)[path.row];
    if (name.empty() || !canRenameOrDeletePreset(selectedBank_, name)) return false;
    const std::string path_ = presetPath(name, selectedBank_);
    // The list reflects the last scan, and the file may have gone from the disk since then.
    // Without this test the dialog would open for a preset that cannot be renamed.
    if (path_.empty() || !Bundle::exists(path_)) return false;
    showRenamePresetDialog(selectedBank_, name, editsUpperCase(name));
    return true;
}

void ZVPresetTableViewManager::showRenamePresetDialog(const std::string& bank, const std::string& name,
                                                      const std::string& text) {
    std::weak_ptr<ZVPresetTableViewManager> weak = weak_from_this();
    auto cancel = [weak] {
        if (auto self = weak.lock()) self->leaveEditingMode(kPresetListTag);
    };
    presentAlert(editsTextDialog("Rename the preset to?", "", text, "Rename", uip_, cancel, [weak, bank, name](const std::string& typed) {
        auto self = weak.lock();
        if (!self) return;
        // The row is closed before the name is looked at, so the early exits below need no
        // clean-up of their own.
        self->leaveEditingMode(kPresetListTag);
        const std::string renamed = normalizedTypedName(typed);
        if (!isValidPresetName(renamed) || renamed == name) return;
        platform::MainQueue::shared().async([weak, bank, name, renamed, typed] {
            auto self = weak.lock();
            if (!self) return;
            // Both paths use the bank the dialog was opened for, so the preset stays in its bank
            // whichever one is shown by now.
            const std::string from = self->presetPath(name, bank), to = self->presetPath(renamed, bank);
            if (from.empty() || to.empty()) return;
            if (Bundle::exists(to)) {
                self->presentAlert(editsErrorAlert(
                    "Preset already exists",
                    editsFormat("The preset '%s' already exists in bank '%s', please use another name.",
                                {renamed, bankDisplayName(bank)}),
                    [weak, bank, name, typed] {
                        if (auto again = weak.lock()) again->showRenamePresetDialog(bank, name, typed);
                    }));
                return;
            }
            // Undo only for a rename that happened; one that failed is said, the preset keeps its name.
            if (Bundle::rename(from, to) != 0) {
                self->presentAlert(editsErrorAlert(kEditsSaveFailedTitle, "", {}));
                return;
            }
            // Full paths are recorded, so the undo does not depend on which bank is shown or
            // current when it runs.
            self->recordPatchRename(from, to);
            if (self->selectedBank_ == self->currentBank_ && bank == self->currentBank_ && name == self->currentPreset_)
                self->updateCurrentPreset(renamed);
            self->reload();
        });
    }));
}

void ZVPresetTableViewManager::deletePreset() {
    if (canDeletePreset()) deletePreset(nullptr);
}

void ZVPresetTableViewManager::deletePreset(platform::ui::ViewNode* /*sender*/) {
    // This overload works on the current preset of the current bank, whichever bank the lists
    // show. With no current preset there is nothing to ask about.
    if (currentPreset_.empty()) return;
    // Copied before the dialog opens, so the deletion concerns the preset named in the question
    // even if another one is loaded while the dialog is up.
    const std::string bank = currentBank_, name = currentPreset_;
    if (!canRenameOrDeletePreset(bank, name)) return;
    std::weak_ptr<ZVPresetTableViewManager> weak = weak_from_this();
    auto alert = std::make_shared<AlertController>("Please confirm deletion",
                                                   editsFormat("Are you sure you want to delete the preset '%s'?", {name}));
    alert->addAction(AlertAction{kEditsCancel, AlertActionStyle::cancel, {}});
    alert->addAction(AlertAction{"Delete", AlertActionStyle::destructive, [weak, bank, name] {
                                     auto self = weak.lock();
                                     if (!self) return;
                                     const std::string path = self->presetPath(name, bank);
                                     if (path.empty()) return;
                                     // Recording has to come before the deletion, because it reads
                                     // the file's bytes for the undo. Afterwards there would be
                                     // nothing left to read.
                                     self->recordPatchDelete(path);
                                     Bundle::deleteFile(path);
                                     self->reload();
                                 }});
    presentAlert(alert);
}

bool ZVPresetTableViewManager::swipePresetDelete(platform::ui::TableView& table, platform::ui::IndexPath path) {
    // Looked up directly and not through presetsForBank, which gives a read-only list, because the
    // entry is erased from it below.
    auto found = banksPresets_.find(selectedBank_);
    if (found == banksPresets_.end() || path.row >= found->second.size()) return false;
    if (switchBetweenLists_ && path.row == 0) return false;
    const std::string name = found->second[path.row];
    if (!canRenameOrDeletePreset(selectedBank_, name)) return false;
    const std::string file = presetPath(name, selectedBank_);
    if (file.empty()) return false;
    // Same order as in deletePreset: the undo step reads the content while the file still stands.
    recordPatchDelete(file);
    Bundle::deleteFile(file);
    // Out of the list in memory: no rescan, the order file stays as it is.
    found->second.erase(found->second.begin() + static_cast<long>(path.row));
    // The table has to learn its new row count first; refreshCurrentPresets then marks the current
    // preset's row in the shortened list.
    table.reloadData();
    refreshCurrentPresets(true);
    return true;
}

bool ZVPresetTableViewManager::swipePresetShare(platform::ui::TableView& table, platform::ui::IndexPath path) {
    const std::vector<std::string>* list = presetsForBank(selectedBank_);
    if (!list || path.row >= list->size()) return false;
    const std::string name = (*list)[path.row];
    if (name.empty() || !isValidPresetName(name)) return false;
    const std::string file = presetPath(name, selectedBank_);
    // This also turns away the back row of sliding-list mode, whose label is an entry of the list
    // without a preset file behind it.
    if (file.empty() || !Bundle::isFile(file)) return false;
    leaveEditingMode(kPresetListTag);
    auto uip = uip_.lock();
    if (ZVShareUtils* share = uip ? uip->shareUtils() : nullptr)
        share->sharePatchFromPath(file, rowRectInPanel(table, path), presetPanel_.view.lock().get());
    return true;
}

bool ZVPresetTableViewManager::movePresetFrom(long presetRow, long bankRow) {
    const std::vector<std::string>* list = presetsForBank(selectedBank_);
    if (!list) return false;
    if (switchBetweenLists_ && (presetRow == 0 || bankRow == 0)) return false;
    // The rows are signed, so negative ones are refused before the casts below, which would turn
    // -1 into a huge index.
    if (presetRow < 0 || presetRow >= static_cast<long>(list->size())) return false;
    if (bankRow < 0 || bankRow >= static_cast<long>(banks_.size())) return false;
    const std::string from = selectedBank_;
    const std::string name = (*list)[static_cast<size_t>(presetRow)];
    const std::string to = banks_[static_cast<size_t>(bankRow)];
    // The root bank's INIT stays where it is. The reverse is refused further down: an INIT from a
    // bank LEADS cannot land on the root bank's own, because that one may not be overwritten.
    if (from.empty() && name == kInitPreset) return false;
    if (to == from) return false;
    // A protected preset is never replaced, by a move no more than by a save.
    if (!canOverwritePreset(to, name) || (!from.empty() && !isValidBankName(from))) return false;
    // Worked out now and captured, so a later change of the shown bank cannot turn the move
    // towards other files.
    const std::string oldPath = presetPath(name, from), newPath = presetPath(name, to);
    if (oldPath.empty() || newPath.empty()) return false;

    std::weak_ptr<ZVPresetTableViewManager> weak = weak_from_this();
    // One closure serves both ways on: it runs at once when the target is free, or from the
    // Overwrite button.
    auto move = [weak, from, to, name, oldPath, newPath] {
        platform::MainQueue::shared().async([weak, from, to, name, oldPath, newPath] {
            auto self = weak.lock();
            if (!self) return;
            // A move that failed leaves the preset in its bank and is said.
            if (Bundle::rename(oldPath, newPath) != 0) {
                self->refreshCurrentPresets(false);
                self->presentAlert(editsErrorAlert(kEditsSaveFailedTitle, "", {}));
                return;
            }
            // If the moved preset is the current one, the current state follows it into the new
            // bank, the bank before the name because the name counts within the current bank.
            if (self->currentBank_ == from && self->currentPreset_ == name) {
                self->setCurrentBank(to);
                self->updateCurrentPreset(name);
            }
            // Both banks are rescanned before the order is stored, as storeOrder writes the lists
            // in memory. Stored earlier, the order files would still name the preset in its old
            // bank.
            self->reloadBank(from);
            self->reloadBank(to);
            self->refreshCurrentPresets(false);
            self->storeOrder();
        });
    };
    if (!Bundle::exists(newPath)) {
        move();
        return true;
    }
    const std::string display = bankDisplayName(to);
    auto alert = std::make_shared<AlertController>(
        editsFormat("Preset already exists in bank '%s'", {display}),
        editsFormat("Are you sure you want to replace the preset '%s' in bank '%s'?", {name, display}));
    // Cancelling leaves the files alone but still stores the order: swaps made with
    // exchangePresetsFrom exist in memory only until storeOrder writes them.
    alert->addAction(AlertAction{kEditsCancel, AlertActionStyle::cancel, [weak] {
                                     auto self = weak.lock();
                                     if (!self) return;
                                     self->refreshCurrentPresets(false);
                                     self->storeOrder();
                                 }});
    // Runs the same move as for a free place. The standing file is not removed separately; the
    // rename is what replaces it.
    alert->addAction(AlertAction{"Overwrite", AlertActionStyle::destructive, move});
    presentAlert(alert);
    return true;
}

// ---- undo of renaming and deleting presets

void ZVPresetTableViewManager::recordPatchRename(const std::string& oldPath, const std::string& newPath) {
    platform::UndoManager* undo = undoManager();
    if (!undo) return;
    // After renaming BASS to LEAD the undo step calls restoreRenamedPatch(BASS, LEAD), which
    // brings LEAD back to BASS. The step holds the library weakly, so it does nothing once the
    // library is gone.
    undo->registerUndo(this, [weak = weak_from_this(), oldPath, newPath] {
        if (auto self = weak.lock()) self->restoreRenamedPatch(oldPath, newPath);
    });
    undo->setActionName(kRenamePresetActionName);
}

// Serves undo and redo by swapping the two paths. Undoing BASS to LEAD renames LEAD back to BASS
// and registers the call with LEAD as the name to return to. If BASS.crvp stands again, the file
// becomes "BASS 2.crvp", and that actual path is registered, so that redo finds the file.
void ZVPresetTableViewManager::restoreRenamedPatch(const std::string& oldPath, const std::string& newPath) {
    // A preset saved under the old name meanwhile stays: the renamed one comes back beside it.
    const std::string target = Bundle::exists(oldPath) ? editsFreePath(oldPath) : oldPath;
    // A renamed file that has since vanished is reported like a failed rename, and in both cases
    // no opposite step is registered.
    if (!Bundle::exists(newPath) || Bundle::rename(newPath, target) != 0) {
        zvLog("Could not rename the preset \"%s\" back to \"%s\"", newPath.c_str(), target.c_str());
    } else if (platform::UndoManager* undo = undoManager()) {
        // The opposite step, so that redo renames it again.
        undo->registerUndo(this, [weak = weak_from_this(), newPath, target] {
            if (auto self = weak.lock()) self->restoreRenamedPatch(newPath, target);
        });
        undo->setActionName(kRenamePresetActionName);
    }
    // The rescan is queued after success and failure alike, so the lists match the disk whatever
    // happened to the file.
    platform::MainQueue::shared().async([weak = weak_from_this()] {
        if (auto self = weak.lock()) self->reload();
    });
}

void ZVPresetTableViewManager::recordPatchDelete(const std::string& path) {
    platform::UndoManager* undo = undoManager();
    if (!undo) return;
    // The capture reads the file right now, not when the undo runs, which is why callers record
    // before they delete. The undo step keeps the whole content in memory; with no undo manager
    // the file is not read.
    undo->registerUndo(this, [weak = weak_from_this(), path, data = editsReadFile(path)] {
        if (auto self = weak.lock()) self->restoreDeletedPatch(path, data);
    });
    undo->setActionName(kDeletePresetActionName);
}

void ZVPresetTableViewManager::restoreDeletedPatch(const std::string& path, const std::optional<std::string>& data) {
    if (auto uip = uip_.lock()) uip->recordPatchCheckpoint("");
    // The undo step is registered even when the content could not be read, so undoing ends here
    // with a log entry instead of writing an empty preset.
    if (!data) {
        zvLog("The deleted preset \"%s\" cannot be restored: its content could not be read before the deletion",
              path.c_str());
    } else {
        // Never over a file that stands there by now: the restored preset takes a free name.
        const std::string target = Bundle::exists(path) ? editsFreePath(path) : path;
        // Written through a file that is committed as a whole, so a failed write is logged and
        // does not leave half a preset under the target name.
        if (!editsWriteAtomically(target, *data)) zvLog("Could not restore the deleted preset \"%s\"", target.c_str());
    }
    // Queued in the failure cases as well; the scan then simply shows what is on the disk.
    platform::MainQueue::shared().async([weak = weak_from_this()] {
        if (auto self = weak.lock()) self->reload();
    });
}
