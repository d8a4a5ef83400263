// SPDX-License-Identifier: GPL-3.0-or-later
#include "ZVTexturedRect.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "ZVMetalViewRenderer.h"
#include "ZVTexture.h"
#include "shaders/ShaderTypes.h"

using namespace platform::gpu;

namespace {

// NaN needs its own case because std::clamp would return it unchanged, and as NaN never equals
// itself, setAlpha would then mark the quad on each call.
float clampAlpha(float a) { return std::isnan(a) ? 0.0f : std::clamp(a, 0.0f, 1.0f); }

// The six corners of a rectangle in quad order.
void quadCorners(const CGRect& r, float z, ShaderFloat4 out[6]) {
    const float l = float(r.origin.x), t = float(r.origin.y), rt = float(r.origin.x + r.size.width),
                b = float(r.origin.y + r.size.height);
    // Two triangles, (l,t) (rt,t) (l,b) and (rt,t) (l,b) (rt,b), share the diagonal.
    // updateTexCoordBuffer lists its coordinates in the same order, and the two must stay in step.
    const float xs[6] = {l, rt, l, rt, l, rt}, ys[6] = {t, t, b, t, b, b};
    // Only x, y and z are written; w keeps the value the buffer already holds, which
    // ZVFixedColorRect::create sets to 1.
    for (int i = 0; i < 6; ++i) out[i].x = xs[i], out[i].y = ys[i], out[i].z = z;
}

}  // namespace

// --- textured quad ----------------------------------------------------------------------------

std::shared_ptr<ZVTexturedRect> ZVTexturedRect::create(ZVMetalViewRenderer* renderer, const CGRect& frame,
                                                       const std::shared_ptr<ZVTexture>& texture, const CGRect& textureFrame,
                                                       const CGRect& originalFrame) {
    if (!renderer) return nullptr;
    auto slot = renderer->instantiateTexturedRectBuffer();
    if (!slot) return nullptr;
    // The constructor is private, so make_shared cannot be used. The quad is made only after a
    // slot was obtained, so its destructor has one to give back.
    std::shared_ptr<ZVTexturedRect> q(new ZVTexturedRect());
    // The renderer must itself be owned by a shared_ptr; otherwise this reference is empty and the
    // quad never becomes ready.
    q->renderer_ = renderer->weak_from_this();
    q->buffer_ = slot;
    q->frame_ = frame;
    q->texture_ = texture;
    q->textureFrame_ = textureFrame;
    q->originalFrame_ = originalFrame;
    // The flags start out false, so a new quad has to mark everything or its buffers would not be
    // filled. conformsTextureFrame marks the texture coordinates.
    q->refreshVertexBuffers();
    q->conformsTextureFrame();
    q->refreshAlphaBuffers();
    return q;
}

ZVTexturedRect::~ZVTexturedRect() {
    // The slot is handed back only while the renderer is alive, so quads may outlive the renderer.
    if (auto r = renderer_.lock()) r->releaseTexturedRectBuffer(buffer_);
}

std::shared_ptr<ZVTexturedRect> ZVTexturedRect::copy() const {
    auto r = renderer_.lock();
    // With the renderer gone, r.get() is null and create returns null. The texture rectangle
    // starts empty and is set below through setTextureFrame, after the other state.
    auto q = create(r.get(), frame_, texture_.lock(), CGRect{}, originalFrame_);
    if (!q) return nullptr;
    q->setZPosition(zPosition_);
    q->setHidden(hidden_);
    q->setAlpha(alpha_);
    q->setTextureFrame(textureFrame_);
    return q;
}

// Points the quad at another sprite while keeping its slot, depth, alpha, hidden state and
// rotation. Everything is marked without comparing, since usually all four values change together.
void ZVTexturedRect::updateWithFrame(const CGRect& frame, const std::shared_ptr<ZVTexture>& texture, const CGRect& textureFrame,
                                     const CGRect& originalFrame) {
    frame_ = frame;
    texture_ = texture;
    textureFrame_ = textureFrame;
    originalFrame_ = originalFrame;
    refreshVertexBuffers();
    conformsTextureFrame();
    refreshAlphaBuffers();
}

