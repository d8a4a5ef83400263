// SPDX-License-Identifier: GPL-3.0-or-later
#include "ZVKnobWidget.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <stdexcept>

#include "ShaderTypes.h"
#include "ZVButtonGlowWidget.h"
#include "ZVControlEngine.h"
#include "ZVDevice.h"
#include "ZVMetalView.h"
#include "ZVMetalViewRenderer.h"
#include "ZVMidiLearnWidget.h"
#include "ZVTextWidget.h"
#include "ZVTextureManager.h"
#include "ZVTexturedRect.h"
#include "ZVVectorWidgets.h"
#include "ZVWidgetIntegrationProtocol.h"
#include "foundation/HostClock.h"
#include "foundation/UndoManager.h"
#include "ui/gestures/GestureRecognizer.h"
#include "ui/gestures/PanGestureRecognizer.h"

namespace {

// A drag step taken within this many seconds of the previous one continues its fine ramp.
constexpr double kFineWindow = 0.1;

// The format must take exactly one double. Text beyond 63 characters is cut off.
std::string format2(const char* format, double v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, format, v);
    return buf;
}

// The sprite name: the pattern's first integer conversion (%d, %i, %u with an optional zero flag,
// width and l/ll) replaced by the index, "%%" as "%". Layout text is never used as a printf
// format; any other conversion is copied as it stands.
std::string formatIndex(const std::string& pattern, int64_t index) {
    std::string out;
    bool done = false;
    for (size_t i = 0; i < pattern.size(); ++i) {
        if (pattern[i] != '%') {
            out += pattern[i];
            continue;
        }
        if (i + 1 < pattern.size() && pattern[i + 1] == '%') {
            out += '%';
            ++i;
            continue;
        }
        // j looks ahead while i stays on the percent sign, so a match that fails further on has
        // consumed nothing yet.
        size_t j = i + 1;
        const bool zero = j < pattern.size() && pattern[j] == '0';
        while (j < pattern.size() && pattern[j] == '0') ++j;
        int width = 0;
        while (j < pattern.size() && std::isdigit(static_cast<unsigned char>(pattern[j])) && width < 100)
            width = width * 10 + (pattern[j++] - '0');
        while (j < pattern.size() && pattern[j] == 'l') ++j;
        if (!done && j < pattern.size() && (pattern[j] == 'd' || pattern[j] == 'i' || pattern[j] == 'u')) {
            char buf[128];
            // The width goes in through the asterisk and is capped at 100, so the padded number
            // fits the 128-byte buffer. For "%03d" and index 7, zero is true and width is 3, which
            // gives "007".
            std::snprintf(buf, sizeof buf, zero ? "%0*lld" : "%*lld", std::min(width, 100), static_cast<long long>(index));
            out += buf;
            done = true;
            // The loop's own increment then steps past the conversion letter.
            i = j;
        } else {
            // Just the percent sign is copied here; the characters after it go through the loop
            // again as ordinary text. A second %d in the pattern also ends up here, because done
            // is already set.
            out += '%';
        }
    }
    return out;
}

}  // namespace

std::shared_ptr<ZVKnobWidget> ZVKnobWidget::create(const ZVAttributes& attributes, ZVMetalViewRenderer* renderer, WipRef wip) {
    return makeFromAttributes<ZVKnobWidget>(attributes, renderer, std::move(wip));
}

// The two buffers taken from the renderer in initWithXMLAttributes are given back to it. If the
// renderer is already gone, there is nobody to return them to and the step is skipped.
ZVKnobWidget::~ZVKnobWidget() {
    if (auto r = renderer()) {
        if (buffer_) r->releaseSixVertexBuffer(buffer_);
        if (uniforms_) r->releaseWidgetUniformsBuffer(uniforms_);
    }
}

// Host time in seconds, used to measure the gap between two fine drag steps. Ticks times numer /
// denom gives nanoseconds: with a timebase of 125/3, 24,000,000 ticks are 1e9 ns, so 1 second. A
// zero denominator takes the ticks as nanoseconds instead of dividing by it.
double ZVKnobWidget::now() {
    const platform::Timebase tb = platform::timebaseInfo();
    const double ticks = double(platform::absoluteTime());
    return tb.denom ? ticks * tb.numer / tb.denom * 1e-9 : ticks * 1e-9;
}

