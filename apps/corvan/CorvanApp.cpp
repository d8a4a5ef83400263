// SPDX-License-Identifier: GPL-3.0-or-later
#include "CorvanApp.h"

#include <SDL.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include "AppLifecycle.h"
#include "AudioApiChoice.h"
#include "CorvanGraph.h"
#include "Desktop.h"
#include "FileOpening.h"
#ifdef CORVAN_WITH_ALSA
#include "MidiAlsaBackend.h"
#endif
#include "InterAppPanel.h"
#include "InterfaceScale.h"
#include "InterfaceZoom.h"
#include "Notifications.h"
#include "NsmSession.h"
#include "RtMidi.h"
#include "SavedWindow.h"
#include "ScreenNotifications.h"
#include "SingleInstance.h"
#include "SoundDeviceStandalone.h"
#include "StandaloneEngine.h"
#include "StandaloneVideoDialogs.h"
#include "StartupSplash.h"
#include "StopSignals.h"
#include "UsageEvents.h"
#include "Vizer.h"
#include "WindowPlacement.h"
#include "WindowPresenter.h"
#include "WindowTitle.h"
#include "XResources.h"
#include "ZVControllersViewController.h"
#include "ZVCorvanViewController.h"
#include "ZVDevice.h"
#include "ZVInterfaceScaleTableViewManager.h"
#include "ZVMetalView.h"
#include "ZVMidiSettingsPanel.h"
#include "ZVPresetTableViewManager.h"
#include "ZVScreenOverlay.h"
#include "ZVWidget.h"
#include "foundation/AtomicFile.h"
#include "foundation/DeviceInfo.h"
#include "foundation/DisplayLink.h"
#include "foundation/MainQueue.h"
#include "foundation/ResourceBundle.h"
#include "foundation/StaleTempFiles.h"
#include "foundation/UserDefaults.h"
#include "foundation/Verbosity.h"
#include "gpu/Image.h"
#include "media/AudioFile.h"
#include "ui/canvas/Compositor.h"
#include "ui/gestures/TouchDriver.h"
#include "ui/keys/KeyboardDriver.h"
#include "ui/views/Window.h"

#if __has_include("SdlInput.h")
#include "SdlInput.h"
#define CORVAN_HAVE_SDL_INPUT 1
#endif

