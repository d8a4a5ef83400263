// SPDX-License-Identifier: GPL-3.0-or-later
// The main screen's panel gestures: panning with one finger (while a cable is dragged), two
// fingers or the scroll wheel, inertia after a pan, pinch and modifier-scroll zoom, double tap to
// zoom onto a module and back, the widget pan that turns knobs, drags cables and slides switches,
// taps, momentary switches, the hold that shows a tooltip or opens the cable colour wheel, the
// two-finger double tap that fades the cables, and the presses that stop a gliding panel.
//
// "Cancelling" a recognizer disables it and enables it again at once; the platform then ends its
// gesture with a cancelled callback, which may run the handler again before the cancelling call
// returns. Handlers therefore read what they need of the recognizer before they cancel anything.
// Main thread only.

#include <algorithm>
#include <cmath>
#include <typeinfo>

#include "Graph.h"
#include "Jack.h"
#include "Vizer.h"
#include "ZVCorvanViewController.h"
#include "ZVDevice.h"
#include "ZVImageWidget.h"
#include "ZVMetalView.h"
#include "ZVMidiLearnWidget.h"
#include "ZVPanelFit.h"
#include "ZVWireWidget.h"
#include "ui/keys/KeyCommand.h"

const char* const ZVModularContentMovedNotification = "ZV:ModularContentMoved";
const char* const ZVModularContentZoomedNotification = "ZV:ModularContentZoomed";

namespace {

using platform::ui::GestureState;

bool recognizerBusy(const platform::ui::GestureRecognizer* g) {
    return g && (g->state() == GestureState::began || g->state() == GestureState::changed);
}

bool finished(GestureState s) {
    return s == GestureState::ended || s == GestureState::cancelled || s == GestureState::failed;
}

CGPoint velocityOf(const platform::ui::GestureRecognizer& g, const platform::ui::View* view) {
    if (auto* pan = dynamic_cast<const platform::ui::PanGestureRecognizer*>(&g)) {
        const platform::ui::Point v = pan->velocityInView(view);
        return CGPoint{v.x, v.y};
    }
    return CGPoint{0, 0};
}

// A scroll pan moves the panel by this many points per unit of zoom.
constexpr double kScrollZoomPoints = 1800;
// A pan that ends farther than this from where it began moved the panel.
constexpr double kMovedDistance = 50;
constexpr double kInertiaDecay = 0.96;
constexpr double kFramesPerSecond = 60;

}  // namespace

// ---- helpers

CGPoint ZVCorvanViewController::locationInMetalView(const GestureRecognizer& recognizer) const {
    std::shared_ptr<ZVMetalView> metal = metalView();
    const platform::ui::Point p = recognizer.locationInView(metal ? metal->hostView().get() : nullptr);
    return CGPoint{p.x, p.y};
}

CGPoint ZVCorvanViewController::contentPoint(CGPoint inMetalView) const {
    std::shared_ptr<ZVMetalView> metal = metalView();
    return metal ? metal->locationInContent(inMetalView) : inMetalView;
}

std::shared_ptr<ZVWidget> ZVCorvanViewController::hitTestAt(CGPoint inMetalView) const {
    return modularWidget_ ? modularWidget_->hitTest(contentPoint(inMetalView)) : nullptr;
}

void ZVCorvanViewController::cancelRecognizers(std::initializer_list<GestureRecognizer*> recognizers) {
    for (GestureRecognizer* g : recognizers)
        if (g) g->setEnabled(false);
    for (GestureRecognizer* g : recognizers)
        if (g) g->setEnabled(true);
}

void ZVCorvanViewController::sidebarNeedsDisplay() { redrawSidebar(); }

// What the gestures ask of the cable edit and its colour wheel.
bool ZVCorvanViewController::wireBeingEdited() const { return wireEdited_ != nullptr; }

bool ZVCorvanViewController::doubleTapWiringActive() const { return doubleTapWiring_; }

void ZVCorvanViewController::endDoubleTapWiring() { setDoubleTapWiring(false); }

bool ZVCorvanViewController::cableColorWheelShown() const { return colorWheel_ != nullptr; }

void ZVCorvanViewController::hideCableColorWheel() { hideColorWheel(); }

