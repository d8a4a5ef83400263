// SPDX-License-Identifier: GPL-3.0-or-later
#include "Vst3View.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "PanelEngine.h"

namespace corvan::vst3 {

using namespace vst3abi;

namespace {

// The reference is added before the pointer goes out, since the caller of queryInterface owns one
// and will release it. For the timer and the watch that count is the view's own.
template <class I>
tresult handOut(I* self, void** obj) {
    self->addRef();
    *obj = self;
    return kResultOk;
}

}  // namespace

Vst3View::Vst3View(FUnknown* owner, corvan::lv2::PanelEngine* engine, std::function<void()> reportEdits,
                   std::function<void()> gone)
    : owner_(owner), engine_(engine), reportEdits_(std::move(reportEdits)), gone_(std::move(gone)), driver_([this] {
          if (reportEdits_) reportEdits_();
      }) {
    // Balanced by the last line of the destructor, so the owner outlasts the view.
    owner_->addRef();
    timer_.view = this;
    watch_.view = this;
    width_ = driver_.width();
    height_ = driver_.height();
}

Vst3View::~Vst3View() {
    // The panel closes while the frame and the owner are still held. The owner's reference goes
    // last because dropping it may end the owner, which gone_ may still reach.
    close();
    if (frame_) frame_->release();
    if (gone_) gone_();
    owner_->release();
}

tresult Vst3View::queryInterface(const TUID iid, void** obj) {
    if (!obj) return kInvalidArgument;
    *obj = nullptr;
    // FUnknown is answered through the IPlugView base, so both ids give the same pointer.
    if (kFUnknownIid == iid || kIPlugViewIid == iid) return handOut(static_cast<IPlugView*>(this), obj);
    if (kIPlugViewContentScaleSupportIid == iid) return handOut(static_cast<IPlugViewContentScaleSupport*>(this), obj);
    return kNoInterface;
}

uint32_t Vst3View::addRef() { return refs_.fetch_add(1, std::memory_order_relaxed) + 1; }

uint32_t Vst3View::release() {
    // fetch_sub returns the count before the subtraction. It is kept in a local because refs_ is
    // gone after the delete.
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
    // A second attach without removed() between starts from a closed panel and gives back the
    // earlier run loop.
    close();
    void* loop = nullptr;
    // The reference this query returns is kept in runLoop_ until close(). Without a frame or a run
    // loop, startTimer() and watch() answer false.
    if (frame_ && frame_->queryInterface(Linux::kIRunLoopIid.bytes, &loop) == kResultOk && loop)
        runLoop_ = static_cast<Linux::IRunLoop*>(loop);
    if (!driver_.open(engine_, reinterpret_cast<uintptr_t>(parent), this)) {
        close();
        return kResultFalse;
    }
    driver_.show();
    askForSize();
    return kResultOk;
}

tresult Vst3View::removed() {
    close();
    return kResultOk;
}

bool Vst3View::startTimer(uint32_t periodMs) {
    return runLoop_ && runLoop_->registerTimer(&timer_, periodMs) == kResultOk;
}

void Vst3View::stopTimer() {
    if (runLoop_) runLoop_->unregisterTimer(&timer_);
}

bool Vst3View::watch(int fd) {
    if (!runLoop_ || runLoop_->registerEventHandler(&watch_, fd) != kResultOk) return false;
    // Set once the registration has succeeded; Watch::onFDIsSet() ignores any other descriptor.
    fd_ = fd;
    return true;
}

void Vst3View::unwatch() {
    if (runLoop_) runLoop_->unregisterEventHandler(&watch_);
    fd_ = -1;
}

void Vst3View::close() {
    // The driver closes first, so that a stopTimer() or unwatch() it makes still finds the run
    // loop to unregister from.
    driver_.close();
    if (runLoop_) runLoop_->release();
    runLoop_ = nullptr;
    width_ = driver_.width();
    height_ = driver_.height();
}

void Vst3View::ownerGone() {
    close();
    // From here attached() refuses. The callbacks are cleared so that a view the host still holds
    // does not call back into a terminated owner; its reference stays until the destructor.
    ownerGone_ = true;
    engine_ = nullptr;
    reportEdits_ = nullptr;
    gone_ = nullptr;
}

tresult Vst3View::getSize(ViewRect* size) {
    if (!size) return kInvalidArgument;
    *size = {0, 0, static_cast<int>(driver_.width()), static_cast<int>(driver_.height())};
    return kResultOk;
}

tresult Vst3View::onSize(ViewRect* newSize) {
    if (!newSize) return kInvalidArgument;
    // A negative extent becomes 0 before the cast, as -1 would turn into 4294967295.
    driver_.resize(static_cast<uint32_t>(std::max(0, newSize->width())),
                   static_cast<uint32_t>(std::max(0, newSize->height())));
    width_ = driver_.width();
    height_ = driver_.height();
    return kResultOk;
}

tresult Vst3View::checkSizeConstraint(ViewRect* rect) {
    if (!rect) return kInvalidArgument;
    // Any size within the panel's limits: it pans and zooms to fit, or shows the preview form.
    uint32_t w = static_cast<uint32_t>(std::max(0, rect->width()));
    uint32_t h = static_cast<uint32_t>(std::max(0, rect->height()));
    driver_.clamp(&w, &h);
    // The left and top edges stay; the clamped size moves the other two.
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
    if (!driver_.setScale(factor)) return kResultFalse;
    // An open panel asks its frame for the new size. A closed one just records it.
    if (driver_.isOpen()) {
        askForSize();
    } else {
        width_ = driver_.width();
        height_ = driver_.height();
    }
    return kResultOk;
}

void Vst3View::askForSize() {
    if (!frame_ || !driver_.isOpen()) return;
    const uint32_t w = driver_.width(), h = driver_.height();
    if (w == width_ && h == height_) return;
    // Recorded before the call, so an onSize() or askForSize() made from inside resizeView()
    // already finds the new size here.
    width_ = w;
    height_ = h;
    ViewRect rect{0, 0, static_cast<int32_t>(w), static_cast<int32_t>(h)};
    frame_->resizeView(this, &rect);
}

}  // namespace corvan::vst3
