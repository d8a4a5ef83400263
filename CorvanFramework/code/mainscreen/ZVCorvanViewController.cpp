// SPDX-License-Identifier: GPL-3.0-or-later
// The main screen's start-up and life cycle.

#include "ZVCorvanViewController.h"

#include <cmath>
#include <cstdio>
#include <mutex>

#include "ScreenNotifications.h"
#include "Vizer.h"
#include "ZVAppEvents.h"
#include "ZVBusyWidget.h"
#include "ZVControlMenu.h"
#include "ZVCorvanMetalViewRenderer.h"
#include "ZVCorvanTextureManager.h"
#include "ZVDevice.h"
#include "ZVFixedColorWidget.h"
#include "ZVHoverTooltip.h"
#include "ZVImageWidget.h"
#include "ZVKeyboardKeyStates.h"
#include "ZVLog.h"
#include "ZVMetalLifecycleMonitor.h"
#include "ZVMetalView.h"
#include "ZVMetalViewRenderer.h"
#include "ZVSidebar.h"
#include "ZVToolbarInterface.h"
#include "ZVWireWidget.h"
#include "foundation/HostClock.h"
#include "foundation/MainQueue.h"
#include "foundation/UndoManager.h"
#include "foundation/UserDefaults.h"
#include "ui/views/ActivityIndicatorView.h"

namespace {

// The platform's text form of a point: "{x, y}".
std::string pointString(CGPoint p) {
    // Seventeen significant digits let a double come back unchanged through pointFromString. Each
    // number takes at most 24 characters, so with the braces, comma, space and terminator the text
    // needs at most 53 of the 64 bytes.
    char text[64];
    std::snprintf(text, sizeof text, "{%.17g, %.17g}", p.x, p.y);
    return text;
}

std::optional<CGPoint> pointFromString(const std::string& text) {
    double x = 0, y = 0;
    // Spaces in the format skip any whitespace, so "{12,34}" and "{ 12 , 34 }" both give (12, 34).
    // The scan also accepts "inf" and "nan", which is why both values are tested as well as the
    // count.
    if (std::sscanf(text.c_str(), " {%lf ,%lf }", &x, &y) != 2 || !std::isfinite(x) || !std::isfinite(y))
        return std::nullopt;
    return CGPoint{x, y};
}

}  // namespace

ZVCorvanViewController::ZVCorvanViewController() : ZVMainViewController(this) {
    resetAutomaticPanning();
    runAfter_ = [](double seconds, std::function<void()> block) {
        platform::MainQueue& queue = platform::MainQueue::shared();
        // Seconds become ticks at 1e9 per second, so a delay of 1.0 sets the timer 1,000,000,000
        // ticks after now. The delay must not be negative, because a negative double has no
        // defined conversion to an unsigned integer.
        const auto ticks = static_cast<uint64_t>(seconds * 1e9);
        queue.addTimer(platform::absoluteTime() + ticks, std::move(block));
    };
    // The panel's own Metal view; its coordinates, module slots and the minimap refer to the
    // fixed content rectangle.
    auto metal = std::make_shared<ZVMetalView>(CGRectMake(0, 0, 1024, 768));
    metal->setFixedContentFullRect(ZVDevice::modularFullRect());
    ownMetalView_ = metal;
    setMetalView(metal);
    view()->addSubview(metal->hostView());
}

ZVCorvanViewController::~ZVCorvanViewController() = default;

// Callbacks across the screen start from this pointer but store it weakly, so a queued block,
// observer or gesture target does not keep the screen alive and does nothing once it is gone.
std::shared_ptr<ZVCorvanViewController> ZVCorvanViewController::self() {
    return std::static_pointer_cast<ZVCorvanViewController>(sharedFromThis());
}

// ---- the shell's hooks

void ZVCorvanViewController::customSetup(platform::NotificationCenter& centre) {
    // Set before the observers and panels are made. The preview flag derived from it keeps
    // setupViewControllerMetal from showing its spinner, and activation later uses the stored
    // value to hide the sidebar and its toolbar.
    simplifiedOperation_ = ZVDevice::operatesAsPlugin();
    setRenderAsPreview(simplifiedOperation_);
    registerObservers(centre);
    embedControllerStrips();
    embedPresetPanel();
    embedToolbar();
    embedSettingsOverlay();
    embedArpeggiatorMenuPanel();
    embedSidebar();
    embedTutorialSteps();
    embedSocialVideo();
    embedQuickstart();
    embedStatusViews();
    embedCloseButtons();
    embedPopups();
    embedInterAppPanel();
}

