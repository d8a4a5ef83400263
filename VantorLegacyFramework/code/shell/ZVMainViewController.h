// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The shell view controller every screen hangs from. It knows nothing of the product: it gets an
// audio device and a patch from its host, builds the engine facade over them, creates the
// services the interface asks for (private notification centre, undo manager, file sharing,
// cloud documents, shader cache, key states), follows the application life cycle, drives the
// display loop and keeps the widget map. Every product decision goes to its delegate.
//
// It answers the integration protocols with the base answers; the product's main screen is a
// subclass that overrides the answers that depend on its layout and supplies the rest (new and
// random presets, the current bank, the incoming-MIDI key display).
//
// Made with std::make_shared (widgets and services hold it weakly). Main thread, except where a
// method says otherwise.
//
// Implemented in ZVMainViewController.cpp (construction, set-up, life cycle, teardown, base
// answers), ZVMainViewControllerRenderLoop.cpp (display loop, frame rate, preview rendering, the
// Metal lifecycle lock) and ZVMainViewControllerData.cpp (widget map, engine feedback, presets,
// patch and settings as bytes, undo checkpoints, foreground time).

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "Notifications.h"
#include "SoundDevice.h"
#include "ZVControlEngine.h"
#include "ZVEngineFacade.h"
#include "ZVMainViewControllerDelegate.h"
#include "ZVPresetIntegrationProtocol.h"
#include "ZVWidgetIntegrationProtocol.h"
#include "foundation/NotificationCenter.h"
#include "ui/controllers/ViewController.h"

namespace platform {
class DisplayLink;
class UndoManager;
class UserDefaults;
}  // namespace platform
class Graph;
class Vizer;
class ZVCloudDocuments;
class ZVKeyboardKeyStates;
class ZVMetalLifecycleMonitor;
class ZVMetalView;
class ZVMetalViewRenderer;
class ZVShaderManager;
class ZVShareUtils;
class ZVWidget;

// Defaults keys of the standard store: foreground time and the popup conditions.
inline constexpr const char* PREF_TOTAL_FOREGROUND_TIME = "totalForegroundTime";
inline constexpr const char* PREF_NOTIFICATION_POPUP_SHOWN = "notificationPopup202211Shown";
inline constexpr const char* PREF_REVIEW_POPUP_SHOWN = "reviewPopupShown";
inline constexpr const char* PREF_NOTIFICATION_POPUP_CONDITION_MET = "notificationPopupConditionMet";
inline constexpr const char* PREF_REVIEW_POPUP_CONDITION_MET = "reviewPopupConditionMet";


