// SPDX-License-Identifier: GPL-3.0-or-later
#include "ZVSwitchWidget.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <stdexcept>

#include "ShaderTypes.h"
#include "Vizer.h"
#include "ZVButtonGlowWidget.h"
#include "ZVMetalView.h"
#include "ZVMainUndoManagerSource.h"
#include "ZVMetalViewRenderer.h"
#include "ZVMidiLearnWidget.h"
#include "ZVScrollWidget.h"
#include "ZVTextStyles.h"
#include "ZVTextWidget.h"
#include "ZVTextureManager.h"
#include "ZVTexturedRect.h"
#include "ZVVectorWidgets.h"
#include "ZVVertexPathWidget.h"
#include "ZVWidgetIntegrationProtocol.h"
#include "foundation/UndoManager.h"
#include "ui/gestures/PanGestureRecognizer.h"

using platform::gpu::PrimitiveType;
using platform::ui::GestureState;

namespace {

// One set of hooks shared by all switches, built from the defaults on first use. Being local to
// the function, it does not depend on the initialization order of other statics.
ZVSwitchMidiLearnHooks& midiLearnHooks() {
    static ZVSwitchMidiLearnHooks hooks = ZVSwitchWidget::defaultMidiLearnHooks();
    return hooks;
}

// The sprite name of a position: the pattern's object conversion ("%@") replaced by the entry.
// The pattern is layout text, so it is never handed to printf.
std::string spriteName(const std::string& pattern, const std::string& entry) {
    // Replaces the first "%@" and leaves other percent signs as they are: "pedal-%@" with "on"
    // gives "pedal-on". A pattern without it names the same sprite for each position.
    const size_t at = pattern.find("%@");
    if (at == std::string::npos) return pattern;
    return pattern.substr(0, at) + entry + pattern.substr(at + 2);
}

// A clamp that also accepts a reversed range.
double clampInto(double v, double a, double b) {
    // The bounds are ordered first because std::clamp is undefined for a low bound above the high
    // one. In the range 10..0, a value of 12 becomes 10.
    const double lo = std::min(a, b), hi = std::max(a, b);
    return std::min(std::max(v, lo), hi);
}

// Positions are multiples of 1/(n - 1); sums of such steps drift by a few units in the last place
// (three thirds make 1.0000000000000002), which would turn the exact tests against 0 and 1 (glow,
// icon colour, "OFF") and the sprite index off by one. A ratio that close to a position is that
// position.
double snapToPosition(double r, size_t n) {
    // With three positions, 0.5000001 scales to 1.0000002 and snaps to 0.5, while 0.3 scales to
    // 0.6 and is left alone. Fewer than two positions would make the divisor zero or wrap the
    // unsigned count.
    if (n < 2) return r;
    const double k = r * double(n - 1);
    const double nearest = std::round(k);
    return std::fabs(k - nearest) < 1e-6 ? nearest / double(n - 1) : r;
}

bool styleHasShadow(const std::string& s) {
    return s == "rect_switch" || s == "rect_switch_solid" || s == "rect_switch_tap" || s == "rect_switch_no_shadow";
}

}  // namespace

// --- creation ---------------------------------------------------------------------------------

ZVSwitchWidget::ZVSwitchWidget(WipRef wip) : ZVWidget(std::move(wip)) {}

// The buffers were obtained from the renderer and go back to it; when the renderer is already gone
// there is nothing to return them to.
ZVSwitchWidget::~ZVSwitchWidget() {
    if (auto r = renderer()) {
        if (buffer_) r->releaseSixVertexBuffer(buffer_);
        if (uniforms_) r->releaseWidgetUniformsBuffer(uniforms_);
    }
}

// Affects switches created or configured from now on; a badge that already exists is kept.
void ZVSwitchWidget::setMidiLearnHooks(ZVSwitchMidiLearnHooks hooks) { midiLearnHooks() = std::move(hooks); }

// The knob's MIDI-learn badge, made and attached the same way for a switch.
ZVSwitchMidiLearnHooks ZVSwitchWidget::defaultMidiLearnHooks() {
    return ZVSwitchMidiLearnHooks{
        [](const ZVAttributes& a, ZVMetalViewRenderer* renderer, const std::shared_ptr<ZVWidget>& control,
           std::weak_ptr<ZVWidgetIntegrationProtocol> wip) -> std::shared_ptr<ZVWidget> {
            return ZVMidiLearnWidget::create(a, renderer, control, std::move(wip));
        },
        [](ZVWidget& badge, ZVMetalViewRenderer* renderer, const std::shared_ptr<ZVWidget>& control) {
            // A badge of another type, as a replaced create hook may produce, is ignored here.
            if (auto* b = dynamic_cast<ZVMidiLearnWidget*>(&badge)) b->configure(renderer, *control);
        }};
}

std::shared_ptr<ZVSwitchWidget> ZVSwitchWidget::create(const ZVAttributes& attributes, ZVMetalViewRenderer* renderer, WipRef wip) {
    return makeFromAttributes<ZVSwitchWidget>(attributes, renderer, std::move(wip));
}

