// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The CLAP plug-in's panel (clap.gui): the embedded panel every format shows, in the host's X11
// window (floating windows are not offered), driven by the core's PanelDriver on the host's timer
// (clap.timer-support) and its watch on the X connection (clap.posix-fd-support) where the host
// offers them. Everything here is called on the host's main thread.

#include "ClapAbi.h"
#include "ClapHost.h"
#include "PanelDriver.h"

namespace corvan::clap {

class ClapInstance;

class ClapGui final : private corvan::plugin::PanelHostLoop {
public:
    ClapGui(const ClapHost& host, ClapInstance* instance);
    ~ClapGui();
    ClapGui(const ClapGui&) = delete;
    ClapGui& operator=(const ClapGui&) = delete;

    static bool apiSupported(const char* api, bool floating);
    bool create(const char* api, bool floating);
    void destroy();
    bool setScale(double scale) { return driver_.setScale(scale); }
    bool size(uint32_t* width, uint32_t* height) const;
    static bool resizeHints(clap_gui_resize_hints_t* hints);
    bool adjustSize(uint32_t* width, uint32_t* height) const;
    bool setSize(uint32_t width, uint32_t height);
    bool setParent(const clap_window_t* window);
    bool show() { return driver_.show(); }
    bool hide() { return driver_.hide(); }
    // The host's timer and descriptor callbacks.
    void onTimer(clap_id timer);
    void onFd(int fd, uint32_t flags);

private:
    // ---- PanelHostLoop ----
    bool startTimer(uint32_t periodMs) override;
    void stopTimer() override;
    bool watch(int fd) override;
    void unwatch() override;

    const ClapHost& host_;
    ClapInstance* instance_;
    bool created_ = false;
    corvan::plugin::PanelDriver driver_;
    clap_id timer_ = kClapInvalidId;
    int fd_ = -1;
};

}  // namespace corvan::clap
