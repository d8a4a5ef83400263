// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The soft halo (glow mode) or drop shadow (shadow mode) around a vector-style knob or switch:
// one quad drawn with the glow pipeline. Not a layout element: its owner creates it, inserts it as
// its first child and keeps it weakly. Its look changes only when the owner sets offset and width
// or when a frame or lock change rebuilds its buffers.

#include <array>
#include <memory>
#include <string>

#include "ZVBufferPools.h"
#include "ZVWidget.h"

class ZVButtonGlowWidget : public ZVWidget {
public:
    using ZVWidget::ZVWidget;
    ~ZVButtonGlowWidget() override;

    // From `vectorStyle` and the common attributes. None when a vector style is given and the
    // renderer has no device.
    static std::shared_ptr<ZVButtonGlowWidget> create(const ZVAttributes& attributes, ZVMetalViewRenderer* renderer, WipRef wip);
    void initWithXMLAttributes(const ZVAttributes& attributes, ZVMetalViewRenderer* renderer) override;
    // True when initWithXMLAttributes refused the widget.

    bool isVector() const { return isVector_; }
    const std::string& vectorStyle() const { return vectorStyle_; }
    bool shadow() const { return shadow_; }
    void setShadow(bool s) { shadow_ = s; }
    float outline() const { return outline_; }
    void setOutline(float o) { outline_ = o; }
    float offset() const { return offset_; }
    float offsetWidth() const { return offsetWidth_; }
    // Writes both values into the uniforms of both frame indices at once.
    void setOffset(float offset, float width);

    void setLocked(bool v) override;
    void framesUpdated() override;
    void configure(ZVMetalViewRenderer* renderer) override;
    void refreshBeforeRender(uint64_t frameIndex) override;
    void render(uint64_t frameIndex, platform::gpu::RenderCommandEncoder* encoder, const CGRect& viewFrame) override;
    void refreshBuffers() override;
    void updateBuffers(uint64_t frameIndex);

    const std::shared_ptr<ZVPooledMTLBuffer>& vertexEntry() const { return buffer_; }
    const std::shared_ptr<ZVPooledMTLBuffer>& uniformsEntry() const { return uniforms_; }
    bool needsRefresh(uint64_t frameIndex) const { return frameIndex < 2 && refreshBuffer_[frameIndex]; }

private:
    bool isVector_ = false;
    std::string vectorStyle_;
    bool shadow_ = false;
    float outline_ = 0;
    float offset_ = 0, offsetWidth_ = 0;
    std::shared_ptr<ZVPooledMTLBuffer> buffer_;
    std::shared_ptr<ZVPooledMTLBuffer> uniforms_;
    std::array<std::shared_ptr<platform::gpu::Buffer>, 2> shaderBuffer_;
    std::array<bool, 2> refreshBuffer_{false, false};
};
