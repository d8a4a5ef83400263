// SPDX-License-Identifier: GPL-3.0-or-later
#include "ZVToolbarTempoWidget.h"

#include <algorithm>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdio>
#include <map>

#include "Notifications.h"
#include "Utils.h"
#include "ZVEngineFacade.h"
#include "ZVMetalView.h"
#include "ZVMetalViewRenderer.h"
#include "ZVTextWidget.h"
#include "ZVWidgetIntegrationProtocol.h"
#include "foundation/MainQueue.h"
#include "ui/gestures/PanGestureRecognizer.h"
#include "ui/views/Toolbar.h"

using platform::ui::GestureState;

namespace {

// The answers of an engine that is not there (no facade yet).
constexpr float kIdleTempo = 120.0f;

// Widgets registered with the tempo link, by token. The link's callback carries only a token, never
// a widget address, so a callback that arrives after its widget is gone finds nothing to reach.
// Main thread only (registration, the widget's destructor and the handed-over callbacks).
std::map<uintptr_t, std::weak_ptr<ZVToolbarTempoWidget>>& linkWidgets() {
    static std::map<uintptr_t, std::weak_ptr<ZVToolbarTempoWidget>> widgets;
    return widgets;
}
uintptr_t gNextLinkToken = 1;
// The token the link holds now: the device keeps one callback, the last registered.
uintptr_t gRegisteredLinkToken = 0;

bool gestureIsOver(GestureState s) {
    return s == GestureState::ended || s == GestureState::cancelled || s == GestureState::failed;
}

}  // namespace

ZVToolbarTempoWidget::ZVToolbarTempoWidget(WipRef wip) : ZVImageWidget(std::move(wip)) {}

ZVToolbarTempoWidget::~ZVToolbarTempoWidget() {
    removeObservers();
    if (textChangeToken_) platform::NotificationCenter::defaultCenter().removeObserver(textChangeToken_);
    if (hiddenField_) {
        // The field goes with the widget: it must neither call back, nor stay the screen's focus,
        // nor stay in the Metal view's host view.
        hiddenField_->setDelegate(nullptr);
        hiddenField_->removeFromSuperview();
        if (hiddenField_->isFirstResponder()) {
            hiddenField_->resignFirstResponder();
            if (auto screen = wip()) screen->focusTextInput(nullptr);
        }
    }
    if (linkToken_) {
        linkWidgets().erase(linkToken_);
        if (gRegisteredLinkToken == linkToken_) {
            gRegisteredLinkToken = 0;
            if (auto* e = engine()) e->setLinkSessionTempoCallback(nullptr, nullptr);
        }
    }
}

std::shared_ptr<ZVToolbarTempoWidget> ZVToolbarTempoWidget::create(const ZVAttributes& attributes, ZVMetalViewRenderer* renderer, WipRef wip) {
    return makeFromAttributes<ZVToolbarTempoWidget>(attributes, renderer, std::move(wip));
}

void ZVToolbarTempoWidget::initWithXMLAttributes(const ZVAttributes& attributes, ZVMetalViewRenderer* renderer) {
    ZVImageWidget::initWithXMLAttributes(attributes, renderer);
    setUserInteractionEnabled(true);
    setCanHighlight(true);
    tapTempo_.reset();
}

std::string ZVToolbarTempoWidget::formatTempo(float bpm) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.2f", double(bpm));
    return buf;
}

ZVEngineFacade* ZVToolbarTempoWidget::engine() const {
    auto screen = wip();
    return screen ? screen->vizer() : nullptr;
}

// --- set-up -----------------------------------------------------------------------------------

