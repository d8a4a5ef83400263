// SPDX-License-Identifier: GPL-3.0-or-later
// One running Corvan per data folder, in process: the socket's private folder, a later program's
// file or raise request taken by the running one, what the running one refuses (other users,
// oversize, relative, garbage, a quitting program), a silent peer that holds up no other, and a
// stale socket taken over.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "InstanceChannel.h"
#include "SingleInstance.h"

#include "TempDir.h"

namespace fs = std::filesystem;
using corvan::InstanceClaim;
using Outcome = corvan::InstanceClaim::Outcome;

namespace {

mode_t modeOf(const fs::path& p) {
    struct stat st {};
    return ::lstat(p.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// A connection that sends `message` and reads the answer, as another program would.
int rawConnect(const std::string& socketPath) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, socketPath.c_str(), sizeof address.sun_path - 1);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

std::string talk(const std::string& socketPath, const std::string& message) {
    const int fd = rawConnect(socketPath);
    if (fd < 0) return "(no connection)";
    size_t sent = 0;
    while (sent < message.size()) {
        const ssize_t n = ::send(fd, message.data() + sent, message.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) break;
        sent += static_cast<size_t>(n);
    }
    ::shutdown(fd, SHUT_WR);
    std::string reply;
    char buffer[256];
    for (ssize_t n; (n = ::recv(fd, buffer, sizeof buffer, 0)) > 0;) reply.append(buffer, static_cast<size_t>(n));
    ::close(fd);
    return reply;
}

struct Channel {
    TempDir dir{"corvan-instance"};
    fs::path folder = dir.path / "corvan";
    std::string socket;
    Channel() {
        std::string why;
        EXPECT_TRUE(corvan::preparePrivateFolder(folder, &why)) << why;
        socket = (folder / corvan::instanceSocketName("/data/one")).string();
    }
};

}  // namespace

TEST(InstanceChannel, TheSocketsFolderIsMadePrivateAndAForeignOneRefused) {
    TempDir dir("corvan-instance");
    std::string why;
    // Missing: made, closed to others whatever the umask.
    const mode_t umaskBefore = ::umask(0);
    EXPECT_TRUE(corvan::preparePrivateFolder(dir.path / "made", &why)) << why;
    ::umask(umaskBefore);
    EXPECT_EQ(modeOf(dir.path / "made"), 0700u);
    // The user's own but open to others: closed.
    fs::create_directory(dir.path / "open");
    ::chmod((dir.path / "open").c_str(), 0777);
    EXPECT_TRUE(corvan::preparePrivateFolder(dir.path / "open", &why)) << why;
    EXPECT_EQ(modeOf(dir.path / "open"), 0700u);

    // A symlink (even to a private folder of the user's), a file, and a folder in a missing one.
    fs::create_directory_symlink(dir.path / "made", dir.path / "link");
    std::ofstream(dir.path / "file") << "x";
    struct Case {
        fs::path folder;
        const char* why;
    };
    std::vector<Case> refused = {
        {dir.path / "link", "is a symbolic link"},
        {dir.path / "file", "is no folder"},
        {dir.path / "missing" / "corvan", "cannot make the folder"},
    };
    if (::geteuid() == 0) {
        fs::create_directory(dir.path / "theirs");
        ASSERT_EQ(::chown((dir.path / "theirs").c_str(), 65534, 65534), 0);
        ::chmod((dir.path / "theirs").c_str(), 0700);
        refused.push_back({dir.path / "theirs", "belongs to another user"});
    }
    for (const Case& c : refused) {
        why.clear();
        EXPECT_FALSE(corvan::preparePrivateFolder(c.folder, &why)) << c.folder;
        EXPECT_NE(why.find(c.why), std::string::npos) << c.folder << ": " << why;
    }
    EXPECT_EQ(modeOf(dir.path / "theirs") & 077, 0u);  // nothing of theirs changed
}

TEST(InstanceChannel, TheSocketIsNamedForTheResolvedDataFolderInTheRuntimeFolderOrTheCaches) {
    TempDir dir("corvan-instance");
    fs::create_directories(dir.path / "data" / "caches");
    fs::create_directory_symlink(dir.path / "data", dir.path / "alias");
    const std::string name = corvan::instanceSocketName((dir.path / "data" / "caches").string());
    EXPECT_EQ(corvan::instanceSocketName((dir.path / "data" / "caches/").string()), name);
    EXPECT_EQ(corvan::instanceSocketName((dir.path / "data" / "." / "caches").string()), name);
    EXPECT_EQ(corvan::instanceSocketName((dir.path / "alias" / "caches").string()), name);
    EXPECT_NE(corvan::instanceSocketName((dir.path / "other" / "caches").string()), name);
    EXPECT_EQ(name.size(), 16u + std::strlen(".sock"));

    const std::string caches = (dir.path / "data" / "caches").string();
    std::string why;
    fs::create_directory(dir.path / "run");
    EXPECT_EQ(corvan::instanceSocketPath((dir.path / "run").c_str(), caches, &why),
              (dir.path / "run" / "corvan" / name).string());
    EXPECT_EQ(modeOf(dir.path / "run" / "corvan"), 0700u);
    // No runtime folder, or a relative one: the caches' private folder.
    for (const char* runtime : {static_cast<const char*>(nullptr), "", "run"})
        EXPECT_EQ(corvan::instanceSocketPath(runtime, caches, &why),
                  (dir.path / "data" / "caches" / "instances" / name).string());
    EXPECT_EQ(modeOf(dir.path / "data" / "caches" / "instances"), 0700u);
}

TEST(InstanceChannel, ALaterProgramHandsItsFileOrRaiseToTheRunningOne) {
    Channel channel;
    InstanceClaim first = corvan::claimInstance(channel.socket, corvan::kRaiseMessage);
    ASSERT_EQ(first.outcome, Outcome::First) << first.answer;
    ASSERT_TRUE(first.listener);
    EXPECT_TRUE(first.listener->take().empty());  // its own start asks nothing of it
    std::atomic<int> wakes{0};
    first.listener->setWake([&wakes] { ++wakes; });

    const std::string preset = "/home/someone/Downloads/SYNC LEAD \xC3\xA9.crvp";
    InstanceClaim second = corvan::claimInstance(channel.socket, preset);
    EXPECT_EQ(second.outcome, Outcome::HandedOver) << second.answer;
    EXPECT_EQ(second.answer, std::to_string(::getpid()));
    InstanceClaim third = corvan::claimInstance(channel.socket, corvan::kRaiseMessage);
    EXPECT_EQ(third.outcome, Outcome::HandedOver) << third.answer;
    EXPECT_FALSE(second.listener || third.listener);

    const std::vector<corvan::InstanceRequest> requests = first.listener->take();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_FALSE(requests[0].raise);
    EXPECT_EQ(requests[0].path, preset);
    EXPECT_TRUE(requests[1].raise);
    EXPECT_EQ(wakes.load(), 2);
    EXPECT_TRUE(first.listener->take().empty());

    // Quitting: refused with the reason; once it is gone the socket is too, and the next program
    // is the first again.
    first.listener->refuseFrom("it is quitting");
    InstanceClaim late = corvan::claimInstance(channel.socket, preset);
    EXPECT_EQ(late.outcome, Outcome::Refused);
    EXPECT_EQ(late.answer, "it is quitting");
    first.listener.reset();
    EXPECT_FALSE(fs::exists(fs::symlink_status(channel.socket)));
    InstanceClaim next = corvan::claimInstance(channel.socket, corvan::kRaiseMessage);
    EXPECT_EQ(next.outcome, Outcome::First) << next.answer;
}

TEST(InstanceChannel, OversizeRelativeAndGarbageMessagesAreRefused) {
    Channel channel;
    InstanceClaim first = corvan::claimInstance(channel.socket, corvan::kRaiseMessage);
    ASSERT_EQ(first.outcome, Outcome::First) << first.answer;
    struct Case {
        std::string message, why;
    };
    const std::vector<Case> cases = {
        {"/" + std::string(corvan::kMaxInstanceMessage, 'a'), "longer than 8192 bytes"},
        {std::string(1 << 20, '/'), "longer than 8192 bytes"},
        {"presets/SYNC LEAD.crvp", "no absolute path"},
        {"~/SYNC LEAD.crvp", "no absolute path"},
        {"", "empty"},
        {"/tmp/\xFF\xFE.crvp", "no UTF-8"},
        {"/tmp/\xC0\xAF.crvp", "no UTF-8"},          // an overlong '/'
        {"/tmp/\xED\xA0\x80.crvp", "no UTF-8"},      // a surrogate
        {"/tmp/cut\xE2\x82", "no UTF-8"},            // cut in a character
        {std::string("/tmp/a\0b.crvp", 13), "NUL"},  // a name the file system cannot have
        {"/tmp/a.crvp\nraise", "line break"},
        {"RAISE", "no absolute path"},
    };
    for (const Case& c : cases) {
        const std::string reply = talk(channel.socket, c.message);
        EXPECT_EQ(reply.rfind("no ", 0), 0u) << c.why << ": " << reply;
        EXPECT_NE(reply.find(c.why), std::string::npos) << reply;
        EXPECT_EQ(corvan::instanceMessageProblem(c.message).empty(), false) << c.why;
    }
    EXPECT_TRUE(first.listener->take().empty());
    // Still listening, and what is well formed still goes through.
    EXPECT_EQ(talk(channel.socket, "/tmp/\xE2\x82\xAC.crvp"), "ok " + std::to_string(::getpid()) + "\n");
    EXPECT_EQ(first.listener->take().size(), 1u);
}

TEST(InstanceChannel, ASilentPeerHoldsUpNoLaterProgramForLong) {
    Channel channel;
    InstanceClaim first = corvan::claimInstance(channel.socket, corvan::kRaiseMessage);
    ASSERT_EQ(first.outcome, Outcome::First) << first.answer;
    const int silent = rawConnect(channel.socket);
    ASSERT_GE(silent, 0);
    InstanceClaim later = corvan::claimInstance(channel.socket, "/tmp/a.crvp");
    EXPECT_EQ(later.outcome, Outcome::HandedOver) << later.answer;
    char buffer[128] = {};
    EXPECT_GT(::recv(silent, buffer, sizeof buffer - 1, 0), 0);
    EXPECT_EQ(std::string(buffer).rfind("no the message did not come whole", 0), 0u) << buffer;
    ::close(silent);
}

TEST(InstanceChannel, AProgramThatDoesNotAnswerIsNoPlaceToStartASecond) {
    Channel channel;
    // Listening, but nothing accepts: the later program waits its time, then is refused.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, channel.socket.c_str(), sizeof address.sun_path - 1);
    ASSERT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(fd, 4), 0);
    InstanceClaim later = corvan::claimInstance(channel.socket, "/tmp/a.crvp", 300);
    EXPECT_EQ(later.outcome, Outcome::Refused);
    EXPECT_EQ(later.answer.rfind("it did not answer within 1 s", 0), 0u) << later.answer;
    EXPECT_TRUE(fs::exists(fs::symlink_status(channel.socket)));
    ::close(fd);
}