namespace corvan {

namespace {

// Set by SIGINT and SIGTERM; the frame loop sees it within a frame and shuts down in order
// (StopSignals.h ends a program that is busy elsewhere, a long load, at once).
bool quitRequested() { return stop::requested() != 0; }

void installSignalHandlers() {
    // Two seconds: a frame on a heavily loaded machine can take longer than half of one, and a
    // program that answers late must still save the patch; only a load that checks no flag is
    // cut short.
    stop::install("corvan", 2.0);
    stop::setUnsavedNote("the patch and the preferences were not saved");
}

const char* apiLabel(SoundDeviceStandalone::Api api) {
    switch (api) {
    case SoundDeviceStandalone::Api::Jack: return "JACK";
    case SoundDeviceStandalone::Api::Pulse: return "PulseAudio/PipeWire";
    case SoundDeviceStandalone::Api::Alsa: return "ALSA";
    case SoundDeviceStandalone::Api::None: return "no device (the 'none' sink)";
    }
    return "?";
}

// The window as the platform's main screen: the desktop idiom at the window's size and scale.
void installWindowAsScreen(double width, double height, double scale, int refreshRate) {
    platform::DeviceInfo info = platform::deviceInfo();
    info.idiom = platform::UserInterfaceIdiom::mac;
    info.mainScreen = platform::ScreenInfo{width, height, scale, scale, width * scale, height * scale, refreshRate};
    platform::installDeviceInfo(info);
    ZVDevice::adoptDeviceInfo(info);
}

// The interface's scale in a window, by the request and the screen it is on (InterfaceScale.h).
InterfaceScale windowScale(SDL_Window* window, double systemScale, const ScaleRequest& request) {
    int w = 0, h = 0;
    SDL_GetWindowSize(window, &w, &h);
    SDL_Rect screen{};
    if (SDL_GetDisplayBounds(SDL_GetWindowDisplayIndex(window), &screen) != 0) screen = SDL_Rect{};
    return chooseInterfaceScale(request, screen.w, screen.h, w, h, systemScale);
}

// The work areas of the screens (less the desktop's panels), the primary one first.
std::vector<WindowRect> workAreas() {
    std::vector<WindowRect> areas;
    for (int i = 0, n = SDL_GetNumVideoDisplays(); i < n; ++i) {
        SDL_Rect r{};
        if (SDL_GetDisplayUsableBounds(i, &r) != 0 && SDL_GetDisplayBounds(i, &r) != 0) r = SDL_Rect{};
        areas.push_back(WindowRect{r.x, r.y, r.w, r.h});
    }
    return areas;
}

// The window as the user sees it placed: its frame, the window manager's decorations included
// (the saved place puts the frame back where it was; SDL places a new window's frame there).
WindowRect windowFrame(SDL_Window* window) {
    int x = 0, y = 0, w = 0, h = 0, top = 0, left = 0, bottom = 0, right = 0;
    SDL_GetWindowPosition(window, &x, &y);
    SDL_GetWindowSize(window, &w, &h);
    if (SDL_GetWindowBordersSize(window, &top, &left, &bottom, &right) != 0) top = left = 0;
    return WindowRect{x - left, y - top, w, h};
}

// The INTERFACE SCALE setting, none when AUTOMATIC.
std::optional<double> scaleSetting() {
    const double factor = ZVInterfaceScaleTableViewManager::storedFactor();
    return factor > 0 ? std::optional<double>(factor) : std::nullopt;
}

std::string windowTitle(Vizer* vizer) {
    const std::string name = vizer ? vizer->getCurrentPresetName() : std::string();
    return name.empty() ? std::string("Corvan") : "Corvan \u2014 " + name;
}

// Drains the `none` sink: renders `frames` frames and hands them to the recording, if any.
class SinkDrain {
public:
    SinkDrain(SoundDeviceStandalone& device, platform::AudioFile* record)
        : device_(device), record_(record), recordRate_(device.sampleRate()) {}
    void pull(double seconds) {
        owed_ += seconds * device_.sampleRate();
        const uint32_t size = device_.bufferSize();
        // The settings may choose another size or rate while the program runs.
        if (buffer_.size() < 2 * static_cast<size_t>(size)) buffer_.resize(2 * static_cast<size_t>(size));
        if (record_ && device_.sampleRate() != recordRate_) {
            std::fprintf(stderr, "corvan: the sample rate changed: the recording of the sink stops\n");
            record_ = nullptr;
        }
        while (owed_ >= size) {
            // Not on the sink (the settings page chose another sound system): nothing is owed.
            if (!device_.pullSink(buffer_.data(), size)) {
                owed_ = 0;
                return;
            }
            if (record_) record_->writeFrames(buffer_.data(), size);
            owed_ -= size;
        }
    }

private:
    SoundDeviceStandalone& device_;
    platform::AudioFile* record_;
    uint32_t recordRate_;
    std::vector<float> buffer_;
    double owed_ = 0;
};

// Writes the patch and both preference stores now; empty when all landed, else what did not (the
// file layer has said why, once).
std::string saveState(Vizer* vizer) {
    std::vector<std::string> unsaved;
    if (vizer && !vizer->writePatchState())
        unsaved.push_back("the patch to '" + vizer->patchStateFile() + "' (the earlier one is kept)");
    for (const auto& store : {platform::UserDefaults::standardUserDefaults(),
                              platform::UserDefaults::suite(ZVCorvanViewController::kGroupIdentifier)})
        if (!store->synchronize()) unsaved.push_back("the preferences to '" + store->path() + "'");
    std::string list;
    for (const std::string& item : unsaved) list += (list.empty() ? "" : ", ") + item;
    return list;
}

}  // namespace

int runApp(const AppOptions& options, const std::string& executable) {
    installSignalHandlers();
    // The preferences are written at every change: a store that cannot be written is said once.
    platform::setRepeatedSaveFailuresSaidOnce(true);
    platform::setVerboseLogging(options.verbose);
    // A screenshot that cannot land is said before the run, not after it.
    if (!options.screenshot.empty()) {
        const std::filesystem::path folder = std::filesystem::path(options.screenshot).parent_path();
        std::error_code ec;
        if (!folder.empty() && !std::filesystem::is_directory(folder, ec)) {
            std::fprintf(stderr, "corvan: cannot write the screenshot '%s': there is no folder '%s'\n",
                         options.screenshot.c_str(), folder.c_str());
            return 1;
        }
    }

    // ---- storage and resources
    useDataDir(options.dataDir);
    // Under a session manager (NSM_URL) its session's folder holds the patch and the preferences:
    // joined before the storage is read and before JACK sees a client name (NsmSession.h).
    std::unique_ptr<NsmSession> session;
    if (const char* url = std::getenv("NSM_URL"); url && *url) {
        bool failed = false;
        session = NsmSession::join(url, executable, !options.headless, quitRequested, &failed);
        if (failed) return 1;
        // A signal while the program waits for the manager ends it as one during any other part of
        // the start does when the start cannot stop in order: with 128 plus the signal. Nothing was
        // loaded, so nothing is saved.
        if (quitRequested()) {
            stop::acknowledge();
            std::fprintf(stderr,
                         "corvan: stopped by signal %d while waiting for the session manager; nothing was "
                         "loaded or saved\n",
                         stop::requested());
            return 128 + stop::requested();
        }
    }
    const std::string resources = findResources(executable);
    if (resources.empty()) {
        std::fprintf(stderr,
                     "corvan: the panel's resources are missing (no CorvanStandalone.xml in the build's Resources "
                     "folder, $CORVAN_RESOURCES_DIR or next to the program)\n");
        return 1;
    }
    ::setenv("CORVAN_RESOURCES_DIR", resources.c_str(), 1);  // every later look-up agrees
    platform::StorageRoots roots = platform::defaultStorageRoots();
    std::string why;
    if (!prepareStorageFolders(roots, platform::UserDefaults::rootDirectory(), &why)) {
        std::fprintf(stderr, "corvan: %s\n", why.c_str());
        return 1;
    }
    // One program per data folder: a second one hands its file over (or raises the window) and
    // ends before it touches the folders' files (SingleInstance.h).
    InstanceStart instance = startSingleInstance(options, session != nullptr || std::getenv("NSM_URL"), roots.caches,
                                                 std::getenv("XDG_RUNTIME_DIR"));
    if (instance.exitStatus) return *instance.exitStatus;
    // What a killed run left of its saves there: before this run saves anything (StaleTempFiles.h).
    platform::removeStaleTempFilesOfStorage(roots, platform::UserDefaults::rootDirectory());
    // The preferences stores: an unreadable file was moved aside and the store starts empty.
    for (const auto& store : {platform::UserDefaults::standardUserDefaults(),
                              platform::UserDefaults::suite(ZVCorvanViewController::kGroupIdentifier)})
        if (!store->setAsidePath().empty())
            std::fprintf(stderr, "corvan: the preferences file '%s' was unreadable; moved aside to '%s', starting with defaults\n",
                         store->path().c_str(), store->setAsidePath().c_str());

    // ---- the window, or none
    const bool headless = options.headless;
    // Headless, the size asked for; a window takes its size and place below.
    const double width = options.width, height = options.height;
    double scale = 1.0;
    // The interface's scale (InterfaceScale.h): the layouts see the window's size over `zoom`, in
    // points, and the drawing scale takes it on. Headless runs leave the desktop's scale out, so
    // their pictures are the same on every machine.
    ScaleRequest scaleRequest{options.scale, scaleSetting(), std::nullopt};
    double zoom = 1.0;
    const std::shared_ptr<platform::UserDefaults> preferences = platform::UserDefaults::standardUserDefaults();
    // The window as last seen and as last stored (not with --size: that size is for the one run).
    std::optional<SavedWindow> windowSeen, windowStored;
    auto windowSeenAt = std::chrono::steady_clock::now();
    int refreshRate = 60;
    PresentedWindow shown;
    std::shared_ptr<platform::gpu::Device> gpuDevice;
    Uint32 instanceEvent = static_cast<Uint32>(-1);
    if (!headless) {
        // SDL falls back to its offscreen driver when there is no display; that counts as none
        // unless it was asked for by name (SDL_VIDEODRIVER).
        const char* asked = std::getenv("SDL_VIDEODRIVER");
        const bool initialised = SDL_Init(SDL_INIT_VIDEO) == 0;
        const char* driver = initialised ? SDL_GetCurrentVideoDriver() : nullptr;
        const bool displayless = driver && (!asked || !*asked) &&
                                 (std::string(driver) == "offscreen" || std::string(driver) == "dummy");
        if (!initialised || displayless) {
            std::fprintf(stderr,
                         "corvan: no display (%s). Start it inside a graphical session (X11 or Wayland), or run "
                         "'corvan --headless' without a window.\n",
                         initialised ? "only SDL's offscreen video driver is available" : SDL_GetError());
            if (initialised) SDL_Quit();
            return 1;
        }
        instanceEvent = SDL_RegisterEvents(1);
        scaleRequest.desktop = desktopScale(xResourcesText(), std::getenv("GDK_SCALE"), std::getenv("QT_SCALE_FACTOR"));
        // --size; else the window the user left, within the screens there are now; else the first
        // window, fitted to the primary screen's work area (WindowPlacement.h).
        const std::vector<WindowRect> areas = workAreas();
        const WindowRect primary = areas.empty() ? WindowRect{} : areas.front();
        WindowRect place{static_cast<int>(SDL_WINDOWPOS_CENTERED), static_cast<int>(SDL_WINDOWPOS_CENTERED),
                         static_cast<int>(options.width), static_cast<int>(options.height)};
        bool maximize = false;
        if (!options.sizeGiven) {
            windowStored = loadSavedWindow(*preferences);
            if (auto restored = windowStored ? restoredWindow(windowStored->frame, areas) : std::nullopt) {
                place = *restored;
                maximize = windowStored->maximized;
            } else {
                SDL_Rect screen{};
                if (SDL_GetDisplayBounds(0, &screen) != 0) screen = SDL_Rect{};
                place = firstWindow(primary, chooseInterfaceScale(scaleRequest, screen.w, screen.h, 0, 0).zoom);
                if (primary.empty()) place.x = place.y = static_cast<int>(SDL_WINDOWPOS_CENTERED);
            }
        }
        shown = makePresentedWindow("Corvan", place.x, place.y, place.w, place.h, options.renderer, &why);
        if (!shown.window) {
            std::fprintf(stderr, "corvan: %s\n", why.c_str());
            SDL_Quit();
            return 1;
        }
        int w = 0, h = 0, pw = 0, ph = 0;
        SDL_GetWindowSize(shown.window, &w, &h);
        SDL_GetWindowSizeInPixels(shown.window, &pw, &ph);
        if (w > 0 && pw > 0) scale = static_cast<double>(pw) / w;
        SDL_DisplayMode mode;
        if (SDL_GetCurrentDisplayMode(SDL_GetWindowDisplayIndex(shown.window), &mode) == 0 && mode.refresh_rate > 0)
            refreshRate = mode.refresh_rate;
        gpuDevice = shown.presenter->device();
        // A request from a program started later wakes the frame loop at once.
        if (instance.listener && instanceEvent != static_cast<Uint32>(-1))
            instance.listener->setWake([instanceEvent] {
                SDL_Event wake{};
                wake.type = instanceEvent;
                SDL_PushEvent(&wake);
            });
        if (session && !session->windowShownAtStart()) SDL_HideWindow(shown.window);
        if (maximize) SDL_MaximizeWindow(shown.window);
        const InterfaceScale chosen = windowScale(shown.window, scale, scaleRequest);
        zoom = chosen.zoom;
        std::fprintf(stderr, "corvan: drawing with %s (%s), %gx%g points at scale %g (%s), %d Hz\n",
                     shown.presenter->description().c_str(), shown.why.c_str(), w / zoom, h / zoom, scale * zoom,
                     chosen.source.c_str(), refreshRate);
    } else {
        gpuDevice = platform::gpu::Device::createSystemDefaultDevice();
        const InterfaceScale chosen = chooseInterfaceScale(scaleRequest, 0, 0, width, height);
        zoom = chosen.zoom;
        std::fprintf(stderr,
                     "corvan: headless, drawing with the CPU rasterizer at %gx%g (%gx%g points at scale %g, %s)\n",
                     width, height, width / zoom, height / zoom, zoom, chosen.source.c_str());
    }
    double unitsWide = width, unitsHigh = height;
    if (shown.window) {
        int w = 0, h = 0;
        SDL_GetWindowSize(shown.window, &w, &h);
        unitsWide = w;
        unitsHigh = h;
    }
    scale *= zoom;
    double pointsWide = unitsWide / zoom, pointsHigh = unitsHigh / zoom;
    installWindowAsScreen(pointsWide, pointsHigh, scale, refreshRate);
    ZVDevice::setOperatesAsPlugin(false);
    ZVDevice::initWithDisplayName("Corvan", platform::ResourceBundle(resources));
    platform::gpu::Device::setSystemDefaultDevice(gpuDevice);

    platform::MainQueue& mainQueue = platform::MainQueue::shared();
    mainQueue.setMainThread();
    // The driver's clock is the host clock: virtual when headless, following real time otherwise.
    platform::ui::TouchDriver touches(mainQueue);
    [[maybe_unused]] platform::ui::KeyboardDriver keys;  // the window's keys, through the SDL input
    const uint64_t clockOrigin = touches.clock().now();
    const auto realOrigin = std::chrono::steady_clock::now();
    auto followRealTime = [&] {
        const auto elapsed = std::chrono::steady_clock::now() - realOrigin;
        touches.clock().set(clockOrigin +
                            static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed).count()));
    };

    // ---- audio
    const AudioApiChoice choice =
        chooseAudioApi(options.audioApi, headless, *platform::UserDefaults::standardUserDefaults(), defaultAudioApi);
    const SoundDeviceStandalone::Api api = choice.api;
    std::fprintf(stderr, "corvan: audio through %s (%s)\n", apiLabel(api), choice.how);
    UsageEvents usage(UsageEvents::logPathFor(options.dataDir));
    usage.started(api == SoundDeviceStandalone::Api::None ? "none" : apiLabel(api), !headless);
    auto engine = std::make_unique<StandaloneEngine>(
        StandaloneEngine::Roots{resources, roots.appDocuments, roots.sharedDocuments, roots.caches},
        std::make_unique<SoundDeviceStandalone>(api, platform::UserDefaults::standardUserDefaults(),
                                                session ? session->clientId() : std::string("corvan")));
    SoundDeviceStandalone& device = *engine->device();
    if (!engine->prepare()) return 1;

    // ---- MIDI: the engine opens its ports on the ALSA sequencer as it starts
