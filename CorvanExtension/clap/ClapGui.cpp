// SPDX-License-Identifier: GPL-3.0-or-later
#include "ClapGui.h"

#include <cmath>
#include <cstring>
#include <string>

#include "ClapInstance.h"
#include "EmbeddedPanel.h"
#include "Lv2PanelView.h"
#include "foundation/LogSink.h"

namespace corvan::clap {

namespace {

using corvan::lv2::EmbeddedPanel;
using corvan::lv2::Lv2PanelView;

// About 30 passes a second: the panel draws at its own pace on the plug-in's main thread, and
// input reaches it at once through the descriptor where the host watches it.
constexpr uint32_t kTimerMs = 33;
constexpr int kOwnLoopMs = 16;

}  // namespace

ClapGui::ClapGui(const clap_host_t* host, ClapInstance* instance) : host_(host), instance_(instance) {}

ClapGui::~ClapGui() { destroy(); }

bool ClapGui::apiSupported(const char* api, bool floating) {
    return api && std::strcmp(api, kClapWindowApiX11) == 0 && !floating;
}

bool ClapGui::create(const char* api, bool floating) {
    if (!apiSupported(api, floating)) return false;
    destroy();
    created_ = true;
    width_ = static_cast<uint32_t>(std::lround(Lv2PanelView::kPreferredWidth * scale_));
    height_ = static_cast<uint32_t>(std::lround(Lv2PanelView::kPreferredHeight * scale_));
    EmbeddedPanel::clampSize(scale_, &width_, &height_);
    if (host_->get_extension) {
        timers_ = static_cast<const clap_host_timer_support_t*>(host_->get_extension(host_, kClapExtTimerSupport));
        fds_ = static_cast<const clap_host_posix_fd_support_t*>(host_->get_extension(host_, kClapExtPosixFdSupport));
    }
    return true;
}

void ClapGui::stopDriving() {
    if (timer_ != kClapInvalidId && timers_ && timers_->unregister_timer) timers_->unregister_timer(host_, timer_);
    timer_ = kClapInvalidId;
    if (fd_ >= 0 && fds_ && fds_->unregister_fd) fds_->unregister_fd(host_, fd_);
    fd_ = -1;
    if (panel_) panel_->stopOwnLoop();
}

void ClapGui::destroy() {
    stopDriving();
    panel_.reset();
    created_ = false;
}

bool ClapGui::setScale(double scale) {
    if (!std::isfinite(scale) || scale < 0.5 || scale > 4.0) return false;
    // The window keeps its size in points.
    const double ratio = scale / scale_;
    scale_ = scale;
    if (panel_) {
        panel_->setScale(scale);
        panel_->resize(static_cast<int>(std::lround(panel_->width() * ratio)),
                       static_cast<int>(std::lround(panel_->height() * ratio)));
    } else {
        width_ = static_cast<uint32_t>(std::lround(width_ * ratio));
        height_ = static_cast<uint32_t>(std::lround(height_ * ratio));
        EmbeddedPanel::clampSize(scale_, &width_, &height_);
    }
    return true;
}

bool ClapGui::size(uint32_t* width, uint32_t* height) const {
    if (!created_ || !width || !height) return false;
    *width = panel_ ? static_cast<uint32_t>(panel_->width()) : width_;
    *height = panel_ ? static_cast<uint32_t>(panel_->height()) : height_;
    return true;
}

bool ClapGui::resizeHints(clap_gui_resize_hints_t* hints) {
    if (!hints) return false;
    // Any size within the panel's limits: it pans and zooms to fit, or shows the preview form.
    *hints = {true, true, false, 0, 0};
    return true;
}

bool ClapGui::adjustSize(uint32_t* width, uint32_t* height) const {
    if (!width || !height) return false;
    EmbeddedPanel::clampSize(scale_, width, height);
    return true;
}

bool ClapGui::setSize(uint32_t width, uint32_t height) {
    if (!created_) return false;
    uint32_t w = width, h = height;
    EmbeddedPanel::clampSize(scale_, &w, &h);
    if (panel_) {
        panel_->resize(static_cast<int>(w), static_cast<int>(h));
    } else {
        width_ = w;
        height_ = h;
    }
    return w == width && h == height;
}

bool ClapGui::setParent(const clap_window_t* window) {
    if (!created_ || !window || !window->api || std::strcmp(window->api, kClapWindowApiX11) != 0 || !window->x11)
        return false;
    stopDriving();
    panel_.reset();
    EmbeddedPanel::Setup setup;
    const bool running = instance_->engineRunning();
    setup.engine = running ? instance_ : nullptr;
    setup.missing = running ? "" : "The plug-in's engine did not start: see the host's log.";
    setup.parent = static_cast<uintptr_t>(window->x11);
    setup.scale = scale_;
    setup.width = static_cast<int>(width_);
    setup.height = static_cast<int>(height_);
    std::string error;
    panel_ = EmbeddedPanel::open(std::move(setup), &error);
    if (!panel_) {
        platform::log(platform::LogLevel::Error, "corvan.clap: %s\n", error.c_str());
        return false;
    }
    // Driven by the host where it can: its timer for frames, its watch for input.
    if (timers_ && timers_->register_timer && timers_->register_timer(host_, kTimerMs, &timer_)) {
        const int fd = panel_->fileDescriptor();
        if (fds_ && fds_->register_fd && fd >= 0 && fds_->register_fd(host_, fd, kClapPosixFdRead | kClapPosixFdError))
            fd_ = fd;
    } else {
        timer_ = kClapInvalidId;
        ClapInstance* instance = instance_;
        panel_->startOwnLoop(kOwnLoopMs, [instance] { instance->idle(); });
    }
    return true;
}

bool ClapGui::show() { return panel_ && panel_->show() == 0; }

bool ClapGui::hide() { return panel_ && panel_->hide() == 0; }

void ClapGui::onTimer(clap_id timer) {
    if (timer == timer_) tick();
}

void ClapGui::onFd(int fd, uint32_t) {
    if (fd == fd_) tick();
}

void ClapGui::tick() {
    if (!panel_) return;
    if (panel_->idle() != 0) {
        // The host's window went away under the panel: nothing more to drive.
        stopDriving();
        return;
    }
    instance_->idle();
}

}  // namespace corvan::clap
