// SPDX-License-Identifier: GPL-3.0-or-later
#include "ZVCorvanAudioUnitViewController.h"

#include "CorvanExtension.h"
#include "CorvanGraph.h"
#include "Vizer.h"
#include "ZVCorvanAppExtensionAudioUnit.h"
#include "ZVMainScreenPatchData.h"
#include "ZVCorvanViewController.h"
#include "ZVDevice.h"
#include "ZVLog.h"
#include "foundation/MainQueue.h"
#include "foundation/PropertyList.h"
#include "ui/controllers/Storyboard.h"
#include "ui/views/LabelView.h"

namespace {

// The notification the embedding code posts once the whole system runs.
constexpr const char* kAppFullyRunning = "ZV:AppFullyRunning";

// The screen shown when the engine could not start inside the host.
std::shared_ptr<platform::ui::ViewController> makeLaunchStandaloneViewController() {
    auto controller = std::make_shared<platform::ui::ViewController>();
    controller->setViewBuilder([](platform::ui::ViewController&) {
        auto root = std::make_shared<platform::ui::ViewNode>();
        root->setBackgroundColor(platform::Colour::black());
        auto text = std::make_shared<platform::ui::LabelView>(platform::ui::Rect{{40, 40}, 560, 200});
        text->setText("Open the Corvan app once to finish setting it up, then load the plug-in again.");
        text->setTextColor(platform::Colour::white());
        text->setTextAlignment(platform::ui::TextAlignment::Center);
        text->setNumberOfLines(0);
        root->addSubview(text);
        return root;
    });
    return controller;
}

// A missing key and a value that is not a string both give nullopt, so the caller treats them
// alike.
std::optional<std::string> stringOf(const platform::PlistValue* value) {
    if (!value || !value->string()) return std::nullopt;
    return *value->string();
}

}  // namespace

// The factories make a new controller on each call, so no screen is shared between two plug-in
// views.
void registerExtensionStoryboard() {
    platform::ui::Storyboard::registerScene(kExtensionStoryboard, kMainViewControllerScene,
                                            [] { return std::make_shared<ZVCorvanViewController>(); });
    platform::ui::Storyboard::registerScene(kExtensionStoryboard, kLaunchStandaloneScene,
                                            [] { return makeLaunchStandaloneViewController(); });
}

// The bundle is kept for viewDidLoad(), which looks in its Info list for the initial bank and
// preset; without one, the main bundle is used.
std::shared_ptr<ZVCorvanAudioUnitViewController> ZVCorvanAudioUnitViewController::initWithCoder(
    std::optional<platform::ResourceBundle> bundle) {
    return std::shared_ptr<ZVCorvanAudioUnitViewController>(
        new ZVCorvanAudioUnitViewController(bundle ? std::move(*bundle) : platform::ResourceBundle::main()));
}

// Makes a controller that borrows a running engine instead of building one. The engine is held by
// plain pointer and read again on detaching, so it must outlive the attachment. Both fields have
// to be set before the view loads, since viewDidLoad() picks its path by them.
std::shared_ptr<ZVCorvanAudioUnitViewController> ZVCorvanAudioUnitViewController::attachedTo(
    CorvanExtension& engine, std::shared_ptr<ZVCorvanPluginAudioUnit> unit, std::optional<platform::ResourceBundle> bundle) {
    std::shared_ptr<ZVCorvanAudioUnitViewController> controller = initWithCoder(std::move(bundle));
    controller->attachedEngine_ = &engine;
    controller->attachedUnit_ = std::move(unit);
    return controller;
}

ZVCorvanAudioUnitViewController::ZVCorvanAudioUnitViewController(platform::ResourceBundle bundle)
    : bundle_(std::move(bundle)) {}

// Needs a shared_ptr owner, which the two factory functions provide. In the constructor or
// destructor shared_from_this() would throw, so the teardown path must not call this.
std::shared_ptr<ZVCorvanAudioUnitViewController> ZVCorvanAudioUnitViewController::self() {
    return std::static_pointer_cast<ZVCorvanAudioUnitViewController>(shared_from_this());
}

