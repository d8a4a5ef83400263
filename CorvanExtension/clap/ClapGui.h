// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The CLAP plug-in's panel (clap.gui): the same panel as the LV2 plug-in's, embedded in the host's
// X11 window (floating windows are not offered). Its work on the host's main thread (X events,
// new frames, the instance's check for changes to report) is driven by the host's timer
// (clap.timer-support) and its watch on the X connection (clap.posix-fd-support) when the host
// offers them, else by a thread of the panel's own. Everything here is called on the host's main
// thread.

#include <memory>

#include "ClapAbi.h"

namespace corvan::lv2 {
class EmbeddedPanel;
}

namespace corvan::clap {

class ClapInstance;

class ClapGui {
public:
    ClapGui(const clap_host_t* host, ClapInstance* instance);
    ~ClapGui();
    ClapGui(const ClapGui&) = delete;
    ClapGui& operator=(const ClapGui&) = delete;

    static bool apiSupported(const char* api, bool floating);
    bool create(const char* api, bool floating);
    void destroy();
    bool setScale(double scale);
    bool size(uint32_t* width, uint32_t* height) const;
    static bool resizeHints(clap_gui_resize_hints_t* hints);
    bool adjustSize(uint32_t* width, uint32_t* height) const;
    bool setSize(uint32_t width, uint32_t height);
    bool setParent(const clap_window_t* window);
    bool show();
    bool hide();
    // The host's timer and descriptor callbacks.
    void onTimer(clap_id timer);
    void onFd(int fd, uint32_t flags);

private:
    // One pass of the panel's work on the host's main thread.
    void tick();
    void stopDriving();

    const clap_host_t* host_;
    ClapInstance* instance_;
    const clap_host_timer_support_t* timers_ = nullptr;
    const clap_host_posix_fd_support_t* fds_ = nullptr;
    bool created_ = false;
    double scale_ = 1.0;
    uint32_t width_ = 0, height_ = 0;  // pixels, until the window exists
    std::unique_ptr<corvan::lv2::EmbeddedPanel> panel_;
    clap_id timer_ = kClapInvalidId;
    int fd_ = -1;
};

}  // namespace corvan::clap
