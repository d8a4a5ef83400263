// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The progress screen of the standalone application's start. The application's interface builder
// gives, per device class, how many steps a full start takes and places a hidden progress bar in
// the view; the application calls tick() once per step. When the screen goes away it checks that
// the expected count was right and logs a warning otherwise, so a changed start sequence shows up
// in the log rather than as a bar that stops short or waits at full. Main thread only.

#include <cstdint>
#include <memory>

#include "ui/controllers/ViewController.h"
#include "ui/views/ProgressView.h"

class ZVSplashViewController : public platform::ui::ViewController {
public:
    // Picks the count of the device class and shows the bar at 0.
    void viewWillAppear(bool animated) override;
    // One step more; the bar shows the share done, full once the count is reached (at once with no
    // count).
    void tick();
    // Logs the warning when the steps differ from the count, and fills the bar.
    void viewWillDisappear(bool animated) override;

    // Steps so far.
    uint32_t progress() const { return progress_; }
    // The count in force: 0 until the screen appears on a device class that has one.
    uint32_t total() const { return total_; }
    // The bar that advances: the last hidden progress bar among the view's direct subviews.
    std::shared_ptr<platform::ui::ProgressView> progressView() const { return progressView_.lock(); }

    bool prefersStatusBarHidden() const { return true; }
    // All four edges (top, left, bottom, right) defer the system's gestures.
    unsigned preferredScreenEdgesDeferringSystemGestures() const { return 0xF; }

    // The expected step count per device class, set by the interface builder.
    uint32_t totalTicksMac() const { return ticksMac_; }
    void setTotalTicksMac(uint32_t n) { ticksMac_ = n; }
    uint32_t totalTicksiPadPro() const { return ticksPadPro_; }
    void setTotalTicksiPadPro(uint32_t n) { ticksPadPro_ = n; }
    uint32_t totalTicksiPadPro105Inch() const { return ticksPadPro105_; }
    void setTotalTicksiPadPro105Inch(uint32_t n) { ticksPadPro105_ = n; }
    uint32_t totalTicksiPadPro11Inch() const { return ticksPadPro11_; }
    void setTotalTicksiPadPro11Inch(uint32_t n) { ticksPadPro11_ = n; }
    uint32_t totalTicksiPad() const { return ticksPad_; }
    void setTotalTicksiPad(uint32_t n) { ticksPad_ = n; }
    uint32_t totalTicksiPad83Inch() const { return ticksPad83_; }
    void setTotalTicksiPad83Inch(uint32_t n) { ticksPad83_ = n; }
    uint32_t totalTicksiPad102Inch() const { return ticksPad102_; }
    void setTotalTicksiPad102Inch(uint32_t n) { ticksPad102_ = n; }
    uint32_t totalTicksiPad109Inch() const { return ticksPad109_; }
    void setTotalTicksiPad109Inch(uint32_t n) { ticksPad109_ = n; }
    uint32_t totalTicksiPhone5S() const { return ticksPhone5S_; }
    void setTotalTicksiPhone5S(uint32_t n) { ticksPhone5S_ = n; }
    uint32_t totalTicksiPhone6() const { return ticksPhone6_; }
    void setTotalTicksiPhone6(uint32_t n) { ticksPhone6_ = n; }
    uint32_t totalTicksiPhone6Plus() const { return ticksPhone6Plus_; }
    void setTotalTicksiPhone6Plus(uint32_t n) { ticksPhone6Plus_ = n; }
    uint32_t totalTicksiPhoneX() const { return ticksPhoneX_; }
    void setTotalTicksiPhoneX(uint32_t n) { ticksPhoneX_ = n; }

private:
    uint32_t total_ = 0;
    std::weak_ptr<platform::ui::ProgressView> progressView_;
    uint32_t progress_ = 0;
    uint32_t ticksMac_ = 0;
    uint32_t ticksPadPro_ = 0;
    uint32_t ticksPadPro105_ = 0;
    uint32_t ticksPadPro11_ = 0;
    uint32_t ticksPad_ = 0;
    uint32_t ticksPad83_ = 0;
    uint32_t ticksPad102_ = 0;
    uint32_t ticksPad109_ = 0;
    uint32_t ticksPhone5S_ = 0;
    uint32_t ticksPhone6_ = 0;
    uint32_t ticksPhone6Plus_ = 0;
    uint32_t ticksPhoneX_ = 0;
};
