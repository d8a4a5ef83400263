// SPDX-License-Identifier: GPL-3.0-or-later
// The desktop program under a session manager (NSM): the built `corvan` against a small server of
// the test's own that speaks the manager's side of the protocol over liblo: announce, open, save,
// edits marked dirty, the window hidden and shown, and what goes wrong on either side.
//
// Every run talks OSC on the loopback, so it runs only inside a private network namespace: the
// outer test runs this program again under `unshare -n`, where the inner tests (DISABLED_, so that
// they never run on their own) bring the namespace's loopback up and find no other interface.
// Where no namespace can be made the outer test is skipped and says why.

#include <gtest/gtest.h>

#include <lo/lo.h>

#include <fcntl.h>
#include <ifaddrs.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "JackTestServer.h"
#include "XCloseWindow.h"

#include "TempDir.h"
#include "TextFiles.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr const char* kInsideVariable = "CORVAN_NSM_TEST_INSIDE";
// Under the sanitizers the program starts several times slower than a release build.
constexpr double kStartSeconds = 120;

// The manager's side: one UDP socket on the namespace's loopback that takes the client's
// messages and answers from the same socket, as a manager does.
class NsmServer {
public:
    struct Message {
        std::string path;
        std::vector<std::string> args;  // numbers as text
    };

    NsmServer() {
        server_ = lo_server_new_with_proto(nullptr, LO_UDP, nullptr);
        if (server_) lo_server_add_method(server_, nullptr, nullptr, &NsmServer::take, this);
    }
    ~NsmServer() {
        if (client_) lo_address_free(client_);
        if (server_) lo_server_free(server_);
    }
    bool ok() const { return server_ != nullptr; }
    std::string url() const { return "osc.udp://127.0.0.1:" + std::to_string(lo_server_get_port(server_)) + "/"; }

    // The first message on `path` (and with `first` as its first argument, when given) not taken
    // before, waiting up to `seconds` for it; the messages before it stay for later calls.
    std::optional<Message> next(const std::string& path, double seconds, const std::string& first = "") {
        const auto until = Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
        for (;;) {
            for (size_t i = 0; i < inbox_.size(); ++i)
                if (inbox_[i].path == path && (first.empty() || (!inbox_[i].args.empty() && inbox_[i].args[0] == first))) {
                    Message m = inbox_[i];
                    inbox_.erase(inbox_.begin() + static_cast<std::ptrdiff_t>(i));
                    return m;
                }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
            if (left <= 0) return std::nullopt;
            lo_server_recv_noblock(server_, static_cast<int>(std::min<int64_t>(left, 100)));
        }
    }
    // True when a message on `path` is waiting or comes within `seconds`.
    bool has(const std::string& path, double seconds) { return next(path, seconds).has_value(); }

    // Answers the announce as a manager that can (or cannot) show a hidden window.
    void welcome(bool optionalGui) {
        send("/reply", "ssss", "/nsm/server/announce", "Welcome", "test manager",
             optionalGui ? ":server-control:optional-gui:" : ":server-control:");
    }
    void open(const fs::path& folder, const std::string& clientId) {
        send("/nsm/client/open", "sss", folder.c_str(), "test session", clientId.c_str());
    }
    void ask(const std::string& path) { send(path.c_str(), ""); }
    // Drops what came so far (an earlier run's messages).
    void forget() { inbox_.clear(); }

    template <typename... Args>
    void send(const char* path, const char* types, Args... args) {
        ASSERT_NE(client_, nullptr) << "no announce came";
        lo_send_from(client_, server_, LO_TT_IMMEDIATE, path, types, args...);
    }

private:
    static int take(const char* path, const char* types, lo_arg** argv, int argc, lo_message message, void* self) {
        auto* server = static_cast<NsmServer*>(self);
        Message m{path, {}};
        // OSC aligns arguments to 4 bytes only: read them as bytes, not through the 8-byte lo_arg.
        for (int i = 0; i < argc; ++i) {
            const char* at = reinterpret_cast<const char*>(argv[i]);
            if (types[i] == LO_STRING) {
                m.args.emplace_back(at);
            } else if (types[i] == LO_INT32) {
                int32_t value = 0;
                std::memcpy(&value, at, sizeof value);
                m.args.push_back(std::to_string(value));
            } else {
                m.args.emplace_back("?");
            }
        }
        // Answers go where the announce came from.
        if (m.path == "/nsm/server/announce") {
            if (server->client_) lo_address_free(server->client_);
            char* url = lo_address_get_url(lo_message_get_source(message));
            server->client_ = lo_address_new_from_url(url);
            std::free(url);
        }
        server->inbox_.push_back(m);
        return 0;
    }

