// SPDX-License-Identifier: GPL-3.0-or-later
#include "InstanceChannel.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <utility>

namespace corvan {

namespace fs = std::filesystem;

namespace {

// How long a peer may take to send its message once connected: a stuck peer holds up no other.
constexpr int kReadTimeoutMs = 2000;

// Copied into a string, as the text strerror returns may be overwritten by a later call.
std::string errnoText(int error) { return std::strerror(error); }

// Decodes each sequence and checks the resulting code point. C3 A9 gives 3 and then (3 << 6) |
// 0x29 = 0xE9, which is accepted; C0 80 gives 0, below the minimum of 0x80 for two bytes, and is
// refused. Empty text is valid.
bool validUtf8(const std::string& text) {
    size_t i = 0;
    while (i < text.size()) {
        const auto c = static_cast<unsigned char>(text[i]);
        size_t extra = 0;
        uint32_t min = 0, cp = 0;
        if (c < 0x80) {
            ++i;
            continue;
        } else if ((c & 0xE0) == 0xC0) {
            // `extra` is the number of bytes that follow, `min` the smallest code point that needs
            // this length, and `cp` starts with the payload bits of the first byte.
            extra = 1, min = 0x80, cp = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            extra = 2, min = 0x800, cp = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            extra = 3, min = 0x10000, cp = c & 0x07;
        } else {
            // A continuation byte with no lead before it (0x80 to 0xBF), or a byte from 0xF8 up,
            // starts no sequence.
            return false;
        }
        // i + extra is the index of the sequence's last byte: text that ends in the middle of a
        // character is refused before anything past its end is read.
        if (i + extra >= text.size()) return false;
        for (size_t k = 1; k <= extra; ++k) {
            const auto d = static_cast<unsigned char>(text[i + k]);
            if ((d & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (d & 0x3F);
        }
        // Overlong forms, surrogates and values past Unicode's end are no UTF-8.
        if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
        i += extra + 1;
    }
    return true;
}

// Reads until the peer shuts its side or `limit` bytes are passed; false on a timeout or error.
bool readAll(int fd, size_t limit, int timeoutMs, std::string* out) {
    // One deadline for the whole message, not one for each read: a peer that sends a byte now and
    // then does not extend it.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    char buffer[4096];
    // At exactly `limit` bytes it still reads on, to see the end of the stream. One read may
    // overshoot, so `out` can hold up to limit + 4096 bytes.
    while (out->size() <= limit) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        pollfd p{fd, POLLIN, 0};
        const int ready = ::poll(&p, 1, static_cast<int>(left.count()));
        // A signal is no timeout: the loop goes round and works out the time left anew.
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) return false;
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        // The end of the stream is the only mark of a message's end, so a sender must shut its
        // writing side, as handOver does, or this waits until the deadline.
        if (n == 0) return true;
        out->append(buffer, static_cast<size_t>(n));
    }
    return true;  // over the limit: the caller refuses it
}

// Repeats after a partial send. MSG_NOSIGNAL turns a peer that has gone into an error returned
// here; without it SIGPIPE would end the program by default.
bool sendAll(int fd, const std::string& text) {
    size_t sent = 0;
    while (sent < text.size()) {
        const ssize_t n = ::send(fd, text.data() + sent, text.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        sent += static_cast<size_t>(n);
    }
    return true;
}

// The path must fit sun_path with its closing NUL; a longer one is refused and not cut, as a cut
// path would name another socket. An empty path is refused because on Linux it would not name a
// file.
bool fillAddress(const std::string& path, sockaddr_un* address) {
    *address = sockaddr_un{};
    address->sun_family = AF_UNIX;
    if (path.empty() || path.size() >= sizeof address->sun_path) return false;
    std::memcpy(address->sun_path, path.c_str(), path.size() + 1);
    return true;
}

// Owns one descriptor and closes it on every way out of a scope; -1 stands for none. It cannot be
// copied, or the same descriptor would be closed twice.
class Fd {
public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0) ::close(fd_);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }
    // Hands the descriptor to the caller, who must close it from then on.
    int release() {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }

private:
    int fd_;
};

}  // namespace