#ifdef CORVAN_WITH_ALSA
    const bool sequencer = MidiAlsaBackend::sequencerPresent();
#else
    const bool sequencer = false;
#endif
    if (!sequencer)
        std::fprintf(stderr, "corvan: no ALSA sequencer (/dev/snd/seq): MIDI is off, the program runs on without it\n");

    // ---- the main screen
    auto window = std::make_shared<platform::ui::Window>(platform::ui::Size{pointsWide, pointsHigh});
    auto screen = std::make_shared<ZVCorvanViewController>();
    window->addSubview(screen->view());
    screen->view()->setFrame({{0, 0}, pointsWide, pointsHigh});
    screen->metalView()->setFrame(CGRectMake(0, 0, pointsWide, pointsHigh));
    touches.setWindow(window.get());
    // The preset library (before the engine starts, so it takes the restored bank and preset):
    // previous and next from the toolbar and the keys, MIDI program and bank change.
    auto presetLibrary = std::make_shared<ZVPresetTableViewManager>(false);
    presetLibrary->setPip(screen);
    presetLibrary->setUip(screen);
    presetLibrary->awakeFromNib();
    screen->parts().presetsTable = presetLibrary;
    // The silence warning's delays run on the program's clock: real time in a window, the frames'
    // virtual time headless (so a headless run shows the same screens however fast the machine is).
    screen->setFeedbackClock([&touches] { return static_cast<double>(touches.clock().now()) * 1e-9; });
    // The foreground time that makes the review and notification popups due runs on the same
    // clock, from the moment the screen began counting.
    screen->setClock([&touches, base = screen->lastForegroundMoment(), origin = touches.clock().now()] {
        return base + std::chrono::duration_cast<ZVMainViewController::Clock::duration>(
                          std::chrono::nanoseconds(touches.clock().now() - origin));
    });
    // The title, no-recording and outcome dialogs of a performance video belong to the program.
    StandaloneVideoDialogs videoDialogs(screen);
    // The dimming picture over the panel behind the presets panel and the settings overlay: in the
    // view before the set-up embeds them, which puts them over it.
    auto screenOverlay = std::make_shared<ZVScreenOverlay>(platform::ui::Rect{{0, 0}, pointsWide, pointsHigh});
    screenOverlay->awakeFromNib();
    screenOverlay->setWip(screen);
    screenOverlay->setOverlayLeading(0);
    screenOverlay->setOverlayWidth(pointsWide);
    screenOverlay->setOverlayHeight(pointsHigh);
    screenOverlay->setHidden(true);
    screen->view()->addSubview(screenOverlay);
    screen->parts().screenOverlay = screenOverlay;
    // The splash counts the widgets the panel configures while it loads (on the Metal lifecycle
    // queue: the count reaches the bar on the main thread).
    std::shared_ptr<ZVSplashViewController> splash = makeStartupSplash(pointsWide, pointsHigh);
    splash->viewWillAppear(false);
    auto showSplash = [&] {
        if (!shown.window) return;
        if (auto image = platform::ui::renderView(*splash->view(), scale)) {
            platform::gpu::flattenOntoBlack(*image);
            shown.presenter->present(*image);
        }
    };
    showSplash();
    std::atomic<uint32_t> startupSteps{0};
    const platform::NotificationCenter::Token tickToken = screen->notificationCenter()->addObserver(
        ZVTickNotification, [&startupSteps](const platform::Notification&) { startupSteps.fetch_add(1); });
    auto advanceSplash = [&] {
        for (uint32_t shown = splash->progress(), now = startupSteps.load(); shown < now; ++shown) splash->tick();
    };
    // Minimising or hiding the window puts the program in the background.
    AppLifecycle lifecycle;
    if (!screen->setup(&device, engine->graph(), std::nullopt, std::nullopt,
                       [&lifecycle] { return lifecycle.applicationState(); })) {
        std::fprintf(stderr, "corvan: the engine did not start (storage in '%s')\n", roots.sharedDocuments.c_str());
        touches.setWindow(nullptr);
        return 1;
    }
    Vizer* vizer = screen->engine();
    if (!engine->startWith(vizer)) {
        screen->deactivate();
        if (vizer) vizer->deactivate();
        touches.setWindow(nullptr);
        return 1;
    }
