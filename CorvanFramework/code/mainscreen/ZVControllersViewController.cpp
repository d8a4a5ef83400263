// SPDX-License-Identifier: GPL-3.0-or-later
// The controller strip's set-up, layout file, type changes, frame and display loop.

#include "ZVControllersViewController.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "Notifications.h"
#include "ScreenNotifications.h"
#include "Vizer.h"
#include "ZVArpeggiosTableViewManager.h"
#include "ZVCorvanMetalViewRenderer.h"
#include "ZVDevice.h"
#include "ZVKeyboardGestureRecognizer.h"
#include "ZVKeyboardKeyStates.h"
#include "ZVKeyboardWidget.h"
#include "ZVLog.h"
#include "ZVMetalView.h"
#include "ZVMetalViewRenderer.h"
#include "ZVUIIntegrationProtocol.h"
#include "ZVWidget.h"
#include "ZVWidgetIntegrationProtocol.h"
#include "foundation/ApplicationNotifications.h"
#include "foundation/DisplayLink.h"
#include "foundation/MainQueue.h"
#include "ui/views/Button.h"
#include "ui/views/LayoutConstraint.h"
#include "ui/views/ViewNode.h"

using platform::ui::GestureRecognizer;

// The link between a type code and the layout's root widgets, looked up by rootWidgetNamed(). An
// unknown code gives an empty name, which finds no widget, so updateCurrentControllerVisibility()
// then hides every root.
std::string ZVControllersViewController::rootNameForType(uint32_t type) {
    switch (type) {
        case kTypeStandardKeyboard: return "K93Keyboard";
        case kTypeStandardKeyboardBig: return "K93KeyboardBig";
        case kTypePlexaKeyboard: return "PlexaKeyboard";
        case kTypePlexaKeyboardBig: return "PlexaKeyboardBig";
        case kTypeArpeggiator: return "Arpeggiator";
        case kTypeRibbon: return "Ribbon";
        default: return "";
    }
}

// Joins the strip's location and the device's part: device type 12 gives "ControllersUI", the
// location, then "_iPad83Inch.xml". The zoomed flag matters for type 7 alone. A type outside 3 to
// 19 leaves the name ending at the underscore.
std::string ZVControllersViewController::layoutFileName(const std::string& location, int deviceType, bool iPhoneZoomed) {
    const char* part = "";
    switch (deviceType) {
        case 3: part = "iPhone5S.xml"; break;
        case 4: part = "iPhone6.xml"; break;
        case 5: part = "iPhone6+.xml"; break;
        case 6: part = "iPhoneX.xml"; break;
        case 7: part = iPhoneZoomed ? "iPhoneXR_Zoomed.xml" : "iPhoneXR.xml"; break;
        case 8: part = "iPhoneXMax.xml"; break;
        case 9: part = "iPhone12Zoomed.xml"; break;
        case 10: part = "iPhone12.xml"; break;
        case 11: part = "iPhone12Max.xml"; break;
        case 12: part = "iPad83Inch.xml"; break;
        case 13: part = "iPad.xml"; break;
        case 14: part = "iPad102Inch.xml"; break;
        case 15: part = "iPadPro105Inch.xml"; break;
        case 16: part = "iPad109Inch.xml"; break;
        case 17: part = "iPadPro11Inch.xml"; break;
        case 18: part = "iPadPro.xml"; break;
        case 19: part = "Mac.xml"; break;
        default: break;
    }
    return "ControllersUI" + location + "_" + part;
}

// The divisor that turns sizes of the layout's widgets and of the Metal frame into points;
// expandedKeyboardFits() and syncWithMetalFrame() use it. It is 1 on the desktop, whose layouts
// already count points and get the window's scale through metalViewZoom() instead.
double ZVControllersViewController::layoutScale() {
    return ZVDevice::type() == ZVDeviceTypes::Mac ? 1.0 : ZVDevice::renderScale();
}

double ZVControllersViewController::metalViewZoom() {
    // The desktop's layouts count points: drawn at the window's scale.
    if (ZVDevice::type() == ZVDeviceTypes::Mac) return ZVDevice::renderScale();
    // The larger iPads show their strips slightly enlarged when the screen gives more space.
    if (!ZVDevice::iPadMoreSpace() || ZVDevice::facts().nativeScale == 0) return 1.0;
    switch (ZVDevice::type()) {
        case 18: return 1.1640620231628418;
        case 17: return 1.1630699634552002;
        default: return 1.0;
    }
}

