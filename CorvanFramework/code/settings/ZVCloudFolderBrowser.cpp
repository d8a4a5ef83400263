// SPDX-License-Identifier: GPL-3.0-or-later
#include "ZVCloudFolderBrowser.h"

#include <algorithm>
#include <cctype>
#include <filesystem>

#include "ZVSettingsControls.h"
#include "ZVSharePanel.h"
#include "ZVTableViewCell.h"

namespace fs = std::filesystem;
using platform::ui::Color;
using platform::ui::Font;
using platform::ui::Rect;
using platform::ui::ViewNode;

namespace {

// Lets the user walk the folders of the file system and reports the one picked. Opening a row and
// going up both end in showFolder(), which settles on an existing folder and has list() read it,
// sort it and reload the table. The folder shown, its sorted names and the reading problem are the
// shared state: the table's callbacks and the path label are drawn from them. Browsing works
// before the view is loaded, because the table is made in the constructor and the label is filled
// in when loadView() ends. The keys' outcomes are left to callbacks.
constexpr const char* kFolderCellIdentifier = "CloudFolderCell";
constexpr double kKeyGap = 8, kInset = 12;

// Orders names by their lower-case bytes, then by length, so "Alpha" comes before "beta" and "Mix"
// before "mixes". Names that differ in case alone fall back to a plain comparison, which puts
// "Music" before "music" and keeps the order definite.
bool lessIgnoringCase(const std::string& a, const std::string& b) {
    const size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        // The cast matters for names with bytes above 127: tolower() is undefined for negative
        // values other than EOF.
        const int ca = std::tolower(static_cast<unsigned char>(a[i]));
        const int cb = std::tolower(static_cast<unsigned char>(b[i]));
        if (ca != cb) return ca < cb;
    }
    return a.size() != b.size() ? a.size() < b.size() : a < b;
}

// Uses the error_code form so that a missing or unreadable path counts as no folder instead of
// throwing. A symbolic link to a folder counts as one.
bool isFolder(const fs::path& path) {
    std::error_code ec;
    return fs::is_directory(path, ec);
}

}  // namespace

ZVCloudFolderBrowser::ZVCloudFolderBrowser() {
    // The table is made here and not in loadView() because list() uses it, and showFolder() may be
    // called before the view exists.
    table_ = std::make_shared<TableView>();
    table_->setDataSource(this);
    table_->setDelegate(this);
    table_->setRowHeight(ZVSharePanel::kRowHeight);
    table_->setBackgroundColor(ZVShareColours::tableBackground);
    table_->setClipsToBounds(true);
    platform::ui::addRowTapRecognizer(table_);
    setModalPresentationStyle(platform::ui::ModalPresentationStyle::popover);
}

ZVCloudFolderBrowser::~ZVCloudFolderBrowser() {
    // The table is shared and may outlive the browser, while its data source and delegate are this
    // object; clearing them keeps it from calling a destroyed one.
    table_->setDataSource(nullptr);
    table_->setDelegate(nullptr);
}