void ZVTexturedRect::setFrame(const CGRect& frame) {
    if (frame == frame_) return;
    frame_ = frame;
    refreshVertexBuffers();
}

// Setting the value a sprite already has marks nothing: widgets set depth and alpha every frame,
// and a marked sprite rewrites its buffers.
void ZVTexturedRect::setZPosition(float z) {
    if (z == zPosition_) return;
    zPosition_ = z;
    refreshVertexBuffers();
}

void ZVTexturedRect::setAlpha(float a) {
    const float clamped = clampAlpha(a);
    // The comparison uses the clamped value, so setAlpha(1.5) on a quad at 1 marks nothing.
    if (clamped == alpha_) return;
    alpha_ = clamped;
    refreshAlphaBuffers();
}

void ZVTexturedRect::setTexture(const std::shared_ptr<ZVTexture>& texture) {
    // An expired reference also locks to null, so without the second test setting null after a
    // purge would pass for "unchanged" and skip the update.
    if (texture == texture_.lock() && !texture_.expired()) return;
    texture_ = texture;
    conformsTextureFrame();
}

void ZVTexturedRect::setTextureFrame(const CGRect& in) {
    CGRect r = in;
    if (r.origin.x < 0) r.size.width -= r.origin.x, r.origin.x = 0;
    if (r.origin.y < 0) r.size.height -= r.origin.y, r.origin.y = 0;
    if (r == textureFrame_) return;
    textureFrame_ = r;
    conformsTextureFrame();
}

// Cuts the right and bottom edges of the texture rectangle to the texture: with a texture 1024
// wide, x 1000 and width 40 become width 24. The cut rectangle replaces the requested one, so a
// larger texture set later does not bring the lost part back. Without a texture the rectangle
// stays as it is, and the coordinates are marked in either case.
void ZVTexturedRect::conformsTextureFrame() {
    if (auto t = texture_.lock()) {
        CGRect r = textureFrame_;
        if (r.origin.x + r.size.width > t->width()) r.size.width = t->width() - r.origin.x;
        if (r.origin.y + r.size.height > t->height()) r.size.height = t->height() - r.origin.y;
        textureFrame_ = r;
    }
    refreshTexCoordBuffers();
}

// The pointer handed back does not own the renderer, whose temporary reference ends with this
// call. A texture object without a GPU texture, or an empty frame, counts as not ready.
bool ZVTexturedRect::ready(ZVMetalViewRenderer*& renderer) const {
    auto r = renderer_.lock();
    renderer = r.get();
    const auto t = texture_.lock();
    return r && r->texturedRectRenderPipeline() && t && t->texture() && !CGRectIsEmpty(frame_);
}

void ZVTexturedRect::updateVertexBuffer(uint64_t i) {
    if (i >= 2) return;
    refreshVertex_[i] = false;
    auto* record = static_cast<TexturedRectRecord*>(buffer_->data(i));
    if (!record) return;
    CGRect drawn = frame_;
    // frame_ is where the untrimmed sprite would go, so the trimmed part is scaled and shifted
    // inside it. With frame x 10 and width 100, original x 5 and width 50, and texture width 40,
    // sx is 2, x becomes 10 + 5 * 2 = 20 and the width 100 + 2 * (40 - 50) = 80, which is the 40
    // texels at double size.
    if (originalFrame_.size.width > 0) {
        const double sx = float(frame_.size.width / originalFrame_.size.width);
        const double sy = float(frame_.size.height / originalFrame_.size.height);
        drawn.origin.x = frame_.origin.x + originalFrame_.origin.x * sx;
        drawn.origin.y = frame_.origin.y + originalFrame_.origin.y * sy;
        drawn.size.width = frame_.size.width + sx * (textureFrame_.size.width - originalFrame_.size.width);
        drawn.size.height = frame_.size.height + sy * (textureFrame_.size.height - originalFrame_.size.height);
    }
    quadCorners(drawn, zPosition_, record->positions);
}