void ZVKnobWidget::initWithXMLAttributes(const ZVAttributes& a, ZVMetalViewRenderer* renderer) {
    ZVWidget::initWithXMLAttributes(a, renderer);
    // The mere presence of this attribute makes the knob a shader-drawn one. It has to be read
    // before the tooltip maximum below, whose default is 100 for a vector knob and 1 for a sprite
    // knob.
    if (const std::string* v = zvAttribute(a, "vectorStyle")) isVector_ = true, vectorStyle_ = *v;
    minimumValue_ = float(zvNumberAttribute(a, "minimumValue", 0));
    maximumValue_ = float(zvNumberAttribute(a, "maximumValue", 1));
    defaultValue_ = float(zvNumberAttribute(a, "defaultValue", 0));
    // A negative index count is meaningless; it keeps the default.
    if (const double m = zvNumberAttribute(a, "maximumImageIndex", 255); m >= 0) maximumImageIndex_ = uint64_t(std::min(m, 1e6));
    if (const std::string* v = zvAttribute(a, "imagePatternName")) imagePatternName_ = *v;
    // The comparison with 0 is also false for NaN, and the cap of one million keeps the integer
    // conversion defined for huge or infinite input.
    if (const double c = zvNumberAttribute(a, "centerImageIndex", 0); c >= 0) centerImageIndex_ = uint64_t(std::min(c, 1e6));
    minimumImageAngle_ = float(zvNumberAttribute(a, "minimumImageAngle", -180));
    maximumImageAngle_ = float(zvNumberAttribute(a, "maximumImageAngle", 180));
    if (const std::string* v = zvAttribute(a, "tooltipLegend")) tooltipLegend_ = *v, hasTooltipLegend_ = true;
    tooltipMinimumValue_ = float(zvNumberAttribute(a, "tooltipMinimumValue", 0));
    tooltipMaximumValue_ = float(zvNumberAttribute(a, "tooltipMaximumValue", isVector_ ? 100 : 1));
    // tooltipValue builds its printf precision from this number, so the clamp also bounds the
    // length of that text.
    tooltipDigits_ = int64_t(std::clamp(zvNumberAttribute(a, "tooltipDigits", 2), 0.0, 20.0));
    if (const std::string* v = zvAttribute(a, "tooltipTexts")) setTooltipTexts(*v);
    if (const std::string* v = zvAttribute(a, "tooltipTransfer")) tooltipTransfer_ = *v;

    // The starting position is the default's place in the range: 5 in 0 to 10 gives 0.5. An empty
    // range has no places and gives 0. The bounds must have been read by now.
    const float r0 = range() != 0 ? std::clamp(float((defaultValue_ - minimumValue_) / range()), 0.0f, 1.0f) : 0.0f;
    // internalRatioValue_ keeps the exact position, while quantise() snaps just ratioValue_. Later
    // drags and changes of the step count start again from the exact one.
    ratioValue_ = internalRatioValue_ = std::isnan(r0) ? 0.0f : r0;
    quantise();

    midiLearn_ = ZVMidiLearnWidget::create(a, renderer, shared_from_this(), wip_);
    panGestureStartValue_ = 0;
    fineCircularLastDiff_ = fineLinearLastDelta_ = 0;
    fineCircularLastDate_ = fineLinearLastDate_ = now();
    needsUpdate_ = true;
    fineMode_ = false;

    if (isVector_) {
        // A tooltip range of 0 to 100 or -100 to 100 is shown as a percentage; other ranges keep
        // their unit.
        if (tooltipMaximumValue_ == 100 && (tooltipMinimumValue_ == 0 || tooltipMinimumValue_ == -100)) tooltipUnit_ = "%";
        auto device = renderer ? renderer->device() : nullptr;
        if (const std::string* text = zvAttribute(a, "text"); text && device) {
            labelText_ = *text;
            auto label = ZVTextWidget::create(ZVAttributes{{"name", "label"}, {"text", *text}}, renderer, wip_);
            if (label) {
                const std::string* style = zvAttribute(a, "textStyle");
                label->setStyle(style ? *style : ZVTextWidget::getStyleForZVTextStyle(5));
                addSubWidget(label);
                label_ = label;
            }
        }
        // A vector knob starts at value 0, clamped into its range, in place of the default's
        // position set above. For -100 to 100 that is ratio 0.5.
        setValue(0);
        // A null renderer also ends up here, since its device is null. The return therefore
        // protects the lines below, which use renderer without checking it.
        if (!device) {
            initFailed_ = true;
            return;
        }
        buffer_ = renderer->instantiateSixVertexBuffer();
        uniforms_ = renderer->instantiateWidgetUniformsBuffer();
        prevValue_ = prevMod_ = prevModRange_ = {0, 0};
        if (auto* provider = ZVVectorWidgets::of(renderer))
            for (auto& b : shaderBuffer_) b = provider->getVectorShaderBufferWithWidgetStyle(vectorStyle_, *device);
        // This style gets a shadow child, which framesUpdated keeps on the same frame as the knob.
        if (vectorStyle_ == "rect_knob") {
            auto glow = ZVButtonGlowWidget::create(ZVAttributes{{"vectorStyle", "rect_shadow"}, {"z", "-1"}}, renderer, wip_);
            if (glow) {
                addSubWidgetFirst(glow);
                glow->setShadow(true);
                glow_ = glow;
            }
        }
        refreshBuffers();
    }
    computeBiDirectional();
}

// --- value model ------------------------------------------------------------------------------

void ZVKnobWidget::quantise() {
    // A count of 1 (or 0) is continuous: quantising it would divide by zero.
    if (stepsCount_ < 2 || !(minimumValue_ < maximumValue_)) return;
    // n is the number of gaps between steps. With 5 steps the positions are 0, 0.25, 0.5, 0.75 and
    // 1; a ratio of 0.3 becomes trunc(0.3 * 4 + 0.5) = 1, so 0.25. Adding 0.5 before cutting off
    // the fraction picks the nearest step.
    const float n = float(stepsCount_ - 1);
    ratioValue_ = float(std::trunc(float(ratioValue_) * n + 0.5f)) / n;
}

// Sent by setValue, setNewRatioValue and setStepsCount. A drag step in crossHandleTouch does not
// send it; panGesture tells the delegate through report() instead.
void ZVKnobWidget::notifyAction() {
    if (auto d = delegate_.lock()) d->knobWidgetAction(*this);
}

