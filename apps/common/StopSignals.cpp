// SPDX-License-Identifier: GPL-3.0-or-later
#include "StopSignals.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <mutex>
#include <thread>

namespace corvan::stop {

namespace {

std::atomic<int> gSignal{0};
std::atomic<int> gCount{0};
std::atomic<bool> gAcknowledged{false};
static_assert(std::atomic<int>::is_always_lock_free && std::atomic<bool>::is_always_lock_free);
// The handler only wakes the watchdog through this pipe: everything else it would need (locks,
// stdio, allocation) is unsafe in a signal handler.
int gWake[2] = {-1, -1};

std::mutex gMutex;  // guards the texts below (the watchdog reads them)
std::string gProgram;
std::string gNote;
std::string gDiscard;

extern "C" void onStopSignal(int signal) {
    const int saved = errno;
    int expected = 0;
    gSignal.compare_exchange_strong(expected, signal);
    gCount.fetch_add(1);
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = ::write(gWake[1], &byte, 1);
    errno = saved;
}

[[noreturn]] void forceStop(const char* why) {
    const int signal = gSignal.load();
    std::lock_guard<std::mutex> lock(gMutex);
    if (!gDiscard.empty()) ::unlink(gDiscard.c_str());
    std::fprintf(stderr, "%s: stopped by signal %d %s%s%s\n", gProgram.c_str(), signal, why,
                 gNote.empty() ? "" : "; ", gNote.c_str());
    std::fflush(stderr);
    ::_exit(128 + signal);
}

// Waits up to `seconds` for a byte on the pipe; true when one came.
bool wake(double seconds) {
    pollfd p{gWake[0], POLLIN, 0};
    const int timeout = seconds < 0 ? -1 : static_cast<int>(seconds * 1000);
    for (;;) {
        const int r = ::poll(&p, 1, timeout);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return false;
        char buffer[16];
        [[maybe_unused]] const ssize_t n = ::read(gWake[0], buffer, sizeof buffer);
        return true;
    }
}

void watch(double grace) {
    while (wake(-1)) {
        if (gCount.load() >= 2) forceStop("a second time");
        if (gAcknowledged.load()) continue;
        const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(grace);
        while (!gAcknowledged.load()) {
            const double left = std::chrono::duration<double>(until - std::chrono::steady_clock::now()).count();
            if (left <= 0) forceStop("while busy, before it could stop in order");
            // Short steps: the main thread's acknowledgement does not write to the pipe.
            wake(std::min(left, 0.01));
            if (gCount.load() >= 2) forceStop("a second time");
        }
    }
}

}  // namespace

void install(const std::string& program, double graceSeconds) {
    {
        std::lock_guard<std::mutex> lock(gMutex);
        gProgram = program;
    }
    if (gWake[0] >= 0) return;
    if (::pipe2(gWake, O_CLOEXEC | O_NONBLOCK) != 0) return;
    // The reading end blocks in poll, not in read; only the writing end must never block.
    std::thread(watch, graceSeconds).detach();
    struct sigaction action {};
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

int requested() { return gSignal.load(std::memory_order_relaxed); }

void acknowledge() { gAcknowledged.store(true); }

void setUnsavedNote(const std::string& note) {
    std::lock_guard<std::mutex> lock(gMutex);
    gNote = note;
}

void setDiscardOnStop(const std::string& path) {
    std::lock_guard<std::mutex> lock(gMutex);
    gDiscard = path;
}

}  // namespace corvan::stop