void ZVControllersViewController::adoptRenderScale() {
    std::shared_ptr<ZVMetalView> metal = metalView();
    if (!metal) return;
    metal->setContentScaleFactor(ZVDevice::renderScale());
    // The minimum, the maximum and the zoom itself get the same value, which pins the scale.
    // viewDidLoad() does the same at the start; this repeats it when the render scale has changed.
    const double zoom = metalViewZoom();
    metal->setMinimumZoomScale(zoom);
    metal->setMaximumZoomScale(zoom);
    metal->setZoomScale(zoom);
}

ZVControllersViewController::ZVControllersViewController() = default;

ZVControllersViewController::~ZVControllersViewController() {
    removeObservers();
    // The display link is ended explicitly, as the strip's own reference need not be the last one
    // to it.
    if (timer_) timer_->invalidate();
}

void ZVControllersViewController::removeObservers() {
    platform::NotificationCenter& process = platform::NotificationCenter::defaultCenter();
    for (auto token : processObservers_) process.removeObserver(token);
    processObservers_.clear();
    // The screen's centre lives as long as the screen; a screen that is going away takes its
    // observers with it.
    if (auto screen = uip_.lock(); screen && screen->notificationCenter() == screenCentre_ && screenCentre_)
        for (auto token : screenObservers_) screenCentre_->removeObserver(token);
    screenObservers_.clear();
    // With the tokens cleared and the centre forgotten, a second call has nothing left to remove.
    screenCentre_ = nullptr;
}

// ---- integration objects

void ZVControllersViewController::setUip(const std::shared_ptr<ZVUIIntegrationProtocol>& uip) {
    uip_ = uip;
    // Both strips share the screen's key states; the shared pointer keeps the screen (their owner)
    // as its owner.
    std::shared_ptr<ZVKeyboardKeyStates> keyStates;
    // The aliasing constructor: the pointer leads to the key states but shares the count of uip,
    // so no separate deletion of the key states can happen. Without a screen or its key states the
    // recognizer gets null.
    if (uip && uip->keyboardKeyStates()) keyStates = std::shared_ptr<ZVKeyboardKeyStates>(uip, uip->keyboardKeyStates());
    // A new recognizer replaces any earlier one. Its protocol object and Metal view are filled in
    // by viewDidLoad(), so this has to run before the view loads.
    keyboardGestureRecognizer_ = std::make_shared<ZVKeyboardGestureRecognizer>(keyStates);
}

// ---- loading

void ZVControllersViewController::loadView() {
    auto root = std::make_shared<platform::ui::ViewNode>();
    // A Metal view supplied beforehand is kept. One made here is also remembered in ownMetalView_,
    // by which viewWillLayoutSubviews() knows that it must size it. It starts empty, and
    // renderloop() skips drawing until it has a width and a height.
    if (!metalView()) {
        ownMetalView_ = std::make_shared<ZVMetalView>(CGRectMake(0, 0, 0, 0));
        metalView_ = ownMetalView_;
    }
    if (auto metal = metalView(); metal && metal->hostView()) root->addSubview(metal->hostView());
    setView(root);
}

