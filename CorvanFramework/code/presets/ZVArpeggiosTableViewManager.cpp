// SPDX-License-Identifier: GPL-3.0-or-later
#include "ZVArpeggiosTableViewManager.h"

#include <fcntl.h>
#include <glib.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

#include "Bundle.h"
#include "Utils.h"
#include "Vizer.h"
#include "ZVCloudDocuments.h"
#include "ZVPresetTableViewManager.h"
#include "ZVTableViewCell.h"
#include "ZVWidgetIntegrationProtocol.h"
#include "foundation/DeviceInfo.h"
#include "foundation/MainQueue.h"
#include "foundation/UndoManager.h"
#include "ui/alert/AlertController.h"
#include "ui/controllers/AlertViewController.h"
#include "ui/text/Utf8Mapped.h"

using platform::ui::AlertAction;
using platform::ui::AlertActionStyle;
using platform::ui::AlertController;
using platform::ui::Color;
using platform::ui::IndexPath;

namespace {

// Keeps a list of saved arpeggios in step with the bundle's arpeggio folder and runs loading,
// saving, renaming, deleting and sharing from it. Row 0 is the built-in initial arpeggio; the rows
// after it are file names without their suffix, rebuilt from disk by reload. Engine, bundle,
// notification centre, undo manager and cloud documents are all reached through the weakly held
// wip_, so they are looked up again at each use. Alerts collect and check names, and the confirmed
// steps then do the file work. Stored and queued callbacks hold the manager weakly, which requires
// that a shared_ptr owns it.
const Color kArpListText{0.72, 0.74, 0.74, 1};
const Color kArpListBackground{0.07, 0.08, 0.09, 0.7};

// For display only: paths are built from the name as it is stored, because a changed case could
// name a different file.
std::string arpUpperCase(const std::string& text) { return platform::ui::utf8Mapped(text, g_utf8_strup); }

// The whole file; none when it cannot be read (an empty file reads as empty bytes).
std::optional<std::string> arpReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return std::nullopt;
    return bytes;
}

// Moves a file to a name that must be free: a file that appeared there meanwhile is never replaced.
bool arpRenameNoReplace(const std::string& from, const std::string& to) {
    // RENAME_NOREPLACE makes the test for a free name and the move one step in the kernel, so no
    // file can slip in between them. A taken name fails with EEXIST, which does not lead to the
    // fallback below.
    bool moved = renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0;
    // A file system without the flag: a hard link fails on an existing name just the same.
    if (!moved && (errno == EINVAL || errno == ENOSYS) && link(from.c_str(), to.c_str()) == 0) {
        // The old name goes only after the new one exists. An interruption between the two calls
        // leaves the file under both names rather than under none.
        unlink(from.c_str());
        moved = true;
    }
    // errno here belongs to the last call tried: link when the fallback ran, otherwise renameat2.
    if (!moved) {
        fprintf(stderr, "corvan: cannot rename the arpeggio '%s' to '%s' (%s)\n", from.c_str(), to.c_str(), strerror(errno));
        return false;
    }
    // The new name lasts only once its folder is on disk.
    platform::syncFolderOf(to);
    return true;
}

// Writes a new file whole (under a temporary name, synced) and links it into place only when the
// name is free: a reader never meets half a file and an existing file is never replaced.
bool arpWriteNewFile(const std::string& path, const std::string& bytes) {
    return platform::writeFileAtomically(path, bytes, nullptr, platform::Placement::newName);
}

std::string arpQuoted(const char* format, const std::string& name) {
    const std::string f = format;
    // Only the first %@ is replaced, and the name is joined in as plain text, never used as a
    // format. "overwrite '%@'?" with the name "50%d" gives "overwrite '50%d'?".
    const size_t at = f.find("%@");
    return at == std::string::npos ? f : f.substr(0, at) + name + f.substr(at + 2);
}

}  // namespace

// ---- the bar over the list ------------------------------------------------------------------

ZVArpeggiosPopoverController::ZVArpeggiosPopoverController(std::shared_ptr<platform::ui::ViewController> content)
    : content_(std::move(content)) {
    setModalPresentationStyle(platform::ui::ModalPresentationStyle::popover);
}

