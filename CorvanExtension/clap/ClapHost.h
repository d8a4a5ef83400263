// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A host's extensions, looked up once at the plug-in's init (a host may answer only from then on)
// and read from there by the entry, the instance and the panel.

#include "ClapAbi.h"

namespace corvan::clap {

struct ClapHost {
    const clap_host_t* host = nullptr;
    const clap_host_log_t* log = nullptr;
    const clap_host_params_t* params = nullptr;
    const clap_host_tail_t* tail = nullptr;
    const clap_host_latency_t* latency = nullptr;
    const clap_host_thread_check_t* threadCheck = nullptr;  // null unless it can tell the main thread
    const clap_host_timer_support_t* timers = nullptr;
    const clap_host_posix_fd_support_t* fds = nullptr;
    const clap_host_preset_load_t* presetLoad = nullptr;  // the released extension's or the draft's

    void lookUp(const clap_host_t* from);
    // Where the host can tell: whether the caller is on its main thread (true where it cannot).
    bool onMainThread() const { return !threadCheck || threadCheck->is_main_thread(host); }
    bool onAudioThread() const {
        return !threadCheck || !threadCheck->is_audio_thread || threadCheck->is_audio_thread(host);
    }
};

}  // namespace corvan::clap