std::shared_ptr<ZVWidget> ZVSwitchWidget::createElement(const ZVAttributes& attributes, ZVMetalViewRenderer* renderer, WipRef wip) {
    return create(attributes, renderer, std::move(wip));
}

std::shared_ptr<ZVSwitchWidget> ZVSwitchWidget::createWithFrame(const CGRect&, WipRef) {
    throw std::logic_error("You can't use this init method with the class ZVSwitchWidget");
}

// Needs an object already owned by a shared_ptr, because shared_from_this() is used below. The
// range and positions are read first, then the starting ratio is derived from them, and the
// children are made last since the label's style depends on that ratio.
void ZVSwitchWidget::initWithXMLAttributes(const ZVAttributes& a, ZVMetalViewRenderer* renderer) {
    ZVWidget::initWithXMLAttributes(a, renderer);
    // Numbers are read in single precision; one too large for it ("1e300") keeps the default
    // rather than making the range infinite.
    auto number = [&](const char* key, double otherwise) {
        const std::string* v = zvAttribute(a, key);
        const float f = v ? float(zvLeadingNumber(*v)) : 0.0f;
        return v && std::isfinite(f) ? double(f) : otherwise;
    };

    auto screen = wip();
    minimumValue_ = number("minimumValue", 0);
    maximumValue_ = number("maximumValue", 1);
    defaultValue_ = number("defaultValue", 0);
    temporary_ = zvBoolAttribute(a, "temporary", false);
    stateful_ = zvBoolAttribute(a, "stateful", true);
    // The screen decides the default for swiping; without a screen it is off unless the layout
    // asks for it.
    swipe_ = zvBoolAttribute(a, "swipe", screen && screen->switchesSupportSwipeByDefault());
    // The expansion distance is horizontal, so it takes the x scale; without a renderer it stays
    // as written.
    expandWidth_ = number("expandWidth", 0) * (renderer ? renderer->initXMLScale().x : 1.0);
    iconWidth_ = number("iconWidth", 0);
    iconHeight_ = number("iconHeight", 0);
    if (const std::string* v = zvAttribute(a, "imagePatternName")) imagePatternName_ = *v, hasImagePattern_ = true;
    // An empty `imageValues` is no positions, not one position named "".
    if (const std::string* v = zvAttribute(a, "imageValues"); v && !v->empty()) valueArray_ = zvSplitAtSemicolons(*v);
    if (const std::string* v = zvAttribute(a, "tooltipLegend")) tooltipLegend_ = *v;
    if (const std::string* v = zvAttribute(a, "tooltipTexts")) setTooltipTexts(*v);
    const std::string* style = zvAttribute(a, "vectorStyle");
    if (style) isVector_ = true, vectorStyle_ = *style;
    const std::string* styleDisabled = zvAttribute(a, "vectorStyleDisabled");
    // Missing styles fall back on a more general one: the disabled vector style on the normal one,
    // and the on and disabled text styles on the plain text style.
    vectorStyleDisabled_ = styleDisabled ? *styleDisabled : vectorStyle_;
    const std::string* ts = zvAttribute(a, "textStyle");
    textStyle_ = ts ? *ts : ZVTextStyles::styleNameForCode(ZVTextStyleControlBottomEdge);
    const std::string* tsOn = zvAttribute(a, "textStyleOn");
    textStyleOn_ = tsOn ? *tsOn : textStyle_;
    const std::string* tsDisabled = zvAttribute(a, "textStyleDisabled");
    textStyleDisabled_ = tsDisabled ? *tsDisabled : textStyle_;
    if (const std::string* v = zvAttribute(a, "textToggleStyle")) toggleOnTextStyle_ = *v;

    // Start at the default, on the nearest position.
    const size_t n = valueArray_.size();
    // Adding 0.5 before truncating picks the nearest position: a default of 3 in 0..10 with three
    // positions gives 0.3 x 2 + 0.5 = 1.1, so position 1 and ratio 0.5.
    double r = float(ratioOfValue(defaultValue_));
    if (n >= 2 && minimumValue_ < maximumValue_) r = double(float(std::trunc(r * double(n - 1) + 0.5) / double(n - 1)));
    // Brings the single-precision result back to the exact double fraction, for instance 1/3 with
    // four positions.
    ratioValue_ = snapToPosition(r, n);

    // The create hook may be empty or return nothing, so midiLearn_ can stay null and is tested
    // before each use.
    if (!zvBoolAttribute(a, "midiLearnDisabled", false) && midiLearnHooks().create)
        midiLearn_ = midiLearnHooks().create(a, renderer, shared_from_this(), wip_);
    needsUpdate_ = true;

    // An image switch is complete here; its sprite is made later, in configure() or
    // updateSwitchImage().
    if (!isVector_) return;
    if (const std::string* text = zvAttribute(a, "text")) {
        if (auto label = ZVTextWidget::create(ZVAttributes{{"name", "label"}, {"text", *text}}, renderer, wip_)) {
            label->setStyle(ratioValue_ > 0 ? textStyleOn_ : textStyle_);
            addSubWidget(label);
            // label_ is a weak reference, so the label has to be added as a child before the local
            // owner goes out of scope.
            label_ = label;
        }
        // The second label carries the same text in another style; toggleLabel() shows one of the
        // two depending on the ratio.
        if (zvBoolAttribute(a, "textToggle", false)) {
            if (auto toggle = ZVTextWidget::create(ZVAttributes{{"name", "labelToggle"}, {"text", *text}}, renderer, wip_)) {
                toggle->setStyle(toggleOnTextStyle_);
                addSubWidget(toggle);
                toggleOnLabel_ = toggle;
            }
        }
    }
    if (const std::string* iconName = zvAttribute(a, "icon")) {
        ZVAttributes iconAttributes{{"name", "icon"}, {"icon", *iconName}};
        // Colors absent from the layout are left out, not passed as empty strings, so the icon
        // widget can tell that they were not given.
        for (const char* key : {"iconActiveColor", "iconInactiveColor", "iconDisabledColor"})
            if (const std::string* v = zvAttribute(a, key)) iconAttributes[key] = *v;
        if (auto icon = ZVVertexPathWidget::create(iconAttributes, renderer, wip_)) {
            // The icon lies over the switch, so it gives up interaction to leave touches to the
            // switch.
            icon->setUserInteractionEnabled(false);
            addSubWidget(icon);
            icon_ = icon;
        }
    }
    // Without a device there are no buffers to fill. The label and icon made above stay attached,
    // and render() skips the vector quad.
    if (!renderer || !renderer->device()) {
        initFailed_ = true;
        return;
    }
    buffer_ = renderer->instantiateSixVertexBuffer();
    uniforms_ = renderer->instantiateWidgetUniformsBuffer();
    prevValue_ = {0, 0};

    std::shared_ptr<ZVButtonGlowWidget> glow;
    if (vectorStyle_ == "rect_button_glow_active") {
        glow = ZVButtonGlowWidget::create(ZVAttributes{{"vectorStyle", "rect_glow_active"}}, renderer, wip_);
    } else if (vectorStyle_ == "rect_button_glow") {
        glow = ZVButtonGlowWidget::create(ZVAttributes{{"vectorStyle", "rect_glow"}}, renderer, wip_);
    } else if (styleHasShadow(vectorStyle_)) {
        glow = ZVButtonGlowWidget::create(ZVAttributes{{"vectorStyle", "rect_shadow"}, {"z", "-1"}}, renderer, wip_);
        if (glow) glow->setShadow(true);
    }
    if (glow) {
        // Inserted ahead of the label and icon, which were added earlier, so the glow or shadow
        // comes first among the children.
        addSubWidgetFirst(glow);
        glow_ = glow;
    }
    refreshBuffers();
}

