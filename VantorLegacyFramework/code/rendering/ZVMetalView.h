// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The view a screen draws its widgets into: it keeps the drawing surface (drawable, render pass,
// depth texture) and the navigation state of its content (full content rectangle, offset, zoom).
// It draws nothing itself: display() asks its delegate, the renderer, to reshape after a change
// and to render. Its host view stands for it in a window's view tree: platform views that must lie
// over the widgets (a text field) are subviews of the host view.
//
// Units: the full content rectangle is in content pixels; the content offset and the visible
// content rectangle in content points (pixels divided by the content scale factor).

#include <cmath>
#include <memory>

#include "ZVGeometry.h"
#include "gpu/Gpu.h"
#include "ui/views/ViewNode.h"

class ZVMetalView;

// The Metal view in a window's view tree: the Metal view's frame, and as its picture the frame its
// layer presented last (copied once per presented frame, when first asked for), so a compositor
// drawing the window shows the rendered widgets under the host view's subviews. It may outlive the
// Metal view; it then shows nothing.
class ZVMetalHostView final : public platform::ui::ViewNode {
public:
    explicit ZVMetalHostView(std::weak_ptr<platform::gpu::MetalLayer> layer) : layer_(std::move(layer)) {}
    std::shared_ptr<const platform::gpu::ImageRGBA> contentsImage() const override;
    // The presented drawable's pixels in place (the compositor's way, without a copy).
    std::optional<platform::ui::OpaqueFrame> contentsFrame() const override;

private:
    std::weak_ptr<platform::gpu::MetalLayer> layer_;
    // The picture and the presented texture (its id and generation) it was copied from.
    mutable std::shared_ptr<const platform::gpu::ImageRGBA> image_;
    mutable std::pair<uint64_t, uint64_t> imageFrame_{0, 0};
};

// What the view calls on its renderer.
class ZVMetalViewDelegate {
public:
    virtual ~ZVMetalViewDelegate() = default;
    virtual bool initedFromXML() const = 0;
    virtual void reshape(ZVMetalView* view) = 0;
    virtual void render(ZVMetalView* view) = 0;
};

// Scrolling and zooming of a view.
class ZVMetalViewNavigationProtocol {
public:
    virtual ~ZVMetalViewNavigationProtocol() = default;
    virtual CGRect contentRect() const = 0;
    virtual CGRect contentFullRect() const = 0;
    virtual CGPoint contentOffset() const = 0;
    virtual void setContentOffset(CGPoint offset) = 0;
    virtual double zoomScale() const = 0;
    virtual void setZoomScale(double zoom) = 0;
    virtual double minimumZoomScale() const = 0;
    virtual double maximumZoomScale() const = 0;
};

class ZVMetalView final : public ZVMetalViewNavigationProtocol, public std::enable_shared_from_this<ZVMetalView> {
public:
    // A loaded view: opaque, its own layer on the given device (the system default when none),
    // BGRA8, framebuffer-only, content scale factor = the device's render scale. A host that draws
    // through another back end makes it the system default before any view is made.
    explicit ZVMetalView(const CGRect& frame, std::shared_ptr<platform::gpu::Device> device = nullptr);
    ~ZVMetalView() override;
    ZVMetalView(const ZVMetalView&) = delete;
    ZVMetalView& operator=(const ZVMetalView&) = delete;

    // Draws one frame: reshape after a change, then render; the drawable is dropped afterwards.
    void display();
    bool needsDisplay() const { return layerSizeDidUpdate_; }
    // The pass of this frame with the next drawable as its target; none without layer or drawable.
    std::shared_ptr<platform::gpu::RenderPassDescriptor> renderPassDescriptor();
    void setupRenderPassDescriptorForTexture(const std::shared_ptr<platform::gpu::Texture>& texture);
    std::shared_ptr<platform::gpu::Drawable> takeCurrentDrawable();
    std::shared_ptr<platform::gpu::Drawable> currentDrawable() const { return currentDrawable_; }
    void limitDrawableCount();
    void releaseTextures();
    void releaseVisibleResources() {}
    void attachVisibleResources() {}
    void layoutSubviews();

    // The platform view standing for this view in a window's tree; it follows the frame.
    const std::shared_ptr<ZVMetalHostView>& hostView() const { return hostView_; }

