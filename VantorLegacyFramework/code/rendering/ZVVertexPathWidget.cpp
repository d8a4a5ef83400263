// SPDX-License-Identifier: GPL-3.0-or-later
#include "ZVVertexPathWidget.h"

#include <algorithm>
#include <cstring>

#include "ShaderTypes.h"
#include "ZVDevice.h"
#include "ZVMetalViewRenderer.h"
#include "ZVVectorWidgets.h"

using platform::gpu::PrimitiveType;

// Keeps two sets of vertices per frame slot, a unit-square model and a copy fitted to the frame,
// and draws only the copy. Creation goes through init, and a widget that fails there is returned
// as null. Changes of frame, opacity, lock or path set refresh flags; refreshBeforeRender then
// refits a flagged slot through updateBuffers before render draws it. Colour takes a shorter way:
// setColorState writes it into both uniform slots at once.
std::shared_ptr<ZVVertexPathWidget> ZVVertexPathWidget::create(const ZVAttributes& attributes, ZVMetalViewRenderer* renderer,
                                                               WipRef wip) {
    return createWithProvider(attributes, renderer, std::move(wip), ZVVectorWidgets::of(renderer));
}

std::shared_ptr<ZVVertexPathWidget> ZVVertexPathWidget::createWithProvider(const ZVAttributes& attributes,
                                                                           ZVMetalViewRenderer* renderer, WipRef wip,
                                                                           ZVVectorWidgets* provider) {
    auto w = std::make_shared<ZVVertexPathWidget>(std::move(wip));
    if (!w->init(attributes, renderer, provider)) return nullptr;
    return w;
}

ZVVertexPathWidget::~ZVVertexPathWidget() {
    // The widget holds its renderer weakly. If the renderer has gone first there is no pool to
    // give the uniforms back to, and dropping the shared pointer is all that is left.
    if (auto r = renderer())
        if (uniforms_) r->releaseSolidUniformsBuffer(uniforms_);
}

ZVVertexPathWidget::Color ZVVertexPathWidget::getColorVectorFromString(const std::string& text) {
    // Only a colour that was really found has four components; the black fallback gives zeros.
    const bool known = ZVDevice::namedColor(text).has_value() || (text.size() == 7 && text[0] == '#');
    if (!known) return Color{0, 0, 0, 0};
    const ZVColor c = colorWithString(text);
    return Color{float(c.red), float(c.green), float(c.blue), float(c.alpha)};
}

bool ZVVertexPathWidget::init(const ZVAttributes& a, ZVMetalViewRenderer* renderer, ZVVectorWidgets* provider) {
    ZVWidget::initWithXMLAttributes(a, renderer);
    iconLength_ = 0;
    isVector_ = true;
    setValue(0);
    auto device = renderer ? renderer->device() : nullptr;
    if (!device || !provider) return false;
    if (const std::string* v = zvAttribute(a, "icon")) icon_ = *v;
    for (uint64_t i = 0; i < 2; ++i) {
        // Each frame slot gets a pair: the first buffer is overwritten with fitted positions, the
        // second stays in the unit square as the source, so that repeated fitting does not scale
        // an already scaled shape.
        vertexBuffer_[i] = provider->getIconVerticesWithWidgetIcon(icon_, *device);
        vertexBuffer2_[i] = provider->getIconVerticesWithWidgetIcon(icon_, *device);
        iconLength_ = provider->getIconLengthWithWidgetIcon(icon_);
        if (!vertexBuffer_[i] || !vertexBuffer2_[i]) return false;
        vertexBuffer_[i]->setLabel("Vertex Vertices");
    }
    const std::string* inactive = zvAttribute(a, "iconInactiveColor");
    const std::string* active = zvAttribute(a, "iconActiveColor");
    const std::string* disabled = zvAttribute(a, "iconDisabledColor");
    inactiveColor_ = inactive ? getColorVectorFromString(*inactive) : provider->getIconColorInactiveWithWidgetIcon(icon_);
    activeColor_ = active ? getColorVectorFromString(*active) : provider->getIconColorWithWidgetIcon(icon_);
    disabledColor_ = disabled ? getColorVectorFromString(*disabled) : provider->getIconColorDisabledWithWidgetIcon(icon_);
    prevColorState_ = 0;
    // Taken only after the last failing exit, so a rejected widget never holds a pool entry. The
    // renderer is non-null here, since a device was obtained from it.
    uniforms_ = renderer->instantiateSolidUniformsBuffer();
    // Written directly, since setColorState(0) would return early: the remembered state is already
    // 0.
    writeColor(inactiveColor_);
    return true;
}

void ZVVertexPathWidget::writeColor(const Color& color) {
    // The colour travels in the shaderRect field of the uniform record. Both slots get it, so it
    // holds whichever slot is drawn next, without a refresh flag.
    if (!uniforms_) return;
    for (uint64_t i = 0; i < 2; ++i)
        if (auto* u = static_cast<SolidUniforms*>(uniforms_->data(i))) std::memcpy(u->shaderRect, color.data(), sizeof u->shaderRect);
}

