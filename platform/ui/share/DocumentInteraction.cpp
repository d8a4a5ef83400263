// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/share/DocumentInteraction.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "foundation/AtomicFile.h"
#include "foundation/DeviceInfo.h"
#include "foundation/HomeFolder.h"

namespace platform::ui {

namespace fs = std::filesystem;

namespace {

// Offers a file through a series of alerts and copies it to the path the user types.
// presentOptionsMenu() builds the menu, its save action opens the dialog of askWhereToSave(), and
// that dialog's Save calls saveCopy(), with one more alert if the copy fails. The actions carry
// their own copies of path and presenter, so later steps do not need the controller. The home
// folder used for "~" and for the suggested path falls back to "/" when it is empty.
std::string homeFolder() {
    const std::string home = platform::homeFolder();
    return home.empty() ? std::string("/") : home;
}

// With the home folder /home/u, "~/a.txt" becomes "/home/u/a.txt"; "~bob/a.txt" comes back
// unchanged and then fails saveCopy()'s whole-path check. The slash is cut off with the tilde
// because joining an absolute path would replace the home folder.
std::string expandedPath(const std::string& path) {
    if (path == "~") return homeFolder();
    if (path.rfind("~/", 0) == 0) return (fs::path(homeFolder()) / path.substr(2)).string();
    return path;
}

}  // namespace

std::string DocumentInteractionController::defaultSaveFolder() {
    std::error_code ec;
    // A relative value is skipped, and the error_code overload makes a failed lookup count as "not
    // a folder" instead of throwing.
    if (const char* xdg = std::getenv("XDG_DOCUMENTS_DIR"); xdg && *xdg == '/' && fs::is_directory(xdg, ec)) return xdg;
    const fs::path documents = fs::path(homeFolder()) / "Documents";
    if (fs::is_directory(documents, ec)) return documents.string();
    return homeFolder();
}

bool DocumentInteractionController::saveCopy(const std::string& from, const std::string& rawTo, std::string* why) {
    auto fail = [&](const std::string& reason) {
        if (why) *why = reason;
        return false;
    };
    const std::string to = expandedPath(rawTo);
    if (to.empty() || to.back() == '/') return fail("no file name given");
    const fs::path target(to);
    std::error_code ec;
    if (!target.is_absolute()) return fail("give the whole path of the copy");
    if (!fs::is_directory(target.parent_path(), ec)) return fail("the folder " + target.parent_path().string() + " does not exist");
    // symlink_status does not follow links, so even a link whose target is gone counts as a taken
    // name.
    if (fs::exists(fs::symlink_status(target, ec))) return fail(target.filename().string() + " already exists there");
    std::ifstream in(from, std::ios::binary);
    if (!in) return fail("the file to share cannot be read");
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return fail("the file to share cannot be read");
    // Written whole and synced beside the name, then linked to it: a file that appeared there
    // meanwhile is never replaced.
    std::string reason;
    // The comparison relies on the exact wording of the reason; any other text falls through to
    // the general message.
    if (!writeFileAtomically(to, bytes, &reason, Placement::newName))
        return fail(reason == "the name is taken" ? target.filename().string() + " already exists there"
                                                  : "the copy could not be written (" + reason + ")");
    return true;
}

bool DocumentInteractionController::presentOptionsMenu(Presenter presenter) {
    if (!presenter) return false;
    presenter_ = std::move(presenter);
    auto menu = std::make_shared<AlertController>(fs::path(path_).filename().string(), "", AlertStyle::actionSheet);
    // The actions hold what they need: a later share may replace this controller while the menu shows.
    menu->addAction({kSaveCopyTitle, AlertActionStyle::normal,
                     [path = path_, presenter = presenter_] { askWhereToSave(path, presenter); }});
    if (opener_) {
        FolderOpener opener = opener_;
        const std::string folder = fs::path(path_).parent_path().string();
        menu->addAction({kShowInFolderTitle, AlertActionStyle::normal, [opener, folder] { opener(folder); }});
    }
    menu->addAction({kCancelTitle, AlertActionStyle::cancel, {}});
    presenter_(menu);
    return true;
}

void DocumentInteractionController::askWhereToSave(const std::string& source, const Presenter& presenter) {
    auto dialog = std::make_shared<AlertController>("Save a Copy", "Where should the copy go?");
    const std::string suggestion = (fs::path(defaultSaveFolder()) / fs::path(source).filename()).string();
    dialog->addTextField([&](AlertTextField& field) {
        field.text = suggestion;
        field.placeholder = suggestion;
    });
    // The dialog is given this action, so capturing the dialog strongly would make it own itself
    // and never be freed.
    std::weak_ptr<AlertController> weak = dialog;
    dialog->addAction({kCancelTitle, AlertActionStyle::cancel, {}});
    dialog->addAction({kSaveTitle, AlertActionStyle::normal, [weak, source, presenter] {
                           auto self = weak.lock();
                           if (!self || !self->textField()) return;
                           std::string why;
                           // Success ends silently; only a failure presents another alert, with
                           // the reason saveCopy() filled in.
                           if (saveCopy(source, self->textField()->text, &why)) return;
                           auto failed = std::make_shared<AlertController>("Couldn't save the copy", why);
                           failed->addAction({"Ok", AlertActionStyle::cancel, {}});
                           presenter(failed);
                       }});
    presenter(dialog);
}

}  // namespace platform::ui