void ZVControllersViewController::viewDidLoad() {
    ViewController::viewDidLoad();
    std::shared_ptr<ZVUIIntegrationProtocol> uip = uip_.lock();
    std::shared_ptr<ZVWidgetIntegrationProtocol> wip = wip_.lock();
    std::shared_ptr<ZVMetalView> metal = metalView();

    // 1.
    if (keyboardGestureRecognizer_) {
        // The screen itself serves the keyboard recognizer when it also implements the widget
        // protocol; otherwise the strip's own wip does.
        std::shared_ptr<ZVWidgetIntegrationProtocol> keyboardUip = std::dynamic_pointer_cast<ZVWidgetIntegrationProtocol>(uip);
        keyboardGestureRecognizer_->setUip(keyboardUip ? keyboardUip : wip);
        keyboardGestureRecognizer_->setMetalView(metal);
    }
    if (auto arpeggios = arpeggiosTableViewManager()) {
        arpeggios->setWip(wip);
        arpeggios->setUip(uip);
    }

    // 2 and 3.
    std::weak_ptr<ZVControllersViewController> weak =
        std::static_pointer_cast<ZVControllersViewController>(shared_from_this());
    // Wraps a member function as an observer. The weak pointer keeps the notification centre from
    // holding the strip alive, and a notification that arrives after the strip's end does nothing.
    auto on = [weak](void (ZVControllersViewController::*handler)()) {
        return [weak, handler](const platform::Notification&) {
            if (auto strip = weak.lock()) ((*strip).*handler)();
        };
    };
    platform::NotificationCenter& process = platform::NotificationCenter::defaultCenter();
    processObservers_.push_back(process.addObserver(platform::ApplicationDidEnterBackgroundNotification,
                                                    on(&ZVControllersViewController::didEnterBackground)));
    processObservers_.push_back(process.addObserver(platform::ApplicationWillEnterForegroundNotification,
                                                    on(&ZVControllersViewController::willEnterForeground)));
    // The centre is kept beside its tokens because removeObservers() compares it with the screen's
    // current one before it removes anything there.
    screenCentre_ = uip ? uip->notificationCenter() : nullptr;
    if (screenCentre_) {
        auto observe = [&](const char* name, void (ZVControllersViewController::*handler)()) {
            screenObservers_.push_back(screenCentre_->addObserver(name, on(handler)));
        };
        // The toolbar panel tells the two strips apart: the one that has it follows the
        // arpeggiator menu, the other one follows the keyboard's offset.
        if (arpeggiatorToolbarPanel()) {
            observe(ZVShowTopControllerCompletedNotification, &ZVControllersViewController::showTopControllerCompleted);
            observe(ZVShowArpeggiatorMenuPanel, &ZVControllersViewController::showArpeggiatorMenuPanel);
            observe(ZVHideArpeggiatorMenuPanelNotification, &ZVControllersViewController::hideArpeggiatorMenuPanel);
        } else {
            observe(ZVKeyboardOffsetLoadedNotification, &ZVControllersViewController::keyboardOffsetLoaded);
        }
    }

    // 4.
    if (metal) {
        const double zoom = metalViewZoom();
        metal->setMinimumZoomScale(zoom);
        metal->setMaximumZoomScale(zoom);
        metal->setZoomScale(zoom);
        metal->setContentOffset(CGPoint{0, 0});
    }
    // 5 and 6.
    makeRecognizers();
    addGestureRecognizers();
    // 7.
    expandedKeyboard_ = !ZVDevice::iPhone();
    // Asks renderloop() to send the lowest visible note's pitch at the first frame drawn with the
    // engine powered.
    setKeyboardPitchCV_ = true;
}

void ZVControllersViewController::makeRecognizers() {
    using namespace platform::ui;
    using Action = void (ZVControllersViewController::*)(GestureRecognizer&);
    // The actions hold the strip weakly. The strip keeps the recognizers, so a strong pointer in
    // their targets would form a cycle and neither would be freed.
    std::weak_ptr<ZVControllersViewController> weak =
        std::static_pointer_cast<ZVControllersViewController>(shared_from_this());
    // The strip is each recognizer's target and delegate.
    auto wire = [this, &weak](GestureRecognizer& r, Action action) {
        r.setDelegate(this);
        r.addTarget([weak, action](GestureRecognizer& g) {
            if (auto strip = weak.lock()) ((*strip).*action)(g);
        });
    };
    auto tap = [&wire](size_t taps, size_t touches, Action action) {
        auto t = std::make_shared<TapGestureRecognizer>();
        t->setNumberOfTapsRequired(taps);
        t->setNumberOfTouchesRequired(touches);
        wire(*t, action);
        return t;
    };
    auto press = [&wire](double seconds, size_t touches, Action action) {
        auto l = std::make_shared<LongPressGestureRecognizer>();
        l->setMinimumPressDuration(seconds);
        l->setNumberOfTouchesRequired(touches);
        wire(*l, action);
        return l;
    };
    panGestureRecognizer_ = std::make_shared<PanGestureRecognizer>();
    panGestureRecognizer_->setMinimumNumberOfTouches(1);
    panGestureRecognizer_->setMaximumNumberOfTouches(2);
    wire(*panGestureRecognizer_, &ZVControllersViewController::panWidgetGesture);
    // Entry n - 1 takes a single tap with n fingers, so the size of the array sets the largest
    // number of fingers recognized.
    for (size_t n = 1; n <= tapGestureRecognizers_.size(); ++n)
        tapGestureRecognizers_[n - 1] = tap(1, n, &ZVControllersViewController::tapGesture);
    carefulWidgetGestureRecognizer_ = press(0.5, 1, &ZVControllersViewController::carefulWidgetGesture);
    doubleTapGestureRecognizer_ = tap(2, 1, &ZVControllersViewController::doubleTapGesture);
    // A minimum duration of zero asks for no hold, unlike the half second of the careful gesture
    // above.
    longPressGestureRecognizer_ = press(0, 1, &ZVControllersViewController::longPressGesture);
}