void ZVKnobWidget::report(ZVValueChangeType type) {
    if (auto d = delegate_.lock()) d->knobWidgetValueChanged(*this, type);
}

// Turns a value into a position from 0 to 1, clamping what lies outside the range: 50 in -100 to
// 100 gives 150 / 200 = 0.75. An empty range gives position 0.
void ZVKnobWidget::setValue(double v) {
    float r = 0;
    if (minimumValue_ != maximumValue_) {
        r = float(v - minimumValue_) / float(range());
        if (std::isnan(r)) return;  // no position for a value that is not a number
        r = std::clamp(r, 0.0f, 1.0f);
    }
    // Both positions have to match. With steps, ratioValue_ may already sit on the new position
    // while the exact one still holds a point beside it, and that one must be replaced too.
    if (ratioValue_ == r && internalRatioValue_ == r) return;
    ratioValue_ = r;
    internalRatioValue_ = r;
    quantise();
    needsUpdate_ = true;
    notifyAction();
}

// Takes a position, not a value, and stores it without the clamp of setValue, so the caller has to
// pass 0 to 1. An empty range forces 0 and NaN is ignored.
void ZVKnobWidget::setNewRatioValue(double ratio) {
    const double r = minimumValue_ == maximumValue_ ? 0.0 : ratio;
    if (std::isnan(r)) return;
    if (ratioValue_ == r && internalRatioValue_ == float(r)) return;
    ratioValue_ = r;
    internalRatioValue_ = float(r);
    quantise();
    needsUpdate_ = true;
    notifyAction();
}

// With valid frames set, the value is an index into that list and no longer a point between the
// bounds: 4 frames at ratio 0.5 give trunc(0.5 * 3 + 0.5) = 2. currentFrame looks up the frame
// number behind such an index.
double ZVKnobWidget::value() {
    const size_t n = validFramesArray_.size();
    if (n > 0) return std::trunc(ratioValue_ * double(n - 1) + 0.5);
    return minimumValue_ + ratioValue_ * range();
}

double ZVKnobWidget::normalizedValue() {
    // Undefined for an empty range; 0 keeps the MIDI send at the bottom.
    if (range() == 0) return 0;
    // Because this starts from value(), a knob with valid frames is normalised from its list
    // index. With 4 frames the bounds need to be 0 and 3 for the result to run from 0 to 1.
    return (value() - minimumValue_) / range();
}

void ZVKnobWidget::setMinimumValue(double v) {
    if (v == minimumValue_) return;
    // The current value is kept as it is (a fractional value survives a bound change), clamped
    // into the new range.
    const double old = minimumValue_ + ratioValue_ * range();
    // old has to be computed before this assignment, because the range changes with the bound.
    // Raising the minimum from 0 to 4 on a 0 to 10 knob standing at 5 gives (5 - 4) / 6, about
    // 0.167, which is still value 5.
    minimumValue_ = v;
    const float r = range() != 0 ? std::clamp(float((old - minimumValue_) / range()), 0.0f, 1.0f) : 0.0f;
    // The position is not snapped to the steps again and the delegate is not notified.
    ratioValue_ = internalRatioValue_ = std::isnan(r) ? 0.0f : r;
    needsUpdate_ = true;
    computeBiDirectional();
}

void ZVKnobWidget::setMaximumValue(double v) {
    if (v == maximumValue_) return;
    // Read while the old maximum still holds. A 0 to 10 knob at 8 whose maximum drops to 5 is then
    // clamped to ratio 1, value 5.
    const double old = minimumValue_ + ratioValue_ * range();
    maximumValue_ = v;
    const float r = range() != 0 ? std::clamp(float((old - minimumValue_) / range()), 0.0f, 1.0f) : 0.0f;
    ratioValue_ = internalRatioValue_ = std::isnan(r) ? 0.0f : r;
    needsUpdate_ = true;
    computeBiDirectional();
}

void ZVKnobWidget::setDefaultValue(double v) {
    // The bounds may be given in reverse order, and std::clamp requires the lower one first.
    const double lo = std::min(minimumValue_, maximumValue_), hi = std::max(minimumValue_, maximumValue_);
    defaultValue_ = std::isnan(v) ? lo : std::clamp(v, lo, hi);
}

void ZVKnobWidget::setStepsCount(int64_t n) {
    if (n == stepsCount_) return;
    // Every count below 2 is stored as 1, which quantise() treats as a continuous knob.
    stepsCount_ = n < 2 ? 1 : n;
    // Re-quantise from the unquantised position: the value alone may be unchanged and would
    // leave the old display.
    ratioValue_ = internalRatioValue_;
    quantise();
    needsUpdate_ = true;
    notifyAction();
}

void ZVKnobWidget::computeBiDirectional() {
    // True when exactly one bound is negative: -100 to 100 qualifies, 0 to 1 and -10 to -5 do not.
    // updateBuffers uses it to put the origin of the value in the middle. Must be called again
    // whenever a bound changes.
    biDirectional_ = (minimumValue_ < 0) != (maximumValue_ < 0) || vectorStyle_ == "knob_bi";
}