void ZVCorvanViewController::openColorWheelAtJack(ZVJackWidget& jack, const std::string& colour) {
    jackInit_ = std::static_pointer_cast<ZVJackWidget>(jack.shared_from_this());
    showColorWheel(jack.center(), colour);
    if (colorWheel_) colorWheel_->setAlpha(1.0f);
}

void ZVCorvanViewController::recolourCableFromWheel(CGPoint contentPoint) {
    const int segment = getFocusedColorWheelSegment(contentPoint);
    if (segment < 0 || !jackInit_) return;
    auto wire = findPreviousWireAt(jackInit_->center());
    if (!wire) return;
    const std::string colour = WIRE_COLORS[segment];
    changeWireFrom(*jackInit_, wire->color(), colour);
    wire->setColor(colour);
    wire->update();
}

void ZVCorvanViewController::dropDoubleTapWiredCable() {
    if (jackInitialFrom_ && jackInitialTo_) {
        // A picked-up cable dropped away from every jack comes out, as an undo step.
        removeWireFrom(*jackInitialFrom_, *jackInitialTo_, jackInitialColor_);
        dropCommittedWireAt(jackInitialFrom_->center());
        jackTo_.reset();
        jackFrom_.reset();
        jackInitialTo_.reset();
        jackInitialFrom_.reset();
        jackInitialColor_.clear();
        cleanCurrentWire();
        dimViews(false);
    } else {
        cancelCurrentWire();
    }
    doubleTapWiring_ = false;
}

// ---- zoom and offset

void ZVCorvanViewController::performModularZoom(double zoom) {
    std::shared_ptr<ZVMetalView> metal = metalView();
    if (!metal) return;
    if (metal->validZoomScale(zoom)) {
        const double z = metal->zoomScale();
        const CGRect visible = metal->contentRect();
        const CGPoint o = metal->contentOffset();
        metal->setContentOffset(CGPoint{o.x - visible.size.width * (z - zoom), o.y - visible.size.height * (z - zoom)});
    }
    if (std::isfinite(zoom)) metal->setZoomScale(zoom);
    sidebarNeedsDisplay();
}

void ZVCorvanViewController::setZoomScaleMinimum() {
    std::shared_ptr<ZVMetalView> metal = metalView();
    if (!metal) return;
    // The tutorial's overview: on the desktop the smallest zoom shows the whole panel, too small to
    // read the controls a step points at, so the overview is the widest view whose labels read.
    if (ZVDevice::type() == ZVDeviceTypes::Mac && !renderAsPreview())
        metal->setZoomScale(ZVPanelFit::startingZoom(*metal));
    else
        metal->setZoomScale(metal->minimumZoomScale());
}

void ZVCorvanViewController::setZoomScaleMidway() {
    if (std::shared_ptr<ZVMetalView> metal = metalView())
        metal->setZoomScale(metal->minimumZoomScale() + (metal->maximumZoomScale() - metal->minimumZoomScale()) / 2);
}

void ZVCorvanViewController::resetContentOffset() {
    if (std::shared_ptr<ZVMetalView> metal = metalView()) metal->setContentOffset(CGPoint{0, 0});
}

void ZVCorvanViewController::bringAreaIntoView(const std::vector<CGRect>& choices) {
    std::shared_ptr<ZVMetalView> metal = metalView();
    if (!metal) return;
    // Widget frames are in panel pixels, r per content unit.
    const double r = ZVDevice::renderScale() > 0 ? ZVDevice::renderScale() : 1.0;
    const CGRect v = metal->contentRect();
    CGRect area = CGRectNull;
    for (const CGRect& choice : choices) {
        if (CGRectIsEmpty(choice)) continue;
        area = choice;
        if (choice.size.width / r <= v.size.width && choice.size.height / r <= v.size.height) break;
    }
    if (CGRectIsEmpty(area)) return;
    const double x = area.origin.x / r, y = area.origin.y / r, w = area.size.width / r, h = area.size.height / r;
    // Along each axis the panel moves only when it must: an area that fits is centred unless it is
    // wholly in view, a longer one is shown from its start unless its start is in view already.
    auto start = [](double from, double length, double viewFrom, double room) {
        if (length <= room) return from >= viewFrom && from + length <= viewFrom + room ? viewFrom : from + (length - room) / 2;
        return from >= viewFrom && from < viewFrom + room ? viewFrom : from;
    };
    const CGPoint offset{start(x, w, v.origin.x, v.size.width), start(y, h, v.origin.y, v.size.height)};
    // The view keeps the offset within the content.
    if (offset.x != v.origin.x || offset.y != v.origin.y) metal->setContentOffset(offset);
}

