// SPDX-License-Identifier: GPL-3.0-or-later
#include "ZVSliderWidget.h"

#include <cmath>
#include <stdexcept>

#include "ZVLayoutValues.h"
#include "ZVMainUndoManagerSource.h"
#include "ZVMetalView.h"
#include "ZVMetalViewRenderer.h"
#include "ZVTextureManager.h"
#include "ZVTexturedRect.h"
#include "ZVWidgetIntegrationProtocol.h"
#include "foundation/UndoManager.h"
#include "ui/gestures/PanGestureRecognizer.h"

using platform::ui::GestureState;

namespace {

// NaN fails both comparisons and comes back unchanged, so a caller that can meet one has to test
// the result, as ratioForValue does.
float clampUnit(float v) { return v < 0 ? 0.0f : (v > 1 ? 1.0f : v); }

}  // namespace

// Attributes are applied after make_shared has taken ownership, not in the constructor, so
// weak_from_this() already works on the finished slider.
std::shared_ptr<ZVSliderWidget> ZVSliderWidget::create(const ZVAttributes& attributes, ZVMetalViewRenderer* renderer, WipRef wip) {
    auto w = std::make_shared<ZVSliderWidget>(std::move(wip));
    w->initWithXMLAttributes(attributes, renderer);
    return w;
}

std::shared_ptr<ZVSliderWidget> ZVSliderWidget::createWithFrame(const CGRect&, WipRef) {
    throw std::logic_error("You can't use this init method with the class ZVSliderWidget");
}

ZVSliderWidget::~ZVSliderWidget() {
    // Steps left on the screen's history would otherwise restore a slider that is gone.
    if (auto screen = wip())
        if (auto* source = dynamic_cast<ZVMainUndoManagerSource*>(screen.get()))
            if (auto* undo = source->mainUndoManager()) undo->removeAllActions(this);
}

void ZVSliderWidget::initWithXMLAttributes(const ZVAttributes& a, ZVMetalViewRenderer* renderer) {
    ZVWidget::initWithXMLAttributes(a, renderer);
    // A number that is not finite would poison every position derived from it.
    auto number = [&](const char* key, double fallback) {
        auto it = a.find(key);
        if (it == a.end()) return fallback;
        const double v = zvLeadingNumber(it->second);
        return std::isfinite(v) ? v : fallback;
    };
    // Without a renderer the layout's thumb size is taken unscaled; with an x scale of 2, a
    // thumbWidth of 20 becomes 40.
    CGPoint scale{1, 1};
    if (renderer) scale = renderer->initXMLScale();
    minimumValue_ = number("minimumValue", 0);
    maximumValue_ = number("maximumValue", 1);
    defaultValue_ = number("defaultValue", 0);
    thumbSize_ = CGSize{number("thumbWidth", 0) * scale.x, number("thumbHeight", 0) * scale.y};
    if (auto it = a.find("thumbImageName"); it != a.end()) thumbImageName_ = it->second;
    // The bounds must be read before this line, since the ratio is computed from them: a default
    // of 2.5 in 0..10 starts the thumb at 0.25.
    ratioValue_ = ratioForValue(defaultValue_);
    updateSliderImage();
}

// Equal bounds are caught before the division. A reversed range works as well: 7.5 in 10..0 gives
// -2.5 / -10 = 0.25. Values outside the range land on 0 or 1, and a NaN quotient, such as infinity
// over infinity, becomes 0.
double ZVSliderWidget::ratioForValue(double v) const {
    if (minimumValue_ == maximumValue_) return 0;
    const float r = clampUnit(float(v - minimumValue_) / float(maximumValue_ - minimumValue_));
    return std::isnan(r) ? 0.0 : r;
}

double ZVSliderWidget::value() { return minimumValue_ + ratioValue_ * (maximumValue_ - minimumValue_); }

void ZVSliderWidget::setValue(double v) {
    if (std::isnan(v)) return;  // no value, no move
    ratioValue_ = ratioForValue(v);
    updateSliderImage();
}

// Clamps and reports but records no undo step; a caller that wants one has to register it
// separately.
void ZVSliderWidget::setRatioValue(double ratio) {
    if (std::isnan(ratio)) return;
    ratioValue_ = ratio < 0 ? 0.0 : (ratio > 1 ? 1.0 : ratio);
    updateSliderImage();
    report();
}

void ZVSliderWidget::internalSetRatioValue(float ratio) {
    if (std::isnan(ratio)) return;
    // The reverse step is taken from the current ratio before it is overwritten; recorded
    // afterwards, it would lead back to the ratio just set.
    registerUndo(float(ratioValue_), false);
    ratioValue_ = ratio;
    updateSliderImage();
    report();
}

void ZVSliderWidget::registerUndo(float ratio, bool named) {
    auto screen = wip();
    auto* source = dynamic_cast<ZVMainUndoManagerSource*>(screen.get());
    platform::UndoManager* undo = source ? source->mainUndoManager() : nullptr;
    if (!undo) return;
    std::weak_ptr<ZVWidget> weak = weak_from_this();
    // The slider's address is the key the destructor uses to remove its steps. The closure holds a
    // weak pointer, so the history does not keep the slider alive.
    undo->registerUndo(this, [weak, ratio] {
        if (auto self = std::static_pointer_cast<ZVSliderWidget>(weak.lock())) self->internalSetRatioValue(ratio);
    });
    if (named) undo->setActionName("slider");
}

