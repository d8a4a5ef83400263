// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// How a host drives the embedded panel, for every format whose host hands the plug-in an X11
// window to embed it in (CLAP's gui, VST3's editor view): the panel's size before and after it
// opens (in device pixels, kept in points when the scale changes), opening it on an instance's
// engine, and its work on the host's main thread (X events, new frames, then the instance's own
// after-pass, such as reporting the panel's edits). That work runs on the host's timer and its
// watch on the X connection where the host offers them (PanelHostLoop), else on a thread of the
// panel's own. The format's glue translates its ABI's calls to these. Host's main thread.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "PluginMainThread.h"

namespace corvan::lv2 {
class EmbeddedPanel;
class PanelEngine;
}  // namespace corvan::lv2

namespace corvan::plugin {

// The host's facilities for the panel's work, as a format offers them; each answers false where
// the host has none. The glue calls PanelDriver::tick() when the timer fires or the descriptor is
// readable.
class PanelHostLoop {
public:
    virtual bool startTimer(uint32_t periodMs) = 0;
    virtual void stopTimer() = 0;
    virtual bool watch(int fd) = 0;
    virtual void unwatch() = 0;

protected:
    ~PanelHostLoop() = default;
};

class PanelDriver {
public:
    // `afterPass` runs after each of the panel's passes, on whichever thread drives it.
    explicit PanelDriver(std::function<void()> afterPass);
    ~PanelDriver();
    PanelDriver(const PanelDriver&) = delete;
    PanelDriver& operator=(const PanelDriver&) = delete;

    // The preferred size at the current scale.
    void preferSize();
    // False outside 0.5 to 4; the window keeps its size in points.
    bool setScale(double scale);
    double scale() const { return scale_; }
    // The panel's size, or the size it will open with.
    uint32_t width() const;
    uint32_t height() const;
    // The nearest size within the panel's limits at the current scale.
    void clamp(uint32_t* width, uint32_t* height) const;
    // Takes the clamped size (the open panel's or the next one's).
    void resize(uint32_t width, uint32_t height);

    // Opens the panel in the X window `parent`, on `engine` where it runs (else the panel says the
    // engine did not start), driven by `loop` where it offers a timer (null: no host loop). False,
    // logged, where no panel could be made.
    bool open(corvan::lv2::PanelEngine* engine, uintptr_t parent, PanelHostLoop* loop);
    // The panel closes; its size is kept for the next one.
    void close();
    bool isOpen() const { return panel_ != nullptr; }
    bool show();
    bool hide();

    // One pass of the panel's work (the host's timer or watch).
    void tick();

private:
    void stopDriving();

    corvan::lv2::PluginMainThread::Hold mainThread_;  // while a panel may be shown
    std::function<void()> afterPass_;
    double scale_ = 1.0;
    uint32_t width_ = 0, height_ = 0;  // pixels, while no panel is open
    std::unique_ptr<corvan::lv2::EmbeddedPanel> panel_;
    PanelHostLoop* loop_ = nullptr;
    bool timerOn_ = false, watching_ = false;
};

}  // namespace corvan::plugin