// The engine's value wins if it knows a parameter with this widget's name; otherwise the knob's
// own value is used. Drags and resets take their undo value from here.
float ZVKnobWidget::engineValueForName() {
    auto screen = wip();
    ZVControlEngine* engine = screen ? ZVControlEngine::of(screen->vizer()) : nullptr;
    if (engine && engine->hasParameter(name())) return engine->getParamValue(name());
    return float(value());
}

std::string ZVKnobWidget::undoActionName() {
    if (auto label = label_.lock()) return getSuperwidgetUndoManagerPanel() + zvLowercase(label->getText()) + " knob";
    return "knob position";
}

void ZVKnobWidget::registerUndo(float x) {
    auto* controls = ZVControlsScreen::of(wip());
    platform::UndoManager* undo = controls ? controls->mainUndoManager() : nullptr;
    if (!undo) return;
    // The undo step holds a weak reference, so it does not keep the knob alive and does nothing
    // once the knob is gone. Running it calls internalSetValue, which registers the value it
    // replaces, so the step can be reversed again.
    std::weak_ptr<ZVWidget> weak = shared_from_this();
    undo->registerUndo(this, [weak, x] {
        if (auto self = std::static_pointer_cast<ZVKnobWidget>(weak.lock())) self->internalSetValue(x);
    });
}

void ZVKnobWidget::resetToDefaultValue() { resetToValue(defaultValue_); }

void ZVKnobWidget::resetToValue(double x) {
    if (auto screen = wip()) screen->showTooltip(), screen->hideTooltip();
    // Read before setValue, because the undo step below needs the old value. The report and the
    // undo step follow even if the knob already stood at x.
    const float o = engineValueForName();
    if (x != o) setValue(x);
    report(ZVValueChangeType::instant);
    registerUndo(o);
    if (auto* controls = ZVControlsScreen::of(wip()))
        if (auto* undo = controls->mainUndoManager()) undo->setActionName(undoActionName());
}

// The body of an undo step. It reads the knob's own value before the change and registers that as
// the way back.
void ZVKnobWidget::internalSetValue(float x) {
    const double o = value();
    setValue(x);
    report(ZVValueChangeType::instant);
    registerUndo(float(o));
}

// --- gestures ---------------------------------------------------------------------------------

void ZVKnobWidget::tapGesture(platform::ui::GestureRecognizer&) {
    if (auto d = delegate_.lock()) d->knobWidgetTapped(*this);
}

void ZVKnobWidget::doubleTapGesture(platform::ui::GestureRecognizer&) {
    auto screen = wip();
    ZVControlEngine* engine = screen ? ZVControlEngine::of(screen->vizer()) : nullptr;
    auto d = delegate_.lock();
    // The delegate handles the double tap if the engine takes defaults from the preset and the
    // delegate says that it responds. In all other cases the knob goes to its own default value.
    if (engine && engine->getDefaultFromPreset() && d && d->respondsToKnobWidgetDoubleTapped())
        d->knobWidgetDoubleTapped(*this);
    else
        resetToDefaultValue();
}

bool ZVKnobWidget::panGesture(platform::ui::GestureRecognizer& rec) {
    using platform::ui::GestureState;
    // Reads the first touch, so it is called just where at least one touch is known to exist.
    auto location = [&] {
        const platform::ui::Point p = rec.locationOfTouch(0, rec.view());
        return CGPoint{p.x, p.y};
    };
    switch (rec.state()) {
    case GestureState::began:
        if (rec.numberOfTouches() == 0) break;
        fineMode_ = false;
        touchPoint_ = location();
        isTracking_ = true;
        // Taken before the drag moves anything: the crossHandleTouch call below already turns the
        // knob, and the undo step at the end must lead back to the state before that.
        panGestureStartValue_ = engineValueForName();
        report(ZVValueChangeType::touched);
        // The turn counts from where the finger went down: a pan begins only after some movement,
        // and a quick drag (a few large steps of the pointer) may be far along by then.
        if (const auto* pan = dynamic_cast<const platform::ui::PanGestureRecognizer*>(&rec);
            pan && rec.numberOfTouches() == 1) {
            const platform::ui::Point start = pan->startLocationInView(rec.view());
            touchPoint_ = CGPoint{start.x, start.y};
            // fineMode_ was cleared above, so this call moves the knob right away. Had it still
            // been set, the call would merely have recorded the change of mode and dropped the
            // distance.
            crossHandleTouch(location(), false);
            report(ZVValueChangeType::changed);
        }
        break;
    case GestureState::changed:
        if (rec.numberOfTouches() > 0) {
            const CGPoint p = location();
            auto d = delegate_.lock();
            // Asked again on each step, so fine control can be switched on and off during one
            // drag. Without a delegate the drag is coarse.
            const bool fine = d ? d->fineControlEnabled(rec) : false;
            crossHandleTouch(p, fine);
        }
        report(ZVValueChangeType::changed);
        break;
    case GestureState::ended:
    case GestureState::cancelled:
        fineMode_ = false;
        // A spring knob returns to the middle of its range, for -1 to 1 to value 0. The break
        // skips the code below, so such a drag leaves no undo step, and isTracking_ has to be
        // cleared here.
        if (centerSpring_) {
            setValue((minimumValue_ + maximumValue_) * 0.5);
            isTracking_ = false;
            report(ZVValueChangeType::released);
            break;
        }
        report(ZVValueChangeType::released);
        if (isTracking_) {
            // One undo step covers the whole drag, from the value at its start. isTracking_ limits
            // this to drags that began with a touch.
            registerUndo(panGestureStartValue_);
            if (auto* controls = ZVControlsScreen::of(wip()))
                if (auto* undo = controls->mainUndoManager()) undo->setActionName(undoActionName());
            isTracking_ = false;
        }
        break;
    default:
        break;
    }
    return true;
}