void ZVCloudFolderBrowser::loadView() {
    using namespace platform::ui;
    // The popover's ground, which places the parts again from its current size. At 360 by 420 the
    // list runs from 88 to 368, and the three keys are each (360 - 24 - 16) / 3, about 106.7,
    // wide.
    class Holder : public ViewNode {
    public:
        using ViewNode::ViewNode;
        std::shared_ptr<ViewNode> bar, list;
        std::shared_ptr<LabelView> title, path;
        std::shared_ptr<Button> done, up, choose, clear;
        void layoutSubviews() override {
            const double w = frame().width, h = frame().height, bh = kBarHeight;
            bar->setFrame({{0, 0}, w, bh});
            // The title leaves 72 points free on both sides, though DONE takes up the right one
            // alone, so that it stays centred in the bar.
            title->setFrame({{72, 0}, std::max(0.0, w - 144), bh});
            done->setFrame({{std::max(0.0, w - 72), 0}, 72, bh});
            path->setFrame({{kInset, bh}, std::max(0.0, w - 2 * kInset), kPathHeight});
            const double listTop = bh + kPathHeight;
            // In a view less than 140 points high the keys stop at the list's top, which keeps the
            // list's height from going negative.
            const double keysTop = std::max(listTop, h - kKeysHeight);
            list->setFrame({{0, listTop}, w, keysTop - listTop});
            const double keyWidth = std::max(0.0, (w - 2 * kInset - 2 * kKeyGap) / 3);
            double x = kInset;
            for (const auto& key : {up, choose, clear}) {
                key->setFrame({{x, keysTop + 10}, keyWidth, kKeysHeight - 20});
                x += keyWidth + kKeyGap;
            }
        }
    };
    auto holder = std::make_shared<Holder>(Rect{{0, 0}, kPopoverWidth, kPopoverHeight});
    // An opaque ground under the translucent colours, as the cloud browsers have.
    holder->setBackgroundColor(Color{0.086, 0.09, 0.102, 1.0});
    holder->setCornerRadius(8);
    holder->setClipsToBounds(true);
    holder->setBorderWidth(1);
    holder->setBorderColor(ZVSettingsColours::borderNormal);
    holder->bar = std::make_shared<ViewNode>();
    holder->bar->setBackgroundColor(Color{0.06, 0.065, 0.07, 0.85});
    const Font barFont = Font::namedOrFallback(kZVSettingsLabelFontName, 14);
    titleLabel_ = std::make_shared<LabelView>();
    titleLabel_->setText(kTitle);
    titleLabel_->setFont(barFont);
    titleLabel_->setTextColor(ZVShareColours::lightText);
    titleLabel_->setTextAlignment(TextAlignment::Center);
    done_ = std::make_shared<Button>();
    done_->setTitle(ZVCloudBrowserController::kDoneTitle);
    done_->setTitleFont(barFont);
    done_->setTitleColor(ZVShareColours::lightText);
    pathLabel_ = std::make_shared<LabelView>();
    pathLabel_->setFont(Font::namedOrFallback(kZVSettingsLabelFontName, 13));
    pathLabel_->setTextColor(ZVShareColours::lightText);
    // The second line is for the remark that showPath() adds under the folder.
    pathLabel_->setNumberOfLines(2);
    up_ = ZVSettingsButton::fromNib({}, "UP");
    choose_ = ZVSettingsButton::fromNib({}, "CHOOSE");
    clear_ = ZVSettingsButton::fromNib({}, "CLEAR");
    // The controller holds the view: the keys never outlive it.
    done_->addTarget(ControlEvent::touchUpInside, [this](Control&) { done(); });
    up_->addTarget(ControlEvent::touchUpInside, [this](Control&) { goUp(); });
    choose_->addTarget(ControlEvent::touchUpInside, [this](Control&) { choose(); });
    clear_->addTarget(ControlEvent::touchUpInside, [this](Control&) { clear(); });
    holder->title = titleLabel_;
    holder->path = pathLabel_;
    holder->done = done_;
    holder->list = table_;
    holder->up = up_;
    holder->choose = choose_;
    holder->clear = clear_;
    for (const std::shared_ptr<ViewNode>& v : std::initializer_list<std::shared_ptr<ViewNode>>{
             holder->bar, titleLabel_, done_, pathLabel_, table_, up_, choose_, clear_})
        holder->addSubview(v);
    setView(holder);
    // Fills the new label and sets the UP key from the folder already chosen, as showPath() had no
    // label to write to until now.
    showPath();
}

void ZVCloudFolderBrowser::showFolder(const std::string& folder) {
    // The path is normalised as text, without reading the disk: "/a/../b" becomes "/b". The search
    // upwards then ends at "/" at the latest, whose parent is itself.
    fs::path path = folder.empty() || folder[0] != '/' ? fs::path("/") : fs::path(folder).lexically_normal();
    // The nearest folder that is there.
    while (!isFolder(path) && path.has_parent_path() && path.parent_path() != path) path = path.parent_path();
    // Trailing slashes are cut, except for "/" itself. With "/music/" kept as it is, the parent
    // path would be "/music" and UP would stay in the same folder.
    std::string text = path.string();
    while (text.size() > 1 && text.back() == '/') text.pop_back();
    folder_ = text.empty() ? "/" : text;
    list();
}

