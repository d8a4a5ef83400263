// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A drop-down list drawn in a layout (element `ComboBox`). Closed, it shows the selected entry over
// its own face, with an optional icon at its right edge. A tap opens it: the entries are laid out
// below it in one column (scrolling, with clip masks, a scroll bar and momentum, when they do not
// fit above the bottom of the layout) or in a grid of three columns; a tap on an entry chooses it
// and closes the list. Each choosing tap is one undo step, and every tap is reported to the
// delegate. The entries are the list named by the "comboValues" attribute in the framework's
// "ComboBoxValues" property list; each is a button-group item whose delegate is the box.
//
// The open column needs the height of the layout's root area: the screen's getRootWidgetSize when
// it gives one, else the frame of the root widget the box belongs to.
//
// Main thread only.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ZVButtonGroupItemWidget.h"
#include "ZVImageWidget.h"
#include "ui/gestures/GestureRecognizer.h"

namespace platform::ui {
class PanGestureRecognizer;
}
class ZVComboBoxWidget;
class ZVFixedColorWidget;
class ZVScrollbarWidget;
class ZVVertexPathWidget;

class ZVComboBoxWidgetDelegate {
public:
    virtual ~ZVComboBoxWidgetDelegate() = default;
    // After every tap on the box or its list (opening ones included), and after each undo or redo.
    virtual void comboBoxHasChanged(ZVComboBoxWidget& box) = 0;
};

class ZVComboBoxWidget : public ZVImageWidget, public ZVButtonGroupItemWidgetDelegate {
public:
    using ZVImageWidget::ZVImageWidget;
    ~ZVComboBoxWidget() override;

    // From a layout element; none when the image-widget part cannot be made (vector mode without
    // a GPU device).
    static std::shared_ptr<ZVComboBoxWidget> create(const ZVAttributes& attributes, ZVMetalViewRenderer* renderer, WipRef wip);
    void initWithXMLAttributes(const ZVAttributes& attributes, ZVMetalViewRenderer* renderer) override;

    // The entries of the list `key` of the "ComboBoxValues" resource, in order; none when the
    // resource is missing or unreadable, or has no array under that key. Items that are not text
    // are left out.
    static std::optional<std::vector<std::string>> valuesForKey(const std::string& key);

    // Entries.
    const std::string& comboValStr() const { return comboValStr_; }
    const std::vector<std::string>& values() const { return values_; }
    // The entry widget of index k; none when out of range or when it could not be made.
    std::shared_ptr<ZVButtonGroupItemWidget> item(size_t k) const;
    size_t itemCount() const { return boxItems_.size(); }
    int selectedItem() const { return selectedItem_; }
    // False (nothing changes) for an index outside the list; else the entry is shown in place of
    // the previous one, `value` becomes the index and the box counts as closed (no new layout).
    bool selectItem(int index);
    // selectItem with the first entry whose text equals `text`; false when none does.
    bool selectItemWithText(const std::string& text);
    // The selected entry's text; empty when the selection lies outside the list.
    std::string getSelectedItemText() const;

    // The open list.
    bool opened() const { return opened_; }
    bool grid() const { return grid_; }
    bool scroll() const { return scroll_; }
    double yOffset() const { return yOffset_; }
    double yHeight() const { return yHeight_; }
    double tmpOffset() const { return tmpOffset_; }
    CGPoint momentum() const { return momentum_; }
    // Places everything for the current state, open or closed.
    void layoutComboBox();
    void close();
    void updateIconFrame();
    void updateMarkIconFrame();
    void updateScrollBar();
    // Marks the special entry selected and shows or hides it (nothing without one).
    void setSpecialValueHidden(bool hidden);

