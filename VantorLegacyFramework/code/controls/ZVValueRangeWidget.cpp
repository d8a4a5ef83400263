// SPDX-License-Identifier: GPL-3.0-or-later
#include "ZVValueRangeWidget.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "ZVMainUndoManagerSource.h"
#include "ZVUIIntegrationProtocol.h"
#include "ZVWidgetIntegrationProtocol.h"
#include "foundation/MainQueue.h"
#include "foundation/MainThread.h"
#include "foundation/UndoManager.h"
#include "ui/gestures/PanGestureRecognizer.h"
#include "ui/text/TextUtf8.h"

using platform::ui::Color;
using platform::ui::GestureState;
using platform::ui::Rect;

namespace {

// NaN becomes the lower bound, so a value that isn't a number never gets stored through here.
float clampTo(float x, float lo, float hi) {
    if (std::isnan(x)) return lo;
    return std::max(lo, std::min(x, hi));
}

// Two decimals and no leading zeros: 7.5 gives "7.50". The highlighting in handlePanGesture counts
// characters on this form, so a change of format has to be matched there.
std::string formatValue(float x, const std::string& suffix) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%3.2f", double(x));
    return buffer + suffix;
}

// The number a typed text starts with; 0 when it starts with none.
float typedNumber(const std::string& text) {
    // strtof stops at the first character that can't belong to the number, so a field still
    // showing its unit, such as "7.50 Hz", reads as 7.5.
    const char* s = text.c_str();
    char* end = nullptr;
    const float v = std::strtof(s, &end);
    return end == s ? 0.0f : v;
}

}  // namespace

// The way to make a widget: the constructor sets only the frame, and until build() has run the
// text field and bar are null, which the setters don't check.
std::shared_ptr<ZVValueRangeWidget> ZVValueRangeWidget::create(Rect frame) {
    auto w = std::make_shared<ZVValueRangeWidget>(frame);
    w->build();
    return w;
}

ZVValueRangeWidget::ZVValueRangeWidget(Rect frame) : ViewNode(frame) {}

ZVValueRangeWidget::~ZVValueRangeWidget() {
    // The field holds a plain pointer to this widget and may be kept alive by someone else.
    if (textField_) textField_->setDelegate(nullptr);
    // Steps left on the screen's history would otherwise restore a widget that is gone.
    if (auto screen = wip_.lock())
        if (auto* source = dynamic_cast<ZVMainUndoManagerSource*>(screen.get()))
            if (auto* undo = source->mainUndoManager()) undo->removeAllActions(this);
}

void ZVValueRangeWidget::build() {
    minValue_ = 0;
    maxValue_ = 1;
    value_ = 0.5f;
    editable_ = true;
    panActive_ = false;
    const Rect b = bounds();

    progressView_ = std::make_shared<platform::ui::ViewNode>(b);
    progressView_->setBackgroundColor(kProgressColour);
    progressView_->setUserInteractionEnabled(false);
    addSubview(progressView_);

    textField_ = std::make_shared<platform::ui::TextField>(b);
    textField_->setTextAlignment(platform::ui::TextAlignment::Center);
    textField_->setBackgroundColor(Color{0, 0, 0, 0});
    textField_->setAdjustsFontSizeToFitWidth(true);
    textField_->setTextColor(Color::white());
    textField_->setDelegate(this);
    addSubview(textField_);

    // The full area of the bar, which updateProgress scales from. It has to be set before the
    // redraw at the end of build().
    progressRect_ = b;
    pan_ = std::make_shared<platform::ui::PanGestureRecognizer>();
    // The recognizer lives in this view, so it never outlives the widget it calls.
    pan_->addTarget([this](platform::ui::GestureRecognizer& g) {
        handlePanGesture(static_cast<platform::ui::PanGestureRecognizer&>(g));
    });
    addGestureRecognizer(pan_);

    suffix_.clear();
    actionName_.clear();
    insets_ = EdgeInsets{-7, 0, 0, 0};
    setBackgroundColor(Color{0, 0, 0, 0});
    redraw(value_);
}