// Makes the folder, or accepts an existing one only after the checks below. Only the last part of
// the path is made: its parent must exist.
bool preparePrivateFolder(const std::string& folder, std::string* why) {
    // EEXIST is no failure yet: what stands there may be a file, a link or another user's folder,
    // which the checks below tell apart.
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        *why = "cannot make the folder '" + folder + "' (" + errnoText(errno) + ")";
        return false;
    }
    struct stat st {};
    // lstat and not stat, which would follow a symbolic link and describe its target.
    if (::lstat(folder.c_str(), &st) != 0) {
        *why = "cannot look at the folder '" + folder + "' (" + errnoText(errno) + ")";
        return false;
    }
    if (S_ISLNK(st.st_mode)) {
        *why = "'" + folder + "' is a symbolic link, not a folder of its own";
        return false;
    }
    if (!S_ISDIR(st.st_mode)) {
        *why = "'" + folder + "' is no folder";
        return false;
    }
    // Checked before the mode, as a folder's mode is for its owner to change.
    if (st.st_uid != ::geteuid()) {
        *why = "the folder '" + folder + "' belongs to another user (uid " + std::to_string(st.st_uid) + ")";
        return false;
    }
    // 077 masks the rights of group and others: 0755 leaves 055 and is closed to 0700, while 0700
    // leaves 0 and is not touched.
    if ((st.st_mode & 077) != 0 && ::chmod(folder.c_str(), 0700) != 0) {
        *why = "the folder '" + folder + "' is open to other users and cannot be closed (" + errnoText(errno) + ")";
        return false;
    }
    return true;
}

// Programs on the same data folder must arrive at the same name, or they would not find each
// other. So the path is first made absolute, freed of links and dots and of a trailing '/':
// "data", "./data" and "data/" give one name. weakly_canonical also accepts a folder that does not
// exist yet.
std::string instanceSocketName(const std::string& dataFolder) {
    std::error_code ec;
    fs::path resolved = fs::weakly_canonical(fs::absolute(dataFolder, ec), ec);
    if (ec) resolved = dataFolder;
    std::string text = resolved.string();
    while (text.size() > 1 && text.back() == '/') text.pop_back();
    // FNV-1a, 64 bits: a short, stable name (a collision only makes two folders share one program).
    uint64_t hash = 14695981039346656037ull;
    // The multiplication wraps at 64 bits, as the hash intends. The name is always 16 hex digits
    // and ".sock", 21 characters, which keeps the socket's path short.
    for (unsigned char c : text) {
        hash ^= c;
        hash *= 1099511628211ull;
    }
    char name[32];
    std::snprintf(name, sizeof name, "%016" PRIx64 ".sock", hash);
    return name;
}

// An empty result means the message is acceptable; otherwise the words follow "the message was
// refused: ". The length comes first: readAll stops just past the limit, so a message too long
// arrives cut and is refused here.
std::string instanceMessageProblem(const std::string& message) {
    if (message.empty()) return "it is empty";
    if (message.size() > kMaxInstanceMessage)
        return "it is longer than " + std::to_string(kMaxInstanceMessage) + " bytes";
    // Let through before the rules for paths, which apply to file requests only.
    if (message == kRaiseMessage) return {};
    if (message.find('\0') != std::string::npos || message.find('\n') != std::string::npos)
        return "it holds a NUL or a line break";
    if (!validUtf8(message)) return "it is no UTF-8 text";
    // A relative path would be resolved against this program's working folder, which need not be
    // the sender's.
    if (message[0] != '/') return "it is no absolute path";
    return {};
}

// ---- the listener