    // Entry gestures (the items forward theirs here).
    void tapGesture(platform::ui::GestureRecognizer& recognizer) override;
    bool panGesture(platform::ui::PanGestureRecognizer& recognizer, bool isScrollWheel) override;
    void stopMomentum() override { momentum_ = CGPoint{0, 0}; }
    // The same with the gesture's facts, in the Metal view's points: a tap there, and a drag's
    // state, location and velocity (points per second). The pan always answers true.
    void tapAt(CGPoint viewLocation);
    bool panAt(platform::ui::GestureState state, CGPoint viewLocation, CGPoint velocity, bool isScrollWheel);

    // Values. setValue (from the engine) keeps the value as given and shows the entry of its whole
    // part when that lies in the list.
    double value() override { return value_; }
    void setValue(double v) override;
    // The undo and redo target: selects the entry of `v`, reports, and records its own reverse.
    void internalSetValue(float v);
    double defaultValue() const { return defaultValue_; }
    void setDefaultValue(double v) { defaultValue_ = v; }
    double minimumValue() const { return minimumValue_; }
    void setMinimumValue(double v) { minimumValue_ = v; }
    double maximumValue() const { return maximumValue_; }
    void setMaximumValue(double v) { maximumValue_ = v; }

    std::shared_ptr<ZVComboBoxWidgetDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(const std::shared_ptr<ZVComboBoxWidgetDelegate>& d) { delegate_ = d; }
    CGRect touchRect() const { return touchRect_; }
    void setTouchRect(const CGRect& r) { touchRect_ = r; }

    // Children (none when not made).
    std::shared_ptr<ZVImageWidget> clipTop() const { return clipTop_.lock(); }
    std::shared_ptr<ZVImageWidget> clipBottom() const { return clipBottom_.lock(); }
    std::shared_ptr<ZVImageWidget> itemBg() const { return itemBg_.lock(); }
    std::shared_ptr<ZVVertexPathWidget> icon() const { return icon_.lock(); }
    std::shared_ptr<ZVFixedColorWidget> markIcon() const { return markIcon_.lock(); }
    std::shared_ptr<ZVButtonGroupItemWidget> specialValue() const { return specialValue_.lock(); }
    std::shared_ptr<ZVScrollbarWidget> verticalScrollbar() const { return verticalScrollbar_.lock(); }

    // ZVWidget.
    void framesUpdated() override;
    void refreshBeforeRender(uint64_t frameIndex) override;
    void setHidden(bool hidden) override;

private:
    // The height of the layout's root area below which the open column must end.
    CGSize rootWidgetSize();
    CGPoint contentPoint(CGPoint viewLocation) const;
    double listHeight();
    // Bounds a scroll step so the first row stays at or above the top and the last at or below
    // the end of the list area.
    double boundedStep(double step);
    // Moves the open list by `dy` and shows what lies in the list area.
    void moveList(double dy);
    void registerUndo(float v, const std::string* name);
    void report();

    double yOffset_ = 0;
    double yHeight_ = 0;
    bool opened_ = false;
    bool grid_ = false;
    std::string comboValStr_;
    std::vector<std::string> values_;
    // One slot per value, empty where an entry could not be made, so indices stay aligned.
    std::vector<std::weak_ptr<ZVButtonGroupItemWidget>> boxItems_;
    std::weak_ptr<ZVImageWidget> clipTop_, clipBottom_;
    std::weak_ptr<ZVImageWidget> itemBg_;
    std::weak_ptr<ZVVertexPathWidget> icon_;
    std::weak_ptr<ZVFixedColorWidget> markIcon_;
    int selectedItem_ = 0;
    std::weak_ptr<ZVButtonGroupItemWidget> specialValue_;
    std::weak_ptr<ZVScrollbarWidget> verticalScrollbar_;
    double value_ = 0, defaultValue_ = 0, minimumValue_ = 0;
    double maximumValue_ = 1;
    bool scroll_ = false;
    double tmpOffset_ = 0;
    CGPoint momentum_{0, 0};
    std::weak_ptr<ZVComboBoxWidgetDelegate> delegate_;
    CGPoint panGestureLastPoint_{0, 0};
    CGRect touchRect_{};
};