// Adds the movement from touchPoint_ to p to the exact position, by angle round the centre or by
// distance along a line, as the engine's setting says. It does not notify the delegate; panGesture
// reports after calling it.
bool ZVKnobWidget::crossHandleTouch(CGPoint p, bool fine) {
    // On a change of mode this step just sets a new reference point. Otherwise the distance
    // already covered would be counted at the new scale and the knob would jump.
    if (fine != fineMode_) {
        fineMode_ = fine;
        touchPoint_ = p;
        return true;
    }
    auto screen = wip();
    ZVControlEngine* engine = screen ? ZVControlEngine::of(screen->vizer()) : nullptr;
    float r;
    if (engine && engine->getKnobsCircular()) {
        auto rend = renderer();
        auto view = rend ? rend->metalView() : nullptr;
        const CGPoint c = center();
        // Both touches are converted to content coordinates before they are compared with the
        // centre. Without a view they are used as they are.
        const CGPoint a = view ? view->locationInContent(touchPoint_) : touchPoint_;
        const CGPoint b = view ? view->locationInContent(p) : p;
        double alpha = std::atan2(a.y - c.y, a.x - c.x) * 57.29577951308232;
        double beta = std::atan2(b.y - c.y, b.x - c.x) * 57.29577951308232;
        // atan2 gives -180 to 180 degrees; this moves both angles to above 0 and up to 360.
        if (!(alpha > 0)) alpha += 360;
        if (!(beta > 0)) beta += 360;
        double delta = beta - alpha;
        // Takes the shorter way round. From 350 to 10 degrees the difference is -340, which
        // becomes a turn of 20.
        if (delta > 180)
            delta -= 360;
        else if (delta < -180)
            delta += 360;
        if (fine) {
            delta *= 0.25;
            const double t = now();
            // The fine step may grow by half a degree per call: at most 0.5, then 1.0, then 1.5,
            // as long as the calls are no more than kFineWindow apart. After a longer pause it
            // starts at 0.5 again. Turning back shrinks the limit, since p0 then has the opposite
            // sign.
            const double p0 = t - fineCircularLastDate_ > kFineWindow ? 0.0 : fineCircularLastDiff_;
            const double s = float(delta) >= 0 ? 1.0 : -1.0;
            delta = s * std::min(std::fabs(delta), std::fabs(s * 0.5 + p0));
            fineCircularLastDiff_ = delta;
            fineCircularLastDate_ = t;
        }
        const double span = maximumImageAngle_ - minimumImageAngle_;
        // An empty angle range cannot be turned.
        if (span == 0) return true;
        // The angles may run backwards, so they are sorted for std::clamp. The division by the
        // signed span below still gives the right ratio.
        const double lo = std::min(minimumImageAngle_, maximumImageAngle_), hi = std::max(minimumImageAngle_, maximumImageAngle_);
        // With angles from -180 to 180, ratio 0.5 is angle 0. A turn of 36 degrees leads to (36 +
        // 180) / 360 = 0.6.
        const double angle = std::clamp(minimumImageAngle_ + span * internalRatioValue_ + delta, lo, hi);
        r = float((angle - minimumImageAngle_) / span);
    } else {
        const double dx = touchPoint_.x - p.x, dy = touchPoint_.y - p.y;
        double h = 1024;
        // A larger h shrinks the distance before the power below: 2048 halves it and 4096 quarters
        // it.
        if (fine) h = stepsCount_ > 0 ? 2048 : 4096;
        double s, m;
        // The longer axis alone counts. Moving towards larger x or smaller y raises the value.
        if (std::fabs(dx) > std::fabs(dy)) {
            s = float(dx) < 0 ? 1.0 : -1.0;
            m = std::fabs(dx);
        } else {
            s = float(dy) >= 0 ? 1.0 : -1.0;
            m = std::fabs(dy);
        }
        // The power makes quick drags go further than slow ones. In coarse mode a step of 10
        // points moves the knob by 10^1.3 / 384, about 0.052, while ten steps of 1 point add up to
        // about 0.026.
        double delta = s * (1.0 / 384) * std::pow((m / h) * 1024, 1.3);
        if (fine) {
            const double t = now();
            const double p0 = t - fineLinearLastDate_ > kFineWindow ? 0.0 : fineLinearLastDelta_;
            const double s2 = delta >= 0 ? 1.0 : -1.0;
            // The same ramp as in circular mode, here in ratio units: the limit starts at 0.004
            // and grows by 0.004 with each quick step.
            delta = s2 * std::min(std::fabs(delta), std::fabs(s2 * 0.004 + p0));
            fineLinearLastDelta_ = delta;
            fineLinearLastDate_ = t;
        }
        r = float(internalRatioValue_ + delta);
    }
    if (std::isnan(r)) return true;  // a touch at no number moves nothing
    r = std::clamp(r, 0.0f, 1.0f);
    ratioValue_ = r;
    // Keeps the exact position for the next step. With 5 steps, moves of 0.05 from 0 add up until
    // they pass 0.125 and the knob snaps to 0.25; starting from the snapped ratio, each of them
    // would be lost.
    internalRatioValue_ = r;
    // The next call then measures just the new movement.
    touchPoint_ = p;
    quantise();
    needsUpdate_ = true;
    return true;
}

