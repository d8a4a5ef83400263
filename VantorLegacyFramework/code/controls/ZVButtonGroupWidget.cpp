// SPDX-License-Identifier: GPL-3.0-or-later
#include "ZVButtonGroupWidget.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "ZVButtonGlowWidget.h"
#include "ZVMainUndoManagerSource.h"
#include "ZVMetalView.h"
#include "ZVMetalViewRenderer.h"
#include "ZVMidiLearnWidget.h"
#include "ZVTextStyles.h"
#include "ZVTextWidget.h"
#include "ZVWidgetIntegrationProtocol.h"
#include "foundation/UndoManager.h"
#include "ui/gestures/GestureRecognizer.h"
#include "ui/gestures/PanGestureRecognizer.h"

namespace {

double roundHalfUp(double v) { return std::floor(v + 0.5); }

// A ratio rounded to the nearest of `steps` evenly spaced positions; fewer than two positions
// have no step to round to, and their one position is ratio 0. Kept in single precision like
// every other ratio, so that the engine's first push of the same value is seen as no change.
double roundedToSteps(double ratio, size_t steps) {
    if (steps < 2) return 0;
    return double(float(roundHalfUp(ratio * double(steps - 1)) / double(steps - 1)));
}

// Ratios are kept in single precision, so ratio x (n - 1) lands a hair below a whole number for
// some positions (five sixths times six is 4.9999998); truncating that picked the button below.
// A product that close to a whole number is that number.
size_t truncatedIndex(double ratio, size_t count) {
    if (count < 2 || !(ratio > 0)) return 0;
    const double k = ratio * double(count - 1);
    const double whole = std::floor(k + 1e-6 * double(count - 1));
    return std::min(size_t(whole), count - 1);
}

}  // namespace

std::shared_ptr<ZVButtonGroupWidget> ZVButtonGroupWidget::create(const ZVAttributes& attributes, ZVMetalViewRenderer* renderer, WipRef wip) {
    return makeFromAttributes<ZVButtonGroupWidget>(attributes, renderer, std::move(wip));
}

std::shared_ptr<ZVWidget> ZVButtonGroupWidget::createElement(const ZVAttributes& attributes, ZVMetalViewRenderer* renderer, WipRef wip) {
    return create(attributes, renderer, std::move(wip));
}

ZVButtonGroupWidget::~ZVButtonGroupWidget() {
    midiLearn_.reset();
    label_.reset();
}

void ZVButtonGroupWidget::initWithXMLAttributes(const ZVAttributes& a, ZVMetalViewRenderer* renderer) {
    ZVWidget::initWithXMLAttributes(a, renderer);
    buttonGroupItems_.clear();
    // Numbers are read in single precision; one that is not finite there keeps the default.
    auto number = [&](const char* key, double otherwise) {
        const std::string* v = zvAttribute(a, key);
        const float f = v ? float(zvLeadingNumber(*v)) : 0.0f;
        return v && std::isfinite(f) ? double(f) : otherwise;
    };
    defaultValue_ = 0;
    minimumValue_ = double(0.1f);
    maximumValue_ = 1;
    minimumValue_ = number("minimumValue", minimumValue_);
    defaultValue_ = number("defaultValue", defaultValue_);
    if (const std::string* v = zvAttribute(a, "imageValues"); v && !v->empty()) valueArray_ = zvSplitAtSemicolons(*v);
    if (const std::string* v = zvAttribute(a, "tooltipLegend")) tooltipLegend_ = *v;
    if (const std::string* v = zvAttribute(a, "tooltipTexts")) setTooltipTexts(*v);
    const std::string* ts = zvAttribute(a, "textStyle");
    textStyle_ = ts ? *ts : ZVTextStyles::styleNameForCode(ZVTextStyleControlBelow);
    if (const std::string* text = zvAttribute(a, "text")) {
        if (auto label = ZVTextWidget::create(ZVAttributes{{"name", "label"}, {"text", *text}}, renderer, wip_)) {
            label->setStyle(textStyle_);
            addSubWidget(label);
            label_ = label;
        }
    }
    // Without a device there is no glow bar; the group works without it.
    if (auto glow = ZVButtonGlowWidget::create(ZVAttributes{{"vectorStyle", "rect_glow"}}, renderer, wip_)) {
        addSubWidgetFirst(glow);
        glow_ = glow;
    }
    double r = ratioOfValue(defaultValue_);
    if (!valueArray_.empty() && minimumValue_ < maximumValue_) r = roundedToSteps(r, valueArray_.size());
    ratioValue_ = r;

    // The badge is a texture-less vector badge whatever the group's own style.
    ZVAttributes badge = a;
    badge["vectorStyle"] = "";
    midiLearn_ = ZVMidiLearnWidget::create(badge, renderer, shared_from_this(), wip_);
    needsUpdate_ = true;
}