ZVCorvanAudioUnitViewController::~ZVCorvanAudioUnitViewController() {
    // lock_ is recursive, so deactivate() can take it again on this thread.
    std::lock_guard<std::recursive_mutex> hold(lock_);
    deactivate();
    graph_.reset();
    sd_.reset();
    if (vc_) {
        vc_->willMoveToParentViewController(nullptr);
        vc_->view()->removeFromSuperview();
        vc_->removeFromParentViewController();
        vc_.reset();
    }
}

// Loads the main screen, then either attaches it to a borrowed engine or builds a device and patch
// and lets the screen start the facade on them. If the engine cannot be set up,
// showLaunchStandalone_ is raised and viewDidAppear() presents the launch screen.
void ZVCorvanAudioUnitViewController::viewDidLoad() {
    ZVDevice::setOperatesAsPlugin(true);
    // The product framework's resources are the resources root here.
    ZVDevice::initWithDisplayName("Corvan", platform::ResourceBundle::main());
    ViewController::viewDidLoad();

    std::lock_guard<std::recursive_mutex> hold(lock_);
    sd_.reset();
    graph_.reset();
    vizer_ = nullptr;
    vc_.reset();
    showLaunchStandalone_ = false;

    std::shared_ptr<platform::ui::Storyboard> storyboard = platform::ui::Storyboard::storyboardWithName(kExtensionStoryboard);
    // The built-in scenes are registered only when the lookup fails, so scenes already registered
    // under this name stay in force.
    if (!storyboard) {
        registerExtensionStoryboard();
        storyboard = platform::ui::Storyboard::storyboardWithName(kExtensionStoryboard);
    }
    // The cast turns a scene of another class into null, the same as a missing scene.
    vc_ = std::dynamic_pointer_cast<ZVCorvanViewController>(
        storyboard ? storyboard->instantiateViewControllerWithIdentifier(kMainViewControllerScene) : nullptr);
    if (!vc_) {
        zvLog("ZVCorvanAudioUnitViewController: the \"%s\" scene has no main screen", kMainViewControllerScene);
        showLaunchStandalone_ = true;
        return;
    }

    // A borrowed engine brings its own device and patch, so sd_ and graph_ stay null in this mode.
    if (attachedEngine_) {
        attachLocked();
        return;
    }

    sd_ = std::make_unique<SoundDeviceAudioUnit>();
    graph_ = std::make_unique<CorvanGraph>();

    std::optional<std::string> bank, preset;
    if (platform::PlistReadResult info = platform::propertyListResource(bundle_, "Info")) {
        bank = stringOf(info.value->find(kInitialBankKey));
        preset = stringOf(info.value->find(kInitialPresetKey));
    }

    // setup() gets plain pointers; this controller keeps owning the device and the patch. On
    // failure vc_ stays set, which viewDidAppear() needs to get as far as the launch screen, and
    // vizer_ stays null, so a unit made later receives the device without a facade.
    if (!vc_->setup(sd_.get(), graph_.get(), bank, preset, &ZVCorvanAudioUnitViewController::getApplicationState)) {
        // Nothing is handed over and the device stays off; the launch screen comes with the view.
        showLaunchStandalone_ = true;
        return;
    }

    // Borrowed from the main screen, so it is valid only while vc_ lives.
    vizer_ = vc_->engine();
    sd_->init();
    sd_->start();
    // The host may have created the unit before the view loaded, when there was nothing to hand
    // over yet. If the unit comes later, createAudioUnitWithComponentDescription() does this
    // instead.
    if (std::shared_ptr<ZVCorvanAppExtensionAudioUnit> unit = audioUnit_.lock()) handOverLocked(*unit);

    embedMainScreenLocked();
}

// The common last step of both modes. The order follows view controller containment: add the
// child, insert its view, then tell it that it has moved. The notification goes last, when the
// screen is already in place.
void ZVCorvanAudioUnitViewController::embedMainScreenLocked() {
    vc_->activateViewController();
    addChildViewController(vc_);
    vc_->view()->setFrame(view()->frame());
    view()->addSubview(vc_->view());
    vc_->didMoveToParentViewController(this);
    vc_->notificationCenter()->post(kAppFullyRunning);
}