// A running program stopped with Ctrl+Z: its socket listens, its queue fills with the starts that
// gave up, and from then on a connection is not even taken. Every later start still ends, and a
// start stopped while holding the lock holds up no other for ever.
TEST(InstanceChannel, StartsGiveUpWhateverTheRunningProgramDoes) {
    Channel channel;
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, channel.socket.c_str(), sizeof address.sun_path - 1);
    ASSERT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(fd, 8), 0);
    // Far from the claims' own time (20 x 0.3 s, a second at most each): only a start that
    // waits for ever fails it, not a loaded machine.
    const auto started = std::chrono::steady_clock::now();
    int connected = 0, notTaken = 0;
    for (int i = 0; i < 20; ++i) {
        InstanceClaim later = corvan::claimInstance(channel.socket, "/tmp/a.crvp", 300);
        ASSERT_EQ(later.outcome, Outcome::Refused) << i;
        EXPECT_FALSE(later.listener);
        connected += later.answer.rfind("it did not answer", 0) == 0;
        notTaken += later.answer.rfind("it takes no connection", 0) == 0;
    }
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(120));
    EXPECT_GT(connected, 0);
    EXPECT_GT(notTaken, 0);  // the queue filled
    EXPECT_EQ(connected + notTaken, 20);

    // The lock held by a start that was stopped: refused once the claim's time is up.
    const pid_t holder = ::fork();
    if (holder == 0) {
        const int lock = ::open((channel.socket + ".lock").c_str(), O_RDWR | O_CREAT, 0600);
        if (lock < 0 || ::flock(lock, LOCK_EX) != 0) ::_exit(1);
        ::raise(SIGSTOP);
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(holder, &status, WUNTRACED), holder);
    ASSERT_TRUE(WIFSTOPPED(status));
    InstanceClaim blocked = corvan::claimInstance(channel.socket, "/tmp/a.crvp", 300);
    EXPECT_EQ(blocked.outcome, Outcome::Refused);
    EXPECT_NE(blocked.answer.find("held its lock"), std::string::npos) << blocked.answer;
    ::kill(holder, SIGKILL);
    ::waitpid(holder, &status, 0);
    ::close(fd);
}