// --- buttons ----------------------------------------------------------------------------------

void ZVButtonGroupWidget::addSubWidget(const std::shared_ptr<ZVWidget>& child) {
    ZVWidget::addSubWidget(child);
    auto item = std::dynamic_pointer_cast<ZVButtonGroupItemWidget>(child);
    if (!item) return;
    item->setDelegate(std::static_pointer_cast<ZVButtonGroupWidget>(shared_from_this()));
    item->setSelected(false);
    buttonGroupItems_.push_back(item);
    updateRatio();
    auto atDefault = [this](size_t index) { return std::isfinite(defaultValue_) && double(index) == std::trunc(defaultValue_); };
    const size_t n = buttonGroupItems_.size();
    // A lone button is the group's only position: it is selected whatever the default. Once a
    // second button arrives the first keeps its selection only when it is at the default.
    if (n == 2 && !atDefault(0)) {
        buttonGroupItems_[0]->setSelected(false);
        if (selectedItem_.lock() == buttonGroupItems_[0]) selectedItem_.reset();
    }
    const bool selected = n == 1 || atDefault(n - 1);
    if (selected) selectedItem_ = item;
    item->setSelected(selected);
}

void ZVButtonGroupWidget::updateRatio() {
    const size_t n = buttonGroupItems_.size();
    minimumValue_ = 0;
    maximumValue_ = std::max(double(n) - 1, 1.0);
    double r = ratioOfValue(defaultValue_);
    if (n >= 1 && minimumValue_ < maximumValue_) r = roundedToSteps(r, n);
    ratioValue_ = r;
}

void ZVButtonGroupWidget::selectButton(const std::shared_ptr<ZVButtonGroupItemWidget>& item) {
    for (auto& b : buttonGroupItems_)
        if (b != item) b->setSelected(false);
    if (item) item->setSelected(true);
    selectedItem_ = item;
}

size_t ZVButtonGroupWidget::selectedIndex() const { return truncatedIndex(ratioValue_, buttonGroupItems_.size()); }

void ZVButtonGroupWidget::updateSelectedItem() {
    if (buttonGroupItems_.empty()) return;
    selectButton(buttonGroupItems_[selectedIndex()]);
    needsUpdate_ = true;
}

// --- value model ------------------------------------------------------------------------------

double ZVButtonGroupWidget::ratioOfValue(double v) const {
    if (maximumValue_ == minimumValue_) return 0;
    const float r = float(v - minimumValue_) / float(maximumValue_ - minimumValue_);
    return std::isnan(r) ? 0.0 : double(std::clamp(r, 0.0f, 1.0f));
}

double ZVButtonGroupWidget::value() { return minimumValue_ + ratioValue_ * (maximumValue_ - minimumValue_); }

double ZVButtonGroupWidget::normalizedValue() {
    if (maximumValue_ == minimumValue_) return 0;
    return (value() - minimumValue_) / (maximumValue_ - minimumValue_);
}

float ZVButtonGroupWidget::valueOfButton(size_t i) const {
    const size_t n = buttonGroupItems_.size();
    if (n < 2) return float(minimumValue_);
    return float(minimumValue_ + (maximumValue_ - minimumValue_) * double(i) / double(n - 1));
}

