// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The thin bar a scroll widget (or a scrollable text, a combo box) makes for itself; a layout can
// also place one with a "Scrollbar" element. With a `vectorStyle` it draws one rectangle with the
// widget pipeline, from a six-vertex slot and a widget-uniform slot per frame index; without one
// it is an empty widget that draws nothing of its own.
//
// The per-style shader data comes from the renderer's vector-style provider, which this system
// does not have: the style buffers stay empty and the widget shader draws nothing for the bar.

#include <array>
#include <memory>
#include <string>

#include "ZVBufferPools.h"
#include "ZVWidget.h"

class ZVScrollbarWidget : public ZVWidget {
public:
    explicit ZVScrollbarWidget(WipRef wip = {});
    ~ZVScrollbarWidget() override;

    // A bar from attributes. None when `vectorStyle` is present and the renderer has no GPU device
    // (or no renderer is given).
    static std::shared_ptr<ZVScrollbarWidget> createBar(const ZVAttributes& attributes, ZVMetalViewRenderer* renderer,
                                                        WipRef wip);
    // The layout element factory ("Scrollbar").
    static std::shared_ptr<ZVWidget> create(const ZVAttributes& attributes, ZVMetalViewRenderer* renderer, WipRef wip);
    // A bar is made only from attributes: throws std::logic_error.
    static std::shared_ptr<ZVScrollbarWidget> createWithFrame(const CGRect& frame, WipRef wip);

    void initWithXMLAttributes(const ZVAttributes& attributes, ZVMetalViewRenderer* renderer) override;

    bool isVector() const { return isVector_; }
    const std::string& vectorStyle() const { return vectorStyle_; }
    const std::shared_ptr<ZVPooledMTLBuffer>& buffer() const { return buffer_; }
    const std::shared_ptr<ZVPooledMTLBuffer>& uniforms() const { return uniforms_; }
    bool refreshBuffer(uint64_t frameIndex) const { return frameIndex < 2 && refreshBuffer_[frameIndex]; }

    void refreshBuffers() override { refreshBuffer_ = {true, true}; }
    // Writes the uniform record and the quad of a frame index and clears its flag.
    void updateBuffers(uint64_t frameIndex);

    void setLocked(bool locked) override;
    void configure(ZVMetalViewRenderer* renderer) override;
    void refreshBeforeRender(uint64_t frameIndex) override;
    void render(uint64_t frameIndex, platform::gpu::RenderCommandEncoder* encoder, const CGRect& viewFrame) override;

private:
    // Draws itself: a style and both slots.
    bool drawsItself() const { return isVector_ && buffer_ && uniforms_; }

    bool isVector_ = false;
    std::string vectorStyle_;
    std::shared_ptr<ZVPooledMTLBuffer> buffer_;
    std::shared_ptr<ZVPooledMTLBuffer> uniforms_;
    // Per-style shader data of the vector-style provider, one per frame index; none here.
    std::array<std::shared_ptr<platform::gpu::Buffer>, 2> shaderBuffer_;
    std::array<bool, 2> refreshBuffer_{false, false};
    // Kept to return the slots: the renderer owns the pools.
    std::weak_ptr<ZVMetalViewRenderer> poolOwner_;
};