// Builds the bar and the list under one holder view and stores the title and the done key. The
// done key exists only after this has run, so whoever connects it must load the view first.
void ZVArpeggiosPopoverController::loadView() {
    using namespace platform::ui;
    // Bar and list; the content fills the rest when the popover is sized.
    class Holder : public ViewNode {
    public:
        using ViewNode::ViewNode;
        std::shared_ptr<ViewNode> bar, list;
        std::shared_ptr<LabelView> title;
        std::shared_ptr<Button> done;
        // The title spans the whole bar, so its text is centred on the popover and not on the
        // space left of the done key. At a width of 260 the key covers 188 to 260. Both max calls
        // keep sizes and positions from going negative while the popover is very small.
        void layoutSubviews() override {
            const double w = frame().width, h = frame().height, bh = ZVArpeggiosPopoverController::kBarHeight;
            bar->setFrame({{0, 0}, w, bh});
            title->setFrame({{0, 0}, w, bh});
            done->setFrame({{std::max(0.0, w - 72), 0}, 72, bh});
            if (list) list->setFrame({{0, bh}, w, std::max(0.0, h - bh)});
        }
    };
    auto holder = std::make_shared<Holder>(Rect{{0, 0}, 260, 360});
    const Font font = Font::namedOrFallback("FuturaBT-Medium", 14);
    holder->bar = std::make_shared<ViewNode>();
    holder->bar->setBackgroundColor(Color{0.07, 0.08, 0.09, 0.7});
    title_ = std::make_shared<LabelView>();
    title_->setText("ARPEGGIOS");
    title_->setFont(font);
    title_->setTextColor(kArpListText);
    title_->setTextAlignment(TextAlignment::Center);
    done_ = std::make_shared<Button>();
    done_->setTitle("DONE");
    done_->setTitleFont(font);
    done_->setTitleColor(kArpListText);
    holder->title = title_;
    holder->done = done_;
    holder->addSubview(holder->bar);
    holder->addSubview(title_);
    // Added after the title, which covers the same part of the bar, so the key lies on top of it.
    holder->addSubview(done_);
    if (content_) {
        // The content becomes a child controller before its view enters the holder, and is told of
        // its new parent only once the view is in place.
        addChildViewController(content_);
        holder->list = content_->view();
        holder->addSubview(holder->list);
        content_->didMoveToParentViewController(this);
    }
    setView(holder);
}

// ---- the manager ------------------------------------------------------------------------------

ZVArpeggiosTableViewManager::ZVArpeggiosTableViewManager() {
    table_ = std::make_shared<platform::ui::TableView>();
    // The table gets plain pointers to the manager, which the destructor has to take back.
    table_->setDataSource(this);
    table_->setDelegate(this);
    // The list's look.
    table_->setBackgroundColor(kArpListBackground);
    table_->setRowHeight(36);
    tableController_ = std::make_shared<platform::ui::ViewController>();
    tableController_->setView(table_);
    // The list holds its first row from the start, so row 0 is valid even before the first reload
    // has read the folder.
    arpeggios_ = {kInitArpeggio};
}

// The table is shared with its controller and, through that, with the popover, so it may outlive
// the manager. Clearing both pointers keeps it from calling into a destroyed object.
ZVArpeggiosTableViewManager::~ZVArpeggiosTableViewManager() {
    removeObserver();
    table_->setDataSource(nullptr);
    table_->setDelegate(nullptr);
}

// Uses the centre only after finding the same one through the live screen; otherwise the stored
// pointer is compared and dropped without being followed. It ends with no centre and no token, so
// a second call does nothing.
void ZVArpeggiosTableViewManager::removeObserver() {
    auto w = wip_.lock();
    // The centre belongs to the screen: when the screen is gone, so is the observer.
    if (observedCentre_ && w && w->notificationCenter() == observedCentre_) observedCentre_->removeObserver(showToken_);
    observedCentre_ = nullptr;
    showToken_ = 0;
}

void ZVArpeggiosTableViewManager::setWip(const std::shared_ptr<ZVWidgetIntegrationProtocol>& wip) {
    // Must come before wip_ changes, because removeObserver finds the old centre through the old
    // wip_. The other way round, the old observer would stay registered.
    removeObserver();
    wip_ = wip;
    if (auto* centre = wip ? wip->notificationCenter() : nullptr) {
        observedCentre_ = centre;
        // weak_from_this gives an empty pointer until a shared_ptr owns the manager. Calling
        // setWip before that, for example from the constructor, would register an observer that
        // does nothing.
        std::weak_ptr<ZVArpeggiosTableViewManager> weak = weak_from_this();
        showToken_ = centre->addObserver(kShowArpeggiosNotification, [weak](const platform::Notification&) {
            if (auto self = weak.lock()) self->syncState();
        });
    }
}

