// SPDX-License-Identifier: GPL-3.0-or-later
#include "ZVScrollbarWidget.h"

#include <algorithm>
#include <stdexcept>

#include "ZVMetalView.h"
#include "ZVMetalViewRenderer.h"
#include "shaders/ShaderTypes.h"

using namespace platform::gpu;

// Draws a scroll bar as a single quad whose vertices and uniforms sit in slots borrowed from the
// renderer's pools. Changes only mark the data stale, once per frame index; refreshBeforeRender
// then rewrites the slot of the index about to be drawn, and render submits it. A bar without a
// style or without slots skips these steps and behaves as a plain widget.
ZVScrollbarWidget::ZVScrollbarWidget(WipRef wip) : ZVWidget(std::move(wip)) {}

ZVScrollbarWidget::~ZVScrollbarWidget() {
    // The slots go back only if the renderer still exists; the weak reference keeps the bar from
    // prolonging the renderer's life.
    if (auto r = poolOwner_.lock()) {
        if (buffer_) r->releaseSixVertexBuffer(buffer_);
        if (uniforms_) r->releaseWidgetUniformsBuffer(uniforms_);
    }
}

std::shared_ptr<ZVScrollbarWidget> ZVScrollbarWidget::createBar(const ZVAttributes& attributes, ZVMetalViewRenderer* renderer,
                                                               WipRef wip) {
    return makeFromAttributes<ZVScrollbarWidget>(attributes, renderer, std::move(wip));
}

std::shared_ptr<ZVWidget> ZVScrollbarWidget::create(const ZVAttributes& attributes, ZVMetalViewRenderer* renderer, WipRef wip) {
    return createBar(attributes, renderer, std::move(wip));
}

std::shared_ptr<ZVScrollbarWidget> ZVScrollbarWidget::createWithFrame(const CGRect&, WipRef) {
    throw std::logic_error("You can't use this init method with the class ZVScrollbarWidget");
}

void ZVScrollbarWidget::initWithXMLAttributes(const ZVAttributes& a, ZVMetalViewRenderer* renderer) {
    ZVWidget::initWithXMLAttributes(a, renderer);
    auto style = a.find("vectorStyle");
    // Only the presence of the attribute counts here, not its value. Without it no slots are
    // taken.
    isVector_ = style != a.end();
    if (!isVector_) return;
    setValue(0);
    auto device = renderer ? renderer->device() : nullptr;
    if (!device) {
        // Set before any slot is requested, so drawsItself stays false for a failed bar.
        initFailed_ = true;
        return;
    }
    // Recorded so the destructor can return the slots. weak_from_this gives a usable reference
    // only when a shared_ptr owns the renderer.
    poolOwner_ = renderer->weak_from_this();
    buffer_ = renderer->instantiateSixVertexBuffer();
    uniforms_ = renderer->instantiateWidgetUniformsBuffer();
    vectorStyle_ = style->second;
    // renderer->vectorWidgets() offers no style data: shaderBuffer_ stays empty.
    refreshBuffers();
}

void ZVScrollbarWidget::updateBuffers(uint64_t i) {
    if (i >= 2 || !buffer_ || !uniforms_) return;
    auto* quad = static_cast<SixVertexRecord*>(buffer_->data(i));
    auto* u = static_cast<WidgetUniforms*>(uniforms_->data(i));
    if (!quad || !u) return;
    // Cleared only after the checks above, so an index whose slot could not be written stays
    // marked and is tried again.
    refreshBuffer_[i] = false;

    double zoom = 1;
    if (auto r = renderer())
        if (auto view = r->metalView()) zoom = view->zoomScale();
    const CGRect f = frame();
    const float z = float(zoom);
    const float w = float(f.size.width * zoom), h = float(f.size.height * zoom);
    u->position = ShaderFloat2{float(f.origin.x * zoom), float(f.origin.y * zoom)};
    u->size = ShaderFloat2{w, h};
    u->scaleNorm = ShaderFloat2{1.0f / w, 1.0f / h};
    u->value = 0;
    u->alpha = realAlpha() * (locked() ? 0.33f : 1.0f);
    // Without a style provider the line thickness is its 2-pixel minimum.
    u->thickness = 2.0f;
    u->thicknessNorm = u->thickness / h;
    u->zoom = z;
    u->layerCount = 0;

    // The corners stay in unscaled frame units, unlike the uniforms, which are multiplied by the
    // zoom. At zoom 2 a bar at x 10 with width 3 has uniform position 20 and width 6, but corners
    // at 10 and 13.
    const float l = float(f.origin.x), t = float(f.origin.y);
    const float r = float(f.origin.x + f.size.width), b = float(f.origin.y + f.size.height);
    const float zp = realZPosition();
    // Two triangles that share the diagonal from top right to bottom left: the first holds the top
    // left corner, the second the bottom right.
    const float xs[6] = {l, r, l, r, l, r}, ys[6] = {t, t, b, t, b, b};
    for (int k = 0; k < 6; ++k) {
        quad->vertices[k].x = xs[k];
        quad->vertices[k].y = ys[k];
        quad->vertices[k].z = zp;  // w stays as the pool set it
    }
}

void ZVScrollbarWidget::setLocked(bool v) {
    ZVWidget::setLocked(v);
    // The lock state enters the alpha uniform, so both slots must be written again.
    if (drawsItself()) refreshBuffers();
}

void ZVScrollbarWidget::configure(ZVMetalViewRenderer* r) {
    if (drawsItself()) refreshBuffers();
    ZVWidget::configure(r);
}

void ZVScrollbarWidget::refreshBeforeRender(uint64_t i) {
    // Writes only the slot of this index; the other keeps its flag until its own turn.
    if (drawsItself() && refreshBuffer(i)) updateBuffers(i);
    ZVWidget::refreshBeforeRender(i);
}

void ZVScrollbarWidget::render(uint64_t i, RenderCommandEncoder* encoder, const CGRect& viewFrame) {
    auto r = renderer();
    // A missing widget pipeline draws nothing rather than an invalid draw.
    if (drawsItself() && i < 2 && encoder && r && r->widgetRenderPipeline() && !isHidden()) {
        const auto& pipeline = r->widgetRenderPipeline();
        r->drawPooledQuad(i, encoder, pipeline, *buffer_, *uniforms_, shaderBuffer_[i]);
    }
    ZVWidget::render(i, encoder, viewFrame);
}