void ZVCorvanViewController::registerObservers(platform::NotificationCenter& centre) {
    std::weak_ptr<ZVCorvanViewController> weak = self();
    // Each for any sender, in this order; deactivation removes them all.
    auto on = [&](const char* name, void (ZVCorvanViewController::*handler)()) {
        // The handler is captured as a member pointer, so one block form serves every handler
        // without arguments. The notification itself is dropped here; a handler that needs its
        // contents has to be registered separately.
        centre.addObserver(name, [weak, handler](const platform::Notification&) {
            if (auto screen = weak.lock()) ((*screen).*handler)();
        });
    };
    on(ZVPanicNotification, &ZVCorvanViewController::panic);
    on(ZVSyncSettingsNotification, &ZVCorvanViewController::syncSettings);
    on(ZVShowArpeggiatorMenuPanel, &ZVCorvanViewController::showArpeggiatorMenuPanel);
    on(ZVHideArpeggiatorMenuPanelNotification, &ZVCorvanViewController::hideArpeggiatorMenuPanel);
    on(ZVHidePresetsPanelNotification, &ZVCorvanViewController::hidePresets);
    on(ZVHideSettingsPanelNotification, &ZVCorvanViewController::hideSettings);
    on(ZVHideControllerTopNotification, &ZVCorvanViewController::hideControllerTop);
    on(ZVShowPresetsPanelNotification, &ZVCorvanViewController::showPresets);
    on(ZVShowQuickstartNotification, &ZVCorvanViewController::showQuickstart);
    on(ZVVideoCreationStartedNotification, &ZVCorvanViewController::startSocialVideo);
    on(ZVVideoCreationNoAudioNotification, &ZVCorvanViewController::noAudioForSocialVideo);
    on(ZVVideoCreationClosedNotification, &ZVCorvanViewController::closeSocialVideo);
    on(ZVVideoCreationCancelledNotification, &ZVCorvanViewController::closeSocialVideo);
    // Written out because the helper above passes no notification on, and this handler reads the
    // mask from the note's object.
    centre.addObserver(ZVSetScaleMaskNotification, [weak](const platform::Notification& note) {
        if (auto screen = weak.lock()) screen->setScaleMaskNotification(note);
    });
    on(ZVOpenTutorialPresetsNotification, &ZVCorvanViewController::openTutorialPresets);
    on(ZVShowUserManualNotification, &ZVCorvanViewController::showUserManual);
    on(ZVShowAudioBridgeManualNotification, &ZVCorvanViewController::showAudioBridgeManual);
    on(ZVShowWritingTutorialPresetsManualNotification, &ZVCorvanViewController::showWritingTutorialPresetsManual);
    // Also written out, because toggleMidiLearn takes a widget argument. It ignores that argument,
    // so null will do.
    centre.addObserver(ZVToggleMidiLearnNotification, [weak](const platform::Notification&) {
        if (auto screen = weak.lock()) screen->toggleMidiLearn(nullptr);
    });
    on(ZVShowReviewPopupNotification, &ZVCorvanViewController::showReviewPopup);
    on(ZVLeaveReviewRatingNotification, &ZVCorvanViewController::leaveReviewRating);
    on(ZVLeaveReviewFeedbackNotification, &ZVCorvanViewController::leaveReviewFeedback);
    on(ZVSocialVideoInitNotification, &ZVCorvanViewController::socialVideoInit);
}

void ZVCorvanViewController::panic() {
    if (parts_.controllersTop) parts_.controllersTop->panic();
    if (parts_.controllersBottom) parts_.controllersBottom->panic();
}

void ZVCorvanViewController::showQuickstart() {
    if (parts_.quickstart) parts_.quickstart->showQuickstart();
}

// Accepts an int or a finite double and ignores any other payload. A double loses its fraction,
// then only the low 16 bits are kept: 4095.9 becomes 4095, 77823 (0x12FFF) becomes 12287 (0x2FFF),
// and -1 becomes 65535.
void ZVCorvanViewController::setScaleMaskNotification(const platform::Notification& note) {
    long long number = 0;
    if (const int* i = std::get_if<int>(&note.object))
        number = *i;
    else if (const double* d = std::get_if<double>(&note.object); d && std::isfinite(*d))
        number = static_cast<long long>(*d);
    else
        return;
    setScaleMask(static_cast<uint16_t>(number & 0xFFFF));
}

void ZVCorvanViewController::setScaleMask(uint16_t mask) {
    // The engine takes the mask as a float parameter. A float holds every 16-bit integer exactly,
    // so no bit of the mask is lost. Without an engine the mask is dropped, not kept for later.
    if (Vizer* vizer = engine()) vizer->modularValueInstant(std::string("plexa_keyboard_scale_s"), static_cast<float>(mask));
}

void ZVCorvanViewController::toggleMidiLearn(ZVWidget*) {
    // The panel widget's visibility is the toggle's state: hidden asks for on, shown asks for off.
    // Before the layout is built and after clean-up there is no widget, and the request is then
    // off.
    enableMidiLearn(midiLearnPanelWidget_ && midiLearnPanelWidget_->isHidden());
}

// ---- activation