// --- value model ------------------------------------------------------------------------------

double ZVSwitchWidget::ratioOfValue(double v) const {
    // The equal-bounds test prevents a division by zero, and NaN is handled before the clamp,
    // which would let it through. In -1..1, a value of 0 gives 0.5.
    if (maximumValue_ == minimumValue_) return 0;
    const double r = (v - minimumValue_) / (maximumValue_ - minimumValue_);
    return std::isnan(r) ? 0 : std::clamp(r, 0.0, 1.0);
}

double ZVSwitchWidget::value() { return minimumValue_ + ratioValue_ * (maximumValue_ - minimumValue_); }

double ZVSwitchWidget::normalizedValue() {
    // An empty range has no position within it; the ratio (0) stands for it.
    if (maximumValue_ == minimumValue_) return 0;
    return (value() - minimumValue_) / (maximumValue_ - minimumValue_);
}

// Five positions are 0.25 apart. Zero stands for a switch with no step, which the gesture handlers
// rule out before they call this.
double ZVSwitchWidget::step() const {
    const size_t n = valueArray_.size();
    return n >= 2 ? 1.0 / double(n - 1) : 0.0;
}

void ZVSwitchWidget::setValue(double v) {
    if (std::isnan(v)) return;  // no number: nothing to show
    const float r = maximumValue_ == minimumValue_
                        ? 0.0f
                        : std::clamp(float(v - minimumValue_) / float(maximumValue_ - minimumValue_), 0.0f, 1.0f);
    // Both ratios must match for the call to count as a repeat. A gesture changes ratioValue_
    // alone, so an engine value equal to the last one received still takes effect after the user
    // has moved the switch.
    if (ratioValue_ == double(r) && internalRatioValue_ == r) return;
    ratioValue_ = r;
    internalRatioValue_ = r;
    needsUpdate_ = true;
    // Calls the action callback, not the value-changed one, which is the path that writes to the
    // engine in ZVSwitchEngineDelegate. That keeps an engine value from being sent straight back.
    if (auto d = delegate_.lock()) d->switchWidgetAction(*this);
}

