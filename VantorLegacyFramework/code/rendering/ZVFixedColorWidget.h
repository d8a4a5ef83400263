// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Three small widgets of plain colour and tutorial emphasis:
// - ZVFixedColorWidget (`FixedColorView`): one colour over its frame, or a vector-style solid quad;
// - ZVObscuredAreaWidget (`ObscuredAreaView`): a translucent shade over the frame except a set of
//   focus rectangles;
// - ZVHighlightedAreaWidget (`HighlightedAreaView`): pulsing arrow sprites around highlight areas.
// The two tutorial widgets never take a touch, whatever their layout element says.

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "ZVBufferPools.h"
#include "ZVWidget.h"

class ZVFixedColorRect;
class ZVImageWidget;

class ZVFixedColorWidget : public ZVWidget {
public:
    using ZVWidget::ZVWidget;
    ~ZVFixedColorWidget() override;

    // None in vector mode when the renderer has no device.
    static std::shared_ptr<ZVFixedColorWidget> create(const ZVAttributes& attributes, ZVMetalViewRenderer* renderer, WipRef wip);
    void initWithXMLAttributes(const ZVAttributes& attributes, ZVMetalViewRenderer* renderer) override;

    ZVColor color() const { return color_; }
    // Stores the colour and configures again with the stored renderer (a new quad).
    void setColor(const ZVColor& color);
    bool isVector() const { return isVector_; }
    const std::string& vectorStyle() const { return vectorStyle_; }
    // The plain-mode quad; none before configure or when its buffers could not be made.
    const std::shared_ptr<ZVFixedColorRect>& fixedColorRect() const { return fixedColorRect_; }
    const std::shared_ptr<ZVPooledMTLBuffer>& vertexEntry() const { return buffer_; }
    const std::shared_ptr<ZVPooledMTLBuffer>& uniformsEntry() const { return uniforms_; }
    bool needsRefresh(uint64_t frameIndex) const { return frameIndex < 2 && refreshBuffer_[frameIndex]; }
    void updateBuffers(uint64_t frameIndex);

    void configure(ZVMetalViewRenderer* renderer) override;
    void framesUpdated() override;
    void refreshBeforeRender(uint64_t frameIndex) override;
    void render(uint64_t frameIndex, platform::gpu::RenderCommandEncoder* encoder, const CGRect& viewFrame) override;
    void refreshBuffers() override;
    void setAlpha(float a) override;

private:
    std::shared_ptr<ZVFixedColorRect> fixedColorRect_;
    bool isVector_ = false;
    std::string vectorStyle_;
    std::shared_ptr<ZVPooledMTLBuffer> buffer_;
    std::shared_ptr<ZVPooledMTLBuffer> uniforms_;
    std::array<bool, 2> refreshBuffer_{false, false};
    ZVColor color_;
};

class ZVObscuredAreaWidget : public ZVWidget {
public:
    using ZVWidget::ZVWidget;
    static std::shared_ptr<ZVObscuredAreaWidget> create(const ZVAttributes& attributes, ZVMetalViewRenderer* renderer, WipRef wip);
    void initWithXMLAttributes(const ZVAttributes& attributes, ZVMetalViewRenderer* renderer) override;

    // Appends a focus rectangle (an empty one is ignored) and recomputes the shade.
    void addFocusArea(const CGRect& area);
    void clearAreas();
    bool hasFocusAreas() const { return !focusAreaArray_.empty(); }
    const std::vector<CGRect>& focusAreas() const { return focusAreaArray_; }
    const std::vector<std::shared_ptr<ZVFixedColorRect>>& shadePieces() const { return fixedColorRectArray_; }
    ZVColor color() const { return color_; }
    void setColor(const ZVColor& c) { color_ = c; }

    // The pieces of `frame` left uncovered by the focus areas, in the order they are cut.
    static std::vector<CGRect> shadeRects(const CGRect& frame, const std::vector<CGRect>& focusAreas);

    void configure(ZVMetalViewRenderer* renderer) override;
    void setAlpha(float a) override;
    void refreshBeforeRender(uint64_t frameIndex) override;
    void render(uint64_t frameIndex, platform::gpu::RenderCommandEncoder* encoder, const CGRect& viewFrame) override;

private:
    std::vector<CGRect> focusAreaArray_;
    std::vector<std::shared_ptr<ZVFixedColorRect>> fixedColorRectArray_;
    ZVColor color_;
};

class ZVHighlightedAreaWidget : public ZVWidget {
public:
    using ZVWidget::ZVWidget;
    static std::shared_ptr<ZVHighlightedAreaWidget> create(const ZVAttributes& attributes, ZVMetalViewRenderer* renderer, WipRef wip);
    void initWithXMLAttributes(const ZVAttributes& attributes, ZVMetalViewRenderer* renderer) override;

    // Appends an area (one with an empty frame is ignored) and rebuilds every arrow.
    void addHighlightArea(const std::shared_ptr<ZVHighlightArea>& area);
    void clearAreas();
    bool hasHighlightAreas() const { return !highlightAreaArray_.empty(); }
    const std::vector<std::shared_ptr<ZVHighlightArea>>& highlightAreas() const { return highlightAreaArray_; }
    const std::vector<std::shared_ptr<ZVImageWidget>>& arrows() const { return highlightArrowsArray_; }

    void configure(ZVMetalViewRenderer* renderer) override;
    void setAlpha(float a) override;
    void refreshBeforeRender(uint64_t frameIndex) override;
    void render(uint64_t frameIndex, platform::gpu::RenderCommandEncoder* encoder, const CGRect& viewFrame) override;

private:
    std::vector<std::shared_ptr<ZVHighlightArea>> highlightAreaArray_;
    std::vector<std::shared_ptr<ZVImageWidget>> highlightArrowsArray_;
};