void ZVCorvanViewController::activateViewController() {
    // Held for the whole activation. metalSetUpBody and metalSetUpFinish take the same monitor, so
    // neither can build or start the panel while it is half restored. Nothing below may wait for
    // work on the Metal queue, since that work may itself be waiting for this monitor.
    std::lock_guard<ZVMetalLifecycleMonitor> hold(ZVMetalLifecycleMonitor::shared());
    const bool plugin = ZVDevice::operatesAsPlugin();
    std::shared_ptr<platform::UserDefaults> defaults = platform::UserDefaults::standardUserDefaults();
    std::shared_ptr<ZVMetalView> metal = metalView();

    // 1. Where the panel was left (standalone only).
    CGPoint offset{0, 0};
    // A missing key or unreadable text leaves {0, 0}, which is also what a plug-in gets. The
    // offset is then applied in either mode, so activating again does not keep whatever position
    // the view had.
    if (!plugin)
        if (auto text = defaults->stringForKey(PREF_MODULAR_CONTENTOFFSET))
            if (auto point = pointFromString(*text)) offset = *point;
    if (metal) metal->setContentOffset(offset);

    // 2 to 4. The panel's gesture recognizers.
    makeRecognizers();
    // 5. Nothing to undo yet.
    if (parts_.toolbar) {
        parts_.toolbar->setUndoEnabled(false);
        parts_.toolbar->setRedoEnabled(false);
    }
    // 6. The display rate and gyroscope for the power state, after the activation.
    handlePowerState();
    // 7.
    if (parts_.busyIndicator) parts_.busyIndicator->setHidden(true);
    if (parts_.metalPreparingBusyIndicator) parts_.metalPreparingBusyIndicator->setHidden(true);
    // 8. Strip visibility: absent keys give a hidden top and a shown bottom strip.
    if (plugin) {
        setTopControllerVisible(false);
        setBottomControllerVisible(false);
    } else {
        // boolForKey gives false for an absent key, which here would mean a shown strip. The top
        // strip therefore needs the separate test for the key, while for the bottom strip false is
        // already the wanted default. With nothing stored, the calls below become top visible
        // false and bottom visible true.
        const bool topHidden = defaults->objectForKey(PREF_CONTROLLER_TOP_HIDDEN) ? defaults->boolForKey(PREF_CONTROLLER_TOP_HIDDEN) : true;
        const bool bottomHidden = defaults->boolForKey(PREF_CONTROLLER_BOTTOM_HIDDEN);
        setTopControllerVisible(!topHidden);
        setBottomControllerVisible(!bottomHidden);
    }
    // 9.
    if (parts_.sidebarToolbar) parts_.sidebarToolbar->setHidden(simplifiedOperation_);
    if (parts_.sidebar) parts_.sidebar->setHidden(simplifiedOperation_);
    // 10.
    Vizer* vizer = engine();
    // saveUserPreferences returns early until the engine reports this flag, so it must stay behind
    // the restoring of the offset and the strips. Set earlier, a save in between could overwrite
    // the stored values with defaults.
    if (vizer) vizer->setInterfaceReady(true);
    // 11. The quick start, unless the user asked not to see it again.
    if (!plugin && !defaults->boolForKey(PREF_PREVENT_QUICKSTART)) {
        std::weak_ptr<ZVCorvanViewController> weak = self();
        // Queued instead of called, so the quick start does not open as part of the work done
        // under the monitor.
        platform::MainQueue::shared().async([weak] {
            if (auto screen = weak.lock()) screen->showQuickstart();
        });
    }
    // 12 to 14.
    setReadyForAppearance(true);
    if (vizer)
        notifySavedStateRestored(vizer->getCurrentDescription(), vizer->getCurrentBankName(), vizer->getCurrentPresetName());
    syncSettings();
}

// Makes a new set of recognizers on each activation. The two edge pans go on the screen's own view
// and the other twelve on the Metal view; all of them pass through the wire helper, which sets the
// delegate and a weakly held target.
void ZVCorvanViewController::makeRecognizers() {
    using namespace platform::ui;
    using Action = void (ZVCorvanViewController::*)(GestureRecognizer&);
    std::weak_ptr<ZVCorvanViewController> weak = self();
    // The screen is each recognizer's target and delegate.
    auto wire = [&](const std::shared_ptr<GestureRecognizer>& r, Action action) {
        r->setDelegate(this);
        r->addTarget([weak, action](GestureRecognizer& g) {
            if (auto screen = weak.lock()) ((*screen).*action)(g);
        });
    };
    Recognizers& r = recognizers_;
    platform::ui::ViewNode& root = *view();
    // The screen's view stays the same between activations, so the old edge pair has to come off
    // before the new one is added, or one swipe would be handled twice. On the first run both
    // pointers are null.
    for (auto* old : {r.leftEdge.get(), r.rightEdge.get()})
        if (old) root.removeGestureRecognizer(old);
    r.leftEdge = std::make_shared<ScreenEdgePanGestureRecognizer>();
    r.leftEdge->setEdges(kRectEdgeLeft);
    wire(r.leftEdge, &ZVCorvanViewController::leftEdgeGesture);
    r.rightEdge = std::make_shared<ScreenEdgePanGestureRecognizer>();
    r.rightEdge->setEdges(kRectEdgeRight);
    wire(r.rightEdge, &ZVCorvanViewController::rightEdgeGesture);
    root.addGestureRecognizer(r.leftEdge);
    root.addGestureRecognizer(r.rightEdge);

    r.scrollWheel = std::make_shared<PanGestureRecognizer>();
    r.scrollWheel->setAllowsScrollWheel(true);
    // With a maximum of zero touches no finger can drive this recognizer. It answers to scroll
    // events only and so does not compete with the one- and two-finger pans.
    r.scrollWheel->setMaximumNumberOfTouches(0);
    wire(r.scrollWheel, &ZVCorvanViewController::scrollWheelGesture);
    auto pan = [&](size_t minimum, size_t maximum, Action action) {
        auto p = std::make_shared<PanGestureRecognizer>();
        p->setMinimumNumberOfTouches(minimum);
        p->setMaximumNumberOfTouches(maximum);
        wire(p, action);
        return p;
    };
    // The first two pans take exactly one and exactly two fingers, so they never fit the same
    // touch count. panWidget spans both counts, and two is the count fineControlEnabled looks for.
    r.pan1 = pan(1, 1, &ZVCorvanViewController::pan1Gesture);
    r.pan2 = pan(2, 2, &ZVCorvanViewController::pan2Gesture);
    r.panWidget = pan(1, 2, &ZVCorvanViewController::panWidgetGesture);
    r.pinch = std::make_shared<PinchGestureRecognizer>();
    wire(r.pinch, &ZVCorvanViewController::pinchGesture);
    auto tap = [&](size_t taps, size_t touches, Action action) {
        auto t = std::make_shared<TapGestureRecognizer>();
        t->setNumberOfTapsRequired(taps);
        t->setNumberOfTouchesRequired(touches);
        wire(t, action);
        return t;
    };
    auto press = [&](double seconds, size_t touches, Action action) {
        auto l = std::make_shared<LongPressGestureRecognizer>();
        l->setMinimumPressDuration(seconds);
        l->setNumberOfTouchesRequired(touches);
        wire(l, action);
        return l;
    };
    r.tap = tap(1, 1, &ZVCorvanViewController::tapGesture);
    // This is the only press that waits, for half a second. The presses with a duration of 0,
    // longPress among them in spite of its name, are recognized as soon as the fingers are down.
    // The stop action needs two recognizers because each one asks for a fixed number of touches.
    r.carefulWidget = press(0.5, 1, &ZVCorvanViewController::carefulWidgetGesture);
    r.stop = press(0, 1, &ZVCorvanViewController::stopGesture);
    r.twoFingerStop = press(0, 2, &ZVCorvanViewController::stopGesture);
    r.doubleTap = tap(2, 1, &ZVCorvanViewController::doubleTapGesture);
    r.twoFingerDoubleTap = tap(2, 2, &ZVCorvanViewController::twoFingerDoubleTapGesture);
    // Makes the one-finger double tap wait until the two-finger one has failed, so a two-finger
    // double tap does not also count as a plain one.
    r.doubleTap->requireGestureRecognizerToFail(*r.twoFingerDoubleTap);
    r.longPress = press(0, 1, &ZVCorvanViewController::longPressGesture);

    // On the Metal view, in this order.
    std::shared_ptr<ZVMetalView> metal = metalView();
    // Without a Metal view the method ends here: the edge gestures already work, but the panel's
    // gestures and the pointer handling are not installed.
    if (!metal || !metal->hostView()) return;
    platform::ui::ViewNode& host = *metal->hostView();
    const std::shared_ptr<GestureRecognizer> onPanel[] = {
        r.scrollWheel, r.pan1,      r.pan2,          r.panWidget, r.pinch,
        r.tap,         r.carefulWidget, r.stop, r.twoFingerStop, r.doubleTap,
        r.twoFingerDoubleTap, r.longPress};
    for (const auto& recognizer : onPanel) host.addGestureRecognizer(recognizer);
    // A mouse's hovers and secondary clicks over the panel (never touches).
    installPanelPointer();
}