// ---- recognizers on the Metal view

void ZVControllersViewController::addGestureRecognizers() {
    std::shared_ptr<ZVMetalView> metal = metalView();
    if (!metal || !metal->hostView()) return;
    platform::ui::ViewNode& host = *metal->hostView();
    // Null entries are skipped, since a type change or a layout pass may come before
    // makeRecognizers() has run.
    auto add = [&host](const std::shared_ptr<GestureRecognizer>& r) {
        if (r) host.addGestureRecognizer(r);
    };
    add(panGestureRecognizer_);
    for (const auto& t : tapGestureRecognizers_) add(t);
    add(carefulWidgetGestureRecognizer_);
    add(doubleTapGestureRecognizer_);
    add(longPressGestureRecognizer_);
}

// Clears the host view of every recognizer, those of widgets included, then puts back the strip's
// own. Widget recognizers have to be attached again through attachWidgetRecognizers(), which is
// why setType() resets before it synchronizes the new controller and not after.
void ZVControllersViewController::resetGestureRecognizers() {
    std::shared_ptr<ZVMetalView> metal = metalView();
    if (!metal || !metal->hostView()) return;
    platform::ui::ViewNode& host = *metal->hostView();
    // A copy: removing changes the list.
    const std::vector<std::shared_ptr<GestureRecognizer>> attached = host.gestureRecognizers();
    for (const auto& r : attached) host.removeGestureRecognizer(r.get());
    addGestureRecognizers();
}

void ZVControllersViewController::attachWidgetRecognizers(ZVWidget& widget) {
    std::shared_ptr<ZVMetalView> metal = metalView();
    if (!metal || !metal->hostView()) return;
    platform::ui::ViewNode& host = *metal->hostView();
    for (const auto& owned : widget.gestureRecognizers()) {
        // The widget's list may hold objects of another kind; those are passed over.
        auto recognizer = std::dynamic_pointer_cast<GestureRecognizer>(owned);
        if (!recognizer) continue;
        recognizer->setDelegate(this);
        bool present = false;
        // A recognizer already on the host is not added again, so repeated calls for the same
        // widget leave one entry.
        for (const auto& r : host.gestureRecognizers()) present = present || r == recognizer;
        if (!present) host.addGestureRecognizer(recognizer);
    }
}

// ---- Metal set-up and visibility

void ZVControllersViewController::setupViewControllerMetal() {
    std::shared_ptr<ZVMetalView> metal = metalView();
    if (!renderer_ && metal) {
        const ZVDeviceType deviceType = ZVDevice::screenType();
        const std::string file = layoutFileName(location_, static_cast<int>(deviceType), ZVDevice::iPhoneZoomed());
        renderer_ = ZVCorvanMetalViewRenderer::createWithXMLFile(file, metal->device(), deviceType, wip_);
        if (renderer_->rootWidgets().empty()) zvLog("Controller strip %s: no controllers in %s", location_.c_str(), file.c_str());
        // Applies under the same condition as the half frame rate in dispatchRenderLoop(): a
        // plug-in on a device with little memory.
        if (ZVDevice::operatesAsPlugin() && !ZVDevice::highMem()) metal->limitDrawableCount();
        metal->setDelegate(renderer_);
        renderer_->configure(metal.get());
    }
    std::weak_ptr<ZVControllersViewController> weak =
        std::static_pointer_cast<ZVControllersViewController>(shared_from_this());
    // The start waits for the main queue, where the display link has to be created. The strip may
    // be gone or cleaned up by then, hence the weak pointer and the second look at renderer_.
    platform::MainQueue::shared().async([weak] {
        auto strip = weak.lock();
        if (!strip || !strip->renderer_) return;
        if (auto view = strip->metalView()) strip->renderer_->reshape(view.get());
        strip->dispatchRenderLoop();
        strip->setPaused(false);
        // Run by hand now that the renderer exists: it ends in setType(), which hides the roots of
        // the other controllers. An earlier layout pass had no roots to hide.
        strip->viewWillLayoutSubviews();
    });
}