void ZVValueRangeWidget::redraw(float x) {
    updateTextField(x);
    updateProgress(x);
}

// Clamps, stores and reports, even if the value is the same as before. It draws nothing; callers
// redraw themselves.
void ZVValueRangeWidget::setValue(float x, ZVValueChangeType type) {
    value_ = clampTo(x, minValue_, maxValue_);
    if (auto d = delegate_.lock()) d->valueRangeWidgetChanged(*this, type);
}

// Sets the value from outside without reporting it to the delegate, so an owner can pass on a
// change without hearing it back.
void ZVValueRangeWidget::updateValue(float x) {
    // The widget's state belongs to the main thread: a value from elsewhere is stored there.
    std::weak_ptr<ZVValueRangeWidget> weak = weak_from_this();
    auto store = [weak, x] {
        auto self = weak.lock();
        if (!self) return;
        self->value_ = clampTo(x, self->minValue_, self->maxValue_);
    };
    auto show = [weak] {
        if (auto self = weak.lock()) self->redraw(self->value_);
    };
    if (platform::isMainThread()) {
        store();
    } else {
        platform::MainQueue::shared().async(store);
    }
    // Always queued, and after the store, so it draws the stored value. It reads value_ when it
    // runs; after several quick updates each redraw shows the newest one.
    platform::MainQueue::shared().async(show);
}

// x is the value to go back to. The widget is the key under which the destructor removes its
// steps. Without a screen or an undo manager, nothing is recorded.
void ZVValueRangeWidget::registerUndo(float x) {
    auto screen = wip_.lock();
    auto* source = dynamic_cast<ZVMainUndoManagerSource*>(screen.get());
    platform::UndoManager* undo = source ? source->mainUndoManager() : nullptr;
    if (!undo) return;
    std::weak_ptr<ZVValueRangeWidget> weak = weak_from_this();
    undo->registerUndo(this, [weak, x] {
        if (auto self = weak.lock()) self->internalSetValue(x);
    });
}

void ZVValueRangeWidget::internalSetValue(float x) {
    // Records the value about to be replaced, so the step can itself be reversed: going from 0.8
    // back to 0.3 first registers 0.8.
    registerUndo(value_);
    value_ = x;
    redraw(value_);
}

// A minimum above the maximum pushes the maximum up: with a maximum of 1, setting 200 makes it
// 202. When setting both bounds, the one set last keeps exactly the value given. value_ itself
// isn't clamped until the next setValue or updateValue.
void ZVValueRangeWidget::setMinValue(float v) {
    if (std::isnan(v)) return;
    minValue_ = v;
    // Widened by 1 % of the bound's size, so the range stays the right way round for bounds at
    // or below zero too.
    if (v > maxValue_) maxValue_ = v + std::fabs(v) * 0.01f;
    redraw(value_);
}

void ZVValueRangeWidget::setMaxValue(float v) {
    if (std::isnan(v)) return;
    maxValue_ = v;
    // With a minimum of 0, setting -10 moves the minimum to -10.1. A bound of 0 adds no margin and
    // leaves a range of one point, which updateProgress handles.
    if (v < minValue_) minValue_ = v - std::fabs(v) * 0.01f;
    redraw(value_);
}

void ZVValueRangeWidget::setTextOriginalFont(const platform::ui::Font& font) {
    // Kept unscaled, because layoutSubviews derives the screen-size font from it each time;
    // scaling the field's current font instead would compound.
    originalFont_ = font;
    textField_->setFont(font);
    textField_->setTextAlignment(platform::ui::TextAlignment::Center);
    updateTextField(value_);
}

void ZVValueRangeWidget::setTextColor(Color colour) { textField_->setTextColor(colour); }