// Reports without recording an undo step. NaN goes to the bottom, and other input is clamped but
// not moved to a position.
void ZVSwitchWidget::setRatioValue(double ratio) {
    ratioValue_ = std::isnan(ratio) ? 0.0 : std::clamp(ratio, 0.0, 1.0);
    needsUpdate_ = true;
    reportChanged();
}

// A new bound keeps the value the switch had, clamped into the new range (truncating it to a
// whole number first, as this once did, collapsed fractional values such as 0.5 of 0..1).
void ZVSwitchWidget::setMinimumValue(double v) {
    if (!std::isfinite(v) || v == minimumValue_) return;
    // Read before the bound changes, since value() is derived from it. The new ratio also goes
    // into internalRatioValue_, so setValue() recognizes a repeat measured in the new range.
    const double old = value();
    minimumValue_ = v;
    ratioValue_ = internalRatioValue_ = float(ratioOfValue(old));
    needsUpdate_ = true;
}

void ZVSwitchWidget::setMaximumValue(double v) {
    if (!std::isfinite(v) || v == maximumValue_) return;
    const double old = value();
    maximumValue_ = v;
    ratioValue_ = internalRatioValue_ = float(ratioOfValue(old));
    needsUpdate_ = true;
}

void ZVSwitchWidget::setDefaultValue(double v) {
    if (!std::isnan(v)) defaultValue_ = clampInto(v, minimumValue_, maximumValue_);
}

void ZVSwitchWidget::setEnabled(bool enabled) {
    if (enabled == enabled_) return;
    enabled_ = enabled;
    needsUpdate_ = true;
    // The shader is chosen by the enabled state in updateBuffers(), so a vector switch needs its
    // buffers filled again.
    if (isVector_) refreshBuffers();
}

// --- gestures ---------------------------------------------------------------------------------

void ZVSwitchWidget::reportChanged() {
    if (auto d = delegate_.lock()) d->switchWidgetValueChanged(*this);
}

// Fewer than two positions have no step: such a switch is one fixed position and taps, swipes and
// presses leave it where it is.
void ZVSwitchWidget::tapGesture() {
    // Taps walk up and down through the positions. With three of them the ratio runs 0, 0.5, 1,
    // 0.5, 0; with two it alternates between 0 and 1.
    if (!enabled_ || valueArray_.size() < 2) return;
    // The ratio and direction are saved before the move because the undo step has to restore both.
    const float o = float(ratioValue_);
    const bool d = direction_;
    const double s = step();
    double r = d ? ratioValue_ - s : ratioValue_ + s;
    // Ratios set in single precision sit up to a few parts in 10^8 off their position.
    if (r > 1 + 1e-6) {
        // The overshoot is turned into one step back from the end: from 1 with step 0.5, r is 1.5
        // and becomes 0.5. The flipped direction keeps the following taps going down.
        r -= 2 * s;
        direction_ = true;
    } else if (r < -1e-6) {
        r += 2 * s;
        direction_ = false;
    }
    ratioValue_ = snapToPosition(std::clamp(r, 0.0, 1.0), valueArray_.size());
    ratioUpdatedFromGesture(o, d);
}

bool ZVSwitchWidget::panGesture(const platform::ui::PanGestureRecognizer& gesture) {
    const platform::ui::Point t = gesture.translationInView(nullptr);
    const platform::ui::Point window = gesture.locationInView(nullptr);
    const platform::ui::Point v = gesture.velocityInView(nullptr);
    CGPoint origin{0, 0};
    if (auto r = renderer())
        if (auto view = r->metalView()) origin = view->frame().origin;
    // The location is taken in window coordinates and shifted by the Metal view's origin; the
    // translation and velocity need no shift because they are differences.
    return panGesture(gesture.state(), CGPoint{t.x, t.y}, CGPoint{window.x - origin.x, window.y - origin.y}, CGPoint{v.x, v.y});
}

bool ZVSwitchWidget::panGesture(GestureState state, CGPoint t, CGPoint location, CGPoint velocity) {
    // With swiping off, a drag on the switch belongs to the scroll widget, even when the switch is
    // disabled. This test therefore comes before the enabled check.
    if (auto scroll = scrollDelegate_.lock(); scroll && !swipe_) {
        scroll->panGesture(state, location, velocity, false);
        return true;
    }
    if (!enabled_ || !swipe_) return false;
    if (state == GestureState::ended || state == GestureState::cancelled || state == GestureState::failed) {
        // The end of the drag rearms the switch, since a single drag moves it by one step at most.
        panGestureStarted_ = false;
        return false;
    }
    if (panGestureStarted_ || valueArray_.size() < 2) return false;
    if (!std::isfinite(t.x) || !std::isfinite(t.y)) return false;  // no usable movement
    // The axis with the larger movement decides, and y wins a tie. A translation of (25, -10)
    // steps up and (5, -30) steps down; 20 points or less on that axis does nothing yet.
    const double dominant = std::fabs(t.x) > std::fabs(t.y) ? t.x : t.y;
    if (std::fabs(dominant) <= 20) return false;
    panGestureStarted_ = true;
    const float o = float(ratioValue_);
    const bool d = direction_;
    double s = step();
    if (dominant > 0) {
        // The swipe also sets the direction for the next tap, which carries on the same way until
        // it meets an end.
        direction_ = false;
    } else {
        s = -s;
        direction_ = true;
    }
    ratioValue_ = snapToPosition(std::clamp(float(ratioValue_ + s), 0.0f, 1.0f), valueArray_.size());
    ratioUpdatedFromGesture(o, d);
    return true;
}