// Reads the shown folder into folders_, whose index is the table's row number; sorting must
// therefore come before the reload.
void ZVCloudFolderBrowser::list() {
    folders_.clear();
    problem_.clear();
    std::error_code ec;
    // Failures come back in ec rather than as exceptions, and end up as text in problem_.
    fs::directory_iterator it(folder_, fs::directory_options::skip_permission_denied, ec);
    if (ec) {
        problem_ = ec.message();
    } else {
        // A failed step also turns the iterator into the end iterator, so the loop can finish with
        // ec set; hence the check after it. Names read before the failure stay listed.
        for (const fs::directory_iterator end; it != end; it.increment(ec)) {
            if (ec) break;
            const std::string name = it->path().filename().string();
            if (name.empty() || name[0] == '.') continue;
            if (isFolder(it->path())) folders_.push_back(name);
        }
        if (ec) problem_ = ec.message();
    }
    std::sort(folders_.begin(), folders_.end(), lessIgnoringCase);
    // A selection and a scroll position belong to the folder just left, so neither is carried over
    // to the new rows.
    if (auto selected = table_->indexPathForSelectedRow()) table_->deselectRowAtIndexPath(*selected, false);
    table_->reloadData();
    table_->setContentOffset({0, 0});
    showPath();
}

// Writes the folder and, below it, a remark: a reading problem takes precedence over an empty
// list. Without the label, before loadView(), it does nothing.
void ZVCloudFolderBrowser::showPath() {
    if (!pathLabel_) return;
    std::string text = folder_;
    if (!problem_.empty()) text += "\n(cannot be read: " + problem_ + ")";
    else if (folders_.empty()) text += "\n(no folders in it)";
    pathLabel_->setText(text);
    if (up_) up_->setEnabled(folder_ != "/");
}

void ZVCloudFolderBrowser::openFolderAt(size_t row) {
    // Ignores a row that the current list does not have.
    if (row >= folders_.size()) return;
    // The joined path is a new string, which matters because list() clears folders_ while the
    // argument is still in use.
    showFolder((fs::path(folder_) / folders_[row]).string());
}

void ZVCloudFolderBrowser::goUp() {
    if (folder_ == "/") return;
    showFolder(fs::path(folder_).parent_path().string());
}

void ZVCloudFolderBrowser::choose() {
    // The action receives a reference to folder_ itself, so it must copy the path if it is to keep
    // it after the browser moves on. Without an action the key does nothing, and the browser does
    // not close itself.
    if (chooseAction_) chooseAction_(folder_);
}

void ZVCloudFolderBrowser::clear() {
    if (clearAction_) clearAction_();
}

void ZVCloudFolderBrowser::done() {
    if (doneAction_) doneAction_();
}

size_t ZVCloudFolderBrowser::numberOfRowsInSection(TableView&, size_t) { return folders_.size(); }

std::shared_ptr<platform::ui::TableViewCell> ZVCloudFolderBrowser::cellForRowAtIndexPath(TableView& table,
                                                                                       IndexPath path) {
    std::shared_ptr<platform::ui::TableViewCell> cell = table.dequeueReusableCellWithIdentifier(kFolderCellIdentifier);
    if (!cell) {
        auto made = std::make_shared<ZVTableViewCell>(kFolderCellIdentifier, ZVShareColours::lightText);
        // Folder names keep their case: two names may differ in nothing else.
        made->textLabel()->setFont(Font::namedOrFallback(kZVSettingsLabelFontName, 15));
        cell = made;
    }
    // The text is set on reused cells too, which would otherwise show their former row. The slash
    // is for display; folders_ holds the bare name.
    cell->textLabel()->setText(path.row < folders_.size() ? folders_[path.row] + "/" : std::string());
    return cell;
}

std::optional<ZVCloudFolderBrowser::IndexPath> ZVCloudFolderBrowser::willSelectRowAtIndexPath(TableView&,
                                                                                             IndexPath path) {
    // The click does its work here, before any selection: the folder opens and the rows are
    // replaced. Returning no path refuses the selection, so that no row of the new list is
    // highlighted in its place.
    openFolderAt(path.row);
    return std::nullopt;
}
