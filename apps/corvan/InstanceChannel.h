// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// One running Corvan per data folder: a program started while another runs on the same data
// folder hands its FILE (or a request to raise the window) to that one over a Unix domain socket
// and ends, so two programs never share a patch cache.
//
// The socket lives in a private folder ($XDG_RUNTIME_DIR/corvan/, mode 0700, the user's own and no
// symlink) and is named for the data folder. A message is one absolute path of a file, in UTF-8,
// or the word "raise"; at most kMaxInstanceMessage bytes. The running program answers "ok PID" or
// "no WHY" and only to a peer of its own user (SO_PEERCRED).

#include <sys/types.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace corvan {

constexpr size_t kMaxInstanceMessage = 8192;
inline constexpr const char* kRaiseMessage = "raise";

// Makes `folder` (mode 0700) when it is missing; true when it is then a folder (no symlink) of
// this user that no one else may enter. A folder of the user's open to others is closed (0700).
// Else false, with *why.
bool preparePrivateFolder(const std::string& folder, std::string* why);

// The socket's name for a data folder: "<16 hex digits of a hash of its resolved path>.sock".
std::string instanceSocketName(const std::string& dataFolder);

// Empty when `message` is one the running program takes; else why not.
std::string instanceMessageProblem(const std::string& message);

// What a running program was asked: raise its window, or open `path` (absolute).
struct InstanceRequest {
    bool raise = false;
    std::string path;
};

// The running program's end of the socket: a thread accepts, checks and answers; the requests
// wait for the main thread's take(). Removes the socket when it ends.
class InstanceListener {
public:
    // Binds `socketPath` (none may be there); null with *why when it cannot.
    static std::unique_ptr<InstanceListener> listen(const std::string& socketPath, std::string* why);
    ~InstanceListener();
    InstanceListener(const InstanceListener&) = delete;
    InstanceListener& operator=(const InstanceListener&) = delete;

    // Called on the listening thread after a request was queued (to wake the main loop).
    void setWake(std::function<void()> wake);
    // Called on the listening thread with a file's path before it is taken: empty when the
    // program can open it, else why not (then the request is answered "no WHY").
    void setFileCheck(std::function<std::string(const std::string&)> check);
    // From now on requests are answered "no WHY" (the program is quitting).
    void refuseFrom(const std::string& why);
    std::vector<InstanceRequest> take();
    const std::string& path() const { return path_; }

private:
    InstanceListener(int fd, int stopFd, std::string path, ino_t inode);
    void run();
    void serve(int connection);

    int fd_, stopFd_;
    std::string path_;
    ino_t inode_;
    std::mutex mutex_;
    std::function<void()> wake_;
    std::function<std::string(const std::string&)> check_;
    std::string refusal_;
    std::vector<InstanceRequest> requests_;
    std::thread thread_;
};

// A look at the socket before this program becomes the running one.
struct InstanceClaim {
    enum class Outcome {
        HandedOver,   // a running program took the message: *answer holds its pid
        Refused,      // a running program refused it or did not answer: *answer says why
        First,        // none runs: *listener now listens at the socket (a stale one was removed)
        Unavailable,  // the socket can be neither reached nor made: *answer says why
    };
    Outcome outcome = Outcome::Unavailable;
    std::string answer;
    std::unique_ptr<InstanceListener> listener;
};

// Sends `message` to the program at `socketPath`, or becomes that program when none answers
// there. A lock file beside the socket keeps two programs starting at once from both becoming it;
// it is held only while looking and binding. `timeoutMs` bounds the whole claim, whatever the
// running program does (stopped, its queue full, never answering): then Refused.
InstanceClaim claimInstance(const std::string& socketPath, const std::string& message, int timeoutMs = 5000);

}  // namespace corvan