void ZVValueRangeWidget::setProgressColor(Color colour) {
    progressView_->setBackgroundColor(colour);
    updateProgress(value_);
}

void ZVValueRangeWidget::setTextSuffix(const std::string& suffix) {
    suffix_ = suffix;
    updateTextField(value_);
}

void ZVValueRangeWidget::updateFrame(Rect frame) {
    setFrame(frame);
    textField_->setFrame(Rect{{0, 0}, frame.width, frame.height});
    // Subsequent bar widths are computed from this rectangle, so a resize has to come through here
    // and not through setFrame alone.
    progressRect_ = Rect{{0, 0}, frame.width, frame.height};
}

void ZVValueRangeWidget::updateTextField(float x) { textField_->setText(formatValue(x, suffix_)); }

void ZVValueRangeWidget::updateProgress(double x) {
    // Worked out in double, where the difference of two large floats can't overflow. For a range
    // of 0 to 200 and a bar area 100 wide, 50 gives a width of 25.
    const double span = double(maxValue_) - double(minValue_);
    double width;
    if (span > 0 && std::isfinite(span)) {
        width = (x - minValue_) * progressRect_.width / span;
    } else {
        // A range of one point: the bar is full at or above it and empty below.
        width = x >= minValue_ ? progressRect_.width : 0.0;
    }
    if (!std::isfinite(width)) width = 0;
    progressView_->setFrame(Rect{progressRect_.origin, width, progressRect_.height});
}

void ZVValueRangeWidget::layoutSubviews() {
    ViewNode::layoutSubviews();
    // During a drag the field shows two-tone text, which updateTextField would replace with plain
    // text.
    if (panActive_ || !originalFont_) return;
    std::optional<platform::ui::Font> font;
    if (auto ui = uip_.lock()) font = ui->getScreenSizeFont(*originalFont_);
    textField_->setFont(font ? font : originalFont_);
    updateTextField(value_);
    setNeedsDisplay();
}