void ZVControllersViewController::cleanupViewControllerMetal() {
    // Pausing comes first because it frees the textures; then the loop ends, so no frame is due
    // when the renderer goes. The view's delegate is cleared last, as it was that renderer.
    setPaused(true);
    stopRenderLoop();
    renderer_.reset();
    if (auto metal = metalView()) metal->setDelegate(nullptr);
}

void ZVControllersViewController::releaseVisibleResources() {
    setPaused(true);
    if (auto metal = metalView()) metal->releaseVisibleResources();
}

void ZVControllersViewController::attachVisibleResources() {
    if (auto metal = metalView()) metal->attachVisibleResources();
    setPaused(false);
}

void ZVControllersViewController::setPaused(bool paused) {
    // Acts on a change alone, so the textures are released once per pause. With no display link
    // yet, the flag is stored and dispatchRenderLoop() picks it up.
    if (paused == renderLoopPaused_) return;
    renderLoopPaused_ = paused;
    if (timer_) timer_->setPaused(paused);
    if (paused)
        if (auto metal = metalView()) metal->releaseTextures();
}

void ZVControllersViewController::didEnterBackground() { setPaused(true); }

void ZVControllersViewController::willEnterForeground() { setPaused(false); }

// ---- display loop

void ZVControllersViewController::dispatchRenderLoop() {
    // Keeps to one display link per strip: a second call, or one from another thread, does
    // nothing.
    if (!platform::MainQueue::shared().isMainThread() || timer_) return;
    std::weak_ptr<ZVControllersViewController> weak =
        std::static_pointer_cast<ZVControllersViewController>(shared_from_this());
    // The weak pointer lets the strip end while the link still exists; a late tick then does
    // nothing.
    timer_ = platform::DisplayLink::create([weak](platform::DisplayLink&) {
        if (auto strip = weak.lock()) strip->renderloop();
    });
    // A plug-in on a device with little memory draws its strips at half rate.
    timer_->setPreferredFramesPerSecond(ZVDevice::operatesAsPlugin() && !ZVDevice::highMem() ? 30 : 60);
    // Takes over a pause that was set while there was no link.
    timer_->setPaused(renderLoopPaused_);
    timer_->addToRunLoop();
    std::shared_ptr<ZVWidgetIntegrationProtocol> wip = wip_.lock();
    // A missing wip counts as a reason to run; with one, the state 2 leaves the loop as it was.
    if (!wip || wip->applicationState() != 2) setPaused(false);
}

void ZVControllersViewController::stopRenderLoop() {
    if (!timer_) return;
    // The link is invalidated before it is dropped, so it stops ticking whoever else holds it. The
    // paused flag is untouched, and dispatchRenderLoop() can make a new link later.
    timer_->invalidate();
    timer_.reset();
}

