// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A numeric field for a view hierarchy (not a layout widget): the value with two decimals and an
// optional unit over a bar that fills in proportion to the value within its range. Dragging
// sideways steps the value in whole units, tenths or hundredths, chosen by how far the finger has
// moved up or down; the field can also be typed into. Changes are reported to a weak delegate and
// each drag records one undo step on the screen's undo manager.
//
// Main thread only, except updateValue, which any thread may call.

#include <memory>
#include <optional>
#include <string>

#include "ZVValueChangeType.h"
#include "ui/gestures/Geometry.h"
#include "ui/views/TextField.h"
#include "ui/views/ViewNode.h"

namespace platform::ui {
class PanGestureRecognizer;
}
class ZVUIIntegrationProtocol;
class ZVWidgetIntegrationProtocol;
class ZVValueRangeWidget;

class ZVValueRangeWidgetDelegate {
public:
    virtual ~ZVValueRangeWidgetDelegate() = default;
    // The value a drag starts from; none when the delegate does not give one.
    virtual std::optional<float> valueRangeWidgetGetValue(ZVValueRangeWidget&) { return std::nullopt; }
    virtual void valueRangeWidgetChanged(ZVValueRangeWidget&, ZVValueChangeType) {}
};

class ZVValueRangeWidget : public platform::ui::ViewNode,
                           public platform::ui::TextFieldDelegate,
                           public std::enable_shared_from_this<ZVValueRangeWidget> {
public:
    // The colour of the bar.
    static constexpr platform::ui::Color kProgressColour{44 / 255.0, 44 / 255.0, 43 / 255.0, 1.0};

    // A built widget (text field, bar and pan recognizer in place) with the given frame.
    static std::shared_ptr<ZVValueRangeWidget> create(platform::ui::Rect frame);
    ~ZVValueRangeWidget() override;

    // Clamps into the range and reports the change; does not redraw.
    void setValue(float x, ZVValueChangeType type);
    // A value from elsewhere, from any thread: stored clamped (on the main thread; at once when
    // called there) and shown once the main queue runs. No report.
    void updateValue(float x);
    // The undo target: records its own reverse, stores the value as given and redraws. No report.
    void internalSetValue(float x);
    float getValue() const { return value_; }

    void setMinValue(float v);
    void setMaxValue(float v);
    float minValue() const { return minValue_; }
    float maxValue() const { return maxValue_; }

    void setTextOriginalFont(const platform::ui::Font& font);
    void setTextFontSizeMax(double size) { originalFontSizeMax_ = size; }
    void setTextColor(platform::ui::Color colour);
    void setProgressColor(platform::ui::Color colour);
    void setTextSuffix(const std::string& suffix);
    void setActionName(const std::string& name) { actionName_ = name; }
    void setEditable(bool editable) { editable_ = editable; }

    // The widget's frame; the field and the bar's full extent take its size.
    void updateFrame(platform::ui::Rect frame);
    // Shows a number ("%3.2f" and the suffix) without attributes.
    void updateTextField(float x);
    // Fills the bar up to x.
    void updateProgress(double x);
    void layoutSubviews() override;

    // The drag, from the widget's own pan recognizer.
    void handlePanGesture(platform::ui::PanGestureRecognizer& recognizer);

    // Text field delegate.
    bool textFieldShouldBeginEditing(platform::ui::TextField& field) override;
    bool textFieldShouldChangeCharactersInRange(platform::ui::TextField& field, platform::ui::TextRange range,
                                                const std::string& replacement) override;
    bool textFieldShouldReturn(platform::ui::TextField& field) override;
    void textFieldDidEndEditing(platform::ui::TextField& field) override;

    float startingValue() const { return startingValue_; }
    float runningValue() const { return runningValue_; }
    double posXLastUpdate() const { return posXLastUpdate_; }
    bool panActive() const { return panActive_; }
    bool editable() const { return editable_; }
    const std::string& suffix() const { return suffix_; }
    const std::string& actionName() const { return actionName_; }
    const std::shared_ptr<platform::ui::TextField>& textField() const { return textField_; }
    const std::shared_ptr<platform::ui::ViewNode>& progressView() const { return progressView_; }
    const std::shared_ptr<platform::ui::PanGestureRecognizer>& panRecognizer() const { return pan_; }
    platform::ui::Rect progressRect() const { return progressRect_; }
    const std::optional<platform::ui::Font>& originalFont() const { return originalFont_; }
    double originalFontSizeMax() const { return originalFontSizeMax_; }
    struct EdgeInsets {
        double top = 0, left = 0, bottom = 0, right = 0;
    };
    EdgeInsets insets() const { return insets_; }

    std::shared_ptr<ZVValueRangeWidgetDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(const std::shared_ptr<ZVValueRangeWidgetDelegate>& d) { delegate_ = d; }
    std::shared_ptr<ZVWidgetIntegrationProtocol> wip() const { return wip_.lock(); }
    void setWip(const std::shared_ptr<ZVWidgetIntegrationProtocol>& wip) { wip_ = wip; }
    std::shared_ptr<ZVUIIntegrationProtocol> uip() const { return uip_.lock(); }
    void setUip(const std::shared_ptr<ZVUIIntegrationProtocol>& uip) { uip_ = uip; }

    explicit ZVValueRangeWidget(platform::ui::Rect frame);  // use create()

private:
    void build();
    void redraw(float x);
    void registerUndo(float x);

    float value_ = 0.5f;
    float minValue_ = 0, maxValue_ = 1;
    float startingValue_ = 0, runningValue_ = 0;
    double posXLastUpdate_ = 0;
    bool panActive_ = false;
    bool editable_ = true;
    std::string suffix_, actionName_;
    std::shared_ptr<platform::ui::TextField> textField_;
    std::shared_ptr<platform::ui::ViewNode> progressView_;
    std::shared_ptr<platform::ui::PanGestureRecognizer> pan_;
    platform::ui::Rect progressRect_;
    std::optional<platform::ui::Font> originalFont_;
    double originalFontSizeMax_ = 0;
    EdgeInsets insets_;
    std::weak_ptr<ZVValueRangeWidgetDelegate> delegate_;
    std::weak_ptr<ZVWidgetIntegrationProtocol> wip_;
    std::weak_ptr<ZVUIIntegrationProtocol> uip_;
};