#ifdef CORVAN_WITH_ALSA
    if (sequencer) {
        if (auto alsa = std::dynamic_pointer_cast<MidiAlsaBackend>(RtMidi::defaultBackend()); alsa && alsa->clientNumber() >= 0)
            std::fprintf(stderr, "corvan: MIDI in and out on the ALSA sequencer, client %d (see 'aconnect -l')\n",
                         alsa->clientNumber());
        else
            std::fprintf(stderr, "corvan: the ALSA sequencer refused corvan's MIDI ports: MIDI is off%s\n",
                         options.verbose ? " (the MIDI messages above say why)" : "; 'corvan --verbose' says why");
    }
#endif

    // The title follows the preset (checked every frame: loading, saving as, renaming and a new
    // preset all change the name); links go to the desktop's opener.
    std::string title;
    auto updateTitle = [&] {
        const std::string now = windowTitle(screen->engine());
        if (now == title) return;
        title = now;
        setWindowTitle(shown.window, title);
    };
    platform::NotificationCenter& centre = *screen->notificationCenter();
    std::vector<platform::NotificationCenter::Token> tokens;
    // The shared tempo session: on with --link, else as the MIDI page's switch left it; the switch
    // starts and stops it while the program runs, and the tempo control follows.
    auto applyLinkSession = [&](bool on) {
        if (on == device.isLinkEnabled()) return;
        device.setLinkSessionEnabled(on);
        std::fprintf(stderr, "corvan: shared tempo session %s\n",
                     on ? "on (ableton-link, on the local network)" : "off");
    };
    applyLinkSession(options.link ||
                     platform::UserDefaults::standardUserDefaults()->boolForKey(ZVMidiSettingsPanel::kLinkSessionKey));
    tokens.push_back(centre.addObserver(ZVLinkSessionSwitchedNotification, [&](const platform::Notification&) {
        applyLinkSession(platform::UserDefaults::standardUserDefaults()->boolForKey(ZVMidiSettingsPanel::kLinkSessionKey));
        centre.post(ZVLinkSessionChangedNotification);
    }));
    tokens.push_back(centre.addObserver(ZVSyncSettingsNotification, [&](const platform::Notification&) {
        // A buffer size or sample rate chosen on the audio page takes effect at once.
        if (engine->applyAudioSettings())
            std::fprintf(stderr, "corvan: audio settings applied: %u Hz, %u frames%s\n", device.sampleRate(),
                         device.bufferSize(), device.isStarted() ? "" : " (the device did not start again)");
    }));
    tokens.push_back(centre.addObserver(ZVOpenURLNotification, [](const platform::Notification& note) {
        const std::string* url = std::get_if<std::string>(&note.object);
        std::string why;
        if (!url || !openUrl(*url, &why))
            std::fprintf(stderr, "corvan: not opening the link (%s)\n", url ? why.c_str() : "no link given");
    }));

    screen->activateViewController();
    mainQueue.runUntilIdle();
    screen->setupViewControllerMetal();
    if (shown.window) {
        // The window shows the splash until the panel's Metal side is built. Only the splash is
        // drawn meanwhile (the panel's views are being built on the other thread); the window's
        // events wait in SDL's queue for the frame loop.
        std::atomic<bool> loaded{false};
        std::thread waiter([&] {
            screen->drainMetalQueue();
            loaded.store(true);
        });
        while (!loaded.load() && !quitRequested()) {
            SDL_PumpEvents();
            advanceSplash();
            showSplash();
            std::this_thread::sleep_for(std::chrono::milliseconds(1000 / std::max(1, refreshRate)));
        }
        waiter.join();
    } else {
        screen->drainMetalQueue();
    }
    // The panel's resources are in: the splash goes (what the restored patch adds next, cables
    // and all, varies with the patch and is no step of the start).
    screen->notificationCenter()->removeObserver(tickToken);
    advanceSplash();
    splash->viewWillDisappear(false);
    if (options.verbose)
        std::fprintf(stderr, "corvan: the panel loaded in %u steps (the splash expects %u)\n", splash->progress(),
                     splash->total());
    splash.reset();
    mainQueue.runUntilIdle();
    // On JACK, another client that takes corvan's output is its host: the inter-app panel shows it.
    std::unique_ptr<InterAppLink> interAppLink;
    std::unique_ptr<InterAppPanel> interApp;
    // The sound system the device plays through, as last said: the settings page may switch it.
    SoundDeviceStandalone::Api playing = api;
    auto followSoundSystem = [&] {
        if (device.api() == SoundDeviceStandalone::Api::Jack && !interApp) {
            interAppLink = makeDeviceInterAppLink(device);
            interApp = std::make_unique<InterAppPanel>(screen, *interAppLink, scale);
        }
        if (device.api() == playing) return;
        playing = device.api();
        std::fprintf(stderr, "corvan: audio through %s (chosen in the settings)%s\n", apiLabel(playing),
                     device.isStarted() ? "" : ", not playing");
    };
    followSoundSystem();
    screen->redoSubviewsLayout();
    usage.enteredForeground();
    // The system's power-saving state, read again every few seconds of the program's clock.
    PowerStatePoller power(systemRoot());
    std::optional<bool> lowPower;
    auto pollPower = [&] {
        if (!power.poll(static_cast<double>(touches.clock().now()) * 1e-9) || lowPower == power.lowPower()) return;
        if (lowPower && options.verbose) {
            // Said as the display link took it (the screen applies the state on the main queue).
            mainQueue.runUntilIdle();
            const auto& link = screen->displayLink();
            const int fps = link ? link->preferredFramesPerSecond() : -1;
            std::fprintf(stderr, "corvan: power saving %s: the panel draws at %s\n", power.lowPower() ? "on" : "off",
                         fps > 0 ? (std::to_string(fps) + " frames a second").c_str()
                                 : fps == 0 ? "the display's rate" : "no rate (no display link)");
        }
        lowPower = power.lowPower();
    };
    pollPower();
    // Keys go to the main screen first (note keys, key commands).
    screen->becomeFirstResponder();
    // FILE of the command line, once the panel is up and before the title says what plays.
    if (!options.openFile.empty()) {
        openFileAtStart(options.openFile, screen);
        mainQueue.runUntilIdle();
    }
    updateTitle();
    std::fprintf(stderr, "corvan: playing '%s'\n", title.c_str());

    if (options.testNote >= 0) {
        const uint8_t on[3] = {0x90, static_cast<uint8_t>(options.testNote), 100};
        device.queueMidi(on, 3);
    }
    std::unique_ptr<platform::AudioFile> record;
    if (!options.recordSink.empty() && api == SoundDeviceStandalone::Api::None) {
        std::string error;
        record = platform::AudioFile::createWav(options.recordSink, device.sampleRate(), 2,
                                                platform::SampleFormat::Float32, &error);
        if (!record) std::fprintf(stderr, "corvan: cannot record the sink to '%s' (%s)\n", options.recordSink.c_str(), error.c_str());
    }
    // Drained whenever the device plays into the sink, which the settings page may choose later.
    std::optional<SinkDrain> sink;
    sink.emplace(device, record.get());