// Each call takes one step from runningValue_. Horizontal movement sets direction and size,
// vertical distance the precision. Until the drag finishes, the field shows highlighted digits and
// the delegate gets touched, then changed; the final call records the undo step and reports
// released.
void ZVValueRangeWidget::handlePanGesture(platform::ui::PanGestureRecognizer& g) {
    const GestureState state = g.state();
    if (state == GestureState::began) {
        panActive_ = true;
        posXLastUpdate_ = 0;  // the translation restarts with every drag
        std::optional<float> start;
        if (auto d = delegate_.lock()) start = d->valueRangeWidgetGetValue(*this);
        if (!start) {
            // The drag goes on from the last running value; its undo step restores what the
            // field showed before it.
            startingValue_ = value_;
            return;
        }
        // The delegate's value wins over the widget's own, so the drag starts from what the owner
        // currently holds.
        startingValue_ = runningValue_ = *start;
    }

    const float r = runningValue_;
    const platform::ui::Point t = g.translationInView(g.view());
    // Precision by vertical distance: below 50 points whole numbers, from 50 tenths, from 100
    // hundredths. It is worked out anew on each call, so moving back restores coarser steps.
    const int level = int(std::min(std::fabs(t.y) * 0.02 + 1.0, 3.0));
    const int highlight = level == 1 ? 3 : (level == 2 ? 5 : 6);

    float n = r;
    // Movements of up to 3 points are ignored, but posXLastUpdate_ moves only with a step, so a
    // slow drag adds up until it passes the threshold.
    if (std::fabs(posXLastUpdate_ - t.x) > 3) {
        // Speed enlarges the step, with 1 as the minimum. From 60, a slow drag to the right gives
        // 61, 60.1 or 60.01 by level; at a speed of 250 the factor is 2.5 and whole steps go to
        // 63.
        double s = std::max(std::fabs(g.velocityInView(g.view()).x) * 0.01, 1.0);
        if (t.x < posXLastUpdate_) s = -s;
        double candidate;
        if (level == 1) {
            candidate = std::trunc(double(float(r + s)) + 0.5);
        } else if (level == 2) {
            candidate = std::trunc(double(float(r + 0.1 * s)) * 10 + 0.5) * 0.1;
        } else {
            candidate = std::trunc(double(float(r + 0.01 * s)) * 100 + 0.5) * 0.01;
        }
        n = clampTo(float(candidate), minValue_, maxValue_);
        posXLastUpdate_ = t.x;
    }

    if (state == GestureState::ended || state == GestureState::cancelled || state == GestureState::failed) {
        panActive_ = false;
        // The undo step is recorded only for a widget with an action name, and goes back to the
        // value from before the drag, not to the last step.
        if (wip_.lock() && !actionName_.empty()) {
            registerUndo(startingValue_);
            auto screen = wip_.lock();
            if (auto* source = dynamic_cast<ZVMainUndoManagerSource*>(screen.get()))
                if (auto* undo = source->mainUndoManager()) undo->setActionName(actionName_);
        }
        startingValue_ = 0;
        setValue(n, ZVValueChangeType::released);
        redraw(n);
        return;
    }

    // The digits the current precision edits stand out; the rest is dimmed.
    const std::string text = formatValue(n, suffix_);
    // The count includes the decimal point and assumes three digits before it, so it drops by one
    // below 100 and again below 10. For 7.25 at tenths, 5 becomes 3: "7.2" is bright and "5"
    // dimmed.
    int k = highlight;
    if (r < 100) --k;
    if (r < 10) --k;
    const Color base = textField_->textColor().value_or(Color::white());
    platform::ui::AttributedString shown(text);
    // Ranges count characters, and a unit may take more than one byte each.
    const size_t characters = platform::ui::detail::characterCount(text);
    // The count comes from the value before the step and can exceed the new text: from 100 to
    // 99.99 at hundredths, k is 6 but the text without a suffix has 5 characters, so it stays
    // unstyled.
    if (k >= 0 && characters >= size_t(k)) {
        platform::ui::TextAttributes bright, dim;
        bright.foregroundColor = Color::white();
        dim.foregroundColor = Color{base.red, base.green, base.blue, 0.2};
        shown.addAttributes(0, size_t(k), bright);
        shown.addAttributes(size_t(k), characters - size_t(k), dim);
    }
    // The next step starts from this clamped value, so dragging past a bound builds up no distance
    // to be undone when the finger turns back.
    runningValue_ = n;
    textField_->setAttributedText(shown);
    updateProgress(n);
    setValue(n, state == GestureState::began ? ZVValueChangeType::touched : ZVValueChangeType::changed);
}

// Blocks typing only; dragging works whatever editable_ says.
bool ZVValueRangeWidget::textFieldShouldBeginEditing(platform::ui::TextField&) { return editable_; }

bool ZVValueRangeWidget::textFieldShouldChangeCharactersInRange(platform::ui::TextField& field, platform::ui::TextRange,
                                                                const std::string& replacement) {
    if (replacement.find('.') != std::string::npos && field.text().find('.') != std::string::npos) return false;
    // Pasted text is checked as a whole, so "12a" is refused. An empty replacement, which is a
    // deletion, passes.
    return replacement.find_first_not_of("0123456789.") == std::string::npos;
}

bool ZVValueRangeWidget::textFieldShouldReturn(platform::ui::TextField& field) {
    // Only gives up the keyboard; the typed number is taken in textFieldDidEndEditing.
    field.resignFirstResponder();
    return true;
}

void ZVValueRangeWidget::textFieldDidEndEditing(platform::ui::TextField& field) {
    setValue(typedNumber(field.text()), ZVValueChangeType::instant);
    // Draws the clamped value, not the typed one: "5" in a range of 0 to 1 becomes "1.00", and the
    // suffix returns if it was deleted.
    redraw(value_);
}