CGSize ZVCorvanViewController::visibleAreaSize() {
    std::shared_ptr<ZVMetalView> metal = metalView();
    if (!metal) return CGSize{};
    const double r = ZVDevice::renderScale() > 0 ? ZVDevice::renderScale() : 1.0;
    const CGRect v = metal->contentRect();
    return CGSize{v.size.width * r, v.size.height * r};
}

void ZVCorvanViewController::zoomModule(ZVWidget& module) {
    std::shared_ptr<ZVMetalView> metal = metalView();
    if (!metal) return;
    const CGRect m = module.frame();
    // A module without an area has no zoom to fit it.
    if (!(m.size.width > 0) || !(m.size.height > 0)) return;
    // Widget frames are in panel pixels, r per content unit.
    const double r = ZVDevice::renderScale();
    const float rf = static_cast<float>(r);
    const float fitWidth = static_cast<float>(metal->frame().size.width) * rf / static_cast<float>(m.size.width);
    const float fitHeight = rf * static_cast<float>(maxPanelHeight()) / static_cast<float>(m.size.height);
    // A module is never zoomed out to: on the desktop, where the smallest zoom shows the whole
    // panel, a module too tall to fit is shown at the readable zoom, and the way back out is to it.
    const double least = ZVDevice::type() == ZVDeviceTypes::Mac && !renderAsPreview()
                             ? std::max(metal->minimumZoomScale(), ZVPanelFit::startingZoom(*metal))
                             : metal->minimumZoomScale();
    const float t = std::max(static_cast<float>(least),
                             std::min(static_cast<float>(metal->maximumZoomScale()), std::min(fitWidth, fitHeight)));
    if (lastZoomedModule_ == module.name() && metal->zoomScale() == static_cast<double>(t)) {
        metal->setZoomScale(least);
    } else {
        metal->setZoomScale(t);
        lastZoomedModule_ = module.name();
    }
    // Centred on the module either way; the view keeps the offset within the content.
    const CGRect visible = metal->contentRect();
    metal->setContentOffset(CGPoint{m.origin.x / r + (m.size.width / r - visible.size.width) / 2,
                                    m.origin.y / r + (m.size.height / r - visible.size.height) / 2});
    resetAutomaticPanning();
    if (parts_.sidebar) parts_.sidebar->setNeedsLayout();
}

void ZVCorvanViewController::zoomModuleWithName(const std::string& name) {
    if (!modularWidget_) return;
    if (std::shared_ptr<ZVWidget> module = modularWidget_->widgetWithPath(name, true)) zoomModule(*module);
}

// ---- inertia

void ZVCorvanViewController::applyPanVelocity() {
    // A fling along one axis only does not glide.
    if (panVelocity_.x == 0 || panVelocity_.y == 0) return;
    if (std::shared_ptr<ZVMetalView> metal = metalView()) {
        const CGPoint o = metal->contentOffset();
        const double z = metal->zoomScale();
        metal->setContentOffset(CGPoint{o.x - panVelocity_.x / z, o.y - panVelocity_.y / z});
    }
    panVelocity_ = CGPoint{panVelocity_.x * kInertiaDecay, panVelocity_.y * kInertiaDecay};
    if (std::fabs(panVelocity_.x) < 1 && std::fabs(panVelocity_.y) < 1) panVelocity_ = CGPoint{0, 0};
    sidebarNeedsDisplay();
}

void ZVCorvanViewController::resetPanWidgetGestureRecognizer() {
    cancelRecognizers({recognizers_.panWidget.get()});
    if (wireBeingEdited() && !doubleTapWiringActive()) createWire();
}

// ---- panning

