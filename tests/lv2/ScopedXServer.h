// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// An X server for tests of the panel in its X11 window: the one DISPLAY names when it answers,
// else an Xvfb of the test's own on a free display, for as long as the object lives.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <cerrno>
#include <cstdlib>
#include <string>

class ScopedXServer {
public:
    ScopedXServer() {
        if (answers()) return;
        int fds[2];
        if (::pipe(fds) != 0) return;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(fds[0]);
            const std::string fd = std::to_string(fds[1]);
            // No reset when the last client goes (the server refuses connections while it resets).
            ::execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1600x1000x24", "-nolisten", "tcp",
                     "-noreset", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(fds[1]);
        // The number and a newline, which the server may write apart: read to the newline, or the
        // server fails on the second write to a closed pipe. A signal to the test's process (a child
        // of another test ending) breaks a wait: waited again.
        std::string number;
        char c = 0;
        while (pid_ > 0 && number.size() < 16) {
            const ssize_t got = ::read(fds[0], &c, 1);
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0 || c == '\n') break;
            number += c;
        }
        ::close(fds[0]);
        if (number.empty()) return;
        saved_ = std::getenv("DISPLAY") ? std::getenv("DISPLAY") : "";
        ::setenv("DISPLAY", (":" + number).c_str(), 1);
        own_ = true;
    }
    ~ScopedXServer() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
        if (own_) ::setenv("DISPLAY", saved_.c_str(), 1);
    }
    ScopedXServer(const ScopedXServer&) = delete;
    ScopedXServer& operator=(const ScopedXServer&) = delete;

    static bool answers() {
        xcb_connection_t* probe = xcb_connect(nullptr, nullptr);
        const bool ok = !xcb_connection_has_error(probe);
        xcb_disconnect(probe);
        return ok;
    }

private:
    pid_t pid_ = -1;
    bool own_ = false;
    std::string saved_;
};

// A suite whose tests share one X server: a server started for each test now and then collides
// with another program's on a busy machine. Each test skips when none answers.
class OnSharedXServer : public testing::Test {
protected:
    static void SetUpTestSuite() { server_ = new ScopedXServer(); }
    static void TearDownTestSuite() {
        delete server_;
        server_ = nullptr;
    }
    void SetUp() override {
        if (!ScopedXServer::answers()) GTEST_SKIP() << "no X server: DISPLAY answers not and Xvfb could not start";
    }

private:
    static inline ScopedXServer* server_ = nullptr;
};
