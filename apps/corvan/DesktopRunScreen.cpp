// SPDX-License-Identifier: GPL-3.0-or-later
// The desktop program's main screen: built in the window, loaded behind the start-up splash,
// then shown with the file asked for and the window's input.
#include <algorithm>
#include <cstdio>
#include <thread>

#include "DesktopRun.h"
#include "FileOpening.h"
#include "InterAppPanel.h"
#include "Notifications.h"
#include "StartupSplash.h"
#include "ZVCorvanViewController.h"
#include "ZVInterfaceScaleTableViewManager.h"
#include "ZVMetalView.h"
#include "ZVPresetTableViewManager.h"
#include "ZVScreenOverlay.h"
#include "foundation/MainQueue.h"
#include "foundation/NotificationCenter.h"
#include "gpu/Image.h"
#include "ui/alert/AlertController.h"
#include "ui/canvas/Compositor.h"
#include "ui/controllers/AlertViewController.h"
#include "ui/views/Window.h"

namespace corvan {

DesktopRun::Step DesktopRun::buildMainScreen() {
    window_ = std::make_shared<platform::ui::Window>(platform::ui::Size{pointsWide_, pointsHigh_});
    screen_ = std::make_shared<ZVCorvanViewController>();
    window_->addSubview(screen_->view());
    screen_->view()->setFrame({{0, 0}, pointsWide_, pointsHigh_});
    screen_->metalView()->setFrame(CGRectMake(0, 0, pointsWide_, pointsHigh_));
    touches_->setWindow(window_.get());
    // The preset library (before the engine starts, so it takes the restored bank and preset):
    // previous and next from the toolbar and the keys, MIDI program and bank change.
    presetLibrary_ = std::make_shared<ZVPresetTableViewManager>(false);
    presetLibrary_->setPip(screen_);
    presetLibrary_->setUip(screen_);
    presetLibrary_->awakeFromNib();
    screen_->parts().presetsTable = presetLibrary_;
    // The silence warning's delays run on the program's clock: real time in a window, the frames'
    // virtual time headless (so a headless run shows the same screens however fast the machine is).
    platform::ui::TouchDriver* touches = &*touches_;
    screen_->setFeedbackClock([touches] { return static_cast<double>(touches->clock().now()) * 1e-9; });
    // The foreground time that makes the review and notification popups due runs on the same
    // clock, from the moment the screen began counting.
    screen_->setClock([touches, base = screen_->lastForegroundMoment(), origin = touches->clock().now()] {
        return base + std::chrono::duration_cast<ZVMainViewController::Clock::duration>(
                          std::chrono::nanoseconds(touches->clock().now() - origin));
    });
    // The title, no-recording and outcome dialogs of a performance video belong to the program.
    videoDialogs_.emplace(screen_);
    return {};
}

// The dimming picture over the panel behind the presets panel and the settings overlay: in the
// view before the set-up embeds them, which puts them over it.
DesktopRun::Step DesktopRun::addScreenOverlay() {
    screenOverlay_ = std::make_shared<ZVScreenOverlay>(platform::ui::Rect{{0, 0}, pointsWide_, pointsHigh_});
    screenOverlay_->awakeFromNib();
    screenOverlay_->setWip(screen_);
    screenOverlay_->setOverlayLeading(0);
    screenOverlay_->setOverlayWidth(pointsWide_);
    screenOverlay_->setOverlayHeight(pointsHigh_);
    screenOverlay_->setHidden(true);
    screen_->view()->addSubview(screenOverlay_);
    screen_->parts().screenOverlay = screenOverlay_;
    return {};
}

// The splash counts the widgets the panel configures while it loads (on the Metal lifecycle
// queue: the count reaches the bar on the main thread).
DesktopRun::Step DesktopRun::startSplash() {
    splash_ = makeStartupSplash(pointsWide_, pointsHigh_);
    splash_->viewWillAppear(false);
    showSplash();
    tickToken_ = screen_->notificationCenter()->addObserver(
        ZVTickNotification, [this](const platform::Notification&) { startupSteps_.fetch_add(1); });
    return {};
}

void DesktopRun::showSplash() {
    if (!shown_.window) return;
    if (auto image = platform::ui::renderView(*splash_->view(), scale_)) {
        platform::gpu::flattenOntoBlack(*image);
        shown_.presenter->present(*image);
    }
}

void DesktopRun::advanceSplash() {
    for (uint32_t shown = splash_->progress(), now = startupSteps_.load(); shown < now; ++shown) splash_->tick();
}

// The panel's views and its Metal side, built while the window shows the splash.
DesktopRun::Step DesktopRun::loadPanel() {
    screen_->activateViewController();
    mainQueue_->runUntilIdle();
    screen_->setupViewControllerMetal();
    if (shown_.window) {
        // The window shows the splash until the panel's Metal side is built. Only the splash is
        // drawn meanwhile (the panel's views are being built on the other thread); the window's
        // events wait in SDL's queue for the frame loop.
        std::atomic<bool> loaded{false};
        std::thread waiter([&] {
            screen_->drainMetalQueue();
            loaded.store(true);
        });
        while (!loaded.load() && !quitRequested()) {
            SDL_PumpEvents();
            advanceSplash();
            showSplash();
            std::this_thread::sleep_for(std::chrono::milliseconds(1000 / std::max(1, refreshRate_)));
        }
        waiter.join();
    } else {
        screen_->drainMetalQueue();
    }
    // The panel's resources are in: the splash goes (what the restored patch adds next, cables
    // and all, varies with the patch and is no step of the start).
    screen_->notificationCenter()->removeObserver(tickToken_);
    advanceSplash();
    splash_->viewWillDisappear(false);
    if (options_.verbose)
        std::fprintf(stderr, "corvan: the panel loaded in %u steps (the splash expects %u)\n", splash_->progress(),
                     splash_->total());
    splash_.reset();
    mainQueue_->runUntilIdle();
    return {};
}

// The panel up: the sound system's panel, the power state, the keys, the file of the command line
// and the title.
DesktopRun::Step DesktopRun::showPanel() {
    playing_ = api_;
    followSoundSystem();
    // The frame loop starts now: a slow start may have outlasted the watch begun with the window.
    if (shown_.window && !options_.sizeGiven) watchFrameFor(3);
    screen_->redoSubviewsLayout();
    usage_->enteredForeground();
    power_.emplace(systemRoot());
    pollPower();
    // Keys go to the main screen first (note keys, key commands).
    screen_->becomeFirstResponder();
    // FILE of the command line, once the panel is up and before the title says what plays.
    if (!options_.openFile.empty()) {
        openFileAtStart(options_.openFile, screen_);
        mainQueue_->runUntilIdle();
    }
    showSoundNotice();
    updateTitle();
    std::fprintf(stderr, "corvan: playing '%s'\n", title_.c_str());
    return {};
}

// The window's mouse, wheel, touch and keys; the window's place noted; the scale setting followed.
DesktopRun::Step DesktopRun::takeInput() {
#ifdef CORVAN_HAVE_SDL_INPUT
    if (shown_.window) {
        input_ = std::make_unique<SdlInput>(*window_, *touches_, keys_);
        input_->setPointScale(1.0 / zoom_);  // SDL's mouse and wheel coordinates are window units
    }
#endif
    noteWindow();
    tokens_.push_back(centre_->addObserver(ZVInterfaceScaleChangedNotification,
                                           [this](const platform::Notification&) { scaleChosen_ = true; }));
    return {};
}

// Why the sound did not start as chosen, in the window (not only on stderr, which a program
// started from the menu never shows).
void DesktopRun::showSoundNotice() {
    // stderr has said it already, on the lines of the sound device.
    if (soundNoticeText_.empty()) return;
    // The settings page was built before the sound started: it reads the sound system again.
    platform::NotificationCenter::defaultCenter().post(ZVRefreshAudioDevicesNotification);
    auto alert = std::make_shared<platform::ui::AlertController>(soundNoticeTitle_, soundNoticeText_);
    alert->addAction({"Ok", platform::ui::AlertActionStyle::cancel, {}});
    if (!screen_->presentViewController(std::make_shared<platform::ui::AlertViewController>(alert), true))
        std::fprintf(stderr, "corvan: the dialog \"%s\" could not be shown\n", soundNoticeTitle_.c_str());
}

}  // namespace corvan
