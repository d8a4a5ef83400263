// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Handing a file to the rest of the desktop: the options menu a share opens. There is no system
// share sheet here; the menu offers what a desktop user expects of a file another program should
// get: save a copy where the user types (the folder for documents by default), or show the file's
// folder in the file manager. Presented as an alert through the caller's presenter; tests tap its
// actions by title. Main thread only.

#include <functional>
#include <memory>
#include <string>

#include "ui/alert/AlertController.h"

namespace platform::ui {

class DocumentInteractionController {
public:
    using Presenter = std::function<void(const std::shared_ptr<AlertController>&)>;
    // Gets the folder to show (a path); the desktop opens it in the file manager.
    using FolderOpener = std::function<void(const std::string& folder)>;

    static constexpr const char* kSaveCopyTitle = "Save a Copy\u2026";
    static constexpr const char* kShowInFolderTitle = "Show in Folder";
    static constexpr const char* kCancelTitle = "Cancel";
    static constexpr const char* kSaveTitle = "Save";

    explicit DocumentInteractionController(std::string path) : path_(std::move(path)) {}

    const std::string& path() const { return path_; }
    void setFolderOpener(FolderOpener opener) { opener_ = std::move(opener); }

    // Presents the options menu (an action sheet titled with the file's name); false without a presenter.
    bool presentOptionsMenu(Presenter presenter);

    // The folder copies go to unless the user types another: $XDG_DOCUMENTS_DIR, else ~/Documents when
    // it exists, else the home folder.
    static std::string defaultSaveFolder();
    // Copies `from` to `to` (a leading "~/" is the home folder) through a temporary file renamed into
    // place. Refuses to replace an existing item or to write into a folder that does not exist.
    static bool saveCopy(const std::string& from, const std::string& to, std::string* why);

private:
    static void askWhereToSave(const std::string& source, const Presenter& presenter);

    std::string path_;
    FolderOpener opener_;
    Presenter presenter_;
};

}  // namespace platform::ui