    // View geometry, points.
    CGRect frame() const { return frame_; }
    void setFrame(const CGRect& frame);
    CGRect bounds() const { return CGRectMake(0, 0, frame_.size.width, frame_.size.height); }
    const CGRect& customFrame() const { return customFrame_; }
    void setCustomFrame(const CGRect& frame);
    double contentScaleFactor() const { return contentScaleFactor_; }
    void setContentScaleFactor(double scale);

    const std::shared_ptr<platform::gpu::MetalLayer>& metalLayer() const { return layer_; }
    const std::shared_ptr<platform::gpu::Device>& device() const { return device_; }
    std::shared_ptr<ZVMetalViewDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(const std::shared_ptr<ZVMetalViewDelegate>& d) { delegate_ = d; }
    platform::gpu::PixelFormat depthPixelFormat() const { return depthPixelFormat_; }
    void setDepthPixelFormat(platform::gpu::PixelFormat f) { depthPixelFormat_ = f; }
    uint64_t sampleCount() const { return sampleCount_; }
    void setSampleCount(uint64_t n) { sampleCount_ = n; }
    CGPoint contentOffsetMargin() const { return contentOffsetMargin_; }
    void setContentOffsetMargin(CGPoint m) { contentOffsetMargin_ = m; }
    const std::shared_ptr<platform::gpu::Texture>& depthTexture() const { return depthTex_; }

    // Navigation.
    CGRect contentRect() const override;
    CGRect contentFullRect() const override { return contentFullRect_; }
    CGPoint contentOffset() const override { return contentOffset_; }
    void setContentOffset(CGPoint offset) override;
    double zoomScale() const override { return zoomScale_; }
    void setZoomScale(double zoom) override;
    double minimumZoomScale() const override { return minimumZoomScale_; }
    double maximumZoomScale() const override { return maximumZoomScale_; }
    // The smallest zoom is never set below the floor (0.1 unless changed): a view whose whole content
    // may come into view at once lowers it. A new floor applies from the next smallest zoom set.
    void setMinimumZoomScale(double v);
    void setMaximumZoomScale(double v);
    double minimumZoomFloor() const { return minimumZoomFloor_; }
    void setMinimumZoomFloor(double floor) {
        if (floor > 0 && std::isfinite(floor)) minimumZoomFloor_ = floor;
    }
    static constexpr double kDefaultMinimumZoomFloor = 0.1;
    double getMinimumZoomScale() const;
    double getMaximumZoomScale() const;
    bool validZoomScale(double v) const { return minimumZoomScale_ <= v && v <= maximumZoomScale_; }
    CGPoint constrainContentOffset(CGPoint offset, CGSize size) const;
    void setContentFullRect(const CGRect& rect);
    void setFixedContentFullRect(const CGRect& rect);

    // Conversions between view points and content pixels.
    CGPoint locationInContent(CGPoint point) const;
    CGPoint translationInContent(CGPoint movement) const;
    CGPoint contentLocationInView(CGPoint point) const;
    CGSize contentSizeInView(CGSize size) const;
    CGRect contentFrameInView(const CGRect& rect) const;

private:
    std::shared_ptr<platform::gpu::Device> device_;
    std::shared_ptr<platform::gpu::MetalLayer> layer_;
    std::shared_ptr<platform::gpu::RenderPassDescriptor> renderPassDescriptor_;
    std::shared_ptr<platform::gpu::Drawable> currentDrawable_;
    bool layerSizeDidUpdate_ = true;
    bool contentFullRectFixed_ = false;
    std::shared_ptr<platform::gpu::Texture> depthTex_;
    std::weak_ptr<ZVMetalViewDelegate> delegate_;
    platform::gpu::PixelFormat depthPixelFormat_ = platform::gpu::PixelFormat::Invalid;
    uint64_t sampleCount_ = 1;
    double zoomScale_ = 1.0;
    double minimumZoomScale_ = 1.0, maximumZoomScale_ = 1.0;
    double minimumZoomFloor_ = kDefaultMinimumZoomFloor;
    CGPoint contentOffset_{};
    CGPoint contentOffsetMargin_{};
    CGRect contentFullRect_{};
    CGRect customFrame_{};
    CGRect frame_{};
    double contentScaleFactor_ = 1.0;
    std::shared_ptr<ZVMetalHostView> hostView_;

    void frameDidChange();
    // The offset constrained to the content at the present zoom, narrow content centred.
    CGPoint placeContent(CGPoint offset) const;
};