void ZVToolbarTempoWidget::configure(ZVMetalViewRenderer* r) {
    openRect_ = std::dynamic_pointer_cast<ZVImageWidget>(widgetWithPath("tempo_open_rect", true));
    hideButton_ = std::dynamic_pointer_cast<ZVSwitchWidget>(widgetWithPath("tempo_hide_button", true));
    auto input = std::dynamic_pointer_cast<ZVImageWidget>(widgetWithPath("tempo_input", true));
    inputRect_ = input;
    inputText_ = input ? std::dynamic_pointer_cast<ZVTextWidget>(input->widgetWithPath("tempo_input_text", true)) : nullptr;
    tapButton_ = std::dynamic_pointer_cast<ZVSwitchWidget>(widgetWithPath("tempo_tap_button", true));

    std::shared_ptr<ZVSwitchWidgetDelegate> self = std::static_pointer_cast<ZVToolbarTempoWidget>(shared_from_this());
    if (auto hide = hideButton_.lock()) hide->setDelegate(self);
    if (auto tap = tapButton_.lock()) tap->setDelegate(self);

    // A second configuration replaces the observers instead of doubling them.
    removeObservers();
    auto screen = wip();
    if (auto* centre = screen ? screen->notificationCenter() : nullptr) {
        std::weak_ptr<ZVWidget> weak = weak_from_this();
        auto call = [weak](void (ZVToolbarTempoWidget::*method)()) {
            return [weak, method](const platform::Notification&) {
                if (auto w = std::static_pointer_cast<ZVToolbarTempoWidget>(weak.lock())) ((*w).*method)();
            };
        };
        observedCentre_ = centre;
        appRunningToken_ = centre->addObserver(ZVAppFullyRunning, call(&ZVToolbarTempoWidget::setupLink));
        restoredToken_ = centre->addObserver(ZVSavedStateRestoredNotification, call(&ZVToolbarTempoWidget::savedStateRestored));
        tempoChangedToken_ = centre->addObserver(ZVTempoChangedNotification, call(&ZVToolbarTempoWidget::tempoChanged));
    }
    ZVImageWidget::configure(r);
}

void ZVToolbarTempoWidget::removeObservers() {
    if (!observedCentre_) return;
    // The centre belongs to the screen: when the screen is gone, so are the observers.
    auto screen = wip();
    if (screen && screen->notificationCenter() == observedCentre_) {
        for (auto token : {appRunningToken_, restoredToken_, tempoChangedToken_}) observedCentre_->removeObserver(token);
    }
    observedCentre_ = nullptr;
    appRunningToken_ = restoredToken_ = tempoChangedToken_ = 0;
}

void ZVToolbarTempoWidget::framesUpdated() {
    if (!hiddenField_) makeKeyboardPlumbing();
    attachHiddenField();
    ZVImageWidget::framesUpdated();
}

void ZVToolbarTempoWidget::attachHiddenField() {
    // The field takes the keyboard from the platform view the widget is shown in: the host view of
    // its renderer's Metal view (a widget moved to another Metal view takes it along).
    auto r = renderer();
    auto metal = r ? r->metalView() : nullptr;
    if (!hiddenField_ || !metal || hiddenField_->superview() == metal->hostView().get()) return;
    metal->hostView()->addSubview(hiddenField_);
}

void ZVToolbarTempoWidget::makeKeyboardPlumbing() {
    using namespace platform::ui;
    hiddenField_ = std::make_shared<TextField>(Rect{{100, 100}, 100, 100});
    hiddenField_->setKeyboardType(KeyboardType::numberPad);
    hiddenField_->setHidden(true);
    hiddenField_->setDelegate(this);

    std::weak_ptr<ZVWidget> weak = weak_from_this();
    auto call = [weak](void (ZVToolbarTempoWidget::*method)()) {
        return [weak, method] {
            if (auto w = std::static_pointer_cast<ZVToolbarTempoWidget>(weak.lock())) ((*w).*method)();
        };
    };
    const ZVColor white = colorWithString("White");
    const Color title{white.red, white.green, white.blue, white.alpha};
    auto cancel = BarButtonItem::button("Cancel", BarButtonItemStyle::done, call(&ZVToolbarTempoWidget::cancelNumberPad));
    auto apply = BarButtonItem::button("Apply", BarButtonItemStyle::done, call(&ZVToolbarTempoWidget::doneWithNumberPad));
    cancel.titleColor = apply.titleColor = title;
    numberToolbar_ = std::make_shared<Toolbar>(Rect{{0, 0}, 320, 50});
    numberToolbar_->setBarStyle(BarStyle::black);
    numberToolbar_->setTranslucent(true);
    numberToolbar_->setItems({cancel, BarButtonItem::flexibleSpace(), apply});
    numberToolbar_->sizeToFit();
    hiddenField_->setInputAccessoryView(numberToolbar_);

    const int field = hiddenField_->identifier();
    textChangeToken_ = platform::NotificationCenter::defaultCenter().addObserver(
        kTextFieldTextDidChangeNotification, [weak, field](const platform::Notification& n) {
            const int* sender = std::get_if<int>(&n.object);
            if (!sender || *sender != field) return;
            if (auto w = std::static_pointer_cast<ZVToolbarTempoWidget>(weak.lock())) w->textFieldUpdated();
        });
}

