// SPDX-License-Identifier: GPL-3.0-or-later
#include "ZVBusyWidget.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "ZVLayoutValues.h"
#include "ZVMetalViewRenderer.h"
#include "gpu/Gpu.h"
#include "shaders/ShaderTypes.h"

using platform::gpu::PrimitiveType;

namespace {

// Builds a feathered ring out of triangles on the CPU and draws it with the renderer's busy
// pipeline, passing the progress value along as a step count. Vertices, alphas and step exist in
// two sets, picked by the frame index. A change of layout or alpha only marks both sets stale;
// refreshBeforeRender() rebuilds the set of its index and writes the step, so it has to run before
// render() with the same index. The buffers are made once, during initialisation.
constexpr double kTwoPi = 6.283185307179586;
// The ring's colour: a warm white.
constexpr ShaderFloat4 kRingColor{1.0f, 0.99f, 0.98f, 1.0f};

}  // namespace

std::shared_ptr<ZVBusyWidget> ZVBusyWidget::create(const ZVAttributes& attributes, ZVMetalViewRenderer* renderer, WipRef wip) {
    auto w = std::make_shared<ZVBusyWidget>(std::move(wip));
    w->initWithXMLAttributes(attributes, renderer);
    // The initialiser returns nothing, so a failure to make the buffers is passed on through this
    // flag and the caller gets null instead of a ring that cannot draw.
    if (w->failed_) return nullptr;
    return w;
}

// This signature carries no renderer, and without its device no buffers can be made.
std::shared_ptr<ZVBusyWidget> ZVBusyWidget::createWithFrame(const CGRect&, WipRef) {
    throw std::logic_error("You can't use this init method with the class ZVBusyWidget");
}

ZVBusyWidget::~ZVBusyWidget() = default;

void ZVBusyWidget::initWithXMLAttributes(const ZVAttributes& a, ZVMetalViewRenderer* renderer) {
    ZVWidget::initWithXMLAttributes(a, renderer);
    CGPoint scale{1, 1};
    if (renderer) scale = renderer->initXMLScale();
    // Sizes that are no numbers (or negative) would make a ring of no shape: the defaults stand.
    auto size = [&](const char* key, double fallback) {
        // Only numbers from the layout are scaled: with a scale of 2, "20" becomes 40, while a
        // missing circleWidth stays 10.
        auto it = a.find(key);
        if (it == a.end()) return fallback;
        const double v = zvLeadingNumber(it->second) * scale.x;
        return std::isfinite(v) && v >= 0 ? v : fallback;
    };
    circleWidth_ = size("circleWidth", 10);
    circleFeather_ = size("circleFeather", 3);
    if (auto it = a.find("vectorStyle"); it != a.end()) {
        isVector_ = true;
        vectorStyle_ = it->second;
    }
    setValue(0);
    setUserInteractionEnabled(false);
    if (!makeBuffers(renderer)) {
        failed_ = true;
        return;
    }
    refreshBuffers();
}

bool ZVBusyWidget::makeBuffers(ZVMetalViewRenderer* renderer) {
    auto device = renderer ? renderer->device() : nullptr;
    if (!device) return false;
    // Shared storage is what lets later updates write straight through contents().
    const uint32_t shared = platform::gpu::ResourceStorageModeShared;
    // Without a vector-style provider a styled ring has no colour to ask for: it stays all zero.
    const ShaderFloat4 color = isVector_ ? ShaderFloat4{0, 0, 0, 0} : kRingColor;
    for (int i = 0; i < 2; ++i) {
        // Placeholder points only; both sets are marked stale after initialisation, so real
        // geometry replaces them before the first draw.
        std::vector<ShaderFloat4> vertices(kVertexCount, ShaderFloat4{0, 0, 0, 1});
        vertexBuffer_[i] = device->makeBuffer(vertices.data(), vertices.size() * sizeof(ShaderFloat4), shared);
        if (!vertexBuffer_[i]) return false;
        vertexBuffer_[i]->setLabel("Busy Vertices");
        std::vector<float> alphas(kVertexCount, 1.0f);
        alphaBuffer_[i] = device->makeBuffer(alphas.data(), alphas.size() * sizeof(float), shared);
        if (!alphaBuffer_[i]) return false;
        alphaBuffer_[i]->setLabel("Busy Alpha");
        colorBuffer_ = device->makeBuffer(&color, sizeof color, shared);
        if (!colorBuffer_) return false;
        colorBuffer_->setLabel("Busy Color");
        const uint16_t zero = 0;
        stepBuffer_[i] = device->makeBuffer(&zero, sizeof zero, shared);
        if (!stepBuffer_[i]) return false;
        stepBuffer_[i]->setLabel("Busy Value");
    }
    return true;
}

void ZVBusyWidget::setValue(double v) {
    // NaN would pass through the clamp unchanged, and converting it to an integer is undefined.
    if (std::isnan(v)) return;  // no value, no change
    // Clamped before scaling: 4608 steps fit 16 bits only for values up to 1.
    value_ = std::clamp(v, 0.0, 1.0);
    // The fraction is cut off: 0.5 gives 2304, and 1 gives the full 4608. No rebuild is requested,
    // as the step is copied to its buffer on every refresh.
    step_ = uint16_t(value_ * kVertexCount);
}

void ZVBusyWidget::setZPosition(float z) {
    const float before = zPosition();
    ZVWidget::setZPosition(z);
    if (zPosition() != before) refreshBuffers();
}