// --- overlay, flags ---------------------------------------------------------------------------

void ZVKnobWidget::showMidiLearn() {
    if (midiLearn_) midiLearn_->setHidden(false);
}
void ZVKnobWidget::hideMidiLearn() {
    if (midiLearn_) midiLearn_->setHidden(true);
}
void ZVKnobWidget::setHidden(bool h) {
    ZVWidget::setHidden(h);
    // The overlay takes over the knob's flag, replacing what showMidiLearn or hideMidiLearn set
    // last.
    if (midiLearn_) midiLearn_->setHidden(h);
}
void ZVKnobWidget::setAlpha(float a) {
    ZVWidget::setAlpha(a);
    needsUpdate_ = true;
    // A vector knob's alpha is written in updateBuffers and not in the quick uniform update of
    // refreshBeforeRender, so the buffers have to be refreshed.
    if (isVector_) refreshBuffers();
}
void ZVKnobWidget::setLocked(bool v) {
    ZVWidget::setLocked(v);
    needsUpdate_ = true;
    if (isVector_) refreshBuffers();
}

// --- tooltips ---------------------------------------------------------------------------------

void ZVKnobWidget::setTooltipTexts(const std::string& texts) {
    tooltipTexts_ = texts;
    tooltipTextsArray_.clear();
    // An empty list makes tooltipValue go on to its numeric forms.
    if (!texts.empty()) tooltipTextsArray_ = zvSplitAtSemicolons(texts);
}

// The list "0;10;20" gives three positions showing frames 0, 10 and 20. Once it is set, value()
// returns 0 to 2 instead of a point in the range; an empty string goes back to the range.
void ZVKnobWidget::setValidFrames(const std::string& frames) {
    validFrames_ = frames;
    validFramesArray_.clear();
    if (frames.empty()) return;
    for (const auto& piece : zvSplitAtSemicolons(frames)) {
        const double v = zvLeadingNumber(piece);
        // Frame numbers are indices: a negative or absurd entry reads as 0.
        validFramesArray_.push_back(v >= 0 && v < 1e9 ? int64_t(v) : 0);
    }
}

std::string ZVKnobWidget::tooltipLegend() {
    auto label = label_.lock();
    const std::string text = hasTooltipLegend_ ? tooltipLegend_ : (label ? label->getText() : std::string());
    // A sprite knob shows its legend, or its name if it has none. A vector knob falls back to its
    // label text and puts the panel prefix in front, all in upper case.
    if (!isVector_) return hasTooltipLegend_ ? tooltipLegend_ : name();
    return zvUppercase(getSuperwidgetUndoManagerPanel()) + zvUppercase(text);
}

// Each pair is a knob position and the value shown there. The positions must rise strictly from 0
// to 1, because transfer() searches them in order and divides by the gap between neighbours.
const std::vector<std::pair<double, double>>& ZVKnobWidget::frequencyModuleK63Table() {
    static const std::vector<std::pair<double, double>> t = {{0, 10},     {0.17, 12},  {0.27, 20},  {0.41, 50},
                                                             {0.5, 100},  {0.59, 200}, {0.68, 500}, {0.75, 1000},
                                                             {0.81, 2000}, {0.89, 5000}, {1, 10000}};
    return t;
}

const std::vector<std::pair<double, double>>& ZVKnobWidget::timeModuleK51Table() {
    static const std::vector<std::pair<double, double>> t = {
        {0, 2},        {0.0603, 3},   {0.0947, 5},   {0.1312, 10},  {0.1722, 20},  {0.2387, 50},
        {0.298, 100},  {0.3466, 200}, {0.4165, 500}, {0.5, 1000},   {0.5688, 2000}, {0.6737, 4000},
        {0.7743, 6000}, {0.8638, 8000}, {0.9097, 9000}, {1, 10000}};
    return t;
}

// tooltipValue picks one of these with an index clamped to 0 to 6, so a change of length has to be
// made there as well.
const std::array<int, 7>& ZVKnobWidget::syncValues() {
    static const std::array<int, 7> v = {1, 2, 3, 4, 5, 6, 8};
    return v;
}

// Interpolates in a straight line between the two entries around v. In the first table 0.545 lies
// halfway between 0.5 and 0.59, so the result is 150, halfway between 100 and 200. NaN, a v
// outside 0 to 1 or a table with fewer than two entries returns v unchanged.
double ZVKnobWidget::transfer(const std::vector<std::pair<double, double>>& table, double v) {
    if (!(v >= 0 && v <= 1) || table.size() < 2) return v;
    for (size_t k = 1; k < table.size(); ++k) {
        const auto [p1, v1] = table[k];
        if (p1 < v) continue;
        const auto [p0, v0] = table[k - 1];
        return v0 + (v - p0) / (p1 - p0) * (v1 - v0);
    }
    return v;
}