void ZVButtonGroupWidget::setValue(double v) {
    if (std::isnan(v)) return;  // no number: nothing to select
    const double r = ratioOfValue(v);
    if (r == ratioValue_) return;
    ratioValue_ = r;
    updateSelectedItem();
    needsUpdate_ = true;
    if (auto d = delegate_.lock()) {
        d->buttonGroupWidgetAction(*this);
        d->buttonGroupWidgetValueChanged(*this);
    }
}

void ZVButtonGroupWidget::internalSetValue(float v) {
    const float current = float(value());
    setValue(v);
    if (auto d = delegate_.lock()) d->buttonGroupWidgetValueChanged(*this);
    needsUpdate_ = true;
    registerUndo(current);
}

void ZVButtonGroupWidget::registerUndo(float v) {
    auto screen = std::dynamic_pointer_cast<ZVMainUndoManagerSource>(wip());
    platform::UndoManager* undo = screen ? screen->mainUndoManager() : nullptr;
    if (!undo) return;
    std::weak_ptr<ZVWidget> self = weak_from_this();
    undo->registerUndo(this, [self, v] {
        if (auto w = std::static_pointer_cast<ZVButtonGroupWidget>(self.lock())) w->internalSetValue(v);
    });
}

void ZVButtonGroupWidget::setDefaultValue(double v) {
    if (std::isnan(v)) return;
    defaultValue_ = std::clamp(v, std::min(minimumValue_, maximumValue_), std::max(minimumValue_, maximumValue_));
}

// A new bound keeps the current value's whole part in the new range.
void ZVButtonGroupWidget::setMinimumValue(double v) {
    if (!std::isfinite(v) || v == minimumValue_) return;
    const double old = value();
    minimumValue_ = v;
    ratioValue_ = ratioOfValue(std::trunc(old));
    updateSelectedItem();
    needsUpdate_ = true;
}

void ZVButtonGroupWidget::setMaximumValue(double v) {
    if (!std::isfinite(v) || v == maximumValue_) return;
    const double old = value();
    maximumValue_ = v;
    ratioValue_ = ratioOfValue(std::trunc(old));
    updateSelectedItem();
    needsUpdate_ = true;
}

// --- choosing a button --------------------------------------------------------------------------

// The gesture's location in the Metal view: its window location less the view's origin.
CGPoint ZVButtonGroupWidget::locationInMetalView(const platform::ui::GestureRecognizer& recognizer) const {
    const platform::ui::Point w = recognizer.locationInView(nullptr);
    CGPoint origin{0, 0};
    if (auto r = renderer())
        if (auto view = r->metalView()) origin = view->frame().origin;
    return CGPoint{w.x - origin.x, w.y - origin.y};
}

void ZVButtonGroupWidget::tapGesture(platform::ui::GestureRecognizer& recognizer) { chooseButtonAt(locationInMetalView(recognizer), false); }

bool ZVButtonGroupWidget::panGesture(platform::ui::PanGestureRecognizer& recognizer, bool) {
    chooseButtonAt(locationInMetalView(recognizer), true);
    return true;
}

void ZVButtonGroupWidget::chooseButtonAt(CGPoint viewLocation, bool isPan) {
    CGPoint p = viewLocation;
    if (auto r = renderer())
        if (auto view = r->metalView()) p = view->locationInContent(viewLocation);
    if (!std::isfinite(p.x) || !std::isfinite(p.y)) return;
    const float old = float(value());
    // Every button is asked (overlapping buttons each get their turn).
    for (size_t i = 0; i < buttonGroupItems_.size(); ++i) {
        if (!CGRectContainsPoint(buttonGroupItems_[i]->frame(), p)) continue;
        const float v = valueOfButton(i);
        if (v != old) {
            setValue(v);
            registerUndo(old);
            auto screen = std::dynamic_pointer_cast<ZVMainUndoManagerSource>(wip());
            if (platform::UndoManager* undo = screen ? screen->mainUndoManager() : nullptr) {
                auto l = label_.lock();
                const std::string prefix = isPan ? "" : getSuperwidgetUndoManagerPanel();
                undo->setActionName(l ? prefix + zvLowercase(l->getText()) + " button" : "button selection");
            }
        }
        needsUpdate_ = true;
    }
}