void ZVCorvanViewController::handleMetalViewPanGesture(GestureRecognizer& g, size_t expectedNumberOfTouches) {
    const Recognizers& r = recognizers_;
    const GestureState state = g.state();
    if (state == GestureState::began) {
        resetAutomaticPanning();
        metalViewPanGesturePendingVelocity_ = CGPoint{0, 0};
        metalViewPanGestureLastPoint_ = locationInMetalView(g);
        cancelRecognizers({r.twoFingerDoubleTap.get(), r.stop.get(), r.twoFingerStop.get(), r.longPress.get()});
    } else if (state == GestureState::changed) {
        std::shared_ptr<ZVMetalView> metal = metalView();
        if (metal && g.numberOfTouches() == expectedNumberOfTouches) {
            metalViewPanGesturePendingVelocity_ = velocityOf(g, metal->hostView().get());
            const CGPoint last = metalViewPanGestureLastPoint_, now = locationInMetalView(g);
            const CGPoint o = metal->contentOffset();
            const double z = metal->zoomScale();
            metal->setContentOffset(CGPoint{o.x + (last.x - now.x) / z, o.y + (last.y - now.y) / z});
            metalViewPanGestureLastPoint_ = now;
        }
    } else {
        // Points per second to points per display frame.
        panVelocity_ = CGPoint{metalViewPanGesturePendingVelocity_.x / kFramesPerSecond,
                               metalViewPanGesturePendingVelocity_.y / kFramesPerSecond};
    }
    sidebarNeedsDisplay();
}

void ZVCorvanViewController::pan1Gesture(GestureRecognizer& g) {
    if (g.state() == GestureState::began) cancelRecognizers({recognizers_.stop.get(), recognizers_.twoFingerStop.get()});
    handleMetalViewPanGesture(g, 1);
}

void ZVCorvanViewController::pan2Gesture(GestureRecognizer& g) { pan2Gesture(g, 2); }

void ZVCorvanViewController::pan2Gesture(GestureRecognizer& g, size_t expectedNumberOfTouches) {
    const Recognizers& r = recognizers_;
    const GestureState state = g.state();
    const CGPoint location = locationInMetalView(g);
    if (state == GestureState::began) {
        cancelRecognizers({r.stop.get(), r.twoFingerStop.get(), r.pan1.get()});
        resetPanWidgetGestureRecognizer();
    }
    handleMetalViewPanGesture(g, expectedNumberOfTouches);
    if (state == GestureState::began) pan2GestureFirstPoint_ = location;
    if (state == GestureState::ended &&
        std::hypot(location.x - pan2GestureFirstPoint_.x, location.y - pan2GestureFirstPoint_.y) > kMovedDistance)
        notificationCenter()->post(ZVModularContentMovedNotification);
}

void ZVCorvanViewController::scrollWheelGesture(GestureRecognizer& g) {
    using platform::ui::KeyModifier;
    // Asked on every callback: pressing or releasing the key mid-scroll switches the two.
    if (g.modifierFlags() & (KeyModifier::alternate | KeyModifier::control)) {
        metalViewPanGesturePendingVelocity_ = CGPoint{0, 0};
        metalViewPanGestureLastPoint_ = pan2GestureFirstPoint_ = locationInMetalView(g);
        scrollWheelZoomGesture(g);
    } else {
        std::shared_ptr<ZVMetalView> metal = metalView();
        scrollWheelGestureStartZoom_ = metal ? metal->zoomScale() : 1.0;
        scrollWheelGestureLastTranslation_ = CGPoint{0, 0};
        pan2Gesture(g, 0);
    }
}

void ZVCorvanViewController::scrollWheelZoomGesture(GestureRecognizer& g) {
    const Recognizers& r = recognizers_;
    std::shared_ptr<ZVMetalView> metal = metalView();
    if (!metal) return;
    const GestureState state = g.state();
    if (state == GestureState::began) {
        scrollWheelGestureStartZoom_ = metal->zoomScale();
        scrollWheelGestureLastTranslation_ = CGPoint{0, 0};
        cancelRecognizers({r.pan1.get(), r.pan2.get()});
        resetPanWidgetGestureRecognizer();
        cancelRecognizers({r.twoFingerDoubleTap.get(), r.longPress.get()});
        return;
    }
    CGPoint t{0, 0};
    if (auto* pan = dynamic_cast<platform::ui::PanGestureRecognizer*>(&g)) {
        const platform::ui::Point p = pan->translationInView(metal->hostView().get());
        t = CGPoint{p.x, p.y};
    }
    const double zoom = metal->zoomScale() + (scrollWheelGestureLastTranslation_.y - t.y) / kScrollZoomPoints;
    scrollWheelGestureLastTranslation_ = t;
    performModularZoom(zoom);
    if (state == GestureState::ended && metal->zoomScale() != scrollWheelGestureStartZoom_)
        notificationCenter()->post(ZVModularContentZoomedNotification);
}

