// SPDX-License-Identifier: GPL-3.0-or-later
// The desktop program's story, its start up to the window, sound, engine and settings, and its
// shutdown.
#include "DesktopRun.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "AppState.h"
#include "AudioApiChoice.h"
#include "CorvanGraph.h"
#include "Desktop.h"
#ifdef CORVAN_WITH_ALSA
#include "MidiAlsaBackend.h"
#endif
#include "InterAppPanel.h"
#include "Notifications.h"
#include "NsmSession.h"
#include "RtMidi.h"
#include "ScreenNotifications.h"
#include "SoundNotice.h"
#include "StandaloneEngine.h"
#include "Vizer.h"
#include "ZVCorvanViewController.h"
#include "ZVEngineQualityTableViewManager.h"
#include "ZVMidiSettingsPanel.h"
#include "foundation/AtomicFile.h"
#include "foundation/DisplayLink.h"
#include "foundation/MainQueue.h"
#include "foundation/StaleTempFiles.h"
#include "foundation/UserDefaults.h"
#include "foundation/Verbosity.h"
#include "gpu/Gpu.h"
#include "media/AudioFile.h"
#include "ui/views/Window.h"

namespace corvan {

namespace {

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

}  // namespace

DesktopRun::DesktopRun(const AppOptions& options, const std::string& executable)
    : options_(options), executable_(executable) {}

// What takeDown() left goes in the reverse order of the members' declaration.
DesktopRun::~DesktopRun() = default;

int DesktopRun::run() {
    installSignalHandlers();
    // The preferences are written at every change: a store that cannot be written is said once.
    platform::setRepeatedSaveFailuresSaidOnce(true);
    platform::setVerboseLogging(options_.verbose);
#ifdef CORVAN_WITH_ALSA
    // MIDI ports on the ALSA sequencer, opened by the engine when it starts.
    MidiAlsaBackend::installAsSystemService();
#endif
    // The start: a step that cannot go on ends the run with its exit status.
    for (auto step :
         {&DesktopRun::checkScreenshotFolder, &DesktopRun::chooseDataFolder, &DesktopRun::openStorage,
          &DesktopRun::openWindow, &DesktopRun::installScreen, &DesktopRun::startAudio, &DesktopRun::findMidi,
          &DesktopRun::buildMainScreen, &DesktopRun::addScreenOverlay, &DesktopRun::startSplash,
          &DesktopRun::startEngine, &DesktopRun::followSettings, &DesktopRun::loadPanel, &DesktopRun::showPanel,
          &DesktopRun::startSound, &DesktopRun::takeInput, &DesktopRun::tellSessionStarted})
        if (const Step status = (this->*step)()) return *status;
    const bool screenshotWritten = playFrames();
    const bool saved = saveAtExit();
    takeDown();
    std::fprintf(stderr, "corvan: bye\n");
    return screenshotWritten && saved ? 0 : 1;
}

// A screenshot that cannot land is said before the run, not after it.
DesktopRun::Step DesktopRun::checkScreenshotFolder() {
    if (options_.screenshot.empty()) return {};
    const std::filesystem::path folder = std::filesystem::path(options_.screenshot).parent_path();
    std::error_code ec;
    if (!folder.empty() && !std::filesystem::is_directory(folder, ec)) {
        std::fprintf(stderr, "corvan: cannot write the screenshot '%s': there is no folder '%s'\n",
                     options_.screenshot.c_str(), folder.c_str());
        return 1;
    }
    return {};
}

DesktopRun::Step DesktopRun::chooseDataFolder() {
    useDataDir(options_.dataDir);
    // Under a session manager (NSM_URL) its session's folder holds the patch and the preferences:
    // joined before the storage is read and before JACK sees a client name (NsmSession.h).
    if (const char* url = std::getenv("NSM_URL"); url && *url) return joinSession(url);
    return {};
}

DesktopRun::Step DesktopRun::joinSession(const char* url) {
    bool failed = false;
    session_ = NsmSession::join(url, executable_, !options_.headless, quitRequested, &failed);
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
    return {};
}

// The resources, the data folders, the one program per data folder and the preference stores.
DesktopRun::Step DesktopRun::openStorage() {
    resources_ = findResources(executable_);
    if (resources_.empty()) {
        std::fprintf(stderr,
                     "corvan: the panel's resources are missing (no CorvanStandalone.xml in the build's Resources "
                     "folder, $CORVAN_RESOURCES_DIR or next to the program)\n");
        return 1;
    }
    ::setenv("CORVAN_RESOURCES_DIR", resources_.c_str(), 1);  // every later look-up agrees
    roots_ = platform::defaultStorageRoots();
    std::string why;
    if (!prepareStorageFolders(roots_, platform::UserDefaults::rootDirectory(), &why)) {
        std::fprintf(stderr, "corvan: %s\n", why.c_str());
        return 1;
    }
    // One program per data folder: a second one hands its file over (or raises the window) and
    // ends before it touches the folders' files (SingleInstance.h).
    instance_ = startSingleInstance(options_, session_ != nullptr || std::getenv("NSM_URL"), roots_.caches,
                                    std::getenv("XDG_RUNTIME_DIR"));
    if (instance_.exitStatus) return *instance_.exitStatus;
    // What a killed run left of its saves there: before this run saves anything (StaleTempFiles.h).
    platform::removeStaleTempFilesOfStorage(roots_, platform::UserDefaults::rootDirectory());
    // The preferences stores: an unreadable file was moved aside and the store starts empty.
    for (const auto& store : {platform::UserDefaults::standardUserDefaults(),
                              platform::UserDefaults::suite(ZVCorvanViewController::kGroupIdentifier)})
        if (!store->setAsidePath().empty())
            std::fprintf(
                stderr,
                "corvan: the preferences file '%s' was unreadable; moved aside to '%s', starting with defaults\n",
                store->path().c_str(), store->setAsidePath().c_str());
    return {};
}

// The sound system, the engine around its device, and MIDI.
DesktopRun::Step DesktopRun::startAudio() {
    const AudioApiChoice choice = chooseAudioApi(options_.audioApi, options_.headless,
                                                 *platform::UserDefaults::standardUserDefaults(), defaultAudioApi);
    api_ = choice.api;
    audioHow_ = choice.how;
    std::fprintf(stderr, "corvan: audio through %s (%s)\n", apiLabel(api_), choice.how);
    usage_.emplace(UsageEvents::logPathFor(options_.dataDir));
    usage_->started(api_ == SoundDeviceStandalone::Api::None ? "none" : apiLabel(api_), !options_.headless);
    engine_ = std::make_unique<StandaloneEngine>(
        StandaloneEngine::Roots{resources_, roots_.appDocuments, roots_.sharedDocuments, roots_.caches},
        std::make_unique<SoundDeviceStandalone>(api_, platform::UserDefaults::standardUserDefaults(),
                                                session_ ? session_->clientId() : std::string("corvan")));
    device_ = engine_->device();
    if (!engine_->prepare()) return 1;
    return {};
}

// The engine opens its ports on the ALSA sequencer as it starts.
DesktopRun::Step DesktopRun::findMidi() {
#ifdef CORVAN_WITH_ALSA
    sequencer_ = MidiAlsaBackend::sequencerPresent();
#endif
    if (!sequencer_)
        std::fprintf(stderr, "corvan: no ALSA sequencer (/dev/snd/seq): MIDI is off, the program runs on without it\n");
    return {};
}

// The screen's set-up makes the engine's patch; the engine then plays it through the device.
DesktopRun::Step DesktopRun::startEngine() {
    if (!screen_->setup(device_, engine_->graph(), std::nullopt, std::nullopt,
                        [this] { return lifecycle_.applicationState(); })) {
        std::fprintf(stderr, "corvan: the engine did not start (storage in '%s')\n", roots_.sharedDocuments.c_str());
        touches_->setWindow(nullptr);
        return 1;
    }
    Vizer* vizer = screen_->engine();
    if (!engine_->startWith(vizer)) {
        screen_->deactivate();
        if (vizer) vizer->deactivate();
        touches_->setWindow(nullptr);
        return 1;
    }
    reportMidi();
    fallBackFromSilentAudio();
    return {};
}

// A system that does not play at start: unless the command line named it, the one found running
// plays instead (the choice in the settings is kept for later starts); either way the window says
// so once it shows.
void DesktopRun::fallBackFromSilentAudio() {
    using Api = SoundDeviceStandalone::Api;
    if (options_.headless || api_ == Api::None || device_->isStarted()) return;
    const Api failed = api_;
    const std::string why = device_->lastError();
    Api instead = Api::None;
    bool plays = false;
    if (audioHow_ != "asked for") {
        const Api found = defaultAudioApi();
        if (found != failed) {
            instead = found;
            std::fprintf(stderr, "corvan: audio: %s (%s) does not play; trying %s, found running\n", apiLabel(failed),
                         audioHow_.c_str(), apiLabel(found));
            plays = engine_->switchApi(found) && device_->isStarted();
            if (plays) {
                api_ = found;
                // Two lines on the settings page: the details are in the dialog and on stderr.
                device_->setFallbackNote(std::string(apiLabel(failed)) + " did not play: " + why + ". " +
                                         apiLabel(found) + " plays instead");
                std::fprintf(stderr, "corvan: audio through %s (found running, instead of %s)\n", apiLabel(found),
                             apiLabel(failed));
            } else {
                // Back on the one chosen, silent: the settings page names it and why.
                engine_->switchApi(failed);
            }
        }
    }
    const SoundNotice notice = soundStartNotice(failed, audioHow_, why, instead, plays);
    soundNoticeTitle_ = notice.title;
    soundNoticeText_ = notice.text;
}

void DesktopRun::reportMidi() {
#ifdef CORVAN_WITH_ALSA
    if (!sequencer_) return;
    if (auto alsa = std::dynamic_pointer_cast<MidiAlsaBackend>(RtMidi::defaultBackend());
        alsa && alsa->clientNumber() >= 0)
        std::fprintf(stderr, "corvan: MIDI in and out on the ALSA sequencer, client %d (see 'aconnect -l')\n",
                     alsa->clientNumber());
    else
        std::fprintf(stderr, "corvan: the ALSA sequencer refused corvan's MIDI ports: MIDI is off%s\n",
                     options_.verbose ? " (the MIDI messages above say why)" : "; 'corvan --verbose' says why");
#endif
}

// What the settings pages and the panel ask of the program while it runs.
DesktopRun::Step DesktopRun::followSettings() {
    centre_ = screen_->notificationCenter();
    // The shared tempo session: on with --link, else as the MIDI page's switch left it; the switch
    // starts and stops it while the program runs, and the tempo control follows.
    applyLinkSession(options_.link ||
                     platform::UserDefaults::standardUserDefaults()->boolForKey(ZVMidiSettingsPanel::kLinkSessionKey));
    tokens_.push_back(centre_->addObserver(ZVLinkSessionSwitchedNotification, [this](const platform::Notification&) {
        applyLinkSession(
            platform::UserDefaults::standardUserDefaults()->boolForKey(ZVMidiSettingsPanel::kLinkSessionKey));
        centre_->post(ZVLinkSessionChangedNotification);
    }));
    tokens_.push_back(centre_->addObserver(ZVSyncSettingsNotification, [this](const platform::Notification&) {
        // A buffer size or sample rate chosen on the audio page takes effect at once.
        if (engine_->applyAudioSettings())
            std::fprintf(stderr, "corvan: audio settings applied: %u Hz, %u frames%s\n", device_->sampleRate(),
                         device_->bufferSize(), device_->isStarted() ? "" : " (the device did not start again)");
    }));
    // The engine quality chosen on the audio page: Live unless Studio is chosen; the engine takes
    // it over at its next quiet point.
    engine_->setPlayingQuality(ZVEngineQualityTableViewManager::storedQuality());
    tokens_.push_back(centre_->addObserver(ZVEngineQualityChangedNotification, [this](const platform::Notification&) {
        engine_->setPlayingQuality(ZVEngineQualityTableViewManager::storedQuality());
    }));
    // Links go to the desktop's opener.
    tokens_.push_back(centre_->addObserver(ZVOpenURLNotification, [](const platform::Notification& note) {
        const std::string* url = std::get_if<std::string>(&note.object);
        std::string why;
        if (!url || !openUrl(*url, &why))
            std::fprintf(stderr, "corvan: not opening the link (%s)\n", url ? why.c_str() : "no link given");
    }));
    return {};
}

void DesktopRun::applyLinkSession(bool on) {
    if (on == device_->isLinkEnabled()) return;
    device_->setLinkSessionEnabled(on);
    std::fprintf(stderr, "corvan: shared tempo session %s\n", on ? "on (ableton-link, on the local network)" : "off");
}

void DesktopRun::followSoundSystem() {
    if (device_->api() == SoundDeviceStandalone::Api::Jack && !interApp_) {
        interAppLink_ = makeDeviceInterAppLink(*device_);
        interApp_ = std::make_unique<InterAppPanel>(screen_, *interAppLink_, scale_);
    }
    if (device_->api() == playing_) return;
    playing_ = device_->api();
    std::fprintf(stderr, "corvan: audio through %s (chosen in the settings)%s\n", apiLabel(playing_),
                 device_->isStarted() ? "" : ", not playing");
}

void DesktopRun::pollPower() {
    if (!power_->poll(static_cast<double>(touches_->clock().now()) * 1e-9) || lowPower_ == power_->lowPower()) return;
    if (lowPower_ && options_.verbose) {
        // Said as the display link took it (the screen applies the state on the main queue).
        mainQueue_->runUntilIdle();
        const auto& link = screen_->displayLink();
        const int fps = link ? link->preferredFramesPerSecond() : -1;
        std::fprintf(stderr, "corvan: power saving %s: the panel draws at %s\n", power_->lowPower() ? "on" : "off",
                     fps > 0    ? (std::to_string(fps) + " frames a second").c_str()
                     : fps == 0 ? "the display's rate"
                                : "no rate (no display link)");
    }
    lowPower_ = power_->lowPower();
}

// --test-note, and the `none` sink drained (and recorded with --record-sink).
DesktopRun::Step DesktopRun::startSound() {
    if (options_.testNote >= 0) {
        const uint8_t on[3] = {0x90, static_cast<uint8_t>(options_.testNote), 100};
        device_->queueMidi(on, 3);
    }
    if (!options_.recordSink.empty() && api_ == SoundDeviceStandalone::Api::None) {
        std::string error;
        record_ = platform::AudioFile::createWav(options_.recordSink, device_->sampleRate(), 2,
                                                 platform::SampleFormat::Float32, &error);
        if (!record_)
            std::fprintf(stderr, "corvan: cannot record the sink to '%s' (%s)\n", options_.recordSink.c_str(),
                         error.c_str());
    }
    sink_.emplace(*device_, record_.get());
    return {};
}

// The session manager saves, counts edits and shows or hides the window through the program.
DesktopRun::Step DesktopRun::tellSessionStarted() {
    if (!session_) return {};
    session_->started({[this] {
                           screen_->saveUserPreferences();
                           return saveAppState(screen_->engine());
                       },
                       [this] { return screen_->engine() ? screen_->engine()->patchEdits() : 0; },
                       shown_.window ? std::function<void(bool)>([this](bool show) {
                           if (show) {
                               SDL_ShowWindow(shown_.window);
                               SDL_RaiseWindow(shown_.window);
                           } else {
                               SDL_HideWindow(shown_.window);
                           }
                       })
                                     : nullptr});
    // Under a manager that can show the window again, closing it hides it (the program keeps its
    // place in the session); SDL would otherwise take the last window's close for a quit.
    if (session_->hidesOnClose()) SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
    return {};
}

// From here the program stops in order; only a second signal still ends it at once. A save that
// fails is said (the file layer says why, once) and makes the exit status 1: the user's next
// start, or a script, would otherwise quietly lose the patch.
bool DesktopRun::saveAtExit() {
    stop::acknowledge();
    if (quitRequested()) std::fprintf(stderr, "corvan: quitting on a signal\n");
    // A program started from now on is told this one quits; the socket goes once the patch is saved.
    if (instance_.listener) instance_.listener->refuseFrom("it is quitting");
    screen_->willTerminate();
    noteWindow();
    storeWindow(true);
    const std::string unsaved = saveAppState(screen_->engine());
    if (!unsaved.empty()) std::fprintf(stderr, "corvan: not saved at exit: %s\n", unsaved.c_str());
    instance_.listener.reset();
    return unsaved.empty();
}

// The order matters: the audio stops before anything it plays from goes; the screen lets the
// engine go before the engine is deleted; the window's GPU device and SDL go last.
void DesktopRun::takeDown() {
    engine_->stopAudio();
    if (record_) record_->close();
    for (auto token : tokens_) centre_->removeObserver(token);
    interApp_.reset();
#ifdef CORVAN_HAVE_SDL_INPUT
    input_.reset();
#endif
    screen_->deactivate();
    if (Vizer* v = screen_->engine()) v->deactivate();
    mainQueue_->runUntilIdle();
    touches_->setWindow(nullptr);
    screen_->view()->removeFromSuperview();
    screen_.reset();
    window_.reset();
    mainQueue_->runUntilIdle();
    engine_.reset();
    platform::gpu::Device::setSystemDefaultDevice(nullptr);
    gpuDevice_.reset();
    if (shown_.window) {
        shown_.presenter.reset();
        SDL_DestroyWindow(shown_.window);
        SDL_Quit();
    }
}

}  // namespace corvan