void ZVControllersViewController::renderloop() {
    // One frame: the tests down to the frame size decide whether to draw, and those after
    // display() whether the engine gets its share. A strip therefore still draws while the engine
    // is off.
    if (renderLoopPaused_ || !renderer_) return;
    std::shared_ptr<ZVWidgetIntegrationProtocol> wip = wip_.lock();
    if (!wip || !wip->readyForAppearance()) return;
    std::shared_ptr<ZVMetalView> metal = metalView();
    if (!metal) return;
    const CGRect f = metal->frame();
    // Written as "not greater than zero" so that a NaN size is turned away along with zero and
    // negative ones.
    if (!(f.size.width > 0) || !(f.size.height > 0)) return;
    metal->display();

    if (!wip->vizer()) return;
    Vizer* vizer = wip->engine();
    if (!vizer || !vizer->isPowerOn()) return;
    if (setKeyboardPitchCV_) {
        // Cleared before the pitch is looked up: one request gives one attempt, even when no
        // keyboard is bound. While the engine is off this point is not reached, so the request
        // waits.
        setKeyboardPitchCV_ = false;
        float pitch = 0;
        if (keyboardGestureRecognizer_)
            if (auto keyboard = std::dynamic_pointer_cast<ZVKeyboardWidget>(keyboardGestureRecognizer_->widget()))
                pitch = keyboard->pitchForLowestVisibleNote();
        // Zero stands for no keyboard found, and nothing is sent then.
        if (pitch > 0) vizer->setPitchCV(pitch);
    }
    if (type_ == kTypeArpeggiator) vizer->processArpUI();
}

void ZVControllersViewController::keyboardOffsetLoaded() {
    // Only the keyboard strip listens: a preset that moved its keyboard sends the new lowest
    // visible pitch at the next powered frame.
    if (!Vizer::isTopControllerType(static_cast<int>(type_))) setKeyboardPitchCV_ = true;
}

// ---- layout

void ZVControllersViewController::viewWillLayoutSubviews() {
    ViewController::viewWillLayoutSubviews();
    std::shared_ptr<ZVMetalView> metal = metalView();
    // The Metal view fills the strip's view, as its container lays it out.
    if (metal && ownMetalView_ == metal)
        if (platform::ui::ViewNode* v = viewIfLoaded()) {
            const platform::ui::Rect b = v->frame();
            const CGRect wanted = CGRectMake(0, 0, b.width, b.height);
            const CGRect now = metal->frame();
            // The size is set when it differs from the present one, so repeated layout passes do
            // not resize the view again. An empty container leaves the last size in place.
            if (b.width > 0 && b.height > 0 && (now.size.width != wanted.size.width || now.size.height != wanted.size.height))
                metal->setCustomFrame(wanted);
        }
    // 1.
    resetGestureRecognizers();
    // 2.
    if (arpeggiatorToolbarPanel()) placeArpeggiatorMenuButton();
    // 3.
    if (metal)
        if (auto delegate = metal->delegate()) delegate->reshape(metal.get());
    // 4.
    setType(type_);
}

// Works in two stages: the device's values go into the constraints, then the frames of both keys
// are computed from those constraints. A device type without an entry keeps the constants it has,
// and the frames still follow them.
void ZVControllersViewController::placeArpeggiatorMenuButton() {
    struct Place {
        double height, top, trailing;
    };
    std::optional<Place> place;
    switch (ZVDevice::type()) {
        case 3: place = Place{28, 4, 0}; break;
        case 4: place = Place{28, ZVDevice::portrait() ? 6.0 : 28.0, 6}; break;
        case 5: case 6: case 8: case 9: case 10: case 11: place = Place{30, 25, 6}; break;
        case 13: case 14: case 15: case 16: case 17: case 18: case 19: place = Place{32, 28, 3}; break;
        default: break;
    }
    if (place) {
        if (auto c = arpeggiatorMenuButtonHeight()) c->setConstant(place->height);
        if (auto c = arpeggiatorMenuButtonTop()) c->setConstant(place->top);
        if (auto c = arpeggiatorMenuButtonTrailing()) c->setConstant(place->trailing);
    }
    // The constraints placed by hand: the menu key a square of the height at the top right of the
    // strip, the close key under it.
    const platform::ui::ViewNode* root = viewIfLoaded();
    auto height = arpeggiatorMenuButtonHeight(), top = arpeggiatorMenuButtonTop(), trailing = arpeggiatorMenuButtonTrailing();
    if (root && height && top && trailing) {
        const double side = std::max(0.0, height->constant());
        // For a strip 1024 wide on type 13 (height 32, top 28, trailing 3) the key stands at x =
        // 1024 - 3 - 32 = 989 and spans y 28 to 60; the close key starts kArpeggiatorKeyGap below
        // 60.
        const platform::ui::Rect menuFrame{{root->bounds().width - trailing->constant() - side, top->constant()}, side, side};
        if (auto b = arpeggiatorMenuExpandButton(); b && b->superview() == root) b->setFrame(menuFrame);
        if (auto b = arpeggiatorCloseButton(); b && b->superview() == root)
            b->setFrame(platform::ui::Rect{{menuFrame.minX(), menuFrame.maxY() + kArpeggiatorKeyGap}, side, side});
    }
    if (auto b = arpeggiatorMenuExpandButton()) b->setNeedsLayout();
    if (auto b = arpeggiatorCloseButton()) b->setNeedsLayout();
    if (auto toolbar = arpeggiatorToolbarPanel()) toolbar->updateConstraints();
}

