// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The share tab's panel: the recorder's audio options (share or copy, CD or highest quality), the
// buttons that share the current preset, arpeggio, controller map and bank as files through the
// screen's share service, the video button, and the three cloud browsers (arpeggios, controller
// maps, presets by bank) that list the files of the cloud folder, load one when it is tapped and
// delete one after the user confirms.
//
// Listing the cloud folder also settles its conflicts: every conflict version of a listed file (and
// of a preset deeper in the presets folder) is saved as a copy beside it, named after the computer
// that saved it and its date, and only a version whose copy was written leaves the store.
//
// The cloud folder is chosen here too: a field shows it, CHOOSE FOLDER opens a folder browser
// (ZVCloudFolderBrowser) and CLEAR forgets it; a folder that is missing or cannot be written is
// refused, and the status line under the field says why.
//
// The lists are gathered once per showing of the settings overlay: the first browse press starts a
// search of the cloud folder, later presses show its lists, hiding the overlay drops it. The panel
// talks to the engine through its screen (`uip`) only. Main thread only.

#include <ctime>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/NotificationCenter.h"
#include "ui/controllers/ViewController.h"
#include "ui/tables/TableView.h"
#include "ui/views/Button.h"
#include "ui/views/LabelView.h"
#include "ui/views/ViewNode.h"

namespace platform::cloud {
class MetadataQuery;
}
class Vizer;
class ZVCloudFolderBrowser;
class ZVShareViewController;
class ZVUIIntegrationProtocol;

namespace ZVShareColours {
using Color = platform::ui::Color;
inline constexpr Color popoverBackground{0.4, 0.41, 0.42, 0.5};
inline constexpr Color tableBackground{0.17, 0.18, 0.19, 0.6};
inline constexpr Color lightText{0.72, 0.74, 0.74, 1};
inline constexpr Color darkText{0.063, 0.067, 0.071, 1};
inline constexpr Color deleteAction{0.7, 0.1, 0.1, 0.3};
}  // namespace ZVShareColours

// One cloud browser: a bar with its title and "DONE" over a plain list, popped over the button that
// opened it. The share panel is the list's data source and delegate.
class ZVCloudBrowserController : public platform::ui::ViewController {
public:
    static constexpr double kBarHeight = 44;
    static constexpr double kPopoverWidth = 360;
    static constexpr double kPopoverHeight = 420;
    static constexpr const char* kDoneTitle = "DONE";

    explicit ZVCloudBrowserController(std::string title);

    const std::string& title() const { return title_; }
    const std::shared_ptr<platform::ui::TableView>& tableView() const { return table_; }
    const std::shared_ptr<platform::ui::LabelView>& titleLabel() const { return titleLabel_; }
    const std::shared_ptr<platform::ui::Button>& doneButton() const { return done_; }
    // What "DONE" does.
    void setDoneAction(std::function<void()> action) { doneAction_ = std::move(action); }

    // Where the popover points: a rectangle in the source view's coordinates.
    void setSource(const std::shared_ptr<platform::ui::ViewNode>& view, platform::ui::Rect rect) {
        sourceView_ = view, sourceRect_ = rect;
        setPopoverSource(view, rect);
    }
    std::shared_ptr<platform::ui::ViewNode> sourceView() const { return sourceView_.lock(); }
    platform::ui::Rect sourceRect() const { return sourceRect_; }
    // The popover's frame in window coordinates: beside its source (below it when there is room,
    // else above), kept inside a window of `windowSize`.
    platform::ui::Rect popoverFrame(platform::ui::Size windowSize) const;

    void loadView() override;

private:
    std::string title_;
    std::shared_ptr<platform::ui::TableView> table_;
    std::shared_ptr<platform::ui::LabelView> titleLabel_;
    std::shared_ptr<platform::ui::Button> done_;
    std::function<void()> doneAction_;
    std::weak_ptr<platform::ui::ViewNode> sourceView_;
    platform::ui::Rect sourceRect_;
};