void ZVVertexPathWidget::setColorState(int state) {
    if (state == prevColorState_) return;
    prevColorState_ = state;
    switch (state) {
    case 0: writeColor(inactiveColor_); break;
    case 1: writeColor(activeColor_); break;
    case 2: writeColor(disabledColor_); break;
    default: break;
    }
}

int64_t ZVVertexPathWidget::drawableVertices(uint64_t i) const {
    const auto& drawn = vertexBuffer_[i & 1];
    const auto& model = vertexBuffer2_[i & 1];
    if (!drawn || !model || iconLength_ <= 0) return 0;
    // The smaller buffer sets the limit, because fitting reads the model and writes the drawn
    // vertices index by index. With an icon length of 6 and 64-byte buffers, 16 bytes a vertex
    // leave 4 to draw.
    const size_t fits = std::min(drawn->length(), model->length()) / sizeof(ShaderFloat4);
    return std::min<int64_t>(iconLength_, int64_t(fits));
}

void ZVVertexPathWidget::setPath(const void* vertices, int64_t count) {
    if (!vertices || count <= 0) return;
    for (uint64_t i = 0; i < 2; ++i) {
        const auto& model = vertexBuffer2_[i];
        if (!model) continue;
        // Never more than the icon length nor than the buffer holds.
        const int64_t n = std::min<int64_t>({count, iconLength_, int64_t(model->length() / sizeof(ShaderFloat4))});
        if (n > 0) std::memcpy(model->contents(), vertices, size_t(n) * sizeof(ShaderFloat4));
    }
    refreshBuffers();
}

void ZVVertexPathWidget::refreshBuffers() { refreshBuffer_ = {true, true}; }

void ZVVertexPathWidget::updateBuffers(uint64_t i) {
    if (i >= 2 || !vertexBuffer_[i] || !uniforms_) return;
    auto* u = static_cast<SolidUniforms*>(uniforms_->data(i));
    if (!u) return;
    // Cleared before frame() is read: that call may resolve a stale layout, whose framesUpdated()
    // flags both slots again. Clearing afterwards would lose that request.
    refreshBuffer_[i] = false;
    const CGRect f = frame();
    const double x = f.origin.x, y = f.origin.y, w = f.size.width, h = f.size.height;
    // The icon fills a centred square of the shorter side. A frame at 10,5 of 40 by 20 gives side
    // 20 and origin 20,5, so model point 0.5,0.5 lands at 30,15.
    double side, ox = x, oy = y;
    if (w > h)
        side = h, ox = x + float((w - h) / 2);
    else
        side = w, oy = y + float((h - w) / 2);
    const int64_t n = drawableVertices(i);
    auto* drawn = static_cast<ShaderFloat4*>(vertexBuffer_[i]->contents());
    const auto* model = static_cast<const ShaderFloat4*>(vertexBuffer2_[i]->contents());
    const float depth = realZPosition();
    for (int64_t k = 0; k < n; ++k) {
        drawn[k].x = float(ox + model[k].x * side);
        drawn[k].y = float(oy + model[k].y * side);
        drawn[k].z = depth;
    }
    // Locking dims on top of the inherited opacity: 0.5 becomes 0.165.
    u->alpha = realAlpha() * (locked() ? 0.33f : 1.0f);
}

void ZVVertexPathWidget::configure(ZVMetalViewRenderer* r) {
    refreshBuffers();
    ZVWidget::configure(r);
}

void ZVVertexPathWidget::framesUpdated() { refreshBuffers(); }

// A parent's setAlpha calls this on its children, so a change of inherited opacity also flags the
// slots here.
void ZVVertexPathWidget::setAlpha(float a) {
    ZVWidget::setAlpha(a);
    refreshBuffers();
}

void ZVVertexPathWidget::setLocked(bool v) {
    ZVWidget::setLocked(v);
    refreshBuffers();
}

void ZVVertexPathWidget::refreshBeforeRender(uint64_t i) {
    if (i < 2 && refreshBuffer_[i]) updateBuffers(i);
    ZVWidget::refreshBeforeRender(i);
}

void ZVVertexPathWidget::render(uint64_t i, platform::gpu::RenderCommandEncoder* encoder, const CGRect& viewFrame) {
    auto r = renderer();
    // drawableVertices wraps its index to 0 or 1, so an index beyond the two slots is turned away
    // here.
    const int64_t n = i < 2 ? drawableVertices(i) : 0;
    if (r && encoder && n > 0 && uniforms_ && r->solidRenderPipeline()) {
        const auto& pipeline = r->solidRenderPipeline();
        r->usePipeline(encoder, pipeline);
        encoder->setVertexBuffer(vertexBuffer_[i], 0, 0);
        encoder->setVertexBuffer(r->transformBuffer(i), 0, 1);
        encoder->setFragmentBuffer(uniforms_->buffer(i), uniforms_->vertexBufferOffset(), 1);
        encoder->drawPrimitives(PrimitiveType::Triangle, 0, uint32_t(n), 1);
    }
    // Called whether or not the icon was drawn, as the base call is what draws the children.
    ZVWidget::render(i, encoder, viewFrame);
}
