// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The process-wide lock of every Metal set-up, clean-up, release and attach of every screen, so
// that they never overlap within the process. Recursive: a thread that holds it may take it again.

#include <mutex>

class ZVMetalLifecycleMonitor {
public:
    static ZVMetalLifecycleMonitor& shared();
    void lock() { mutex_.lock(); }
    void unlock() { mutex_.unlock(); }
    bool try_lock() { return mutex_.try_lock(); }

private:
    ZVMetalLifecycleMonitor() = default;
    std::recursive_mutex mutex_;
};