// --- following the engine -----------------------------------------------------------------------

void ZVToolbarTempoWidget::savedStateRestored() {
    auto* e = engine();
    setTempoText(formatTempo(e ? e->getEffectiveTempo() : kIdleTempo));
}

void ZVToolbarTempoWidget::tempoChanged() {
    if (isTracking_) return;
    std::weak_ptr<ZVWidget> weak = weak_from_this();
    platform::MainQueue::shared().async([weak] {
        auto self = std::static_pointer_cast<ZVToolbarTempoWidget>(weak.lock());
        // A drag that began after the change was posted still keeps the display.
        if (!self || self->isTracking_) return;
        auto* e = self->engine();
        self->displayTempo(e ? e->getEffectiveTempo() : kIdleTempo);
    });
}

void ZVToolbarTempoWidget::setupLink() {
    auto* e = engine();
    if (!e || !e->getLinkRef()) return;
    displayTempo(e->getTempo());
    if (!linkToken_) linkToken_ = gNextLinkToken++;
    linkWidgets()[linkToken_] = std::static_pointer_cast<ZVToolbarTempoWidget>(shared_from_this());
    gRegisteredLinkToken = linkToken_;
    e->setLinkSessionTempoCallback(&ZVToolbarTempoWidget::onSessionTempoChanged, reinterpret_cast<void*>(linkToken_));
}

void ZVToolbarTempoWidget::onSessionTempoChanged(double tempo, void* context) {
    const uintptr_t token = reinterpret_cast<uintptr_t>(context);
    platform::MainQueue::shared().async([tempo, token] {
        auto& widgets = linkWidgets();
        auto it = widgets.find(token);
        if (it == widgets.end()) return;
        if (auto w = it->second.lock()) w->linkTempoArrived(tempo);
    });
}

void ZVToolbarTempoWidget::linkTempoArrived(double tempo) {
    if (isTracking_) return;
    // A link tempo that no float can hold is no tempo.
    if (!std::isfinite(tempo) || std::fabs(tempo) > double(FLT_MAX)) return;
    auto* e = engine();
    const float effective = e ? e->getEffectiveTempo() : kIdleTempo;
    if (tempo == double(effective)) return;
    if (e) e->setActiveTempo(float(tempo));
    displayTempo(float(tempo));
}

// --- display ------------------------------------------------------------------------------------

void ZVToolbarTempoWidget::displayTempo(float bpm) { setTempoText(formatTempo(bpm)); }

void ZVToolbarTempoWidget::setTempoText(const std::string& text) {
    if (auto label = std::dynamic_pointer_cast<ZVTextWidget>(textWidget())) label->setText(text);
    if (auto input = inputText_.lock()) input->setText(text);
}

void ZVToolbarTempoWidget::setTempoAttributedText(const platform::ui::AttributedString& text) {
    if (auto label = std::dynamic_pointer_cast<ZVTextWidget>(textWidget())) label->setAttributedText(text);
    if (auto input = inputText_.lock()) input->setAttributedText(text);
}

// --- changing the tempo -------------------------------------------------------------------------

void ZVToolbarTempoWidget::sendTempo(float bpm) {
    if (auto* e = engine()) e->changeTempo(bpm);
}

void ZVToolbarTempoWidget::setTempo(float bpm) {
    auto* e = engine();
    if (!e) return;
    e->changeTempo(bpm);
    e->writePatchState();
}