// The opacity is written into each vertex's alpha, so a real change needs new buffers; setting the
// same value again costs nothing.
void ZVBusyWidget::setAlpha(float a) {
    const double before = alpha();
    ZVWidget::setAlpha(a);
    if (alpha() != before) refreshBuffers();
}

void ZVBusyWidget::framesUpdated() { refreshBuffers(); }

void ZVBusyWidget::configure(ZVMetalViewRenderer* r) {
    refreshBuffers();
    ZVWidget::configure(r);
}

// Each set is rebuilt in its own frame and clears its own flag; with a single flag the second set
// would keep the old shape.
void ZVBusyWidget::refreshBuffers() { refreshBuffer_[0] = refreshBuffer_[1] = true; }

void ZVBusyWidget::refreshBeforeRender(uint64_t i) {
    ZVWidget::refreshBeforeRender(i);
    if (i >= 2) return;
    // Geometry is rebuilt only when stale, whereas the two-byte step is cheap enough to write each
    // time.
    if (refreshBuffer_[i]) updateBuffers(i);
    if (stepBuffer_[i]) *static_cast<uint16_t*>(stepBuffer_[i]->contents()) = step_;
}

void ZVBusyWidget::updateBuffers(uint64_t i) {
    // Leaves before the flag is cleared, so a rebuild that could not happen stays requested.
    if (i >= 2 || !vertexBuffer_[i] || !alphaBuffer_[i]) return;
    refreshBuffer_[i] = false;
    const CGRect f = frame();
    const double cx = f.origin.x + f.size.width / 2, cy = f.origin.y + f.size.height / 2;
    // Half the shorter side, so the ring stays round and inside a frame that is not square.
    const double outer = 0.5 * std::min(f.size.width, f.size.height);
    const double feather = circleFeather_, width = circleWidth_;
    // From the outside in: a frame of 100 by 60 with width 10 and feather 3 gives 30, 27, 23 and
    // 20.
    const double radii[4] = {outer, outer - feather, outer - width + feather, outer - width};
    const float alpha = realAlpha();
    auto* v = static_cast<ShaderFloat4*>(vertexBuffer_[i]->contents());
    auto* a = static_cast<float*>(alphaBuffer_[i]->contents());
    const double delta = kTwoPi / kSegments;
    // Radius index and whether the point lies on the segment's end angle, with its alpha, for the
    // six triangles of a segment: outer feather, solid band, inner feather.
    struct Corner {
        int radius;
        bool end;
        bool lit;
    };
    // Each row is one band, made of two triangles that share an edge. Points on the outermost and
    // innermost radius are unlit and those between are lit, so interpolation fades both rims over
    // the feather width. The loops below write one entry per corner and segment, and that total
    // must fit the kVertexCount entries of the buffers.
    static constexpr Corner kCorners[kVerticesPerSegment] = {
        {0, false, false}, {1, false, true}, {0, true, false}, {0, true, false}, {1, false, true}, {1, true, true},
        {1, false, true},  {2, false, true}, {1, true, true},  {1, true, true},  {2, false, true}, {2, true, true},
        {2, false, true},  {3, false, false}, {2, true, true}, {2, true, true},  {3, false, false}, {3, true, false},
    };
    size_t n = 0;
    for (int k = 1; k <= kSegments; ++k) {
        // Both angles come from k instead of a running sum, so one segment's end equals the next
        // one's start exactly and no seam opens. Segments follow in angle order: the first 1152 of
        // 4608 vertices, the step for 0.25, cover the first quarter.
        const double start = (k - 1) * delta, end = k * delta;
        const double ss = std::sin(start), cs = std::cos(start), se = std::sin(end), ce = std::cos(end);
        for (const Corner& c : kCorners) {
            const double r = radii[c.radius];
            const double s = c.end ? se : ss, co = c.end ? ce : cs;
            // Angle 0 points straight up (smaller y); angles grow towards larger x.
            v[n] = ShaderFloat4{float(cx + s * r), float(cy - co * r), 1.0f, 1.0f};
            a[n] = c.lit ? alpha : 0.0f;
            ++n;
        }
    }
}

void ZVBusyWidget::render(uint64_t i, platform::gpu::RenderCommandEncoder* encoder, const CGRect& viewFrame) {
    ZVWidget::render(i, encoder, viewFrame);
    auto r = renderer();
    if (i >= 2 || !encoder || !r) return;
    const auto& pipeline = r->busyRenderPipeline();
    if (!pipeline || !vertexBuffer_[i] || !alphaBuffer_[i] || !stepBuffer_[i] || !colorBuffer_) return;
    // The renderer remembers the bound pipeline, so it is switched only when another one is
    // active, and recorded so that later draws can compare.
    if (pipeline != r->currentRenderPipeline()) {
        encoder->setRenderPipelineState(pipeline);
        r->setCurrentRenderPipeline(pipeline);
    }
    // The last argument is the binding index, which must agree with the one the shaders declare
    // for that buffer.
    encoder->setVertexBuffer(vertexBuffer_[i], 0, 0);
    encoder->setVertexBuffer(colorBuffer_, 0, 1);
    encoder->setVertexBuffer(alphaBuffer_[i], 0, 2);
    encoder->setVertexBuffer(stepBuffer_[i], 0, 3);
    encoder->setVertexBuffer(r->transformBuffer(i), 0, 4);
    // All vertices are submitted whatever the value; progress reaches the shaders only through the
    // step buffer.
    encoder->drawPrimitives(PrimitiveType::Triangle, 0, kVertexCount, 1);
}