class ZVSharePanel : public platform::ui::ViewNode,
                     public platform::ui::TableViewDataSource,
                     public platform::ui::TableViewDelegate {
public:
    using Button = platform::ui::Button;
    using IndexPath = platform::ui::IndexPath;
    using LabelView = platform::ui::LabelView;
    using TableView = platform::ui::TableView;

    // The browsers' tags, which select their lists.
    enum BrowserTag : int { arpeggiosTag = 0, ccMapsTag = 1, patchesTag = 2 };
    static constexpr const char* kCellIdentifier = "iCloudBrowseCell";
    static constexpr const char* kDeleteActionTitle = "\u2716\uFE0E";
    static constexpr const char* kCCMapShareName = "CORVAN CCMAP";
    static constexpr double kRowHeight = 36;

    // What the layout table sets (points); the values here are the desktop arrangement's.
    struct Constraints {
        double iCloudLabelTop = 31;
        double iCloudLabelLeading = 16;
        double iCloudLabelWidth = 288;
        double presetsLabelTop = 31;
        double presetsLabelLeading = 336;
        double columnSeparatorLeading = 16;
        double columnSeparatorWidth = 1;
        bool columnSeparatorHidden = false;
    };

    ZVSharePanel();
    ~ZVSharePanel() override;

    // ---- set-up
    std::shared_ptr<ZVUIIntegrationProtocol> uip() const { return uip_.lock(); }
    // Stores the screen, syncs, and follows "ZV:SyncSettings" (sync) and "ZV:HideSettingsPanel"
    // (drop the cloud search).
    void setUip(const std::shared_ptr<ZVUIIntegrationProtocol>& uip);
    void setShareViewController(const std::shared_ptr<ZVShareViewController>& controller) {
        shareViewController_ = controller;
    }
    // The four audio toggles from the engine, on the main queue's next turn.
    void syncSettings();
    // The cloud folder's field and status line: where the folder is and what goes there, or
    // plainly that there is none, or that the one set is missing or read-only.
    void syncCloudStatus();

    // ---- the cloud folder
    // Why `folder` cannot be the cloud folder (not a full path, missing, no folder, or a folder this
    // user cannot write to), or empty when it can.
    static std::string cloudFolderRefusal(const std::string& folder);
    // Makes `folder` the cloud folder, kept in the preferences ("CloudFolder"), and drops the lists
    // gathered from the old one. A refused folder changes nothing: the status line says why (false).
    bool setCloudFolder(const std::string& folder);
    // No cloud folder any more: the preference is removed and the lists are dropped.
    void clearCloudFolder();
    // CHOOSE FOLDER: the folder browser pops over the key, at the cloud folder, else at the folder
    // last browsed, else at the home folder.
    void chooseCloudFolderPressed(Button& sender);
    void clearCloudFolderPressed(Button& sender);
    const std::shared_ptr<ZVCloudFolderBrowser>& folderBrowser() const { return folderBrowser_; }

    // ---- actions (the sender is the pressed button)
    void audioSharePressed(Button& sender);
    void audioCopyPressed(Button& sender);
    void cdQualityPressed(Button& sender);
    void highestQualityPressed(Button& sender);
    // Write the file to the temporary folder and share it; a file that cannot be written is not
    // shared, and the user is told (false then).
    bool shareCurrentPatchPressed(Button& sender);
    bool shareCurrentArpeggioPressed(Button& sender);
    bool shareCurrentMappingPressed(Button& sender);
    bool shareCurrentBankPressed(Button& sender);
    void makeVideoPressed(Button& sender);
    void browseCloudArpeggiosPressed(Button& sender);
    void browseCloudCCMapsPressed(Button& sender);
    void browseCloudPatchesPressed(Button& sender);

    // ---- the cloud search
    // Starts the search unless one exists or there is no cloud folder.
    void reload();
    // Fills the lists from the search's results and settles their conflicts.
    void loadQueryData(const std::vector<std::string>& paths);
    void queryDidFinishGathering(const std::vector<std::string>& paths);
    void cleanQuery();
    const platform::cloud::MetadataQuery* query() const { return query_.get(); }

    // ---- the lists
    const std::vector<std::string>& arpeggios() const { return arpeggios_; }
    const std::vector<std::string>& ccMaps() const { return ccMaps_; }
    const std::vector<std::string>& banks() const { return banks_; }
    const std::map<std::string, std::vector<std::string>>& banksPresets() const { return banksPresets_; }
    const std::shared_ptr<ZVCloudBrowserController>& arpeggiosTVC() const { return arpeggiosTVC_; }
    const std::shared_ptr<ZVCloudBrowserController>& ccMapsTVC() const { return ccMapsTVC_; }
    const std::shared_ptr<ZVCloudBrowserController>& patchesTVC() const { return patchesTVC_; }
    // The browser of a tag, or none.
    ZVCloudBrowserController* browserForTag(int tag) const;
    // The preset name at an index path of the presets browser, or none out of range.
    std::optional<std::string> findPatchName(IndexPath path) const;
    // The relative path the cloud store gets for a row; none out of range.
    std::optional<std::string> relativePathAt(int tag, IndexPath path) const;
    // The name a row shows (upper case); none out of range.
    std::optional<std::string> nameAt(int tag, IndexPath path) const;

    // The path of the copy of a conflict version: the item's path without its extension, the
    // computer's name (made safe as one file-name part) and the version's date (local time,
    // "YYYY-MM-DD hh:mm:ss"), then the extension; " 2", " 3" ... before the extension while
    // `taken` says the name is in use.
    static std::string conflictCopyPath(const std::string& itemPath, const std::string& computerName, std::time_t date,
                                        const std::function<bool(const std::string&)>& taken);
    // A computer name as one safe file-name part: no slashes, control characters or leading dots,
    // at most 64 bytes of whole UTF-8 characters; "Unknown" when nothing is left.
    static std::string confinedComputerName(const std::string& name);

    // ---- deleting (the row action asks first; these delete at once)
    void deleteArpeggioForIndexPath(IndexPath path, TableView& table);
    void deleteCcMapForIndexPath(IndexPath path, TableView& table);
    void deletePatchForIndexPath(IndexPath path, TableView& table);
    // Asks "Delete ... ?" over the browser of `table`; the delete runs when the user confirms.
    void confirmDelete(IndexPath path, TableView& table);
    void doneAction();

    // ---- data source and delegate of the three lists
    size_t numberOfSectionsInTableView(TableView& table) override;
    size_t numberOfRowsInSection(TableView& table, size_t section) override;
    std::shared_ptr<platform::ui::TableViewCell> cellForRowAtIndexPath(TableView& table, IndexPath path) override;
    bool canEditRowAtIndexPath(TableView&, IndexPath) override { return true; }
    double heightForHeaderInSection(TableView& table, size_t section) override;
    std::shared_ptr<platform::ui::ViewNode> viewForHeaderInSection(TableView& table, size_t section) override;
    std::optional<IndexPath> willSelectRowAtIndexPath(TableView& table, IndexPath path) override;
    std::shared_ptr<platform::ui::SwipeActionsConfiguration> trailingSwipeActionsConfigurationForRowAtIndexPath(
        TableView& table, IndexPath path) override;

    // ---- layout
    // Applies the layout table for the device type and orientation, then asks for a layout pass.
    void updateConstraints();
    const Constraints& constraints() const { return constraints_; }
    void layoutSubviews() override;
    // The bottom of the lower column, for the page's scrolling height.
    double contentBottom() const { return contentBottom_; }

    // ---- outlets (the panel's own subviews)
    std::shared_ptr<LabelView> iCloudLabel, cloudFolderField, cloudStatusLabel, audioLabel, presetsLabel, videoLabel;
    std::shared_ptr<Button> chooseCloudFolderButton, clearCloudFolderButton;
    // The field's frame; the field (the path) lies inside it.
    std::shared_ptr<ViewNode> columnSeparator, cloudFolderBox;
    std::shared_ptr<Button> audioShareButton, audioCopyButton, cdQualityButton, highestQualityButton;
    std::shared_ptr<Button> browseArpeggiosButton, browseCCMapsButton, browsePatchesButton;
    std::shared_ptr<Button> shareCurrentPatch, shareCurrentArpeggio, shareCurrentMapping, shareCurrentBank;
    std::shared_ptr<Button> makeVideoButton;

private:
    Vizer* sgr() const;
    void syncNow();
    void forgetCentre();
    void prepareCloudTableView(TableView& table);
    void prepareCloudTableViewController(const std::shared_ptr<ZVCloudBrowserController>& browser, Button& button);
    void reloadTables();
    void resolveConflicts(const std::string& itemPath);
    // Writes a file with `write` at the temporary path of `name`, then shares it with `share`.
    bool writeAndShare(const std::string& name, const char* what, const std::function<bool(const std::string&)>& write,
                       const std::function<bool(const std::string&)>& share);
    void tellShareFailed(const std::string& text);
    void forgetCloudLists();

    std::weak_ptr<ZVUIIntegrationProtocol> uip_;
    std::weak_ptr<ZVShareViewController> shareViewController_;
    std::vector<platform::NotificationCenter::Token> observers_;
    platform::NotificationCenter* observedCentre_ = nullptr;

    std::shared_ptr<ZVCloudBrowserController> arpeggiosTVC_, ccMapsTVC_, patchesTVC_;
    std::vector<std::string> arpeggios_, ccMaps_, banks_;
    std::map<std::string, std::vector<std::string>> banksPresets_;
    std::unique_ptr<platform::cloud::MetadataQuery> query_;
    std::shared_ptr<ZVCloudFolderBrowser> folderBrowser_;
    std::string lastBrowsedFolder_;

    Constraints constraints_;
    bool twoColumns_ = true;
    double contentBottom_ = 0;
    // Cleared by the destructor; queued work checks it.
    std::shared_ptr<ZVSharePanel*> life_;
};