void ZVTexturedRect::updateTexCoordBuffer(uint64_t i) {
    if (i >= 2) return;
    refreshTexCoord_[i] = false;
    auto* record = static_cast<TexturedRectRecord*>(buffer_->data(i));
    auto t = texture_.lock();
    // A texture size of 0 would divide by zero below.
    if (!record || !t || t->width() == 0 || t->height() == 0) return;
    const float w = float(t->width()), h = float(t->height());
    // Texels become fractions of the texture: on a texture 200 wide, x 50 and width 100 give l =
    // 0.25 and r = 0.75.
    const float l = float(textureFrame_.origin.x) / w, r = float(textureFrame_.origin.x + textureFrame_.size.width) / w;
    const float top = float(textureFrame_.origin.y) / h, b = float(textureFrame_.origin.y + textureFrame_.size.height) / h;
    const float us[6] = {l, r, l, r, l, r}, vs[6] = {top, top, b, top, b, b};
    for (int k = 0; k < 6; ++k) record->texCoords[k] = ShaderFloat2{us[k], vs[k]};
}

void ZVTexturedRect::updateAlphaBuffer(uint64_t i) {
    if (i >= 2) return;
    refreshAlpha_[i] = false;
    if (auto* record = static_cast<TexturedRectRecord*>(buffer_->data(i))) record->alpha = alpha_;
}

void ZVTexturedRect::refreshBeforeRender(uint64_t i) {
    // Testing the flags first lets an unchanged quad return without locking its weak references.
    if (i >= 2 || !(refreshVertex_[i] || refreshTexCoord_[i] || refreshAlpha_[i])) return;
    ZVMetalViewRenderer* r = nullptr;
    // When the quad is not ready the flags stay set, so the pending changes are written on a later
    // call.
    if (!ready(r)) return;
    // Only the buffer of frame i is rewritten; the flags of the other frame stay set until its own
    // turn.
    if (refreshVertex_[i]) updateVertexBuffer(i);
    if (refreshTexCoord_[i]) updateTexCoordBuffer(i);
    if (refreshAlpha_[i]) updateAlphaBuffer(i);
}

// Draws what refreshBeforeRender(i) last wrote, so that call has to come first in the frame. The
// hidden state is not tested here; isHidden() leaves that to the caller.
void ZVTexturedRect::render(uint64_t i, RenderCommandEncoder* encoder, const CGRect&) {
    if (i >= 2 || !encoder || CGRectIsEmpty(frame_)) return;
    // The atlas may be purged on the main thread: hold it (and the renderer) for the draw. The same
    // checks as `ready`, with each weak reference locked once (this runs for every sprite of a frame).
    const auto r = renderer_.lock();
    const auto texture = texture_.lock();
    if (!r || !texture || !texture->texture()) return;
    const auto& pipeline = r->texturedRectRenderPipeline();
    if (!pipeline) return;
    r->usePipeline(encoder, pipeline);
    encoder->setVertexBuffer(buffer_->buffer(i), buffer_->vertexBufferOffset(), 0);
    // Rotation is just a choice between two transforms of the renderer, so changing it needs no
    // rewrite of the quad's buffers.
    encoder->setVertexBuffer(rotated_ ? r->transformRotatedBuffer(i) : r->transformBuffer(i), 0, 1);
    encoder->setFragmentTexture(texture->texture(), 0);
    encoder->drawPrimitives(PrimitiveType::Triangle, 0, 6, 1);
}

// --- solid-colour quad ------------------------------------------------------------------------

