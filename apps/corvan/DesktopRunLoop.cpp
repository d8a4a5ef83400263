// SPDX-License-Identifier: GPL-3.0-or-later
// The desktop program's frame loops: headless, a fixed number of frames on the virtual clock (with
// the scripted clicks and the screenshot); in a window, events and frames until it closes. The
// shell's display link draws the panel; the window shows the composition.
#include <algorithm>
#include <cstdio>
#include <thread>

#include "DesktopRun.h"
#include "FileOpening.h"
#include "InterAppPanel.h"
#include "Notifications.h"
#include "NsmSession.h"
#include "ZVCorvanViewController.h"
#include "foundation/DisplayLink.h"
#include "foundation/MainQueue.h"
#include "gpu/Image.h"
#include "ui/views/Window.h"

namespace corvan {

bool DesktopRun::playFrames() {
    std::fprintf(stderr, "corvan: running\n");
    // The screens attach what waits for a running program (the tempo control: the shared session).
    centre_->post(ZVAppFullyRunning);
    if (!options_.headless) {
        playInWindow();
        return true;
    }
    playHeadless();
    return writeScreenshot();
}

// Without a device (the `none` sink) the frames run on the virtual clock, as fast as they draw;
// with one, at the display's rate in real time.
void DesktopRun::playHeadless() {
    const double period = 1.0 / refreshRate_;
    const bool virtualClock = api_ == SoundDeviceStandalone::Api::None;
    auto next = std::chrono::steady_clock::now();
    const std::vector<int> clickFrames = corvan::clickFrames(options_);
    size_t nextClick = 0;
    for (int frame = 0; frame < options_.frames && !quitRequested(); ++frame) {
        for (; nextClick < clickFrames.size() && clickFrames[nextClick] <= frame; ++nextClick) click(nextClick);
        if (virtualClock) {
            touches_->clock().advanceSeconds(period);
        } else {
            next += std::chrono::nanoseconds(static_cast<int64_t>(period * 1e9));
            std::this_thread::sleep_until(next);
            followRealTime();
            device_->poll();
            followSoundSystem();
            if (interApp_) interApp_->refresh();
        }
        pollPower();
        if (session_) session_->poll();
        mainQueue_->runUntilIdle();
        if (scaleChosen_) applyScaleSetting();
        screen_->layoutViewIfNeeded();  // the run loop's layout pass, as in the window's loop
        if (sink_) sink_->pull(period);
    }
}

// The command line's click `index` (--click, --hover, --right-click), in window units.
void DesktopRun::click(size_t index) {
    const auto [x, y] = options_.clicks[index];
    const platform::ui::Point at{x / zoom_, y / zoom_};
    switch (index < options_.clickKinds.size() ? options_.clickKinds[index] : AppOptions::ClickKind::tap) {
        case AppOptions::ClickKind::tap: touches_->tap({at}); break;
        // The pointer stays where it rests until the next click moves it.
        case AppOptions::ClickKind::hover: touches_->hover(at); break;
        case AppOptions::ClickKind::rightClick: touches_->secondaryClick(at); break;
    }
}

// False when --screenshot was given and could not be written.
bool DesktopRun::writeScreenshot() {
    if (options_.screenshot.empty()) return true;
    auto image = platform::ui::renderView(*window_, scale_);
    if (image) platform::gpu::flattenOntoBlack(*image);
    // The file layer has said why on the line before.
    if (!image || !platform::gpu::writePNG(options_.screenshot, *image)) {
        std::fprintf(stderr, "corvan: cannot write the screenshot '%s'\n", options_.screenshot.c_str());
        return false;
    }
    std::fprintf(stderr, "corvan: screenshot %ux%u written to '%s'\n", image->width, image->height,
                 options_.screenshot.c_str());
    return true;
}

// After half a second of display-link frames that changed nothing on the screen the loop looks at
// the panel ten times a second only (the engine's lights and values still show within a tenth of
// a second, and at full rate from then on); any input event wakes it at once.
constexpr int kQuietFrames = 30;
constexpr int kQuietWaitMs = 100;

void DesktopRun::playInWindow() {
    WindowLoop loop;
    loop.lastPull = std::chrono::steady_clock::now();
    while (loop.open && !quitRequested()) {
        SDL_Event event;
        const int waitMs = eventWaitMs(loop);
        if (waitMs > 0 ? SDL_WaitEventTimeout(&event, waitMs) : SDL_PollEvent(&event)) {
            loop.quietFrames = 0;
            do handleEvent(event, loop);
            while (SDL_PollEvent(&event));
        }
        followRealTime();
        pollPower();
#ifdef CORVAN_HAVE_SDL_INPUT
        // The clock moved above; this ends idle wheel scrolls and pinches and follows the text focus.
        if (input_) input_->advance(0);
#endif
        if (session_) session_->poll();
        takeInstanceRequests();
        mainQueue_->runUntilIdle();
        if (scaleChosen_) {
            applyScaleSetting();
            loop.exposed = true;
        }
        updateTitle();
        storeWindow(false);
        // The run loop's layout pass: controllers whose views changed size lay them out (a strip
        // sizes its drawing view to its container) before the next frame draws.
        screen_->layoutViewIfNeeded();
        const auto now = std::chrono::steady_clock::now();
        if (sink_) sink_->pull(std::chrono::duration<double>(now - loop.lastPull).count());
        loop.lastPull = now;
        // A new frame of the display link: show it.
        const auto& link = screen_->displayLink();
        const double stamp = link ? link->timestamp() : 0;
        // A signal that came while the frame was drawn ends the loop before the composition.
        if (quitRequested()) break;
        if (lifecycle_.inBackground()) {
            device_->poll();
            continue;
        }
        if (stamp != loop.lastFrame || loop.exposed) showFrame(stamp, loop);
    }
}

// How long to sleep for an event: until the main queue's next timer (the display link's next
// frame, an animation step); in the background only the sound (the sink, the device's health) and
// the power state need the loop, and never more than 50 ms pass without a look at them. Moves the
// program's clock to real time first.
int DesktopRun::eventWaitMs(const WindowLoop& loop) {
    int waitMs = 50;
    if (lifecycle_.inBackground()) return waitMs;
    followRealTime();
    const uint64_t due = mainQueue_->nextTimerDeadline(), now = touches_->clock().now();
    if (due != 0) waitMs = due <= now ? 0 : static_cast<int>(std::min<uint64_t>(50, (due - now + 999999) / 1000000));
    if (loop.quietFrames >= kQuietFrames) waitMs = std::max(waitMs, kQuietWaitMs);
    return waitMs;
}

void DesktopRun::handleEvent(const SDL_Event& event, WindowLoop& loop) {
    // Events of a window made and dropped while choosing how to draw are not this one's.
    if (event.type == SDL_WINDOWEVENT && event.window.windowID != SDL_GetWindowID(shown_.window)) return;
    if (event.type == SDL_QUIT) {
        loop.open = false;
    } else if (event.type == instanceEvent_) {
        // Only a wake-up: the requests are taken after the events.
    } else if (event.type == SDL_WINDOWEVENT && handleWindowEvent(event.window, loop)) {
    }
#ifdef CORVAN_HAVE_SDL_INPUT
    else if (input_) {
        input_->handleEvent(event);
    }
#endif
}

// False for the window's events the program leaves to the input (focus, the pointer entering).
bool DesktopRun::handleWindowEvent(const SDL_WindowEvent& event, WindowLoop& loop) {
    switch (event.event) {
        case SDL_WINDOWEVENT_CLOSE:
            if (session_ && session_->hidesOnClose())
                session_->windowClosed();
            else
                loop.open = false;
            return true;
        case SDL_WINDOWEVENT_EXPOSED: loop.exposed = true; return true;
        case SDL_WINDOWEVENT_MINIMIZED:
        case SDL_WINDOWEVENT_HIDDEN:
            // Drawing pauses and the panel lets its drawables go; the sound goes on.
            if (lifecycle_.enterBackground()) {
                usage_->enteredBackground();
                // Said as the screen is: the pause is the screen's answer to the notification.
                if (options_.verbose)
                    std::fprintf(stderr,
                                 "corvan: in the background: drawing %s, preferences saved, the sound goes on\n",
                                 screen_->isPaused() ? "paused" : "NOT paused");
            }
            return true;
        case SDL_WINDOWEVENT_RESTORED:
        case SDL_WINDOWEVENT_SHOWN:
            noteWindow();
            if (lifecycle_.enterForeground()) {
                usage_->enteredForeground();
                loop.exposed = true;
                if (options_.verbose)
                    std::fprintf(stderr, "corvan: in the foreground: drawing %s\n",
                                 screen_->isPaused() ? "STILL paused" : "again");
            }
            return true;
        case SDL_WINDOWEVENT_SIZE_CHANGED:
        case SDL_WINDOWEVENT_DISPLAY_CHANGED: {
            int w = 0, h = 0, pw = 0, ph = 0;
            SDL_GetWindowSize(shown_.window, &w, &h);
            SDL_GetWindowSizeInPixels(shown_.window, &pw, &ph);
            if (w > 0 && h > 0) {
                relayout(w, h, pw > 0 ? static_cast<double>(pw) / w : 1.0);
                loop.exposed = true;
            }
            noteWindow();
            return true;
        }
        case SDL_WINDOWEVENT_MOVED:
        case SDL_WINDOWEVENT_MAXIMIZED: noteWindow(); return true;
        default: return false;
    }
}

// Programs started again on this data folder: the window shows, and opens the file handed over.
void DesktopRun::takeInstanceRequests() {
    if (!instance_.listener) return;
    for (const InstanceRequest& request : instance_.listener->take()) {
        if (SDL_GetWindowFlags(shown_.window) & SDL_WINDOW_MINIMIZED) SDL_RestoreWindow(shown_.window);
        SDL_ShowWindow(shown_.window);
        SDL_RaiseWindow(shown_.window);
        if (request.raise) {
            std::fprintf(stderr, "corvan: started again on this data folder: raised the window\n");
        } else {
            std::fprintf(stderr, "corvan: started again on this data folder with '%s'\n", request.path.c_str());
            openFileAtStart(request.path, screen_);
        }
    }
}

// The device's health and the sound system followed, and the window's picture shown again only
// when it changed or the window lost it.
void DesktopRun::showFrame(double stamp, WindowLoop& loop) {
    loop.lastFrame = stamp;
    keepFrameOnScreen();
    device_->poll();
    followSoundSystem();
    if (interApp_) interApp_->refresh();
    const bool force = loop.exposed;
    loop.exposed = false;
    const bool changed = loop.picture.update(*window_, scale_, force);
    loop.quietFrames = changed ? 0 : std::min(loop.quietFrames + 1, kQuietFrames);
    if (changed || force)
        if (const uint32_t* pixels = loop.picture.pixels())
            shown_.presenter->presentPremultiplied(pixels, loop.picture.width(), loop.picture.height(),
                                                   loop.picture.stride());
}

}  // namespace corvan