void ZVCorvanViewController::viewDidAppear(bool animated) {
    ZVMainViewController::viewDidAppear(animated);
    // Runs at each appearance. Coming back to a screen that still has its renderer builds no
    // second one, because metalSetUpBody stops when it finds it.
    if (readyForAppearance()) setupViewControllerMetal();
}

// ---- Metal set-up

int ZVCorvanViewController::calculateModuleSpace(float x) {
    // x / 512 - 27/256 in one rounding, as the slot boundaries at 512 k + 54 are meant.
    const float s = std::fma(x, 1.0f / 512.0f, -27.0f / 256.0f);
    // Slots are 512 units wide and start at 54. For x = 54 the value is 0 and the result 1; x =
    // 566 gives 1.0 and 2; x = 4000 gives about 7.7 and 8. The cast drops the fraction, so it must
    // come after the offset is taken off.
    int slot = static_cast<int>(s);
    if (!(s > 0) || slot < 0) slot = 0;
    // Keeps the result within 1 to 8, because it becomes part of an image name in addJackOverlays.
    // x = 5000 would be slot 9 and is held at 7, which returns 8.
    return std::min(slot, 7) + 1;
}

// Ends what setupViewControllerMetal starts. It is reached through metalSetUpFinish after a build,
// or straight from metalSetUpBody when a renderer is already there.
void ZVCorvanViewController::hideMetalPreparingIndicator() {
    if (auto& indicator = parts_.metalPreparingBusyIndicator) {
        indicator->setHidden(true);
        indicator->stopAnimating();
    }
}

// Shows the spinner, except in a preview, and then starts the build. A plug-in builds at once on
// the calling thread; the standalone application hands the work to the Metal queue, so the caller
// is not held up and the spinner can turn.
void ZVCorvanViewController::setupViewControllerMetal() {
    if (auto& indicator = parts_.metalPreparingBusyIndicator; indicator && !renderAsPreview()) {
        indicator->setCornerRadius(5);
        indicator->setClipsToBounds(true);
        indicator->startAnimating();
        indicator->setHidden(false);
    }
    std::weak_ptr<ZVCorvanViewController> weak = self();
    auto body = [weak] {
        if (auto screen = weak.lock()) screen->metalSetUpBody();
    };
    if (ZVDevice::operatesAsPlugin())
        body();
    else
        runOnMetalQueue(std::move(body));
}