void ZVToolbarTempoWidget::handleTempoTap() {
    auto* e = engine();
    startingTempo_ = e ? e->getTempo() : kIdleTempo;
    const double now = getTime();
    const double dt = now - tempoTapLast_;
    tempoTapLast_ = now;
    if (dt > kTapSeriesGap) {
        tapCount_ = 1;
        return;
    }
    if (!tapTempo_) {
        tapTempo_ = std::make_unique<LeakyIntegrator>();
        tapTempo_->globals = e ? e->globals() : nullptr;
    }
    // Two taps at the same instant are as fast as a tap can count, not a division by zero.
    const double perMinute = dt > 0 ? 60.0 / dt : double(kMaximumTempo);
    const float target = float(std::clamp(perMinute, double(kMinimumTempo), double(kMaximumTempo)));
    tapTempo_->target = target;
    tapTempo_->coefficient = 1.0f / float(std::min(std::max(tapCount_, 1), 8));
    const float average = tapTempo_->step();
    const int before = tapCount_;
    if (tapCount_ < INT_MAX) ++tapCount_;
    // The first interval only seeds the average; from the third tap on the average is applied.
    if (before >= 2) {
        const float bpm = std::round(average);
        setTempo(bpm);
        displayTempo(bpm);
    }
}

bool ZVToolbarTempoWidget::panGesture(platform::ui::PanGestureRecognizer& g) {
    const platform::ui::Point t = g.translationInView(g.view());
    const platform::ui::Point v = g.velocityInView(g.view());
    return panGesture(g.state(), CGPoint{t.x, t.y}, CGPoint{v.x, v.y});
}

bool ZVToolbarTempoWidget::panGesture(GestureState state, CGPoint translation, CGPoint velocity) {
    auto* e = engine();
    if (state == GestureState::began) {
        isTracking_ = true;
        startingTempo_ = e ? e->getTempo() : kIdleTempo;
    }
    float tempo = e ? e->getTempo() : kIdleTempo;
    const double tx = translation.x;
    const double ty = std::isfinite(translation.y) ? translation.y : 0.0;
    // 1 below 50 points of vertical travel, 2 from 50, 3 from 100.
    const int precision = int(std::min(std::fabs(ty * 0.02) + 1.0, 3.0));

    if (std::fabs(tempoPanLastUpdate_ - tx) > 3) {
        const double sign = float(tx - tempoPanLastUpdate_) < 0 ? -1.0 : 1.0;
        // A faster drag takes bigger steps; past a thousand the step ends at a bound anyway.
        const double speed = std::isfinite(velocity.x) ? std::fabs(velocity.x) * 0.01 : 1.0;
        const double step = std::min(std::max(speed, 1.0), 1000.0) * sign;
        double next;
        if (precision == 1)
            next = std::trunc(double(float(tempo + step)) + 0.5);
        else if (precision == 2)
            next = std::trunc(double(float(tempo + step * 0.1)) * 10 + 0.5) * 0.1;
        else
            next = std::trunc(double(float(tempo + step * 0.01)) * 100 + 0.5) * 0.01;
        tempo = float(std::clamp(next, double(kMinimumTempo), double(kMaximumTempo)));
        tempoPanLastUpdate_ = tx;
    }

    if (gestureIsOver(state)) {
        isTracking_ = false;
        startingTempo_ = 0;
        // The patch is saved once per drag, when it ends.
        setTempo(tempo);
        displayTempo(tempo);
        return true;
    }
    const std::string text = formatTempo(tempo);
    platform::ui::AttributedString shown(text);
    // The digits up to the precision's: counted from the point (the whole part has 1 to 3 digits).
    const size_t point = std::min(text.find('.'), text.size());
    const size_t bright = point + (precision == 1 ? 0 : precision == 2 ? 2 : 3);
    if (text.size() >= bright) {
        // Only the digits the current precision changes stand out.
        shown.addAttributes(0, bright, platform::ui::TextAttributes{std::nullopt, platform::Colour::white(), std::nullopt});
        shown.addAttributes(bright, text.size() - bright,
                            platform::ui::TextAttributes{std::nullopt, platform::Colour{1.0, 1.0, 1.0, 0.5}, std::nullopt});
    }
    sendTempo(tempo);
    displayTempo(tempo);
    setTempoAttributedText(shown);
    return true;
}

// --- dialog -------------------------------------------------------------------------------------

void ZVToolbarTempoWidget::showDialogChildren(bool shown) {
    if (auto w = openRect_.lock()) w->setHidden(!shown);
    if (auto w = hideButton_.lock()) w->setHidden(!shown);
    if (auto w = inputRect_.lock()) w->setHidden(!shown);
    if (auto w = tapButton_.lock()) w->setHidden(!shown);
}

