// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// One patch cable of the modular panel: a textured ribbon hanging under a simulated weight from
// one jack to another (two cubic Bezier halves meeting at the lowest point, 138 segments), the two
// plug heads, the plug top overlays and the soft shadows under the plugs. A picture only: no
// physics, no engine knowledge. Made by code (never by the layout loader) by the main screen,
// which files the body into the cable container, the shadow container into the shadow layer and
// the head container into the plug layer. The body is drawn by the container, one half at a time.
//
// Every buffer exists once per frame index, so one frame's buffers can be rewritten while the GPU
// may still read the other's. Nothing is rebuilt unless marked stale.

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "ZVWidget.h"
#include "gpu/Gpu.h"

class ZVImageWidget;
class ZVTexture;

// The palette the owner picks cable colours from; trigger cables use "gray".
extern const char* const WIRE_COLORS[6];

class ZVWireWidget : public ZVWidget {
public:
    static constexpr int kSegments = 138;
    static constexpr int kVertexCount = kSegments * 6;  // 828
    // Bit of `type` that marks a trigger cable.
    static constexpr int kTriggerBit = 4;

    explicit ZVWireWidget(WipRef wip);
    ~ZVWireWidget() override;

    // An unprepared cable (no GPU resources yet); none when the renderer has no device.
    static std::shared_ptr<ZVWireWidget> createUnprepared(CGPoint from, CGPoint to, int type, const std::string& color,
                                                          ZVMetalViewRenderer* renderer, WipRef wip);
    // Cables are made only by createUnprepared: these throw std::logic_error.
    static std::shared_ptr<ZVWireWidget> createWithFrame(const CGRect& frame, WipRef wip);
    void initWithXMLAttributes(const ZVAttributes& attributes, ZVMetalViewRenderer* renderer) override;

    // The widget frame: encloses both plugs and the sag.
    static CGRect frameWithPoint(CGPoint from, CGPoint to);
    // Plug-image column 1..8 of a plug's x.
    static int calculateModuleSpace(float x);
    static float triangleArea(float x1, float y1, float x2, float y2, float x3, float y3);

    // Buffers, heads, shadows, world size; everything stale. Must follow creation.
    void prepareForUse();

    CGPoint ptFrom() const { return ptFrom_; }
    CGPoint ptTo() const { return ptTo_; }
    void setPtFrom(CGPoint p);
    void setPtTo(CGPoint p);
    const std::string& color() const { return color_; }
    void setColor(const std::string& color);
    int type() const { return type_; }
    bool isTrigger() const { return (type_ & kTriggerBit) != 0; }

    // Mark shadows, heads and ribbon stale (both frame indices).
    void update();
    void refreshWireShadows() { refreshWireShadows_ = {true, true}; }
    void refreshWireHeads() { refreshWireHeads_ = {true, true}; }
    void refreshBuffers() override { refreshBuffer_ = {true, true}; }
    void refreshAlphaBuffers() { refreshAlphaBuffer_ = {true, true}; }
    bool shadowsStale(uint64_t i) const { return i < 2 && refreshWireShadows_[i]; }
    bool headsStale(uint64_t i) const { return i < 2 && refreshWireHeads_[i]; }
    bool ribbonStale(uint64_t i) const { return i < 2 && refreshBuffer_[i]; }
    bool alphaStale(uint64_t i) const { return i < 2 && refreshAlphaBuffer_[i]; }

    float zFrom() const { return zFrom_; }
    void setZFrom(float z) { zFrom_ = z; }
    float zTo() const { return zTo_; }
    void setZTo(float z) { zTo_ = z; }
    bool beingWired() const { return beingWired_; }
    void setBeingWired(bool b) { beingWired_ = b; }
    void setAllWires(const std::vector<std::weak_ptr<ZVWireWidget>>& wires) { allWires_ = wires; }
    const std::vector<std::weak_ptr<ZVWireWidget>>& allWires() const { return allWires_; }
    void* wire() const { return wire_; }
    void setWire(void* w) { wire_ = w; }
    CGSize worldSize() const { return worldSize_; }
    void setWorldSize(CGSize s) { worldSize_ = s; }

