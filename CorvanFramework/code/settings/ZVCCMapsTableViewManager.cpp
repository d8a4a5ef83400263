// SPDX-License-Identifier: GPL-3.0-or-later
#include "ZVCCMapsTableViewManager.h"

#include <glib.h>

#include <algorithm>
#include <cstdio>

#include "Bundle.h"
#include "ScreenNotifications.h"
#include "Vizer.h"
#include "ZVCloudDocuments.h"
#include "ZVShareUtils.h"
#include "ZVTableViewCell.h"
#include "ZVUIIntegrationProtocol.h"
#include "foundation/MainQueue.h"
#include "ui/controllers/AlertViewController.h"
#include "ui/text/Font.h"

using platform::ui::AlertAction;
using platform::ui::AlertActionStyle;
using platform::ui::AlertController;
using platform::ui::AlertTextField;
using platform::ui::Color;
using platform::ui::KeyboardType;
using platform::ui::TableViewScrollPosition;

namespace {

// Upper case for UTF-8 text; other bytes stay as they are.
std::string ccMapUpper(const std::string& text) {
    // g_utf8_strup needs valid UTF-8, so anything else is returned unchanged. With an explicit
    // length, an embedded zero byte also counts as invalid.
    if (!g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr)) return text;
    gchar* upper = g_utf8_strup(text.data(), static_cast<gssize>(text.size()));
    std::string out = upper ? upper : text;
    g_free(upper);
    return out;
}

// Only ASCII white space matches. The bytes of a multi-byte UTF-8 character are all 0x80 or above,
// so trimming cannot cut one in half.
bool isSpaceOrNewline(unsigned char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

std::string ccMapTrim(const std::string& text) {
    size_t begin = 0, end = text.size();
    while (begin < end && isSpaceOrNewline(static_cast<unsigned char>(text[begin]))) ++begin;
    while (end > begin && isSpaceOrNewline(static_cast<unsigned char>(text[end - 1]))) --end;
    // For blank text begin has reached end, and the result is empty.
    return text.substr(begin, end - begin);
}

// Trimmed, upper case, without path separators (and the given extra characters): a name that
// cannot leave the controller-map folder. "." and ".." name no file of their own: "".
std::string confinedName(const std::string& typed, const std::string& alsoRemove) {
    std::string name = ccMapUpper(ccMapTrim(typed));
    // The zero byte is appended as a counted string because a literal would end at it. All the
    // fixed characters are ASCII, so removing them byte by byte leaves multi-byte characters
    // whole.
    const std::string remove = "/\\" + alsoRemove + std::string(1, '\0');
    name.erase(std::remove_if(name.begin(), name.end(), [&](char c) { return remove.find(c) != std::string::npos; }),
               name.end());
    // Removal can expose new blanks at the ends: "lead /" becomes "LEAD " and needs this second
    // trim.
    name = ccMapTrim(name);
    // Tested last because removal can produce these names: "./." has turned into ".." by now.
    if (name == "." || name == "..") return {};
    return name;
}

// printf-style "%s" replaced by `value`.
std::string withName(const char* format, const std::string& value) {
    std::string text = format;
    const size_t at = text.find("%s");
    // Only the first "%s" is replaced, and the value is inserted as plain text, so a percent sign
    // in a map name is never read as a format.
    if (at != std::string::npos) text.replace(at, 2, value);
    return text;
}

// A localised, case-insensitive order; names equal that way keep a fixed order by their bytes.
bool ccMapLess(const std::string& a, const std::string& b) {
    // Builds a key whose plain byte order follows the locale's collation of the case-folded text.
    // Text that is not valid UTF-8 serves as its own key, so the comparison is defined for every
    // file name.
    auto key = [](const std::string& s) {
        if (!g_utf8_validate(s.data(), static_cast<gssize>(s.size()), nullptr)) return s;
        gchar* folded = g_utf8_casefold(s.data(), static_cast<gssize>(s.size()));
        gchar* collated = g_utf8_collate_key(folded, -1);
        std::string out = collated ? collated : s;
        g_free(collated);
        g_free(folded);
        return out;
    };
    const std::string ka = key(a), kb = key(b);
    if (ka != kb) return ka < kb;
    // "lead" and "LEAD" share a key. std::sort is not stable, so without this tie-break their
    // order could change from one reload to the next.
    return a < b;
}

}  // namespace

