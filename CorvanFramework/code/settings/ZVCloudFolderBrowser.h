// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The share page's folder browser, in which the user picks the cloud folder with the settings' own
// controls: a bar with its title and "DONE" over the folder shown, the list of the folders in it (a
// click opens one), and three keys: UP (the folder above), CHOOSE (the folder shown becomes the
// cloud folder) and CLEAR (no cloud folder). Hidden folders are not listed. It pops over the key
// that opened it; what CHOOSE, CLEAR and DONE do is the page's. Main thread only.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ui/controllers/ViewController.h"
#include "ui/tables/TableView.h"
#include "ui/views/Button.h"
#include "ui/views/LabelView.h"

class ZVCloudFolderBrowser : public platform::ui::ViewController,
                             public platform::ui::TableViewDataSource,
                             public platform::ui::TableViewDelegate {
public:
    using Button = platform::ui::Button;
    using IndexPath = platform::ui::IndexPath;
    using TableView = platform::ui::TableView;

    static constexpr const char* kTitle = "CLOUD FOLDER";
    static constexpr double kBarHeight = 44, kPathHeight = 44, kKeysHeight = 52;
    static constexpr double kPopoverWidth = 360, kPopoverHeight = 420;

    ZVCloudFolderBrowser();
    ~ZVCloudFolderBrowser() override;

    // Shows `folder` and lists its folders; a folder that is gone shows its nearest existing folder
    // above it. A relative or empty path shows "/".
    void showFolder(const std::string& folder);
    const std::string& folder() const { return folder_; }
    // The names of the folders listed, sorted without regard to case.
    const std::vector<std::string>& folders() const { return folders_; }
    // Why the shown folder lists nothing, or empty.
    const std::string& listingProblem() const { return problem_; }

    // The actions of the list and the keys.
    void openFolderAt(size_t row);
    void goUp();
    void choose();
    void clear();
    void done();
    void setChooseAction(std::function<void(const std::string& folder)> action) { chooseAction_ = std::move(action); }
    void setClearAction(std::function<void()> action) { clearAction_ = std::move(action); }
    void setDoneAction(std::function<void()> action) { doneAction_ = std::move(action); }

    // Where the popover points: a rectangle in the source view's coordinates.
    void setSource(const std::shared_ptr<platform::ui::ViewNode>& view, platform::ui::Rect rect) {
        setPopoverSource(view, rect);
    }

    const std::shared_ptr<TableView>& tableView() const { return table_; }
    const std::shared_ptr<platform::ui::LabelView>& titleLabel() const { return titleLabel_; }
    const std::shared_ptr<platform::ui::LabelView>& pathLabel() const { return pathLabel_; }
    const std::shared_ptr<Button>& upButton() const { return up_; }
    const std::shared_ptr<Button>& chooseButton() const { return choose_; }
    const std::shared_ptr<Button>& clearButton() const { return clear_; }
    const std::shared_ptr<Button>& doneButton() const { return done_; }

    void loadView() override;

    size_t numberOfRowsInSection(TableView& table, size_t section) override;
    std::shared_ptr<platform::ui::TableViewCell> cellForRowAtIndexPath(TableView& table, IndexPath path) override;
    std::optional<IndexPath> willSelectRowAtIndexPath(TableView& table, IndexPath path) override;

private:
    void list();
    void showPath();

    std::string folder_ = "/";
    std::vector<std::string> folders_;
    std::string problem_;
    std::function<void(const std::string&)> chooseAction_;
    std::function<void()> clearAction_, doneAction_;
    std::shared_ptr<TableView> table_;
    std::shared_ptr<platform::ui::LabelView> titleLabel_, pathLabel_;
    std::shared_ptr<Button> up_, choose_, clear_, done_;
};