// Builds the panel while holding the monitor: strips first, then the renderer, the named widgets,
// the control lists and the colour wheels. In the standalone application this runs on the Metal
// queue, so work on views is posted to the main queue from here.
void ZVCorvanViewController::metalSetUpBody() {
    // A unique_lock, not a lock_guard, because the monitor has to be given up before the last
    // step, ahead of the end of the scope.
    std::unique_lock<ZVMetalLifecycleMonitor> hold(ZVMetalLifecycleMonitor::shared());
    std::weak_ptr<ZVCorvanViewController> weak = self();
    platform::MainQueue& main = platform::MainQueue::shared();

    // 3. A plug-in shown small offers its presets beside the preview a second later.
    if (simplifiedOperation_)
        main.async([weak] {
            auto screen = weak.lock();
            if (!screen) return;
            screen->runAfter_(1.0, [weak] {
                auto later = weak.lock();
                // Tested again because a second has passed since the block was queued: the screen
                // may be gone or no longer in simplified operation.
                if (later && later->simplifiedOperation_) later->notificationCenter()->post(ZVShowPresetsPanelNotification);
            });
        });
    // 4.
    if (parts_.controllersTop) {
        // The location is set before each strip's own set-up. Both strips come ahead of the test
        // for an existing renderer, so they are set up again at every appearance even when the
        // panel is not rebuilt.
        parts_.controllersTop->setLocation("Top");
        parts_.controllersTop->setupViewControllerMetal();
    }
    if (parts_.controllersBottom) {
        parts_.controllersBottom->setLocation("Bottom");
        parts_.controllersBottom->setupViewControllerMetal();
    }
    // 5. Shown again without a clean-up in between: nothing to build.
    if (renderer()) {
        // Goes through the main queue because this body may be running on the Metal queue, and the
        // spinner is a view.
        main.async([weak] {
            if (auto screen = weak.lock()) screen->hideMetalPreparingIndicator();
        });
        return;
    }
    std::shared_ptr<ZVMetalView> metal = metalView();
    if (!metal) return;

    // 6.
    const bool plugin = ZVDevice::operatesAsPlugin();
    // The screen is handed over as a shared pointer, but the parameter is a weak one, so the call
    // gives the renderer no ownership of the screen that owns it.
    std::shared_ptr<ZVMetalViewRenderer> renderer = ZVCorvanMetalViewRenderer::createWithXMLFile(
        plugin ? kPluginLayout : kStandaloneLayout, metal->device(), ZVDevice::type(),
        std::static_pointer_cast<ZVWidgetIntegrationProtocol>(self()));
    setRenderer(renderer);
    renderer->configure(metal.get());
    if (plugin && !ZVDevice::highMem()) metal->limitDrawableCount();
    // Attached only after configure(), so the view cannot call on a renderer that is not yet
    // configured.
    metal->setDelegate(renderer);

    // 7. The named widgets.
    const auto& roots = renderer->rootWidgets();
    // A layout without this root is logged and the build goes on. modularWidget_ is then not set
    // here and, when it is null, the widget lookups and control lists are skipped, while the
    // colour wheels and the finishing step still run.
    auto synth = roots.find("synth");
    if (synth == roots.end() || !synth->second)
        zvLog("Couldn't find the root widget synth in the panel layout");
    else
        modularWidget_ = synth->second->widgetWithPath("modular");
    if (modularWidget_) {
        ZVWidget& modular = *modularWidget_;
        // The cast gives null both when the path is absent and when the widget is of another
        // class. The members filled here can therefore be null and have to be tested before use.
        tutorialFocusWidget_ = std::dynamic_pointer_cast<ZVObscuredAreaWidget>(modular.widgetWithPath("tutorial_focus"));
        tutorialHighlightWidget_ =
            std::dynamic_pointer_cast<ZVHighlightedAreaWidget>(modular.widgetWithPath("tutorial_highlight"));
        wiringDimWidget_ = modular.widgetWithPath("wiring_dim");
        midiLearnPanelWidget_ = modular.widgetWithPath("midi_learn");
        wiresWidget_ = modular.widgetWithPath("wires");
        currentWireWidget_ = modular.widgetWithPath("current_wire");
        inputsWidget_ = modular.widgetWithPath("jack_inputs");
        outputsWidget_ = modular.widgetWithPath("jack_outputs");
        triggerInputsWidget_ = modular.widgetWithPath("jack_trigger_inputs");
        triggerOutputsWidget_ = modular.widgetWithPath("jack_trigger_outputs");
        const auto layers = jackLayers();
        // Records the visibility the layout gave each jack layer. It has to be taken now, before
        // metalSetUpFinish calls updateWireLayers(). A missing layer counts as not hidden.
        for (size_t i = 0; i < layers.size(); ++i) jackLayersRestHidden_[i] = layers[i] && layers[i]->isHidden();

        std::shared_ptr<ZVCorvanViewController> me = self();
        // 8 to 11. Every control of a kind, in the order the panel gives them, into a new list;
        // `each` registers or decorates it.
        auto collect = [&modular]<class W>(std::vector<std::shared_ptr<W>>& list, auto&& each) {
            const auto found = modular.widgetsWithKindOfClass<W>();
            list.clear();
            list.reserve(found.size());
            for (const auto& w : found) {
                auto widget = std::static_pointer_cast<W>(w);
                each(widget);
                list.push_back(std::move(widget));
            }
        };
        collect(knobArray_, [&](const std::shared_ptr<ZVKnobWidget>& knob) {
            // The control is registered under its layout name. With the screen as its delegate,
            // its changes then arrive in knobWidgetValueChanged; switches are treated the same way
            // and arrive in switchWidgetValueChanged.
            uiAddToMap(knob, knob->name());
            knob->setDelegate(std::static_pointer_cast<ZVKnobWidgetDelegate>(me));
        });
        collect(switchArray_, [&](const std::shared_ptr<ZVSwitchWidget>& sw) {
            uiAddToMap(sw, sw->name());
            sw->setDelegate(std::static_pointer_cast<ZVSwitchWidgetDelegate>(me));
        });
        collect(busyArray_, [&](const std::shared_ptr<ZVBusyWidget>& spinner) { uiAddToMap(spinner, spinner->name()); });
        // Jacks are not parameters: they get their overlays instead.
        collect(jackArray_, [&](const std::shared_ptr<ZVJackWidget>& jack) {
            jack->setDelegate(std::static_pointer_cast<ZVJackWidgetDelegate>(me));
            // Uses the four jack layers as parents, so those must have been looked up before the
            // jacks are collected.
            addJackOverlays(*jack, renderer.get());
        });
    }
    // 12.
    makeColorWheels(renderer.get());
    // metalSetUpFinish takes this monitor itself, and a plug-in calls it directly from this
    // thread, so the hold has to end first.
    hold.unlock();

    // 13.
    if (plugin)
        metalSetUpFinish();
    else
        main.async([weak] {
            if (auto screen = weak.lock()) screen->metalSetUpFinish();
        });
}

