// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A row of mutually exclusive buttons that together edit one value (layout element
// `ButtonGroup`): button i of n stands for the i-th of n evenly spaced values between the
// minimum and the maximum, exactly one button is selected, and a glow bar slides under it. The
// layout's `ButtonGroupItem` children become the buttons, in layout order; once they are in, the
// range is 0..n-1 and the button at the default is selected. The shell may then map the group to
// an engine parameter (tag, range, default) and push values with setValue. User choices register
// an undo step and go to the delegate; the group also has a MIDI-learn badge and tooltips.
//
// A group of one button has no steps: its button stands for the minimum (ratio 0) and is always
// the selected one.
//
// Main thread only.

#include <memory>
#include <string>
#include <vector>

#include "ZVButtonGroupItemWidget.h"
#include "ZVWidget.h"

class ZVButtonGlowWidget;
class ZVButtonGroupWidget;
class ZVMidiLearnWidget;
class ZVTextWidget;

// The group's owner; both calls are optional (the defaults do nothing).
class ZVButtonGroupWidgetDelegate {
public:
    virtual ~ZVButtonGroupWidgetDelegate() = default;
    virtual void buttonGroupWidgetAction(ZVButtonGroupWidget&) {}
    virtual void buttonGroupWidgetValueChanged(ZVButtonGroupWidget&) {}
};

class ZVButtonGroupWidget : public ZVWidget, public ZVButtonGroupItemWidgetDelegate {
public:
    using ZVWidget::ZVWidget;
    ~ZVButtonGroupWidget() override;

    static std::shared_ptr<ZVButtonGroupWidget> create(const ZVAttributes& attributes, ZVMetalViewRenderer* renderer, WipRef wip);
    // The layout element factory.
    static std::shared_ptr<ZVWidget> createElement(const ZVAttributes& attributes, ZVMetalViewRenderer* renderer, WipRef wip);
    void initWithXMLAttributes(const ZVAttributes& attributes, ZVMetalViewRenderer* renderer) override;

    // A button group item becomes the next button; other children are added as usual.
    void addSubWidget(const std::shared_ptr<ZVWidget>& child) override;
    const std::vector<std::shared_ptr<ZVButtonGroupItemWidget>>& buttonGroupItems() const { return buttonGroupItems_; }
    std::shared_ptr<ZVButtonGroupItemWidget> selectedItem() const { return selectedItem_.lock(); }
    // Range 0..max(n-1, 1) and the default's position rounded to a button.
    void updateRatio();
    void selectButton(const std::shared_ptr<ZVButtonGroupItemWidget>& item);
    // Selects the button of the current value.
    void updateSelectedItem();

    // Value model: value = minimum + ratio x (maximum - minimum).
    double ratioValue() const { return ratioValue_; }
    double value() override;
    double normalizedValue() override;
    // A value from the engine (or a chosen button): selects its button and tells the delegate
    // (action, then value changed) unless the position is unchanged.
    void setValue(double v) override;
    // The undo and redo target: sets the value, tells the delegate and registers the way back.
    void internalSetValue(float v);
    double defaultValue() const { return defaultValue_; }
    void setDefaultValue(double v);
    double minimumValue() const { return minimumValue_; }
    void setMinimumValue(double v);
    double maximumValue() const { return maximumValue_; }
    void setMaximumValue(double v);
    // The index of the button that stands for the current value.
    size_t selectedIndex() const;

    // Choosing a button (ZVButtonGroupItemWidgetDelegate). The pan answers true.
    void tapGesture(platform::ui::GestureRecognizer& recognizer) override;
    bool panGesture(platform::ui::PanGestureRecognizer& recognizer, bool isScrollWheel) override;
    void stopMomentum() override {}
    // The same from the gesture's location in the Metal view.
    void chooseButtonAt(CGPoint viewLocation, bool isPan);

    // Hides or shows the buttons, the label, the badge, the glow bar and the group.
    void setHidden(bool hidden) override;

    // Badge and label.
    const std::shared_ptr<ZVMidiLearnWidget>& midiLearn() const { return midiLearn_; }
    void showMidiLearn();
    void hideMidiLearn();
    std::shared_ptr<ZVTextWidget> label() const { return label_.lock(); }
    const std::string& textStyle() const { return textStyle_; }
    std::shared_ptr<ZVButtonGlowWidget> glow() const { return glow_.lock(); }
    const std::vector<std::string>& valueArray() const { return valueArray_; }
    bool needsUpdate() const { return needsUpdate_; }
    // Places the glow bar under the selected button.
    void updateGlowFrame();

    // Tooltips.
    const std::string& tooltipTexts() const { return tooltipTexts_; }
    // Empty clears the list.
    void setTooltipTexts(const std::string& texts);
    const std::vector<std::string>& tooltipTextsArray() const { return tooltipTextsArray_; }
    std::string tooltipLegend() override;
    std::string tooltipValue() override;

    // Kept for owners; the group does nothing with them.
    ZVColor foregroundColor() const { return foregroundColor_; }
    void setForegroundColor(const ZVColor& c) { foregroundColor_ = c; }
    bool displaced() const { return displaced_; }
    void setDisplaced(bool v) { displaced_ = v; }
    bool expanded() const { return expanded_; }
    void setExpanded(bool v) { expanded_ = v; }
    bool temporary() const { return temporary_; }
    void setTemporary(bool v) { temporary_ = v; }
    bool stateful() const { return stateful_; }
    void setStateful(bool v) { stateful_ = v; }
    bool swipe() const { return swipe_; }
    void setSwipe(bool v) { swipe_ = v; }

    std::shared_ptr<ZVButtonGroupWidgetDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<ZVButtonGroupWidgetDelegate> d) { delegate_ = std::move(d); }

    // ZVWidget.
    void configure(ZVMetalViewRenderer* renderer) override;
    void framesUpdated() override;
    void refreshBeforeRender(uint64_t frameIndex) override;

private:
    // The ratio of a value in the current range, in single precision, clamped; 0 for an empty range.
    double ratioOfValue(double v) const;
    CGPoint locationInMetalView(const platform::ui::GestureRecognizer& recognizer) const;
    // The value button i stands for.
    float valueOfButton(size_t i) const;
    void registerUndo(float value);

    std::vector<std::shared_ptr<ZVButtonGroupItemWidget>> buttonGroupItems_;
    double defaultValue_ = 0;
    double minimumValue_ = double(0.1f);
    double maximumValue_ = 1;
    std::vector<std::string> valueArray_;
    std::string tooltipTexts_;
    std::string tooltipLegend_;
    std::weak_ptr<ZVTextWidget> label_;
    std::string textStyle_;
    std::weak_ptr<ZVButtonGlowWidget> glow_;
    double ratioValue_ = 0;
    std::shared_ptr<ZVMidiLearnWidget> midiLearn_;
    bool needsUpdate_ = true;
    std::weak_ptr<ZVButtonGroupItemWidget> selectedItem_;
    std::weak_ptr<ZVButtonGroupWidgetDelegate> delegate_;
    std::vector<std::string> tooltipTextsArray_;
    ZVColor foregroundColor_{};
    bool displaced_ = false, expanded_ = false, temporary_ = false, stateful_ = false, swipe_ = false;
};