void ZVCorvanAudioUnitViewController::attachLocked() {
    Vizer* running = attachedEngine_->vizer();
    // Without a unit the screen is not attached at all. Either failure leaves vizer_ null and the
    // patch data untouched.
    if (!attachedUnit_ || !vc_->attach(attachedEngine_->device(), running,
                                       &ZVCorvanAudioUnitViewController::getApplicationState)) {
        showLaunchStandalone_ = true;
        return;
    }
    vizer_ = running;
    // Restored states and host presets now pass through the screen, which redraws for them.
    attachedUnit_->setPatchData(std::make_shared<ZVMainScreenPatchData>(vc_));
    embedMainScreenLocked();
}

// Removes the screen from a borrowed engine and leaves that engine running. The unit's patch data
// goes back to the engine first, so a state restored from now on no longer passes through the
// screen being taken down.
void ZVCorvanAudioUnitViewController::detachLocked() {
    viewConfigurationSelected_ = false;
    viewConfigurationHasHostController_ = false;
    // Empties the member at once, while the local copy keeps the screen alive until the render
    // thread is done with it.
    std::shared_ptr<ZVCorvanViewController> main = std::move(vc_);
    if (attachedUnit_) attachedUnit_->setPatchData(ZVCorvanPluginAudioUnit::enginePatchData(attachedEngine_->vizer()));
    if (main) {
        main->dismissViewControllerAnimated(false);
        main->deactivate();
        // The engine forwards to the screen from its render thread: no call may still be on its
        // way when the screen goes.
        if (SoundDeviceAudioUnit* device = attachedEngine_->device()) device->setSynthUIProtocol(nullptr);
        if (attachedUnit_) attachedUnit_->waitForRenderCalls();
        // A screen whose attach() failed was never embedded and has no parent to leave.
        if (main->parentViewController() == this) {
            main->willMoveToParentViewController(nullptr);
            main->view()->removeFromSuperview();
            main->removeFromParentViewController();
        }
        main.reset();
    }
    // Cleared last, because the steps above still read the engine and the unit. With
    // attachedEngine_ null, a second deactivate() does not come back here.
    vizer_ = nullptr;
    attachedUnit_.reset();
    attachedEngine_ = nullptr;
}

// The attached unit takes precedence over the one made by this controller. With neither alive the
// answer is false, so the layout is that of an instrument.
bool ZVCorvanAudioUnitViewController::unitIsEffectLocked() const {
    if (attachedUnit_) return attachedUnit_->state()->effect;
    std::shared_ptr<ZVCorvanAppExtensionAudioUnit> unit = audioUnit_.lock();
    return unit && unit->state()->effect;
}

// Hands over whatever exists at the time: before the view loads that is nothing, after a failed
// start it is the device and the screen, and otherwise the facade as well. The caller holds lock_.
void ZVCorvanAudioUnitViewController::handOverLocked(ZVCorvanAppExtensionAudioUnit& unit) {
    AudioUnitIOData* state = unit.state();
    // The device (with the host's MIDI output block) always; the facade only once the engine runs.
    if (sd_) unit.attachEngine(sd_.get(), vizer_);
    // The facade gets the addresses of blocks inside the unit's state, so they must be cleared
    // before that state goes. deactivate() does this, and the unit's destructor calls it too.
    if (vizer_) {
        vizer_->setHostParamTouch(&state->hostParamTouch);
        vizer_->setHostParamChange(&state->hostParamChange);
        vizer_->setHostParamRelease(&state->hostParamRelease);
    }
    if (vc_) unit.setMainVC(vc_);
}

// Works before or after viewDidLoad(); whichever comes second completes the hand-over. A failed
// creation returns before any state here has changed.
std::shared_ptr<platform::AUAudioUnit> ZVCorvanAudioUnitViewController::createAudioUnitWithComponentDescription(
    const platform::AudioComponentDescription& description, platform::AUError* error) {
    std::shared_ptr<ZVCorvanAppExtensionAudioUnit> unit = ZVCorvanAppExtensionAudioUnit::create(description, 0, error);
    if (!unit) return nullptr;
    unit->setAuVC(self());
    std::lock_guard<std::recursive_mutex> hold(lock_);
    handOverLocked(*unit);
    // Held weakly: the returned pointer is what keeps the unit alive, and the unit refers back to
    // this controller weakly too, so there is no ownership cycle.
    audioUnit_ = unit;
    return unit;
}