// Gives a borrowed pointer, or null when the screen is gone or has no engine. Callers fetch it
// afresh for each piece of work and do not store it.
Vizer* ZVArpeggiosTableViewManager::sgr() const {
    auto w = wip_.lock();
    return w ? w->engine() : nullptr;
}

// ---- names ------------------------------------------------------------------------------------

std::string ZVArpeggiosTableViewManager::arpeggioFileName(const std::string& name) { return name + ARPEGGIO_SUFFIX; }

std::string ZVArpeggiosTableViewManager::normalizedArpeggioName(const std::string& typed) {
    return ZVPresetTableViewManager::normalizedTypedName(typed);
}

bool ZVArpeggiosTableViewManager::isValidArpeggioName(const std::string& name) {
    // The name and its file name must both be one path component the file system takes.
    return ZVPresetTableViewManager::isValidBankName(name) && ZVPresetTableViewManager::isValidBankName(arpeggioFileName(name));
}

// An empty result means that there is no screen, engine or bundle at the moment. Callers must test
// for it before they touch the disk.
std::string ZVArpeggiosTableViewManager::arpeggioPath(const std::string& name) const {
    Vizer* engine = sgr();
    Bundle* bundle = engine ? engine->bundle() : nullptr;
    return bundle ? bundle->arpeggiosPath(arpeggioFileName(name)) : std::string();
}

// ---- the list ---------------------------------------------------------------------------------

void ZVArpeggiosTableViewManager::reload() {
    // Starts again from the first row, so without an engine or a bundle the list shrinks to that
    // row instead of showing names that can't be opened.
    arpeggios_ = {kInitArpeggio};
    std::vector<std::string> saved;
    Vizer* engine = sgr();
    if (Bundle* bundle = engine ? engine->bundle() : nullptr) {
        const std::string suffix = ARPEGGIO_SUFFIX;
        Bundle::forEachDir(bundle->arpeggiosPath(""), [&](const std::string& entry, bool isFolder) {
            // A file named only by the suffix has no name to show or to choose.
            if (!isFolder && entry.size() > suffix.size() && entry.ends_with(suffix))
                saved.push_back(entry.substr(0, entry.size() - suffix.size()));
            return true;
        });
    }
    // The folder's listing order changes from one file system to the next: sorted, the list
    // stays where the user left it.
    ZVPresetTableViewManager::sortNames(saved);
    // The saved names are sorted on their own and then appended, which keeps the initial arpeggio
    // at row 0 whatever the files are called. rowIsArpeggio and the loading code depend on that
    // position.
    arpeggios_.insert(arpeggios_.end(), saved.begin(), saved.end());
    table_->reloadData();
    // The selection is found again by name because row numbers shift with the folder. If "C" is
    // current at row 2 after "A" and a file "B" appears, "C" is selected at row 3. A name that is
    // no longer listed selects nothing.
    if (!currentArpeggio_.empty()) {
        for (size_t row = 0; row < arpeggios_.size(); ++row) {
            if (arpeggios_[row] != currentArpeggio_) continue;
            table_->selectRowAtIndexPath(IndexPath::forRow(row), false, platform::ui::TableViewScrollPosition::middle);
            break;
        }
    }
}

// Puts the reload on the main queue, so the undo handlers that call it return before the table is
// rebuilt. If the manager goes away in the meantime, the queued block does nothing.
void ZVArpeggiosTableViewManager::reloadLater() {
    std::weak_ptr<ZVArpeggiosTableViewManager> weak = weak_from_this();
    platform::MainQueue::shared().async([weak] {
        if (auto self = weak.lock()) self->reload();
    });
}

// True for rows backed by a file. Row 0 is left out, so the initial arpeggio cannot be renamed,
// deleted or shared, and a row beyond the end is refused, which matters when the list has shrunk
// since the path was taken.
bool ZVArpeggiosTableViewManager::rowIsArpeggio(IndexPath path) const {
    return path.section == 0 && path.row >= 1 && path.row < arpeggios_.size();
}

