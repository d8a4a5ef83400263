// SPDX-License-Identifier: GPL-3.0-or-later
#include "ZVToolbarPresetWidget.h"

#include <cmath>

#include "Notifications.h"
#include "ZVTextStyles.h"
#include "ZVTextWidget.h"
#include "ZVWidgetIntegrationProtocol.h"
#include "ui/gestures/PanGestureRecognizer.h"

using platform::ui::GestureState;

// Turns button reports, swipes and preset loads into notifications, a delegate call and label
// updates for one toolbar item. Attributes are read and two hidden tooltip texts made first;
// configure() then looks up the buttons and registers the observer, so buttons do nothing for this
// item before it has run. Button reports and pan gestures meet in post(), which needs a live
// screen. Child widgets are held weakly, so each use locks them and skips those that are gone.
std::shared_ptr<ZVToolbarPresetWidget> ZVToolbarPresetWidget::create(const ZVAttributes& attributes, ZVMetalViewRenderer* renderer, WipRef wip) {
    return makeFromAttributes<ZVToolbarPresetWidget>(attributes, renderer, std::move(wip));
}

ZVToolbarPresetWidget::~ZVToolbarPresetWidget() { stopObserving(); }

void ZVToolbarPresetWidget::initWithXMLAttributes(const ZVAttributes& a, ZVMetalViewRenderer* renderer) {
    ZVToolbarItemWidget::initWithXMLAttributes(a, renderer);
    if (initFailed()) return;
    setHidden(false);
    setUserInteractionEnabled(true);
    panStart_ = 0;
    presetSwitched_ = 0;
    saveEnabled_ = zvBoolAttribute(a, "saveEnabled", true);
    labelX_ = float(zvNumberAttribute(a, "labelOffsetX"));

    // Makes one tooltip text, hidden until showTooltip(). The members it is assigned to are weak,
    // so it is the addSubWidget() call that has to keep the text alive; a text that could not be
    // created leaves its member empty.
    auto text = [&](ZVAttributes attributes, int style) -> std::shared_ptr<ZVTextWidget> {
        auto t = ZVTextWidget::create(attributes, renderer, wip_);
        if (!t) return nullptr;
        t->setStyle(ZVTextWidget::getStyleForZVTextStyle(style));
        t->setHidden(true);
        addSubWidget(t);
        return t;
    };
    tooltipLegend_ = text({{"name", "legend"}, {"text", ""}, {"highlight", "YES"}, {"z", "1"}}, ZVTextStyleTooltipLeft);
    tooltipValue_ = text({{"name", "value"}, {"text", ""}, {"z", "1"}}, ZVTextStyleTooltipRight);
}

// --- configuration ----------------------------------------------------------------------------

void ZVToolbarPresetWidget::configure(ZVMetalViewRenderer* renderer) {
    auto self = std::static_pointer_cast<ZVToolbarPresetWidget>(shared_from_this());
    // Looks up a switch by path and makes this widget its delegate. A missing widget or one of
    // another type gives null, and the item works on without that button.
    auto button = [&](ZVWidget* under, const char* path) -> std::shared_ptr<ZVSwitchWidget> {
        auto sw = under ? std::dynamic_pointer_cast<ZVSwitchWidget>(under->widgetWithPath(path, true)) : nullptr;
        if (sw) sw->setDelegate(self);
        return sw;
    };
    backButton_ = button(this, "preset_back");
    nextButton_ = button(this, "preset_next");
    auto parent = superwidget();
    // The save button is searched from the parent because it sits beside this item, not below it.
    saveButton_ = saveEnabled_ ? button(parent.get(), "preset_save") : nullptr;

    // One registration however often the widget is configured.
    stopObserving();
    if (auto screen = wip())
        if (platform::NotificationCenter* centre = screen->notificationCenter()) {
            // The observer holds the widget weakly: the registration neither keeps it alive nor
            // reaches it once it is destroyed.
            std::weak_ptr<ZVWidget> weak = weak_from_this();
            observer_ = centre->addObserver(ZVSavedStateRestoredNotification, [weak](const platform::Notification& n) {
                if (auto w = weak.lock()) static_cast<ZVToolbarPresetWidget&>(*w).savedStateRestored(n);
            });
            observedCentre_ = centre;
            observedScreen_ = screen;
        }
    ZVToolbarItemWidget::configure(renderer);
}

// The centre belongs to the screen: when the screen is gone, so is the registration.
void ZVToolbarPresetWidget::stopObserving() {
    if (observedCentre_ && observedScreen_.lock()) observedCentre_->removeObserver(observer_);
    // Clearing the centre makes a further call harmless, which configure() and the destructor rely
    // on.
    observedCentre_ = nullptr;
    observedScreen_.reset();
    observer_ = 0;
}

void ZVToolbarPresetWidget::framesUpdated() {
    ZVToolbarItemWidget::framesUpdated();
    const CGRect f = frame();
    // Both texts keep the item's size and shift in opposite directions: with an item at x 100 and
    // an offset of 12, the legend starts at 112 and the value at 88.
    if (auto legend = tooltipLegend_.lock())
        legend->setFrameForWidgetFrame(CGRectMake(f.origin.x + labelX_, f.origin.y, f.size.width, f.size.height));
    if (auto value = tooltipValue_.lock())
        value->setFrameForWidgetFrame(CGRectMake(f.origin.x - labelX_, f.origin.y, f.size.width, f.size.height));
}