class ZVMainViewController : public platform::ui::ViewController,
                             public ZVWidgetIntegrationProtocol,
                             public ZVPresetIntegrationProtocol,
                             public ZVSynthUIProtocol,
                             public ZVControlsScreen {
public:
    using ApplicationStateCallback = std::function<int()>;
    using Clock = std::chrono::system_clock;

    // The delegate is not owned: in the product it is the controller itself (the constructor does
    // not call it).
    explicit ZVMainViewController(ZVMainViewControllerDelegate* delegate);
    ~ZVMainViewController() override;
    ZVMainViewController(const ZVMainViewController&) = delete;
    ZVMainViewController& operator=(const ZVMainViewController&) = delete;

    // A controller cannot be made from an archive without its delegate: always throws
    // std::logic_error.
    [[noreturn]] static void initWithCoder();

    // ---- set-up and life cycle (main thread) ----
    // Builds the engine facade over the device and the patch and starts it with the bank and
    // preset (none: the engine's defaults). False when the engine did not start: then no
    // services, no observers and no customSetup.
    bool setup(SoundDevice* device, Graph* graph, const std::optional<std::string>& initialBank,
               const std::optional<std::string>& initialPreset, ApplicationStateCallback applicationState);
    // Shows an engine that already runs (a plug-in's, which outlives its panel): the same
    // set-up over `running` without making or starting it; the engine stays its owner's. False
    // when the engine is not running.
    bool attach(SoundDevice* device, Vizer* running, ApplicationStateCallback applicationState);
    // Detaches the controller (observers, render loop); the host calls it before teardown.
    // Harmless when repeated.
    void deactivate();

    // ---- fields ----
    ZVMainViewControllerDelegate* delegate() const { return delegate_; }
    // The defaults store of the app group the delegate names; made on first use, so that a
    // controller that is its own delegate is fully made before it is asked for its group.
    const std::shared_ptr<platform::UserDefaults>& groupDefaults();
    platform::UndoManager* privateUndoManager() const { return privateUndoManager_.get(); }
    std::shared_ptr<ZVMetalView> metalView() const { return metalView_.lock(); }
    void setMetalView(const std::shared_ptr<ZVMetalView>& view) { metalView_ = view; }
    std::shared_ptr<ZVMetalViewRenderer> renderer() const;
    void setRenderer(std::shared_ptr<ZVMetalViewRenderer> renderer);
    void setReadyForAppearance(bool ready) { readyForAppearance_ = ready; }
    int busyCounter() const { return busyCounter_.load(); }
    Clock::time_point lastForegroundMoment() const { return lastForegroundMoment_; }
    // The responder's undo manager: standalone the private one, as plug-in the responder chain's.
    platform::UndoManager* undoManager() override;

    // The view's frame, each side limited to the layout size of the machine's device type.
    CGRect getViewFrame();
    void toggleMidiLearn() { toggleMidiLearn(nullptr); }
    virtual void toggleMidiLearn(ZVWidget* /*widget*/) {}
    virtual void enableMidiLearn(bool /*enable*/) {}

    bool prefersStatusBarHidden() const { return true; }
    // All four edges (top, left, bottom, right) defer the system's gestures.
    unsigned preferredScreenEdgesDeferringSystemGestures() const { return 0xF; }
    // The system's three-finger editing gestures are off.
    bool editingInteractionEnabled() const { return false; }

    // ---- life-cycle handlers (registered at set-up) ----
    void orientationDidChange();
    void didEnterBackground();
    void willEnterForeground();
    void willTerminate();
    void undoManagerUpdated();
    void viewWillDisappear(bool animated) override;

    // ---- display loop, frame rate, preview rendering, Metal lifecycle ----
    // The process-wide Metal lifecycle lock.
    static ZVMetalLifecycleMonitor& metalLifecycleMonitor();
    bool isPaused() const { return renderLoopPaused_; }
    void setPaused(bool paused);
    // Creates and starts the display link (main thread only; once).
    void dispatchRenderLoop();
    void stopRenderLoop();
    // The display link's callback.
    void renderloop();
    const std::shared_ptr<platform::DisplayLink>& displayLink() const { return timer_; }
    bool renderAsPreview() const { return renderAsPreview_; }
    void setRenderAsPreview(bool preview);
    int previewRenderCount() const { return previewRenderCount_; }
    void handlePowerState();
    // Standalone the clean-up runs on the Metal lifecycle queue; as plug-in at once.
    void cleanupViewControllerMetal();
    void releaseVisibleResources();
    void attachVisibleResources();
    // Waits until the Metal lifecycle queue ran everything queued so far (tests, teardown).
    void drainMetalQueue();

    // ---- widget map and engine feedback ----
    void uiAddToMap(const std::shared_ptr<ZVWidget>& widget, const std::string& parameterName) override;
    // Any thread: the value reaches the widget on the main thread; of values that arrive before
    // the main thread takes them, the latest per widget wins.
    void uiReceiveValueFromSynth(const std::string& parameterName, float value) override;
    void uiHiddenFromSynth(const std::string& parameterName, bool hidden) override;
    // The widget registered under the name; none (and nothing inserted) when there is none.
    std::shared_ptr<ZVWidget> widgetForName(const std::string& parameterName) const;
    size_t widgetMapSize() const;
    void clearWidgetMap();
    void sendWidgetMapMidi();
    // Applies the engine values that were handed to the main thread (the display loop and the
    // main queue call it).
    void applyPendingWidgetValues();

    // ---- notifications of restored and saved state (private centre, calling thread) ----
    void notifySavedStateRestored(const std::string& description, const std::string& bank, const std::string& name,
                                  const std::optional<std::string>& actionName = std::nullopt);
    void notifyTimbresStateRestored(const std::string& name, const std::optional<std::string>& actionName = std::nullopt);
    void notifyTimbresStateSaved(const std::string& description, const std::string& bank, const std::string& name,
                                 const std::optional<std::string>& actionName = std::nullopt);

    // ---- presets ----
    std::string presetFileName(const std::string& presetName, const std::string& bank) override;
    void loadPreset(const std::string& presetName, const std::string& bank) override;
    void loadPreset(const std::string& fileName, const std::string& bank, const std::string& presetName) override;
    bool savePreset(const std::string& fileName, const std::string& bank, const std::string& presetName) override;
    void writeDescription(const std::string& fileName, const std::string& text) override;
    void savedStateRestored() override;
    // Letters and digits stay, every other byte becomes %XX.
    static std::string percentEncodeDescription(const std::string& text);

    // ---- patch and settings as bytes, undo checkpoints ----
    std::optional<std::vector<uint8_t>> currentPatchToNSData();
    // False when the bytes are empty or not a patch: nothing changes.
    bool readPatchFromNSDataWithoutUndo(const std::vector<uint8_t>& bytes);
    std::optional<std::vector<uint8_t>> currentSettingsToNSData();
    bool readSettingsFromNSDataWithoutUndo(const std::vector<uint8_t>& bytes);
    // Records the state being left as the opposite step, then reads the bytes. False (and no
    // step) when the bytes are empty or not a patch.
    bool readPatchFromNSData(const std::vector<uint8_t>& bytes, const std::optional<std::string>& actionName);
    void recordPatchCheckpoint(const std::string& actionName) override;
    void loadPatchCheckpoint(const std::vector<uint8_t>& bytes);

    // Adds the foreground time since the last moment to "totalForegroundTime".
    void calculateTotalForegroundTime();
    // The clock the foreground time is measured on (tests put a virtual one in).
    void setClock(std::function<Clock::time_point()> clock) { clock_ = std::move(clock); }

    // ---- integration protocols: base answers ----
    ZVEngineFacade* vizer() override { return facade_.get(); }
    platform::NotificationCenter* notificationCenter() override { return &notificationCenter_; }
    ZVKeyboardKeyStates* keyboardKeyStates() override { return keyboardKeyStates_.get(); }
    platform::UndoManager* mainUndoManager() override { return privateUndoManager_.get(); }
    ZVShareUtils* shareUtils() override { return shareUtils_.get(); }
    ZVCloudDocuments* cloudDocuments() override { return cloudDocuments_.get(); }
    void incrementBusy() override;
    void decrementBusy() override;
    int applicationState() override;
    ZVEdgeInsets safeAreaInsets() override;
    std::optional<platform::ui::Image> createScreenshot() override;
    bool presentViewController(std::shared_ptr<platform::ui::ViewController> controller, bool animated,
                               std::function<void()> completion = {}) override;
    void dismissViewControllerAnimated(bool animated, std::function<void()> completion = {}) override;

    bool readyForAppearance() override { return readyForAppearance_; }
    ZVShaderManager* shaderManager() override { return shaderManager_.get(); }
    unsigned visiblePanelWidth() override;
    unsigned maxPanelHeight() override;
    unsigned fullPanelHeight() override;

    std::shared_ptr<ZVMidiLearnWidget> activeMidiLearnWidget() override { return nullptr; }
    void setActiveMidiLearnWidget(const std::shared_ptr<ZVMidiLearnWidget>&) override {}
    std::shared_ptr<ZVWidget> lookupMidiLearnPanelForWidget(ZVWidget&) override { return nullptr; }
    void presentAlert(const std::shared_ptr<platform::ui::AlertController>& alert, bool animated) override;

protected:
    std::shared_ptr<ZVMainViewController> sharedFromThis();
    // Queues a block on the serial Metal lifecycle queue (standalone Metal set-up and clean-up).
    void runOnMetalQueue(std::function<void()> block);

private:
    void observeApplication();
    // The parts of set-up around the engine's own start.
    void beginSetup(ApplicationStateCallback applicationState);
    void connectEngine(SoundDevice* device, Vizer* engine);
    void finishSetup();
    void removeObservers();
    std::string temporaryPath(const std::string& suffix) const;
    // Reads a preset of the library as the patch; when the reader refuses the file, the patch and
    // the current names stay and the refusal is logged. Empty names are taken from the file.
    bool readLibraryPreset(const std::string& path, std::string bankName, std::string name);
    void applyWidgetValue(const std::shared_ptr<ZVWidget>& widget, double value);

    ZVMainViewControllerDelegate* delegate_;
    std::shared_ptr<platform::UserDefaults> groupDefaults_;
    std::unique_ptr<Vizer> ownedEngine_;  // made by setup(); none when attached to a running engine
    Vizer* vizerEngine_ = nullptr;
    std::unique_ptr<ZVVizerControlFacade> facade_;  // the facade with the controls' operations
    SoundDevice* device_ = nullptr;

    // The serial Metal lifecycle queue: one worker thread, started on first use.
    struct MetalQueue;
    std::shared_ptr<MetalQueue> metalQueue_;

    platform::NotificationCenter notificationCenter_;
    std::vector<platform::NotificationCenter::Token> processObservers_;
    std::atomic<int32_t> busyCounter_{0};
    std::atomic<bool> readyForAppearance_{false};
    std::atomic<bool> renderLoopPaused_{true};
    std::atomic<int32_t> previewRenderCount_{0};
    mutable std::mutex rendererMutex_;
    std::shared_ptr<ZVMetalViewRenderer> renderer_;
    bool renderAsPreview_ = false;
    Clock::time_point lastForegroundMoment_;
    bool hasForegroundMoment_ = true;
    std::function<Clock::time_point()> clock_;
    std::atomic<int32_t> sheduledStateRestore_{0};
    std::unique_ptr<ZVKeyboardKeyStates> keyboardKeyStates_;
    std::shared_ptr<platform::DisplayLink> timer_;
    ApplicationStateCallback applicationStateCallback_;
    std::unique_ptr<platform::UndoManager> privateUndoManager_;
    std::unique_ptr<ZVShareUtils> shareUtils_;
    std::unique_ptr<ZVCloudDocuments> cloudDocuments_;
    std::unique_ptr<ZVShaderManager> shaderManager_;
    std::weak_ptr<ZVMetalView> metalView_;

    // The widget map, keyed by parameter name; serialised by its mutex (registration and clearing
    // on the main thread or the Metal lifecycle queue, engine values from any thread).
    mutable std::mutex mapMutex_;
    std::map<std::string, std::shared_ptr<ZVWidget>> map_;
    // Engine values waiting for the main thread, latest per name, and whether a drain is queued.
    std::map<std::string, float> pendingValues_;
    bool drainQueued_ = false;
    // Expires with the controller, so queued main-thread blocks can tell it is gone.
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};