bool ZVSwitchWidget::isPanGesturePossible() { return swipe_ || scrollDelegate_.lock() != nullptr; }

// The momentary button presses to the top of its ratio and returns to the bottom (ratio 1 and 0,
// whatever the value range: comparing the ratio with the range's values left a switch of 1..2
// stuck on).
void ZVSwitchWidget::longPressGestureDown() {
    // The ratio test keeps a repeated press from reporting again. setRatioValue() is used because
    // the press itself is not an undo step.
    if (enabled_ && temporary_ && valueArray_.size() >= 2 && ratioValue_ != 1) setRatioValue(1);
}

void ZVSwitchWidget::longPressGestureUp() {
    // From ratio 1 a tap steps down. With more than two positions it stops short of 0, and
    // ratioUpdatedFromGesture() then brings a momentary switch the rest of the way.
    if (enabled_ && temporary_) tapGesture();
}

// The press already turned the parameter on, so the return is reported (without an undo step);
// returning silently left the engine's parameter on while the button showed off.
void ZVSwitchWidget::longPressGestureCancelled() {
    // Does not ask whether the switch is enabled, so one that was disabled during a press still
    // returns to 0.
    if (temporary_ && ratioValue_ != 0) {
        ratioValue_ = 0;
        needsUpdate_ = true;
        reportChanged();
    }
}

void ZVSwitchWidget::resetToDefaultValue() {
    if (!enabled_ || temporary_ || valueArray_.size() < 2) return;
    const float o = float(ratioValue_);
    const bool d = direction_;
    // Snapping gives the same exact fraction a gesture would have stored, which makes the equality
    // test below meaningful.
    const double r = snapToPosition(ratioOfValue(defaultValue_), valueArray_.size());
    // Already there: no edit, no undo step.
    if (r == ratioValue_) return;
    ratioValue_ = r;
    ratioUpdatedFromGesture(o, d);
}

// Common ending of taps, swipes and resets, called after the new ratio is stored and with the
// state from before it. The delegate hears of the change first, then the undo step is recorded
// when the switch is stateful.
void ZVSwitchWidget::ratioUpdatedFromGesture(float oldRatio, bool oldDirection) {
    needsUpdate_ = true;
    reportChanged();
    if (stateful_) {
        registerUndo(oldRatio, oldDirection);
        auto screen = std::dynamic_pointer_cast<ZVMainUndoManagerSource>(wip());
        if (platform::UndoManager* undo = screen ? screen->mainUndoManager() : nullptr) {
            auto l = label_.lock();
            // The action name joins the panel's text, the lowercased label and " switch"; without
            // a label it is just "switch".
            undo->setActionName(l ? getSuperwidgetUndoManagerPanel() + zvLowercase(l->getText()) + " switch" : "switch");
        }
    }
    // A momentary switch does not rest away from 0. The return goes through setRatioValue(), so it
    // is reported too but adds no second undo step.
    if (temporary_ && ratioValue_ != 0) setRatioValue(0);
}

void ZVSwitchWidget::registerUndo(float ratio, bool direction) {
    auto screen = std::dynamic_pointer_cast<ZVMainUndoManagerSource>(wip());
    platform::UndoManager* undo = screen ? screen->mainUndoManager() : nullptr;
    if (!undo) return;
    // The step holds a weak reference, so one that outlives the switch does nothing when it runs.
    std::weak_ptr<ZVWidget> self = weak_from_this();
    undo->registerUndo(this, [self, ratio, direction] {
        if (auto w = std::static_pointer_cast<ZVSwitchWidget>(self.lock())) w->internalSetRatioValue(ratio, direction);
    });
}

// Runs as the undo action and records the opposite step from the state it replaces. The direction
// is restored with the ratio, so the next tap goes where it would have gone before.
void ZVSwitchWidget::internalSetRatioValue(float ratio, bool direction) {
    const float o = float(ratioValue_);
    const bool d0 = direction_;
    // The step stored the ratio as a float; snapping restores the exact position, which the tests
    // against 0 and 1 rely on.
    ratioValue_ = snapToPosition(ratio, valueArray_.size());
    direction_ = direction;
    needsUpdate_ = true;
    reportChanged();
    if (stateful_) registerUndo(o, d0);
}