TEST(InstanceChannel, AStaleSocketIsTakenOverAndAnythingElseThereIsLeft) {
    Channel channel;
    // What a killed program leaves: a socket no one listens at.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, channel.socket.c_str(), sizeof address.sun_path - 1);
    ASSERT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    ::close(fd);
    ASSERT_TRUE(fs::is_socket(channel.socket));
    InstanceClaim claim = corvan::claimInstance(channel.socket, "/tmp/a.crvp");
    ASSERT_EQ(claim.outcome, Outcome::First) << claim.answer;
    EXPECT_EQ(corvan::claimInstance(channel.socket, corvan::kRaiseMessage).outcome, Outcome::HandedOver);
    claim.listener.reset();

    // A file of another kind in its place is no stale socket: left alone, and no listening.
    std::ofstream(channel.socket) << "keep me";
    InstanceClaim other = corvan::claimInstance(channel.socket, "/tmp/a.crvp");
    EXPECT_EQ(other.outcome, Outcome::Unavailable);
    EXPECT_NE(other.answer.find("is no socket"), std::string::npos) << other.answer;
    EXPECT_TRUE(fs::is_regular_file(channel.socket));
}

TEST(InstanceChannel, APeerOfAnotherUserIsRefused) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to be another user";
    TempDir dir("corvan-instance");
    ::chmod(dir.path.c_str(), 0755);
    const std::string socket = (dir.path / "open.sock").string();
    std::string why;
    auto listener = corvan::InstanceListener::listen(socket, &why);
    ASSERT_TRUE(listener) << why;
    ::chmod(socket.c_str(), 0777);  // reachable by anyone: only the peer's user can refuse it
    const pid_t child = ::fork();
    if (child == 0) {
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(3);
        const std::string reply = talk(socket, "/tmp/a.crvp");
        ::_exit(reply == "no not a program of this user\n" ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_TRUE(listener->take().empty());
}

TEST(InstanceChannel, TheProgramHandsItsFileOverAsAnAbsolutePathUnlessItKeepsToItself) {
    TempDir dir("corvan-instance");
    const std::string caches = (dir.path / "data" / "caches").string();
    fs::create_directories(caches);
    corvan::AppOptions running;
    corvan::InstanceStart first = corvan::startSingleInstance(running, false, caches, dir.path.c_str());
    ASSERT_TRUE(first.listener);
    EXPECT_FALSE(first.exitStatus);

    // A file the running program cannot open is not taken: the later program fails.
    const fs::path here = fs::current_path();
    fs::current_path(dir.path);
    fs::copy_file(fs::path(CORVAN_SOURCE_RESOURCES) / "presets" / "BASSES" / "ANALOG BASS.crvp",
                  dir.path / "my lead.crvp");
    std::ofstream(dir.path / "broken.crvp") << "no preset";
    const std::vector<std::pair<std::string, int>> files = {
        {"presets/../my lead.crvp", 0}, {"MISSING.crvp", 1}, {"broken.crvp", 1}};
    for (const auto& [file, status] : files) {
        corvan::AppOptions withFile;
        withFile.openFile = file;
        corvan::InstanceStart second = corvan::startSingleInstance(withFile, false, caches, dir.path.c_str());
        EXPECT_EQ(second.exitStatus, status) << file;
        EXPECT_FALSE(second.listener);
    }
    fs::current_path(here);
    const auto requests = first.listener->take();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].path, (dir.path / "my lead.crvp").string());

    // Headless, under a session manager or asked for: neither hands over nor listens.
    corvan::AppOptions headless, separate;
    headless.headless = true;
    separate.newInstance = true;
    const std::vector<std::pair<corvan::AppOptions, bool>> ownRuns = {
        {headless, false}, {separate, false}, {running, true}};
    for (const auto& [options, session] : ownRuns) {
        corvan::InstanceStart own = corvan::startSingleInstance(options, session, caches, dir.path.c_str());
        EXPECT_FALSE(own.exitStatus);
        EXPECT_FALSE(own.listener);
    }
    EXPECT_TRUE(first.listener->take().empty());
    // Another data folder: a program of its own.
    fs::create_directories(dir.path / "other" / "caches");
    corvan::InstanceStart elsewhere =
        corvan::startSingleInstance(running, false, (dir.path / "other" / "caches").string(), dir.path.c_str());
    EXPECT_TRUE(elsewhere.listener);
    EXPECT_FALSE(elsewhere.exitStatus);
}
