// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// One run of the desktop program, from the options to "bye", as a sequence of named steps:
// storage, the window (or none), the audio device and MIDI, the main screen and its engine, the
// frame loop, and the shutdown that saves and takes everything down in order.
//
// Its members are declared in the order the run makes them: what the shutdown does not take down
// itself goes in the reverse order, as the locals of one long function would (the session last,
// the touch driver after the engine, the engine after the screen).

#include <SDL.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "AppLifecycle.h"
#include "AppOptions.h"
#include "InterfaceScale.h"
#include "SavedWindow.h"
#include "SingleInstance.h"
#include "SinkDrain.h"
#include "SoundDeviceStandalone.h"
#include "StandaloneVideoDialogs.h"
#include "StopSignals.h"
#include "UsageEvents.h"
#include "WindowPlacement.h"
#include "WindowPresenter.h"
#include "foundation/NotificationCenter.h"
#include "foundation/StorageRoots.h"
#include "ui/canvas/Compositor.h"
#include "ui/gestures/TouchDriver.h"
#include "ui/keys/KeyboardDriver.h"

#if __has_include("SdlInput.h")
#include "SdlInput.h"
#define CORVAN_HAVE_SDL_INPUT 1
#endif

class StandaloneEngine;
class ZVCorvanViewController;
class ZVPresetTableViewManager;
class ZVScreenOverlay;
class ZVSplashViewController;

namespace platform {
class AudioFile;
class MainQueue;
class UserDefaults;
namespace gpu {
class Device;
}
namespace ui {
class Window;
}
}  // namespace platform

namespace corvan {

class InterAppLink;
class InterAppPanel;
class NsmSession;

class DesktopRun {
public:
    DesktopRun(const AppOptions& options, const std::string& executable);
    ~DesktopRun();
    DesktopRun(const DesktopRun&) = delete;
    DesktopRun& operator=(const DesktopRun&) = delete;

    // The process's exit status: 0; 1 when it cannot start, a save or the screenshot failed;
    // 128 plus the signal that stopped it while it waited for its session manager; or what the
    // program already running on the data folder answered.
    int run();

private:
    // A step that ends the run answers its exit status.
    using Step = std::optional<int>;

    // Set by SIGINT and SIGTERM; the frame loop sees it within a frame and shuts down in order
    // (StopSignals.h ends a program that is busy elsewhere, a long load, at once).
    static bool quitRequested() { return stop::requested() != 0; }

    // ---- the start, storage, sound and engine (DesktopRun.cpp)
    Step checkScreenshotFolder();
    Step chooseDataFolder();
    Step joinSession(const char* url);
    Step openStorage();
    Step startAudio();
    Step findMidi();
    Step startEngine();
    void reportMidi();
    void fallBackFromSilentAudio();
    void showSoundNotice();
    Step followSettings();
    void applyLinkSession(bool on);
    void followSoundSystem();
    void pollPower();
    Step startSound();
    Step tellSessionStarted();

    // ---- the window, or none, and its scale (DesktopRunWindow.cpp)
    Step openWindow();
    Step startVideo();
    WindowRect placeWindow(bool* maximize);
    Step makeWindow(const WindowRect& place, bool maximize);
    void drawHeadless();
    Step installScreen();
    void followRealTime();
    InterfaceScale relayout(double unitsW, double unitsH, double systemScale);
    void applyScaleSetting();
    void growWindowForScale(double zoom, int* w, int* h);
    // The window with the window manager's frame kept inside the work area, for a while after the
    // program placed or resized it (the frame is known only once the window manager framed it).
    void keepFrameOnScreen();
    void setWindowIcon();
    void watchFrameFor(double seconds);
    void noteWindow();
    void storeWindow(bool now);
    void updateTitle();

    // ---- the main screen, its loading and its input (DesktopRunScreen.cpp)
    Step buildMainScreen();
    Step addScreenOverlay();
    Step startSplash();
    void showSplash();
    void advanceSplash();
    Step loadPanel();
    Step showPanel();
    Step takeInput();

    // ---- the frame loops (DesktopRunLoop.cpp)
    // What the window's loop keeps between its turns; the picture's buffers go with the loop.
    struct WindowLoop {
        bool open = true;
        double lastFrame = -1;
        bool exposed = true;  // the window needs the picture again even without a new frame
        // Display-link frames in a row that changed nothing on the screen.
        int quietFrames = 0;
        std::chrono::steady_clock::time_point lastPull;
        // The window's picture, kept between frames: drawn and shown again only when it changed.
        platform::ui::WindowCompositor picture;
    };
    // False when the screenshot asked for could not be written.
    bool playFrames();
    void playHeadless();
    void click(size_t index);
    bool writeScreenshot();
    void playInWindow();
    int eventWaitMs(const WindowLoop& loop);
    void handleEvent(const SDL_Event& event, WindowLoop& loop);
    bool handleWindowEvent(const SDL_WindowEvent& event, WindowLoop& loop);
    void takeInstanceRequests();
    void showFrame(double stamp, WindowLoop& loop);

