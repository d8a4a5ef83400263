// SPDX-License-Identifier: GPL-3.0-or-later
#include "ClapHost.h"

namespace corvan::clap {

// Fills the table of host extensions for one host: earlier answers are cleared, then each
// extension is asked for by its id. A null host, or one that cannot be asked, leaves the
// extensions null, so readers test a pointer before using it.
void ClapHost::lookUp(const clap_host_t* from) {
    *this = {};
    host = from;
    if (!host || !host->get_extension) return;
    auto get = [this](const char* id) { return host->get_extension(host, id); };
    log = static_cast<const clap_host_log_t*>(get(kClapExtLog));
    params = static_cast<const clap_host_params_t*>(get(kClapExtParams));
    tail = static_cast<const clap_host_tail_t*>(get(kClapExtTail));
    latency = static_cast<const clap_host_latency_t*>(get(kClapExtLatency));
    threadCheck = static_cast<const clap_host_thread_check_t*>(get(kClapExtThreadCheck));
    // onMainThread calls this function without testing it, so a table without it is dropped whole.
    if (threadCheck && !threadCheck->is_main_thread) threadCheck = nullptr;
    timers = static_cast<const clap_host_timer_support_t*>(get(kClapExtTimerSupport));
    fds = static_cast<const clap_host_posix_fd_support_t*>(get(kClapExtPosixFdSupport));
    presetLoad = static_cast<const clap_host_preset_load_t*>(get(kClapExtPresetLoad));
    if (!presetLoad) presetLoad = static_cast<const clap_host_preset_load_t*>(get(kClapExtPresetLoadDraft));
}

}  // namespace corvan::clap