void ZVSliderWidget::boundsChanged(double previousValue) {
    // The value is kept (not cut to a whole number) and placed within the new bounds.
    ratioValue_ = ratioForValue(previousValue);
    updateSliderImage();
}

void ZVSliderWidget::setMinimumValue(double v) {
    if (std::isnan(v) || v == minimumValue_) return;
    // value() depends on both bounds, so it has to be read before one changes. At 0.5 in 0..1, a
    // new maximum of 2 keeps the value 0.5 and moves the ratio to 0.25.
    const double previous = value();
    minimumValue_ = v;
    boundsChanged(previous);
}

void ZVSliderWidget::setMaximumValue(double v) {
    if (std::isnan(v) || v == maximumValue_) return;
    const double previous = value();
    maximumValue_ = v;
    boundsChanged(previous);
}

// Changes the stored default alone; the thumb and the current value stay where they are.
void ZVSliderWidget::setDefaultValue(double v) {
    if (std::isnan(v)) return;
    defaultValue_ = std::fmax(minimumValue_, std::fmin(v, maximumValue_));
}

void ZVSliderWidget::updateSliderImage() {
    if (!texturedRect_) return;
    CGRect thumb = texturedRect_->frame();
    const CGRect f = frame();
    // The travel is the widget's width less the thumb's, which keeps the thumb inside the frame:
    // at x 10, width 100, thumb 20 and ratio 0.5 it sits at 10 + 80 x 0.5 = 50.
    thumb.origin.x = f.origin.x + (f.size.width - thumb.size.width) * ratioValue_;
    texturedRect_->setFrame(thumb);
}

// Reacts to change events with at least one finger and follows the first. Other states return
// false without touching the value.
bool ZVSliderWidget::panGesture(platform::ui::PanGestureRecognizer& g) {
    if (g.state() != GestureState::changed || g.numberOfTouches() == 0) return false;
    const platform::ui::Point touch = g.locationOfTouch(0, g.view());
    auto r = renderer();
    auto metal = r ? r->metalView() : nullptr;
    const CGPoint p = metal ? metal->locationInContent(CGPoint{touch.x, touch.y}) : CGPoint{touch.x, touch.y};
    const CGRect f = frame();
    // A slider without width has no position to map the finger onto.
    if (!(f.size.width > 0) || !std::isfinite(p.x)) return false;
    const float old = float(ratioValue_);
    // The finger maps onto the full width: in a frame at x 10 with width 100, a finger at 35 gives
    // 0.25. Beyond either end the ratio stays at 0 or 1.
    ratioValue_ = clampUnit(float(p.x - f.origin.x) / float(f.size.width));
    registerUndo(old, true);
    updateSliderImage();
    report();
    return true;
}

void ZVSliderWidget::report() {
    if (auto d = delegate_.lock()) d->sliderWidgetValueChanged(*this);
}

void ZVSliderWidget::configure(ZVMetalViewRenderer* r) {
    auto screen = wip();
    auto textures = screen ? screen->textureManager() : nullptr;
    ZVMetalViewRenderer* target = r ? r : renderer().get();
    if (textures && target && !thumbImageName_.empty()) {
        // The device's textures are requested before the sprite is looked up by name. The sprite
        // starts with an empty rectangle because framesUpdated() below gives it its size and
        // place.
        if (auto device = target->device()) textures->ensureTextures(*device);
        texturedRect_ = textures->texturedRectWithImageName(thumbImageName_, CGRect{}, target);
        if (texturedRect_) texturedRect_->setZPosition(realZPosition());
    }
    ZVWidget::configure(r);
    // A layout that happened before the thumb existed still places it.
    framesUpdated();
}

void ZVSliderWidget::framesUpdated() {
    if (!texturedRect_) return;
    const CGRect f = frame();
    // Sets the height and the size; the x written here is provisional until updateSliderImage()
    // shifts it by the ratio.
    texturedRect_->setFrame(CGRect{f.origin, thumbSize_});
    // The thumb follows the value after a layout change too, not only after the next value change.
    updateSliderImage();
}

void ZVSliderWidget::refreshBeforeRender(uint64_t i) {
    if (texturedRect_) texturedRect_->refreshBeforeRender(i);
    ZVWidget::refreshBeforeRender(i);
}

void ZVSliderWidget::render(uint64_t i, platform::gpu::RenderCommandEncoder* encoder, const CGRect& viewFrame) {
    if (texturedRect_) texturedRect_->render(i, encoder, viewFrame);
    ZVWidget::render(i, encoder, viewFrame);
}

void ZVSliderWidget::setAlpha(float a) {
    ZVWidget::setAlpha(a);
    // realAlpha() is read after the base class has received the new alpha, so the thumb gets the
    // resulting value and not the previous one.
    if (texturedRect_) texturedRect_->setAlpha(realAlpha());
}
