// SPDX-License-Identifier: GPL-3.0-or-later
#include "ZVRibbonWidget.h"

#include <algorithm>
#include <cmath>

#include "Vizer.h"
#include "ZVEngineFacade.h"
#include "ZVMetalView.h"
#include "ZVMetalViewRenderer.h"
#include "ZVWidgetIntegrationProtocol.h"

using platform::ui::Touch;
using platform::ui::TouchEvent;
using platform::ui::TouchPtr;
using platform::ui::TouchSet;

namespace {

// Not-a-number (an empty range, a point without position) counts as the low end.
float clamp01(float v) { return v > 0 ? (v > 1 ? 1.0f : v) : 0.0f; }

// Turns touches on a horizontal strip into a value between two limits. The recognizer keeps the
// touches that began inside the ribbon, lets the rightmost one lead, and writes that touch's
// position to the widget as a ratio before telling the delegate. The widget stores only this ratio
// and derives its value from the current limits. When the last touch ends, the ribbon is released
// and, if the engine's setting asks for it, goes back to zero. No touch is taken until setActive
// has given the recognizer its ribbon.
Vizer* vizerOf(const std::shared_ptr<ZVWidgetIntegrationProtocol>& wip) {
    if (!wip) return nullptr;
    // Any facade that has an engine behind it: the product screen's is not the plain one.
    ZVEngineFacade* facade = wip->vizer();
    return facade ? facade->engine() : nullptr;
}

// The right and bottom edges are outside, so a point on the border of two adjoining frames belongs
// to just one of them.
bool contains(const CGRect& r, CGPoint p) {
    return p.x >= r.origin.x && p.x < r.origin.x + r.size.width && p.y >= r.origin.y && p.y < r.origin.y + r.size.height;
}

}  // namespace

// --- recognizer ---------------------------------------------------------------------------------

ZVRibbonGestureRecognizer::ZVRibbonGestureRecognizer(std::weak_ptr<ZVWidgetIntegrationProtocol> wip) : wip_(std::move(wip)) {
    touchArray_.reserve(11);
}

void ZVRibbonGestureRecognizer::reset() {
    touchArray_.clear();
    GestureRecognizer::reset();
}

CGPoint ZVRibbonGestureRecognizer::viewLocation(const Touch& touch) const {
    const platform::ui::Point p = touch.preciseLocationInView(view());
    return CGPoint{p.x, p.y};
}

// Sorts by falling x, so the front is the rightmost touch: 40, 120, 80 becomes 120, 80, 40. Equal
// positions keep their order, which stops the lead from flipping between them.
void ZVRibbonGestureRecognizer::sort() {
    if (touchArray_.size() < 2) return;
    // A position that is not a number sorts last, so the order stays well defined.
    auto key = [this](const TouchPtr& t) {
        const double x = viewLocation(*t).x;
        return std::isnan(x) ? -INFINITY : x;
    };
    std::stable_sort(touchArray_.begin(), touchArray_.end(), [&](const TouchPtr& a, const TouchPtr& b) { return key(a) > key(b); });
}

void ZVRibbonGestureRecognizer::updateFromLeadTouch(ZVRibbonWidget& ribbon) {
    sort();
    if (touchArray_.empty()) return;
    // The point is passed in view coordinates because valueWithPoint converts it to content
    // coordinates itself; converting it here would do so twice.
    const double r = ribbon.valueWithPoint(viewLocation(*touchArray_.front()));
    ribbon.setRatioValue(r);
    if (auto d = ribbon.delegate()) d->ribbonValueChanged(ribbon);
}

void ZVRibbonGestureRecognizer::touchesBegan(const TouchSet& touches, const TouchEvent&) {
    auto ribbon = ribbon_.lock();
    if (!ribbon) return;
    // Remembering the earlier count makes upDown(true) run once per press, even when several
    // touches arrive together or join later.
    const size_t before = touchArray_.size();
    auto metal = metalView_.lock();
    for (const TouchPtr& t : touches) {
        const CGPoint p = viewLocation(*t);
        // The ribbon's frame is compared in content coordinates, so the touch is converted first
        // when a metal view is known.
        const CGPoint content = metal ? metal->locationInContent(p) : p;
        if (!contains(ribbon->frame(), content)) continue;
        if (std::find(touchArray_.begin(), touchArray_.end(), t) != touchArray_.end()) continue;
        touchArray_.push_back(t);
        updateFromLeadTouch(*ribbon);
    }
    if (before == 0 && !touchArray_.empty()) ribbon->upDown(true);
}

// The passed set isn't looked at. All held touches are sorted again, since a move can change which
// one leads.
void ZVRibbonGestureRecognizer::touchesMoved(const TouchSet&, const TouchEvent&) {
    if (touchArray_.empty()) return;
    if (auto ribbon = ribbon_.lock()) updateFromLeadTouch(*ribbon);
}

void ZVRibbonGestureRecognizer::touchesEnded(const TouchSet& touches, const TouchEvent&) { touchesStopped(touches); }
void ZVRibbonGestureRecognizer::touchesCancelled(const TouchSet& touches, const TouchEvent&) { touchesStopped(touches); }