// life_ is a heap cell holding this manager's address. Callbacks keep a weak pointer to the cell
// instead of a raw this, and go on only if the cell still exists and is not null.
ZVCCMapsTableViewManager::ZVCCMapsTableViewManager() : life_(std::make_shared<ZVCCMapsTableViewManager*>(this)) {}

ZVCCMapsTableViewManager::~ZVCCMapsTableViewManager() {
    *life_ = nullptr;
    // The centre is reached through the screen, so once the screen is gone there is nothing left
    // to unregister from.
    if (auto integration = uip())
        if (auto* centre = integration->notificationCenter(); centre && observer_) centre->removeObserver(observer_);
}

void ZVCCMapsTableViewManager::setUip(const std::shared_ptr<ZVUIIntegrationProtocol>& integration) {
    // Must run before the base class stores the new screen: the token belongs to the old screen's
    // centre, which uip() still returns here.
    if (auto old = uip())
        if (auto* centre = old->notificationCenter(); centre && observer_) centre->removeObserver(observer_);
    // Cleared so that a null screen, or one without a centre, does not leave a token that a later
    // removal would use on the wrong centre.
    observer_ = 0;
    ZVTableViewManager::setUip(integration);
    if (!integration) return;
    if (auto* centre = integration->notificationCenter()) {
        std::weak_ptr<ZVCCMapsTableViewManager*> weak = life_;
        observer_ = centre->addObserver(ZVShowCCMapsPanelNotification, [weak](const platform::Notification&) {
            if (auto life = weak.lock(); life && *life) (*life)->syncState();
        });
    }
}

std::string ZVCCMapsTableViewManager::ccMapPath(const std::string& name) const {
    Vizer* v = sgr();
    // The empty path means that there is no engine or no bundle. Steps that write, rename, delete
    // or share test for it before touching a file.
    if (!v || !v->bundle()) return {};
    return v->bundle()->ccMapsPath(ccMapFileName(name));
}

// Typing my/"map" gives MYMAP here, whereas cleanRenameName gives MY"MAP".
std::string ZVCCMapsTableViewManager::cleanSaveName(const std::string& typed) { return confinedName(typed, "\""); }

std::string ZVCCMapsTableViewManager::cleanRenameName(const std::string& typed) { return confinedName(typed, ""); }

// The liveness check happens when the block runs, not when it is queued. Blocks receive the
// manager as an argument, so they need not capture it and can capture plain values such as names.
void ZVCCMapsTableViewManager::later(std::function<void(ZVCCMapsTableViewManager&)> block) {
    std::weak_ptr<ZVCCMapsTableViewManager*> weak = life_;
    platform::MainQueue::shared().async([weak, block = std::move(block)] {
        if (auto life = weak.lock(); life && *life) block(**life);
    });
}

// ---- list ----

