// SPDX-License-Identifier: GPL-3.0-or-later
#include "SingleInstance.h"

#include "FileOpening.h"

#include <cstdio>
#include <filesystem>

namespace corvan {

namespace fs = std::filesystem;

// Decides at start whether this process goes on, and whether it listens for later ones. The caches
// folder gives the socket path, and one claim on that socket either reaches a running program or
// makes this one the listener. The result carries an exit status, a listener or neither; neither
// means start normally without listening. When the socket cannot be used, the program starts all
// the same, after a line on stderr.
std::string instanceSocketPath(const char* runtimeDir, const std::string& cachesFolder, std::string* why) {
    std::string folder;
    // Testing for the leading slash rejects an empty string as well, whose first character is the
    // terminator.
    if (runtimeDir && runtimeDir[0] == '/') {
        folder = (fs::path(runtimeDir) / "corvan").string();
    } else {
        // No runtime folder (a login without one): the caches folder's own, which only programs
        // on this data folder look at.
        folder = (fs::path(cachesFolder) / "instances").string();
    }
    if (!preparePrivateFolder(folder, why)) return {};
    // The corvan/ runtime folder can serve several data folders, so the socket's name is made from
    // the caches folder to tell them apart.
    return (fs::path(folder) / instanceSocketName(cachesFolder)).string();
}

InstanceStart startSingleInstance(const AppOptions& options, bool underSessionManager, const std::string& cachesFolder,
                                  const char* runtimeDir) {
    InstanceStart start;
    // Tests and sessions run side by side on purpose: each keeps to itself.
    if (options.headless || underSessionManager || options.newInstance) return start;
    std::string why;
    const std::string socket = instanceSocketPath(runtimeDir, cachesFolder, &why);
    if (socket.empty()) {
        std::fprintf(stderr,
                     "corvan: cannot tell whether Corvan already runs on this data folder (%s); starting anyway, so "
                     "a second one on the same data folder would share its patch cache\n",
                     why.c_str());
        return start;
    }
    std::string message = kRaiseMessage;
    if (!options.openFile.empty()) {
        // The receiving process may have another working directory, so a relative name would mean
        // a different file there. Started in /home/u/b, "../a.mid" is sent as /home/u/a.mid. The
        // normalising works on the text alone and does not resolve symbolic links.
        message = fs::absolute(options.openFile).lexically_normal().string();
        // Checked before the claim, so a path that cannot be sent ends the start with status 1
        // whether or not another Corvan runs.
        if (const std::string problem = instanceMessageProblem(message); !problem.empty()) {
            std::fprintf(stderr, "corvan: cannot hand '%s' to a running Corvan: %s\n", message.c_str(),
                         problem.c_str());
            start.exitStatus = 1;
            return start;
        }
    }
    // What claim.answer holds depends on the outcome: the other program's pid after a hand-over,
    // the reason when refused or unavailable.
    InstanceClaim claim = claimInstance(socket, message);
    switch (claim.outcome) {
        case InstanceClaim::Outcome::HandedOver:
            if (options.openFile.empty())
                std::fprintf(stderr,
                             "corvan: raised the window of the Corvan already running on this data folder (pid %s)\n",
                             claim.answer.c_str());
            else
                std::fprintf(
                    stderr,
                    "corvan: handed '%s' to the Corvan already running on this data folder (pid %s), which opens it\n",
                    message.c_str(), claim.answer.c_str());
            // Zero still ends the program: the optional being set is the signal, not its value.
            start.exitStatus = 0;
            break;
        case InstanceClaim::Outcome::Refused:
            std::fprintf(
                stderr,
                "corvan: a Corvan runs on this data folder (socket '%s') and did not take the %s: %s; not starting "
                "a second one on its patch cache ('corvan --new-instance' starts one anyway)\n",
                socket.c_str(), options.openFile.empty() ? "request to raise its window" : "file",
                claim.answer.c_str());
            start.exitStatus = 1;
            break;
        case InstanceClaim::Outcome::First:
            // The exit status stays unset here, so this process carries on as the one others
            // reach.
            start.listener = std::move(claim.listener);
            start.listener->setFileCheck([](const std::string& path) {
                const FileExamination examined = examineFile(path);
                if (examined.kind) return std::string();
                // A reason starting with a lower-case letter is taken as the rest of a sentence:
                // "is empty" becomes "it is empty", while "No such file" stays as it is.
                const bool follows = !examined.why.empty() && examined.why[0] >= 'a' && examined.why[0] <= 'z';
                return (follows ? "it " : "") + examined.why;
            });
            break;
        case InstanceClaim::Outcome::Unavailable:
            std::fprintf(
                stderr,
                "corvan: cannot tell whether Corvan already runs on this data folder (%s); starting anyway, so "
                "a second one on the same data folder would share its patch cache\n",
                claim.answer.c_str());
            break;
    }
    return start;
}

}  // namespace corvan