// --- labels, badge, expansion, tooltips ----------------------------------------------------------

void ZVSwitchWidget::setText(const std::string& text) {
    if (auto l = label_.lock()) l->setText(text);
    if (auto l = toggleOnLabel_.lock()) l->setText(text);
}

std::string ZVSwitchWidget::getText() const {
    auto l = label_.lock();
    return l ? l->getText() : "";
}

// Any ratio above 0 counts as on, so an intermediate position shows the toggle label as well.
void ZVSwitchWidget::toggleLabel() {
    const bool on = ratioValue_ > 0;
    if (auto l = toggleOnLabel_.lock()) l->setHidden(!on);
    if (auto l = label_.lock()) l->setHidden(on);
}

void ZVSwitchWidget::showMidiLearn() {
    if (midiLearn_) midiLearn_->setHidden(false);
}

void ZVSwitchWidget::hideMidiLearn() {
    if (midiLearn_) midiLearn_->setHidden(true);
}

// Stores the request alone; applyLocation() carries it out during the next refreshBeforeRender().
void ZVSwitchWidget::setExpanded(bool expanded, double superDisplacedWidth) {
    expanded_ = expanded;
    superDisplacedWidth_ = superDisplacedWidth;
    move_ = true;
}

void ZVSwitchWidget::setTooltipTexts(const std::string& texts) {
    tooltipTexts_ = texts;
    tooltipTextsArray_.clear();
    // Empty text leaves the list empty, which makes tooltipValue() fall back on the value itself.
    if (!texts.empty()) tooltipTextsArray_ = zvSplitAtSemicolons(texts);
}

// The layout's own legend wins. Otherwise an image switch gives its name, and a vector switch its
// panel text in capitals followed by its label, where a plain "ON" is left out because it says
// nothing about the parameter.
std::string ZVSwitchWidget::tooltipLegend() {
    if (!tooltipLegend_.empty()) return tooltipLegend_;
    if (!isVector_) return name();
    std::string legend = zvUppercase(getSuperwidgetUndoManagerPanel());
    if (auto l = label_.lock(); l && l->getText() != "ON") legend += zvUppercase(l->getText());
    return legend;
}

std::string ZVSwitchWidget::tooltipValue() {
    if (!tooltipTextsArray_.empty()) {
        // Picks the nearest text, and the number of texts need not match the number of positions:
        // with three texts, a ratio of 0.4 gives 0.8 + 0.5 = 1.3, so the second one.
        const double k = std::trunc(ratioValue_ * double(tooltipTextsArray_.size() - 1) + 0.5);
        const size_t i = k > 0 ? std::min(size_t(k), tooltipTextsArray_.size() - 1) : 0;
        return tooltipTextsArray_[i];
    }
    if (isVector_) return value() == 0 ? "OFF" : "ON";
    // An image switch without texts shows its value cut toward zero, so 2.9 reads "2".
    const double v = std::trunc(value());
    char buf[32];
    // A value past the integer range prints its clamped bound rather than an undefined cast.
    const long whole = std::isnan(v) ? 0 : v >= 9.2e18 ? 9223372036854775807L : v <= -9.2e18 ? (-9223372036854775807L - 1) : long(v);
    std::snprintf(buf, sizeof buf, "%ld", whole);
    return buf;
}

// --- drawing ----------------------------------------------------------------------------------

void ZVSwitchWidget::setVectorStyle(const std::string& style) {
    if (style == vectorStyle_) return;
    vectorStyle_ = style;
    refreshBuffers();
}

void ZVSwitchWidget::setAlpha(float a) {
    ZVWidget::setAlpha(a);
    if (auto l = label_.lock()) l->setAlpha(a);
    if (auto l = toggleOnLabel_.lock()) l->setAlpha(a);
    needsUpdate_ = true;
    // The alpha is part of the uniforms, so a vector switch has to write them again; an image
    // switch picks it up in updateSwitchImage() through needsUpdate_.
    if (isVector_) refreshBuffers();
}

void ZVSwitchWidget::setLocked(bool v) {
    ZVWidget::setLocked(v);
    if (isVector_) refreshBuffers();
}

// There is one flag for each of the two buffer slots. Both are set because each slot holds its own
// copy and is rewritten when its index next comes up.
void ZVSwitchWidget::refreshBuffers() { refreshBuffer_ = {true, true}; }