void ZVCCMapsTableViewManager::reload() {
    // Cleared before the engine check, so without an engine the table shows an empty list instead
    // of old names.
    ccMaps_.clear();
    Vizer* v = sgr();
    if (v && v->bundle()) {
        const std::string suffix = CCMAP_SUFFIX;
        Bundle::forEachDir(v->bundle()->ccMapsPath(""), [&](const std::string& entry, bool isFolder) {
            // The size test comes first because the subtraction is unsigned and would wrap for an
            // entry shorter than the suffix. "LEAD.crvc" has 9 characters and the suffix 5, so the
            // first 4, "LEAD", are kept.
            if (!isFolder && entry.size() >= suffix.size() &&
                entry.compare(entry.size() - suffix.size(), suffix.size(), suffix) == 0)
                ccMaps_.push_back(entry.substr(0, entry.size() - suffix.size()));
            return true;
        });
    }
    // Sorting has to precede the table reload and the search below, since the position in this
    // list is the row number.
    std::sort(ccMaps_.begin(), ccMaps_.end(), ccMapLess);
    if (auto table = ccMapsTable()) {
        table->reloadData();
        // The choice is remembered by name because rows move. With BASS, LEAD and PAD listed, LEAD
        // is row 1; once AMBIENT is added it is row 2.
        auto it = std::find(ccMaps_.begin(), ccMaps_.end(), currentCCMap_);
        if (!currentCCMap_.empty() && it != ccMaps_.end())
            table->selectRowAtIndexPath(IndexPath::forRow(static_cast<size_t>(it - ccMaps_.begin())), false,
                                        TableViewScrollPosition::middle);
    }
    // Comes last because the buttons depend on the row selection made just above.
    updateLoadDeleteCCMapButtons();
}

// Leaves the table's selection alone. A caller that changes both should change the selection
// first, because the button update reads it.
void ZVCCMapsTableViewManager::updateCurrentCCMap(const std::string& name) {
    currentCCMap_ = name;
    updateLoadDeleteCCMapButtons();
}

void ZVCCMapsTableViewManager::updateLoadDeleteCCMapButtons() {
    auto table = ccMapsTable();
    // A name alone is not enough: the chosen map's file may have left the folder, so that no row
    // stands for it.
    const bool usable = !currentCCMap_.empty() && table && table->indexPathForSelectedRow().has_value();
    for (const auto& button : {loadButton(), deleteButton()}) {
        if (!button) continue;
        button->setEnabled(usable);
        button->setAlpha(usable ? 1.0 : 0.5);
    }
}

size_t ZVCCMapsTableViewManager::numberOfRowsInSection(TableView&, size_t) { return ccMaps_.size(); }

std::shared_ptr<ZVTableViewManager::TableViewCell> ZVCCMapsTableViewManager::createTableCell(
    const std::string& reuseIdentifier) {
    auto cell = std::make_shared<ZVTableViewCell>(reuseIdentifier);
    cell->textLabel()->setFont(platform::ui::Font::namedOrFallback("TradeGothicLTCom-BdCn20", 17));
    return cell;
}

std::shared_ptr<ZVTableViewManager::TableViewCell> ZVCCMapsTableViewManager::cellForRowAtIndexPath(TableView& table,
                                                                                                 IndexPath path) {
    auto cell = dequeueCell(table, kCellIdentifier);
    // Upper case is for display only. ccMaps_ keeps the spelling on disk, which the paths are
    // built from.
    if (cell) cell->textLabel()->setText(ccMapUpper(nameAt(path.row)));
    return cell;
}

std::optional<ZVTableViewManager::IndexPath> ZVCCMapsTableViewManager::willSelectRowAtIndexPath(TableView& table,
                                                                                              IndexPath path) {
    const std::string name = nameAt(path.row);
    if (name == currentCCMap_) {
        // The table's selection is changed before the name in both branches, so that the button
        // update sees the new state.
        table.deselectRowAtIndexPath(path, false);
        updateCurrentCCMap("");
    } else {
        table.selectRowAtIndexPath(path, false, TableViewScrollPosition::none);
        updateCurrentCCMap(name);
    }
    // No path is handed back because the selection has already been set or cleared here.
    return std::nullopt;
}