void ZVCorvanViewController::pinchGesture(GestureRecognizer& g) {
    const Recognizers& r = recognizers_;
    std::shared_ptr<ZVMetalView> metal = metalView();
    if (!metal) return;
    const GestureState state = g.state();
    auto* pinch = dynamic_cast<platform::ui::PinchGestureRecognizer*>(&g);
    // A pinch of a pointing device (the wheel's notches, a trackpad) rather than fingers on the
    // panel.
    const bool pointer = g.numberOfTouches() > 0 && g.touches()[0]->type() == platform::ui::TouchType::indirect;
    if (state == GestureState::began) {
        pinchGestureStartZoom_ = metal->zoomScale();
        pinchGestureLastScale_ = 1.0;
        cancelRecognizers({r.pan1.get()});
        resetPanWidgetGestureRecognizer();
        cancelRecognizers({r.twoFingerDoubleTap.get(), r.longPress.get()});
        // Fingers zoom from the next movement on; a wheel's first notch has to count.
        if (!pointer) return;
    }
    // Fingers that met give no scale: nothing to zoom by.
    const bool scaled = pinch && g.numberOfTouches() == 2 && std::isfinite(pinch->scale()) && pinch->scale() > 0;
    if (scaled && pointer) {
        // The zoom follows the scale's every change by the same factor, so a wheel notch is one
        // fixed step and what the panel's limits cut off is not owed on the way back.
        performModularZoom(metal->zoomScale() * pinch->scale() / pinchGestureLastScale_);
        pinchGestureLastScale_ = pinch->scale();
    } else if (scaled) {
        const double d = pinch->scale() - 1;
        const float m = std::pow(static_cast<float>(0.2 * std::fabs(d)), 1.4f);
        const float sign = static_cast<float>(d) < 0 ? -1.0f : 1.0f;
        const float factor = std::fma(6.0f, sign * m, 1.0f);
        performModularZoom(pinchGestureStartZoom_ * static_cast<double>(factor));
    }
    if (state == GestureState::ended && metal->zoomScale() != pinchGestureStartZoom_)
        notificationCenter()->post(ZVModularContentZoomedNotification);
}

void ZVCorvanViewController::stopGesture(GestureRecognizer& g) {
    if (g.state() != GestureState::began) return;
    const size_t touches = g.numberOfTouches();
    resetAutomaticPanning();
    if (touches > 1) resetPanWidgetGestureRecognizer();
    cancelRecognizers({&g});
}

// ---- the screen edges

void ZVCorvanViewController::leftEdgeGesture(GestureRecognizer& g) {
    const Recognizers& r = recognizers_;
    if (g.state() == GestureState::began)
        cancelRecognizers({r.panWidget.get(), r.pan1.get(), r.scrollWheel.get(), r.pan2.get(), r.pinch.get()});
    // The left edge shows the strips for a right-handed user and hides them for a left-handed one.
    if (getLeftHanded())
        hideControllerGesture(g);
    else if (!edgeSwipeUnderInterAppPanel(g))
        showControllerGesture(g);
}

void ZVCorvanViewController::rightEdgeGesture(GestureRecognizer& g) {
    const Recognizers& r = recognizers_;
    if (g.state() == GestureState::began)
        cancelRecognizers({r.panWidget.get(), r.pan1.get(), r.scrollWheel.get(), r.pan2.get(), r.pinch.get()});
    if (!getLeftHanded())
        hideControllerGesture(g);
    else if (!edgeSwipeUnderInterAppPanel(g))
        showControllerGesture(g);
}

bool ZVCorvanViewController::edgeSwipeUnderInterAppPanel(GestureRecognizer& g) {
    const std::shared_ptr<platform::ui::ViewNode>& panel = parts_.iAAPanel;
    if (!panel || panel->isHidden()) return false;
    const platform::ui::Rect f = panel->frame();
    return g.locationInView(view().get()).y <= f.origin.y + f.height;
}

// ---- the panel's controls

