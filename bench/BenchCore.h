// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What the benches that measure one core share: pinning to it, and the CPU time of the calling
// thread, which other load on the machine does not count.

#include <sched.h>
#include <time.h>

#include <cstdlib>

// Pins the process (and the threads it starts later) to CORVAN_BENCH_CPU, else to the core it runs
// on now; that core, or -1 when it cannot be pinned.
inline int pinToBenchCore() {
    const char* env = std::getenv("CORVAN_BENCH_CPU");
    const int cpu = env && *env ? std::atoi(env) : sched_getcpu();
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(cpu, &set);
    return sched_setaffinity(0, sizeof set, &set) == 0 ? cpu : -1;
}

inline double threadCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}
