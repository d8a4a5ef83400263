// SPDX-License-Identifier: GPL-3.0-or-later
#include "ZVSharePanel.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <set>

#include "Notifications.h"
#include "ScreenNotifications.h"
#include "Vizer.h"
#include "ZVArpeggiosTableViewManager.h"
#include "ZVCCMapsTableViewManager.h"
#include "ZVCloudDocuments.h"
#include "ZVCloudFolderBrowser.h"
#include "ZVDevice.h"
#include "ZVLog.h"
#include "ZVMidiSettingsLayout.h"
#include "ZVPresetIntegrationProtocol.h"
#include "ZVPresetTableViewManager.h"
#include "ZVSettingsControls.h"
#include "ZVShareUtils.h"
#include "ZVShareViewController.h"
#include "ZVTableViewCell.h"
#include "ZVUIIntegrationProtocol.h"
#include "cloud/CloudDocument.h"
#include "cloud/ConflictVersions.h"
#include "cloud/MetadataQuery.h"
#include "foundation/HomeFolder.h"
#include "foundation/MainQueue.h"
#include "foundation/UserDefaults.h"
#include "ui/controllers/AlertViewController.h"
#include "ui/text/AttributedString.h"
#include "ui/text/Label.h"

namespace fs = std::filesystem;
using platform::ui::Color;
using platform::ui::Rect;
using platform::ui::TableView;
using platform::ui::ViewNode;