size_t ZVArpeggiosTableViewManager::numberOfRowsInSection(platform::ui::TableView&, size_t) { return arpeggios_.size(); }

std::shared_ptr<platform::ui::TableViewCell> ZVArpeggiosTableViewManager::cellForRowAtIndexPath(platform::ui::TableView& table,
                                                                                             IndexPath path) {
    auto cell = table.dequeueReusableCellWithIdentifier(kCellIdentifier);
    if (!cell) {
        cell = std::make_shared<ZVTableViewCell>(kCellIdentifier, kArpListText);
        cell->textLabel()->setFont(platform::ui::Font::namedOrFallback("TradeGothicLTCom-BdCn20", 17));
    }
    // The text is set on reused cells as well, since they still carry the name of an earlier row.
    // A row past the end shows an empty text instead of reading outside the list.
    cell->textLabel()->setText(path.row < arpeggios_.size() ? arpUpperCase(arpeggios_[path.row]) : std::string());
    return cell;
}

bool ZVArpeggiosTableViewManager::canEditRowAtIndexPath(IndexPath path) const { return rowIsArpeggio(path); }

// Offers delete, rename and share, in that order. The handlers keep the row's position and not its
// name, so each target method checks the row again against the list as it stands when the key is
// pressed.
std::vector<ZVArpeggioRowAction> ZVArpeggiosTableViewManager::editActionsForRowAtIndexPath(IndexPath path) {
    if (!rowIsArpeggio(path)) return {};
    std::weak_ptr<ZVArpeggiosTableViewManager> weak = weak_from_this();
    return {
        {"\u2716\uFE0E", Color{0.7, 0.1, 0.1, 0.3},
         [weak, path] {
             if (auto self = weak.lock()) self->deleteArpeggioForIndexPath(path);
         }},
        {"\u270E", Color{0, 0.27, 0.3, 0.4},
         [weak, path] {
             if (auto self = weak.lock()) self->editArpeggioForIndexPath(path, *self->table_);
         }},
        {"\u2350", Color{0, 0.27, 0.3, 0.4},
         [weak, path] {
             if (auto self = weak.lock()) self->shareArpeggioForIndexPath(path);
         }},
    };
}

// Selects the row itself, remembers its name for later reloads and queues the loading. It returns
// no path in every case, so the caller is never given a row to select.
std::optional<IndexPath> ZVArpeggiosTableViewManager::willSelectRowAtIndexPath(platform::ui::TableView& table, IndexPath path) {
    if (path.section != 0 || path.row >= arpeggios_.size()) return std::nullopt;
    table.selectRowAtIndexPath(path, false, platform::ui::TableViewScrollPosition::none);
    currentArpeggio_ = arpeggios_[path.row];
    const bool init = path.row == 0;
    // Worked out now and not in the queued block: a reload in between could put another name in
    // this row, and the wrong file would be loaded.
    const std::string file = init ? std::string() : arpeggioPath(arpeggios_[path.row]);
    std::weak_ptr<ZVArpeggiosTableViewManager> weak = weak_from_this();
    platform::MainQueue::shared().async([weak, init, file] {
        auto self = weak.lock();
        auto w = self ? self->wip_.lock() : nullptr;
        if (!w) return;
        // The checkpoint has to precede the engine calls, so that undo returns to the patch as it
        // was before the arpeggio changed.
        w->recordPatchCheckpoint(kLoadActionName);
        if (Vizer* engine = w->engine()) {
            if (init)
                engine->initArpeggio();
            else if (!file.empty())
                engine->readArpeggio(file);
        }
        // Posted after the engine calls, so that observers read the new arpeggio and not the
        // previous one.
        if (auto* centre = w->notificationCenter()) centre->post(kSyncArpeggioNotification);
    });
    return std::nullopt;
}

// ---- the popover ------------------------------------------------------------------------------