void ZVSwitchWidget::updateSwitchImage() {
    if (!hasImagePattern_ || valueArray_.empty()) return;
    const size_t n = valueArray_.size();
    // The tolerance keeps a ratio a hair below a position (single-precision steps) on its sprite.
    const double k = std::trunc(ratioValue_ * double(n - 1) + 1e-6);
    const uint64_t i = k > 0 ? std::min<uint64_t>(uint64_t(k), n - 1) : 0;
    // The sprite is looked up when the position changed or no quad exists yet; other calls just
    // renew the alpha.
    if (i != currentIdx_ || !texturedRect_) {
        auto screen = wip();
        auto textures = screen ? screen->textureManager() : nullptr;
        auto r = renderer();
        if (textures && r) {
            // The index is stored once textures and renderer are at hand. Stored earlier, it would
            // make a later call take the old sprite for the current one.
            currentIdx_ = i;
            const std::string sprite = spriteName(imagePatternName_, valueArray_[i]);
            if (texturedRect_)
                textures->updateTexturedRect(*texturedRect_, sprite, frame());
            else if ((texturedRect_ = textures->texturedRectWithImageName(sprite, frame(), r.get())))
                texturedRect_->setZPosition(realZPosition());
        }
    }
    if (texturedRect_) texturedRect_->setAlpha(realAlpha());
}

// Fills slot i with the shader, the uniforms and the quad of the current frame. Indexes from 2 up
// have no slot.
void ZVSwitchWidget::updateBuffers(uint64_t i) {
    if (i >= 2) return;
    auto r = renderer();
    auto device = r ? r->device() : nullptr;
    ZVVectorWidgets* provider = ZVVectorWidgets::of(r.get());
    const std::string& style = enabled_ ? vectorStyle_ : vectorStyleDisabled_;
    // A missing provider or device clears the shader, and render() then leaves the quad out.
    shaderBuffer_[i] = (provider && device) ? provider->getVectorShaderBufferWithWidgetStyle(style, *device) : nullptr;
    if (!buffer_ || !uniforms_) return;
    auto* u = static_cast<WidgetUniforms*>(uniforms_->data(i));
    auto* vertices = static_cast<SixVertexRecord*>(buffer_->data(i));
    if (!u || !vertices) return;
    const CGRect f = frame();  // first: bringing the frame up to date may ask for new buffers
    refreshBuffer_[i] = false;
    auto view = r ? r->metalView() : nullptr;
    const float z = view ? float(view->zoomScale()) : 1.0f;
    zvSetVectorFrameUniforms(*u, f, z, provider, style);
    u->value = float(ratioValue_);
    // Remembered per slot, so refreshBeforeRender() does not write the same value again.
    prevValue_[i] = u->value;
    // A locked switch is drawn at about a third of its alpha: 0.9 becomes roughly 0.3.
    u->alpha = realAlpha() * (locked() ? 0.33f : 1.0f);
    const float l = float(f.origin.x), t = float(f.origin.y), rt = float(f.origin.x + f.size.width), b = float(f.origin.y + f.size.height);
    const float depth = realZPosition();
    setQuadRect(*vertices, l, t, rt, b, depth);
}

void ZVSwitchWidget::configure(ZVMetalViewRenderer* r) {
    if (!isVector_ && hasImagePattern_ && r) {
        auto screen = wip();
        auto textures = screen ? screen->textureManager() : nullptr;
        if (textures) {
            if (auto device = r->device()) textures->ensureTextures(*device);
            // The index can lie past the end when the layout gives no positions; the pattern is
            // then filled with an empty entry.
            const std::string entry = currentIdx_ < valueArray_.size() ? valueArray_[currentIdx_] : "";
            texturedRect_ = textures->texturedRectWithImageName(spriteName(imagePatternName_, entry), CGRect{}, r);
            if (texturedRect_) texturedRect_->setZPosition(realZPosition());
        }
    }
    // The badge is configured before the base class runs, and a null r is passed on to the hook
    // unchanged.
    if (midiLearn_ && midiLearnHooks().configure) midiLearnHooks().configure(*midiLearn_, r, shared_from_this());
    ZVWidget::configure(r);
}

void ZVSwitchWidget::framesUpdated() {
    if (!startXSet_) {
        // The x of the first layout is kept as the collapsed position. Taking it again after an
        // expansion would make the shifts add up.
        startX_ = location().x;
        startXSet_ = true;
    }
    const CGRect f = frame();
    if (!isVector_) {
        if (texturedRect_) texturedRect_->setFrame(f);
        return;
    }
    if (auto g = glow_.lock()) g->setFrame(f);
    if (auto l = label_.lock()) l->setFrameForWidgetFrame(f);
    if (auto l = toggleOnLabel_.lock()) l->setFrameForWidgetFrame(f);
    if (icon_) {
        // An icon size of 0 means the full size of the switch. The icon is centered: in a frame at
        // x 10 with width 100, an icon 20 wide sits at 10 + 40 = 50.
        const double w = iconWidth_ != 0 ? iconWidth_ : f.size.width;
        const double h = iconHeight_ != 0 ? iconHeight_ : f.size.height;
        icon_->setFrame(CGRectMake(f.origin.x + (f.size.width - w) / 2, f.origin.y + (f.size.height - h) / 2, w, h));
    }
    refreshBuffers();
}