namespace {

// Runs the share page: it hands the engine's current files to the share utilities, sets the audio
// options, and manages the cloud folder with its browsers. A browse button starts one search of
// the folder; the paths found are sorted into lists that feed three popover tables, and choosing a
// row passes a relative path to the cloud documents object. A change of folder has to drop the
// search and the lists together. Callbacks that may arrive late reach the panel through life_,
// which the destructor nulls, and the screen's services are looked up through uip_ at each use.
constexpr double kShareLabelHeight = 20;
constexpr double kShareRowGap = 8;
constexpr double kShareBlockGap = 18;
constexpr double kShareButtonHeight = 32;
constexpr double kShareHalfGap = 8;
constexpr double kShareStatusHeight = 36;  // two lines of the status text
constexpr double kShareFieldHeight = 40, kShareFieldInset = 8;
constexpr const char* kNoCloudFolderText = "No folder chosen";
constexpr const char* kShareCellFontName = "TradeGothicLTCom-BdCn20";

// A name that can only name a file directly in the temporary folder.
bool isShareFileName(const std::string& name) {
    // The name is later appended to a folder path, so a slash would lead elsewhere, a leading dot
    // would give a hidden file or "..", and a NUL would cut the path short in C calls. "Lead/1" is
    // refused, "Lead 1" passes.
    return !name.empty() && name[0] != '.' && name.find('/') == std::string::npos &&
           name.find('\0') == std::string::npos;
}

// A key that cannot act now stands back.
void setKeyEnabled(platform::ui::Button* key, bool enabled) {
    // Null is accepted, so callers can pass an outlet that has not been set.
    if (!key) return;
    key->setEnabled(enabled);
    key->setAlpha(enabled ? 1 : 0.5);
}

// The size test comes first: without it the subtraction would wrap around for a text shorter than
// the suffix.
bool shareEndsWith(const std::string& text, const std::string& suffix) {
    return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// Works byte by byte for display only; the stored names keep their case, since paths are built
// from them. The cast matters because toupper is undefined for negative char values.
std::string shareUpperCased(std::string text) {
    for (char& c : text) c = char(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// Orders names for the lists: the first differing letter decides without regard to case, then the
// shorter name comes first, so "Bass" precedes "Bass 2". Names that differ only in case fall back
// to byte order ("Bass" before "bass"), which keeps the order definite for std::sort.
bool shareLessIgnoringCase(const std::string& a, const std::string& b) {
    const size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        const int ca = std::tolower(static_cast<unsigned char>(a[i]));
        const int cb = std::tolower(static_cast<unsigned char>(b[i]));
        if (ca != cb) return ca < cb;
    }
    return a.size() != b.size() ? a.size() < b.size() : a < b;
}

}  // namespace

// ---- the browser ------------------------------------------------------------------------------

ZVCloudBrowserController::ZVCloudBrowserController(std::string title) : title_(std::move(title)) {
    // The table is made here and not in loadView, because the panel sets its tag, data source and
    // delegate before the view is loaded.
    table_ = std::make_shared<TableView>();
    setModalPresentationStyle(platform::ui::ModalPresentationStyle::popover);
}

void ZVCloudBrowserController::loadView() {
    using namespace platform::ui;
    // The bar over the list, as a navigation bar would stand.
    class Holder : public ViewNode {
    public:
        using ViewNode::ViewNode;
        // Keeps typed handles to the subviews for layoutSubviews; all five must be set before the
        // first layout pass, which uses them unchecked.
        std::shared_ptr<ViewNode> tint, bar, list;
        std::shared_ptr<LabelView> title;
        std::shared_ptr<Button> done;
        void layoutSubviews() override {
            const double w = frame().width, h = frame().height, bh = ZVCloudBrowserController::kBarHeight;
            tint->setFrame({{0, 0}, w, h});
            bar->setFrame({{0, 0}, w, bh});
            // The title leaves 72 on both sides, although the button takes only the right one, so
            // that it stays centred in the bar. At a width of 320 the title runs from 72 to 248
            // and the button from 248 to 320.
            title->setFrame({{72, 0}, std::max(0.0, w - 144), bh});
            done->setFrame({{std::max(0.0, w - 72), 0}, 72, bh});
            list->setFrame({{0, bh}, w, std::max(0.0, h - bh)});
        }
    };
    auto holder = std::make_shared<Holder>(Rect{{0, 0}, kPopoverWidth, kPopoverHeight});
    // Nothing blurs what lies below a popover here: the translucent colours go over an opaque
    // ground, or the page beneath would show through the list.
    holder->setBackgroundColor(Color{0.086, 0.09, 0.102, 1.0});
    holder->setCornerRadius(8);
    holder->setClipsToBounds(true);
    holder->setBorderWidth(1);
    holder->setBorderColor(ZVSettingsColours::borderNormal);
    holder->tint = std::make_shared<ViewNode>();
    holder->tint->setBackgroundColor(ZVShareColours::popoverBackground);
    const Font font = Font::namedOrFallback(kZVSettingsLabelFontName, 14);
    holder->bar = std::make_shared<ViewNode>();
    // A black bar, translucent, tinted with the tables' colour.
    holder->bar->setBackgroundColor(Color{0.06, 0.065, 0.07, 0.85});
    titleLabel_ = std::make_shared<LabelView>();
    titleLabel_->setText(title_);
    titleLabel_->setFont(font);
    titleLabel_->setTextColor(ZVShareColours::lightText);
    titleLabel_->setTextAlignment(TextAlignment::Center);
    done_ = std::make_shared<Button>();
    done_->setTitle(kDoneTitle);
    done_->setTitleFont(font);
    done_->setTitleColor(ZVShareColours::lightText);
    // The action is looked up at the press, so it may be set or replaced after the view has
    // loaded, and a browser without one ignores the press.
    done_->addTarget(ControlEvent::touchUpInside, [this](Control&) {
        if (doneAction_) doneAction_();
    });
    holder->title = titleLabel_;
    holder->done = done_;
    holder->list = table_;
    // The order is the stacking order: the tint lies at the bottom, the bar over it, and the
    // title, the button and the list come on top.
    holder->addSubview(holder->tint);
    holder->addSubview(holder->bar);
    holder->addSubview(titleLabel_);
    holder->addSubview(done_);
    holder->addSubview(table_);
    setView(holder);
}

// Places the popover under its anchor, or above it when the full height does not fit below and
// there is more room above. The height shrinks to the room on the chosen side and never goes below
// zero.
Rect ZVCloudBrowserController::popoverFrame(platform::ui::Size window) const {
    Rect anchor = sourceRect_;
    // Only the origin is converted, the size is kept. Without a source view the rectangle is taken
    // as window coordinates already.
    if (auto view = sourceView()) {
        const platform::ui::Point origin = view->convertToWindow(sourceRect_.origin);
        anchor.origin = origin;
    }
    const double w = std::min(kPopoverWidth, window.width);
    const double gap = 6;
    // With a window 700 high and an anchor at y 500, 32 high, there are 700 - 538 = 162 below and
    // 494 above. Unless 162 is enough for the full height, the popover goes above the anchor.
    const double below = window.height - (anchor.origin.y + anchor.height + gap);
    const double above = anchor.origin.y - gap;
    double h = kPopoverHeight, y;
    if (below >= kPopoverHeight || below >= above) {
        h = std::min(kPopoverHeight, std::max(0.0, below));
        y = anchor.origin.y + anchor.height + gap;
    } else {
        h = std::min(kPopoverHeight, std::max(0.0, above));
        y = anchor.origin.y - gap - h;
    }
    // Centres the popover on the anchor, then pushes it back inside the window. In a window 800
    // wide, a popover 300 wide over an anchor centred at 780 would start at 630 and is moved to
    // 500. The inner max keeps the upper bound from falling below the lower one, which std::clamp
    // requires.
    const double x = std::clamp(anchor.origin.x + anchor.width / 2 - w / 2, 0.0, std::max(0.0, window.width - w));
    return Rect{{x, y}, w, h};
}

// ---- the panel: set-up ------------------------------------------------------------------------

ZVSharePanel::ZVSharePanel() : life_(std::make_shared<ZVSharePanel*>(this)) {
    // Each entry pairs the member to fill with its title and table tag. The tag is what the shared
    // data source and delegate methods below use to tell the three tables apart.
    const std::pair<std::shared_ptr<ZVCloudBrowserController>*, std::pair<const char*, int>> browsers[] = {
        {&arpeggiosTVC_, {"CLOUD FOLDER ARPEGGIOS", arpeggiosTag}},
        {&ccMapsTVC_, {"CLOUD FOLDER CC MAPS", ccMapsTag}},
        {&patchesTVC_, {"CLOUD FOLDER PATCHES", patchesTag}},
    };
    std::weak_ptr<ZVSharePanel*> weak = life_;
    for (const auto& [browser, facts] : browsers) {
        *browser = std::make_shared<ZVCloudBrowserController>(facts.first);
        (*browser)->tableView()->setTag(facts.second);
        (*browser)->setDoneAction([weak] {
            if (auto life = weak.lock(); life && *life) (*life)->doneAction();
        });
        prepareCloudTableView(*(*browser)->tableView());
        // A click on a row loads its file, as a tap does.
        platform::ui::addRowTapRecognizer((*browser)->tableView());
    }

    folderBrowser_ = std::make_shared<ZVCloudFolderBrowser>();
    // The panel is handed in as an argument, not captured, so the closure itself keeps nothing
    // alive and holds no pointer that could go stale.
    auto dismiss = [](ZVSharePanel& panel) {
        if (auto integration = panel.uip_.lock()) integration->dismissViewControllerAnimated(true);
    };
    folderBrowser_->setChooseAction([weak, dismiss](const std::string& folder) {
        auto life = weak.lock();
        if (!life || !*life) return;
        ZVSharePanel& panel = **life;
        // The folder is remembered even if it is refused below, so the next visit to the browser
        // starts where the user left off.
        panel.lastBrowsedFolder_ = folder;
        // A refused folder closes the browser too: the status line beneath it says why.
        panel.setCloudFolder(folder);
        dismiss(panel);
    });
    folderBrowser_->setClearAction([weak, dismiss] {
        auto life = weak.lock();
        if (!life || !*life) return;
        (*life)->clearCloudFolder();
        dismiss(**life);
    });
    folderBrowser_->setDoneAction([weak, dismiss] {
        auto life = weak.lock();
        if (!life || !*life) return;
        // Closing without a choice still keeps the place reached, which chooseCloudFolderPressed
        // prefers to the stored setting.
        if (auto* browser = (*life)->folderBrowser_.get()) (*life)->lastBrowsedFolder_ = browser->folder();
        dismiss(**life);
    });
}

// The token is nulled first, so that anything the clean-up sets off already finds the panel gone.
// The tables are shared objects and can outlive the panel while a browser is still held elsewhere;
// they must therefore lose their plain pointers to it.
ZVSharePanel::~ZVSharePanel() {
    *life_ = nullptr;
    cleanQuery();
    forgetCentre();
    for (const auto& browser : {arpeggiosTVC_, ccMapsTVC_, patchesTVC_}) {
        browser->tableView()->setDataSource(nullptr);
        browser->tableView()->setDelegate(nullptr);
    }
}

// The panel serves as data source and delegate of all three tables; the methods concerned branch
// on the table's tag.
void ZVSharePanel::prepareCloudTableView(TableView& table) {
    table.setDataSource(this);
    table.setDelegate(this);
    table.setBackgroundColor(ZVShareColours::tableBackground);
    table.setRowHeight(kRowHeight);
    table.setClipsToBounds(true);
}

// Takes the observers back only if the integration object still lives and still has the centre
// they were added to; otherwise the stored pointer may be stale and is compared but not followed.
// The tokens are dropped in either case.
void ZVSharePanel::forgetCentre() {
    if (auto integration = uip_.lock())
        if (auto* centre = integration->notificationCenter(); centre && centre == observedCentre_)
            for (auto token : observers_) centre->removeObserver(token);
    observers_.clear();
    observedCentre_ = nullptr;
}

// May be called again with another object or with null. The old observers go first, because
// forgetCentre needs the previous uip_ to reach their centre. With null the panel still refreshes
// its cloud status but observes nothing.
void ZVSharePanel::setUip(const std::shared_ptr<ZVUIIntegrationProtocol>& integration) {
    forgetCentre();
    uip_ = integration;
    syncSettings();
    syncCloudStatus();
    auto* centre = integration ? integration->notificationCenter() : nullptr;
    if (!centre) return;
    observedCentre_ = centre;
    std::weak_ptr<ZVSharePanel*> weak = life_;
    observers_.push_back(centre->addObserver(ZVSyncSettingsNotification, [weak](const platform::Notification&) {
        if (auto life = weak.lock(); life && *life) (*life)->syncSettings();
    }));
    // Hiding the overlay ends the search but leaves the lists in place; with query_ empty, the
    // next browse button gathers afresh.
    observers_.push_back(centre->addObserver(ZVHideSettingsPanelNotification, [weak](const platform::Notification&) {
        if (auto life = weak.lock(); life && *life) (*life)->cleanQuery();
    }));
}

// Null without an integration object or without an engine, so callers test the result before using
// it.
Vizer* ZVSharePanel::sgr() const {
    auto integration = uip_.lock();
    return integration ? integration->engine() : nullptr;
}

// Puts the update on the main queue instead of doing it at once; the panel may be destroyed before
// it runs, hence the weak token.
void ZVSharePanel::syncSettings() {
    std::weak_ptr<ZVSharePanel*> weak = life_;
    platform::MainQueue::shared().async([weak] {
        if (auto life = weak.lock(); life && *life) (*life)->syncNow();
    });
}

// The engine's two flags are the truth and the four buttons only mirror them. Each pair shows one
// flag, so exactly one button of a complete pair ends up selected. Without an engine the buttons
// keep their state.
void ZVSharePanel::syncNow() {
    Vizer* v = sgr();
    if (!v) return;
    const bool copy = v->getShareWithAudioCopy();
    const bool cd = v->getShareWithCDQuality();
    if (audioCopyButton) audioCopyButton->setSelected(copy);
    if (audioShareButton) audioShareButton->setSelected(!copy);
    if (cdQualityButton) cdQualityButton->setSelected(cd);
    if (highestQualityButton) highestQualityButton->setSelected(!cd);
}

// Shows the stored folder and one status line. The cases are tested from the basic to the special:
// no setting, a setting whose folder cannot be found, a folder without write access, and a usable
// one. An empty setting counts as none.
void ZVSharePanel::syncCloudStatus() {
    const std::optional<std::string> setting =
        platform::UserDefaults::standardUserDefaults()->stringForKey(platform::cloud::kCloudFolderKey);
    const bool set = setting && !setting->empty();
    if (cloudFolderField) {
        cloudFolderField->setText(set ? *setting : std::string(kNoCloudFolderText));
        cloudFolderField->setTextColor(set ? ZVShareColours::lightText : Color{1, 1, 1, 0.45});
    }
    // Clearing makes sense with any stored setting, even one whose folder is missing, so the keys
    // depend on the setting and not on the container.
    setKeyEnabled(clearCloudFolderButton.get(), set);
    setKeyEnabled(folderBrowser_->clearButton().get(), set);
    if (!cloudStatusLabel) return;
    const std::optional<std::string> container = platform::cloud::ubiquityContainerPath();
    std::string text;
    if (!set)
        text = "No cloud folder: what you save stays on this computer only.";
    else if (!container)
        text = "The cloud folder is missing (or is not a folder): choose another or clear it.";
    else if (::access(container->c_str(), W_OK | X_OK) != 0)
        // Loading works from a read-only folder; saving, deleting and conflict copies do not.
        text = "The cloud folder is read-only: its files load, but nothing is saved or deleted there.";
    else
        text = "Saved presets, arpeggios and CC maps are copied to its Documents folder.";
    cloudStatusLabel->setText(text);
    // The new text may wrap to another number of lines, which moves everything below the label in
    // the first column.
    setNeedsLayout();
}

// ---- the cloud folder -------------------------------------------------------------------------

std::string ZVSharePanel::cloudFolderRefusal(const std::string& folder) {
    if (folder.empty() || folder[0] != '/') return "\"" + folder + "\" is not a full path.";
    struct stat st {};
    if (::stat(folder.c_str(), &st) != 0) return "the folder " + folder + " is missing.";
    if (!S_ISDIR(st.st_mode)) return folder + " is not a folder.";
    // Copies are written there: a folder this user cannot write to (or a read-only disk) is no use.
    if (::access(folder.c_str(), W_OK | X_OK) != 0) return "the folder " + folder + " is read-only.";
    return {};
}

// Stops the search before emptying the lists, so that a result from the old folder cannot refill
// them, and leaves query_ empty so that the next browse button starts a new search.
void ZVSharePanel::forgetCloudLists() {
    cleanQuery();
    arpeggios_.clear();
    ccMaps_.clear();
    banks_.clear();
    banksPresets_.clear();
    reloadTables();
}

// Checks the wanted folder before anything is stored: a refusal returns false, puts the reason in
// the status line and leaves the previous folder and its lists untouched.
bool ZVSharePanel::setCloudFolder(const std::string& wanted) {
    std::string folder = wanted;
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    if (const std::string why = cloudFolderRefusal(folder); !why.empty()) {
        zvLog("cloud folder not chosen: %s", why.c_str());
        if (cloudStatusLabel) {
            cloudStatusLabel->setText("Not chosen: " + why);
            setNeedsLayout();
        }
        return false;
    }
    platform::UserDefaults::standardUserDefaults()->setObject(platform::PlistValue(folder),
                                                              platform::cloud::kCloudFolderKey);
    // The lists came from the old folder.
    forgetCloudLists();
    syncCloudStatus();
    return true;
}

void ZVSharePanel::clearCloudFolder() {
    // The key is removed first, because syncCloudStatus reads the setting again and would
    // otherwise show the old folder.
    platform::UserDefaults::standardUserDefaults()->removeObjectForKey(platform::cloud::kCloudFolderKey);
    forgetCloudLists();
    syncCloudStatus();
}

// Opens the folder browser at the last place visited, else at the stored folder, else at the home
// folder. Without an integration object nothing could present it, so nothing is prepared either.
void ZVSharePanel::chooseCloudFolderPressed(Button& sender) {
    auto integration = uip_.lock();
    if (!integration) return;
    std::string start = lastBrowsedFolder_;
    if (start.empty())
        if (auto setting = platform::UserDefaults::standardUserDefaults()->stringForKey(platform::cloud::kCloudFolderKey))
            start = *setting;
    if (start.empty()) start = platform::homeFolder();
    folderBrowser_->loadViewIfNeeded();
    folderBrowser_->showFolder(start);
    // Runs after the browser's view is loaded, so the state of its clear key is set along with the
    // panel's own.
    syncCloudStatus();
    std::shared_ptr<ViewNode> source;
    // The popover needs a shared pointer to its source, but only a reference arrives; the sender
    // is matched against the outlet to get one.
    if (chooseCloudFolderButton.get() == &sender) source = chooseCloudFolderButton;
    folderBrowser_->setSource(source, sender.bounds());
    integration->presentViewController(folderBrowser_, true);
}

void ZVSharePanel::clearCloudFolderPressed(Button&) { clearCloudFolder(); }

// ---- actions: audio ---------------------------------------------------------------------------

void ZVSharePanel::audioSharePressed(Button&) {
    if (audioShareButton) audioShareButton->setSelected(true);
    if (audioCopyButton) audioCopyButton->setSelected(false);
    if (Vizer* v = sgr()) v->setShareWithAudioCopy(false);
}

// Copying always goes with CD quality, so both pairs of buttons and both engine flags change.
// Together with highestQualityPressed this keeps copy and highest quality from being chosen at the
// same time.
void ZVSharePanel::audioCopyPressed(Button&) {
    if (audioCopyButton) audioCopyButton->setSelected(true);
    if (cdQualityButton) cdQualityButton->setSelected(true);
    if (audioShareButton) audioShareButton->setSelected(false);
    if (highestQualityButton) highestQualityButton->setSelected(false);
    if (Vizer* v = sgr()) {
        v->setShareWithAudioCopy(true);
        v->setShareWithCDQuality(true);
    }
}

// CD quality works with sharing and with copying, so the other pair is left alone.
void ZVSharePanel::cdQualityPressed(Button&) {
    if (cdQualityButton) cdQualityButton->setSelected(true);
    if (highestQualityButton) highestQualityButton->setSelected(false);
    if (Vizer* v = sgr()) v->setShareWithCDQuality(true);
}

// The counterpart of audioCopyPressed: the highest quality is for sharing only, so a selected copy
// option gives way. From copy with CD quality, one press changes both flags.
void ZVSharePanel::highestQualityPressed(Button&) {
    if (highestQualityButton) highestQualityButton->setSelected(true);
    if (audioShareButton) audioShareButton->setSelected(true);
    if (audioCopyButton) audioCopyButton->setSelected(false);
    if (cdQualityButton) cdQualityButton->setSelected(false);
    if (Vizer* v = sgr()) {
        v->setShareWithAudioCopy(false);
        v->setShareWithCDQuality(false);
    }
}

// ---- actions: sharing -------------------------------------------------------------------------

void ZVSharePanel::tellShareFailed(const std::string& text) {
    // The text can contain a preset or bank name, so it is passed as an argument and not as the
    // format, where a percent sign would be interpreted. The log gets it even when no screen is
    // there to show the alert.
    zvLog("%s", text.c_str());
    auto integration = uip_.lock();
    if (!integration) return;
    auto alert = std::make_shared<platform::ui::AlertController>(text, "");
    alert->addAction({"Ok", platform::ui::AlertActionStyle::cancel, {}});
    integration->presentViewController(std::make_shared<platform::ui::AlertViewController>(alert), true);
}

// The common path for sharing a single file: check the name, write the file to the temporary
// folder, hand its path to the share step. A failure before that step tells the user and returns
// false; after it, the result is that of share. Both functions run before this returns, so callers
// may capture locals by reference.
bool ZVSharePanel::writeAndShare(const std::string& fileName, const char* what,
                                 const std::function<bool(const std::string&)>& write,
                                 const std::function<bool(const std::string&)>& share) {
    // The preset name can come from a file's content: it must name a file in the temporary folder.
    if (!isShareFileName(fileName)) {
        tellShareFailed(std::string("Couldn't share the ") + what + ": \"" + fileName + "\" cannot be a file name.");
        return false;
    }
    // The two strings are simply joined, so temporaryFolder() has to end with a slash.
    const std::string path = ZVShareUtils::temporaryFolder() + fileName;
    std::error_code ec;
    // A file left by an earlier share under the same name must not pass the check below as the new
    // one. That there may be none to remove is no error here, so the code is ignored.
    fs::remove(path, ec);
    // The writer's word is not enough: the file also has to exist and be a regular file.
    if (!write(path) || !fs::is_regular_file(path, ec)) {
        // Whatever a failed write left is no file to hand on.
        fs::remove(path, ec);
        tellShareFailed(std::string("Couldn't write the ") + what + " to share it.");
        return false;
    }
    return share(path);
}

// Preset and bank name are read once, so the file name and the content written come from the same
// state.
bool ZVSharePanel::shareCurrentPatchPressed(Button& sender) {
    auto integration = uip_.lock();
    Vizer* v = sgr();
    ZVShareUtils* utils = integration ? integration->shareUtils() : nullptr;
    if (!v || !utils) return false;
    const std::string name = v->getCurrentPresetName();
    const std::string bank = v->getCurrentBankName();
    return writeAndShare(
        name + PATCH_SUFFIX, "preset", [v, &bank, &name](const std::string& path) { return v->writePreset(path, bank, name); },
        [&](const std::string& path) { return utils->sharePatchFromPath(path, sender.frame(), this); });
}

// An arpeggio is named after the current preset with " ARP" added: a preset "Glide" gives "Glide
// ARP" plus the suffix.
bool ZVSharePanel::shareCurrentArpeggioPressed(Button& sender) {
    auto integration = uip_.lock();
    Vizer* v = sgr();
    ZVShareUtils* utils = integration ? integration->shareUtils() : nullptr;
    if (!v || !utils) return false;
    return writeAndShare(
        v->getCurrentPresetName() + " ARP" + ARPEGGIO_SUFFIX, "arpeggio",
        [v](const std::string& path) { return v->writeArpeggio(path); },
        [&](const std::string& path) { return utils->shareArpeggioFromPath(path, sender.frame(), this); });
}

// The CC map goes out under a fixed name, so each share replaces the file of the one before.
bool ZVSharePanel::shareCurrentMappingPressed(Button& sender) {
    auto integration = uip_.lock();
    Vizer* v = sgr();
    ZVShareUtils* utils = integration ? integration->shareUtils() : nullptr;
    if (!v || !utils) return false;
    return writeAndShare(
        std::string(kCCMapShareName) + CCMAP_SUFFIX, "CC map", [v](const std::string& path) { return v->writeMapping(path); },
        [&](const std::string& path) { return utils->shareMappingFromPath(path, sender.frame(), this); });
}

// Does not go through writeAndShare, because the utilities pack the bank themselves and take its
// name instead of a path. The name comes from the share controller's pip, not from the engine. An
// empty name stands for the root bank, which is why the message replaces it with ROOT_BANK.
bool ZVSharePanel::shareCurrentBankPressed(Button& sender) {
    auto integration = uip_.lock();
    ZVShareUtils* utils = integration ? integration->shareUtils() : nullptr;
    auto controller = shareViewController_.lock();
    auto pip = controller ? controller->pip() : nullptr;
    // Without a current bank there is nothing to share.
    if (!utils || !pip) return false;
    const std::string bank = pip->currentBank();
    if (!utils->shareBankWithName(bank, BANK_SUFFIX, sender.frame(), this)) {
        tellShareFailed("Couldn't pack the bank " + (bank.empty() ? std::string(ROOT_BANK) : "\"" + bank + "\"") +
                        " to share it.");
        return false;
    }
    return true;
}

void ZVSharePanel::makeVideoPressed(Button&) {
    if (auto integration = uip_.lock())
        if (auto* centre = integration->notificationCenter()) centre->post(ZVSocialVideoInitNotification);
}

// ---- actions: the browsers --------------------------------------------------------------------

ZVCloudBrowserController* ZVSharePanel::browserForTag(int tag) const {
    switch (tag) {
        case arpeggiosTag: return arpeggiosTVC_.get();
        case ccMapsTag: return ccMapsTVC_.get();
        case patchesTag: return patchesTVC_.get();
        default: return nullptr;
    }
}

// Clears the previous choice so that the list opens without a marked row, then presents the
// browser from the pressed button. The lists are filled by the search that the callers start
// beforehand, possibly after the popover is already open.
void ZVSharePanel::prepareCloudTableViewController(const std::shared_ptr<ZVCloudBrowserController>& browser,
                                                   Button& button) {
    TableView& table = *browser->tableView();
    if (auto selected = table.indexPathForSelectedRow()) table.deselectRowAtIndexPath(*selected, false);
    // The popover points at the button: its own outlet when it is one of the panel's.
    std::shared_ptr<ViewNode> source;
    for (const auto& own : {browseArpeggiosButton, browseCCMapsButton, browsePatchesButton})
        if (own.get() == &button) source = own;
    browser->setSource(source, button.bounds());
    browser->loadViewIfNeeded();
    if (auto integration = uip_.lock()) integration->presentViewController(browser, true);
}

void ZVSharePanel::browseCloudArpeggiosPressed(Button& sender) {
    reload();
    prepareCloudTableViewController(arpeggiosTVC_, sender);
}

void ZVSharePanel::browseCloudCCMapsPressed(Button& sender) {
    reload();
    prepareCloudTableViewController(ccMapsTVC_, sender);
}

void ZVSharePanel::browseCloudPatchesPressed(Button& sender) {
    reload();
    prepareCloudTableViewController(patchesTVC_, sender);
}

void ZVSharePanel::doneAction() {
    if (auto integration = uip_.lock()) integration->dismissViewControllerAnimated(true);
}

// ---- the cloud search -------------------------------------------------------------------------

void ZVSharePanel::reload() {
    syncCloudStatus();
    if (query_ || !platform::cloud::ubiquityContainerPath()) return;
    // Stored before start, so that the callback finds it and can stop it however soon it comes.
    query_ = std::make_unique<platform::cloud::MetadataQuery>();
    arpeggios_.clear();
    ccMaps_.clear();
    banks_.clear();
    banksPresets_.clear();
    reloadTables();
    std::weak_ptr<ZVSharePanel*> weak = life_;
    query_->start([weak](const std::vector<std::string>& paths) {
        if (auto life = weak.lock(); life && *life) (*life)->queryDidFinishGathering(paths);
    });
}

// Stops the query but keeps the object: a non-empty query_ is the mark by which reload knows that
// the lists are filled.
void ZVSharePanel::queryDidFinishGathering(const std::vector<std::string>& paths) {
    loadQueryData(paths);
    // The lists stay until the overlay hides.
    if (query_) query_->stop();
}

// Ends the search and removes the mark, so that the next reload gathers again. It may be called
// repeatedly and does not touch the lists.
void ZVSharePanel::cleanQuery() {
    if (!query_) return;
    query_->stop();
    query_.reset();
}

void ZVSharePanel::reloadTables() {
    for (const auto& browser : {arpeggiosTVC_, ccMapsTVC_, patchesTVC_}) browser->tableView()->reloadData();
}

// Rebuilds all lists from the paths found. The kind follows from the suffix and the first folder
// under the scope; arpeggios and CC maps must lie directly in theirs, while presets may have a
// bank folder in between. For each accepted file, conflicting versions are settled on the way;
// copies made by that are not among the given paths and so are not listed in this pass.
void ZVSharePanel::loadQueryData(const std::vector<std::string>& paths) {
    arpeggios_.clear();
    ccMaps_.clear();
    banks_.clear();
    banksPresets_.clear();
    const std::string scope = platform::cloud::MetadataQuery::documentsScope();
    for (const std::string& item : paths) {
        if (scope.empty()) break;
        // Only the kind folders right under the scope count: a folder of that name elsewhere is
        // not where the store loads from.
        const fs::path relative = fs::path(item).lexically_normal().lexically_relative(scope);
        std::vector<std::string> parts;
        for (const fs::path& part : relative) parts.push_back(part.string());
        // A file directly in the scope has one part and belongs to no kind, and ".." as the first
        // part means that the path lies outside the scope.
        if (parts.size() < 2 || parts[0] == "..") continue;
        const std::string fileName = parts.back();
        // The lists keep names without the suffix; relativePathAt puts it back.
        const std::string name = fs::path(fileName).stem().string();
        if (shareEndsWith(fileName, ARPEGGIO_SUFFIX) && parts.size() == 2 && parts[0] == "arpeggios") {
            arpeggios_.push_back(name);
        } else if (shareEndsWith(fileName, CCMAP_SUFFIX) && parts.size() == 2 && parts[0] == "ccmaps") {
            ccMaps_.push_back(name);
        } else if (shareEndsWith(fileName, PATCH_SUFFIX) && parts[0] == "presets") {
            // Presets deeper than one bank folder are not listed; their conflicts still settle.
            if (parts.size() <= 3) {
                // "presets/Leads/Solo" with the suffix has three parts and gives bank "Leads",
                // preset "Solo". With two parts the preset lies in the root bank, whose name is
                // empty.
                const std::string bank = parts.size() == 2 ? std::string() : parts[1];
                // A bank enters banks_ only with its first preset, so each appears once and has an
                // entry in banksPresets_. The table's sections and rows depend on this match.
                if (!banksPresets_.count(bank)) {
                    banksPresets_[bank] = {};
                    if (bank.empty()) banks_.insert(banks_.begin(), bank);
                    else banks_.push_back(bank);
                }
                banksPresets_[bank].push_back(name);
            }
        } else {
            continue;
        }
        resolveConflicts(item);
    }
    // banks_ gives the order of the sections, so it must not be reordered later without reloading
    // the table. The root bank's empty name sorts before all others.
    std::sort(banks_.begin(), banks_.end(), shareLessIgnoringCase);
    for (auto& [bank, names] : banksPresets_) std::sort(names.begin(), names.end(), shareLessIgnoringCase);
    reloadTables();
}

// Turns a computer name, which comes from outside, into a piece of a file name: at most 64 bytes,
// no control characters, slashes or backslashes turned into "-". "Studio/Mac" becomes
// "Studio-Mac"; if nothing remains, the result is "Unknown".
std::string ZVSharePanel::confinedComputerName(const std::string& name) {
    std::string out;
    for (size_t i = 0; i < name.size();) {
        const unsigned char c = static_cast<unsigned char>(name[i]);
        // Whole UTF-8 characters only; a broken sequence is dropped byte by byte.
        size_t length = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
        bool valid = length > 0 && i + length <= name.size();
        // Each following byte must have the form 10xxxxxx. The bounds test before this keeps a
        // character cut off at the end from being read past the string.
        for (size_t k = 1; valid && k < length; ++k) valid = (static_cast<unsigned char>(name[i + k]) & 0xC0) == 0x80;
        if (!valid) {
            ++i;
            continue;
        }
        if (length == 1) {
            if (c < 0x20 || c == 0x7F) {
                ++i;
                continue;
            }
            if (c == '/' || c == '\\') {
                if (out.size() + 1 <= 64) out += '-';
                ++i;
                continue;
            }
        }
        // The limit counts bytes but falls between characters: with 63 bytes taken, a character of
        // two bytes ends the name instead of being split.
        if (out.size() + length > 64) break;
        out.append(name, i, length);
        i += length;
    }
    // No leading dots (a hidden file, or ".." as the whole name) and no space at either end.
    const size_t first = out.find_first_not_of(". ");
    out = first == std::string::npos ? std::string() : out.substr(first);
    while (!out.empty() && out.back() == ' ') out.pop_back();
    return out.empty() ? "Unknown" : out;
}

// Builds the path for a conflicting version beside the original: stem, computer name, local time,
// then the original extension, so that the copy is still recognised as the same kind of file.
// "Solo" saved on "Mac" becomes "Solo Mac 2024-05-01 10:00:00" plus extension.
std::string ZVSharePanel::conflictCopyPath(const std::string& itemPath, const std::string& computerName,
                                           std::time_t date, const std::function<bool(const std::string&)>& taken) {
    const fs::path item(itemPath);
    std::string extension = item.extension().string();
    const std::string stem = (item.parent_path() / item.stem()).string();
    std::tm local{};
    localtime_r(&date, &local);
    char when[32];
    std::strftime(when, sizeof when, "%Y-%m-%d %H:%M:%S", &local);
    const std::string base = stem + " " + confinedComputerName(computerName) + " " + when;
    std::string candidate = base + extension;
    // If the name is taken, " 2", " 3" and so on go before the extension until a free one is
    // found. Without a taken function the first name is used as it is.
    for (int n = 2; taken && taken(candidate); ++n) candidate = base + " " + std::to_string(n) + extension;
    return candidate;
}

// Saves each unresolved version as a file of its own before marking it resolved, so that no
// version is given up without a copy. A failure with one version does not hold up the others.
void ZVSharePanel::resolveConflicts(const std::string& itemPath) {
    const std::vector<platform::cloud::FileVersion> versions = platform::cloud::unresolvedConflictVersionsOfItem(itemPath);
    for (const platform::cloud::FileVersion& version : versions) {
        const std::string copy = conflictCopyPath(
            itemPath, version.localizedNameOfSavingComputer, version.modificationDate, [](const std::string& path) {
                std::error_code ec;
                // symlink_status looks at the entry itself, so a link whose target is missing also
                // counts as taken.
                return fs::exists(fs::symlink_status(path, ec));
            });
        zvLog("saving conflict of %s as %s", itemPath.c_str(), copy.c_str());
        std::string why;
        if (!version.writeCopyAtPath(copy, &why)) {
            // The version stays unresolved: the next gathering tries again.
            zvLog("couldn't save conflict to %s: %s", copy.c_str(), why.c_str());
            continue;
        }
        // If the marking fails the copy remains, and the failure is only logged.
        if (!version.markResolved(&why)) zvLog("couldn't mark the conflict of %s resolved: %s", itemPath.c_str(), why.c_str());
    }
}

// ---- the lists --------------------------------------------------------------------------------

std::optional<std::string> ZVSharePanel::findPatchName(IndexPath path) const {
    if (path.section >= banks_.size()) return std::nullopt;
    auto it = banksPresets_.find(banks_[path.section]);
    if (it == banksPresets_.end() || path.row >= it->second.size()) return std::nullopt;
    return it->second[path.row];
}

// The single lookup from table tag and index path to a name. Nothing is returned for a foreign tag
// or a place outside the lists, which the delegate methods use as their test for a valid row.
std::optional<std::string> ZVSharePanel::nameAt(int tag, IndexPath path) const {
    std::optional<std::string> name;
    if (tag == arpeggiosTag && path.section == 0 && path.row < arpeggios_.size()) name = arpeggios_[path.row];
    if (tag == ccMapsTag && path.section == 0 && path.row < ccMaps_.size()) name = ccMaps_[path.row];
    if (tag == patchesTag) name = findPatchName(path);
    return name;
}

// Gives the path as the cloud documents object receives it, relative to the folder of its kind:
// the name with its suffix, and for presets the bank in front, as in "Leads/Solo".
std::optional<std::string> ZVSharePanel::relativePathAt(int tag, IndexPath path) const {
    std::optional<std::string> name = nameAt(tag, path);
    if (!name) return std::nullopt;
    if (tag == arpeggiosTag) return *name + ARPEGGIO_SUFFIX;
    if (tag == ccMapsTag) return *name + CCMAP_SUFFIX;
    // The section needs no test of its own here, because nameAt has already found a preset in it.
    return banks_[path.section] + "/" + *name + PATCH_SUFFIX;
}

// Presets have one section per bank, and none while nothing is listed; the other two tables always
// have one, even when empty.
size_t ZVSharePanel::numberOfSectionsInTableView(TableView& table) {
    return table.tag() == patchesTag ? banks_.size() : 1;
}

size_t ZVSharePanel::numberOfRowsInSection(TableView& table, size_t section) {
    switch (table.tag()) {
        case arpeggiosTag: return arpeggios_.size();
        case ccMapsTag: return ccMaps_.size();
        case patchesTag: {
            if (section >= banks_.size()) return 0;
            auto it = banksPresets_.find(banks_[section]);
            // Looks up with find and not with the index operator, which would add an entry for a
            // missing bank.
            return it == banksPresets_.end() ? 0 : it->second.size();
        }
        default: return 0;
    }
}

std::shared_ptr<platform::ui::TableViewCell> ZVSharePanel::cellForRowAtIndexPath(TableView& table, IndexPath path) {
    std::shared_ptr<platform::ui::TableViewCell> cell = table.dequeueReusableCellWithIdentifier(kCellIdentifier);
    if (!cell) {
        auto made = std::make_shared<ZVTableViewCell>(kCellIdentifier, ZVShareColours::lightText);
        made->textLabel()->setFont(platform::ui::Font::namedOrFallback(kShareCellFontName, 17));
        cell = made;
    }
    std::optional<std::string> name = nameAt(table.tag(), path);
    // A reused cell still carries its former row's text, so the text is always set, to nothing if
    // the row no longer exists.
    cell->textLabel()->setText(name ? shareUpperCased(*name) : std::string());
    return cell;
}

// Must agree with viewForHeaderInSection: the same condition decides there whether a header
// exists, and without one no height is reserved.
double ZVSharePanel::heightForHeaderInSection(TableView& table, size_t section) {
    return table.tag() == patchesTag && section < banks_.size() ? table.rowHeight() : 0;
}

std::shared_ptr<ViewNode> ZVSharePanel::viewForHeaderInSection(TableView& table, size_t section) {
    if (table.tag() != patchesTag || section >= banks_.size()) return nullptr;
    // The header lays its label out itself: the table sizes it only after making it.
    class Header : public ViewNode {
    public:
        std::shared_ptr<LabelView> label;
        void layoutSubviews() override { label->setFrame(Rect{{9, 9}, std::max(0.0, frame().width - 18), 18}); }
    };
    auto header = std::make_shared<Header>();
    header->setBackgroundColor(ZVShareColours::lightText);
    header->label = std::make_shared<LabelView>();
    header->label->setFont(platform::ui::Font::namedOrFallback(kShareCellFontName, 17));
    header->label->setTextColor(ZVShareColours::darkText);
    // The root bank has no name of its own and is shown as ROOT_BANK; the stored empty name stays
    // as it is for paths.
    header->label->setText(banks_[section].empty() ? std::string(ROOT_BANK) : shareUpperCased(banks_[section]));
    header->addSubview(header->label);
    return header;
}

// Does the whole work of choosing a row: it marks the row and has the file loaded by kind. It
// returns no path, so that the table makes no selection of its own.
std::optional<ZVSharePanel::IndexPath> ZVSharePanel::willSelectRowAtIndexPath(TableView& table, IndexPath path) {
    std::optional<std::string> relative = relativePathAt(table.tag(), path);
    if (!relative) return std::nullopt;
    // The row shows as chosen; the table's own selection stays out of it.
    table.selectRowAtIndexPath(path, false, platform::ui::TableViewScrollPosition::none);
    auto integration = uip_.lock();
    ZVCloudDocuments* cloud = integration ? integration->cloudDocuments() : nullptr;
    if (!cloud) return std::nullopt;
    switch (table.tag()) {
        case arpeggiosTag: cloud->loadCloudArpeggio(*relative); break;
        case ccMapsTag: cloud->loadCloudCCMap(*relative); break;
        case patchesTag: cloud->loadCloudPatch(*relative); break;
        default: break;
    }
    return std::nullopt;
}

// Offers deletion for existing rows only. The action keeps the index path and not the name;
// confirmDelete looks the name up when the action runs.
std::shared_ptr<platform::ui::SwipeActionsConfiguration> ZVSharePanel::trailingSwipeActionsConfigurationForRowAtIndexPath(
    TableView& table, IndexPath path) {
    if (!nameAt(table.tag(), path)) return nullptr;
    std::weak_ptr<ZVSharePanel*> weak = life_;
    TableView* list = &table;  // the browsers' tables live as long as the panel
    auto action = std::make_shared<platform::ui::ContextualAction>(
        platform::ui::ContextualActionStyle::normal, kDeleteActionTitle,
        [weak, list, path](platform::ui::ContextualAction&, platform::ui::ContextualAction::Completion done) {
            auto life = weak.lock();
            if (!life || !*life) return done(false);
            (*life)->confirmDelete(path, *list);
            // Reports the swipe action as done once the question is up; whether the file is
            // deleted is decided later in the alert.
            done(true);
        });
    action->setBackgroundColor(ZVShareColours::deleteAction);
    auto configuration = std::make_shared<platform::ui::SwipeActionsConfiguration>(
        std::vector<std::shared_ptr<platform::ui::ContextualAction>>{action});
    // One swipe must not delete: the action asks first anyway.
    configuration->setPerformsFirstActionWithFullSwipe(false);
    return configuration;
}

// Asks before deleting. The question is presented by the browser, which is itself on screen as a
// popover at that point, and not by the main screen.
void ZVSharePanel::confirmDelete(IndexPath path, TableView& table) {
    std::optional<std::string> name = nameAt(table.tag(), path);
    ZVCloudBrowserController* browser = browserForTag(table.tag());
    if (!name || !browser) return;
    const int tag = table.tag();
    auto alert = std::make_shared<platform::ui::AlertController>("Delete \"" + shareUpperCased(*name) + "\" from the cloud folder?",
                                                                 "The file is removed from the cloud folder on every computer.");
    alert->addAction({"Cancel", platform::ui::AlertActionStyle::cancel, {}});
    std::weak_ptr<ZVSharePanel*> weak = life_;
    // Index paths shift when a search refills the lists. The name shown in the question is
    // therefore kept and compared before anything is deleted: if row 2 held "Solo" and now holds
    // "Pad", the press has no effect.
    const std::string expected = *name;
    alert->addAction({"Delete", platform::ui::AlertActionStyle::destructive, [weak, tag, path, expected] {
                          auto life = weak.lock();
                          if (!life || !*life) return;
                          ZVSharePanel& panel = **life;
                          ZVCloudBrowserController* b = panel.browserForTag(tag);
                          // The lists may have changed while the question was open.
                          if (!b || panel.nameAt(tag, path) != expected) return;
                          TableView& t = *b->tableView();
                          if (tag == arpeggiosTag) panel.deleteArpeggioForIndexPath(path, t);
                          else if (tag == ccMapsTag) panel.deleteCcMapForIndexPath(path, t);
                          else panel.deletePatchForIndexPath(path, t);
                      }});
    browser->presentViewController(std::make_shared<platform::ui::AlertViewController>(alert), true);
}

void ZVSharePanel::deleteArpeggioForIndexPath(IndexPath path, TableView& table) {
    if (path.section != 0 || path.row >= arpeggios_.size()) return;
    // Copied, because erasing the row destroys the string that the cloud call still needs.
    const std::string name = arpeggios_[path.row];
    arpeggios_.erase(arpeggios_.begin() + std::ptrdiff_t(path.row));
    table.reloadData();
    if (auto integration = uip_.lock())
        if (auto* cloud = integration->cloudDocuments()) cloud->deleteCloudArpeggio(name + ARPEGGIO_SUFFIX);
}

// Works like the arpeggio case: the row leaves the list and the table first, then the cloud
// documents object is told by file name.
void ZVSharePanel::deleteCcMapForIndexPath(IndexPath path, TableView& table) {
    if (path.section != 0 || path.row >= ccMaps_.size()) return;
    const std::string name = ccMaps_[path.row];
    ccMaps_.erase(ccMaps_.begin() + std::ptrdiff_t(path.row));
    table.reloadData();
    if (auto integration = uip_.lock())
        if (auto* cloud = integration->cloudDocuments()) cloud->deleteCloudCCMap(name + CCMAP_SUFFIX);
}

void ZVSharePanel::deletePatchForIndexPath(IndexPath path, TableView& table) {
    // Has to be worked out before the erase, after which the same row would name the next preset.
    // It also proves section and row valid for the unchecked access below.
    std::optional<std::string> relative = relativePathAt(patchesTag, path);
    if (!relative) return;
    std::vector<std::string>& names = banksPresets_[banks_[path.section]];
    // A bank that loses its last preset keeps its empty section until the lists are rebuilt, so
    // the other banks' section numbers do not shift.
    names.erase(names.begin() + std::ptrdiff_t(path.row));
    table.reloadData();
    if (auto integration = uip_.lock())
        if (auto* cloud = integration->cloudDocuments()) cloud->deleteCloudPatch(*relative);
}

// ---- layout -----------------------------------------------------------------------------------

void ZVSharePanel::updateConstraints() {
    const double superviewWidth = superview() ? superview()->frame().width : frame().width;
    auto columns = ZVMidiColumnLayout(ZVDevice::type(), ZVDevice::landscape(), superviewWidth, bounds().width,
                                      constraints_.columnSeparatorLeading, constraints_.columnSeparatorWidth, false);
    if (columns) {
        twoColumns_ = columns->twoColumns;
        // Both columns share this one width; layoutSubviews uses it for the second column as well.
        constraints_.iCloudLabelWidth = columns->firstWidth;
        constraints_.iCloudLabelLeading = columns->firstLeading;
        constraints_.presetsLabelLeading = columns->secondLeading;
        constraints_.iCloudLabelTop = 31;
        constraints_.presetsLabelTop = twoColumns_ ? 31 : 442;
        constraints_.columnSeparatorHidden = !twoColumns_;
    }
    setNeedsLayout();
}

void ZVSharePanel::layoutSubviews() {
    // Only this outlet is tested, as a sign that the views exist; the others are used unchecked
    // below and have to be set along with it.
    if (!iCloudLabel) return;
    const Constraints& c = constraints_;
    const double w = c.iCloudLabelWidth;
    // Places two keys side by side with a gap of 8: a width of 300 gives each (300 - 8) / 2 = 146.
    // It does not move y, so callers add the row's height themselves.
    auto pair = [&](double x, double y, Button& left, Button& right) {
        const double half = (w - kShareHalfGap) / 2;
        // Titles too wide for half a narrow column take a smaller size, the same on both keys.
        platform::ui::Font font = left.titleFont().withSize(ZVSettingsButton::titleSizeFor(ZVDevice::type()));
        auto fits = [&](const Button& b) {
            const std::string title = b.title().value_or("");
            // Measured with practically unlimited width, so the title stays on one line; 2 of the
            // half width is kept free.
            return platform::ui::measureText(platform::ui::AttributedString(title), font, {}, 0, 1e6).width <= half - 2;
        };
        while (font.pointSize() > 9 && !(fits(left) && fits(right))) font = font.withSize(font.pointSize() - 1);
        left.setTitleFont(font);
        right.setTitleFont(font);
        left.setFrame(Rect{{x, y}, half, kShareButtonHeight});
        right.setFrame(Rect{{x + half + kShareHalfGap, y}, half, kShareButtonHeight});
    };
    // Places a key over the full column width and, unlike pair, moves y on through the reference,
    // by 32 + 8 = 40.
    auto button = [&](double x, double& y, Button& b) {
        b.setFrame(Rect{{x, y}, w, kShareButtonHeight});
        y += kShareButtonHeight + kShareRowGap;
    };

    // First column: the cloud browsers, then the audio options.
    double x = c.iCloudLabelLeading, y = c.iCloudLabelTop;
    iCloudLabel->setFrame(Rect{{x, y}, w, kShareLabelHeight});
    y += kShareLabelHeight + kShareRowGap;
    cloudFolderBox->setFrame(Rect{{x, y}, w, kShareFieldHeight});
    cloudFolderField->setFrame(
        Rect{{kShareFieldInset, 0}, std::max(0.0, w - 2 * kShareFieldInset), kShareFieldHeight});
    y += kShareFieldHeight + kShareRowGap;
    pair(x, y, *chooseCloudFolderButton, *clearCloudFolderButton);
    y += kShareButtonHeight + kShareRowGap;
    // A narrow column wraps the status into more lines: the keys below make room for all of them.
    const double statusHeight = std::max(kShareStatusHeight, std::ceil(cloudStatusLabel->sizeThatFits(w).height));
    cloudStatusLabel->setFrame(Rect{{x, y}, w, statusHeight});
    y += statusHeight + kShareRowGap;
    button(x, y, *browsePatchesButton);
    button(x, y, *browseArpeggiosButton);
    button(x, y, *browseCCMapsButton);
    // The last key has already added the row gap of 8, so only the remaining 10 are added to make
    // a block gap of 18.
    y += kShareBlockGap - kShareRowGap;
    audioLabel->setFrame(Rect{{x, y}, w, kShareLabelHeight});
    y += kShareLabelHeight + kShareRowGap;
    pair(x, y, *audioShareButton, *audioCopyButton);
    y += kShareButtonHeight + kShareRowGap;
    pair(x, y, *cdQualityButton, *highestQualityButton);
    // The lower edge of the last row, without a gap. With the top at 31 and a status of 36, the
    // rows begin at 59, 107, 147, 191, 231, 271, 321, 349 and 389, so this is 421.
    const double firstBottom = y + kShareButtonHeight;

    // Second column: sharing the current files, then the video.
    x = c.presetsLabelLeading;
    y = c.presetsLabelTop;
    presetsLabel->setFrame(Rect{{x, y}, w, kShareLabelHeight});
    y += kShareLabelHeight + kShareRowGap;
    button(x, y, *shareCurrentPatch);
    button(x, y, *shareCurrentArpeggio);
    button(x, y, *shareCurrentMapping);
    button(x, y, *shareCurrentBank);
    y += kShareBlockGap - kShareRowGap;
    videoLabel->setFrame(Rect{{x, y}, w, kShareLabelHeight});
    y += kShareLabelHeight + kShareRowGap;
    makeVideoButton->setFrame(Rect{{x, y}, w, kShareButtonHeight});
    // The lower of the two ends counts, since either column can be the longer one. With two
    // columns starting at 31 the second ends at 289, so the first decides.
    contentBottom_ = std::max(firstBottom, y + kShareButtonHeight);

    columnSeparator->setHidden(c.columnSeparatorHidden);
    // The line stands to the right of the first column at its own distance and runs from that
    // column's top to its last key.
    const double separatorX = c.iCloudLabelLeading + w + c.columnSeparatorLeading;
    columnSeparator->setFrame(Rect{{separatorX, c.iCloudLabelTop}, c.columnSeparatorWidth,
                                   std::max(0.0, firstBottom - c.iCloudLabelTop)});
}
