// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The toolbar item that shows the current preset's name (layout element `ToolbarPreset`). Its back
// and next buttons ("preset_back", "preset_next" below it) and a horizontal swipe over it step to
// the previous or next preset by posting "ZV:PresetPrevious" / "ZV:PresetNext" on the screen's
// notification centre (the preset library does the stepping); the save button ("preset_save"
// beside it in the toolbar) asks the preset delegate to save. It follows every preset load
// ("ZV:SavedStateRestored"). The same area is the toolbar's tooltip line: while a tooltip shows,
// a legend and a value text take the place of the name and the step buttons.
//
// Main thread only.

#include <memory>
#include <string>

#include "ZVSwitchWidget.h"
#include "ZVToolbarItemWidget.h"
#include "foundation/NotificationCenter.h"

namespace platform::ui {
class PanGestureRecognizer;
}
class ZVTextWidget;

class ZVToolbarPresetWidgetDelegate {
public:
    virtual ~ZVToolbarPresetWidgetDelegate() = default;
    // Save the current preset.
    virtual void savePreset() = 0;
};

class ZVToolbarPresetWidget : public ZVToolbarItemWidget, public ZVSwitchWidgetDelegate {
public:
    using ZVToolbarItemWidget::ZVToolbarItemWidget;
    ~ZVToolbarPresetWidget() override;

    static std::shared_ptr<ZVToolbarPresetWidget> create(const ZVAttributes& attributes, ZVMetalViewRenderer* renderer, WipRef wip);
    void initWithXMLAttributes(const ZVAttributes& attributes, ZVMetalViewRenderer* renderer) override;

    // Finds the buttons and starts following preset loads, then loads the item's sprite.
    void configure(ZVMetalViewRenderer* renderer) override;
    // Places the tooltip texts over the item, offset by "labelOffsetX" to either side.
    void framesUpdated() override;
    // The preset name becomes the notification's "name" entry (blank without one).
    void savedStateRestored(const platform::Notification& notification);

    void switchWidgetValueChanged(ZVSwitchWidget& sw) override;
    bool switchWidgetAction(ZVSwitchWidget& sw) override;
    // The preset item never looks selected.
    void selected(bool flag) override;

    // A swipe wider than 15 % of the item steps once per gesture. The second form takes the
    // gesture's state and the touch's horizontal position in layout units.
    void panGesture(platform::ui::PanGestureRecognizer& recognizer);
    void panGesture(platform::ui::GestureState state, double x);

    // Tooltip line.
    void showTooltip();
    void hideTooltip();
    void updateTooltip();

    std::shared_ptr<ZVToolbarPresetWidgetDelegate> presetDelegate() const { return presetDelegate_.lock(); }
    void setPresetDelegate(std::weak_ptr<ZVToolbarPresetWidgetDelegate> d) { presetDelegate_ = std::move(d); }

    // State, for the owner and tests.
    float panStart() const { return panStart_; }
    float presetSwitched() const { return presetSwitched_; }
    bool saveEnabled() const { return saveEnabled_; }
    float labelX() const { return labelX_; }
    std::shared_ptr<ZVTextWidget> tooltipLegendText() const { return tooltipLegend_.lock(); }
    std::shared_ptr<ZVTextWidget> tooltipValueText() const { return tooltipValue_.lock(); }
    std::shared_ptr<ZVSwitchWidget> backButton() const { return backButton_.lock(); }
    std::shared_ptr<ZVSwitchWidget> nextButton() const { return nextButton_.lock(); }
    std::shared_ptr<ZVSwitchWidget> saveButton() const { return saveButton_.lock(); }

private:
    void post(const char* name);
    void stopObserving();

    float panStart_ = 0;
    float presetSwitched_ = 0;
    bool saveEnabled_ = true;
    float labelX_ = 0;
    std::weak_ptr<ZVTextWidget> tooltipLegend_;
    std::weak_ptr<ZVTextWidget> tooltipValue_;
    std::weak_ptr<ZVSwitchWidget> backButton_, nextButton_, saveButton_;
    std::weak_ptr<ZVToolbarPresetWidgetDelegate> presetDelegate_;
    // The centre observed and the registration, removed when the widget goes.
    platform::NotificationCenter* observedCentre_ = nullptr;
    std::weak_ptr<ZVWidgetIntegrationProtocol> observedScreen_;
    platform::NotificationCenter::Token observer_ = 0;
};
