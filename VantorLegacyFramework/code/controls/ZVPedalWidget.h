// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A panel that slides vertically between an expanded position (its layout position) and a
// collapsed one `expandHeight` above it, optionally pushed aside by `displacedWidth`, easing
// toward its target a little each frame and carrying its children along. A tap toggles it; a
// vertical drag follows the finger and, past 20 points, snaps it open (down) or closed (up). The
// hosting screen forwards its tap and pan recognizers to tapGesture and panGesture.
//
// Main thread only.

#include <memory>
#include <string>

#include "ZVWidget.h"

namespace platform::ui {
class GestureRecognizer;
class PanGestureRecognizer;
}  // namespace platform::ui
class ZVTexturedRect;
class ZVPedalWidget;

class ZVPedalWidgetDelegate {
public:
    virtual ~ZVPedalWidgetDelegate() = default;
    // The user toggled the pedal.
    virtual void pedalWidgetChanged(ZVPedalWidget& pedal) = 0;
    // It collapsed, or settled collapsed.
    virtual void pedalWidgetCollapsed(ZVPedalWidget& pedal) = 0;
};

class ZVPedalWidget : public ZVWidget {
public:
    // Drag distance that decides the pedal's state.
    static constexpr double kSnapDistance = 20;

    using ZVWidget::ZVWidget;
    ~ZVPedalWidget() override;

    // From a layout element ("Pedal").
    static std::shared_ptr<ZVPedalWidget> create(const ZVAttributes& attributes, ZVMetalViewRenderer* renderer, WipRef wip);
    void initWithXMLAttributes(const ZVAttributes& attributes, ZVMetalViewRenderer* renderer) override;

    void setExpanded(bool expanded);
    void setExpanded(bool expanded, bool animated);
    void tapGesture(platform::ui::GestureRecognizer& recognizer);
    // True when the drag decided the state (and ended the drag).
    bool panGesture(platform::ui::PanGestureRecognizer& recognizer);
    void updateBgImage(bool expanded);

    // ZVWidget.
    void configure(ZVMetalViewRenderer* renderer) override;
    void framesUpdated() override;
    void refreshBeforeRender(uint64_t frameIndex) override;
    void render(uint64_t frameIndex, platform::gpu::RenderCommandEncoder* encoder, const CGRect& viewFrame) override;

    int64_t effectId() const { return effectId_; }
    void setEffectId(int64_t id) { effectId_ = id; }
    bool expanded() const { return expanded_; }
    bool collapsed() const { return collapsed_; }
    void setCollapsed(bool v) { collapsed_ = v; }
    bool displaced() const { return displaced_; }
    void setDisplaced(bool v) { displaced_ = v; }
    double displacedWidth() const { return displacedWidth_; }
    void setDisplacedWidth(double v) { displacedWidth_ = v; }
    double expandHeight() const { return expandHeight_; }
    double targetY() const { return targetY_; }
    double startX() const { return startX_; }
    bool panGestureStarted() const { return panGestureStarted_; }
    const std::string& imagePatternName() const { return imagePatternName_; }
    const std::shared_ptr<ZVTexturedRect>& texturedRect() const { return texturedRect_; }
    std::shared_ptr<ZVPedalWidgetDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(const std::shared_ptr<ZVPedalWidgetDelegate>& d) { delegate_ = d; }

private:
    void ease();
    std::string spriteName(bool expanded) const;

    double expandHeight_ = 0, displacedWidth_ = 0;
    bool expanded_ = true, collapsed_ = true, displaced_ = false;
    double targetY_ = 0, startX_ = 0, panGestureStartY_ = 0;
    bool panGestureStarted_ = false;
    std::string imagePatternName_;
    std::shared_ptr<ZVTexturedRect> texturedRect_;
    int64_t effectId_ = 0;
    std::weak_ptr<ZVPedalWidgetDelegate> delegate_;
};