    // ---- the end (DesktopRun.cpp)
    // False when the patch or the preferences could not be saved.
    bool saveAtExit();
    void takeDown();

    const AppOptions& options_;
    const std::string& executable_;

    // The session manager, the storage and the other copies of the program.
    std::unique_ptr<NsmSession> session_;
    std::string resources_;
    platform::StorageRoots roots_;
    InstanceStart instance_;
    // The window, or none, and the interface's scale (InterfaceScale.h): the layouts see the
    // window's size over `zoom_`, in points, and the drawing scale `scale_` takes it on.
    double scale_ = 1.0;
    ScaleRequest scaleRequest_;
    double zoom_ = 1.0;
    std::shared_ptr<platform::UserDefaults> preferences_;
    // The window as last seen and as last stored (not with --size: that size is for the one run).
    std::optional<SavedWindow> windowSeen_, windowStored_;
    std::chrono::steady_clock::time_point frameWatchUntil_;
    // The window as it was before a larger INTERFACE SCALE grew it, and as it was grown: a smaller
    // scale chosen later brings it back, unless the user has resized it since.
    std::optional<std::pair<WindowRect, WindowRect>> grownForScale_;
    std::chrono::steady_clock::time_point windowSeenAt_;
    int refreshRate_ = 60;
    PresentedWindow shown_;
    std::shared_ptr<platform::gpu::Device> gpuDevice_;
    Uint32 instanceEvent_ = static_cast<Uint32>(-1);
    double pointsWide_ = 0, pointsHigh_ = 0;
    // The program's clock and input drivers. The touch driver's clock is the host clock while it
    // lives: it goes after everything that reads it.
    platform::MainQueue* mainQueue_ = nullptr;
    std::optional<platform::ui::TouchDriver> touches_;
    [[maybe_unused]] platform::ui::KeyboardDriver keys_;  // the window's keys, through the SDL input
    uint64_t clockOrigin_ = 0;
    std::chrono::steady_clock::time_point realOrigin_;
    // The sound. The usage log is the process's shared client while it lives: it goes after the
    // engine and the screen that report to it.
    SoundDeviceStandalone::Api api_ = SoundDeviceStandalone::Api::None;
    std::string audioHow_;  // why api_ was chosen (AudioApiChoice::how)
    // What the window says once it shows when the sound did not start: title and text.
    std::string soundNoticeTitle_, soundNoticeText_;
    std::optional<UsageEvents> usage_;
    std::unique_ptr<StandaloneEngine> engine_;
    SoundDeviceStandalone* device_ = nullptr;  // the engine's
    bool sequencer_ = false;
    // The main screen, and what hangs on it.
    std::shared_ptr<platform::ui::Window> window_;
    std::shared_ptr<ZVCorvanViewController> screen_;
    std::shared_ptr<ZVPresetTableViewManager> presetLibrary_;
    std::optional<StandaloneVideoDialogs> videoDialogs_;
    std::shared_ptr<ZVScreenOverlay> screenOverlay_;
    std::shared_ptr<ZVSplashViewController> splash_;
    std::atomic<uint32_t> startupSteps_{0};
    platform::NotificationCenter::Token tickToken_ = 0;
    // Minimising or hiding the window puts the program in the background.
    AppLifecycle lifecycle_;
    std::string title_;
    platform::NotificationCenter* centre_ = nullptr;  // the screen's
    std::vector<platform::NotificationCenter::Token> tokens_;
    // On JACK, another client that takes corvan's output is its host: the inter-app panel shows it.
    std::unique_ptr<InterAppLink> interAppLink_;
    std::unique_ptr<InterAppPanel> interApp_;
    // The sound system the device plays through, as last said: the settings page may switch it.
    SoundDeviceStandalone::Api playing_ = SoundDeviceStandalone::Api::None;
    // The system's power-saving state, read again every few seconds of the program's clock.
    std::optional<PowerStatePoller> power_;
    std::optional<bool> lowPower_;
    std::unique_ptr<platform::AudioFile> record_;
    // Drained whenever the device plays into the sink, which the settings page may choose later.
    std::optional<SinkDrain> sink_;
#ifdef CORVAN_HAVE_SDL_INPUT
    std::unique_ptr<SdlInput> input_;
#endif
    // A choice of INTERFACE SCALE applies at once, once the touch that made it is done.
    bool scaleChosen_ = false;
};

}  // namespace corvan
