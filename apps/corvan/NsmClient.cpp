// SPDX-License-Identifier: GPL-3.0-or-later
#include "NsmClient.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace corvan {

namespace {

// Serves twice: as the path announce() sends to, and as the first argument by which dispatch()
// knows an answer to it.
constexpr const char* kAnnounce = "/nsm/server/announce";
// The protocol's version that this client speaks.
constexpr int kApiMajor = 1;
constexpr int kApiMinor = 0;

void onLibloError(int number, const char* message, const char* where) {
    std::fprintf(stderr, "corvan: session manager link: OSC error %d: %s%s%s\n", number, message ? message : "?",
                 where ? " in " : "", where ? where : "");
}

// OSC aligns arguments to 4 bytes only, so a string is read as bytes, not through the 8-byte lo_arg.
std::string stringArg(const char* types, lo_arg** argv, int argc, int index) {
    // The type is checked before the bytes are read as text; a missing argument or one of another
    // type gives an empty string.
    if (index >= argc || (types[index] != LO_STRING && types[index] != LO_SYMBOL)) return std::string();
    return reinterpret_cast<const char*>(argv[index]);
}

}  // namespace

std::unique_ptr<NsmClient> NsmClient::create(const std::string& url, std::string* why) {
    const int protocol = lo_url_get_protocol_id(url.c_str());
    if (protocol != LO_UDP && protocol != LO_TCP) {
        *why = "'" + url + "' is no OSC address (osc.udp://HOST:PORT/)";
        return nullptr;
    }
    // Owned from here on, so each early return below runs the destructor, which frees whatever was
    // made so far.
    std::unique_ptr<NsmClient> client(new NsmClient());
    client->manager_ = lo_address_new_from_url(url.c_str());
    if (!client->manager_) {
        *why = "'" + url + "' is no OSC address (osc.udp://HOST:PORT/)";
        return nullptr;
    }
    // The protocol wants the client's socket on the server's transport.
    client->server_ = lo_server_new_with_proto(nullptr, protocol, onLibloError);
    if (!client->server_) {
        *why = "no OSC socket could be made";
        return nullptr;
    }
    // Null path and types match every message, so dispatch() does the sorting. liblo keeps the raw
    // pointer; it stays valid because the object is on the heap, cannot be copied, and frees the
    // server in its destructor.
    lo_server_add_method(client->server_, nullptr, nullptr, &NsmClient::handle, client.get());
    return client;
}

NsmClient::~NsmClient() {
    if (server_) lo_server_free(server_);
    if (manager_) lo_address_free(manager_);
}

bool NsmClient::managerCan(const std::string& capability) const {
    // The colons on both sides make it a whole-word match: "gui" is not found in ":optional-gui:".
    // Before the manager has answered the list is empty, so this is false.
    return managerCapabilities_.find(":" + capability + ":") != std::string::npos;
}

bool NsmClient::waitUntil(const std::function<bool()>& done, double seconds, const std::function<bool()>& stop) {
    // The steady clock keeps the deadline right when the system's time is changed during the wait.
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                                              std::chrono::duration<double>(seconds));
    // The condition is tested before the stop request and the deadline, so one that already holds
    // succeeds even with no time left, and a message taken in the last slice still counts.
    while (!done()) {
        if (stop && stop()) return false;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        // In slices, so that a stop request is seen within a tenth of a second.
        lo_server_recv_noblock(server_, static_cast<int>(std::min<int64_t>(left.count(), 100)));
    }
    return true;
}

bool NsmClient::announce(const std::string& appName, const std::string& capabilities, const std::string& executable,
                         int pid, double seconds, const std::function<bool()>& stop, std::string* why) {
    // Sent from server_, so that the answer comes back to the socket that waitUntil() reads.
    if (lo_send_from(manager_, server_, LO_TT_IMMEDIATE, kAnnounce, "sssiii", appName.c_str(), capabilities.c_str(),
                     executable.c_str(), kApiMajor, kApiMinor, pid) < 0) {
        const char* reason = lo_address_errstr(manager_);
        *why = std::string("the announcement could not be sent (") + (reason ? reason : "?") + ")";
        return false;
    }
    // The wait itself receives messages: dispatch() runs inside it and sets answer_. A stop
    // request ends it with false just as a timeout does, so the caller asks stop() again to tell
    // them apart.
    if (!waitUntil([this] { return answer_ != Answer::None; }, seconds, stop)) {
        char text[64];
        std::snprintf(text, sizeof text, "no answer within %g seconds", seconds);
        *why = text;
        return false;
    }
    if (answer_ == Answer::Refused) {
        *why = "it refused corvan: " + answerText_;
        return false;
    }
    return true;
}

