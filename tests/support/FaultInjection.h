// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Faults a test can bring about without privileges (the tests may run as root, for whom a
// read-only folder is no obstacle), and the names a folder holds afterwards.

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

// While alive, no file of this process can grow beyond `bytes`: a write past it fails with EFBIG,
// as a write to a full disk fails. Files that are larger already are not touched by it.
class DiskFullAfter {
public:
    explicit DiskFullAfter(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &saved_);
        previous_ = signal(SIGXFSZ, SIG_IGN);
        rlimit cap = saved_;
        cap.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &cap);
    }
    ~DiskFullAfter() {
        setrlimit(RLIMIT_FSIZE, &saved_);
        signal(SIGXFSZ, previous_);
    }
    DiskFullAfter(const DiskFullAfter&) = delete;
    DiskFullAfter& operator=(const DiskFullAfter&) = delete;

private:
    rlimit saved_{};
    sighandler_t previous_ = SIG_DFL;
};

// What the process writes to stderr while alive, through a pipe that a thread drains (a captured
// file would itself be held to a DiskFullAfter cap).
class StderrPipe {
public:
    StderrPipe() {
        fflush(stderr);
        saved_ = dup(2);
        if (pipe(fds_) != 0) return;
        dup2(fds_[1], 2);
        close(fds_[1]);
        reader_ = std::thread([this] {
            char buffer[4096];
            for (ssize_t n; (n = read(fds_[0], buffer, sizeof buffer)) > 0;) text_.append(buffer, size_t(n));
        });
    }
    ~StderrPipe() { text(); }
    StderrPipe(const StderrPipe&) = delete;
    StderrPipe& operator=(const StderrPipe&) = delete;

    // Ends the capture (on the first call) and returns what was written.
    const std::string& text() {
        if (saved_ >= 0) {
            fflush(stderr);
            dup2(saved_, 2);  // the pipe's last writer goes: the reader meets its end
            close(saved_);
            saved_ = -1;
            if (reader_.joinable()) reader_.join();
            close(fds_[0]);
        }
        return text_;
    }

private:
    int saved_ = -1;
    int fds_[2] = {-1, -1};
    std::thread reader_;
    std::string text_;
};

// The entry names of a folder, sorted, without "." and "..".
inline std::vector<std::string> folderNames(const std::string& folder) {
    std::vector<std::string> names;
    if (DIR* dir = opendir(folder.c_str())) {
        while (const dirent* e = readdir(dir))
            if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") names.push_back(e->d_name);
        closedir(dir);
    }
    std::sort(names.begin(), names.end());
    return names;
}
