// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The client side of the NSM session-manager protocol (Open Sound Control through liblo): the
// announce handshake, the replies, and the requests the manager sends once a session is open.
//
// No thread of its own: whoever owns it calls poll() (the program's main loop does, every
// frame), so every handler runs on that thread and shares nothing with another one.

#include <lo/lo.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace corvan {

class NsmClient {
public:
    // The protocol's error codes.
    static constexpr int kErrGeneral = -1;
    static constexpr int kErrNotNow = -8;
    static constexpr int kErrBadProject = -9;
    static constexpr int kErrCreateFailed = -10;

    static constexpr const char* kOpen = "/nsm/client/open";
    static constexpr const char* kSave = "/nsm/client/save";

    // What /nsm/client/open asks for.
    struct Open {
        std::string path;         // where this client keeps its project (no file is there yet)
        std::string displayName;  // the session's name, for the user
        std::string clientId;     // unique in the session: the name to register with JACK
    };

    // A client of the server at `url` (NSM_URL, e.g. osc.udp://host:port/). Null, with *why,
    // when `url` is no OSC URL or no socket can be made.
    static std::unique_ptr<NsmClient> create(const std::string& url, std::string* why);
    ~NsmClient();
    NsmClient(const NsmClient&) = delete;
    NsmClient& operator=(const NsmClient&) = delete;

    // Sends /nsm/server/announce and waits up to `seconds` for the server's answer, giving up
    // early when `stop` says so. True when the server took the program in; false, with *why, on
    // an /error answer or none in time.
    bool announce(const std::string& appName, const std::string& capabilities, const std::string& executable, int pid,
                  double seconds, const std::function<bool()>& stop, std::string* why);
    // The server's name and capabilities (":optional-gui:..."), from its answer to the announce.
    const std::string& managerName() const { return managerName_; }
    bool managerCan(const std::string& capability) const;

    // Waits up to `seconds` for /nsm/client/open (the server sends it right after its answer).
    std::optional<Open> waitForOpen(double seconds, const std::function<bool()>& stop);

    // Answers a request: /reply s:path s:message, or /error s:path i:code s:message.
    void reply(const std::string& path, const std::string& message);
    void error(const std::string& path, int code, const std::string& message);
    // A message without arguments to the server (/nsm/client/is_dirty, gui_is_shown ...).
    void tell(const std::string& path);

    // What the server asks once the session is open; each handler answers through reply() or
    // error() where the protocol wants an answer. An open after the first is refused here.
    std::function<void()> onSave;
    std::function<void(bool show)> onShowGui;
    // Handles every message waiting; never blocks.
    void poll();

private:
    NsmClient() = default;
    bool waitUntil(const std::function<bool()>& done, double seconds, const std::function<bool()>& stop);
    static int handle(const char* path, const char* types, lo_arg** argv, int argc, lo_message message, void* self);
    void dispatch(const std::string& path, const char* types, lo_arg** argv, int argc);

    lo_server server_ = nullptr;
    lo_address manager_ = nullptr;
    // The handshake, as far as it went.
    enum class Answer { None, Accepted, Refused } answer_ = Answer::None;
    std::string answerText_;
    std::string managerName_, managerCapabilities_;
    std::optional<Open> open_;
    bool opened_ = false;  // an open was taken: any later one is refused
};

}  // namespace corvan