void ZVArpeggiosTableViewManager::openArpeggioFolder(platform::ui::ViewNode& sender) {
    if (auto selected = table_->indexPathForSelectedRow()) table_->deselectRowAtIndexPath(*selected, false);
    // Popover and done handler are made once and used for every later opening, so the handler is
    // not added twice. The view is loaded first because doneButton has nothing to return before
    // loadView.
    if (!popover_) {
        popover_ = std::make_shared<ZVArpeggiosPopoverController>(tableController_);
        popover_->loadViewIfNeeded();
        std::weak_ptr<ZVArpeggiosTableViewManager> weak = weak_from_this();
        popover_->doneButton()->addTarget(platform::ui::ControlEvent::touchUpInside, [weak](platform::ui::Control&) {
            if (auto self = weak.lock()) self->doneAction();
        });
    }
    // The popover points at the sender's frame in its superview (held weakly, through its own
    // superview's list, as views hold their superviews by plain pointer).
    std::shared_ptr<platform::ui::ViewNode> source;
    // Looks for the shared pointer to the sender's superview in that view's own superview. If
    // either level is missing, source stays null.
    if (auto* parent = sender.superview())
        if (auto* grand = parent->superview())
            for (const auto& child : grand->subviews())
                if (child.get() == parent) source = child;
    popover_->setSource(source, sender.frame());
    if (auto w = wip_.lock()) w->presentViewController(popover_, true);
}

// Also reads the folder again, so changes made to the files while the popover was open show up in
// the list.
void ZVArpeggiosTableViewManager::doneAction() {
    if (auto w = wip_.lock()) w->dismissViewControllerAnimated(true);
    reload();
}

// ---- alerts ----------------------------------------------------------------------------------

void ZVArpeggiosTableViewManager::presentAlert(const std::shared_ptr<AlertController>& alert) {
    if (auto w = wip_.lock()) w->presentViewController(std::make_shared<platform::ui::AlertViewController>(alert), true);
}

// ---- saving -----------------------------------------------------------------------------------

void ZVArpeggiosTableViewManager::saveArpeggioAlert() { showSaveAlert(kSaveTitle, ""); }

// Asks for a name and leads to saveConfirmed, directly or by way of the overwrite question. It is
// also the way back after a failure: the title then tells of the failure and text holds what the
// user typed.
void ZVArpeggiosTableViewManager::showSaveAlert(const std::string& title, const std::string& text) {
    auto alert = std::make_shared<AlertController>(title, "");
    alert->addTextField([&](platform::ui::AlertTextField& field) { field.text = text; });
    std::weak_ptr<ZVArpeggiosTableViewManager> weak = weak_from_this();
    // The alert owns its actions, so an action holding the alert strongly would keep both alive
    // for good.
    std::weak_ptr<AlertController> weakAlert = alert;
    alert->addAction(AlertAction{"Cancel", AlertActionStyle::cancel, {}});
    alert->addAction(AlertAction{"Save", AlertActionStyle::normal, [weak, weakAlert] {
                                     auto self = weak.lock();
                                     auto a = weakAlert.lock();
                                     if (!self || !a || !a->textField()) return;
                                     const std::string typed = a->textField()->text;
                                     const std::string name = normalizedArpeggioName(typed);
                                     if (name.empty()) return;
                                     // ".", ".." and names too long for a file cannot be saved.
                                     if (!isValidArpeggioName(name)) {
                                         // Passes on the text as typed, not the normalized name,
                                         // so the user can correct their own entry.
                                         self->showSaveAlert(kSaveFailedTitle, typed);
                                         return;
                                     }
                                     const std::string path = self->arpeggioPath(name);
                                     // This test only decides whether to ask. The write itself
                                     // replaces an existing file, so overwriting is guarded by
                                     // this question alone.
                                     if (!path.empty() && Bundle::exists(path)) {
                                         auto confirm = std::make_shared<AlertController>(
                                             kOverwriteTitle, arpQuoted("Are you sure you want to overwrite the arpeggio '%@'?", name));
                                         confirm->addAction(AlertAction{"Cancel", AlertActionStyle::cancel, {}});
                                         confirm->addAction(AlertAction{"Overwrite", AlertActionStyle::destructive, [weak, name, typed] {
                                                                            if (auto s = weak.lock()) s->saveConfirmed(name, typed);
                                                                        }});
                                         self->presentAlert(confirm);
                                         return;
                                     }
                                     self->saveConfirmed(name, typed);
                                 }});
    presentAlert(alert);
}

