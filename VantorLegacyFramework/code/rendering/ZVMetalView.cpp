// SPDX-License-Identifier: GPL-3.0-or-later
#include "ZVMetalView.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <utility>

#include "ZVDevice.h"
#include "ZVLog.h"
#include "gpu/Image.h"

using namespace platform::gpu;

namespace {
// One NaN or infinite coordinate disqualifies the whole value; the setters and frameDidChange ask
// before they store it or pass it on.
bool finite(CGPoint p) { return std::isfinite(p.x) && std::isfinite(p.y); }
bool finite(const CGRect& r) { return finite(r.origin) && std::isfinite(r.size.width) && std::isfinite(r.size.height); }
}  // namespace

// Gives none when the layer is gone, nothing was presented, the format is not BGRA8 or the texture
// has no pixels to point at.
std::optional<platform::ui::OpaqueFrame> ZVMetalHostView::contentsFrame() const {
    const std::shared_ptr<MetalLayer> layer = layer_.lock();
    const std::shared_ptr<Texture> texture = layer ? layer->presentedTexture() : nullptr;
    if (!texture || texture->pixelFormat() != PixelFormat::BGRA8Unorm) return std::nullopt;
    const Texture& t = *texture;
    platform::ui::OpaqueFrame frame;
    frame.bgra = t.levelData(0);
    if (!frame.bgra) return std::nullopt;
    frame.width = t.width();
    frame.height = t.height();
    frame.rowBytes = t.levelRowBytes(0);
    frame.id = t.uniqueId();
    frame.generation = t.generation();
    // The frame holds only a pointer to the pixels, so it shares ownership of the texture to keep
    // them alive after the layer has moved on.
    frame.keep = texture;
    return frame;
}

std::shared_ptr<const ImageRGBA> ZVMetalHostView::contentsImage() const {
    const std::shared_ptr<MetalLayer> layer = layer_.lock();
    if (!layer) return nullptr;
    // Copied again only when the picture changed: a frame that drew what was there already (see
    // Texture::contentsSignature) leaves the texture as it was.
    const std::shared_ptr<Texture> presented = layer->presentedTexture();
    // The pair 0, 0 stands for nothing presented. Id and generation are both compared, as one
    // texture can be drawn into again.
    const std::pair<uint64_t, uint64_t> frame{presented ? presented->uniqueId() : 0, presented ? presented->generation() : 0};
    if (frame != imageFrame_ || !image_) {
        const std::shared_ptr<Texture> texture = presented;
        std::optional<ImageRGBA> picture = texture ? textureImage(*texture) : std::nullopt;
        // The layer is opaque: what lies under the view never shows through, whatever alpha the
        // blending left in the drawable (translucent sprites lower it over an opaque face).
        if (picture)
            for (size_t i = 3; i < picture->pixels.size(); i += 4) picture->pixels[i] = 255;
        // A new picture replaces the old one instead of overwriting it, so a caller still holding
        // the earlier picture sees it unchanged.
        image_ = picture ? std::make_shared<const ImageRGBA>(std::move(*picture)) : nullptr;
        imageFrame_ = frame;
    }
    return image_;
}

namespace {

std::shared_ptr<Device> deviceOrDefault(std::shared_ptr<Device> device) {
    return device ? device : Device::createSystemDefaultDevice();
}

}  // namespace

ZVMetalView::ZVMetalView(const CGRect& frame, std::shared_ptr<Device> device)
    : device_(deviceOrDefault(std::move(device))), frame_(frame) {
    layer_ = std::make_shared<MetalLayer>(device_);
    layer_->setFramebufferOnly(true);
    contentScaleFactor_ = ZVDevice::renderScale();
    hostView_ = std::make_shared<ZVMetalHostView>(layer_);
    // Comes last because it places the host view, which must exist by then.
    frameDidChange();
}

void ZVMetalView::frameDidChange() {
    // A frame that is not finite leaves the host view where it was.
    if (!finite(frame_)) return;
    hostView_->setFrame(platform::ui::Rect{{frame_.origin.x, frame_.origin.y}, frame_.size.width, frame_.size.height});
}