std::vector<ZVRowAction> ZVCCMapsTableViewManager::editActionsForRowAtIndexPath(TableView&, IndexPath path) {
    if (path.row >= ccMaps_.size()) return {};
    const size_t row = path.row;
    const Color renameShare{0, 0.27, 0.3, 0.4};
    std::weak_ptr<ZVCCMapsTableViewManager*> weak = life_;
    // Wraps a step in a handler that holds only the weak life cell and the row number. The steps
    // capture nothing, which lets them convert to plain function pointers. The name is looked up
    // when the handler runs, so each step checks the row against the list again.
    auto run = [weak, row](void (*step)(ZVCCMapsTableViewManager&, size_t)) {
        return [weak, row, step] {
            if (auto life = weak.lock(); life && *life) step(**life, row);
        };
    };
    return {
        {kDeleteAction, Color{0.7, 0.1, 0.1, 0.3}, run([](ZVCCMapsTableViewManager& m, size_t r) { m.deleteRow(r); })},
        {kRenameAction, renameShare, run([](ZVCCMapsTableViewManager& m, size_t r) { m.renameRow(r); })},
        {kShareAction, renameShare, run([](ZVCCMapsTableViewManager& m, size_t r) {
             if (auto t = m.ccMapsTable()) m.shareRow(*t, r);
         })},
    };
}

// ---- alerts ----

bool ZVCCMapsTableViewManager::present(const std::shared_ptr<AlertController>& alert) {
    auto controller = vc();
    // Without a controller the alert is dropped, and the step that wanted to ask simply ends.
    if (!controller) return false;
    return controller->presentViewController(std::make_shared<platform::ui::AlertViewController>(alert), true);
}

// ---- load, save, clear ----

void ZVCCMapsTableViewManager::loadCCMap() {
    // An empty name would otherwise build a path to a file called just ".crvc".
    if (currentCCMap_.empty()) return;
    if (Vizer* v = sgr()) v->readMapping(ccMapPath(currentCCMap_));
}

void ZVCCMapsTableViewManager::saveCCMap() { presentSaveAlert(kSaveTitle, ""); }

// Serves both the first attempt, with an empty field, and the retry after a failed write, with the
// earlier text. The typed text is cleaned and turned into a path; a free path is written directly,
// a taken one only after a second alert.
void ZVCCMapsTableViewManager::presentSaveAlert(const std::string& title, const std::string& text) {
    auto alert = std::make_shared<AlertController>(title, "");
    alert->addTextField([&](AlertTextField& field) {
        field.text = text;
        field.keyboardType = KeyboardType::asciiCapable;
    });
    // The alert owns its actions, so an action holding it strongly would form a cycle and neither
    // would be freed.
    std::weak_ptr<AlertController> weakAlert = alert;
    std::weak_ptr<ZVCCMapsTableViewManager*> weak = life_;
    alert->addAction({"Cancel", AlertActionStyle::cancel, {}});
    alert->addAction({"Save", AlertActionStyle::normal, [weak, weakAlert] {
                          auto life = weak.lock();
                          auto shown = weakAlert.lock();
                          if (!life || !*life || !shown) return;
                          ZVCCMapsTableViewManager& self = **life;
                          const std::string typed = shown->textField() ? shown->textField()->text : "";
                          const std::string name = cleanSaveName(typed);
                          // Input such as "  /  " cleans to nothing; the alert then ends without
                          // writing or a message.
                          if (name.empty()) return;
                          const std::string path = self.ccMapPath(name);
                          if (path.empty()) return;
                          // Asked before queuing because queueWrite itself does not check for an
                          // existing file.
                          if (!Bundle::exists(path)) {
                              self.queueWrite(name, typed);
                              return;
                          }
                          auto confirm = std::make_shared<AlertController>(kOverwriteTitle,
                                                                           withName(kOverwriteMessage, name));
                          confirm->addAction({"Cancel", AlertActionStyle::cancel, {}});
                          // Both forms travel on: the cleaned name selects the file, and the typed
                          // text refills the field if the write fails.
                          confirm->addAction({"Overwrite", AlertActionStyle::destructive, [weak, name, typed] {
                                                  if (auto l = weak.lock(); l && *l) (*l)->queueWrite(name, typed);
                                              }});
                          self.present(confirm);
                      }});
    present(alert);
}

