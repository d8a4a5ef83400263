// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The arpeggio library: the user's saved arpeggiator settings, one file per arpeggio (name plus
// ARPEGGIO_SUFFIX) in the engine's arpeggios folder, listed under "INIT" in a list that pops over
// the arpeggiator toolbar. Choosing an entry loads it (undo: the "load arpeggio" checkpoint);
// "INIT" resets the arpeggiator. The library also saves the current settings under a new name
// (asking before it overwrites), renames, deletes (both with undo) and shares arpeggio files. The
// file format is the engine's (Vizer::readArpeggio / writeArpeggio); the library names, lists,
// moves and removes files only.
//
// Names are confined to the folder: typed names lose quotes and slashes, and ".", ".." and names
// the file system cannot hold are refused. Nothing the library does replaces a file it did not
// mean to: an undo that would put a file back where a newer one now lies leaves the newer one.
//
// Main thread only; loading, saving, renaming and the reloads after an undo run as separate
// steps of the main queue.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/NotificationCenter.h"
#include "ui/controllers/ViewController.h"
#include "ui/tables/TableView.h"
#include "ui/views/Button.h"
#include "ui/views/LabelView.h"

namespace platform::ui {
class AlertController;
}
class Vizer;
class ZVControllersViewController;
class ZVUIIntegrationProtocol;
class ZVWidgetIntegrationProtocol;

// Arpeggio files end in this suffix (compared case-sensitively).
inline constexpr const char* ARPEGGIO_SUFFIX = ".crva";

// One swipe action of a row: its title, its background and what it does.
struct ZVArpeggioRowAction {
    std::string title;
    platform::ui::Color background;
    std::function<void()> handler;
};

// The bar over the list while it pops over the toolbar: the title "ARPEGGIOS" and the "DONE"
// button, the list below. It remembers where the popover points (source view and rectangle).
class ZVArpeggiosPopoverController : public platform::ui::ViewController {
public:
    static constexpr double kBarHeight = 44;
    explicit ZVArpeggiosPopoverController(std::shared_ptr<platform::ui::ViewController> content);

    const std::shared_ptr<platform::ui::ViewController>& content() const { return content_; }
    const std::shared_ptr<platform::ui::LabelView>& titleLabel() const { return title_; }
    const std::shared_ptr<platform::ui::Button>& doneButton() const { return done_; }
    // Also where the window shows the popover.
    void setSource(const std::shared_ptr<platform::ui::ViewNode>& view, platform::ui::Rect rect) {
        sourceView_ = view, sourceRect_ = rect;
        setPopoverSource(view, rect);
    }
    std::shared_ptr<platform::ui::ViewNode> sourceView() const { return sourceView_.lock(); }
    platform::ui::Rect sourceRect() const { return sourceRect_; }
    platform::ui::Color popoverBackground() const { return {0.3, 0.31, 0.32, 0.3}; }

    void loadView() override;

private:
    std::shared_ptr<platform::ui::ViewController> content_;
    std::shared_ptr<platform::ui::LabelView> title_;
    std::shared_ptr<platform::ui::Button> done_;
    std::weak_ptr<platform::ui::ViewNode> sourceView_;
    platform::ui::Rect sourceRect_;
};

