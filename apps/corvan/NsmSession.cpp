// SPDX-License-Identifier: GPL-3.0-or-later
#include "NsmSession.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "foundation/LogSink.h"
#include "foundation/StorageRoots.h"
#include "foundation/UserDefaults.h"

namespace corvan {

namespace fs = std::filesystem;

namespace {

// The folder as the storage roots want it: absolute, ending in "/".
std::string asRoot(const fs::path& folder) {
    std::string s = folder.lexically_normal().string();
    if (s.empty() || s.back() != '/') s += '/';
    return s;
}

}  // namespace

std::unique_ptr<NsmSession> NsmSession::join(const std::string& url, const std::string& executable, bool hasWindow,
                                             const std::function<bool()>& stop, bool* failed) {
    *failed = false;
    std::string why;
    std::unique_ptr<NsmClient> client = NsmClient::create(url, &why);
    if (!client) {
        std::fprintf(stderr, "corvan: NSM_URL is set, but %s: running without a session manager\n", why.c_str());
        return nullptr;
    }
    // Dirty: the patch's edits are counted. A window the manager may hide and show again;
    // switching sessions without a restart is not offered.
    const std::string capabilities = hasWindow ? ":dirty:optional-gui:" : ":dirty:";
    // A stop request ends the waits below: the caller sees it and ends the program.
    if (!client->announce("Corvan", capabilities, executable, static_cast<int>(::getpid()), kAnswerSeconds, stop, &why)) {
        if (stop && stop()) return nullptr;
        std::fprintf(stderr, "corvan: the session manager at '%s' (NSM_URL): %s; running without a session manager\n",
                     url.c_str(), why.c_str());
        return nullptr;
    }
    const std::optional<NsmClient::Open> open = client->waitForOpen(kOpenSeconds, stop);
    if (!open) {
        if (stop && stop()) return nullptr;
        std::fprintf(stderr,
                     "corvan: the session manager '%s' sent no session to open within %g seconds; running without "
                     "a session manager\n",
                     client->managerName().c_str(), kOpenSeconds);
        return nullptr;
    }

    // The protocol gives an absolute path: anything else would land in whatever folder the
    // program happened to start in, so it is refused as a bad project.
    const fs::path folder(open->path);
    std::error_code ec;
    const bool absolute = folder.is_absolute();
    if (absolute) fs::create_directories(folder, ec);
    if (!absolute || ec || !fs::is_directory(folder)) {
        const std::string reason = open->path.empty() ? "the session gave no folder"
                                   : !absolute        ? "the session's folder '" + open->path + "' is no absolute path"
                                                      : "cannot make the folder '" + open->path + "'" +
                                                     (ec ? " (" + ec.message() + ")" : " (something else is there)");
        client->error(NsmClient::kOpen, absolute ? NsmClient::kErrCreateFailed : NsmClient::kErrBadProject, reason);
        std::fprintf(stderr, "corvan: the session manager's session cannot be opened: %s\n", reason.c_str());
        *failed = true;
        return nullptr;
    }

    // The user's shared documents as they are without the session (after --data-dir), then the
    // session's folder for the rest. The roots read these variables when the storage is prepared.
    const std::string shared = platform::defaultStorageRoots().sharedDocuments;
    ::setenv("CORVAN_DATA_DIR", asRoot(folder / "app").c_str(), 1);
    ::setenv("CORVAN_CACHE_DIR", asRoot(folder / "caches").c_str(), 1);
    ::setenv("CORVAN_SHARED_DIR", shared.c_str(), 1);
    platform::UserDefaults::setRootDirectory((folder / "config").string());

    std::unique_ptr<NsmSession> session(new NsmSession());
    session->client_ = std::move(client);
    session->folder_ = folder.string();
    session->clientId_ = open->clientId;
    session->displayName_ = open->displayName;
    session->hasWindow_ = hasWindow;
    std::fprintf(stderr,
                 "corvan: in the session '%s' of the session manager '%s' as '%s': the patch and the preferences "
                 "are kept in '%s', the presets in '%s'\n",
                 session->displayName_.c_str(), session->client_->managerName().c_str(), session->clientId_.c_str(),
                 session->folder_.c_str(), shared.c_str());
    return session;
}

NsmSession::~NsmSession() {
    if (!startedUp_)
        client_->error(NsmClient::kOpen, NsmClient::kErrGeneral, "corvan could not start; its output says why");
}

bool NsmSession::windowShownAtStart() const {
    if (!hasWindow_ || !client_->managerCan("optional-gui")) return true;
    return !platform::UserDefaults::standardUserDefaults()->boolForKey(kWindowHiddenKey);
}

void NsmSession::started(Program program) {
    program_ = std::move(program);
    startedUp_ = true;
    savedEdits_ = program_.edits ? program_.edits() : 0;
    dirty_ = false;
    client_->onSave = [this] { save(); };
    client_->onShowGui = [this](bool show) { showWindow(show); };
    client_->reply(NsmClient::kOpen, "Corvan opened the session's patch");
    // With a manager that can show a hidden window, the protocol wants the window's state told
    // from the start.
    if (hidesOnClose())
        client_->tell(windowShownAtStart() ? "/nsm/client/gui_is_shown" : "/nsm/client/gui_is_hidden");
}

bool NsmSession::hidesOnClose() const {
    return startedUp_ && hasWindow_ && program_.showWindow && client_->managerCan("optional-gui");
}

void NsmSession::poll() {
    if (!startedUp_) return;
    client_->poll();
    if (!dirty_ && program_.edits && program_.edits() != savedEdits_) {
        dirty_ = true;
        client_->tell("/nsm/client/is_dirty");
    }
}

void NsmSession::save() {
    const std::string unsaved = program_.save ? program_.save() : std::string();
    if (!unsaved.empty()) {
        client_->error(NsmClient::kSave, NsmClient::kErrGeneral, "corvan could not save " + unsaved);
        std::fprintf(stderr, "corvan: the session manager asked for a save: not saved: %s\n", unsaved.c_str());
        return;
    }
    // Saving counts as an edit of the patch (it is written): the count after it is the clean one.
    savedEdits_ = program_.edits ? program_.edits() : 0;
    client_->reply(NsmClient::kSave, "Corvan saved the patch and the preferences");
    if (dirty_) {
        dirty_ = false;
        client_->tell("/nsm/client/is_clean");
    }
    // A manager may save often (one a second, or on every change of its own): a line each time
    // would bury what matters, so it is a note, shown with --verbose.
    platform::log(platform::LogLevel::Note, "corvan: saved for the session manager in '%s'\n", folder_.c_str());
}

void NsmSession::showWindow(bool show) {
    if (!program_.showWindow) return;
    program_.showWindow(show);
    // Kept with the session, so that it opens next time as the user left it.
    platform::UserDefaults::standardUserDefaults()->setBool(!show, kWindowHiddenKey);
    client_->tell(show ? "/nsm/client/gui_is_shown" : "/nsm/client/gui_is_hidden");
}

}  // namespace corvan