// The first source that applies wins: the override text, then the text list, then a known transfer
// name, then the tooltip range, and at last the plain value.
std::string ZVKnobWidget::tooltipValue() {
    if (!tooltipOverride_.empty()) return tooltipOverride_;
    if (!tooltipTextsArray_.empty()) {
        const size_t n = tooltipTextsArray_.size();
        // Picks the nearest text: with three texts, ratio 0.5 gives trunc(1.5) = 1, the second
        // one. The clamp covers a ratio outside 0 to 1, which setNewRatioValue can store.
        const double k = std::trunc(ratioValue_ * double(n - 1) + 0.5);
        return tooltipTextsArray_[size_t(std::clamp(k, 0.0, double(n - 1)))];
    }
    if (tooltipTransfer_ == "frequencyModuleK63") return format2("%.2f", transfer(frequencyModuleK63Table(), float(value())));
    if (tooltipTransfer_ == "timeModuleK51") return format2("%.2f", transfer(timeModuleK51Table(), float(value())));
    if (tooltipTransfer_ == "timeModuleDelay") {
        auto screen = wip();
        ZVControlEngine* engine = screen ? ZVControlEngine::of(screen->vizer()) : nullptr;
        const float sync = engine ? engine->getParamValue("delay0_clocksync_t") : 0.0f;
        char buf[64];
        if (sync == 0) {
            // With sync off the whole travel covers 700 ms, so ratio 0.5 shows 350ms.
            std::snprintf(buf, sizeof buf, "%dms", int(std::trunc(std::clamp(ratioValue_, 0.0, 1.0) * 700)));
        } else {
            // The travel is cut into seven equal zones. Ratio 0.5 gives trunc(3.5) = 3 and shows
            // "4 Eighth Notes"; ratio 1 would give 7 and is held at the last entry.
            const int k = std::clamp(int(std::trunc(ratioValue_ * 7)), 0, 6);
            std::snprintf(buf, sizeof buf, "%d Eighth %s", syncValues()[size_t(k)], k == 0 ? "Note" : "Notes");
        }
        return buf;
    }
    if (tooltipTransfer_.empty() && tooltipMinimumValue_ != tooltipMaximumValue_) {
        char format[16];
        // Two digits give the format "%.2f"; the doubled percent sign stands for the literal one.
        std::snprintf(format, sizeof format, "%%.%ldf", long(tooltipDigits_));
        char buf[128];
        std::snprintf(buf, sizeof buf, format, tooltipMinimumValue_ + (tooltipMaximumValue_ - tooltipMinimumValue_) * ratioValue_);
        // The unit is added after formatting, so a percent sign in it is not read as a conversion.
        return std::string(buf) + tooltipUnit_;
    }
    return format2("%.2f", value());
}

// --- sprites ----------------------------------------------------------------------------------

uint64_t ZVKnobWidget::currentFrame() {
    const size_t n = validFramesArray_.size();
    if (n > 0) {
        // With valid frames 0, 10 and 20, ratio 0.5 gives index 1 and so frame 10.
        const double k = std::clamp(std::trunc(ratioValue_ * double(n - 1) + 0.5), 0.0, double(n - 1));
        return uint64_t(validFramesArray_[size_t(k)]);
    }
    // Without frames there is only frame 0.
    if (framesCount_ == 0) return 0;
    return uint64_t(std::trunc(std::clamp(ratioValue_, 0.0, 1.0) * double(framesCount_ - 1) + 0.5));
}

// Turns the position into an angle and the angle into an image, counted from the centre image at
// angle 0. With 256 images, angles of -180 to 180 and centre 0, ratio 0.75 is 90 degrees and image
// 64; ratio 0.25 is -90 degrees, so -64, which wraps to 192.
int64_t ZVKnobWidget::imageIndexForRatio() const {
    const double frames = double(maximumImageIndex_) + 1;
    const double angle = (maximumImageAngle_ - minimumImageAngle_) * ratioValue_ + minimumImageAngle_;
    int64_t i = int64_t(std::trunc(angle * (1.0 / 360) * frames + double(centerImageIndex_)));
    // The sequence holds maximumImageIndex + 1 images round a full turn: wrapping by that count
    // lands on the same pose (wrapping by maximumImageIndex showed the neighbour).
    const int64_t n = int64_t(maximumImageIndex_) + 1;
    if (i < 0) i += n;
    if (i > int64_t(maximumImageIndex_)) i -= n;
    // Far outside the turn (a centre index beyond the sequence): stay inside it.
    i = std::clamp<int64_t>(i, 0, int64_t(maximumImageIndex_));
    // Without high memory these two sequences use even images only: 65 becomes 64.
    if (!ZVDevice::highMem() && (imagePatternName_.rfind("knob1_", 0) == 0 || imagePatternName_.rfind("knob3_", 0) == 0))
        i = i / 2 * 2;
    return i;
}

void ZVKnobWidget::updateKnobImage() {
    const int64_t i = imageIndexForRatio();
    auto screen = wip();
    auto textures = screen ? screen->textureManager() : nullptr;
    // The texture is changed just when the index changes or no rectangle exists yet. The alpha
    // below is set every time, because setAlpha asks for an update without changing the index.
    if (uint64_t(i) != currentIdx_ || !texturedRect_) {
        currentIdx_ = uint64_t(i);
        const std::string name = formatIndex(imagePatternName_, i);
        if (textures) {
            if (texturedRect_)
                textures->updateTexturedRect(*texturedRect_, name, frame());
            else if (auto r = renderer()) {
                texturedRect_ = textures->texturedRectWithImageName(name, frame(), r.get());
                if (texturedRect_) texturedRect_->setZPosition(realZPosition());
            }
        }
    }
    if (texturedRect_) texturedRect_->setAlpha(realAlpha());
}

