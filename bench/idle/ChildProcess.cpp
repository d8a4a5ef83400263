// SPDX-License-Identifier: GPL-3.0-or-later
#include "ChildProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

// Starts programs with posix_spawnp, their descriptors set up by file actions, and reaps them with
// waitpid. A ChildProcess keeps its child across calls: start() stores the pid, and running() and
// stop() reap the child and put pid_ back to -1. outputOf() instead deals with its child within
// one call, reading stdout through a pipe until end of file or the deadline. Both go through
// spawn(), which gives -1 on failure.
extern char** environ;

namespace {

pid_t spawn(const std::vector<std::string>& args, posix_spawn_file_actions_t* actions) {
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    return posix_spawnp(&pid, argv[0], actions, nullptr, argv.data(), environ) == 0 ? pid : -1;
}

bool waitFor(pid_t pid, double seconds) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    // Checks at least once, even for zero seconds. True means the child is reaped, so its pid must
    // not be used again.
    do {
        if (waitpid(pid, nullptr, WNOHANG) == pid) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    } while (std::chrono::steady_clock::now() < end);
    return false;
}

}  // namespace

bool ChildProcess::start(const std::vector<std::string>& args, const std::string& log, int fd3) {
    stop();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Nothing to read: a host reading commands from its input (jalv) must not take the bench's.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // Comes after the log is opened as 1: both streams then share one file offset and do not
    // overwrite each other.
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    if (fd3 >= 0) posix_spawn_file_actions_adddup2(&actions, fd3, 3);
    pid_ = spawn(args, &actions);
    posix_spawn_file_actions_destroy(&actions);
    return pid_ > 0;
}

bool ChildProcess::running() {
    if (pid_ <= 0) return false;
    if (waitpid(pid_, nullptr, WNOHANG) == pid_) pid_ = -1;
    return pid_ > 0;
}

void ChildProcess::stop(double graceSeconds) {
    // running() drops the pid of a child that has already ended, so no signal goes to a number the
    // system may have reused.
    if (!running()) return;
    kill(pid_, SIGTERM);
    if (!waitFor(pid_, graceSeconds)) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    pid_ = -1;
}

std::string outputOf(const std::vector<std::string>& args, double timeoutSeconds) {
    int out[2];
    if (pipe(out) != 0) return {};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    const pid_t pid = spawn(args, &actions);
    posix_spawn_file_actions_destroy(&actions);
    // The parent's copy of the write end must go, or read() would never see end of file once the
    // child exits.
    close(out[1]);
    std::string text;
    if (pid > 0) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeoutSeconds);
        char buffer[256];
        for (;;) {
            // Worked out anew for each read, so the timeout bounds the whole run: with 20 s
            // allowed and 15 s gone, poll waits 5000 ms at most.
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
            pollfd p{out[0], POLLIN, 0};
            if (left.count() <= 0 || poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
            const ssize_t n = read(out[0], buffer, sizeof buffer);
            if (n <= 0) break;
            text.append(buffer, static_cast<size_t>(n));
        }
        kill(pid, SIGKILL);  // harmless when it has ended; ends one that overran
        waitpid(pid, nullptr, 0);
    }
    close(out[0]);
    return text;
}
