// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A vector icon (layout element `VertexPath`): the triangle vertices the renderer's vector-style
// provider gives for an icon name, fitted into the frame without distortion and filled in the
// colour of its colour state (0 inactive, 1 active, 2 disabled). Without a provider the widget
// cannot be made: the loader skips the element and owners get no icon.

#include <array>
#include <memory>
#include <string>

#include "ZVBufferPools.h"
#include "ZVWidget.h"

class ZVVectorWidgets;

class ZVVertexPathWidget : public ZVWidget {
public:
    using ZVWidget::ZVWidget;
    using Color = std::array<float, 4>;
    ~ZVVertexPathWidget() override;

    // With the renderer's own provider: none without a device or without a provider (always, here).
    static std::shared_ptr<ZVVertexPathWidget> create(const ZVAttributes& attributes, ZVMetalViewRenderer* renderer, WipRef wip);
    // With a given provider (a renderer that supplies one).
    static std::shared_ptr<ZVVertexPathWidget> createWithProvider(const ZVAttributes& attributes, ZVMetalViewRenderer* renderer,
                                                                  WipRef wip, ZVVectorWidgets* provider);

    // Red, green, blue, alpha of a named colour or "#rrggbb"; four zeros for anything else.
    static Color getColorVectorFromString(const std::string& text);

    const std::string& icon() const { return icon_; }
    int64_t iconLength() const { return iconLength_; }
    Color inactiveColor() const { return inactiveColor_; }
    Color activeColor() const { return activeColor_; }
    Color disabledColor() const { return disabledColor_; }
    int colorState() const { return prevColorState_; }
    void setColorState(int state);
    // Copies `count` model vertices (16 bytes each) into both model buffers; at most the icon length.
    void setPath(const void* vertices, int64_t count);
    const std::shared_ptr<platform::gpu::Buffer>& vertexBuffer(uint64_t frameIndex) const { return vertexBuffer_[frameIndex & 1]; }
    const std::shared_ptr<ZVPooledMTLBuffer>& uniformsEntry() const { return uniforms_; }
    bool needsRefresh(uint64_t frameIndex) const { return frameIndex < 2 && refreshBuffer_[frameIndex]; }
    void updateBuffers(uint64_t frameIndex);

    void configure(ZVMetalViewRenderer* renderer) override;
    void framesUpdated() override;
    void setAlpha(float a) override;
    void setLocked(bool v) override;
    void refreshBuffers() override;
    void refreshBeforeRender(uint64_t frameIndex) override;
    void render(uint64_t frameIndex, platform::gpu::RenderCommandEncoder* encoder, const CGRect& viewFrame) override;

private:
    bool init(const ZVAttributes& attributes, ZVMetalViewRenderer* renderer, ZVVectorWidgets* provider);
    void writeColor(const Color& color);
    // Vertices the buffers of a frame index can hold, at most the icon length.
    int64_t drawableVertices(uint64_t frameIndex) const;

    bool isVector_ = true;
    std::string icon_;
    int64_t iconLength_ = 0;
    Color inactiveColor_{}, activeColor_{}, disabledColor_{};
    int prevColorState_ = 0;
    std::array<std::shared_ptr<platform::gpu::Buffer>, 2> vertexBuffer_, vertexBuffer2_;
    std::shared_ptr<ZVPooledMTLBuffer> uniforms_;
    std::array<bool, 2> refreshBuffer_{false, false};
};
