// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The CPU time of a running process's threads, read from /proc as the scheduler counts it (in
// nanoseconds, not clock ticks: a thread at rest takes less than a tick a wake-up).

#include <sys/types.h>

#include <cstdint>
#include <map>

struct ThreadCpu {
    uint64_t ns = 0;      // time on a CPU
    uint64_t slices = 0;  // times it was put on a CPU (a thread woken once a period counts one each)
};

// Every thread of `pid` now, by thread id; empty when the process is gone.
std::map<pid_t, ThreadCpu> threadCpu(pid_t pid);

// What each thread took between two readings; a thread started in between counts from zero, one
// that ended in between is not counted.
std::map<pid_t, ThreadCpu> threadCpuBetween(const std::map<pid_t, ThreadCpu>& before,
                                            const std::map<pid_t, ThreadCpu>& after);

ThreadCpu sumOf(const std::map<pid_t, ThreadCpu>& threads);