class ZVArpeggiosTableViewManager : public platform::ui::TableViewDataSource,
                                    public platform::ui::TableViewDelegate,
                                    public std::enable_shared_from_this<ZVArpeggiosTableViewManager> {
public:
    static constexpr const char* kInitArpeggio = "INIT";
    static constexpr const char* kCellIdentifier = "ArpeggioCell";
    // Observed on wip's private centre: the arpeggiator toolbar is shown, the list is reloaded.
    static constexpr const char* kShowArpeggiosNotification = "ZV:ShowArpeggios";
    // Posted on wip's private centre after a load: the arpeggiator menu refreshes its options.
    static constexpr const char* kSyncArpeggioNotification = "ZV:SyncArpeggio";
    static constexpr const char* kLoadActionName = "load arpeggio";
    static constexpr const char* kRenameActionName = "rename arpeggio";
    static constexpr const char* kDeleteActionName = "delete arpeggio";
    static constexpr const char* kSaveTitle = "Save the active arpeggio as?";
    static constexpr const char* kSaveFailedTitle = "The arpeggio couldn't be saved, please use another name.";
    static constexpr const char* kOverwriteTitle = "Please confirm overwrite";
    static constexpr const char* kRenameTitle = "Rename the arpeggio to?";
    static constexpr const char* kExistsTitle = "Arpeggio already exists";

    ZVArpeggiosTableViewManager();
    ~ZVArpeggiosTableViewManager() override;
    ZVArpeggiosTableViewManager(const ZVArpeggiosTableViewManager&) = delete;
    ZVArpeggiosTableViewManager& operator=(const ZVArpeggiosTableViewManager&) = delete;

    // ---- outlets and integration (weak)
    // Also observes "ZV:ShowArpeggios" on its centre (once; a new wip replaces the observer).
    void setWip(const std::shared_ptr<ZVWidgetIntegrationProtocol>& wip);
    void setUip(const std::shared_ptr<ZVUIIntegrationProtocol>& uip) { uip_ = uip; }
    void setVc(const std::shared_ptr<ZVControllersViewController>& vc) { vc_ = vc; }
    void setLoadButton(const std::shared_ptr<platform::ui::ViewNode>& b) { loadButton_ = b; }
    void setControllersView(const std::shared_ptr<platform::ui::ViewNode>& v) { controllersView_ = v; }
    std::shared_ptr<ZVWidgetIntegrationProtocol> wip() const { return wip_.lock(); }
    std::shared_ptr<ZVUIIntegrationProtocol> uip() const { return uip_.lock(); }
    std::shared_ptr<ZVControllersViewController> vc() const { return vc_.lock(); }
    std::shared_ptr<platform::ui::ViewNode> loadButton() const { return loadButton_.lock(); }
    std::shared_ptr<platform::ui::ViewNode> controllersView() const { return controllersView_.lock(); }
    // The engine of wip; none before set-up.
    Vizer* sgr() const;

    // ---- the list
    const std::vector<std::string>& arpeggios() const { return arpeggios_; }
    const std::string& currentArpeggio() const { return currentArpeggio_; }
    void updateCurrentArpeggio(const std::string& name) { currentArpeggio_ = name; }
    const std::shared_ptr<platform::ui::ViewController>& arpeggiosTableViewController() const { return tableController_; }
    const std::shared_ptr<platform::ui::TableView>& tableView() const { return table_; }
    void syncState() { reload(); }
    // "INIT", then the ".crva" files of the folder (sorted); the current arpeggio's row selected.
    void reload();

    // ---- the popover
    // Shows the list over the sender (its frame in its superview).
    void openArpeggioFolder(platform::ui::ViewNode& sender);
    void doneAction();
    // The wrapper the list is presented in (made at the first open).
    const std::shared_ptr<ZVArpeggiosPopoverController>& popoverController() const { return popover_; }

    // ---- saving, renaming, deleting
    void saveArpeggio() { saveArpeggioAlert(); }
    void saveArpeggioAlert();
    void editArpeggioForIndexPath(platform::ui::IndexPath path, platform::ui::TableView& table);
    void deleteArpeggioForIndexPath(platform::ui::IndexPath path);
    void shareArpeggioForIndexPath(platform::ui::IndexPath path);
    void recordArpeggioRename(const std::string& oldPath, const std::string& newPath);
    void recordArpeggioDelete(const std::string& path);
    void restoreRenamedArpeggio(const std::string& oldPath, const std::string& newPath);
    // Bytes none: the file could not be read at the delete; nothing is written back.
    void restoreDeletedArpeggio(const std::string& path, const std::optional<std::string>& data);

    // Where the share menu goes: the file, the anchor rectangle (the load button's frame in the
    // controllers view) and that view. Set by whoever offers the platform's document menu.
    using ShareHandler = std::function<void(const std::string& path, platform::ui::Rect anchor, platform::ui::ViewNode* inView)>;
    void setShareHandler(ShareHandler handler) { share_ = std::move(handler); }

    // ---- names
    // name + ".crva".
    static std::string arpeggioFileName(const std::string& name);
    // A typed name as the library stores it: trimmed, upper case, without quotes and slashes.
    static std::string normalizedArpeggioName(const std::string& typed);
    // Whether the name can name a file of the folder: not empty, not "." or "..", no slash, no
    // NUL, valid UTF-8, and short enough with its suffix.
    static bool isValidArpeggioName(const std::string& name);
    std::string arpeggioPath(const std::string& name) const;

    // ---- table data source and delegate
    size_t numberOfRowsInSection(platform::ui::TableView&, size_t section) override;
    std::shared_ptr<platform::ui::TableViewCell> cellForRowAtIndexPath(platform::ui::TableView& table,
                                                                       platform::ui::IndexPath path) override;
    using platform::ui::TableViewDataSource::canEditRowAtIndexPath;
    bool canEditRowAtIndexPath(platform::ui::IndexPath path) const;
    std::vector<ZVArpeggioRowAction> editActionsForRowAtIndexPath(platform::ui::IndexPath path);
    std::optional<platform::ui::IndexPath> willSelectRowAtIndexPath(platform::ui::TableView& table,
                                                                    platform::ui::IndexPath path) override;

private:
    bool rowIsArpeggio(platform::ui::IndexPath path) const;
    void presentAlert(const std::shared_ptr<platform::ui::AlertController>& alert);
    void showSaveAlert(const std::string& title, const std::string& text);
    // `typed`: the field's text, kept by the save alert shown again after a failure.
    void saveConfirmed(const std::string& name, const std::string& typed);
    void showRenameAlert(const std::string& oldName, const std::string& text);
    void renameConfirmed(const std::string& oldName, const std::string& newName);
    void reloadLater();
    void removeObserver();

    std::shared_ptr<platform::ui::TableView> table_;
    std::shared_ptr<platform::ui::ViewController> tableController_;
    std::shared_ptr<ZVArpeggiosPopoverController> popover_;
    std::vector<std::string> arpeggios_;
    std::string currentArpeggio_;
    std::weak_ptr<ZVWidgetIntegrationProtocol> wip_;
    std::weak_ptr<ZVUIIntegrationProtocol> uip_;
    std::weak_ptr<ZVControllersViewController> vc_;
    std::weak_ptr<platform::ui::ViewNode> loadButton_;
    std::weak_ptr<platform::ui::ViewNode> controllersView_;
    ShareHandler share_;
    platform::NotificationCenter* observedCentre_ = nullptr;
    platform::NotificationCenter::Token showToken_ = 0;
};