#ifdef CORVAN_HAVE_SDL_INPUT
    std::unique_ptr<SdlInput> input;
    if (shown.window) {
        input = std::make_unique<SdlInput>(*window, touches, keys);
        input->setPointScale(1.0 / zoom);  // SDL's mouse and wheel coordinates are window units
    }
#endif

    // The window's size (window units) or the interface's scale changed: the screens are laid out
    // again at the size in points and drawn at the new scale.
    auto relayout = [&](double unitsW, double unitsH, double systemScale) -> InterfaceScale {
        const double scaleBefore = scale;
        const double panelZoom = screen->metalView()->zoomScale();
        const InterfaceScale chosen = shown.window ? windowScale(shown.window, systemScale, scaleRequest)
                                                   : chooseInterfaceScale(scaleRequest, 0, 0, unitsW, unitsH);
        zoom = chosen.zoom;
        pointsWide = unitsW / zoom;
        pointsHigh = unitsH / zoom;
        scale = systemScale * zoom;
#ifdef CORVAN_HAVE_SDL_INPUT
        if (input) input->setPointScale(1.0 / zoom);
#endif
        installWindowAsScreen(pointsWide, pointsHigh, scale, refreshRate);
        window->setFrame({{0, 0}, pointsWide, pointsHigh});
        screen->view()->setFrame({{0, 0}, pointsWide, pointsHigh});
        screen->metalView()->setContentScaleFactor(scale);
        for (const auto& strip : {screen->parts().controllersTop, screen->parts().controllersBottom})
            if (auto controllers = std::dynamic_pointer_cast<ZVControllersViewController>(strip))
                controllers->adoptRenderScale();
        screen->metalView()->setFrame(CGRectMake(0, 0, pointsWide, pointsHigh));
        screen->redoSubviewsLayout();
        // The panel's zoom counts pixels: at another scale it keeps its size in points.
        if (scale != scaleBefore) {
            screen->metalView()->setZoomScale(panelZoom * scale / scaleBefore);
            screen->metalView()->setContentOffset(screen->metalView()->contentOffset());
        }
        // The presets panel spans the window's width.
        if (const auto& presets = screen->parts().presetPanel) presets->setNeedsLayout();
        // The dimming follows the panel area of the new size.
        screenOverlay->updateConstraints();
        return chosen;
    };
    // The window's size and place as the user leaves them, for the next start: noted at every
    // change, stored once they rest for a second, and at the end.
    auto noteWindow = [&] {
        if (!shown.window || options.sizeGiven) return;
        const Uint32 flags = SDL_GetWindowFlags(shown.window);
        if (flags & (SDL_WINDOW_HIDDEN | SDL_WINDOW_MINIMIZED)) return;
        SavedWindow now = windowSeen.value_or(SavedWindow{});
        now.maximized = (flags & SDL_WINDOW_MAXIMIZED) != 0;
        // Maximised or full screen, the window keeps the place it comes back to when restored.
        if (!(flags & (SDL_WINDOW_MAXIMIZED | SDL_WINDOW_FULLSCREEN))) now.frame = windowFrame(shown.window);
        if (now.frame.empty()) return;
        if (now != windowSeen) windowSeenAt = std::chrono::steady_clock::now();
        windowSeen = now;
    };
    auto storeWindow = [&](bool now) {
        if (!windowSeen || windowSeen == windowStored) return;
        if (!now && std::chrono::steady_clock::now() - windowSeenAt < std::chrono::seconds(1)) return;
        storeSavedWindow(*preferences, *windowSeen);
        windowStored = windowSeen;
    };
    noteWindow();
    // A choice of INTERFACE SCALE applies at once, once the touch that made it is done.
    bool scaleChosen = false;
    tokens.push_back(centre.addObserver(ZVInterfaceScaleChangedNotification,
                                        [&](const platform::Notification&) { scaleChosen = true; }));
    auto applyScaleSetting = [&] {
        scaleChosen = false;
        scaleRequest.setting = scaleSetting();
        if (options.scale) {
            std::fprintf(stderr, "corvan: the interface scale stays %g (--scale %g)\n", zoom, *options.scale);
            return;
        }
        double unitsW = width, unitsH = height, systemScale = 1;
        if (shown.window) {
            int w = 0, h = 0, pw = 0, ph = 0;
            SDL_GetWindowSize(shown.window, &w, &h);
            // A window too small to hold the least size in points at the new scale grows, within
            // its screen's work area, unless the user made it fill the screen.
            SDL_GetWindowSizeInPixels(shown.window, &pw, &ph);
            systemScale = w > 0 && pw > 0 ? static_cast<double>(pw) / w : 1.0;
            const double wanted = chooseInterfaceScale(scaleRequest, 0, 0, 0, 0, systemScale).zoom;
            SDL_Rect area{};
            const bool free = !(SDL_GetWindowFlags(shown.window) & (SDL_WINDOW_MAXIMIZED | SDL_WINDOW_FULLSCREEN));
            if (free && SDL_GetDisplayUsableBounds(SDL_GetWindowDisplayIndex(shown.window), &area) == 0) {
                const int needW = std::min(area.w, std::max(w, static_cast<int>(std::ceil(kZoomLeastWidth * wanted))));
                const int needH = std::min(area.h, std::max(h, static_cast<int>(std::ceil(kZoomLeastHeight * wanted))));
                if (needW > w || needH > h) {
                    SDL_SetWindowSize(shown.window, needW, needH);
                    // Moved back inside the work area where it grew past its edge.
                    const WindowRect frame = windowFrame(shown.window);
                    int x = 0, y = 0;
                    SDL_GetWindowPosition(shown.window, &x, &y);
                    if (auto inside = restoredWindow(frame, {WindowRect{area.x, area.y, area.w, area.h}});
                        inside && !(*inside == frame))
                        SDL_SetWindowPosition(shown.window, x + inside->x - frame.x, y + inside->y - frame.y);
                    SDL_GetWindowSize(shown.window, &w, &h);
                }
            }
            unitsW = w;
            unitsH = h;
        }
        const InterfaceScale chosen = relayout(unitsW, unitsH, systemScale);
        std::fprintf(stderr, "corvan: interface scale %g (%s), %gx%g points\n", chosen.zoom * systemScale,
                     chosen.source.c_str(), pointsWide, pointsHigh);
    };

    if (session)
        session->started({[&] {
                              screen->saveUserPreferences();
                              return saveState(screen->engine());
                          },
                          [&] { return screen->engine() ? screen->engine()->patchEdits() : 0; },
                          shown.window ? std::function<void(bool)>([&](bool show) {
                              if (show) {
                                  SDL_ShowWindow(shown.window);
                                  SDL_RaiseWindow(shown.window);
                              } else {
                                  SDL_HideWindow(shown.window);
                              }
                          })
                                       : nullptr});
    // Under a manager that can show the window again, closing it hides it (the program keeps its
    // place in the session); SDL would otherwise take the last window's close for a quit.
    if (session && session->hidesOnClose()) SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");

    // ---- the frame loop: the shell's display link draws the panel; the window shows the composition
    std::fprintf(stderr, "corvan: running\n");
    // The screens attach what waits for a running program (the tempo control: the shared session).
    centre.post(ZVAppFullyRunning);
    const double period = 1.0 / refreshRate;
    auto compose = [&]() -> std::optional<platform::gpu::ImageRGBA> {
        auto image = platform::ui::renderView(*window, scale);
        if (image) platform::gpu::flattenOntoBlack(*image);
        return image;
    };
    bool screenshotFailed = false;
    if (headless) {
        const bool virtualClock = api == SoundDeviceStandalone::Api::None;
        auto next = std::chrono::steady_clock::now();
        const std::vector<int> clickFrames = corvan::clickFrames(options);
        size_t nextClick = 0;
        for (int frame = 0; frame < options.frames && !quitRequested(); ++frame) {
            while (nextClick < clickFrames.size() && clickFrames[nextClick] <= frame) {
                const auto [x, y] = options.clicks[nextClick];
                const platform::ui::Point at{x / zoom, y / zoom};
                switch (nextClick < options.clickKinds.size() ? options.clickKinds[nextClick]
                                                              : corvan::AppOptions::ClickKind::tap) {
                    case corvan::AppOptions::ClickKind::tap: touches.tap({at}); break;
                    // The pointer stays where it rests until the next click moves it.
                    case corvan::AppOptions::ClickKind::hover: touches.hover(at); break;
                    case corvan::AppOptions::ClickKind::rightClick: touches.secondaryClick(at); break;
                }
                ++nextClick;
            }
            if (virtualClock) {
                touches.clock().advanceSeconds(period);
            } else {
                next += std::chrono::nanoseconds(static_cast<int64_t>(period * 1e9));
                std::this_thread::sleep_until(next);
                followRealTime();
                device.poll();
                followSoundSystem();
                if (interApp) interApp->refresh();
            }
            pollPower();
            if (session) session->poll();
            mainQueue.runUntilIdle();
            if (scaleChosen) applyScaleSetting();
            screen->layoutViewIfNeeded();  // the run loop's layout pass, as in the window's loop
            if (sink) sink->pull(period);
        }
        if (!options.screenshot.empty()) {
            auto image = compose();
            // The file layer has said why on the line before.
            if (!image || !platform::gpu::writePNG(options.screenshot, *image)) {
                std::fprintf(stderr, "corvan: cannot write the screenshot '%s'\n", options.screenshot.c_str());
                screenshotFailed = true;
            } else
                std::fprintf(stderr, "corvan: screenshot %ux%u written to '%s'\n", image->width, image->height,
                             options.screenshot.c_str());
        }
    } else {
        double lastFrame = -1;
        bool exposed = true;  // the window needs the picture again even without a new frame
        // The window's picture, kept between frames: drawn and shown again only when it changed.
        platform::ui::WindowCompositor windowPicture;
        // Display-link frames in a row that changed nothing on the screen. After half a second of
        // them the loop looks at the panel ten times a second only (the engine's lights and values
        // still show within a tenth of a second, and at full rate from then on); any input event
        // wakes it at once.
        int quietFrames = 0;
        constexpr int kQuietFrames = 30;
        constexpr int kQuietWaitMs = 100;
        auto lastPull = std::chrono::steady_clock::now();
        bool open = true;
        while (open && !quitRequested()) {
            SDL_Event event;
            // Sleep until an event or the main queue's next timer (the display link's next frame, an
            // animation step); in the background only the sound (the sink, the device's health) and
            // the power state need the loop, and never more than 50 ms pass without a look at them.
            int waitMs = 50;
            if (!lifecycle.inBackground()) {
                followRealTime();
                const uint64_t due = mainQueue.nextTimerDeadline(), now = touches.clock().now();
                if (due != 0) waitMs = due <= now ? 0 : static_cast<int>(std::min<uint64_t>(50, (due - now + 999999) / 1000000));
                if (quietFrames >= kQuietFrames) waitMs = std::max(waitMs, kQuietWaitMs);
            }
            if (waitMs > 0 ? SDL_WaitEventTimeout(&event, waitMs) : SDL_PollEvent(&event)) {
                quietFrames = 0;
                do {
                    // Events of a window made and dropped while choosing how to draw are not this one's.
                    if (event.type == SDL_WINDOWEVENT && event.window.windowID != SDL_GetWindowID(shown.window)) continue;
                    if (event.type == SDL_QUIT) {
                        open = false;
                    } else if (event.type == instanceEvent) {
                        // Only a wake-up: the requests are taken below.
                    } else if (event.type == SDL_WINDOWEVENT && event.window.event == SDL_WINDOWEVENT_CLOSE) {
                        if (session && session->hidesOnClose())
                            session->windowClosed();
                        else
                            open = false;
                    } else if (event.type == SDL_WINDOWEVENT && event.window.event == SDL_WINDOWEVENT_EXPOSED) {
                        exposed = true;
                    } else if (event.type == SDL_WINDOWEVENT && (event.window.event == SDL_WINDOWEVENT_MINIMIZED ||
                                                                 event.window.event == SDL_WINDOWEVENT_HIDDEN)) {
                        // Drawing pauses and the panel lets its drawables go; the sound goes on.
                        if (lifecycle.enterBackground()) {
                            usage.enteredBackground();
                            // Said as the screen is: the pause is the screen's answer to the notification.
                            if (options.verbose)
                                std::fprintf(stderr, "corvan: in the background: drawing %s, preferences saved, the sound "
                                                     "goes on\n",
                                             screen->isPaused() ? "paused" : "NOT paused");
                        }
                    } else if (event.type == SDL_WINDOWEVENT && (event.window.event == SDL_WINDOWEVENT_RESTORED ||
                                                                 event.window.event == SDL_WINDOWEVENT_SHOWN)) {
                        noteWindow();
                        if (lifecycle.enterForeground()) {
                            usage.enteredForeground();
                            exposed = true;
                            if (options.verbose)
                                std::fprintf(stderr, "corvan: in the foreground: drawing %s\n",
                                             screen->isPaused() ? "STILL paused" : "again");
                        }
                    } else if (event.type == SDL_WINDOWEVENT &&
                               (event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED ||
                                event.window.event == SDL_WINDOWEVENT_DISPLAY_CHANGED)) {
                        int w = 0, h = 0, pw = 0, ph = 0;
                        SDL_GetWindowSize(shown.window, &w, &h);
                        SDL_GetWindowSizeInPixels(shown.window, &pw, &ph);
                        if (w > 0 && h > 0) {
                            relayout(w, h, pw > 0 ? static_cast<double>(pw) / w : 1.0);
                            exposed = true;
                        }
                        noteWindow();
                    } else if (event.type == SDL_WINDOWEVENT && (event.window.event == SDL_WINDOWEVENT_MOVED ||
                                                                 event.window.event == SDL_WINDOWEVENT_MAXIMIZED)) {
                        noteWindow();
                    }
#ifdef CORVAN_HAVE_SDL_INPUT
                    else if (input) {
                        input->handleEvent(event);
                    }
#endif
                } while (SDL_PollEvent(&event));
            }
            followRealTime();
            pollPower();
#ifdef CORVAN_HAVE_SDL_INPUT
            // The clock moved above; this ends idle wheel scrolls and pinches and follows the text focus.
            if (input) input->advance(0);
#endif
            if (session) session->poll();
            if (instance.listener)
                for (const InstanceRequest& request : instance.listener->take()) {
                    if (SDL_GetWindowFlags(shown.window) & SDL_WINDOW_MINIMIZED) SDL_RestoreWindow(shown.window);
                    SDL_ShowWindow(shown.window);
                    SDL_RaiseWindow(shown.window);
                    if (request.raise) {
                        std::fprintf(stderr, "corvan: started again on this data folder: raised the window\n");
                    } else {
                        std::fprintf(stderr, "corvan: started again on this data folder with '%s'\n",
                                     request.path.c_str());
                        openFileAtStart(request.path, screen);
                    }
                }
            mainQueue.runUntilIdle();
            if (scaleChosen) {
                applyScaleSetting();
                exposed = true;
            }
            updateTitle();
            storeWindow(false);
            // The run loop's layout pass: controllers whose views changed size lay them out (a strip
            // sizes its drawing view to its container) before the next frame draws.
            screen->layoutViewIfNeeded();
            const auto now = std::chrono::steady_clock::now();
            if (sink) sink->pull(std::chrono::duration<double>(now - lastPull).count());
            lastPull = now;
            // A new frame of the display link: show it.
            const auto& link = screen->displayLink();
            const double stamp = link ? link->timestamp() : 0;
            // A signal that came while the frame was drawn ends the loop before the composition.
            if (quitRequested()) break;
            if (lifecycle.inBackground()) {
                device.poll();
                continue;
            }
            if (stamp != lastFrame || exposed) {
                lastFrame = stamp;
                device.poll();
                followSoundSystem();
                if (interApp) interApp->refresh();
                // Shown again only when the picture changed or the window lost it.
                const bool force = exposed;
                exposed = false;
                const bool changed = windowPicture.update(*window, scale, force);
                quietFrames = changed ? 0 : std::min(quietFrames + 1, kQuietFrames);
                if (changed || force)
                    if (const uint32_t* pixels = windowPicture.pixels())
                        shown.presenter->presentPremultiplied(pixels, windowPicture.width(), windowPicture.height(),
                                                              windowPicture.stride());
            }
        }
    }

    // ---- shutdown: save, stop the audio, take the screen and the engine down in order
    // From here the program stops in order; only a second signal still ends it at once.
    stop::acknowledge();
    if (quitRequested()) std::fprintf(stderr, "corvan: quitting on a signal\n");
    // A program started from now on is told this one quits; the socket goes once the patch is saved.
    if (instance.listener) instance.listener->refuseFrom("it is quitting");
    screen->willTerminate();
    noteWindow();
    storeWindow(true);
    // A save that fails is said (the file layer says why, once) and makes the exit status 1: the
    // user's next start, or a script, would otherwise quietly lose the patch.
    const std::string unsaved = saveState(screen->engine());
    if (!unsaved.empty()) std::fprintf(stderr, "corvan: not saved at exit: %s\n", unsaved.c_str());
    instance.listener.reset();
    engine->stopAudio();
    if (record) record->close();
    for (auto token : tokens) centre.removeObserver(token);
    interApp.reset();
#ifdef CORVAN_HAVE_SDL_INPUT
    input.reset();
#endif
    screen->deactivate();
    if (Vizer* v = screen->engine()) v->deactivate();
    mainQueue.runUntilIdle();
    touches.setWindow(nullptr);
    screen->view()->removeFromSuperview();
    screen.reset();
    window.reset();
    mainQueue.runUntilIdle();
    engine.reset();
    platform::gpu::Device::setSystemDefaultDevice(nullptr);
    gpuDevice.reset();
    if (shown.window) {
        shown.presenter.reset();
        SDL_DestroyWindow(shown.window);
        SDL_Quit();
    }
    std::fprintf(stderr, "corvan: bye\n");
    return screenshotFailed || !unsaved.empty() ? 1 : 0;
}

}  // namespace corvan
