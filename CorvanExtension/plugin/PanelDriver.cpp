// SPDX-License-Identifier: GPL-3.0-or-later
#include "PanelDriver.h"

#include <cmath>

#include "EmbeddedPanel.h"
#include "HostLog.h"
#include "PanelEngine.h"
#include "PanelView.h"

namespace corvan::plugin {

using corvan::lv2::EmbeddedPanel;
using corvan::lv2::Lv2PanelView;

namespace {

// About 30 passes a second on the host's timer (input reaches the panel at once through the
// host's watch on the X connection); a little quicker on a thread of the panel's own.
constexpr uint32_t kTimerMs = 33;
constexpr int kOwnLoopMs = 16;

}  // namespace

PanelDriver::PanelDriver(std::function<void()> afterPass) : afterPass_(std::move(afterPass)) { preferSize(); }

PanelDriver::~PanelDriver() { close(); }

void PanelDriver::preferSize() {
    width_ = static_cast<uint32_t>(std::lround(Lv2PanelView::kPreferredWidth * scale_));
    height_ = static_cast<uint32_t>(std::lround(Lv2PanelView::kPreferredHeight * scale_));
    EmbeddedPanel::clampSize(scale_, &width_, &height_);
}

bool PanelDriver::setScale(double scale) {
    // NaN would pass both comparisons, hence the separate test for finite values.
    if (!std::isfinite(scale) || scale < 0.5 || scale > 4.0) return false;
    // Taken before `scale_` is overwritten. From 1.0 to 1.5 the ratio is 1.5, and a stored width
    // of 800 pixels becomes 1200 before clamping.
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

// While a panel is open its own size counts; the stored one may lag behind, as after setScale(),
// until close() copies it back.
uint32_t PanelDriver::width() const { return panel_ ? static_cast<uint32_t>(panel_->width()) : width_; }
uint32_t PanelDriver::height() const { return panel_ ? static_cast<uint32_t>(panel_->height()) : height_; }

void PanelDriver::clamp(uint32_t* width, uint32_t* height) const { EmbeddedPanel::clampSize(scale_, width, height); }

void PanelDriver::resize(uint32_t width, uint32_t height) {
    clamp(&width, &height);
    width_ = width;
    height_ = height;
    if (panel_) panel_->resize(static_cast<int>(width), static_cast<int>(height));
}

bool PanelDriver::open(corvan::lv2::PanelEngine* engine, uintptr_t parent, PanelHostLoop* loop) {
    // Besides ending the earlier panel and its timer or thread, this stores that panel's last
    // size, which the setup below then opens with.
    close();
    EmbeddedPanel::Setup setup;
    // A null engine and a stopped one are treated alike: the panel still opens, showing the
    // message, and the call can return true.
    setup.engine = engine && engine->engineRunning() ? engine : nullptr;
    setup.missing = setup.engine ? "" : "The plug-in's engine did not start: see the host's log.";
    setup.parent = parent;
    setup.scale = scale_;
    setup.width = static_cast<int>(width_);
    setup.height = static_cast<int>(height_);
    std::string error;
    panel_ = EmbeddedPanel::open(std::move(setup), &error);
    if (!panel_) {
        logf(platform::LogLevel::Error, "%s\n", error.c_str());
        return false;
    }
    // Driven by the host where it can: its timer for frames, its watch for input.
    loop_ = loop;
    // The timer decides who drives. Without one the watch is not even asked for and the panel's
    // own thread takes over; with one, a refused watch is fine, as the timer's ticks pump the
    // events too.
    if (loop_ && loop_->startTimer(kTimerMs)) {
        timerOn_ = true;
        const int fd = panel_->fileDescriptor();
        watching_ = fd >= 0 && loop_->watch(fd);
    } else {
        // The thread gets its own copy of the callback, so the lambda does not reach into this
        // object. Here the callback runs on that thread, not through tick().
        std::function<void()> afterPass = afterPass_;
        panel_->startOwnLoop(kOwnLoopMs, [afterPass] {
            if (afterPass) afterPass();
        });
    }
    return true;
}

// May run twice, as when tick() finds the window gone and close() follows: the cleared flags keep
// the host's timer and watch from being stopped again.
void PanelDriver::stopDriving() {
    if (loop_) {
        if (timerOn_) loop_->stopTimer();
        if (watching_) loop_->unwatch();
    }
    timerOn_ = watching_ = false;
    if (panel_) panel_->stopOwnLoop();
}

void PanelDriver::close() {
    // Must come before `loop_` is cleared, since stopping the timer and the watch goes through it,
    // and before the panel they drive is deleted.
    stopDriving();
    loop_ = nullptr;
    if (panel_) {
        width_ = static_cast<uint32_t>(panel_->width());
        height_ = static_cast<uint32_t>(panel_->height());
    }
    panel_.reset();
}

bool PanelDriver::show() { return panel_ && panel_->show() == 0; }
bool PanelDriver::hide() { return panel_ && panel_->hide() == 0; }

void PanelDriver::tick() {
    if (!panel_) return;
    // Only the driving stops here. The panel object stays, so isOpen() remains true until close(),
    // and the after-pass is skipped.
    if (panel_->idle() != 0) {
        // The host's window went away under the panel: nothing more to drive.
        stopDriving();
        return;
    }
    if (afterPass_) afterPass_();
}

}  // namespace corvan::plugin