    const std::shared_ptr<ZVWidget>& wireShadows() const { return wireShadows_; }
    const std::shared_ptr<ZVWidget>& wireHeads() const { return wireHeads_; }
    const std::shared_ptr<ZVImageWidget>& shadowsLeft() const { return shadowsLeft_; }
    const std::shared_ptr<ZVImageWidget>& shadowsRight() const { return shadowsRight_; }
    const std::shared_ptr<ZVImageWidget>& wireHeadFrom() const { return wireHeadFrom_; }
    const std::shared_ptr<ZVImageWidget>& wireHeadTo() const { return wireHeadTo_; }
    const std::shared_ptr<ZVImageWidget>& fromOverlay() const { return fromOverlay_; }
    const std::shared_ptr<ZVImageWidget>& toOverlay() const { return toOverlay_; }

    // Ribbon state of the last build.
    uint32_t stepsMiddle() const { return stepsMiddle_; }
    bool lowIsFirst() const { return lowIsFirst_; }
    bool xAdjusted() const { return xAdjusted_; }
    float xAdjustment() const { return xAdjustment_; }
    // The cable's lowest point (where the two curves meet) and the split fraction t.
    CGPoint lowestPoint() const { return lowestPoint_; }
    float split() const { return split_; }
    float lastMotionOffsetX() const { return lastMotionOffsetX_; }
    float lastMotionOffsetY() const { return lastMotionOffsetY_; }
    const std::shared_ptr<ZVTexture>& texture() const { return texture_; }
    CGRect textureFrame() const { return textureFrame_; }
    const std::shared_ptr<platform::gpu::Buffer>& vertexBuffer(uint64_t i) const { return vertexBuffer_[i & 1]; }
    const std::shared_ptr<platform::gpu::Buffer>& texCoordBuffer(uint64_t i) const { return texCoordBuffer_[i & 1]; }
    const std::shared_ptr<platform::gpu::Buffer>& alphaBuffer(uint64_t i) const { return alphaBuffer_[i & 1]; }

    // Rebuilds the ribbon of a frame index (vertices, texture coordinates, depths).
    void updateBuffers(uint64_t frameIndex);

    // ZVWidget.
    void setZPosition(float z) override;
    void setAlpha(float a) override;
    void setHidden(bool h) override;
    void removeFromSuperwidget() override;
    void configure(ZVMetalViewRenderer* renderer) override;
    void refreshBeforeRender(uint64_t frameIndex) override;
    // Draws nothing: the container draws the cable by halves.
    void render(uint64_t frameIndex, platform::gpu::RenderCommandEncoder* encoder, const CGRect& viewFrame) override;
    // One half: the deeper one (low) or the other, each followed by the top overlay of its plug.
    void renderPartially(uint64_t frameIndex, platform::gpu::RenderCommandEncoder* encoder, const CGRect& viewFrame, bool lowPart);

private:
    void createWireHeads();
    void lookUpBodyTexture();
    void updateShadowFrames();
    void updateHeadFrames(uint64_t i);
    void updateAlphaBuffer(uint64_t i);
    std::shared_ptr<ZVImageWidget> makeImage(const std::string& imageName);
    std::string headImageName(int column) const;
    std::string topImageName() const;

    int type_ = 0;
    CGPoint ptFrom_{}, ptTo_{};
    std::string color_;
    std::shared_ptr<ZVTexture> texture_;
    CGRect textureFrame_{};
    std::array<std::shared_ptr<platform::gpu::Buffer>, 2> vertexBuffer_, texCoordBuffer_, alphaBuffer_;
    std::array<bool, 2> refreshBuffer_{false, false}, refreshAlphaBuffer_{false, false};
    std::array<bool, 2> refreshWireShadows_{false, false}, refreshWireHeads_{false, false};
    std::shared_ptr<ZVWidget> wireShadows_, wireHeads_;
    std::shared_ptr<ZVImageWidget> shadowsLeft_, shadowsRight_, wireHeadFrom_, wireHeadTo_, fromOverlay_, toOverlay_;
    std::array<int, 2> lastFromModuleSpace_{-1, -1}, lastToModuleSpace_{-1, -1};
    std::array<std::string, 2> lastColor_;
    float lastMotionOffsetX_ = 0, lastMotionOffsetY_ = 0;
    uint32_t stepsMiddle_ = 69;
    bool lowIsFirst_ = false;
    bool xAdjusted_ = false;
    float xAdjustment_ = 0;
    CGPoint lowestPoint_{};
    float split_ = 0.5f;
    float zFrom_ = 0, zTo_ = 0;
    bool beingWired_ = false;
    std::vector<std::weak_ptr<ZVWireWidget>> allWires_;
    void* wire_ = nullptr;
    CGSize worldSize_{};
};