// The path is worked out again inside the queued block, from the engine present at that time. A
// saved map is listed but not chosen, as currentCCMap_ is left unchanged.
void ZVCCMapsTableViewManager::queueWrite(const std::string& name, const std::string& typed) {
    later([name, typed](ZVCCMapsTableViewManager& self) {
        Vizer* v = self.sgr();
        const std::string path = self.ccMapPath(name);
        // The engine writes beside the old file and renames over it: a failure keeps the old map.
        if (v && !path.empty() && v->writeMapping(path)) {
            // The list is refreshed before the cloud copy is requested, so the new file shows even
            // when the screen offers no cloud documents.
            self.reload();
            if (auto integration = self.uip())
                if (auto* cloud = integration->cloudDocuments())
                    cloud->saveCloudCCMapWithFilename(ccMapFileName(name), path);
            return;
        }
        // Also reached without an engine or a path. The user's own text is offered again, not its
        // cleaned form.
        self.presentSaveAlert(kSaveFailedTitle, typed);
    });
}

void ZVCCMapsTableViewManager::clearCCMap() {
    // Only the engine is told: the chosen name and the list stay as they are, and no alert asks
    // first.
    if (Vizer* v = sgr()) v->clearMapping();
}

// ---- delete ----

void ZVCCMapsTableViewManager::deleteCCMap() {
    if (currentCCMap_.empty()) return;
    presentDeleteAlert(currentCCMap_);
}

void ZVCCMapsTableViewManager::deleteRow(size_t row) {
    const std::string name = nameAt(row);
    // The row is tested rather than the name, because a file called only ".crvc" is listed with an
    // empty name too.
    if (row >= ccMaps_.size()) return;
    // A swipe is easily made by accident: it asks like the Delete button.
    presentDeleteAlert(name);
}

// The action captures the name by value, so a reload while the alert is open cannot redirect the
// deletion to another row's map.
void ZVCCMapsTableViewManager::presentDeleteAlert(const std::string& name) {
    auto alert = std::make_shared<AlertController>(kDeleteTitle, withName(kDeleteMessage, name));
    std::weak_ptr<ZVCCMapsTableViewManager*> weak = life_;
    alert->addAction({"Cancel", AlertActionStyle::cancel, {}});
    alert->addAction({"Delete", AlertActionStyle::destructive, [weak, name] {
                          auto life = weak.lock();
                          if (!life || !*life) return;
                          ZVCCMapsTableViewManager& self = **life;
                          const std::string path = self.ccMapPath(name);
                          if (!path.empty()) Bundle::deleteFile(path);
                          // The choice is dropped before the reload so that the reload does not
                          // look for the deleted name. Deleting a different map leaves the choice
                          // in place.
                          if (self.currentCCMap_ == name) self.updateCurrentCCMap("");
                          // Runs even when there was no path to delete, and reads the folder anew,
                          // so the list shows what is really there.
                          self.reload();
                      }});
    present(alert);
}

// ---- rename ----

void ZVCCMapsTableViewManager::renameRow(size_t row) {
    if (row >= ccMaps_.size()) return;
    const std::string oldName = nameAt(row);
    // The list can be older than the folder, so the file is looked up before the user is asked for
    // a new name.
    if (oldName.empty() || !Bundle::exists(ccMapPath(oldName))) return;
    presentRenameAlert(oldName);
}