std::optional<NsmClient::Open> NsmClient::waitForOpen(double seconds, const std::function<bool()>& stop) {
    // The result can be ignored because open_ says the same. An open that already arrived during
    // the announce wait is returned at once.
    waitUntil([this] { return open_.has_value(); }, seconds, stop);
    return open_;
}

// The path is that of the request being answered, not where the message goes. The result of the
// send is not reported to the caller.
void NsmClient::reply(const std::string& path, const std::string& message) {
    lo_send_from(manager_, server_, LO_TT_IMMEDIATE, "/reply", "ss", path.c_str(), message.c_str());
}

void NsmClient::error(const std::string& path, int code, const std::string& message) {
    lo_send_from(manager_, server_, LO_TT_IMMEDIATE, "/error", "sis", path.c_str(), code, message.c_str());
}

void NsmClient::tell(const std::string& path) { lo_send_from(manager_, server_, LO_TT_IMMEDIATE, path.c_str(), ""); }

void NsmClient::poll() {
    // A timeout of 0 returns at once; the loop goes on until nothing is waiting, and the handlers
    // run inside the call.
    while (lo_server_recv_noblock(server_, 0) > 0) {
    }
}

// liblo takes a plain function, so this static one gets the object back from the pointer that
// create() registered. Returning 0 marks the message as handled, so liblo looks for no further
// method.
int NsmClient::handle(const char* path, const char* types, lo_arg** argv, int argc, lo_message, void* self) {
    static_cast<NsmClient*>(self)->dispatch(path ? path : "", types ? types : "", argv, argc);
    return 0;
}

void NsmClient::dispatch(const std::string& path, const char* types, lo_arg** argv, int argc) {
    // In /reply and /error the first argument names the request being answered, so answers to
    // anything but the announce are passed over.
    const std::string about = stringArg(types, argv, argc, 0);
    if (path == "/reply" && about == kAnnounce) {
        answer_ = Answer::Accepted;
        answerText_ = stringArg(types, argv, argc, 1);
        managerName_ = stringArg(types, argv, argc, 2);
        managerCapabilities_ = stringArg(types, argv, argc, 3);
    } else if (path == "/error" && about == kAnnounce) {
        answer_ = Answer::Refused;
        // Argument 1 is the integer error code; the text comes after it.
        answerText_ = stringArg(types, argv, argc, 2);
        if (answerText_.empty()) answerText_ = "no reason given";
    } else if (path == kOpen) {
        // The types must match exactly, and a malformed open leaves opened_ false, so a correct
        // one can still follow.
        if (std::strcmp(types, "sss") != 0) {
            error(kOpen, kErrGeneral, "corvan needs a path, a display name and a client id");
        } else if (opened_) {
            // The announce claims no switching: a session is opened once, at the start.
            error(kOpen, kErrNotNow, "corvan opens one session per run; start it again for another");
        } else {
            // No reply is sent here: the open is answered by the owner once the session is loaded,
            // or has failed, through reply() or error().
            opened_ = true;
            open_ = Open{stringArg(types, argv, argc, 0), stringArg(types, argv, argc, 1), stringArg(types, argv, argc, 2)};
        }
    } else if (path == kSave) {
        // onSave stays empty until NsmSession::started() sets it, so a save that comes earlier
        // gets an error rather than no answer.
        if (onSave)
            onSave();
        else
            error(kSave, kErrNotNow, "corvan has not finished opening the session");
    } else if (path == "/nsm/client/show_optional_gui" || path == "/nsm/client/hide_optional_gui") {
        // Both paths share one handler, and the comparison turns the path into its show flag;
        // without a handler the request is dropped.
        if (onShowGui) onShowGui(path == "/nsm/client/show_optional_gui");
    }
    // Anything else (session_is_loaded, a broadcast) needs nothing from this program.
}

}  // namespace corvan