void ZVControllersViewController::viewWillTransitionToSize(platform::ui::Size size,
                                                           platform::ui::TransitionCoordinator& coordinator) {
    ViewController::viewWillTransitionToSize(size, coordinator);
    std::shared_ptr<ZVStripArpeggiatorToolbar> toolbar = arpeggiatorToolbarPanel();
    // A toolbar that is already hidden is left alone; otherwise the end of the transition would
    // show one that was meant to stay hidden.
    if (!toolbar || toolbar->isHidden()) return;
    toolbar->setHidden(true);
    std::weak_ptr<ZVStripArpeggiatorToolbar> weak = toolbar;
    // There is no animation to run alongside; the second function shows the toolbar again at the
    // end, if it still exists.
    coordinator.animateAlongsideTransition({}, [weak] {
        if (auto shown = weak.lock()) shown->setHidden(false);
    });
}

void ZVControllersViewController::viewWillDisappear(bool animated) {
    ViewController::viewWillDisappear(animated);
    // The renderer stays, so setupViewControllerMetal() can start the loop again without reading
    // the layout anew.
    stopRenderLoop();
}

// ---- type

void ZVControllersViewController::setType(uint32_t type) {
    std::shared_ptr<platform::ui::Button> menu = arpeggiatorMenuExpandButton(), close = arpeggiatorCloseButton();
    // 1 and 2.
    if (menu) menu->setHidden(true);
    if (close) close->setHidden(true);
    resetGestureRecognizers();
    // 3. The bindings run before the code is stored: meanwhile type() is still the old one.
    const bool compact = !expandedKeyboard_ || (ZVDevice::iPhone() && ZVDevice::portrait()) || !expandedKeyboardFits();
    // Switching a recognizer off and on is the UIKit way to cancel a gesture in progress, here
    // before the keyboard it plays is exchanged.
    auto restartKeyboardRecognizer = [this] {
        if (!keyboardGestureRecognizer_) return;
        keyboardGestureRecognizer_->setEnabled(false);
        keyboardGestureRecognizer_->setEnabled(true);
    };
    switch (type) {
        case kTypeStandardKeyboard:
        case kTypeStandardKeyboardBig:
            restartKeyboardRecognizer();
            synchronizeStandardKeyboard(!compact);
            // Asking for the big form on an iPhone in portrait stores the compact code, and asking
            // for the compact one stores the big code where that is wanted and fits.
            type = compact ? kTypeStandardKeyboard : kTypeStandardKeyboardBig;
            break;
        case kTypePlexaKeyboard:
        case kTypePlexaKeyboardBig:
            restartKeyboardRecognizer();
            synchronizePlexaKeyboard(!compact);
            type = compact ? kTypePlexaKeyboard : kTypePlexaKeyboardBig;
            break;
        case kTypeArpeggiator:
            if (menu) menu->setHidden(false);
            if (close) close->setHidden(false);
            synchronizeArpeggiator();
            break;
        case kTypeRibbon: synchronizeRibbon(); break;
        default: break;
    }
    // 4.
    type_ = type;
    // Has to follow the assignment, as currentController() reads type_.
    updateCurrentControllerVisibility();
    // Sent on every call, also when the type stayed the same, so the receiver must not take it as
    // proof of a change.
    if (auto wip = wip_.lock()) wip->controllerTypeChanged();
}

void ZVControllersViewController::updateType() {
    // The renderer is reshaped before the type is applied again, so the bindings meet the new
    // geometry.
    if (auto metal = metalView())
        if (auto delegate = metal->delegate()) delegate->reshape(metal.get());
    setType(type_);
}