void ZVCorvanViewController::panWidgetGesture(GestureRecognizer& g) {
    const Recognizers& r = recognizers_;
    const GestureState state = g.state();
    const CGPoint location = locationInMetalView(g);
    std::shared_ptr<ZVMetalView> metal = metalView();
    const CGPoint velocity = velocityOf(g, metal ? metal->hostView().get() : nullptr);
    auto* pan = dynamic_cast<platform::ui::PanGestureRecognizer*>(&g);

    // Held here: a cancelled callback run by the cancelling below clears the current widget.
    std::shared_ptr<ZVWidget> widget = currentlyPannedWidget_.lock();
    if (!widget) {
        // The control the drag started on: a quick drag is far from it by the time the pan begins.
        const platform::ui::Point start = pan ? pan->startLocationInView(metal ? metal->hostView().get() : nullptr)
                                              : platform::ui::Point{location.x, location.y};
        std::shared_ptr<ZVWidget> hit = hitTestAt(CGPoint{start.x, start.y});
        if (dynamic_cast<ZVKnobWidget*>(hit.get()) || dynamic_cast<ZVJackWidget*>(hit.get()) ||
            dynamic_cast<ZVSwitchWidget*>(hit.get())) {
            widget = hit;
            currentlyPannedWidget_ = hit;
        }
    }
    if (!widget) {
        resetPanWidgetGestureRecognizer();
        return;
    }
    if (state == GestureState::began) hideCableColorWheel();
    // The panel started moving: this pan is over, though the callback in hand still counts.
    if (recognizerBusy(r.scrollWheel.get()) || recognizerBusy(r.pan2.get()) || recognizerBusy(r.pinch.get())) resetPanWidgetGestureRecognizer();

    if (auto* knob = dynamic_cast<ZVKnobWidget*>(widget.get())) {
        if (state == GestureState::began) showTooltip();
        if (state == GestureState::ended || state == GestureState::cancelled) hideTooltip();
        knob->panGesture(g);
        if (knob->isTracking())
            cancelRecognizers({r.stop.get(), r.twoFingerStop.get(), r.pan1.get(), r.scrollWheel.get(), r.pan2.get(),
                               r.pinch.get()});
    } else if (auto* jack = dynamic_cast<ZVJackWidget*>(widget.get())) {
        // A fast drag fades the colour wheel.
        const double speed = std::hypot(velocity.x, velocity.y) - 4;
        if (speed > 0) {
            const double f = std::min(speed / 150, 1.0);
            targetColorWheelAlpha_ = 1 - f * f;
        } else {
            targetColorWheelAlpha_ = 1;
        }
        if (pan) jack->panGesture(*pan);
    } else if (auto* sw = dynamic_cast<ZVSwitchWidget*>(widget.get())) {
        // A momentary switch answers to the touch-down press only.
        if (!sw->temporary()) {
            if (sw->stateful()) {
                showTooltip();
                hideTooltip();
            }
            if (pan) sw->panGesture(*pan);
            cancelRecognizers({r.tap.get(), r.longPress.get()});
        }
    }
    if (finished(state)) {
        if (wireBeingEdited()) createWire();
        currentlyPannedWidget_.reset();
    }
}

void ZVCorvanViewController::tapGesture(GestureRecognizer& g) {
    const Recognizers& r = recognizers_;
    if (renderAsPreview()) {
        // A tap on the preview opens the full panel, and does nothing else.
        setSimplifiedOperation(false);
        setRenderAsPreview(false);
        hidePresets();
        setTopControllerVisible(false);
        setBottomControllerVisible(false);
        if (parts_.backToSimplified) parts_.backToSimplified->setHidden(false);
        return;
    }
    if (recognizerBusy(r.pan1.get()) || recognizerBusy(r.scrollWheel.get()) || recognizerBusy(r.pan2.get()) || recognizerBusy(r.pinch.get())) {
        cancelRecognizers({r.tap.get()});
        return;
    }
    const CGPoint location = locationInMetalView(g);
    std::shared_ptr<ZVWidget> hit = hitTestAt(location);
    if (auto* sw = dynamic_cast<ZVSwitchWidget*>(hit.get()); sw && !sw->temporary()) {
        if (sw->stateful()) {
            showTooltip();
            hideTooltip();
        }
        sw->tapGesture();
        cancelRecognizers({r.longPress.get()});
    } else if (auto* badge = dynamic_cast<ZVMidiLearnWidget*>(hit.get())) {
        badge->tapGesture(&g);
    } else if (cableColorWheelShown()) {
        recolourCableFromWheel(contentPoint(location));
    }
    hideCableColorWheel();
}