void ZVArpeggiosTableViewManager::saveConfirmed(const std::string& name, const std::string& typed) {
    std::weak_ptr<ZVArpeggiosTableViewManager> weak = weak_from_this();
    platform::MainQueue::shared().async([weak, name, typed] {
        auto self = weak.lock();
        if (!self) return;
        // The path is looked up again when the block runs, as the engine or bundle may have gone
        // since the name was confirmed. It is then empty, and the save ends in the failure branch.
        const std::string path = self->arpeggioPath(name);
        Vizer* engine = self->sgr();
        // The engine writes beside the old file and renames over it: a failed write keeps it.
        if (path.empty() || !engine || !engine->writeArpeggio(path)) {
            self->showSaveAlert(kSaveFailedTitle, typed);
            return;
        }
        self->reload();
        auto w = self->wip_.lock();
        // Reached only after the local write succeeded, so the cloud is handed a path to a
        // complete file.
        if (auto* cloud = w ? w->cloudDocuments() : nullptr) cloud->saveCloudArpeggioWithFilename(arpeggioFileName(name), path);
    });
}

// ---- renaming ---------------------------------------------------------------------------------

void ZVArpeggiosTableViewManager::editArpeggioForIndexPath(IndexPath path, platform::ui::TableView&) {
    if (!rowIsArpeggio(path)) return;
    const std::string name = arpeggios_[path.row];
    const std::string file = arpeggioPath(name);
    // The list shows the folder as it was at the last reload; the file may have been removed
    // since, and then there is nothing to rename.
    if (name.empty() || file.empty() || !Bundle::isFile(file)) return;
    if (auto w = wip_.lock()) w->dismissViewControllerAnimated(false);
    showRenameAlert(name, arpUpperCase(name));
}

// oldName is the file to rename and text only what the field shows at first. They differ when the
// alert comes back after a name clash, where text is the rejected name.
void ZVArpeggiosTableViewManager::showRenameAlert(const std::string& oldName, const std::string& text) {
    auto alert = std::make_shared<AlertController>(kRenameTitle, "");
    alert->addTextField([&](platform::ui::AlertTextField& field) { field.text = text; });
    std::weak_ptr<ZVArpeggiosTableViewManager> weak = weak_from_this();
    std::weak_ptr<AlertController> weakAlert = alert;
    alert->addAction(AlertAction{"Cancel", AlertActionStyle::cancel, [weak] {
                                     auto self = weak.lock();
                                     if (auto u = self ? self->uip_.lock() : nullptr) u->focusTextInput(nullptr);
                                 }});
    alert->addAction(AlertAction{"Save", AlertActionStyle::normal, [weak, weakAlert, oldName] {
                                     auto self = weak.lock();
                                     auto a = weakAlert.lock();
                                     if (!self || !a || !a->textField()) return;
                                     // Stands before the name checks, so the text focus is also
                                     // released when the rename comes to nothing.
                                     if (auto u = self->uip_.lock()) u->focusTextInput(nullptr);
                                     const std::string newName = normalizedArpeggioName(a->textField()->text);
                                     // Nothing to do for no name, the same name, or one no file can have.
                                     if (newName.empty() || newName == oldName || !isValidArpeggioName(newName)) return;
                                     platform::MainQueue::shared().async([weak, oldName, newName] {
                                         if (auto s = weak.lock()) s->renameConfirmed(oldName, newName);
                                     });
                                 }});
    presentAlert(alert);
}

void ZVArpeggiosTableViewManager::renameConfirmed(const std::string& oldName, const std::string& newName) {
    const std::string oldPath = arpeggioPath(oldName);
    const std::string newPath = arpeggioPath(newName);
    if (oldPath.empty() || newPath.empty()) return;
    // This check serves the message to the user. A file that takes the name after it is still not
    // replaced, because arpRenameNoReplace refuses, and the method then ends without an alert.
    if (Bundle::exists(newPath)) {
        auto alert = std::make_shared<AlertController>(
            kExistsTitle, arpQuoted("The arpeggio '%@' already exists, please use another name.", newName));
        std::weak_ptr<ZVArpeggiosTableViewManager> weak = weak_from_this();
        // Returns to the rename alert with the rejected name in the field, while oldName still
        // points to the file being renamed.
        alert->addAction(AlertAction{"Ok", AlertActionStyle::normal, [weak, oldName, newName] {
                                         if (auto self = weak.lock()) self->showRenameAlert(oldName, newName);
                                     }});
        presentAlert(alert);
        return;
    }
    // The undo step only for a rename that happened.
    if (!arpRenameNoReplace(oldPath, newPath)) return;
    recordArpeggioRename(oldPath, newPath);
    reload();
    if (currentArpeggio_ == oldName) currentArpeggio_ = newName;
}