void ZVCorvanAudioUnitViewController::viewDidAppear(bool animated) {
    ViewController::viewDidAppear(animated);
    std::lock_guard<std::recursive_mutex> hold(lock_);
    if (!vc_) return;
    vc_->attachVisibleResources();
    // Applies a configuration the host chose before the view had loaded, which until now was only
    // recorded.
    handleViewConfigurationDisplay();
    // The main screen builds its panel when it appears.
    vc_->beginAppearanceTransition(true, animated);
    vc_->endAppearanceTransition();
    // The check for a presented controller keeps a second launch screen from being stacked when
    // the view appears again.
    if (showLaunchStandalone_ && !presentedViewController()) {
        std::shared_ptr<platform::ui::Storyboard> storyboard =
            platform::ui::Storyboard::storyboardWithName(kExtensionStoryboard);
        if (std::shared_ptr<platform::ui::ViewController> launch =
                storyboard ? storyboard->instantiateViewControllerWithIdentifier(kLaunchStandaloneScene) : nullptr) {
            launch->setModalPresentationStyle(platform::ui::ModalPresentationStyle::fullScreen);
            presentViewController(launch, false);
        }
    }
}

void ZVCorvanAudioUnitViewController::viewDidDisappear(bool animated) {
    ViewController::viewDidDisappear(animated);
    std::lock_guard<std::recursive_mutex> hold(lock_);
    // Also cancels layout work still queued by handleViewConfigurationDisplay(), which tests this
    // flag when it runs. After the view returns, the host has to select a configuration again.
    viewConfigurationSelected_ = false;
    viewConfigurationHasHostController_ = false;
    if (!vc_) return;
    // The screen is told it has disappeared before its Metal objects and visible resources go;
    // viewDidAppear() attaches the resources again.
    vc_->beginAppearanceTransition(false, animated);
    vc_->endAppearanceTransition();
    vc_->cleanupViewControllerMetal();
    vc_->releaseVisibleResources();
}

void ZVCorvanAudioUnitViewController::selectViewConfiguration(bool hostHasController) {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    // Recorded even when there is no main screen to apply it to, so that viewDidAppear() can do so
    // later.
    viewConfigurationSelected_ = true;
    viewConfigurationHasHostController_ = hostHasController;
    std::shared_ptr<ZVCorvanAppExtensionAudioUnit> unit = audioUnit_.lock();
    if ((unit && unit->mainVC()) || (attachedUnit_ && vc_)) handleViewConfigurationDisplay();
}

void ZVCorvanAudioUnitViewController::handleViewConfigurationDisplay() {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    if (!viewConfigurationSelected_ || !isViewLoaded()) return;
    // The strong reference keeps the controller alive until the queued block has run.
    std::shared_ptr<ZVCorvanAudioUnitViewController> keep = self();
    // The block reads the flags when it runs, not when it is queued. If the host selects true and
    // then false before the queue gets to it, both blocks see false, and the second finds the
    // layout already applied and returns.
    platform::MainQueue::shared().async([keep] {
        std::lock_guard<std::recursive_mutex> hold(keep->lock_);
        if (!keep->viewConfigurationSelected_) return;  // the view went away meanwhile
        std::shared_ptr<ZVCorvanAppExtensionAudioUnit> unit = keep->audioUnit_.lock();
        std::shared_ptr<ZVCorvanViewController> main =
            keep->attachedUnit_ ? keep->vc_ : (unit ? unit->mainVC() : nullptr);
        if (!main) return;
        const bool effect = keep->unitIsEffectLocked();
        // Only an instrument beside a host controller gets the small layout. An effect falls
        // through to the full one whatever the host reports.
        if (keep->viewConfigurationHasHostController_ && !effect) {
            // An instrument shown small beside the host's own controller.
            if (!keep->fullScreenPlugin_) return;
            keep->fullScreenPlugin_ = false;
            main->setSimplifiedOperation(true);
            main->showPresets();
            main->setRenderAsPreview(true);
            return;
        }
        // fullScreenPlugin_ remembers the layout last applied, so the screen is touched only when
        // it changes.
        if (keep->fullScreenPlugin_) return;
        keep->fullScreenPlugin_ = true;
        main->setSimplifiedOperation(false);
        main->setRenderAsPreview(false);
        main->hidePresets();
        main->hideControllerTop();
        if (effect)
            main->hideControllerBottom();
        else
            main->setBottomControllerVisible(true);
    });
}