ZVMetalView::~ZVMetalView() { releaseTextures(); }

void ZVMetalView::display() {
    // The size is settled before the delegate reshapes, and the reshape comes before the render,
    // so a frame is drawn with current geometry.
    if (layerSizeDidUpdate_) {
        // Whole pixels, rounded down and never negative: a width of 33.3 points at scale 2 gives
        // 66.
        const Size want{static_cast<uint32_t>(std::max(0.0, std::floor(frame_.size.width * contentScaleFactor_))),
                        static_cast<uint32_t>(std::max(0.0, std::floor(frame_.size.height * contentScaleFactor_))), 1};
        const Size have = layer_->drawableSize();
        // Offset and zoom changes raise the same flag without altering the size, so the layer is
        // touched only on a real difference.
        if (have.width != want.width || have.height != want.height) layer_->setDrawableSize(want);
        if (auto d = delegate()) d->reshape(this);
        // Cleared after the reshape, so changes the delegate makes to this view while reshaping
        // don't cause another one next frame.
        layerSizeDidUpdate_ = false;
    }
    if (auto d = delegate()) d->render(this);
    currentDrawable_.reset();
}

std::shared_ptr<RenderPassDescriptor> ZVMetalView::renderPassDescriptor() {
    // Lets go of the previous drawable before asking for the next, so the view doesn't hold two at
    // once.
    currentDrawable_.reset();
    std::shared_ptr<Drawable> drawable = layer_ ? layer_->nextDrawable() : nullptr;
    if (!drawable) {
        // The kept descriptor would still point at an earlier drawable's texture.
        renderPassDescriptor_.reset();
        return nullptr;
    }
    currentDrawable_ = drawable;
    setupRenderPassDescriptorForTexture(drawable->texture());
    return renderPassDescriptor_;
}

void ZVMetalView::setupRenderPassDescriptorForTexture(const std::shared_ptr<Texture>& texture) {
    if (!renderPassDescriptor_) renderPassDescriptor_ = std::make_shared<RenderPassDescriptor>();
    auto& colour = renderPassDescriptor_->colorAttachments[0];
    // The CPU back end renders single-sampled: a larger sample count draws straight into the
    // drawable as a count of 1 would.
    colour.texture = texture;
    colour.loadAction = LoadAction::Clear;
    colour.clearColor = ClearColor{0, 0, 0, 1};
    colour.storeAction = StoreAction::Store;
    if (depthPixelFormat_ != PixelFormat::Invalid && texture) {
        // The depth texture is kept from frame to frame and made anew when the target's width or
        // height differs.
        if (!depthTex_ || depthTex_->width() != texture->width() || depthTex_->height() != texture->height()) {
            TextureDescriptor d = TextureDescriptor::texture2D(depthPixelFormat_, texture->width(), texture->height(), false);
            d.usage = TextureUsageRenderTarget;
            d.storageMode = StorageMode::Private;
            depthTex_ = device_->makeTexture(d);
        }
        renderPassDescriptor_->depthAttachment.texture = depthTex_;
        renderPassDescriptor_->depthAttachment.loadAction = LoadAction::Clear;
        // Depth is needed only within the pass, which starts by clearing it to 1.0.
        renderPassDescriptor_->depthAttachment.storeAction = StoreAction::DontCare;
        renderPassDescriptor_->depthAttachment.clearDepth = 1.0;
    } else {
        // The descriptor is reused, so a depth attachment from an earlier pass has to be wiped.
        renderPassDescriptor_->depthAttachment = RenderPassDepthAttachmentDescriptor{};
    }
}

std::shared_ptr<Drawable> ZVMetalView::takeCurrentDrawable() {
    if (!layer_) return nullptr;
    // Hands the drawable over: a second call gives null until renderPassDescriptor fetches
    // another.
    return std::exchange(currentDrawable_, nullptr);
}