    lo_server server_ = nullptr;
    lo_address client_ = nullptr;
    std::vector<Message> inbox_;
};

// The program, its output in a file; ended with SIGKILL if still running at the end.
class Program {
public:
    // `cwd`, when given, is the folder the program starts in.
    Program(const std::vector<std::string>& args, const std::map<std::string, std::string>& env, const fs::path& log,
            const fs::path& cwd = {})
        : log_(log) {
        pid_ = ::fork();
        if (pid_ == 0) {
            const int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            ::dup2(fd, 1);
            ::dup2(fd, 2);
            if (!cwd.empty() && ::chdir(cwd.c_str()) != 0) ::_exit(126);
            for (const auto& [name, value] : env) ::setenv(name.c_str(), value.c_str(), 1);
            std::vector<std::string> copy{CORVAN_EXE};
            copy.insert(copy.end(), args.begin(), args.end());
            std::vector<char*> argv;
            for (std::string& a : copy) argv.push_back(a.data());
            argv.push_back(nullptr);
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
    }
    ~Program() {
        if (pid_ > 0 && !exited_) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    std::string output() const { return slurp(log_); }
    bool said(const std::string& text, double seconds) const {
        const auto until = Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
        while (output().find(text) == std::string::npos) {
            if (Clock::now() >= until) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return true;
    }
    // SIGTERM, as a manager ends its clients (or another signal); the exit status, or -1 for a
    // signal death or a hang.
    int stop(double seconds = 60, int signal = SIGTERM) {
        ::kill(pid_, signal);
        return wait(seconds);
    }
    int wait(double seconds) {
        const auto until = Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
        int status = 0;
        while (::waitpid(pid_, &status, WNOHANG) == 0) {
            if (Clock::now() >= until) {
                ::kill(pid_, SIGKILL);
                ::waitpid(pid_, &status, 0);
                exited_ = true;
                return -1;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        exited_ = true;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

private:
    fs::path log_;
    pid_t pid_ = -1;
    bool exited_ = false;
};

// Inside the namespace: its loopback up, and no interface but the loopback with an address.
bool privateLoopback(std::string* why) {
    if (std::system("ip link set lo up 2>&1") != 0) {
        *why = "'ip link set lo up' failed";
        return false;
    }
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) {
        *why = "the namespace's addresses cannot be read";
        return false;
    }
    bool only = true;
    for (ifaddrs* a = list; a; a = a->ifa_next)
        if (a->ifa_addr && (a->ifa_addr->sa_family == AF_INET || a->ifa_addr->sa_family == AF_INET6) &&
            std::string(a->ifa_name) != "lo") {
            *why = std::string("the namespace has an address on '") + a->ifa_name + "'";
            only = false;
        }
    freeifaddrs(list);
    return only;
}

#define REQUIRE_PRIVATE_LOOPBACK()                                                               \
    do {                                                                                         \
        if (!std::getenv(kInsideVariable)) GTEST_SKIP() << "run by CorvanNsm.InPrivateNetwork"; \
        std::string why;                                                                         \
        if (!privateLoopback(&why)) FAIL() << why;                                               \
    } while (0)

std::vector<std::string> headless(const TempDir& user, std::vector<std::string> more = {}) {
    std::vector<std::string> args{"--data-dir", user.path.string(), "--headless", "--size", "1280x800"};
    args.insert(args.end(), more.begin(), more.end());
    return args;
}

// The patch a run started with, as its start-up line names it.
std::string playing(const std::string& output) {
    const size_t at = output.find("corvan: playing '");
    return at == std::string::npos ? std::string() : output.substr(at, output.find('\n', at) - at);
}

// The announce, checked, and answered; then the session at `folder`.
void handshake(NsmServer& server, Program& corvan, const fs::path& folder, const std::string& expectedCapabilities,
               bool optionalGui = false) {
    server.forget();
    const auto announce = server.next("/nsm/server/announce", kStartSeconds);
    ASSERT_TRUE(announce) << corvan.output();
    ASSERT_EQ(announce->args.size(), 6u);
    EXPECT_EQ(announce->args[0], "Corvan");
    EXPECT_EQ(announce->args[1], expectedCapabilities);
    EXPECT_EQ(announce->args[2], CORVAN_EXE) << "the executable as started";
    EXPECT_EQ(announce->args[3], "1");
    EXPECT_EQ(announce->args[4], "0");
    EXPECT_NE(announce->args[5], "0");
    server.welcome(optionalGui);
    server.open(folder, "Corvan.nTEST");
}

}  // namespace

TEST(CorvanNsm, InPrivateNetwork) {
    char self[4096];
    const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    ASSERT_GT(n, 0);
    self[n] = '\0';
    if (std::system("unshare -n true >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "no private network namespace can be made here ('unshare -n' refused: it needs root or user "
                        "namespaces)";
    if (std::system("command -v ip >/dev/null 2>&1") != 0) GTEST_SKIP() << "no 'ip' command (iproute2)";
    const std::string command = std::string(kInsideVariable) + "=1 unshare -n '" + self +
                                "' --gtest_also_run_disabled_tests --gtest_filter='CorvanNsm.DISABLED_*'";
    const int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the inner tests failed (their output is above)";
}

// A session from its first open: the folder is made and holds the patch and the preferences after
// a save, the user's presets stay where they were; an edit (a click that steps to the next preset)
// marks the client dirty and the next save clean; the session opens again where it was left.
TEST(CorvanNsm, DISABLED_OpensSavesAndMarksEditsDirty) {
    REQUIRE_PRIVATE_LOOPBACK();
    TempDir user, sessions;
    const fs::path folder = sessions.path / "song" / "Corvan.nTEST";
    NsmServer server;
    ASSERT_TRUE(server.ok());
    std::string before;
    {
        // START PLAYING closes the first run's quick start; then the toolbar's next-preset arrow.
        Program corvan(headless(user, {"--frames", "10000000", "--click", "505,693", "--click", "414,36",
                                       "--settle", "9999700"}),
                       {{"NSM_URL", server.url()}}, user.path / "run1.log");
        handshake(server, corvan, folder, ":dirty:");
        const auto opened = server.next("/reply", kStartSeconds, "/nsm/client/open");
        ASSERT_TRUE(opened) << corvan.output();
        EXPECT_TRUE(fs::is_directory(folder));
        EXPECT_TRUE(corvan.said("as 'Corvan.nTEST'", 1)) << corvan.output();

        ASSERT_TRUE(server.has("/nsm/client/is_dirty", kStartSeconds)) << "the click's edit\n" << corvan.output();
        server.ask("/nsm/client/save");
        ASSERT_TRUE(server.next("/reply", 30, "/nsm/client/save")) << corvan.output();
        EXPECT_TRUE(server.has("/nsm/client/is_clean", 5)) << corvan.output();
        EXPECT_TRUE(fs::is_regular_file(folder / "caches" / "PATCH.crvp"));
        EXPECT_NE(slurp(folder / "config" / "defaults.plist").find("modularZoomScale"), std::string::npos)
            << "the panel's preferences are saved with the session";
        EXPECT_FALSE(fs::exists(user.path / "caches" / "PATCH.crvp")) << "the patch is the session's";
        EXPECT_TRUE(fs::is_directory(user.path / "shared" / "presets")) << "the presets stay the user's";
        EXPECT_FALSE(fs::exists(folder / "shared"));
        EXPECT_EQ(corvan.stop(), 0) << corvan.output();
        before = playing(corvan.output());
        EXPECT_FALSE(before.empty()) << corvan.output();
        // A manager may save every second: a save is a line only with --verbose.
        EXPECT_EQ(corvan.output().find("saved for the session manager"), std::string::npos) << corvan.output();
    }
    // Opened again: the edited patch comes back, and with nothing edited nothing is dirty.
    {
        Program corvan(headless(user, {"--frames", "10000000", "--verbose"}), {{"NSM_URL", server.url()}},
                       user.path / "run2.log");
        handshake(server, corvan, folder, ":dirty:");
        ASSERT_TRUE(server.next("/reply", kStartSeconds, "/nsm/client/open")) << corvan.output();
        EXPECT_NE(playing(corvan.output()), before) << "the next preset, as saved\n" << corvan.output();
        server.ask("/nsm/client/save");
        ASSERT_TRUE(server.next("/reply", 30, "/nsm/client/save")) << corvan.output();
        EXPECT_TRUE(corvan.said("corvan: saved for the session manager in '" + folder.string() + "'", 10))
            << corvan.output();
        EXPECT_FALSE(server.has("/nsm/client/is_dirty", 3)) << corvan.output();
        EXPECT_FALSE(server.has("/nsm/client/is_clean", 0)) << "clean from the start";
        EXPECT_EQ(corvan.stop(), 0) << corvan.output();
    }
}

// What a manager's trouble leaves: a program that starts as it would without one, on the user's
// own folders, and says why. The silent manager costs the program's whole wait for an answer.
TEST(CorvanNsm, DISABLED_WithoutAnAnsweringManagerTheProgramRunsAsUsual) {
    REQUIRE_PRIVATE_LOOPBACK();
    enum class Manager { None, Silent, Refusing };
    struct Case {
        const char* name;
        Manager manager;
        const char* said;
    };
    for (const Case& c : {Case{"no OSC address", Manager::None, "NSM_URL is set, but 'not an address' is no OSC address"},
                          Case{"silent", Manager::Silent, "no answer within 5 seconds; running without a session manager"},
                          Case{"refusing", Manager::Refusing, "it refused corvan: no room; running without a session manager"}}) {
        SCOPED_TRACE(c.name);
        TempDir user;
        NsmServer server;
        ASSERT_TRUE(server.ok());
        Program corvan(headless(user, {"--frames", "3"}), {{"NSM_URL", c.manager == Manager::None ? "not an address" : server.url()}},
                       user.path / "run.log");
        if (c.manager != Manager::None) {
            ASSERT_TRUE(server.has("/nsm/server/announce", kStartSeconds)) << corvan.output();
        }
        if (c.manager == Manager::Refusing) server.send("/error", "sis", "/nsm/server/announce", -3, "no room");
        EXPECT_EQ(corvan.wait(kStartSeconds), 0) << corvan.output();
        EXPECT_NE(corvan.output().find(c.said), std::string::npos) << corvan.output();
        EXPECT_NE(corvan.output().find("corvan: running"), std::string::npos) << corvan.output();
        EXPECT_TRUE(fs::is_regular_file(user.path / "caches" / "PATCH.crvp")) << "the user's own folders";
        EXPECT_FALSE(server.has("/reply", 0)) << "nothing answered: nothing was asked";
    }
}

// Errors go back to the manager as the protocol has them: a folder that cannot be made, or a path
// that is no absolute one (it would land wherever the program was started), ends the program (it
// has nowhere to keep the session), a save that cannot land is said and the program plays on, and
// a second open (corvan claims no switching) is refused.
TEST(CorvanNsm, DISABLED_ErrorsAreAnsweredAsErrors) {
    REQUIRE_PRIVATE_LOOPBACK();
    TempDir user, sessions, startedIn;
    NsmServer server;
    ASSERT_TRUE(server.ok());
    std::ofstream(sessions.path / "a-file") << "in the way";
    struct Refused {
        const char* name;
        fs::path folder;
        const char* code;
        std::string reason;
    };
    for (const Refused& c :
         {Refused{"a file in the way", sessions.path / "a-file" / "Corvan.nTEST", "-10", "cannot make the folder"},
          Refused{"relative", "song/Corvan.nTEST", "-9",
                  "the session's folder 'song/Corvan.nTEST' is no absolute path"},
          Refused{"dot-relative", "./Corvan.nTEST", "-9", "is no absolute path"},
          Refused{"empty", "", "-9", "the session gave no folder"}}) {
        SCOPED_TRACE(c.name);
        Program corvan(headless(user, {"--frames", "10000000"}), {{"NSM_URL", server.url()}}, user.path / "refused.log",
                       startedIn.path);
        handshake(server, corvan, c.folder, ":dirty:");
        const auto error = server.next("/error", kStartSeconds, "/nsm/client/open");
        ASSERT_TRUE(error) << corvan.output();
        ASSERT_EQ(error->args.size(), 3u);
        EXPECT_EQ(error->args[1], c.code) << "ERR_CREATE_FAILED is -10, ERR_BAD_PROJECT -9";
        EXPECT_NE(error->args[2].find(c.reason), std::string::npos) << error->args[2];
        EXPECT_EQ(corvan.wait(60), 1) << corvan.output();
        EXPECT_NE(corvan.output().find("the session manager's session cannot be opened: "), std::string::npos)
            << corvan.output();
        EXPECT_TRUE(fs::is_empty(startedIn.path)) << "nothing made where the program started";
    }
    {
        const fs::path folder = sessions.path / "Corvan.nTEST";
        Program corvan(headless(user, {"--frames", "10000000"}), {{"NSM_URL", server.url()}}, user.path / "run2.log");
        handshake(server, corvan, folder, ":dirty:");
        ASSERT_TRUE(server.next("/reply", kStartSeconds, "/nsm/client/open")) << corvan.output();
        // A folder where the session's patch goes (a plain chmod would not stop a test run as root).
        std::error_code ignored;
        fs::remove(folder / "caches" / "PATCH.crvp", ignored);
        fs::create_directories(folder / "caches" / "PATCH.crvp" / "in-the-way");
        server.ask("/nsm/client/save");
        const auto error = server.next("/error", 30, "/nsm/client/save");
        ASSERT_TRUE(error) << corvan.output();
        ASSERT_EQ(error->args.size(), 3u);
        EXPECT_EQ(error->args[1], "-1");
        EXPECT_NE(error->args[2].find("the patch to '" + (folder / "caches" / "PATCH.crvp").string()), std::string::npos)
            << error->args[2];
        server.open(sessions.path / "another", "Corvan.nOTHER");
        const auto refused = server.next("/error", 30, "/nsm/client/open");
        ASSERT_TRUE(refused) << corvan.output();
        EXPECT_EQ(refused->args[1], "-8") << "ERR_NOT_NOW";
        EXPECT_FALSE(fs::exists(sessions.path / "another"));
        EXPECT_TRUE(corvan.said("corvan: running", 1)) << "it plays on";
        EXPECT_EQ(corvan.stop(), 1) << "and the exit says what was not saved\n" << corvan.output();
    }
}

// SIGTERM (as a manager ends its clients) or Ctrl+C while the program waits for the manager's
// answer or for the session ends it at once, as a signal ends a start that cannot stop in order:
// with 128 plus the signal, and nothing of the user's own loaded or saved in its place.
TEST(CorvanNsm, DISABLED_ASignalWhileWaitingForTheManagerEndsTheProgram) {
    REQUIRE_PRIVATE_LOOPBACK();
    struct Case {
        const char* name;
        int signal;
        bool answered;  // the announce answered, the open still to come
    };
    for (const Case& c :
         {Case{"SIGTERM before the answer", SIGTERM, false}, Case{"SIGINT before the answer", SIGINT, false},
          Case{"SIGTERM before the open", SIGTERM, true}}) {
        SCOPED_TRACE(c.name);
        TempDir user;
        NsmServer server;
        ASSERT_TRUE(server.ok());
        Program corvan(headless(user, {"--frames", "10000000"}), {{"NSM_URL", server.url()}}, user.path / "run.log");
        ASSERT_TRUE(server.has("/nsm/server/announce", kStartSeconds)) << corvan.output();
        if (c.answered) {
            server.welcome(false);
            std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the answer taken
        }
        EXPECT_EQ(corvan.stop(30, c.signal), 128 + c.signal) << corvan.output();
        EXPECT_NE(corvan.output().find("corvan: stopped by signal " + std::to_string(c.signal) +
                                       " while waiting for the session manager; nothing was loaded or saved"),
                  std::string::npos)
            << corvan.output();
        EXPECT_EQ(corvan.output().find("running without a session manager"), std::string::npos) << corvan.output();
        EXPECT_FALSE(fs::exists(user.path / "caches" / "PATCH.crvp")) << "the user's own patch was not touched";
    }
}

// A window (SDL's offscreen driver) the manager hides and shows: the program goes to the
// background and back and tells the manager each time, and the session keeps the window hidden
// for the next open. A manager that cannot show it again is never left with a hidden window.
TEST(CorvanNsm, DISABLED_TheManagerHidesAndShowsTheWindow) {
    REQUIRE_PRIVATE_LOOPBACK();
    TempDir user, sessions;
    const fs::path folder = sessions.path / "Corvan.nTEST";
    NsmServer server;
    ASSERT_TRUE(server.ok());
    const std::vector<std::string> args{"--data-dir", user.path.string(), "--audio-api", "none", "--size", "640x360",
                                        "--verbose"};
    // Mesa's EGL driver keeps two small blocks to the end of the process (see CorvanAppTest).
    const std::map<std::string, std::string> env{
        {"NSM_URL", server.url()}, {"SDL_VIDEODRIVER", "offscreen"}, {"ASAN_OPTIONS", "detect_leaks=0"}};
    {
        Program corvan(args, env, user.path / "run1.log");
        handshake(server, corvan, folder, ":dirty:optional-gui:", true);
        ASSERT_TRUE(server.next("/reply", kStartSeconds, "/nsm/client/open")) << corvan.output();
        EXPECT_TRUE(server.has("/nsm/client/gui_is_shown", 5)) << "the state from the start\n" << corvan.output();
        server.ask("/nsm/client/hide_optional_gui");
        EXPECT_TRUE(server.has("/nsm/client/gui_is_hidden", 30)) << corvan.output();
        EXPECT_TRUE(corvan.said("corvan: in the background", 30)) << corvan.output();
        server.ask("/nsm/client/show_optional_gui");
        EXPECT_TRUE(server.has("/nsm/client/gui_is_shown", 30)) << corvan.output();
        EXPECT_TRUE(corvan.said("corvan: in the foreground", 30)) << corvan.output();
        server.ask("/nsm/client/hide_optional_gui");
        EXPECT_TRUE(server.has("/nsm/client/gui_is_hidden", 30)) << corvan.output();
        EXPECT_EQ(corvan.stop(), 0) << corvan.output();
    }
    {
        Program corvan(args, env, user.path / "run2.log");
        handshake(server, corvan, folder, ":dirty:optional-gui:", true);
        ASSERT_TRUE(server.next("/reply", kStartSeconds, "/nsm/client/open")) << corvan.output();
        EXPECT_TRUE(server.has("/nsm/client/gui_is_hidden", 5)) << "hidden as the session was left\n" << corvan.output();
        EXPECT_TRUE(corvan.said("corvan: in the background", 30)) << corvan.output();
        EXPECT_EQ(corvan.stop(), 0) << corvan.output();
    }
    {
        Program corvan(args, env, user.path / "run3.log");
        handshake(server, corvan, folder, ":dirty:optional-gui:", false);
        ASSERT_TRUE(server.next("/reply", kStartSeconds, "/nsm/client/open")) << corvan.output();
        EXPECT_TRUE(corvan.said("corvan: running", 5)) << corvan.output();
        std::this_thread::sleep_for(std::chrono::milliseconds(500));  // some frames shown
        EXPECT_EQ(corvan.stop(), 0) << corvan.output();
        EXPECT_EQ(corvan.output().find("in the background"), std::string::npos) << corvan.output();
        EXPECT_FALSE(server.has("/nsm/client/gui_is_hidden", 0));
        EXPECT_FALSE(server.has("/nsm/client/gui_is_shown", 0));
    }
}

#ifdef CORVAN_HAVE_X11
namespace {

// An X server of the test's own (Xvfb, no window manager): its display name, empty if none starts.
struct XServer {
    pid_t pid = -1;
    std::string display;
    explicit XServer(const fs::path& folder) {
        if (std::system("command -v Xvfb >/dev/null 2>&1") != 0) return;
        const fs::path named = folder / "display";
        const std::string command = "Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp -noreset 3>'" +
                                    named.string() + "' >'" + (folder / "xvfb.log").string() + "' 2>&1 & echo $!";
        FILE* p = ::popen(command.c_str(), "r");
        if (!p) return;
        if (std::fscanf(p, "%d", &pid) != 1) pid = -1;
        ::pclose(p);
        for (int i = 0; i < 100 && display.empty(); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            std::istringstream in(slurp(named));
            std::string number;
            if (in >> number) display = ":" + number;
        }
    }
    ~XServer() {
        if (pid > 0) ::kill(pid, SIGTERM);
    }
};

}  // namespace

// Closing the window under a manager that can show it again hides it, as the manager's hide does,
// and the program plays on in the session; without that manager a close ends the program.
TEST(CorvanNsm, DISABLED_ClosingTheWindowHidesItWhenTheManagerCanShowIt) {
    REQUIRE_PRIVATE_LOOPBACK();
    TempDir user, sessions;
    XServer xserver(user.path);
    if (xserver.display.empty()) GTEST_SKIP() << "no X server (Xvfb) could be started";
    NsmServer server;
    ASSERT_TRUE(server.ok());
    const std::vector<std::string> args{"--data-dir", user.path.string(), "--audio-api", "none", "--size", "640x360",
                                        "--renderer", "cpu", "--verbose"};
    const std::map<std::string, std::string> env{{"NSM_URL", server.url()},
                                                 {"DISPLAY", xserver.display},
                                                 {"SDL_VIDEODRIVER", "x11"},
                                                 {"ASAN_OPTIONS", "detect_leaks=0"}};
    {
        Program corvan(args, env, user.path / "run1.log");
        handshake(server, corvan, sessions.path / "Corvan.nTEST", ":dirty:optional-gui:", true);
        ASSERT_TRUE(server.next("/reply", kStartSeconds, "/nsm/client/open")) << corvan.output();
        ASSERT_TRUE(server.has("/nsm/client/gui_is_shown", 5)) << corvan.output();
        ASSERT_TRUE(corvan.said("corvan: running", 30)) << corvan.output();
        ASSERT_EQ(closeWindowsOfClass(xserver.display, "corvan"), 1) << corvan.output();
        EXPECT_TRUE(server.has("/nsm/client/gui_is_hidden", 30)) << corvan.output();
        EXPECT_TRUE(corvan.said("corvan: in the background", 30)) << corvan.output();
        server.ask("/nsm/client/show_optional_gui");
        EXPECT_TRUE(server.has("/nsm/client/gui_is_shown", 30)) << corvan.output();
        EXPECT_TRUE(corvan.said("corvan: in the foreground", 30)) << corvan.output();
        EXPECT_EQ(corvan.stop(), 0) << "it was still running\n" << corvan.output();
    }
    {
        Program corvan(args, env, user.path / "run2.log");
        handshake(server, corvan, sessions.path / "Other.nTEST", ":dirty:optional-gui:", false);
        ASSERT_TRUE(server.next("/reply", kStartSeconds, "/nsm/client/open")) << corvan.output();
        ASSERT_TRUE(corvan.said("corvan: running", 30)) << corvan.output();
        ASSERT_EQ(closeWindowsOfClass(xserver.display, "corvan"), 1) << corvan.output();
        EXPECT_EQ(corvan.wait(60), 0) << "a close ends the program\n" << corvan.output();
        EXPECT_FALSE(server.has("/nsm/client/gui_is_hidden", 0));
    }
}
#endif

#ifdef CORVAN_HAVE_JACK_CLIENT
// On JACK the program's client takes the session's client id, the name under which the session
// restores its connections (a JACK server of the test's own, on the dummy driver).
TEST(CorvanNsm, DISABLED_OnJackTheClientTakesTheSessionsName) {
    REQUIRE_PRIVATE_LOOPBACK();
    // The probes while the server comes up fail by design; their messages would only be noise.
    jack_set_error_function([](const char*) {});
    jack_set_info_function([](const char*) {});
    jacktest::JackServer jack;
    if (const std::string why = jack.start(); !why.empty()) GTEST_SKIP() << why;
    TempDir user, sessions;
    NsmServer server;
    ASSERT_TRUE(server.ok());
    Program corvan(headless(user, {"--audio-api", "jack", "--frames", "10000000"}),
                   {{"NSM_URL", server.url()}, {"JACK_DEFAULT_SERVER", jack.name()}, {"JACK_NO_AUDIO_RESERVATION", "1"}},
                   user.path / "run.log");
    handshake(server, corvan, sessions.path / "Corvan.nTEST", ":dirty:");
    ASSERT_TRUE(server.next("/reply", kStartSeconds, "/nsm/client/open")) << corvan.output();
    jack_status_t status;
    jack_client_t* probe = jack_client_open("nsm-test-probe", static_cast<jack_options_t>(JackNoStartServer | JackServerName),
                                            &status, jack.name().c_str());
    ASSERT_NE(probe, nullptr);
    EXPECT_NE(jack_port_by_name(probe, "Corvan.nTEST:outport 0"), nullptr) << corvan.output();
    EXPECT_EQ(jack_port_by_name(probe, "corvan:outport 0"), nullptr);
    jack_client_close(probe);
    EXPECT_EQ(corvan.stop(), 0) << corvan.output();
}
#endif
