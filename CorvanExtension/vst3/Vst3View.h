// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Corvan.vst3's editor view (IPlugView): the embedded panel every format shows, in the host's X11
// window, driven by the core's PanelDriver on the host's run loop (Linux::IRunLoop, asked of the
// frame): a timer for frames and a watch on the X connection for input. The host calls it on its
// main thread.

#include <atomic>
#include <functional>
#include <memory>

#include "PanelDriver.h"
#include "Vst3Abi.h"

namespace corvan::lv2 {
class PanelEngine;
}

namespace corvan::vst3 {

class Vst3View final : public vst3abi::IPlugView,
                       public vst3abi::IPlugViewContentScaleSupport,
                       private corvan::plugin::PanelHostLoop {
public:
    // `owner` is kept (a reference) while the view lives, and `gone` runs as it ends; `engine` is
    // null when the engine did not start (the panel says so). `reportEdits` runs after each of
    // the panel's passes.
    Vst3View(vst3abi::FUnknown* owner, corvan::lv2::PanelEngine* engine, std::function<void()> reportEdits,
             std::function<void()> gone);
    Vst3View(const Vst3View&) = delete;
    Vst3View& operator=(const Vst3View&) = delete;

    // ---- FUnknown ----
    vst3abi::tresult queryInterface(const vst3abi::TUID iid, void** obj) override;
    uint32_t addRef() override;
    uint32_t release() override;

    // ---- IPlugView ----
    vst3abi::tresult isPlatformTypeSupported(vst3abi::FIDString type) override;
    vst3abi::tresult attached(void* parent, vst3abi::FIDString type) override;
    vst3abi::tresult removed() override;
    // The panel reads the window's X events itself.
    vst3abi::tresult onWheel(float) override { return vst3abi::kResultFalse; }
    vst3abi::tresult onKeyDown(char16_t, int16_t, int16_t) override { return vst3abi::kResultFalse; }
    vst3abi::tresult onKeyUp(char16_t, int16_t, int16_t) override { return vst3abi::kResultFalse; }
    vst3abi::tresult getSize(vst3abi::ViewRect* size) override;
    vst3abi::tresult onSize(vst3abi::ViewRect* newSize) override;
    vst3abi::tresult onFocus(vst3abi::TBool) override { return vst3abi::kResultFalse; }
    vst3abi::tresult setFrame(vst3abi::IPlugFrame* frame) override;
    vst3abi::tresult canResize() override { return vst3abi::kResultTrue; }
    vst3abi::tresult checkSizeConstraint(vst3abi::ViewRect* rect) override;

    // ---- IPlugViewContentScaleSupport ----
    vst3abi::tresult setContentScaleFactor(float factor) override;

    // The owner's end (its terminate): the panel closes, the view stays an empty one.
    void ownerGone();

private:
    ~Vst3View();

    // The handlers the run loop calls: parts of the view, counted with it.
    struct Timer final : vst3abi::Linux::ITimerHandler {
        Vst3View* view;
        vst3abi::tresult queryInterface(const vst3abi::TUID iid, void** obj) override;
        uint32_t addRef() override { return view->addRef(); }
        uint32_t release() override { return view->release(); }
        void onTimer() override { view->driver_.tick(); }
    };
    struct Watch final : vst3abi::Linux::IEventHandler {
        Vst3View* view;
        vst3abi::tresult queryInterface(const vst3abi::TUID iid, void** obj) override;
        uint32_t addRef() override { return view->addRef(); }
        uint32_t release() override { return view->release(); }
        void onFDIsSet(int fd) override {
            if (fd == view->fd_) view->driver_.tick();
        }
    };

    // ---- PanelHostLoop ----
    bool startTimer(uint32_t periodMs) override;
    void stopTimer() override;
    bool watch(int fd) override;
    void unwatch() override;

    void close();
    // Tells the frame the panel's size where it is not the one the host knows.
    void askForSize();

    std::atomic<uint32_t> refs_{1};
    vst3abi::FUnknown* owner_;
    corvan::lv2::PanelEngine* engine_;
    std::function<void()> reportEdits_;
    std::function<void()> gone_;
    vst3abi::IPlugFrame* frame_ = nullptr;
    vst3abi::Linux::IRunLoop* runLoop_ = nullptr;
    Timer timer_;
    Watch watch_;
    int fd_ = -1;
    uint32_t width_ = 0, height_ = 0;  // pixels: the size the host knows
    corvan::plugin::PanelDriver driver_;
    bool ownerGone_ = false;
};

}  // namespace corvan::vst3
