// SPDX-License-Identifier: GPL-3.0-or-later
#include "ClapGui.h"

#include <cstring>

#include "ClapInstance.h"

namespace corvan::clap {

// Fits the CLAP panel calls onto a PanelDriver: create and destroy mark whether a panel exists,
// the size calls pass through the driver, and setParent opens it in the host's window with this
// object as its host loop. startTimer and watch register with the host, whose callbacks come back
// to the driver as ticks. The host must call create before size, setSize or setParent, which
// otherwise return false.
ClapGui::ClapGui(const ClapHost& host, ClapInstance* instance)
    : host_(host), instance_(instance), driver_([instance] { instance->idle(); }) {}

ClapGui::~ClapGui() { destroy(); }

bool ClapGui::apiSupported(const char* api, bool floating) {
    return api && std::strcmp(api, kClapWindowApiX11) == 0 && !floating;
}

bool ClapGui::create(const char* api, bool floating) {
    if (!apiSupported(api, floating)) return false;
    // A second create without a destroy between them closes the earlier panel first.
    destroy();
    created_ = true;
    driver_.preferSize();
    return true;
}

void ClapGui::destroy() {
    driver_.close();
    created_ = false;
}

bool ClapGui::size(uint32_t* width, uint32_t* height) const {
    if (!created_ || !width || !height) return false;
    *width = driver_.width();
    *height = driver_.height();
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
    driver_.clamp(width, height);
    return true;
}

bool ClapGui::setSize(uint32_t width, uint32_t height) {
    if (!created_) return false;
    uint32_t w = width, h = height;
    driver_.clamp(&w, &h);
    driver_.resize(w, h);
    // The clamped size is applied even when it differs from the request; false then tells the host
    // that it did not get what it asked for.
    return w == width && h == height;
}

bool ClapGui::setParent(const clap_window_t* window) {
    if (!created_ || !window || !window->api || std::strcmp(window->api, kClapWindowApiX11) != 0 || !window->x11)
        return false;
    return driver_.open(instance_, static_cast<uintptr_t>(window->x11), this);
}

bool ClapGui::startTimer(uint32_t periodMs) {
    if (!host_.timers || !host_.timers->register_timer) return false;
    if (host_.timers->register_timer(host_.host, periodMs, &timer_)) return true;
    // A refused registration may still have written an id, and stopTimer would then unregister a
    // timer that was not granted.
    timer_ = kClapInvalidId;
    return false;
}

void ClapGui::stopTimer() {
    if (timer_ != kClapInvalidId && host_.timers->unregister_timer) host_.timers->unregister_timer(host_.host, timer_);
    timer_ = kClapInvalidId;
}

bool ClapGui::watch(int fd) {
    if (!host_.fds || !host_.fds->register_fd ||
        !host_.fds->register_fd(host_.host, fd, kClapPosixFdRead | kClapPosixFdError))
        return false;
    fd_ = fd;
    return true;
}

void ClapGui::unwatch() {
    if (fd_ >= 0 && host_.fds->unregister_fd) host_.fds->unregister_fd(host_.host, fd_);
    fd_ = -1;
}

void ClapGui::onTimer(clap_id timer) {
    // Ticks for an id other than the registered one, or after stopTimer, are ignored.
    if (timer_ != kClapInvalidId && timer == timer_) driver_.tick();
}

void ClapGui::onFd(int fd, uint32_t) {
    if (fd_ >= 0 && fd == fd_) driver_.tick();
}

}  // namespace corvan::clap
