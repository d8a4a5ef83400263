// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The desktop program in a session manager's session (NSM, when NSM_URL is set).
//
// The session's folder takes the place of the data folder for what belongs to the session: the
// current patch (caches/), the preferences (config/) and the app documents (app/), so a session
// restores and archives on its own. The preset library, the arpeggios, the controller maps and
// the settings file stay in the user's shared documents, where they are without a session: the
// plug-in reads the same ones inside a host's project, and a preset saved while a session runs
// belongs to the user's library, not to one song.
//
// Corvan writes its patch after every edit and its preferences at every change, in a session as
// without one, so the folder always holds the latest state; a save request writes everything
// at once and says whether it landed. "Dirty" tells the manager that the patch was edited since
// its last save.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "NsmClient.h"

namespace corvan {

class NsmSession {
public:
    // How long the program waits at the start for the manager's answer to its announcement, and
    // then for the session to open; past either it runs without a session.
    static constexpr double kAnswerSeconds = 5;
    static constexpr double kOpenSeconds = 10;
    // The preference (in the session's own preferences) that remembers a hidden window.
    static constexpr const char* kWindowHiddenKey = "sessionWindowHidden";

    // Announces the program to the manager at `url`, waits for the session and points the
    // storage at its folder (before anything reads the storage roots or opens JACK). Null when
    // the program runs without a session: the line it prints says why; *failed is set when the
    // session's folder cannot be made (the manager has been told, and the program should quit).
    static std::unique_ptr<NsmSession> join(const std::string& url, const std::string& executable, bool hasWindow,
                                            const std::function<bool()>& stop, bool* failed);
    // Answers the open with an error when the program gives up before it started.
    ~NsmSession();

    const std::string& folder() const { return folder_; }
    // The name to register with JACK: unique in the session and the same at every restore.
    const std::string& clientId() const { return clientId_; }
    // Whether the window shows when the session opens: hidden only when the manager can show it
    // again and it was hidden when the session was last saved.
    bool windowShownAtStart() const;

    // What the program does for the session; called on the main thread, from poll().
    struct Program {
        // Writes the patch and the preferences; empty when all landed, else what did not.
        std::function<std::string()> save;
        // The patch's edit count (Vizer::patchEdits): a change since the last save is an edit.
        std::function<uint64_t()> edits;
        // Shows or hides the window; null without one.
        std::function<void(bool show)> showWindow;
    };
    // The session's patch is loaded and the program runs: answers the open and says whether the
    // window shows.
    void started(Program program);
    // Answers what the manager asked since the last call and tells it of edits. Main thread,
    // every frame.
    void poll();
    // Whether closing the window hides it rather than ending the program: when the manager can
    // show it again, so the program keeps its place in the session.
    bool hidesOnClose() const;
    // The user closed the window: hidden, and the manager told.
    void windowClosed() { showWindow(false); }

private:
    NsmSession() = default;
    void save();
    void showWindow(bool show);

    std::unique_ptr<NsmClient> client_;
    std::string folder_, clientId_, displayName_;
    bool hasWindow_ = false;
    bool startedUp_ = false;
    Program program_;
    uint64_t savedEdits_ = 0;
    bool dirty_ = false;
};

}  // namespace corvan