// --- rendering --------------------------------------------------------------------------------

void ZVKnobWidget::configure(ZVMetalViewRenderer* r) {
    if (!isVector_) {
        auto screen = wip();
        auto textures = screen ? screen->textureManager() : nullptr;
        if (textures && r) {
            if (auto device = r->device()) textures->ensureTextures(*device);
            // The empty rectangle is temporary; refreshBeforeRender gives it the knob's frame
            // before it is drawn.
            texturedRect_ = textures->texturedRectWithImageName(formatIndex(imagePatternName_, int64_t(currentIdx_)), CGRect{}, r);
            if (texturedRect_) texturedRect_->setZPosition(realZPosition());
        }
    }
    if (midiLearn_) midiLearn_->configure(r, *this);
    ZVWidget::configure(r);
}

void ZVKnobWidget::framesUpdated() {
    const CGRect f = frame();
    if (texturedRect_) texturedRect_->setFrame(f);
    if (auto glow = glow_.lock()) glow->setFrame(f);
    if (auto label = label_.lock()) label->setFrameForWidgetFrame(f);
    if (midiLearn_) midiLearn_->updateFrame();
    if (isVector_) refreshBuffers();
}

void ZVKnobWidget::refreshBeforeRender(uint64_t i) {
    if (isVector_) {
        if (i < 2) {
            if (refreshBuffer_[i]) updateBuffers(i);
            auto* u = uniforms_ ? static_cast<WidgetUniforms*>(uniforms_->data(i)) : nullptr;
            // Each of the two buffer copies has its own record of the last values, so a change is
            // written once into each copy and an idle knob writes nothing.
            if (u && (float(ratioValue_) != prevValue_[i] || float(modulationValue_) != prevMod_[i] ||
                      float(modulationRange_) != prevModRange_[i])) {
                u->value = float(ratioValue_);
                u->modulatedValue = std::clamp(float(ratioValue_ + modulationValue_), 0.0f, 1.0f);
                u->modulationRange = float(modulationRange_);
                prevValue_[i] = float(ratioValue_), prevMod_[i] = float(modulationValue_), prevModRange_[i] = float(modulationRange_);
            }
        }
    } else {
        if (needsUpdate_) {
            needsUpdate_ = false;
            updateKnobImage();
        }
        if (texturedRect_) {
            texturedRect_->setFrame(frame());
            texturedRect_->refreshBeforeRender(i);
        }
    }
    ZVWidget::refreshBeforeRender(i);
}

void ZVKnobWidget::render(uint64_t i, platform::gpu::RenderCommandEncoder* encoder, const CGRect& viewFrame) {
    if (!isVector_) {
        if (texturedRect_) texturedRect_->render(i, encoder, viewFrame);
        ZVWidget::render(i, encoder, viewFrame);
        return;
    }
    // The base class renders before the knob's own quad here, but after the sprite in the branch
    // above.
    ZVWidget::render(i, encoder, viewFrame);
    auto r = renderer();
    if (!r || !encoder || i >= 2 || !buffer_ || !uniforms_ || !shaderBuffer_[i] || !r->knobRenderPipeline()) return;
    const auto& pipeline = r->knobRenderPipeline();
    r->drawPooledQuad(i, encoder, pipeline, *buffer_, *uniforms_, shaderBuffer_[i]);
}

void ZVKnobWidget::updateBuffers(uint64_t i) {
    if (i >= 2 || !buffer_ || !uniforms_) return;
    auto* u = static_cast<WidgetUniforms*>(uniforms_->data(i));
    auto* vertices = static_cast<SixVertexRecord*>(buffer_->data(i));
    if (!u || !vertices) return;
    // Cleared only after both buffers were found, so a refresh that could not be done stays
    // pending for a later frame.
    refreshBuffer_[i] = false;
    auto r = renderer();
    auto view = r ? r->metalView() : nullptr;
    const float z = view ? float(view->zoomScale()) : 1.0f;
    const CGRect f = frame();
    const float x = float(f.origin.x), y = float(f.origin.y), w = float(f.size.width), h = float(f.size.height);
    ZVVectorWidgets* provider = ZVVectorWidgets::of(r.get());
    zvSetVectorFrameUniforms(*u, f, z, provider, vectorStyle_);
    u->value = float(ratioValue_);
    // A two-sided knob counts its value from the middle of the travel, a one-sided one from the
    // start.
    u->valueOrigin = biDirectional_ ? 0.5f : 0.0f;
    u->modulatedValue = std::clamp(float(ratioValue_ + modulationValue_), 0.0f, 1.0f);
    u->modulationRange = float(modulationRange_);
    // A locked knob is drawn at about a third of its alpha.
    u->alpha = realAlpha() * (locked() ? 0.33f : 1.0f);
    const float depth = realZPosition();
    setQuadRect(*vertices, x, y, x + w, y + h, depth);
}