void ZVToolbarPresetWidget::savedStateRestored(const platform::Notification& notification) {
    auto label = textWidget();
    if (!label) return;
    std::string name;
    // An entry that is missing or holds something other than a string leaves the name empty, which
    // blanks the label.
    auto it = notification.userInfo.find("name");
    if (it != notification.userInfo.end())
        if (const std::string* s = std::get_if<std::string>(&it->second)) name = *s;
    if (auto text = std::dynamic_pointer_cast<ZVTextWidget>(label)) text->setText(name);
    label->setAlpha(1.0f);
}

void ZVToolbarPresetWidget::selected(bool) {}

// --- buttons and swipes -----------------------------------------------------------------------

void ZVToolbarPresetWidget::post(const char* name) {
    auto screen = wip();
    if (platform::NotificationCenter* centre = screen ? screen->notificationCenter() : nullptr) centre->post(name);
}

void ZVToolbarPresetWidget::switchWidgetValueChanged(ZVSwitchWidget& s) {
    // A momentary button reports its press and its return; only the return acts.
    const bool pressReport = s.temporary() && s.ratioValue() != 0;
    // Buttons are told apart by address. An expired button locks to null and so never matches the
    // reporting switch.
    if (&s == backButton_.lock().get()) {
        if (!pressReport) post(ZVPresetPreviousNotification);
    } else if (&s == nextButton_.lock().get()) {
        if (!pressReport) post(ZVPresetNextNotification);
    } else if (&s == saveButton_.lock().get()) {
        if (!pressReport)
            if (auto d = presetDelegate_.lock()) d->savePreset();
    }
}

bool ZVToolbarPresetWidget::switchWidgetAction(ZVSwitchWidget&) { return true; }

void ZVToolbarPresetWidget::panGesture(platform::ui::PanGestureRecognizer& recognizer) {
    panGesture(recognizer.state(), zvGestureLocationInContent(*this, recognizer).x);
}

void ZVToolbarPresetWidget::panGesture(GestureState state, double x) {
    // A touch without a position neither starts nor steps a swipe.
    if (!std::isfinite(x)) return;
    // 15 % of the width; in this form a whole-numbered width gives the exact threshold.
    const double threshold = frame().size.width * 15.0 / 100.0;
    // Posts at most one step and tells whether it did. With a width of 200 the threshold is 30:
    // from a start at 100, x = 131 posts next and x = 69 posts previous, while exactly 130 or 70
    // does nothing.
    auto step = [&]() {
        if (presetSwitched_ != 0) return false;
        if (x - double(panStart_) > threshold) {
            post(ZVPresetNextNotification);
            return true;
        }
        if (double(panStart_) - x > threshold) {
            post(ZVPresetPreviousNotification);
            return true;
        }
        return false;
    };
    switch (state) {
    case GestureState::began:
        panStart_ = float(x);
        presetSwitched_ = 0;
        break;
    case GestureState::changed:
        if (step()) {
            panStart_ = float(x);
            // Blocks further steps until the gesture ends, however far the finger still travels.
            presetSwitched_ = 1;
        }
        break;
    case GestureState::ended:
    case GestureState::cancelled:
        // Catches a quick swipe whose last position is the first beyond the threshold; if a step
        // was already made, the flag stops a second one.
        step();
        panStart_ = float(x);
        presetSwitched_ = 0;
        break;
    default:
        break;
    }
}

// --- tooltip line -----------------------------------------------------------------------------

void ZVToolbarPresetWidget::showTooltip() {
    // The casts to the base type give the braced list a single element type. The save button is
    // left out, so it stays as it is during a tooltip.
    for (auto& w : {std::shared_ptr<ZVWidget>(tooltipLegend_.lock()), std::shared_ptr<ZVWidget>(tooltipValue_.lock())})
        if (w) w->setHidden(false);
    for (auto& w : {std::shared_ptr<ZVWidget>(nextButton_.lock()), std::shared_ptr<ZVWidget>(backButton_.lock()), textWidget()})
        if (w) w->setHidden(true);
}

void ZVToolbarPresetWidget::hideTooltip() {
    for (auto& w : {std::shared_ptr<ZVWidget>(tooltipLegend_.lock()), std::shared_ptr<ZVWidget>(tooltipValue_.lock())})
        if (w) w->setHidden(true);
    for (auto& w : {std::shared_ptr<ZVWidget>(nextButton_.lock()), std::shared_ptr<ZVWidget>(backButton_.lock()), textWidget()})
        if (w) w->setHidden(false);
}

// Refreshes the strings only; visibility is left to showTooltip() and hideTooltip(). Without a
// screen the previous strings stay.
void ZVToolbarPresetWidget::updateTooltip() {
    auto screen = wip();
    if (!screen) return;
    if (auto legend = tooltipLegend_.lock()) {
        // Built by appending: GCC 12 warns falsely (-Wrestrict) on " " + a temporary string.
        std::string text = " ";
        text += screen->currentTooltipLegend();
        text += ' ';
        legend->setText(text);
    }
    if (auto value = tooltipValue_.lock()) value->setText(screen->currentTooltipValue());
}
