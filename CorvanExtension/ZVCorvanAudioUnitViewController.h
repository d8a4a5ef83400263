// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The extension's principal class: its view controller and the factory of its audio unit. At
// view load it starts the system inside the host (plug-in device information, the plug-in
// device, the product's patch, the main screen of the "Extension" storyboard and the shell's
// set-up); the host may create the unit before or after that, and whichever comes second hands
// the engine to the unit. When the engine cannot start (the standalone program never set the
// storage up) the next appearance shows the "LaunchStandaloneViewController" scene. It follows
// the host's view configurations (an instrument beside the host's own controller runs the main
// screen in its simplified, preview form) and tears everything down in a fixed order.
//
// Every method that touches the fields holds the controller's recursive lock; the factory may be
// called on any thread, the rest on the main thread.

#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "SoundDeviceAudioUnit.h"
#include "audiounit/AUViewController.h"
#include "foundation/ResourceBundle.h"

class CorvanExtension;
class CorvanGraph;
class Vizer;
class ZVCorvanAppExtensionAudioUnit;
class ZVCorvanPluginAudioUnit;
class ZVCorvanViewController;

// The storyboard and its scenes.
inline constexpr const char* kExtensionStoryboard = "Extension";
inline constexpr const char* kMainViewControllerScene = "MainViewController";
inline constexpr const char* kLaunchStandaloneScene = "LaunchStandaloneViewController";
// Keys of the extension's property list ("Info.plist" of its bundle).
inline constexpr const char* kInitialBankKey = "CorvanInitialBank";
inline constexpr const char* kInitialPresetKey = "CorvanInitialPreset";

// Registers the "Extension" storyboard's two scenes (main thread; again replaces them).
void registerExtensionStoryboard();

class ZVCorvanAudioUnitViewController : public platform::AUViewController {
public:
    // The initialiser the extension's loading calls: every field null or off. The extension's own
    // bundle (its property list) is `bundle`, by default the main bundle.
    static std::shared_ptr<ZVCorvanAudioUnitViewController> initWithCoder(
        std::optional<platform::ResourceBundle> bundle = std::nullopt);
    // A controller that shows an engine already running without views (a plug-in's, which lives
    // before and after its panel): the view's start-up attaches the main screen to `engine` and
    // makes it `unit`'s patch data; its teardown gives the patch data back to the engine and
    // leaves engine, patch and device to their owner. Both must outlive the controller's
    // deactivate().
    static std::shared_ptr<ZVCorvanAudioUnitViewController> attachedTo(
        CorvanExtension& engine, std::shared_ptr<ZVCorvanPluginAudioUnit> unit,
        std::optional<platform::ResourceBundle> bundle = std::nullopt);
    ~ZVCorvanAudioUnitViewController() override;
    ZVCorvanAudioUnitViewController(const ZVCorvanAudioUnitViewController&) = delete;
    ZVCorvanAudioUnitViewController& operator=(const ZVCorvanAudioUnitViewController&) = delete;

    void viewDidLoad() override;
    std::shared_ptr<platform::AUAudioUnit> createAudioUnitWithComponentDescription(
        const platform::AudioComponentDescription& description, platform::AUError* error) override;
    void viewDidAppear(bool animated) override;
    void viewDidDisappear(bool animated) override;
    // The main screen hears of appearance from this controller, after its own work.
    bool shouldAutomaticallyForwardAppearanceMethods() const override { return false; }

    // The unit passes on the host's choice of configuration.
    void selectViewConfiguration(bool hostHasController);
    // Applies the chosen configuration on the main queue (only changes of form).
    void handleViewConfigurationDisplay();
    // Teardown: the unit falls silent, the main screen and the engine go, then the patch and the
    // device. Harmless when repeated.
    void deactivate();

    // The system's editing gestures stay off over the panel.
    bool editingInteractionEnabled() const { return false; }
    // The application state the shell asks for: always active (0) inside a host.
    static int getApplicationState() { return 0; }

    // ---- state, for the host side and tests ----
    SoundDeviceAudioUnit* sd() const;
    CorvanGraph* graph() const;
    Vizer* vizer() const;
    std::shared_ptr<ZVCorvanAppExtensionAudioUnit> audioUnit() const;
    std::shared_ptr<ZVCorvanViewController> vc() const;
    bool fullScreenPlugin() const;
    bool viewConfigurationSelected() const;
    bool viewConfigurationHasHostController() const;
    bool showLaunchStandalone() const;

private:
    explicit ZVCorvanAudioUnitViewController(platform::ResourceBundle bundle);
    std::shared_ptr<ZVCorvanAudioUnitViewController> self();
    // Gives the unit the device, and the facade with the host blocks when there is one.
    void handOverLocked(ZVCorvanAppExtensionAudioUnit& unit);
    // The view's start-up over an engine that runs already.
    void attachLocked();
    // The main screen becomes this controller's child and fills its view; the system runs.
    void embedMainScreenLocked();
    // The teardown of an attached controller: the screen goes, the engine stays.
    void detachLocked();
    // Whether the unit shown is the insert effect.
    bool unitIsEffectLocked() const;

    platform::ResourceBundle bundle_;
    mutable std::recursive_mutex lock_;
    // Declared in the order of their roles.
    std::unique_ptr<SoundDeviceAudioUnit> sd_;
    std::unique_ptr<CorvanGraph> graph_;
    Vizer* vizer_ = nullptr;
    std::weak_ptr<ZVCorvanAppExtensionAudioUnit> audioUnit_;
    std::shared_ptr<ZVCorvanViewController> vc_;
    bool fullScreenPlugin_ = false;
    bool viewConfigurationSelected_ = false;
    bool viewConfigurationHasHostController_ = false;
    bool showLaunchStandalone_ = false;
    // Set for a controller attached to a running engine.
    CorvanExtension* attachedEngine_ = nullptr;
    std::shared_ptr<ZVCorvanPluginAudioUnit> attachedUnit_;
};