std::shared_ptr<ZVWidget> ZVControllersViewController::rootWidgetNamed(const std::string& name) const {
    if (!renderer_ || name.empty()) return nullptr;
    const auto& roots = renderer_->rootWidgets();
    // The map's key is tried first, then the roots' own names, since a root may be filed under
    // another key. Null means no renderer, an empty name or no match.
    auto it = roots.find(name);
    if (it != roots.end()) return it->second;
    for (const auto& [key, root] : roots)
        if (root && root->name() == name) return root;
    return nullptr;
}

std::shared_ptr<ZVWidget> ZVControllersViewController::currentController() const {
    return rootWidgetNamed(rootNameForType(type_));
}

void ZVControllersViewController::updateCurrentControllerVisibility() {
    if (!renderer_) return;
    // With no current controller, all roots are hidden. The comparison goes by name, as the lookup
    // does.
    std::shared_ptr<ZVWidget> current = currentController();
    for (const auto& [key, root] : renderer_->rootWidgets())
        if (root) root->setHidden(!current || root->name() != current->name());
}

bool ZVControllersViewController::expandedKeyboardFits() const {
    // A negative room means that none has been set, and so sets no limit.
    if (stripRoom_ < 0) return true;
    // Both expanded keyboards are as tall; the layout says how tall.
    std::shared_ptr<ZVWidget> big = rootWidgetNamed(rootNameForType(kTypeStandardKeyboardBig));
    // A root 600 high at a layout scale of 2 needs 300 points: it fits in 300 but not in 299. A
    // layout without this root counts as fitting.
    return !big || big->frame().size.height / layoutScale() <= stripRoom_;
}

void ZVControllersViewController::setStripRoom(double points) {
    if (points == stripRoom_) return;
    // Asked before the new room is stored, to compare the answers on both sides of the change.
    // With a keyboard of 300 points, going from 320 to 310 changes nothing, while going from 310
    // to 290 calls setType(), which picks the compact form.
    const bool fitted = expandedKeyboardFits();
    stripRoom_ = points;
    // A keyboard strip changes form when the room crosses the expanded keyboard's height.
    const bool keyboard = type_ == kTypeStandardKeyboard || type_ == kTypeStandardKeyboardBig ||
                          type_ == kTypePlexaKeyboard || type_ == kTypePlexaKeyboardBig;
    if (keyboard && expandedKeyboard_ && fitted != expandedKeyboardFits()) setType(type_);
}

void ZVControllersViewController::setExpandedKeyboard(bool expanded) {
    // Stored first because setType() reads it to choose the form. For a strip showing another
    // controller this is the whole effect, until a keyboard is next selected.
    expandedKeyboard_ = expanded;
    const uint32_t before = type_;
    if (expanded && type_ == kTypeStandardKeyboard)
        setType(kTypeStandardKeyboardBig);
    else if (expanded && type_ == kTypePlexaKeyboard)
        setType(kTypePlexaKeyboardBig);
    else if (!expanded && type_ == kTypeStandardKeyboardBig)
        setType(kTypeStandardKeyboard);
    else if (!expanded && type_ == kTypePlexaKeyboardBig)
        setType(kTypePlexaKeyboard);
    // Compares what was stored, not what was asked: where the big form does not fit, setType()
    // falls back to the compact code and no switch is reported.
    if (type_ != before)
        if (auto wip = wip_.lock()) wip->bigSwitch();
}

// ---- frame

void ZVControllersViewController::syncWithMetalFrame(const CGRect& rect) {
    // Turns the Metal view's rectangle into points: at a scale of 2, a size of 2048 by 600 becomes
    // 1024 by 300.
    const double s = layoutScale();
    const double nativeScale = ZVDevice::facts().nativeScale;
    const ZVDeviceType device = ZVDevice::type();
    // On types 17 and 18 the height is corrected so that the render scale cancels out and
    // nativeScale divides it instead. With a height of 480, a render scale of 2.4 and a native
    // scale of 2, k is 1.2 and the result 1.2 * 480 / 2.4 = 240. The width and the origin are not
    // corrected. A native scale of zero leaves k at 1.
    const double k = (device == 17 || device == 18) && nativeScale != 0 ? ZVDevice::renderScale() / nativeScale : 1.0;
    frame_ = CGRectMake(rect.origin.x / s, rect.origin.y / s, rect.size.width / s, k * rect.size.height / s);
}