// Last stage of the set-up: fits the renderer to the view, removes the spinner, brings the cable
// layers up to date and starts the loop. The notification goes out at the end, so its observers
// hear of a panel that is already running.
void ZVCorvanViewController::metalSetUpFinish() {
    std::lock_guard<ZVMetalLifecycleMonitor> hold(ZVMetalLifecycleMonitor::shared());
    // Fetched again instead of being passed along, because in the standalone application a
    // clean-up may have run between the two stages and taken the renderer away.
    std::shared_ptr<ZVMetalViewRenderer> current = renderer();
    std::shared_ptr<ZVMetalView> metal = metalView();
    if (current && metal) current->reshape(metal.get());
    hideMetalPreparingIndicator();
    updateWireLayers();
    dispatchRenderLoop();
    setPaused(false);
    notificationCenter()->post(ZVMetalGraphicsPreparedNotification);
}

void ZVCorvanViewController::addJackOverlays(ZVJackWidget& jack, ZVMetalViewRenderer* renderer) {
    const int type = jack.type();
    // The type is a set of bits: 1 for input, 2 for output, 4 for trigger. Type 3 gets an overlay
    // in the input layer and one in the output layer, type 5 one in the trigger input layer; type
    // 4 alone has no direction and gets none.
    const bool input = type & 1, output = type & 2, trigger = type & 4;
    const CGRect frame = jack.frame();
    char slotted[64];
    // The picture depends on the jack's variant and its module slot. Variant 2 at x = 600 falls in
    // slot 2 and gives "output_new-2-2.png". Plain inputs use this picture as well, in spite of
    // its name.
    std::snprintf(slotted, sizeof slotted, "output_new-%d-%d.png", jack.variant(),
                  calculateModuleSpace(static_cast<float>(frame.origin.x)));
    std::weak_ptr<ZVWidgetIntegrationProtocol> wip = std::static_pointer_cast<ZVWidgetIntegrationProtocol>(self());
    auto overlay = [&](const std::string& image, const std::shared_ptr<ZVWidget>& parent) {
        auto widget = ZVImageWidget::create(ZVAttributes{{"imageName", image}}, renderer, wip);
        if (!widget) return;
        widget->setName(jack.name());
        // A fixed size and shift, whatever the size of the jack: a jack at (600, 300) gets its
        // overlay at (610, 295). The jack's position is used without conversion, so the overlay's
        // layer must share its coordinate origin.
        widget->setFrame(CGRectMake(frame.origin.x + 10, frame.origin.y - 5, 180, 180));
        if (parent) parent->addSubWidget(widget);
        widget->configure(renderer);
    };
    // Each case by itself: a jack of both directions gets two overlays.
    if (input && !trigger) overlay(slotted, inputsWidget_);
    if (output && !trigger) overlay(slotted, outputsWidget_);
    if (input && trigger) overlay("trigger_input_overlay.png", triggerInputsWidget_);
    if (output && trigger) overlay("trigger_output_overlay.png", triggerOutputsWidget_);
}

void ZVCorvanViewController::makeColorWheels(ZVMetalViewRenderer* renderer) {
    std::weak_ptr<ZVWidgetIntegrationProtocol> wip = std::static_pointer_cast<ZVWidgetIntegrationProtocol>(self());
    // One wheel for each wire colour, at the same index as in WIRE_COLORS, which must have at
    // least as many names as there are wheels. The result is stored even when creation fails, so a
    // null marks that colour and the other indexes do not shift.
    for (size_t i = 0; i < colorWheels_.size(); ++i) {
        auto wheel = ZVImageWidget::create(ZVAttributes{{"imageName", std::string("color-wheel-") + WIRE_COLORS[i] + ".png"}},
                                           renderer, wip);
        if (wheel) {
            wheel->setFrame(CGRectMake(0, 0, 588, 511));
            wheel->setAlpha(0.65);
            wheel->configure(renderer);
        }
        colorWheels_[i] = wheel;
    }
}

// ---- per frame, clean-up, preferences

void ZVCorvanViewController::customRenderLoop() {
    std::shared_ptr<ZVMetalView> metal = metalView();
    if (parts_.tutorialSteps && metal)
        parts_.tutorialSteps->drawHighlights(modularWidget_.get(), renderer().get(), metal->contentRect());
    handleSilenceWarning();
    handleWireColorSelection();
    if (parts_.frameWork) parts_.frameWork->renderFrame();
    applyPanVelocity();
    applyAutoPan();
    // The cable transparency and the edited cable on the main thread, where the cable layers are
    // made and removed.
    renderWireTransparencyChanges();
}

void ZVCorvanViewController::postCleanupViewControllerMetal() {
    if (parts_.controllersTop) parts_.controllersTop->cleanupViewControllerMetal();
    if (parts_.controllersBottom) parts_.controllersBottom->cleanupViewControllerMetal();
    // A cable in the hand goes back into its jacks; the cable widgets go with the panel.
    endCableEdit(true);
    // From here on the screen lets go of what metalSetUpBody collected. Any widget pointer or list
    // added there needs its reset here too, since one left behind would keep a widget of the old
    // panel alive. The cable edit ends first, while the jacks and layers it may need are still
    // held.
    allWires_.clear();
    modularWidget_.reset();
    tutorialFocusWidget_.reset();
    tutorialHighlightWidget_.reset();
    wiringDimWidget_.reset();
    midiLearnPanelWidget_.reset();
    wiresWidget_.reset();
    currentWireWidget_.reset();
    inputsWidget_.reset();
    outputsWidget_.reset();
    triggerInputsWidget_.reset();
    triggerOutputsWidget_.reset();
    knobArray_.clear();
    switchArray_.clear();
    busyArray_.clear();
    jackArray_.clear();
    for (auto& wheel : colorWheels_) wheel.reset();
}