// Touches are removed even if the ribbon no longer exists, so none stay behind in the array. When
// the leading touch lifts, the next one to its left takes over the value.
void ZVRibbonGestureRecognizer::touchesStopped(const TouchSet& touches) {
    auto ribbon = ribbon_.lock();
    const size_t before = touchArray_.size();
    for (const TouchPtr& t : touches) {
        auto it = std::find(touchArray_.begin(), touchArray_.end(), t);
        if (it == touchArray_.end()) continue;
        touchArray_.erase(it);
        if (ribbon && !touchArray_.empty()) updateFromLeadTouch(*ribbon);
    }
    // Only the change from held to empty counts as a release, so the end of a touch that was never
    // taken doesn't move the ribbon.
    if (ribbon && before != 0 && touchArray_.empty()) {
        ribbon->upDown(false);
        Vizer* vizer = vizerOf(wip_.lock());
        if (vizer && vizer->getRibbon1ReturnsToZero()) {
            // Sets the value 0, not the ratio 0: with limits -1 and 1 the ratio becomes 0.5. The
            // delegate is told here because setValue doesn't do it.
            ribbon->setValue(0);
            if (auto d = ribbon->delegate()) d->ribbonValueChanged(*ribbon);
        }
    }
    if (touchArray_.empty()) {
        // The two calls belong together; without the second the recognizer would stay disabled.
        setEnabled(false);
        setEnabled(true);
    }
}

// --- widget -------------------------------------------------------------------------------------

std::shared_ptr<ZVRibbonWidget> ZVRibbonWidget::create(const ZVAttributes& attributes, ZVMetalViewRenderer* renderer, WipRef wip) {
    auto w = std::make_shared<ZVRibbonWidget>(std::move(wip));
    w->initWithXMLAttributes(attributes, renderer);
    return w;
}

ZVRibbonWidget::~ZVRibbonWidget() = default;

void ZVRibbonWidget::initWithXMLAttributes(const ZVAttributes& a, ZVMetalViewRenderer* renderer) {
    ZVWidget::initWithXMLAttributes(a, renderer);
    auto number = [&](const char* key, double fallback) {
        auto it = a.find(key);
        return it == a.end() ? fallback : double(float(zvLeadingNumber(it->second)));
    };
    minimumValue_ = number("minimumValue", 0);
    maximumValue_ = number("maximumValue", 1);
    defaultValue_ = number("defaultValue", 0);
    scale_ = number("scale", 1);
    // If both limits and the default are equal this is 0/0, and clamp01 turns the result into 0.
    const float q = clamp01(float(defaultValue_ - minimumValue_) / float(maximumValue_ - minimumValue_));
    // The scale stretches or shrinks the travel around the middle, which stays at 0.5. With scale
    // 0.8, q 1 gives 0.9.
    ratioValue_ = (q - 0.5) * scale_ + 0.5;
    recognizer_ = std::make_shared<ZVRibbonGestureRecognizer>(wip_);
    addGestureRecognizer(recognizer_);
}

double ZVRibbonWidget::value() { return ratioValue_ * (maximumValue_ - minimumValue_) + minimumValue_; }

// Stores the ratio without applying the scale, which concerns touch positions and the initial
// default. Equal limits give 0 instead of a division by zero.
void ZVRibbonWidget::setValue(double value) {
    ratioValue_ = maximumValue_ == minimumValue_ ? 0.0 : clamp01(float((value - minimumValue_) / (maximumValue_ - minimumValue_)));
}

// Drops the fraction, then places the value within the new limits. A value of 2.7 when the maximum
// goes from 4 to 8, with minimum 0, becomes 2 and the ratio 0.25.
void ZVRibbonWidget::keepWholeValue(double previousValue) {
    const double whole = std::trunc(previousValue);
    ratioValue_ = maximumValue_ == minimumValue_ ? 0.0 : clamp01(float((whole - minimumValue_) / (maximumValue_ - minimumValue_)));
}

void ZVRibbonWidget::setMinimumValue(double v) {
    if (v == minimumValue_) return;
    // Must be read before the limit changes, because value() is computed from the limits.
    const double previous = value();
    minimumValue_ = v;
    keepWholeValue(previous);
}

void ZVRibbonWidget::setMaximumValue(double v) {
    if (v == maximumValue_) return;
    const double previous = value();
    maximumValue_ = v;
    keepWholeValue(previous);
}

void ZVRibbonWidget::setDefaultValue(double v) { defaultValue_ = std::fmax(minimumValue_, std::fmin(v, maximumValue_)); }

// With the frame at x 20, width 200 and a point at 170, q is 0.75; scale 0.5 turns that into
// 0.625. Points beyond either end count as that end.
double ZVRibbonWidget::valueWithPoint(CGPoint p) {
    auto metal = recognizer_ ? recognizer_->metalView() : nullptr;
    const CGPoint c = metal ? metal->locationInContent(p) : p;
    const CGRect f = frame();
    const float q = clamp01(float(c.x - f.origin.x) / float(f.size.width));
    return (q - 0.5) * scale_ + 0.5;
}

// The shift is relative, so every press needs exactly one release or the ribbon would creep away
// from its place.
void ZVRibbonWidget::upDown(bool down) {
    const CGPoint at = location();
    setLocation(CGPoint{at.x, at.y + (down ? 2.0 : -2.0)}, true);
}

void ZVRibbonWidget::setActive() {
    if (!recognizer_) return;
    // Drops touches still held from before, so the next one counts as a first press.
    recognizer_->reset();
    // The widget must already be owned by a shared pointer, as create arranges; otherwise the lock
    // gives null.
    recognizer_->setRibbon(std::static_pointer_cast<ZVRibbonWidget>(weak_from_this().lock()));
}
