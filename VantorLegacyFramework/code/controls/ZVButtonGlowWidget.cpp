// SPDX-License-Identifier: GPL-3.0-or-later
#include "ZVButtonGlowWidget.h"

#include <algorithm>

#include "ShaderTypes.h"
#include "ZVMetalView.h"
#include "ZVMetalViewRenderer.h"
#include "ZVVectorWidgets.h"

using platform::gpu::PrimitiveType;

// Draws one quad with the glow pipeline, either a halo around the frame or a shadow that runs past
// its right and bottom edges. Pooled buffers hold vertices and uniforms for each of two frame
// indices. A change of frame, lock or configuration only marks both indices stale; the refresh
// before a frame rebuilds that index, and rendering then draws it. Offset and width skip this path
// and go straight into the uniforms of both.
std::shared_ptr<ZVButtonGlowWidget> ZVButtonGlowWidget::create(const ZVAttributes& attributes, ZVMetalViewRenderer* renderer,
                                                               WipRef wip) {
    return makeFromAttributes<ZVButtonGlowWidget>(attributes, renderer, std::move(wip));
}

// The pooled buffers go back to the renderer they came from; once the renderer is gone, only the
// references are dropped.
ZVButtonGlowWidget::~ZVButtonGlowWidget() {
    if (auto r = renderer()) {
        if (buffer_) r->releaseSixVertexBuffer(buffer_);
        if (uniforms_) r->releaseWidgetUniformsBuffer(uniforms_);
    }
}

void ZVButtonGlowWidget::initWithXMLAttributes(const ZVAttributes& a, ZVMetalViewRenderer* renderer) {
    ZVWidget::initWithXMLAttributes(a, renderer);
    auto it = a.find("vectorStyle");
    // The presence of the attribute decides, so even an empty style makes a vector widget. Without
    // it no buffers are made and render adds no quad.
    if (it != a.end()) {
        isVector_ = true;
        auto device = renderer ? renderer->device() : nullptr;
        if (!device) {
            initFailed_ = true;
            return;
        }
        vectorStyle_ = it->second;
        if (auto* provider = ZVVectorWidgets::of(renderer))
            for (auto& b : shaderBuffer_) b = provider->getVectorShaderBufferWithWidgetStyle(vectorStyle_, *device);
        buffer_ = renderer->instantiateSixVertexBuffer();
        uniforms_ = renderer->instantiateWidgetUniformsBuffer();
    }
    setUserInteractionEnabled(false);
    shadow_ = false;
}

// updateBuffers leaves slots 6 and 8 alone, so the values written here outlast its rebuilds.
void ZVButtonGlowWidget::setOffset(float offset, float width) {
    offset_ = offset, offsetWidth_ = width;
    if (!uniforms_) return;
    for (uint64_t i = 0; i < 2; ++i)
        if (auto* u = static_cast<float*>(uniforms_->data(i))) u[6] = offset, u[8] = width;
}

// The dimming for a locked widget is baked into the uniforms' alpha, so a lock change has to
// rebuild them.
void ZVButtonGlowWidget::setLocked(bool v) {
    ZVWidget::setLocked(v);
    if (isVector_) refreshBuffers();
}

void ZVButtonGlowWidget::framesUpdated() { refreshBuffers(); }

void ZVButtonGlowWidget::configure(ZVMetalViewRenderer* renderer) {
    if (isVector_) refreshBuffers();
    ZVWidget::configure(renderer);
}

void ZVButtonGlowWidget::refreshBuffers() { refreshBuffer_ = {true, true}; }

void ZVButtonGlowWidget::refreshBeforeRender(uint64_t i) {
    if (isVector_ && i < 2 && refreshBuffer_[i]) updateBuffers(i);
    ZVWidget::refreshBeforeRender(i);
}

void ZVButtonGlowWidget::updateBuffers(uint64_t i) {
    if (i >= 2 || !buffer_ || !uniforms_) return;
    auto* u = static_cast<float*>(uniforms_->data(i));
    auto* vertices = static_cast<SixVertexRecord*>(buffer_->data(i));
    if (!u || !vertices) return;
    // Cleared only after both buffers gave memory, so an index that returned early stays marked
    // and is tried again.
    refreshBuffer_[i] = false;
    auto r = renderer();
    auto view = r ? r->metalView() : nullptr;
    const float z = view ? float(view->zoomScale()) : 1.0f;
    const CGRect f = frame();
    const float x = float(f.origin.x), y = float(f.origin.y), w = float(f.size.width), h = float(f.size.height);
    float left, top, right, bottom;
    if (shadow_) {
        // A 100 x 20 frame at zoom 2 gives a 110 x 30 quad, with u[2] = 220 and u[3] = 60.
        outline_ = 5;
        u[0] = x * z, u[1] = y * z;
        u[2] = w * z + 10 * z, u[3] = h * z + 10 * z;
        u[4] = 1 / (w * z + 2 * outline_ * z), u[5] = 1 / (h * z + 2 * outline_ * z);
        left = x, top = y, right = x + w + 2 * outline_, bottom = y + h + 2 * outline_;
    } else {
        // The margin follows the height: a 100 x 50 frame gets 7 on each side, so the quad is 114
        // x 64.
        outline_ = 0.14f * h;
        u[0] = x * z - outline_ * z, u[1] = y * z - outline_ * z;
        u[2] = w * z + 2 * outline_ * z, u[3] = h * z + 2 * outline_ * z;
        u[4] = 1 / u[2], u[5] = 1 / u[3];
        left = x - outline_, top = y - outline_, right = x + w + outline_, bottom = y + h + outline_;
    }
    ZVVectorWidgets* provider = ZVVectorWidgets::of(r.get());
    u[10] = realAlpha() * (locked() ? 0.33f : 1.0f);
    // Kept at 2 or more after zooming: a thickness of 0.5 at zoom 2 gives 1 and is raised to 2.
    u[11] = std::max((provider ? provider->getMaxThickness() : 0.0f) * z, 2.0f);
    u[12] = u[11] / u[3];
    u[13] = z;
    // This slot holds an integer, so the count is stored as int bits, not converted to float.
    reinterpret_cast<int32_t*>(u)[14] = provider ? provider->getNumVectorShaderLayersWithWidgetStyle(vectorStyle_) : 0;
    const float depth = realZPosition();
    setQuadRect(*vertices, left, top, right, bottom, depth);
}

void ZVButtonGlowWidget::render(uint64_t i, platform::gpu::RenderCommandEncoder* encoder, const CGRect& viewFrame) {
    auto r = renderer();
    if (isVector_ && i < 2 && encoder && r && buffer_ && uniforms_ && shaderBuffer_[i] && r->glowRenderPipeline()) {
        const auto& pipeline = r->glowRenderPipeline();
        r->drawPooledQuad(i, encoder, pipeline, *buffer_, *uniforms_, shaderBuffer_[i]);
    }
    ZVWidget::render(i, encoder, viewFrame);
}
