// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The strip above a keyboard that scrolls and zooms it (layout element "KeyboardScroller"). The
// thumb's position along the track is the keyboard offset, its width the key width (a wider
// thumb shows more, narrower keys). Dragging the thumb scrolls; on a scale keyboard dragging an
// end of the thumb zooms; a tap beside the thumb scrolls by an octave. Changes reach the engine
// as parameter values and the patch is saved once a gesture ends. Main thread only.

#include <memory>
#include <string>

#include "ZVTexturedRect.h"
#include "ZVWidget.h"
#include "ui/gestures/GestureRecognizer.h"

class Vizer;
class ZVKeyboardWidget;
class ZVMetalView;

class ZVKeyboardScrollerWidget : public ZVWidget {
public:
    enum class DragMode { none = -1, move = 0, leftEnd = 1, rightEnd = 2 };
    static constexpr double kMinThumbWidth = 180, kMaxThumbWidth = 300;

    using ZVWidget::ZVWidget;
    static std::shared_ptr<ZVKeyboardScrollerWidget> create(const ZVAttributes& attributes, ZVMetalViewRenderer* renderer, WipRef wip);
    void initWithXMLAttributes(const ZVAttributes& attributes, ZVMetalViewRenderer* renderer) override;

    // The keyboard offset the thumb stands for (0 without a keyboard).
    double value() override;
    void setValue(double offset) override;
    // The white-key width the thumb width stands for (0 without a keyboard).
    double keyWidth();
    void setKeyWidth(double width);
    double thumbPosition() const { return thumbPosition_; }
    void setThumbPosition(double p);
    double thumbWidth() const { return thumbWidth_; }
    void setThumbWidth(double t);
    std::shared_ptr<ZVKeyboardWidget> linkedKeyboard() const { return linkedKeyboard_.lock(); }
    void setLinkedKeyboard(const std::shared_ptr<ZVKeyboardWidget>& keyboard);
    const std::string& linkedTo() const { return linkedTo_; }
    void setLinkedTo(const std::string& name) { linkedTo_ = name; }
    DragMode dragMode() const { return dragMode_; }
    // Content coordinates of gestures go through this view when set.
    void setMetalView(const std::shared_ptr<ZVMetalView>& view) { metalView_ = view; }

    // Gesture handlers (the controller strip calls them for touches on the scroller). The
    // recognizer forms read the first touch's x; the others take the state and x directly.
    bool panGesture(platform::ui::GestureRecognizer& pan);
    bool panGesture(platform::ui::GestureState state, double x);
    void tapGesture(platform::ui::GestureRecognizer& tap);
    void tapGesture(double x);

    // Drawn pieces (for tests): none when their image is unknown.
    const std::shared_ptr<ZVTexturedRect>& leftThumb() const { return leftThumb_; }
    const std::shared_ptr<ZVTexturedRect>& rightThumb() const { return rightThumb_; }
    const std::shared_ptr<ZVTexturedRect>& middleThumb() const { return middleThumb_; }
    void updatePositions();

    // ZVWidget.
    void framesUpdated() override;
    void setAlpha(float a) override;
    void configure(ZVMetalViewRenderer* renderer) override;
    void refreshBeforeRender(uint64_t frameIndex) override;
    void render(uint64_t frameIndex, platform::gpu::RenderCommandEncoder* encoder, const CGRect& viewFrame) override;

protected:
    // Engine side: a parameter value and saving the current patch (a seam for tests).
    virtual void reportValue(int64_t tag, double value);
    virtual void savePatch();

private:
    Vizer* vizer() const;
    double contentX(platform::ui::GestureRecognizer& g, bool anyLocation) const;
    bool plexaKeyboard() const;

    double thumbPosition_ = 0.5;
    double thumbWidth_ = kMinThumbWidth;
    std::weak_ptr<ZVKeyboardWidget> linkedKeyboard_;
    std::weak_ptr<ZVMetalView> metalView_;
    std::string linkedTo_;
    std::string thumbImage_, thumbShineImage_, middleLeftImage_, middleImage_, middleRightImage_;
    double designedHeight_ = 0, thumbOffset_ = 0, thumbExtend_ = 0;
    double thumbTouchOutsetInside_ = 0, thumbTouchOutsetOutside_ = 0;
    bool autoThumbWidth_ = false;
    CGSize thumbSize_{}, shineThumbSize_{}, middleLeftSize_{}, middleSize_{}, middleRightSize_{};
    std::shared_ptr<ZVTexturedRect> leftThumb_, rightThumb_, leftMiddleThumb_, middleThumb_, rightMiddleThumb_;
    std::shared_ptr<ZVTexturedRect> leftShineThumb_, rightShineThumb_;
    bool needsUpdate_ = true;
    double panStartPosition_ = 0, panStartThumbPosition_ = 0, panStartThumbWidth_ = 0;
    // Each scroller has its own drag: two scrollers dragged at once do not share a mode.
    DragMode dragMode_ = DragMode::none;
};