void ZVToolbarTempoWidget::open() {
    open_ = true;
    // Taps on the dialog must reach this widget: its touch area grows over the background.
    double bottom = 0, right = 0;
    if (auto background = openRect_.lock()) {
        const CGRect b = background->frame(), f = frame();
        bottom = b.size.height - f.size.height;
        right = b.size.width - f.size.width;
    }
    setTouchOutset(0, 0, bottom, right);
    showDialogChildren(true);
}

void ZVToolbarTempoWidget::close() {
    open_ = false;
    if (hiddenField_ && hiddenField_->isFirstResponder()) textFieldDidEndEditing(*hiddenField_);
    setTouchOutset(0, 0, 0, 0);
    showDialogChildren(false);
}

void ZVToolbarTempoWidget::tapGesture(platform::ui::GestureRecognizer& g) {
    const platform::ui::Point p = g.locationInView(g.view());
    auto r = renderer();
    auto metal = r ? r->metalView() : nullptr;
    tapInContent(metal ? metal->locationInContent(CGPoint{p.x, p.y}) : CGPoint{p.x, p.y});
}

void ZVToolbarTempoWidget::tapInContent(CGPoint point) {
    if (!open_) {
        open();
        return;
    }
    auto input = inputRect_.lock();
    if (input && CGRectContainsPoint(input->frame(), point))
        handleKeyboardInput();
    else
        close();
}

void ZVToolbarTempoWidget::switchWidgetValueChanged(ZVSwitchWidget& sw) {
    if (&sw == hideButton_.lock().get()) {
        close();
    } else if (&sw == tapButton_.lock().get() && sw.value() == 1.0) {
        cancelNumberPad();
        handleTempoTap();
    }
}

// --- typing ---------------------------------------------------------------------------------------

void ZVToolbarTempoWidget::handleKeyboardInput() {
    if (!hiddenField_) return;
    if (auto screen = wip()) screen->focusTextInput(hiddenField_.get());
    hiddenField_->becomeFirstResponder();
}

void ZVToolbarTempoWidget::cancelNumberPad() {
    if (hiddenField_ && hiddenField_->isFirstResponder()) textFieldDidEndEditing(*hiddenField_);
}

void ZVToolbarTempoWidget::doneWithNumberPad() {
    if (hiddenField_) textFieldShouldReturn(*hiddenField_);
}

void ZVToolbarTempoWidget::textFieldUpdated() {
    if (hiddenField_) setTempoText(hiddenField_->text());
}

bool ZVToolbarTempoWidget::textFieldShouldBeginEditing(platform::ui::TextField& field) {
    if (&field != hiddenField_.get()) return false;
    auto* e = engine();
    // The current tempo, dimmed, until the first key.
    const platform::ui::TextAttributes dim{std::nullopt, platform::Colour{1.0, 1.0, 1.0, 0.5}, std::nullopt};
    setTempoAttributedText(platform::ui::AttributedString(formatTempo(e ? e->getTempo() : kIdleTempo), dim));
    field.setText("");
    return true;
}

bool ZVToolbarTempoWidget::textFieldShouldChangeCharactersInRange(platform::ui::TextField& field, platform::ui::TextRange,
                                                                   const std::string& replacement) {
    if (&field != hiddenField_.get()) return false;
    if (replacement.empty() || replacement == ".") return true;  // deletion, the decimal point
    return replacement[0] >= '0' && replacement[0] <= '9';
}

bool ZVToolbarTempoWidget::textFieldShouldReturn(platform::ui::TextField& field) {
    if (&field != hiddenField_.get()) return true;
    // The leading number of the text ("12.3.4" reads 12.3); no number reads 0, out of range.
    const float bpm = toFloat(field.text());
    if (bpm >= kMinimumTempo && bpm <= kMaximumTempo) {
        setTempo(bpm);
        displayTempo(bpm);
    }
    textFieldDidEndEditing(field);
    return true;
}

void ZVToolbarTempoWidget::textFieldDidEndEditing(platform::ui::TextField& field) {
    if (&field != hiddenField_.get()) return;
    if (auto screen = wip()) screen->focusTextInput(nullptr);
    auto* e = engine();
    setTempoText(formatTempo(e ? e->getTempo() : kIdleTempo));
    // What was typed is done with: an Apply that comes later finds nothing to apply.
    field.setText("");
    // Resigning reports the end of the edit once more; by then there is nothing left to do.
    field.resignFirstResponder();
}
