// SPDX-License-Identifier: GPL-3.0-or-later
#include "ThreadCpu.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>

// Reads each thread's scheduler counters from /proc and turns two such readings into what was
// spent between them. The counters are running totals, so threadCpu() is called before and after a
// window and threadCpuBetween() subtracts by thread id; sumOf() adds up either kind of map.
std::map<pid_t, ThreadCpu> threadCpu(pid_t pid) {
    std::map<pid_t, ThreadCpu> threads;
    std::error_code error;
    for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", error)) {
        // schedstat: time on the CPU (ns), time waiting for it (ns), timeslices.
        std::ifstream in(task.path() / "schedstat");
        ThreadCpu t;
        uint64_t waited = 0;
        // A thread that ends before its file is read fails here and is left out.
        if (in >> t.ns >> waited >> t.slices) threads[static_cast<pid_t>(std::stol(task.path().filename()))] = t;
    }
    return threads;
}

std::map<pid_t, ThreadCpu> threadCpuBetween(const std::map<pid_t, ThreadCpu>& before,
                                            const std::map<pid_t, ThreadCpu>& after) {
    std::map<pid_t, ThreadCpu> spent;
    for (const auto& [tid, now] : after) {
        ThreadCpu d = now;
        if (const auto was = before.find(tid); was != before.end()) {
            // Capped so the unsigned value cannot wrap: 5 now against 8 before gives 0.
            d.ns -= std::min(d.ns, was->second.ns);
            d.slices -= std::min(d.slices, was->second.slices);
        }
        spent[tid] = d;
    }
    return spent;
}

ThreadCpu sumOf(const std::map<pid_t, ThreadCpu>& threads) {
    ThreadCpu sum;
    for (const auto& [tid, t] : threads) {
        sum.ns += t.ns;
        sum.slices += t.slices;
    }
    return sum;
}