// Takes down a borrowed attachment or the controller's own engine. Each member is emptied on the
// way, so calling it again, as the destructor does, finds nothing left to do. On the owning path
// the order is unit, screen, facade, patch, device, each let go before what it depends on.
void ZVCorvanAudioUnitViewController::deactivate() {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    if (attachedEngine_) {
        detachLocked();
        return;
    }
    viewConfigurationSelected_ = false;
    viewConfigurationHasHostController_ = false;
    // Null when the call comes from the unit's own destructor, which has already detached the
    // engine.
    if (std::shared_ptr<ZVCorvanAppExtensionAudioUnit> unit = audioUnit_.lock()) {
        // Silent at once; a render call still inside the unit is waited for (bounded) before the
        // engine below goes.
        unit->detachEngine();
        // This also clears the unit's patch data, so the host can no longer reach the screen
        // through it.
        unit->setMainVC(nullptr);
        unit->setAuVC(nullptr);
    }
    audioUnit_.reset();
    // The main screen owns the facade: it is kept until the facade is deactivated below.
    std::shared_ptr<ZVCorvanViewController> main = std::move(vc_);
    if (main) {
        main->dismissViewControllerAnimated(false);
        main->deactivate();
    }
    if (vizer_) {
        // The host blocks live in the unit, which the host may keep.
        vizer_->setHostParamTouch(nullptr);
        vizer_->setHostParamChange(nullptr);
        vizer_->setHostParamRelease(nullptr);
        vizer_->deactivate();
        vizer_ = nullptr;
    }
    // The main screen goes (with its facade) before the patch and the device: its own teardown
    // still unhooks itself from the device.
    if (main) {
        // After a failed setup() the screen was never embedded, so there is no parent to undo.
        if (main->parentViewController() == this) {
            main->willMoveToParentViewController(nullptr);
            main->view()->removeFromSuperview();
            main->removeFromParentViewController();
        }
        main.reset();
    }
    if (graph_) {
        std::unique_ptr<CorvanGraph> graph = std::move(graph_);
        graph.reset();
    }
    if (sd_) {
        // The host's block is dropped before the device is deleted, so no MIDI goes out during its
        // destruction.
        sd_->setMidiOutputBlock(nullptr);
        std::unique_ptr<SoundDeviceAudioUnit> device = std::move(sd_);
        device.reset();
    }
}

// The lock covers reading the pointer, not using it: the device may go with the next deactivate().
// Null while a borrowed engine is attached, as is graph(), though vizer() then gives the borrowed
// facade.
SoundDeviceAudioUnit* ZVCorvanAudioUnitViewController::sd() const {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    return sd_.get();
}
CorvanGraph* ZVCorvanAudioUnitViewController::graph() const {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    return graph_.get();
}
Vizer* ZVCorvanAudioUnitViewController::vizer() const {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    return vizer_;
}
// Null once the host has released the unit; otherwise the result keeps it alive for the caller.
std::shared_ptr<ZVCorvanAppExtensionAudioUnit> ZVCorvanAudioUnitViewController::audioUnit() const {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    return audioUnit_.lock();
}
std::shared_ptr<ZVCorvanViewController> ZVCorvanAudioUnitViewController::vc() const {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    return vc_;
}
bool ZVCorvanAudioUnitViewController::fullScreenPlugin() const {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    return fullScreenPlugin_;
}
bool ZVCorvanAudioUnitViewController::viewConfigurationSelected() const {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    return viewConfigurationSelected_;
}
// False also when nothing is selected, so it means something only together with
// viewConfigurationSelected().
bool ZVCorvanAudioUnitViewController::viewConfigurationHasHostController() const {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    return viewConfigurationHasHostController_;
}
// Settled by viewDidLoad() and lowered again only by the next load; deactivate() leaves it as it
// is.
bool ZVCorvanAudioUnitViewController::showLaunchStandalone() const {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    return showLaunchStandalone_;
}