std::unique_ptr<InstanceListener> InstanceListener::listen(const std::string& socketPath, std::string* why) {
    // Expects no file at the path, as bind fails on an existing one; claimInstance removes a stale
    // socket first and holds the lock during this call. Until the end both descriptors belong to
    // Fd objects, so an early return closes them.
    sockaddr_un address;
    if (!fillAddress(socketPath, &address)) {
        *why = "the socket's path '" + socketPath + "' is too long";
        return nullptr;
    }
    Fd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (fd.get() < 0) {
        *why = "no socket (" + errnoText(errno) + ")";
        return nullptr;
    }
    // Up to about 8 connections wait while one is served; beyond that a non-blocking connect gets
    // EAGAIN, which claimInstance handles.
    if (::bind(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(fd.get(), 8) != 0) {
        *why = "cannot listen at '" + socketPath + "' (" + errnoText(errno) + ")";
        return nullptr;
    }
    // The inode tells this socket file from a later one at the same path; the destructor compares
    // it.
    struct stat st {};
    if (::lstat(socketPath.c_str(), &st) != 0) {
        *why = "the socket '" + socketPath + "' went away (" + errnoText(errno) + ")";
        return nullptr;
    }
    // Gives the destructor something to wake the thread's endless poll with.
    Fd stop(::eventfd(0, EFD_CLOEXEC));
    if (stop.get() < 0) {
        *why = "no event descriptor (" + errnoText(errno) + ")";
        ::unlink(socketPath.c_str());
        return nullptr;
    }
    return std::unique_ptr<InstanceListener>(new InstanceListener(fd.release(), stop.release(), socketPath, st.st_ino));
}

// The thread starts in the body, when all the members that run() uses have been initialised.
InstanceListener::InstanceListener(int fd, int stopFd, std::string path, ino_t inode)
    : fd_(fd), stopFd_(stopFd), path_(std::move(path)), inode_(inode) {
    thread_ = std::thread([this] { run(); });
}

// Signals, joins, and only then closes: the thread must not poll or accept on a closed descriptor.
// The join waits for a request being served, so the wake and check functions may still be called
// until it returns, and what they refer to must live that long.
InstanceListener::~InstanceListener() {
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = ::write(stopFd_, &one, sizeof one);
    thread_.join();
    // Only the socket this program made: a program that took a stale one's place keeps its own.
    struct stat st {};
    if (::lstat(path_.c_str(), &st) == 0 && st.st_ino == inode_) ::unlink(path_.c_str());
    ::close(fd_);
    ::close(stopFd_);
}

// May be called while the thread runs. Requests accepted before a wake function is set stay queued
// for take(). As serve() calls a copy, a replaced function may still run once more.
void InstanceListener::setWake(std::function<void()> wake) {
    std::lock_guard<std::mutex> lock(mutex_);
    wake_ = std::move(wake);
}

// Runs on the listener's thread, not the caller's. It returns an empty string for a file that can
// be opened, otherwise the reason, which is sent to the peer.
void InstanceListener::setFileCheck(std::function<std::string(const std::string&)> check) {
    std::lock_guard<std::mutex> lock(mutex_);
    check_ = std::move(check);
}

void InstanceListener::refuseFrom(const std::string& why) {
    std::lock_guard<std::mutex> lock(mutex_);
    refusal_ = why.empty() ? "it refuses requests" : why;
}

// Hands over all the requests in the order of their arrival and leaves the queue empty, so each is
// given out once.
std::vector<InstanceRequest> InstanceListener::take() {
    std::lock_guard<std::mutex> lock(mutex_);
    return std::exchange(requests_, {});
}

// Serves one connection at a time, which is why readAll's time limit matters: until serve()
// returns, the others wait.
void InstanceListener::run() {
    for (;;) {
        pollfd p[2] = {{fd_, POLLIN, 0}, {stopFd_, POLLIN, 0}};
        if (::poll(p, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        // Looked at before the socket, so that connections still waiting do not delay the end.
        if (p[1].revents) return;
        if (!(p[0].revents & POLLIN)) continue;
        const int connection = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
        // A failed accept concerns that one connection; the listener goes on.
        if (connection < 0) continue;
        serve(connection);
        ::close(connection);
    }
}

// Each way out sends one line, "no" with a reason or "ok" with the process id, and only the last
// one queues a request. run() closes the connection afterwards, which ends the answer for the
// peer.
void InstanceListener::serve(int connection) {
    ucred peer{};
    socklen_t size = sizeof peer;
    // The kernel supplies these credentials, not the peer, so the user id does not depend on
    // anything in the message.
    if (::getsockopt(connection, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 || peer.uid != ::geteuid()) {
        sendAll(connection, "no not a program of this user\n");
        return;
    }
    std::string message;
    if (!readAll(connection, kMaxInstanceMessage, kReadTimeoutMs, &message)) {
        sendAll(connection,
                "no the message did not come whole within " + std::to_string(kReadTimeoutMs / 1000) + " s\n");
        return;
    }
    if (const std::string problem = instanceMessageProblem(message); !problem.empty()) {
        sendAll(connection, "no the message was refused: " + problem + "\n");
        return;
    }
    std::function<void()> wake;
    std::function<std::string(const std::string&)> check;
    {
        // The first look at the refusal spares reading a file for nothing. The check is copied to
        // be called without the lock: it may take a while, and take() would have to wait for it on
        // its caller's thread.
        std::lock_guard<std::mutex> lock(mutex_);
        if (!refusal_.empty()) {
            sendAll(connection, "no " + refusal_ + "\n");
            return;
        }
        check = check_;
    }
    // A file the running program could not open is no file handed over: the starting program
    // says so and ends with a failure, instead of the running one showing a dialog later.
    if (message != kRaiseMessage && check) {
        if (const std::string problem = check(message); !problem.empty()) {
            sendAll(connection, "no it cannot open '" + message + "': " + problem + "\n");
            return;
        }
    }
    {
        // Looked at again, as refuseFrom may have been called while the check ran.
        std::lock_guard<std::mutex> lock(mutex_);
        if (!refusal_.empty()) {
            sendAll(connection, "no " + refusal_ + "\n");
            return;
        }
        // Only a program still there to hear "ok" hands its request over: one that gave up
        // waiting (this one was stopped, say) has told its user it was not taken.
        if (!sendAll(connection, "ok " + std::to_string(::getpid()) + "\n")) return;
        // Queued under the lock that covers the answer, so that refuseFrom cannot come between the
        // "ok" and the request. A raise request carries no path.
        requests_.push_back(message == kRaiseMessage ? InstanceRequest{true, {}} : InstanceRequest{false, message});
        wake = wake_;
    }
    // Called after the lock is released: a wake function that calls take() directly would
    // otherwise wait for a mutex its own thread holds.
    if (wake) wake();
}

// ---- the program starting

namespace {

using Clock = std::chrono::steady_clock;

// Never negative, as poll would take a negative time for "no limit". Parts of a millisecond are
// cut off, so 0 can also mean just under 1 ms left.
int msLeft(Clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

// The lock beside the socket, waited for at most until `deadline`: a program stuck while holding
// it (stopped with Ctrl+Z, say) holds up no other start for ever.
bool lockUntil(int fd, Clock::time_point deadline) {
    // flock has no time limit of its own, so it is tried without blocking every 20 ms. The first
    // try comes before the clock is read: a free lock is taken even when the deadline has passed.
    for (;;) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return true;
        if (errno != EWOULDBLOCK && errno != EINTR) return false;
        if (msLeft(deadline) == 0) {
            // Lets claimInstance tell a timeout from a real failure; nothing between here and its
            // test may change errno.
            errno = ETIMEDOUT;
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

// Sends the message on a connected socket and reads the answer, within `timeoutMs`.
void handOver(int fd, const std::string& message, int timeoutMs, InstanceClaim* claim) {
    // Back to blocking for the send (the message fits the socket's buffer; a stuck peer cannot
    // hold the send, only the answer, which readAll bounds).
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    // Split into seconds and microseconds: 2500 ms becomes 2 s and 500000 µs.
    timeval limit{timeoutMs / 1000, (timeoutMs % 1000) * 1000};
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    // The result is not looked at, as the peer's answer decides the outcome. The shutdown that
    // follows marks the message's end; without it the peer's readAll would wait until its timeout.
    sendAll(fd, message);
    ::shutdown(fd, SHUT_WR);
    std::string reply;
    // Set first, so that every way out but an "ok" counts as a refusal.
    claim->outcome = InstanceClaim::Outcome::Refused;
    if (!readAll(fd, 4096, timeoutMs, &reply) || reply.empty()) {
        // Rounded up to whole seconds: 1500 ms is reported as 2 s.
        claim->answer = "it did not answer within " + std::to_string((timeoutMs + 999) / 1000) +
                        " s (is it stopped, with Ctrl+Z say?)";
        return;
    }
    while (!reply.empty() && reply.back() == '\n') reply.pop_back();
    // rfind with position 0 tests only the beginning. "ok 1234" hands over and leaves "1234", the
    // other program's process id, as the answer.
    if (reply.rfind("ok ", 0) == 0) {
        claim->outcome = InstanceClaim::Outcome::HandedOver;
        claim->answer = reply.substr(3);
    } else {
        // "no it is empty" leaves "it is empty". Anything else is quoted, cut to 200 bytes, as it
        // may not come from a Corvan at all.
        claim->answer = reply.rfind("no ", 0) == 0 ? reply.substr(3) : "it answered '" + reply.substr(0, 200) + "'";
    }
}

}  // namespace

// Decides under a lock whether this program is the first on its data folder. If something listens
// at the socket, the message is handed to it; if not, a stale socket is cleared and this program
// listens. On failure `answer` says why and there is no listener.
InstanceClaim claimInstance(const std::string& socketPath, const std::string& message, int timeoutMs) {
    InstanceClaim claim;
    sockaddr_un address;
    if (!fillAddress(socketPath, &address)) {
        claim.answer = "the socket's path '" + socketPath + "' is too long";
        return claim;
    }
    // One deadline for all the rounds of the loop, for the lock as well as for the connection.
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    const std::string lockPath = socketPath + ".lock";
    // Closing the descriptor releases the lock, so every return below gives it back, as does the
    // end of the program. The lock file itself stays: if it were removed, two programs could each
    // lock a different file of that name.
    Fd lock(::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (lock.get() < 0) {
        claim.answer = "cannot open the lock file '" + lockPath + "' (" + errnoText(errno) + ")";
        return claim;
    }
    // Held only while looking and binding, never while waiting for a peer: of two programs
    // starting at once one listens, the other finds it.
    for (;;) {
        if (!lockUntil(lock.get(), deadline)) {
            claim.outcome = InstanceClaim::Outcome::Refused;
            claim.answer = errno == ETIMEDOUT ? "another Corvan starting on this data folder held its lock for " +
                                                    std::to_string((timeoutMs + 999) / 1000) + " s"
                                              : "cannot lock '" + lockPath + "' (" + errnoText(errno) + ")";
            return claim;
        }
        // Non-blocking, so that a full queue gives EAGAIN at once; a blocking connect would wait
        // there while the lock is held.
        Fd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
        if (fd.get() < 0) {
            claim.answer = "no socket (" + errnoText(errno) + ")";
            return claim;
        }
        if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
            ::flock(lock.get(), LOCK_UN);
            // The same test as in serve(), from the other side: the message goes only to a program
            // of this user.
            ucred peer{};
            socklen_t size = sizeof peer;
            if (::getsockopt(fd.get(), SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 || peer.uid != ::geteuid()) {
                claim.answer = "the socket '" + socketPath + "' belongs to another user";
                return claim;
            }
            // The answer gets at least a second even if the lock used up the time, so the call may
            // last somewhat longer than timeoutMs.
            handOver(fd.get(), message, msLeft(deadline) > 1000 ? msLeft(deadline) : 1000, &claim);
            return claim;
        }
        const int error = errno;
        // The next round begins anew with the lock and a new socket: by then the other program may
        // have ended, and this one may become the first.
        if (error == EAGAIN) {
            // A program listens but takes no one in (its queue is full: stopped, or stuck): try
            // again a little later without the lock, until the deadline.
            ::flock(lock.get(), LOCK_UN);
            if (msLeft(deadline) == 0) {
                claim.outcome = InstanceClaim::Outcome::Refused;
                claim.answer = "it takes no connection (is it stopped, with Ctrl+Z say?)";
                return claim;
            }
            // At most 100 ms, and no longer than what is left: with 30 ms to go it sleeps 30.
            std::this_thread::sleep_for(std::chrono::milliseconds(std::min(100, msLeft(deadline))));
            continue;
        }
        // Removing the file is done under the lock: without it, this could delete the socket
        // another starting program had just bound.
        if (error == ECONNREFUSED) {
            // No program listens there: what a killed one left. Only a socket is removed.
            struct stat st {};
            if (::lstat(socketPath.c_str(), &st) == 0 && !S_ISSOCK(st.st_mode)) {
                claim.answer = "'" + socketPath + "' is no socket";
                return claim;
            }
            ::unlink(socketPath.c_str());
        } else if (error != ENOENT) {
            claim.answer = "cannot reach '" + socketPath + "' (" + errnoText(error) + ")";
            return claim;
        }
        // Reached with no file at the path, either none found (ENOENT) or the stale one removed.
        // The lock is still held and is released on return, so the next program to get it finds
        // this one listening. If listening fails, its reason is already in `answer`.
        claim.listener = InstanceListener::listen(socketPath, &claim.answer);
        if (claim.listener) claim.outcome = InstanceClaim::Outcome::First;
        return claim;
    }
}

}  // namespace corvan