void ZVMetalView::limitDrawableCount() {
    if (layer_) layer_->setMaximumDrawableCount(2);
}

void ZVMetalView::releaseTextures() {
    renderPassDescriptor_.reset();
    currentDrawable_.reset();
    depthTex_.reset();
}

void ZVMetalView::layoutSubviews() {
    layerSizeDidUpdate_ = true;
    // A custom frame that is not empty wins over the one setFrame has just stored.
    if (!CGRectIsEmpty(customFrame_)) frame_ = customFrame_;
    frameDidChange();
}

void ZVMetalView::setFrame(const CGRect& frame) {
    frame_ = frame;
    layoutSubviews();
}

void ZVMetalView::setCustomFrame(const CGRect& frame) {
    customFrame_ = frame;
    frame_ = frame;
    layerSizeDidUpdate_ = true;
    frameDidChange();
}

void ZVMetalView::setContentScaleFactor(double scale) {
    // Written as a negation so that NaN is refused too. The conversions divide by this factor, so
    // it must stay above zero.
    if (!(scale > 0) || !std::isfinite(scale)) {
        zvLog("Refusing content scale factor %g", scale);
        return;
    }
    contentScaleFactor_ = scale;
    layerSizeDidUpdate_ = true;
}

// --- navigation -------------------------------------------------------------------------------

CGRect ZVMetalView::contentRect() const {
    const CGRect b = bounds();
    // A larger zoom shows less content: a view 400 points wide at zoom 2, without margin, shows
    // 200.
    return CGRectMake(contentOffset_.x, contentOffset_.y, (b.size.width + contentOffsetMargin_.x) / zoomScale_,
                      (b.size.height + contentOffsetMargin_.y) / zoomScale_);
}

CGPoint ZVMetalView::constrainContentOffset(CGPoint offset, CGSize size) const {
    const double s = contentScaleFactor_;
    const CGRect& full = contentFullRect_;
    // Clamped in pixels, returned in points. With scale 2, content 1000 pixels wide from 0 and 300
    // points visible, the largest offset is (1000 - 600) / 2 = 200. The outer max gives 0 when the
    // content is smaller than the visible part.
    const double x = std::max(std::min(s * offset.x, full.origin.x + full.size.width - s * size.width), 0.0) / s;
    const double y = std::max(std::min(s * offset.y, full.origin.y + full.size.height - s * size.height), 0.0) / s;
    return CGPoint{x, y};
}

CGPoint ZVMetalView::placeContent(CGPoint offset) const {
    const CGSize visible = contentRect().size;
    CGPoint c = constrainContentOffset(offset, visible);
    // Content narrower than the view (a panel zoomed out to show all of it) stands centred across
    // it; shorter content hangs from the top, as it always did.
    const double s = contentScaleFactor_;
    const CGRect& full = contentFullRect_;
    const double room = s * visible.width - full.size.width;
    // The offset turns negative to leave half the spare room on the left: 400 visible points at
    // scale 2 over content 600 pixels wide leave 200 pixels, so x becomes -50.
    if (full.size.width > 0 && room > 0) c.x = (full.origin.x - room / 2) / s;
    return c;
}

void ZVMetalView::setContentOffset(CGPoint offset) {
    if (!finite(offset)) {
        zvLog("Refusing content offset (%g, %g)", offset.x, offset.y);
        return;
    }
    const CGPoint c = placeContent(offset);
    // Compared after placement, so pushing against an edge asks for no reshape.
    if (!(c == contentOffset_)) {
        contentOffset_ = c;
        layerSizeDidUpdate_ = true;
    }
}

void ZVMetalView::setZoomScale(double zoom) {
    if (std::isnan(zoom)) {
        zvLog("Refusing zoom scale %g", zoom);
        return;
    }
    // Infinities are let through to here and end at a limit. If the limits are crossed, the
    // maximum wins.
    const double z = std::min(std::max(zoom, minimumZoomScale_), maximumZoomScale_);
    if (z != zoomScale_) {
        zoomScale_ = z;
        // The visible size depends on the zoom, so the old offset may no longer fit. For a view
        // 400 points wide over 500 points of content, zooming from 2 to 1 pulls an offset of 300
        // back to 100.
        contentOffset_ = placeContent(contentOffset_);
        layerSizeDidUpdate_ = true;
    }
}

