// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// One tab of a toolbar (layout element `ToolbarItem`): an image widget that forwards its taps to
// the toolbar holding it and shows whether it is the selected tab, either by swapping its sprite
// (an image-name pattern filled with an "unselected;selected" pair) or, with a vector face, by
// switching its label's text style or dimming the label.
//
// Main thread only.

#include <memory>
#include <string>
#include <vector>

#include "ZVImageWidget.h"

namespace platform::ui {
class GestureRecognizer;
}

// Where a gesture is, in layout units of the widget's renderer: its window location made relative
// to the Metal view, then converted with the view's zoom and scroll.
CGPoint zvGestureLocationInContent(const ZVWidget& widget, const platform::ui::GestureRecognizer& recognizer);

// The toolbar that holds the item.
class ZVToolbarItemWidgetDelegate {
public:
    virtual ~ZVToolbarItemWidgetDelegate() = default;
    virtual void tapGesture(platform::ui::GestureRecognizer& recognizer) = 0;
};

class ZVToolbarItemWidget : public ZVImageWidget {
public:
    using ZVImageWidget::ZVImageWidget;

    // From a layout element; none when the image widget refuses the element (a vector face on a
    // renderer without device).
    static std::shared_ptr<ZVToolbarItemWidget> create(const ZVAttributes& attributes, ZVMetalViewRenderer* renderer, WipRef wip);
    void initWithXMLAttributes(const ZVAttributes& attributes, ZVMetalViewRenderer* renderer) override;

    // Picks the sprite of the current look, then loads it.
    void configure(ZVMetalViewRenderer* renderer) override;
    // Hands the tap to the toolbar, which decides which item it hit.
    void tapGesture(platform::ui::GestureRecognizer& recognizer);
    // Shows the item as the selected tab or not.
    virtual void selected(bool flag);
    bool isSelected() const { return selected_; }

    std::shared_ptr<ZVToolbarItemWidgetDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<ZVToolbarItemWidgetDelegate> d) { delegate_ = std::move(d); }
    // Kept for the owner of the layout; the toolbar does not use it.
    const std::string& associatedWidget() const { return associatedWidget_; }
    void setAssociatedWidget(const std::string& name) { associatedWidget_ = name; }
    // Kept for the owner; the toolbar hit-tests the touch frame instead.
    CGRect touchRect() const { return touchRect_; }
    void setTouchRect(const CGRect& r) { touchRect_ = r; }
    const std::string& imagePatternName() const { return imagePatternName_; }
    void setImagePatternName(const std::string& pattern) { imagePatternName_ = pattern; }
    bool toggleSelection() const { return toggleSelection_; }
    void setToggleSelection(bool v) { toggleSelection_ = v; }
    const std::vector<std::string>& valueArray() const { return valueArray_; }
    const std::string& toggleOffTextStyle() const { return toggleOffTextStyle_; }
    const std::string& toggleOnTextStyle() const { return toggleOnTextStyle_; }

private:
    // The sprite of a look: the pattern filled with the unselected or selected entry. A pattern
    // needs both entries; with fewer the layout's own image name stays.
    void applyPattern(bool flag);

    bool selected_ = false;
    std::string associatedWidget_;
    bool toggleSelection_ = false;
    std::string imagePatternName_;
    std::vector<std::string> valueArray_;
    std::string toggleOffTextStyle_;
    std::string toggleOnTextStyle_;
    std::weak_ptr<ZVToolbarItemWidgetDelegate> delegate_;
    CGRect touchRect_{};
};