void ZVSwitchWidget::applyLocation() {
    if (!move_) return;
    move_ = false;
    const CGPoint here = location();
    // Measured from the fixed start and not from the current place, so repeated calls give the
    // same result: start 100, expandWidth 40 and a displacement of 60 give 200, and collapsing
    // returns to 100.
    const CGPoint to{startX_ + (expanded_ ? expandWidth_ + superDisplacedWidth_ : 0), here.y};
    setLocation(to, true);
    if (midiLearn_) midiLearn_->setLocation(to);
    // The displacement applies to one move; setExpanded() supplies it anew each time.
    superDisplacedWidth_ = 0;
}

void ZVSwitchWidget::refreshBeforeRender(uint64_t i) {
    // Comes first because startX_ and the frame used below are set by the layout.
    ensureUpdatedFrames();
    if (!isVector_) {
        if (needsUpdate_) {
            needsUpdate_ = false;
            updateSwitchImage();
        }
        applyLocation();
        if (texturedRect_) {
            // The quad is made before the frame is known; it follows the switch's frame.
            if (texturedRect_->frame() != frame()) texturedRect_->setFrame(frame());
            texturedRect_->refreshBeforeRender(i);
        }
        ZVWidget::refreshBeforeRender(i);
        return;
    }
    if (i < 2) {
        if (refreshBuffer_[i]) updateBuffers(i);
        // A change of value alone rewrites one uniform, not the whole slot. The comparison is per
        // slot, so the second slot catches up when its own index is refreshed.
        if (float(ratioValue_) != prevValue_[i] && uniforms_) {
            if (auto* u = static_cast<WidgetUniforms*>(uniforms_->data(i))) {
                u->value = float(ratioValue_);
                prevValue_[i] = u->value;
            }
        }
    }
    // Runs once per change and not per slot, since glow, icon and labels are widgets shared by
    // both slots.
    if (needsUpdate_) {
        needsUpdate_ = false;
        const bool full = ratioValue_ == 1;
        if (auto g = glow_.lock()) g->setOffset(full ? 0.5f : 0.0f, full ? 0.5f : 0.0f);
        if (icon_) {
            // The icon counts as active at exactly 1, whereas the label below uses its on style
            // for any ratio above 0. In the middle of three positions an icon therefore looks
            // inactive and a label looks on.
            icon_->setColorState(!enabled_ ? 2 : full ? 1 : 0);
        } else if (auto l = label_.lock()) {
            l->setStyle(!enabled_ ? textStyleDisabled_ : ratioValue_ > 0 ? textStyleOn_ : textStyle_);
        }
        if (toggleOnLabel_.lock()) toggleLabel();
    }
    applyLocation();
    ZVWidget::refreshBeforeRender(i);
}

void ZVSwitchWidget::render(uint64_t i, platform::gpu::RenderCommandEncoder* encoder, const CGRect& viewFrame) {
    if (!isVector_) {
        if (texturedRect_) texturedRect_->render(i, encoder, viewFrame);
    } else if (auto r = renderer(); r && encoder && i < 2 && buffer_ && uniforms_ && shaderBuffer_[i] && r->widgetRenderPipeline()) {
        // The quad is drawn once buffers, shader and pipeline all exist; until then just the base
        // class's rendering takes place.
        const auto& pipeline = r->widgetRenderPipeline();
        r->drawPooledQuad(i, encoder, pipeline, *buffer_, *uniforms_, shaderBuffer_[i]);
    }
    ZVWidget::render(i, encoder, viewFrame);
}

// --- the main screen's engine delegate ----------------------------------------------------------

bool ZVSwitchEngineDelegate::attach(ZVSwitchWidget& sw, const std::string& parameterName) {
    // An unknown parameter leaves the switch untouched and returns false.
    if (!vizer_ || !vizer_->hasParameter(parameterName)) return false;
    const int index = vizer_->getParameterIndex(parameterName);
    if (index < 0) return false;
    // The tag carries the parameter index that switchWidgetValueChanged() later uses to address
    // the engine, so it is set before any value.
    sw.setTag(index);
    const Param::Range range = vizer_->getParamRange(parameterName);
    sw.setMinimumValue(range.minimum);
    sw.setMaximumValue(range.maximum);
    sw.setDefaultValue(range.defaultValue);
    // Comes after the range, because setValue() turns the value into a ratio with the bounds in
    // force: 5 is 0.5 in 0..10 but would be clamped to 1 in 0..1.
    sw.setValue(vizer_->getParamValue(parameterName));
    return true;
}

void ZVSwitchEngineDelegate::switchWidgetValueChanged(ZVSwitchWidget& sw) {
    // The action callback acts as a gate: a false result stops both the engine write and the MIDI
    // message.
    if (!switchWidgetAction(sw) || !vizer_) return;
    vizer_->modularValueInstant(int(sw.tag()), float(sw.value()));
    sw.sendMidi();
}

// Accepts each change and does nothing else, so values coming from the engine through setValue()
// end here.
bool ZVSwitchEngineDelegate::switchWidgetAction(ZVSwitchWidget&) { return true; }
