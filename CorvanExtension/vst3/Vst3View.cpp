// SPDX-License-Identifier: GPL-3.0-or-later
#include "Vst3View.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "EmbeddedPanel.h"
#include "Lv2PanelView.h"
#include "PanelEngine.h"
#include "foundation/LogSink.h"

namespace corvan::vst3 {

using namespace vst3abi;
using corvan::lv2::EmbeddedPanel;
using corvan::lv2::Lv2PanelView;

namespace {

// As the CLAP panel: about 30 passes a second on the host's timer, input at once through its
// watch on the X connection; a little quicker on a thread of the panel's own.
constexpr uint64_t kTimerMs = 33;
constexpr int kOwnLoopMs = 16;

template <class I>
tresult handOut(I* self, void** obj) {
    self->addRef();
    *obj = self;
    return kResultOk;
}

}  // namespace

Vst3View::Vst3View(FUnknown* owner, corvan::lv2::PanelEngine* engine, std::function<void()> reportEdits,
                   std::function<void()> gone)
    : owner_(owner), engine_(engine), reportEdits_(std::move(reportEdits)), gone_(std::move(gone)) {
    owner_->addRef();
    timer_.view = this;
    watch_.view = this;
    width_ = static_cast<uint32_t>(Lv2PanelView::kPreferredWidth);
    height_ = static_cast<uint32_t>(Lv2PanelView::kPreferredHeight);
    EmbeddedPanel::clampSize(scale_, &width_, &height_);
}

Vst3View::~Vst3View() {
    close();
    if (frame_) frame_->release();
    if (gone_) gone_();
    owner_->release();
}

tresult Vst3View::queryInterface(const TUID iid, void** obj) {
    if (!obj) return kInvalidArgument;
    *obj = nullptr;
    if (kFUnknownIid == iid || kIPlugViewIid == iid) return handOut(static_cast<IPlugView*>(this), obj);
    if (kIPlugViewContentScaleSupportIid == iid) return handOut(static_cast<IPlugViewContentScaleSupport*>(this), obj);
    return kNoInterface;
}

uint32_t Vst3View::addRef() { return refs_.fetch_add(1, std::memory_order_relaxed) + 1; }

uint32_t Vst3View::release() {
    const uint32_t left = refs_.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (left == 0) delete this;
    return left;
}

tresult Vst3View::Timer::queryInterface(const TUID iid, void** obj) {
    if (!obj) return kInvalidArgument;
    *obj = nullptr;
    if (kFUnknownIid == iid || Linux::kITimerHandlerIid == iid) return handOut(this, obj);
    return kNoInterface;
}

tresult Vst3View::Watch::queryInterface(const TUID iid, void** obj) {
    if (!obj) return kInvalidArgument;
    *obj = nullptr;
    if (kFUnknownIid == iid || Linux::kIEventHandlerIid == iid) return handOut(this, obj);
    return kNoInterface;
}

tresult Vst3View::isPlatformTypeSupported(FIDString type) {
    return type && std::strcmp(type, kPlatformTypeX11EmbedWindowID) == 0 ? kResultTrue : kResultFalse;
}

tresult Vst3View::attached(void* parent, FIDString type) {
    if (!parent || isPlatformTypeSupported(type) != kResultTrue) return kInvalidArgument;
    if (ownerGone_) return kResultFalse;
    close();
    EmbeddedPanel::Setup setup;
    setup.engine = engine_ && engine_->engineRunning() ? engine_ : nullptr;
    setup.missing = setup.engine ? "" : "The plug-in's engine did not start: see the host's log.";
    setup.parent = reinterpret_cast<uintptr_t>(parent);
    setup.scale = scale_;
    setup.width = static_cast<int>(width_);
    setup.height = static_cast<int>(height_);
    std::string error;
    panel_ = EmbeddedPanel::open(std::move(setup), &error);
    if (!panel_) {
        platform::log(platform::LogLevel::Error, "Corvan.vst3: %s\n", error.c_str());
        return kResultFalse;
    }
    panel_->show();
    // Driven by the host's run loop where it offers one: its timer for frames, its watch for input.
    void* loop = nullptr;
    if (frame_ && frame_->queryInterface(Linux::kIRunLoopIid.bytes, &loop) == kResultOk && loop)
        runLoop_ = static_cast<Linux::IRunLoop*>(loop);
    if (runLoop_ && runLoop_->registerTimer(&timer_, kTimerMs) == kResultOk) {
        timerOn_ = true;
        const int fd = panel_->fileDescriptor();
        if (fd >= 0 && runLoop_->registerEventHandler(&watch_, fd) == kResultOk) fd_ = fd;
    } else {
        std::function<void()> report = reportEdits_;
        panel_->startOwnLoop(kOwnLoopMs, [report] {
            if (report) report();
        });
    }
    askForSize();
    return kResultOk;
}

tresult Vst3View::removed() {
    close();
    return kResultOk;
}

void Vst3View::stopDriving() {
    if (runLoop_) {
        if (timerOn_) runLoop_->unregisterTimer(&timer_);
        if (fd_ >= 0) runLoop_->unregisterEventHandler(&watch_);
    }
    timerOn_ = false;
    fd_ = -1;
    if (panel_) panel_->stopOwnLoop();
}

void Vst3View::close() {
    stopDriving();
    if (runLoop_) runLoop_->release();
    runLoop_ = nullptr;
    if (panel_) {
        width_ = static_cast<uint32_t>(panel_->width());
        height_ = static_cast<uint32_t>(panel_->height());
    }
    panel_.reset();
}

void Vst3View::ownerGone() {
    close();
    ownerGone_ = true;
    engine_ = nullptr;
    reportEdits_ = nullptr;
    gone_ = nullptr;
}

tresult Vst3View::getSize(ViewRect* size) {
    if (!size) return kInvalidArgument;
    const int w = panel_ ? panel_->width() : static_cast<int>(width_);
    const int h = panel_ ? panel_->height() : static_cast<int>(height_);
    *size = {0, 0, w, h};
    return kResultOk;
}

tresult Vst3View::onSize(ViewRect* newSize) {
    if (!newSize) return kInvalidArgument;
    uint32_t w = static_cast<uint32_t>(std::max(0, newSize->width()));
    uint32_t h = static_cast<uint32_t>(std::max(0, newSize->height()));
    EmbeddedPanel::clampSize(scale_, &w, &h);
    width_ = w;
    height_ = h;
    if (panel_) panel_->resize(static_cast<int>(w), static_cast<int>(h));
    return kResultOk;
}

tresult Vst3View::checkSizeConstraint(ViewRect* rect) {
    if (!rect) return kInvalidArgument;
    // Any size within the panel's limits: it pans and zooms to fit, or shows the preview form.
    uint32_t w = static_cast<uint32_t>(std::max(0, rect->width()));
    uint32_t h = static_cast<uint32_t>(std::max(0, rect->height()));
    EmbeddedPanel::clampSize(scale_, &w, &h);
    rect->right = rect->left + static_cast<int32_t>(w);
    rect->bottom = rect->top + static_cast<int32_t>(h);
    return kResultTrue;
}

tresult Vst3View::setFrame(IPlugFrame* frame) {
    if (frame == frame_) return kResultOk;
    if (frame) frame->addRef();
    if (frame_) frame_->release();
    frame_ = frame;
    return kResultOk;
}

tresult Vst3View::setContentScaleFactor(float factor) {
    if (!std::isfinite(factor) || factor < 0.5f || factor > 4.0f) return kResultFalse;
    // The window keeps its size in points.
    const double ratio = factor / scale_;
    scale_ = factor;
    if (panel_) {
        panel_->setScale(scale_);
        const int w = static_cast<int>(std::lround(panel_->width() * ratio));
        const int h = static_cast<int>(std::lround(panel_->height() * ratio));
        panel_->resize(w, h);
        askForSize();
    } else {
        width_ = static_cast<uint32_t>(std::lround(width_ * ratio));
        height_ = static_cast<uint32_t>(std::lround(height_ * ratio));
        EmbeddedPanel::clampSize(scale_, &width_, &height_);
    }
    return kResultOk;
}

void Vst3View::askForSize() {
    if (!frame_ || !panel_) return;
    const int w = panel_->width(), h = panel_->height();
    if (w == static_cast<int>(width_) && h == static_cast<int>(height_)) return;
    width_ = static_cast<uint32_t>(w);
    height_ = static_cast<uint32_t>(h);
    ViewRect rect{0, 0, w, h};
    frame_->resizeView(this, &rect);
}

void Vst3View::tick() {
    if (!panel_) return;
    if (panel_->idle() != 0) {
        // The host's window went away under the panel: nothing more to drive.
        stopDriving();
        return;
    }
    if (reportEdits_) reportEdits_();
}

}  // namespace corvan::vst3