void ZVCorvanViewController::longPressGesture(GestureRecognizer& g) {
    const Recognizers& r = recognizers_;
    const GestureState state = g.state();
    const CGPoint location = locationInMetalView(g);
    if (!longPressCurrentWidget_.lock()) {
        hideCableColorWheel();
        std::shared_ptr<ZVWidget> hit = hitTestAt(location);
        if (auto sw = std::dynamic_pointer_cast<ZVSwitchWidget>(hit); sw && sw->temporary()) {
            longPressCurrentWidget_ = sw;
            cancelRecognizers({r.tap.get(), r.doubleTap.get()});
            sw->longPressGestureDown();
        }
    }
    std::shared_ptr<ZVSwitchWidget> held = longPressCurrentWidget_.lock();
    if (held && finished(state)) {
        // Released on the switch it goes up; slid off or cancelled, it is cancelled.
        if (hitTestAt(location) == held && state == GestureState::ended)
            held->longPressGestureUp();
        else
            held->longPressGestureCancelled();
        longPressCurrentWidget_.reset();
    }
}

void ZVCorvanViewController::carefulWidgetGesture(GestureRecognizer& g) {
    const Recognizers& r = recognizers_;
    const GestureState state = g.state();
    if (state == GestureState::began) {
        const CGPoint location = locationInMetalView(g);
        cancelRecognizers({r.tap.get(), r.doubleTap.get()});
        if (currentlyPannedWidget_.lock()) return;
        hideCableColorWheel();
        std::shared_ptr<ZVWidget> hit = hitTestAt(location);
        if (auto* knob = dynamic_cast<ZVKnobWidget*>(hit.get())) {
            // The knob turns under the widget pan with its tooltip up; the panel stays put.
            currentlyPannedWidget_ = hit;
            setTooltipFocus(knob);
            showTooltip();
            cancelRecognizers({r.stop.get(), r.twoFingerStop.get(), r.pan1.get(), r.scrollWheel.get(), r.pan2.get(),
                               r.pinch.get(), r.doubleTap.get()});
        } else if (auto* sw = dynamic_cast<ZVSwitchWidget*>(hit.get())) {
            if (sw->stateful()) {
                cancelRecognizers({r.tap.get(), r.doubleTap.get()});
                setTooltipFocus(sw);
                showTooltip();
            }
        } else if (auto* jack = dynamic_cast<ZVJackWidget*>(hit.get())) {
            // A patched jack opens the colour wheel on its cable's colour.
            Vizer* vizer = engine();
            Graph* graph = vizer ? vizer->graph() : nullptr;
            Jack* engineJack = graph ? graph->getJack(jack->name()) : nullptr;
            Wire* wire = engineJack ? graph->getWire(engineJack) : nullptr;
            if (wire) {
                openColorWheelAtJack(*jack, wire->colour);
                currentColorWheelAlpha_ = 1;
                targetColorWheelAlpha_ = 1;
            }
        }
    } else if (finished(state)) {
        // A running widget pan keeps the knob.
        if (recognizerBusy(r.panWidget.get())) return;
        hideTooltip();
        currentlyPannedWidget_.reset();
    }
}

void ZVCorvanViewController::doubleTapGesture(GestureRecognizer& g) {
    hideCableColorWheel();
    std::shared_ptr<ZVWidget> hit = hitTestAt(locationInMetalView(g));
    if (doubleTapWiringActive()) {
        if (auto* jack = dynamic_cast<ZVJackWidget*>(hit.get()))
            jack->doubleTapGesture(g);
        else
            dropDoubleTapWiredCable();
        endDoubleTapWiring();
        return;
    }
    if (auto* knob = dynamic_cast<ZVKnobWidget*>(hit.get()))
        knob->doubleTapGesture(g);
    else if (auto* jack = dynamic_cast<ZVJackWidget*>(hit.get()))
        jack->doubleTapGesture(g);
    else if (auto* badge = dynamic_cast<ZVMidiLearnWidget*>(hit.get()))
        badge->doubleTapGesture(&g);
    else if (ZVWidget* plain = hit.get(); plain && typeid(*plain) == typeid(ZVWidget))
        zoomModule(*plain);
}

void ZVCorvanViewController::twoFingerDoubleTapGesture(GestureRecognizer&) { transparentWires_ = !transparentWires_; }