void ZVCCMapsTableViewManager::presentRenameAlert(const std::string& oldName) {
    auto alert = std::make_shared<AlertController>(kRenameTitle, "");
    alert->addTextField([&](AlertTextField& field) {
        field.text = ccMapUpper(oldName);
        field.keyboardType = KeyboardType::asciiCapable;
    });
    std::weak_ptr<AlertController> weakAlert = alert;
    std::weak_ptr<ZVCCMapsTableViewManager*> weak = life_;
    // Both buttons use this to take the text focus away by passing null. It holds the manager
    // weakly like the other handlers, and does nothing once the manager or its screen is gone.
    auto unfocus = [weak] {
        if (auto life = weak.lock(); life && *life)
            if (auto integration = (*life)->uip()) integration->focusTextInput(nullptr);
    };
    alert->addAction({"Cancel", AlertActionStyle::cancel, unfocus});
    alert->addAction({"Save", AlertActionStyle::normal, [weak, weakAlert, oldName, unfocus] {
                          // Done before any early return, so the focus is released even when the
                          // new name is refused or unchanged.
                          unfocus();
                          auto life = weak.lock();
                          auto shown = weakAlert.lock();
                          if (!life || !*life || !shown) return;
                          const std::string newName = cleanRenameName(shown->textField() ? shown->textField()->text : "");
                          // Accepting the offered text for a map already stored in upper case ends
                          // here, which also keeps the existence test below from reporting the
                          // map's own file as taken.
                          if (newName.empty() || newName == oldName) return;
                          (*life)->later([oldName, newName](ZVCCMapsTableViewManager& self) {
                              const std::string oldPath = self.ccMapPath(oldName);
                              const std::string newPath = self.ccMapPath(newName);
                              if (oldPath.empty() || newPath.empty()) return;
                              // Checked before the rename so that another map's file is never its
                              // target.
                              if (Bundle::exists(newPath)) {
                                  auto taken = std::make_shared<AlertController>(kNameTakenTitle,
                                                                                 withName(kNameTakenMessage, newName));
                                  std::weak_ptr<ZVCCMapsTableViewManager*> again = self.life_;
                                  // Leads back to the rename alert with the old name, so the user
                                  // can try again until a free name is given or the alert is
                                  // cancelled.
                                  taken->addAction({"Ok", AlertActionStyle::cancel, [again, oldName] {
                                                        if (auto l = again.lock(); l && *l)
                                                            (*l)->presentRenameAlert(oldName);
                                                    }});
                                  self.present(taken);
                                  return;
                              }
                              // A rename that failed is said; the map keeps its name.
                              if (Bundle::rename(oldPath, newPath) != 0) {
                                  // Unlike a taken name, this ends the attempt: Ok has no handler
                                  // and does not reopen the rename alert.
                                  auto failed = std::make_shared<AlertController>(kSaveFailedTitle, "");
                                  failed->addAction({"Ok", AlertActionStyle::cancel, {}});
                                  self.present(failed);
                                  return;
                              }
                              self.reload();
                              if (self.currentCCMap_ == oldName) self.updateCurrentCCMap(newName);
                          });
                      }});
    present(alert);
}

// ---- share ----

void ZVCCMapsTableViewManager::shareRow(TableView& table, size_t row) {
    if (row >= ccMaps_.size()) return;
    const std::string name = nameAt(row);
    const std::string path = ccMapPath(name);
    // The file may have gone since the list was read, in which case nothing is dismissed or
    // shared.
    if (name.empty() || path.empty() || !Bundle::exists(path)) return;
    auto integration = uip();
    if (!integration) return;
    // Happens only after every check above has passed, so a row that cannot be shared leaves the
    // screen as it was.
    integration->dismissViewControllerAnimated(false);
    // Row rectangles are in the table's visible coordinates already (the scroll is taken off).
    platform::ui::Rect rect = table.rectForRowAtIndexPath(IndexPath::forRow(row));
    // Moves the rectangle from the table's coordinates to those of its parent. A row at (0, 80) in
    // a table placed at (20, 60) ends at (20, 140).
    rect.origin.x += table.frame().origin.x;
    rect.origin.y += table.frame().origin.y;
    if (auto* share = integration->shareUtils()) share->shareMappingFromPath(path, rect, ccMapsPanel().get());
}