// --- showing ------------------------------------------------------------------------------------

void ZVButtonGroupWidget::setHidden(bool hidden) {
    for (auto& b : buttonGroupItems_) {
        b->setHidden(hidden);
        // A sprite button shows only while selected: showing the group again must not light them all.
        if (!hidden) b->setSelected(b->selected());
    }
    if (auto l = label_.lock()) l->setHidden(hidden);
    if (midiLearn_) midiLearn_->setHidden(hidden);
    ZVWidget::setHidden(hidden);
    needsUpdate_ = true;
}

void ZVButtonGroupWidget::showMidiLearn() {
    if (midiLearn_) midiLearn_->setHidden(false);
}

void ZVButtonGroupWidget::hideMidiLearn() {
    if (midiLearn_) midiLearn_->setHidden(true);
}

void ZVButtonGroupWidget::configure(ZVMetalViewRenderer* r) {
    if (midiLearn_) midiLearn_->configure(r, *this);
    ZVWidget::configure(r);
    needsUpdate_ = true;
}

void ZVButtonGroupWidget::framesUpdated() {
    const CGRect g = frame();
    if (auto l = label_.lock()) l->setFrameForWidgetFrame(g);
    if (auto glow = glow_.lock()) {
        if (buttonGroupItems_.empty()) {
            glow->setFrame(g);
        } else {
            const CGRect first = buttonGroupItems_.front()->frame();
            glow->setFrame(CGRectMake(g.origin.x, first.origin.y, g.size.width, first.size.height));
        }
    }
    needsUpdate_ = true;
}

void ZVButtonGroupWidget::refreshBeforeRender(uint64_t frameIndex) {
    ZVWidget::refreshBeforeRender(frameIndex);
    if (!needsUpdate_) return;
    updateGlowFrame();
    needsUpdate_ = false;
}

void ZVButtonGroupWidget::updateGlowFrame() {
    auto glow = glow_.lock();
    auto selected = selectedItem_.lock();
    if (!glow || !selected) return;
    const CGRect s = selected->frame();
    const CGRect g = frame();
    const double o = glow->outline();
    const double span = g.size.width + 2 * o;
    // A group without width has nowhere to put the bar.
    if (!(span > 0)) return;
    const double offset = ((s.origin.x + 0.5 * s.size.width) - g.origin.x + o) / span;
    const double width = s.size.width > 0 ? (s.size.width + 1.7 * o) / (span * 2) : 0;
    glow->setOffset(float(offset), float(width));
}

// --- tooltips -----------------------------------------------------------------------------------

void ZVButtonGroupWidget::setTooltipTexts(const std::string& texts) {
    tooltipTexts_ = texts;
    tooltipTextsArray_.clear();
    if (!texts.empty()) tooltipTextsArray_ = zvSplitAtSemicolons(texts);
}

std::string ZVButtonGroupWidget::tooltipLegend() {
    if (!tooltipLegend_.empty()) return tooltipLegend_;
    auto l = label_.lock();
    if (!l) return name();
    return zvUppercase(getSuperwidgetUndoManagerPanel()) + zvUppercase(l->getText());
}

std::string ZVButtonGroupWidget::tooltipValue() {
    if (!tooltipTextsArray_.empty()) {
        const size_t n = tooltipTextsArray_.size();
        const double k = roundHalfUp(ratioValue_ * double(n - 1));
        const size_t i = k > 0 ? std::min(size_t(k), n - 1) : 0;
        return tooltipTextsArray_[i];
    }
    const double v = std::trunc(value());
    // A value past the integer range prints its clamped bound rather than an undefined cast.
    const long whole = std::isnan(v) ? 0 : v >= 9.2e18 ? 9223372036854775807L : v <= -9.2e18 ? (-9223372036854775807L - 1) : long(v);
    char buf[32];
    std::snprintf(buf, sizeof buf, "%ld", whole);
    return buf;
}