void ZVMetalView::setMinimumZoomScale(double v) {
    if (std::isnan(v)) {
        zvLog("Refusing minimum zoom scale %g", v);
        return;
    }
    // The floor is positive, which keeps the zoom usable as a divisor.
    minimumZoomScale_ = std::max(v, minimumZoomFloor_);
    if (zoomScale_ < minimumZoomScale_) {
        zoomScale_ = minimumZoomScale_;
        layerSizeDidUpdate_ = true;
    }
}

void ZVMetalView::setMaximumZoomScale(double v) {
    if (std::isnan(v)) {
        zvLog("Refusing maximum zoom scale %g", v);
        return;
    }
    maximumZoomScale_ = std::min(v, 10.0);
    if (zoomScale_ > maximumZoomScale_) {
        zoomScale_ = maximumZoomScale_;
        layerSizeDidUpdate_ = true;
    }
}

// These two put crossed limits in order, whereas minimumZoomScale and maximumZoomScale return them
// as stored.
double ZVMetalView::getMinimumZoomScale() const { return std::min(minimumZoomScale_, maximumZoomScale_); }
double ZVMetalView::getMaximumZoomScale() const { return std::max(minimumZoomScale_, maximumZoomScale_); }

void ZVMetalView::setContentFullRect(const CGRect& rect) {
    if (rect == contentFullRect_ || contentFullRectFixed_) return;
    if (!finite(rect)) {
        zvLog("Refusing content rectangle (%g, %g, %g, %g)", rect.origin.x, rect.origin.y, rect.size.width, rect.size.height);
        return;
    }
    contentFullRect_ = rect;
    const CGPoint c = constrainContentOffset(contentOffset_, CGSize{zoomScale_ * rect.size.width, zoomScale_ * rect.size.height});
    if (!(c == contentOffset_)) setContentOffset(c);
}

void ZVMetalView::setFixedContentFullRect(const CGRect& rect) {
    // Must precede the flag, because setContentFullRect ignores every rectangle once it is set.
    setContentFullRect(rect);
    contentFullRectFixed_ = true;
}

CGPoint ZVMetalView::locationInContent(CGPoint p) const {
    const double s = contentScaleFactor_, z = zoomScale_;
    // Undoes zoom, adds the offset, then turns points into pixels: with scale 2, zoom 2 and offset
    // 10, a point at 100 maps to (50 + 10) * 2 = 120.
    return CGPoint{(p.x / z + contentOffset_.x) * s, (p.y / z + contentOffset_.y) * s};
}

CGPoint ZVMetalView::translationInContent(CGPoint m) const {
    const double s = contentScaleFactor_, z = zoomScale_;
    // A movement has no position, so the offset stays out: 30 points at scale 2 and zoom 1.5 are
    // 40 pixels.
    return CGPoint{m.x * s / z, m.y * s / z};
}

CGPoint ZVMetalView::contentLocationInView(CGPoint p) const {
    const double s = contentScaleFactor_, z = zoomScale_;
    // The exact inverse of locationInContent, its steps taken in reverse order: 120 pixels in that
    // example come back as 100 points.
    return CGPoint{(p.x / s - contentOffset_.x) * z, (p.y / s - contentOffset_.y) * z};
}

CGSize ZVMetalView::contentSizeInView(CGSize size) const {
    const double s = contentScaleFactor_, z = zoomScale_;
    return CGSize{size.width * z / s, size.height * z / s};
}

CGRect ZVMetalView::contentFrameInView(const CGRect& r) const {
    // Only the origin depends on the offset; the size is merely scaled.
    return CGRect{contentLocationInView(r.origin), contentSizeInView(r.size)};
}
