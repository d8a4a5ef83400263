// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A busy ring: 256 segments with soft inner and outer edges, drawn through the renderer's busy
// pipeline; its value (0 to 1) says how much of the ring is lit. The geometry is rebuilt only
// after a change of size, position, depth or alpha, once per frame index; a value change costs
// the two-byte step upload of the next frame.
//
// Main thread only (the refresh and draw calls come from the render loop there).

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "ZVWidget.h"

namespace platform::gpu {
class Buffer;
}

class ZVBusyWidget : public ZVWidget {
public:
    static constexpr int kSegments = 256;
    static constexpr int kVerticesPerSegment = 18;
    static constexpr int kVertexCount = kSegments * kVerticesPerSegment;  // 4608

    using ZVWidget::ZVWidget;
    ~ZVBusyWidget() override;

    // From a layout element ("Busy"); none without a device or when a buffer cannot be made.
    static std::shared_ptr<ZVBusyWidget> create(const ZVAttributes& attributes, ZVMetalViewRenderer* renderer, WipRef wip);
    // Busy rings exist only from a layout: always throws std::logic_error.
    static std::shared_ptr<ZVBusyWidget> createWithFrame(const CGRect& frame, WipRef wip);
    void initWithXMLAttributes(const ZVAttributes& attributes, ZVMetalViewRenderer* renderer) override;

    double value() override { return value_; }
    double normalizedValue() override { return value_; }
    void setValue(double v) override;
    uint16_t step() const { return step_; }

    // ZVWidget.
    void setZPosition(float z) override;
    void setAlpha(float a) override;
    void framesUpdated() override;
    void configure(ZVMetalViewRenderer* renderer) override;
    void refreshBuffers() override;
    void refreshBeforeRender(uint64_t frameIndex) override;
    void render(uint64_t frameIndex, platform::gpu::RenderCommandEncoder* encoder, const CGRect& viewFrame) override;
    // Rebuilds the ring geometry of one frame index.
    void updateBuffers(uint64_t frameIndex);

    double circleWidth() const { return circleWidth_; }
    double circleFeather() const { return circleFeather_; }
    bool isVector() const { return isVector_; }
    const std::string& vectorStyle() const { return vectorStyle_; }
    bool needsRefresh(uint64_t frameIndex) const { return frameIndex < 2 && refreshBuffer_[frameIndex]; }
    const std::shared_ptr<platform::gpu::Buffer>& vertexBuffer(uint64_t i) const { return vertexBuffer_[i & 1]; }
    const std::shared_ptr<platform::gpu::Buffer>& alphaBuffer(uint64_t i) const { return alphaBuffer_[i & 1]; }
    const std::shared_ptr<platform::gpu::Buffer>& stepBuffer(uint64_t i) const { return stepBuffer_[i & 1]; }
    const std::shared_ptr<platform::gpu::Buffer>& colorBuffer() const { return colorBuffer_; }

private:
    bool makeBuffers(ZVMetalViewRenderer* renderer);

    double circleWidth_ = 10, circleFeather_ = 3;
    bool isVector_ = false;
    std::string vectorStyle_;
    std::array<std::shared_ptr<platform::gpu::Buffer>, 2> vertexBuffer_, alphaBuffer_, stepBuffer_;
    std::shared_ptr<platform::gpu::Buffer> colorBuffer_;
    bool refreshBuffer_[2] = {false, false};
    double value_ = 0;
    uint16_t step_ = 0;
    bool failed_ = false;
};