void ZVCorvanViewController::saveUserPreferences() {
    Vizer* vizer = engine();
    // A half-started screen never overwrites the stored panel state.
    if (!vizer || !vizer->getInterfaceReady()) return;
    // Comes before the plug-in test, so foreground time is counted in both modes. The panel state
    // below is stored by the standalone application only, the one mode in which activation reads
    // it back.
    calculateTotalForegroundTime();
    if (ZVDevice::operatesAsPlugin()) return;
    std::shared_ptr<platform::UserDefaults> defaults = platform::UserDefaults::standardUserDefaults();
    if (std::shared_ptr<ZVMetalView> metal = metalView()) {
        defaults->setObject(platform::PlistValue(pointString(metal->contentOffset())), PREF_MODULAR_CONTENTOFFSET);
        // In points per panel unit: a screen of another scale (a desktop window zoomed on a
        // larger screen) shows the panel at the same size.
        const double scale = ZVDevice::renderScale() > 0 ? ZVDevice::renderScale() : 1.0;
        // A zoom of 1.5 at a render scale of 2 is stored as 0.75. A scale of zero or less is
        // replaced by 1, so the division is defined.
        defaults->setDouble(metal->zoomScale() / scale, PREF_MODULAR_ZOOMSCALE);
    }
    // Stored as hidden, the opposite of what the methods report, because activateViewController
    // reads the keys that way and inverts them again.
    defaults->setBool(!topControllerVisible(), PREF_CONTROLLER_TOP_HIDDEN);
    defaults->setBool(!bottomControllerVisible(), PREF_CONTROLLER_BOTTOM_HIDDEN);
}

void ZVCorvanViewController::busyIndicatorActive(bool active) {
    if (parts_.battery) parts_.battery->setHidden(active);
    if (auto& spinner = parts_.busyIndicator) {
        // The spinner starts before it is shown and is hidden before it stops, so it is not seen
        // standing still. The battery display gives way to it for as long as it is active.
        if (active) {
            spinner->startAnimating();
            spinner->setHidden(false);
        } else {
            spinner->setHidden(true);
            spinner->stopAnimating();
        }
    }
}

std::string ZVCorvanViewController::currentBank() {
    return parts_.presetsTable ? parts_.presetsTable->currentBank() : std::string();
}

// Uses the same memory test that makes metalSetUpBody limit a plug-in's drawables.
bool ZVCorvanViewController::slowDownPluginFrameRate() { return !ZVDevice::highMem(); }

void ZVCorvanViewController::updateUndoRedoUI() {
    platform::UndoManager* undo = mainUndoManager();
    const bool canUndo = undo && undo->canUndo();
    // The sidebar's undo key greys out with the toolbar's.
    if (auto sidebar = sidebar_.lock()) sidebar->undoButton()->setEnabled(canUndo);
    // Without an undo manager the sidebar's key has already been switched off above, while the
    // toolbar keeps the state it had.
    if (!parts_.toolbar || !undo) return;
    parts_.toolbar->setUndoEnabled(canUndo);
    parts_.toolbar->setRedoEnabled(undo->canRedo());
}

void ZVCorvanViewController::customDeactivate() {
    disableMotion();
    for (auto* strip : {parts_.controllersTop.get(), parts_.controllersBottom.get()})
        if (strip) {
            // Each strip is paused before its loop is stopped. The array only borrows the
            // pointers, and a strip that was not made is skipped.
            strip->setPaused(true);
            strip->stopRenderLoop();
        }
}

void ZVCorvanViewController::customSavedStateRestored() {
    // The graph holds the restored patch: a cable edit in progress ends without re-plugging.
    endCableEdit(false);
    // A wiring begun by double tap belonged to the old patch, so it is dropped before the layers
    // are updated for the new one.
    doubleTapWiring_ = false;
    updateWireLayers();
    // The engine announces a new patch before the preset library gives it the library's current
    // bank: the names the toolbar took then are stale by the time this pass runs.
    if (Vizer* vizer = engine())
        if (auto toolbar = std::dynamic_pointer_cast<ZVToolbar>(parts_.toolbar))
            ZVToolbarShowNames(*toolbar, vizer->getCurrentBankName(), vizer->getCurrentPresetName());
    if (!parts_.tutorialSteps) return;
    // Another patch ends what the last one offered: its card and its running tour go with it.
    if (!parts_.tutorialSteps->isPresetTutorial()) {
        if (parts_.tutorialStandalone) parts_.tutorialStandalone->setHidden(true);
        parts_.tutorialSteps->dismissTutorial();
        return;
    }
    // A plug-in does not run the tour itself: it closes the presets and brings the notice to the
    // front. The standalone application sets up the tour directly.
    if (ZVDevice::operatesAsPlugin()) {
        hidePresets();
        if (auto& notice = parts_.tutorialStandalone) {
            notice->setHidden(false);
            view()->bringSubviewToFront(notice.get());
        }
    } else {
        parts_.tutorialSteps->setupTutorial();
    }
}

void ZVCorvanViewController::customPowerStateHandling(bool lowPowerMode) {
    Vizer* vizer = engine();
    if (lowPowerMode)
        disableMotion();
    else if (vizer && vizer->getCableMotion())
        enableMotion();
}

void ZVCorvanViewController::customReleaseVisibleResources() {
    // The counterpart of customAttachVisibleResources: the same two flags decide, so a hidden
    // strip gives up its resources here and a shown one takes them there. The flags must be up to
    // date before either is called.
    if (parts_.controllersTop && !controllerContainerTopVisible_) parts_.controllersTop->releaseVisibleResources();
    if (parts_.controllersBottom && !controllerContainerBottomVisible_) parts_.controllersBottom->releaseVisibleResources();
}

