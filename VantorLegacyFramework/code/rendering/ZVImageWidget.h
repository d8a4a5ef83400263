// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// One named atlas sprite stretched to the widget's frame (layout element `Image`), the base of
// the toolbar items, tempo field, combo box and button-group items, and the building block other
// widgets make in code for key sprites, cable ends and arrows. It can pulse (fade out and back in
// once a second). In vector-style mode it shows a text label and, for four styles, a drop shadow
// instead of a sprite.

#include <array>
#include <memory>
#include <string>

#include "ZVBufferPools.h"
#include "ZVWidget.h"

class ZVTexturedRect;
class ZVButtonGlowWidget;

class ZVImageWidget : public ZVWidget {
public:
    using ZVWidget::ZVWidget;
    ~ZVImageWidget() override;

    // From a layout element; none when the element asks for vector mode and the renderer has no
    // device.
    static std::shared_ptr<ZVImageWidget> create(const ZVAttributes& attributes, ZVMetalViewRenderer* renderer, WipRef wip);
    // Made by code: sprite mode, empty image name, no quad until configure.
    static std::shared_ptr<ZVImageWidget> createWithFrame(const CGRect& frame, WipRef wip);
    void initWithXMLAttributes(const ZVAttributes& attributes, ZVMetalViewRenderer* renderer) override;
    // Code-built set-up (subclasses made by code call it after construction).
    void initWithFrame(const CGRect& frame);
    // True when initWithXMLAttributes refused the widget (vector mode without a device).

    // Sprite.
    const std::string& imageName() const { return imageName_; }
    void setImageName(const std::string& name);
    CGRect textureFrame() const;
    void setTextureFrame(const CGRect& frame);
    CGRect originalFrame() const;
    void setOriginalFrame(const CGRect& frame);
    CGRect declaredTextureFrame() const { return declaredTextureFrame_; }
    CGRect declaredOriginalFrame() const { return declaredOriginalFrame_; }
    bool rotated() const { return rotated_; }
    void setRotated(bool r);
    const std::shared_ptr<ZVTexturedRect>& texturedRect() const { return texturedRect_; }
    // Gives the quad its depth again after the widget moved to another parent.
    void refreshConfigure();

    double textureOffsetX() const { return textureOffsetX_; }
    double textureOffsetY() const { return textureOffsetY_; }
    double textureOffsetWidth() const { return textureOffsetWidth_; }
    double textureOffsetHeight() const { return textureOffsetHeight_; }
    void setTextureOffsetX(double v) { textureOffsetX_ = v; }
    void setTextureOffsetY(double v) { textureOffsetY_ = v; }
    void setTextureOffsetWidth(double v) { textureOffsetWidth_ = v; }
    void setTextureOffsetHeight(double v) { textureOffsetHeight_ = v; }

    // Pulse and flags.
    bool pulsate() const { return pulsate_; }
    void setPulsate(bool p) { pulsate_ = p; }
    float pulseAlpha() const { return pulseAlpha_; }
    void setPulseAlpha(float a) { pulseAlpha_ = a; }
    double pulseDirection() const { return pulseDirection_; }
    bool animate() const { return animate_; }
    void setAnimate(bool a) { animate_ = a; }
    bool canHighlight() const { return canHighlight_; }
    void setCanHighlight(bool c) { canHighlight_ = c; }

    // Vector mode.
    bool isVector() const { return isVector_; }
    void setIsVector(bool v) { isVector_ = v; }
    const std::string& vectorStyle() const { return vectorStyle_; }
    void setVectorStyle(const std::string& style);
    const std::string& textStyle() const { return textStyle_; }
    void setTextStyle(const std::string& style);
    // The label child (made through the registered `Text` element), or none.
    std::shared_ptr<ZVWidget> textWidget() const { return label_.lock(); }
    std::shared_ptr<ZVButtonGlowWidget> glow() const { return glow_.lock(); }
    double labelOffsetX() const { return labelOffsetX_; }
    double labelOffsetY() const { return labelOffsetY_; }
    const std::shared_ptr<ZVPooledMTLBuffer>& vertexEntry() const { return buffer_; }
    const std::shared_ptr<ZVPooledMTLBuffer>& uniformsEntry() const { return uniforms_; }
    bool needsRefresh(uint64_t frameIndex) const { return frameIndex < 2 && refreshBuffer_[frameIndex]; }
    void updateBuffers(uint64_t frameIndex);

    // ZVWidget.
    void configure(ZVMetalViewRenderer* renderer) override;
    void framesUpdated() override;
    void refreshBeforeRender(uint64_t frameIndex) override;
    void render(uint64_t frameIndex, platform::gpu::RenderCommandEncoder* encoder, const CGRect& viewFrame) override;
    void refreshBuffers() override;
    void setZPosition(float z) override;
    void setAlpha(float a) override;
    void setLocked(bool v) override;

private:
    void applyTextureOffsets();

    std::shared_ptr<ZVTexturedRect> texturedRect_;
    std::weak_ptr<ZVWidget> label_;
    double labelOffsetX_ = 0, labelOffsetY_ = 0;
    double pulseDirection_ = 1;
    std::weak_ptr<ZVButtonGlowWidget> glow_;
    bool isVector_ = false;
    std::shared_ptr<ZVPooledMTLBuffer> buffer_;
    std::array<std::shared_ptr<platform::gpu::Buffer>, 2> shaderBuffer_;
    std::shared_ptr<ZVPooledMTLBuffer> uniforms_;
    std::array<bool, 2> refreshBuffer_{false, false};
    std::array<bool, 2> prevAnimate_{false, false};
    bool rotated_ = false;
    bool pulsate_ = false;
    bool animate_ = false;
    bool canHighlight_ = false;
    float pulseAlpha_ = 0;
    std::string imageName_;
    std::string textStyle_;
    std::string vectorStyle_;
    double textureOffsetX_ = 0, textureOffsetY_ = 0, textureOffsetWidth_ = 0, textureOffsetHeight_ = 0;
    CGRect declaredTextureFrame_{}, declaredOriginalFrame_{};
};
