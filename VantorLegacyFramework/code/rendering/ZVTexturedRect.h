// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The two small drawing objects widgets own: a textured quad showing one atlas sprite, and a
// solid-colour quad. Both keep their GPU data per frame index and rewrite only what changed.

#include <array>
#include <memory>

#include "ZVBufferPools.h"
#include "ZVGeometry.h"
#include "ZVMetalObjectProtocol.h"
#include "gpu/Gpu.h"

class ZVTexture;

// Setters only store values and mark what depends on them. For each frame index,
// refreshBeforeRender then writes the marked parts into that frame's record and render draws it.
// The quad owns its pool slot, but holds the renderer and the texture weakly, so it draws nothing
// once either is gone.
class ZVTexturedRect final : public ZVMetalObjectProtocol {
public:
    // None without a renderer, or when the renderer's pool refuses a slot.
    static std::shared_ptr<ZVTexturedRect> create(ZVMetalViewRenderer* renderer, const CGRect& frame,
                                                  const std::shared_ptr<ZVTexture>& texture, const CGRect& textureFrame,
                                                  const CGRect& originalFrame);
    ~ZVTexturedRect() override;
    // The destructor gives the slot back to the renderer, so two objects sharing one slot would
    // return it twice; copy() takes a new slot instead.
    ZVTexturedRect(const ZVTexturedRect&) = delete;
    ZVTexturedRect& operator=(const ZVTexturedRect&) = delete;

    // Changes sprite and place in one call, keeping the slot and the other drawing state.
    void updateWithFrame(const CGRect& frame, const std::shared_ptr<ZVTexture>& texture, const CGRect& textureFrame,
                         const CGRect& originalFrame);
    void setFrame(const CGRect& frame);
    void setZPosition(float z);
    void setAlpha(float alpha);
    void setTexture(const std::shared_ptr<ZVTexture>& texture);
    void setTextureFrame(const CGRect& textureFrame);
    void setOriginalFrame(const CGRect& originalFrame) { originalFrame_ = originalFrame; }
    // Has to run whenever the texture or its rectangle changes, as the setters here do, so that
    // the rectangle ends within the right and bottom edges.
    void conformsTextureFrame();
    void setHidden(bool h) { hidden_ = h; }
    void setRotated(bool r) { rotated_ = r; }
    bool rotated() const { return rotated_; }
    CGRect frame() const { return frame_; }
    float zPosition() const { return zPosition_; }
    std::shared_ptr<ZVTexture> texture() const { return texture_.lock(); }
    CGRect textureFrame() const { return textureFrame_; }
    CGRect originalFrame() const { return originalFrame_; }
    const std::shared_ptr<ZVPooledMTLBuffer>& buffer() const { return buffer_; }
    // A new quad on the same renderer with its own slot (not rotated).
    std::shared_ptr<ZVTexturedRect> copy() const;

    // Both flags are set because each frame index has its own copy of the data; marking one alone
    // would leave the other frame drawing old values.
    void refreshVertexBuffers() { refreshVertex_ = {true, true}; }
    void refreshTexCoordBuffers() { refreshTexCoord_ = {true, true}; }
    void refreshAlphaBuffers() { refreshAlpha_ = {true, true}; }
    // The three update methods write at once, whether marked or not, and clear the flag. An index
    // other than 0 or 1 is ignored.
    void updateVertexBuffer(uint64_t frameIndex);
    void updateTexCoordBuffer(uint64_t frameIndex);
    void updateAlphaBuffer(uint64_t frameIndex);

    bool isHidden() const override { return hidden_; }
    double alpha() const override { return alpha_; }
    void refreshBeforeRender(uint64_t frameIndex) override;
    void render(uint64_t frameIndex, platform::gpu::RenderCommandEncoder* encoder, const CGRect& viewFrame) override;

private:
    ZVTexturedRect() = default;
    // True when the quad could be drawn now: renderer, pipeline and GPU texture exist and the
    // frame is not empty.
    bool ready(ZVMetalViewRenderer*& renderer) const;

    std::weak_ptr<ZVMetalViewRenderer> renderer_;
    std::shared_ptr<ZVPooledMTLBuffer> buffer_;
    // One flag per frame index, set by the refresh methods and cleared by the matching update
    // method.
    std::array<bool, 2> refreshVertex_{false, false}, refreshTexCoord_{false, false}, refreshAlpha_{false, false};
    // Weak, so that purging the atlases really frees them even while widgets still hold quads.
    std::weak_ptr<ZVTexture> texture_;
    bool hidden_ = false;
    bool rotated_ = false;
    float zPosition_ = 0;
    float alpha_ = 1;
    // Where the untrimmed sprite goes, the sprite's rectangle in texels of the atlas, and its
    // untrimmed rectangle, whose width of 0 means there is no trimming to undo.
    CGRect frame_{}, textureFrame_{}, originalFrame_{};
};

// Follows the same mark, refresh and render cycle as the textured quad, but makes its own buffers
// instead of taking a pool slot. The colour is fixed at creation; frame, depth and alpha can
// change.
class ZVFixedColorRect final : public ZVMetalObjectProtocol {
public:
    // None without a renderer or when one of its buffers cannot be made. The colour's own alpha
    // is not used: opacity comes from `alpha` only.
    static std::shared_ptr<ZVFixedColorRect> create(ZVMetalViewRenderer* renderer, const CGRect& frame, const ZVColor& color);

    void setFrame(const CGRect& frame);
    void setZPosition(float z);
    void setAlpha(float alpha);
    void setHidden(bool h) { hidden_ = h; }
    CGRect frame() const { return frame_; }
    float zPosition() const { return zPosition_; }
    void refreshVertexBuffers() { refreshVertex_ = {true, true}; }
    void refreshAlphaBuffers() { refreshAlpha_ = {true, true}; }
    void updateVertexBuffer(uint64_t frameIndex);
    void updateAlphaBuffer(uint64_t frameIndex);
    // The mask keeps any index within the two buffers: 2 gives buffer 0 and 3 gives buffer 1.
    const std::shared_ptr<platform::gpu::Buffer>& vertexBuffer(uint64_t i) const { return vertexBuffer_[i & 1]; }
    const std::shared_ptr<platform::gpu::Buffer>& alphaBuffer(uint64_t i) const { return alphaBuffer_[i & 1]; }
    const std::shared_ptr<platform::gpu::Buffer>& colorBuffer() const { return colorBuffer_; }

    bool isHidden() const override { return hidden_; }
    double alpha() const override { return alpha_; }
    void refreshBeforeRender(uint64_t frameIndex) override;
    void render(uint64_t frameIndex, platform::gpu::RenderCommandEncoder* encoder, const CGRect& viewFrame) override;

private:
    ZVFixedColorRect() = default;

    std::weak_ptr<ZVMetalViewRenderer> renderer_;
    // One buffer per frame index; create guarantees that all of them exist, and the update methods
    // rely on it.
    std::array<std::shared_ptr<platform::gpu::Buffer>, 2> vertexBuffer_, alphaBuffer_;
    std::shared_ptr<platform::gpu::Buffer> colorBuffer_;
    std::array<bool, 2> refreshVertex_{false, false}, refreshAlpha_{false, false};
    bool hidden_ = false;
    float zPosition_ = 0;
    float alpha_ = 1;
    CGRect frame_{};
};
