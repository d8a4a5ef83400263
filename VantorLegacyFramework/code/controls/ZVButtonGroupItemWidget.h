// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// One button of a button group, or one entry of a combo box (layout element `ButtonGroupItem`):
// an image widget that takes taps and pans and hands them to its owner, and shows whether it is
// the selected one. A vector-styled item lights its face while selected; a sprite item is shown
// only while selected. Vector styles with a drop shadow get a shadow child of their own, and an
// `icon` attribute asks for a vector icon child (which cannot be made without a vector-style
// provider, so such items have none here).
//
// Main thread only.

#include <memory>
#include <string>

#include "ZVImageWidget.h"

namespace platform::ui {
class GestureRecognizer;
class PanGestureRecognizer;
}  // namespace platform::ui
class ZVButtonGlowWidget;
class ZVVertexPathWidget;

// The owner of items (a button group or a combo box): the item forwards its gestures to it.
class ZVButtonGroupItemWidgetDelegate {
public:
    virtual ~ZVButtonGroupItemWidgetDelegate() = default;
    virtual void tapGesture(platform::ui::GestureRecognizer& recognizer) = 0;
    // True when the owner used the movement; `isScrollWheel` when it comes from a scroll wheel.
    virtual bool panGesture(platform::ui::PanGestureRecognizer& recognizer, bool isScrollWheel) = 0;
    virtual void stopMomentum() = 0;
};

class ZVButtonGroupItemWidget : public ZVImageWidget {
public:
    using ZVImageWidget::ZVImageWidget;

    // From a layout element; none when the element asks for a vector style and the renderer has
    // no device.
    static std::shared_ptr<ZVButtonGroupItemWidget> create(const ZVAttributes& attributes, ZVMetalViewRenderer* renderer, WipRef wip);
    // The layout element factory.
    static std::shared_ptr<ZVWidget> createElement(const ZVAttributes& attributes, ZVMetalViewRenderer* renderer, WipRef wip);
    void initWithXMLAttributes(const ZVAttributes& attributes, ZVMetalViewRenderer* renderer) override;

    bool selected() const { return selected_; }
    void setSelected(bool selected);

    // The icon child, when one could be made.
    std::shared_ptr<ZVVertexPathWidget> icon() const { return icon_.lock(); }
    // The item's own shadow (shadowed vector styles); the image widget's shadow, when it makes
    // one as well, stays ZVImageWidget::glow().
    std::shared_ptr<ZVButtonGlowWidget> glow() const { return glow_.lock(); }

    std::shared_ptr<ZVButtonGroupItemWidgetDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<ZVButtonGroupItemWidgetDelegate> d) { delegate_ = std::move(d); }

    // Kept for the owner; the item itself does not use it.
    CGRect touchRect() const { return touchRect_; }
    void setTouchRect(const CGRect& r) { touchRect_ = r; }

    // Gestures, handed to the delegate (a pan without delegate is not used).
    void tapGesture(platform::ui::GestureRecognizer& recognizer);
    bool panGesture(platform::ui::PanGestureRecognizer& recognizer, bool isScrollWheel);
    void stopMomentum();

    // Puts the icon as a square of the item's height over its top right corner.
    void updateIconFrame();

    // ZVWidget.
    void framesUpdated() override;

private:
    bool selected_ = false;
    std::weak_ptr<ZVVertexPathWidget> icon_;
    std::weak_ptr<ZVButtonGlowWidget> glow_;
    std::weak_ptr<ZVButtonGroupItemWidgetDelegate> delegate_;
    CGRect touchRect_{};
};