void ZVCorvanViewController::customAttachVisibleResources() {
    if (parts_.controllersTop && controllerContainerTopVisible_) parts_.controllersTop->attachVisibleResources();
    if (parts_.controllersBottom && controllerContainerBottomVisible_) parts_.controllersBottom->attachVisibleResources();
}

void ZVCorvanViewController::customWriteDescription() {
    if (parts_.tutorialSteps) parts_.tutorialSteps->setupTutorial();
}

// A plug-in has no parallax.
void ZVCorvanViewController::enableMotion() {
    if (!ZVDevice::operatesAsPlugin()) motionEnabled_ = true;
}

void ZVCorvanViewController::disableMotion() {
    motionEnabled_ = false;
    // The offsets are cleared along with the flag, so that no shift from the last movement remains
    // once motion is off.
    motionOffsetX_ = 0;
    motionOffsetY_ = 0;
}

// ---- integration answers

std::shared_ptr<ZVTextureManager> ZVCorvanViewController::textureManager() {
    std::shared_ptr<ZVCorvanTextureManager> manager = ZVGlobalTextureManager();
    // Textures need a device. Before the Metal view has one, the caller still gets the shared
    // manager, but without this call's check that the textures are loaded; a later call makes up
    // for it.
    if (std::shared_ptr<ZVMetalView> metal = metalView(); metal && metal->device()) manager->ensureTextures(*metal->device());
    return manager;
}

void ZVCorvanViewController::newPreset() {
    ZVAppEvents::logPresetEvent("New");
    // The checkpoint has to come before the engine starts the new patch, while the old one can
    // still be recorded. savedStateRestored() follows last, so the screen is refreshed from the
    // new patch.
    recordPatchCheckpoint("new preset");
    if (Vizer* vizer = engine()) vizer->newPreset();
    savedStateRestored();
}

// Random patches are not offered.
void ZVCorvanViewController::randomPreset() {}

void ZVCorvanViewController::displayMidiKeyStateWithVelocity(float velocity, int touchIndex, int noteIndex, bool active) {
    keyboardKeyStates()->displayMidiKeyStateWithVelocity(velocity, touchIndex, noteIndex, active);
}

void ZVCorvanViewController::displayMidiKeyPressure(float pressure, int touchIdx, int noteIndex) {
    keyboardKeyStates()->displayMidiKeyPressure(pressure, touchIdx, noteIndex);
}

void ZVCorvanViewController::displayMidiKeyNoteChange(int noteIndex, int oldNoteIndex) {
    keyboardKeyStates()->displayMidiKeyNoteChange(noteIndex, oldNoteIndex);
}

void ZVCorvanViewController::setMidiKeyHeldWithNoteIndex(int noteIndex) {
    keyboardKeyStates()->setMidiKeyHeldWithNoteIndex(noteIndex);
}

// ---- control delegates

void ZVCorvanViewController::knobWidgetValueChanged(ZVKnobWidget& knob, ZVValueChangeType type) {
    // Held weakly, so remembering the last control does not keep it alive after the panel is
    // cleaned up.
    lastChangedWidget_ = knob.weak_from_this();
    // The action decides only whether the engine hears of the change. MIDI and the tooltip follow
    // in either case, as they do when there is no engine.
    if (knobWidgetAction(knob)) {
        Vizer* vizer = engine();
        // The widget's tag serves as the engine's parameter index, and the change type picks which
        // of four calls carries the value, so the engine can tell the start and end of a turn from
        // the steps between.
        const int index = static_cast<int>(knob.tag());
        const float value = static_cast<float>(knob.value());
        if (vizer) switch (type) {
            case ZVValueChangeType::touched: vizer->modularValueTouched(index, value); break;
            case ZVValueChangeType::changed: vizer->modularValueChanged(index, value); break;
            case ZVValueChangeType::released: vizer->modularValueReleased(index, value); break;
            case ZVValueChangeType::instant: vizer->modularValueInstant(index, value); break;
            }
    }
    knob.sendMidi();
    setTooltipFocus(&knob);
}

bool ZVCorvanViewController::knobWidgetAction(ZVKnobWidget&) { return true; }
// A second finger on a knob being turned turns fine control on.
bool ZVCorvanViewController::fineControlEnabled(platform::ui::GestureRecognizer& recognizer) {
    return recognizer.numberOfTouches() == 2;
}
void ZVCorvanViewController::knobWidgetTapped(ZVKnobWidget&) {}

void ZVCorvanViewController::switchWidgetValueChanged(ZVSwitchWidget& sw) {
    lastChangedWidget_ = sw.weak_from_this();
    // A switch has no touch and release stages, so its value goes out as a single instant change.
    // The action runs first, so for the power switch the engine gets setPowered() before the
    // parameter value.
    if (switchWidgetAction(sw))
        if (Vizer* vizer = engine()) vizer->modularValueInstant(static_cast<int>(sw.tag()), static_cast<float>(sw.value()));
    sw.sendMidi();
    setTooltipFocus(&sw);
}

bool ZVCorvanViewController::switchWidgetAction(ZVSwitchWidget& sw) {
    if (sw.name() == "power_switch" && modularWidget_)
        if (auto background = modularWidget_->widgetWithPath("background", true))
            if (auto off = background->widgetWithPath("power_switch-off", true)) {
                // The "off" picture's visibility is the state here, not the switch's value. If it
                // is shown, it becomes hidden and the engine is told it is powered; the next
                // change shows it again and powers the engine down. Each call flips it, so this
                // must run once per change.
                off->setHidden(!off->isHidden());
                if (Vizer* vizer = engine()) vizer->setPowered(off->isHidden());
            }
    return true;
}