std::shared_ptr<ZVFixedColorRect> ZVFixedColorRect::create(ZVMetalViewRenderer* renderer, const CGRect& frame, const ZVColor& color) {
    if (!renderer) return nullptr;
    auto device = renderer->device();
    if (!device) return nullptr;
    std::shared_ptr<ZVFixedColorRect> q(new ZVFixedColorRect());
    q->renderer_ = renderer->weak_from_this();
    // The starting unit square matters for its w of 1: later updates through quadCorners replace
    // x, y and z but not w.
    const SixVertexRecord unit = [] {
        SixVertexRecord r{};
        const float xs[6] = {0, 1, 0, 1, 0, 1}, ys[6] = {0, 0, 1, 0, 1, 1};
        for (int k = 0; k < 6; ++k) r.vertices[k] = ShaderFloat4{xs[k], ys[k], 0, 1};
        return r;
    }();
    for (int i = 0; i < 2; ++i) {
        q->vertexBuffer_[i] = device->makeBuffer(&unit, sizeof unit, ResourceCPUCacheModeWriteCombined);
        // The alpha buffer is made without contents; the marks set at the end of create have it
        // filled by the first refresh.
        q->alphaBuffer_[i] = device->makeBuffer(sizeof(AlphaRecord), ResourceCPUCacheModeWriteCombined);
        // A partly built quad is simply dropped, and its shared pointers release the buffers made
        // so far.
        if (!q->vertexBuffer_[i] || !q->alphaBuffer_[i]) return nullptr;
        q->vertexBuffer_[i]->setLabel("FixedColor Vertices");
        q->alphaBuffer_[i]->setLabel("FixedColor Alpha");
    }
    const FixedColorRecord rgb{float(color.red), float(color.green), float(color.blue), 1.0f};
    // One colour buffer serves both frames because the colour has no setter and is not written
    // after creation.
    q->colorBuffer_ = device->makeBuffer(&rgb, sizeof rgb, ResourceCPUCacheModeWriteCombined);
    if (!q->colorBuffer_) return nullptr;
    q->colorBuffer_->setLabel("FixedColor Color");
    q->frame_ = frame;
    q->refreshVertexBuffers();
    q->refreshAlphaBuffers();
    return q;
}

void ZVFixedColorRect::setFrame(const CGRect& frame) {
    if (frame == frame_) return;
    frame_ = frame;
    refreshVertexBuffers();
}

// Marks both frames even when the depth is unchanged, unlike the textured quad.
void ZVFixedColorRect::setZPosition(float z) {
    zPosition_ = z;
    refreshVertexBuffers();
}

void ZVFixedColorRect::setAlpha(float a) {
    alpha_ = clampAlpha(a);
    refreshAlphaBuffers();
}

void ZVFixedColorRect::updateVertexBuffer(uint64_t i) {
    if (i >= 2) return;
    refreshVertex_[i] = false;
    // No null test is needed for the buffers, because create does not return a quad that lacks
    // one.
    quadCorners(frame_, zPosition_, static_cast<SixVertexRecord*>(vertexBuffer_[i]->contents())->vertices);
}

void ZVFixedColorRect::updateAlphaBuffer(uint64_t i) {
    if (i >= 2) return;
    refreshAlpha_[i] = false;
    static_cast<AlphaRecord*>(alphaBuffer_[i]->contents())->alpha = alpha_;
}

void ZVFixedColorRect::refreshBeforeRender(uint64_t i) {
    auto r = renderer_.lock();
    // Without a renderer or pipeline the flags stay set, so the changes are written once both
    // exist.
    if (i >= 2 || !r || !r->fixedColorRectRenderPipeline()) return;
    if (refreshVertex_[i]) updateVertexBuffer(i);
    if (refreshAlpha_[i]) updateAlphaBuffer(i);
}

void ZVFixedColorRect::render(uint64_t i, RenderCommandEncoder* encoder, const CGRect&) {
    // The local reference keeps the renderer, and the pipeline it returns by reference, alive for
    // the whole draw.
    auto r = renderer_.lock();
    if (i >= 2 || !encoder || !r || !r->fixedColorRectRenderPipeline()) return;
    const auto& pipeline = r->fixedColorRectRenderPipeline();
    r->usePipeline(encoder, pipeline);
    encoder->setVertexBuffer(vertexBuffer_[i], 0, 0);
    // Colour and alpha are bound to the vertex stage like the positions; no fragment resource is
    // bound for this quad.
    encoder->setVertexBuffer(colorBuffer_, 0, 1);
    encoder->setVertexBuffer(alphaBuffer_[i], 0, 2);
    encoder->setVertexBuffer(r->transformBuffer(i), 0, 3);
    encoder->drawPrimitives(PrimitiveType::Triangle, 0, 6, 1);
}