// Registers the way back from a rename that has already happened: oldPath is where the file was,
// newPath where it is now. Without a screen or undo manager the rename stands but cannot be
// undone.
void ZVArpeggiosTableViewManager::recordArpeggioRename(const std::string& oldPath, const std::string& newPath) {
    auto w = wip_.lock();
    auto* undo = w ? w->mainUndoManager() : nullptr;
    if (!undo) return;
    std::weak_ptr<ZVArpeggiosTableViewManager> weak = weak_from_this();
    undo->registerUndo(this, [weak, oldPath, newPath] {
        if (auto self = weak.lock()) self->restoreRenamedArpeggio(oldPath, newPath);
    });
    undo->setActionName(kRenameActionName);
}

void ZVArpeggiosTableViewManager::restoreRenamedArpeggio(const std::string& oldPath, const std::string& newPath) {
    // A newer file under the old name stays; then there is nothing to redo either.
    if (arpRenameNoReplace(newPath, oldPath)) recordArpeggioRename(newPath, oldPath);
    reloadLater();
}

// ---- deleting ---------------------------------------------------------------------------------

void ZVArpeggiosTableViewManager::deleteArpeggioForIndexPath(IndexPath path) {
    if (!rowIsArpeggio(path)) return;
    const std::string name = arpeggios_[path.row];
    const std::string file = arpeggioPath(name);
    if (file.empty()) return;
    // Must run before the file is deleted, because it reads the bytes that an undo will write
    // back.
    recordArpeggioDelete(file);
    Bundle::deleteFile(file);
    if (currentArpeggio_ == name) currentArpeggio_.clear();
    reload();
}

void ZVArpeggiosTableViewManager::recordArpeggioDelete(const std::string& path) {
    auto w = wip_.lock();
    auto* undo = w ? w->mainUndoManager() : nullptr;
    if (!undo) return;
    // The undo step carries the whole content in memory, so restoring needs no copy on disk. If
    // the file could not be read, the step holds no bytes and restoring writes nothing.
    std::optional<std::string> bytes = arpReadBytes(path);
    std::weak_ptr<ZVArpeggiosTableViewManager> weak = weak_from_this();
    undo->registerUndo(this, [weak, path, bytes] {
        if (auto self = weak.lock()) self->restoreDeletedArpeggio(path, bytes);
    });
    undo->setActionName(kDeleteActionName);
}

void ZVArpeggiosTableViewManager::restoreDeletedArpeggio(const std::string& path, const std::optional<std::string>& data) {
    if (auto w = wip_.lock()) w->recordPatchCheckpoint("");
    // Written whole under a temporary name and linked into place only where no file is: an
    // arpeggio saved under this name since the delete is newer and stays.
    if (data) arpWriteNewFile(path, *data);
    reloadLater();
}

// ---- sharing ----------------------------------------------------------------------------------

void ZVArpeggiosTableViewManager::shareArpeggioForIndexPath(IndexPath path) {
    if (!rowIsArpeggio(path)) return;
    const std::string name = arpeggios_[path.row];
    const std::string file = arpeggioPath(name);
    if (name.empty() || file.empty() || !Bundle::isFile(file)) return;
    if (auto w = wip_.lock()) w->dismissViewControllerAnimated(false);
    auto button = loadButton_.lock();
    auto view = controllersView_.lock();
    platform::ui::Rect anchor;
    if (button) {
        const platform::ui::Rect b = button->bounds();
        // The button and the view may sit at different depths, so the origin goes through window
        // coordinates. With the button at (300, 40) in the window and the view at (0, 20),
        // unscaled, the anchor starts at (300, 20). Without a view the origin stays in window
        // coordinates, and without a button the anchor is the default rectangle.
        platform::ui::Point origin = button->convertToWindow(b.origin);
        if (view) origin = view->convertFromWindow(origin);
        anchor = platform::ui::Rect{origin, b.width, b.height};
    }
    if (share_) share_(file, anchor, view.get());
}
