// SPDX-License-Identifier: GPL-3.0-or-later
#include "ZVFixedColorWidget.h"

#include <algorithm>
#include <cstring>

#include "ShaderTypes.h"
#include "ZVImageWidget.h"
#include "ZVMetalView.h"
#include "ZVMetalViewRenderer.h"
#include "ZVTexturedRect.h"
#include "ZVVectorWidgets.h"

using platform::gpu::PrimitiveType;

namespace {

// Opacity of a fresh shade piece.
constexpr float kShadeAlpha = 0.7f;

}  // namespace

// --- fixed colour -----------------------------------------------------------------------------

std::shared_ptr<ZVFixedColorWidget> ZVFixedColorWidget::create(const ZVAttributes& attributes, ZVMetalViewRenderer* renderer,
                                                               WipRef wip) {
    // A vector style without a renderer device sets initFailed_ during initialisation, and the
    // caller then gets null.
    return makeFromAttributes<ZVFixedColorWidget>(attributes, renderer, std::move(wip));
}

// The pooled buffers go back to the renderer that lent them, if it still exists. In plain mode
// both pointers are null, because only the vector branch of the initialiser takes buffers.
ZVFixedColorWidget::~ZVFixedColorWidget() {
    if (auto r = renderer()) {
        if (buffer_) r->releaseSixVertexBuffer(buffer_);
        if (uniforms_) r->releaseSolidUniformsBuffer(uniforms_);
    }
}

void ZVFixedColorWidget::initWithXMLAttributes(const ZVAttributes& a, ZVMetalViewRenderer* renderer) {
    ZVWidget::initWithXMLAttributes(a, renderer);
    color_ = colorWithString(zvAttribute(a, "color"));
    const std::string* style = zvAttribute(a, "vectorStyle");
    // The presence of the attribute, not its text, selects vector mode; without it the widget
    // stays in plain mode and gets its quad in configure.
    if (!style) return;
    isVector_ = true;
    setValue(0);
    // Returning before any buffer is taken leaves the destructor nothing to release.
    if (!renderer || !renderer->device()) {
        initFailed_ = true;
        return;
    }
    buffer_ = renderer->instantiateSixVertexBuffer();
    uniforms_ = renderer->instantiateSolidUniformsBuffer();
    vectorStyle_ = *style;
    setUserInteractionEnabled(false);
}

void ZVFixedColorWidget::setColor(const ZVColor& c) {
    // Plain mode hands the colour to the quad only at creation, so a new colour needs a new quad,
    // which configure makes.
    color_ = c;
    auto r = renderer();
    configure(r.get());
}

void ZVFixedColorWidget::configure(ZVMetalViewRenderer* r) {
    if (isVector_) {
        refreshBuffers();
    } else {
        // A quad whose buffers cannot be made is not kept: the widget then draws only its children.
        fixedColorRect_ = ZVFixedColorRect::create(r, CGRect{}, color_);
        // The new quad starts with an empty frame and knows nothing of the widget's state, so
        // depth and opacity are copied at once; the frame follows in framesUpdated or at the
        // latest in refreshBeforeRender.
        if (fixedColorRect_) {
            fixedColorRect_->setZPosition(realZPosition());
            fixedColorRect_->setAlpha(realAlpha());
        }
    }
    ZVWidget::configure(r);
}

void ZVFixedColorWidget::framesUpdated() {
    if (fixedColorRect_) fixedColorRect_->setFrame(frame());
}

void ZVFixedColorWidget::refreshBuffers() {
    // There is one flag for each of the two per-frame buffer copies. A change must reach both, and
    // each flag is cleared only when its own copy is rewritten.
    if (isVector_) refreshBuffer_ = {true, true};
}

void ZVFixedColorWidget::setAlpha(float a) {
    ZVWidget::setAlpha(a);
    if (fixedColorRect_) fixedColorRect_->setAlpha(realAlpha());
    refreshBuffers();
}

void ZVFixedColorWidget::updateBuffers(uint64_t i) {
    // The index selects one of two buffer copies and one of two flags, so anything above 1 must
    // stop here.
    if (!isVector_ || i >= 2 || !buffer_ || !uniforms_) return;
    auto* u = static_cast<SolidUniforms*>(uniforms_->data(i));
    auto* vertices = static_cast<SixVertexRecord*>(buffer_->data(i));
    if (!u || !vertices) return;
    // Cleared only after the checks above have passed, so an update that found no memory to write
    // stays pending and is tried again on a later frame.
    refreshBuffer_[i] = false;
    auto r = renderer();
    auto view = r ? r->metalView() : nullptr;
    const float z = view ? float(view->zoomScale()) : 1.0f;
    const CGRect f = frame();
    // The uniforms hold the frame multiplied by the zoom, while the vertices below keep the
    // unscaled frame. At zoom 2, a frame at (10, 20) of size 100 x 50 gives position (20, 40) and
    // size (200, 100), but vertex edges 10, 20, 110 and 70.
    u->position = {float(f.origin.x) * z, float(f.origin.y) * z};
    u->size = {float(f.size.width) * z, float(f.size.height) * z};
    ZVVectorWidgets* provider = ZVVectorWidgets::of(r.get());
    const std::array<int32_t, 4> rect = provider ? provider->getShaderRectWithWidgetStyle(vectorStyle_) : std::array<int32_t, 4>{};
    // The length is that of the destination, so the shaderRect field must not grow beyond the four
    // 32-bit integers of the source. Without a provider the rectangle is all zeros.
    std::memcpy(u->shaderRect, rect.data(), sizeof u->shaderRect);
    u->alpha = realAlpha();
    const float l = float(f.origin.x), t = float(f.origin.y), rt = float(f.origin.x + f.size.width), b = float(f.origin.y + f.size.height);
    const float depth = realZPosition();
    setQuadRect(*vertices, l, t, rt, b, depth);
}

void ZVFixedColorWidget::refreshBeforeRender(uint64_t i) {
    // Vector buffers are rewritten only when their flag is set, whereas the plain quad takes the
    // current frame before each render.
    if (isVector_) {
        if (i < 2 && refreshBuffer_[i]) updateBuffers(i);
    } else if (fixedColorRect_) {
        fixedColorRect_->setFrame(frame());
        fixedColorRect_->refreshBeforeRender(i);
    }
    ZVWidget::refreshBeforeRender(i);
}

void ZVFixedColorWidget::render(uint64_t i, platform::gpu::RenderCommandEncoder* encoder, const CGRect& viewFrame) {
    if (!isVector_) {
        if (fixedColorRect_) fixedColorRect_->render(i, encoder, viewFrame);
    } else if (auto r = renderer(); r && encoder && i < 2 && buffer_ && uniforms_ && r->solidRenderPipeline()) {
        const auto& pipeline = r->solidRenderPipeline();
        r->drawPooledQuad(i, encoder, pipeline, *buffer_, *uniforms_, nullptr);
    }
    ZVWidget::render(i, encoder, viewFrame);
}

// --- obscured area ----------------------------------------------------------------------------

std::shared_ptr<ZVObscuredAreaWidget> ZVObscuredAreaWidget::create(const ZVAttributes& attributes, ZVMetalViewRenderer* renderer,
                                                                   WipRef wip) {
    auto w = std::make_shared<ZVObscuredAreaWidget>(std::move(wip));
    w->initWithXMLAttributes(attributes, renderer);
    return w;
}

void ZVObscuredAreaWidget::initWithXMLAttributes(const ZVAttributes& a, ZVMetalViewRenderer* renderer) {
    ZVWidget::initWithXMLAttributes(a, renderer);
    // The shade only shows: the controls under it, in focus or not, keep their touches.
    setUserInteractionEnabled(false);
    // Both lists are emptied together because the pieces are derived from the focus areas.
    focusAreaArray_.clear();
    fixedColorRectArray_.clear();
    color_ = colorWithString(zvAttribute(a, "color"));
}

// Starts with the whole frame and cuts each focus area out of the pieces left by the areas before
// it. The pieces never overlap, so the translucent shade is not blended twice anywhere.
// Overlapping focus areas are fine, since the second finds the shared part already gone. With no
// focus area the result is empty: no shade at all, not a full one.
std::vector<CGRect> ZVObscuredAreaWidget::shadeRects(const CGRect& frame, const std::vector<CGRect>& focusAreas) {
    std::vector<CGRect> pieces;
    if (focusAreas.empty()) return pieces;
    pieces.push_back(frame);
    for (const CGRect& f : focusAreas) {
        std::vector<CGRect> next;
        for (const CGRect& r : pieces) {
            const double rl = r.origin.x, rt = r.origin.y, rr = rl + r.size.width, rb = rt + r.size.height;
            const double il = std::max(rl, f.origin.x), it = std::max(rt, f.origin.y);
            const double ir = std::min(rr, f.origin.x + f.size.width), ib = std::min(rb, f.origin.y + f.size.height);
            // Pieces that only touch the focus area (or miss it) stay whole.
            if (!(ir > il) || !(ib > it)) {
                next.push_back(r);
                continue;
            }
            // The piece is split into a 3 x 3 grid around the intersection and the middle cell is
            // dropped. A frame (0, 0, 100, 100) with focus (20, 30, 40, 50) has column edges 0,
            // 20, 60, 100 and row edges 0, 30, 80, 100, which leaves eight pieces.
            const double xs[4] = {rl, il, ir, rr}, ys[4] = {rt, it, ib, rb};
            for (int row = 0; row < 3; ++row)
                for (int col = 0; col < 3; ++col) {
                    if (row == 1 && col == 1) continue;
                    const CGRect cell = CGRectMake(xs[col], ys[row], xs[col + 1] - xs[col], ys[row + 1] - ys[row]);
                    // An intersection that reaches an edge of the piece gives cells of zero width
                    // or height, which are dropped. Focus (0, 0, 50, 50) in a 100 x 100 frame
                    // leaves three pieces.
                    if (!CGRectIsEmpty(cell)) next.push_back(cell);
                }
        }
        pieces = std::move(next);
    }
    return pieces;
}

// Recuts the whole shade from the full list, since a new area can split any existing piece. The
// pieces are cut from the frame and made with the colour as they stand now, so both should be set
// before areas are added.
void ZVObscuredAreaWidget::addFocusArea(const CGRect& area) {
    if (CGRectIsEmpty(area)) return;
    focusAreaArray_.push_back(area);
    fixedColorRectArray_.clear();
    auto r = renderer();
    for (const CGRect& piece : shadeRects(frame(), focusAreaArray_)) {
        // A piece whose buffers cannot be made is left out rather than drawn from missing buffers.
        auto quad = ZVFixedColorRect::create(r.get(), piece, color_);
        if (!quad) continue;
        quad->setZPosition(realZPosition());
        quad->setAlpha(kShadeAlpha);
        fixedColorRectArray_.push_back(std::move(quad));
    }
}

void ZVObscuredAreaWidget::clearAreas() {
    focusAreaArray_.clear();
    fixedColorRectArray_.clear();
}

void ZVObscuredAreaWidget::configure(ZVMetalViewRenderer* r) { ZVWidget::configure(r); }

void ZVObscuredAreaWidget::setAlpha(float a) {
    ZVWidget::setAlpha(a);
    // Existing pieces take the widget's opacity in place of the fixed one they were made with; the
    // next addFocusArea makes fresh pieces with the fixed value again.
    for (auto& piece : fixedColorRectArray_) piece->setAlpha(realAlpha());
}

void ZVObscuredAreaWidget::refreshBeforeRender(uint64_t i) {
    // Without pieces the base class is not called either, so nothing of the widget is refreshed;
    // render keeps the same rule.
    if (fixedColorRectArray_.empty()) return;
    for (auto& piece : fixedColorRectArray_) piece->refreshBeforeRender(i);
    ZVWidget::refreshBeforeRender(i);
}

void ZVObscuredAreaWidget::render(uint64_t i, platform::gpu::RenderCommandEncoder* encoder, const CGRect& viewFrame) {
    if (fixedColorRectArray_.empty()) return;
    for (auto& piece : fixedColorRectArray_) piece->render(i, encoder, viewFrame);
    ZVWidget::render(i, encoder, viewFrame);
}

// --- highlighted area -------------------------------------------------------------------------

std::shared_ptr<ZVHighlightedAreaWidget> ZVHighlightedAreaWidget::create(const ZVAttributes& attributes,
                                                                         ZVMetalViewRenderer* renderer, WipRef wip) {
    auto w = std::make_shared<ZVHighlightedAreaWidget>(std::move(wip));
    w->initWithXMLAttributes(attributes, renderer);
    return w;
}

void ZVHighlightedAreaWidget::initWithXMLAttributes(const ZVAttributes& a, ZVMetalViewRenderer* renderer) {
    ZVWidget::initWithXMLAttributes(a, renderer);
    // Spread over the whole panel to draw arrows anywhere: touches go through to the controls.
    setUserInteractionEnabled(false);
    highlightAreaArray_.clear();
    highlightArrowsArray_.clear();
}

// Discards the arrows and builds them again for every stored area, up to four per area. Area
// frames are read only here, so moving an area later does not move its arrows until the next
// rebuild.
void ZVHighlightedAreaWidget::addHighlightArea(const std::shared_ptr<ZVHighlightArea>& area) {
    if (!area || CGRectIsEmpty(area->frame())) return;
    highlightAreaArray_.push_back(area);
    highlightArrowsArray_.clear();
    // xw and yh pick an anchor as a fraction of the area's width and height; dx and dy then shift
    // the sprite's top left corner from that anchor by a fixed distance that does not scale with
    // the area.
    struct Arrow {
        const char* sprite;
        double xw, yh, dx, dy, w, h;  // origin (x + xw·width + dx, y + yh·height + dy), size (w, h)
    };
    static const Arrow corners[] = {
        {"arrow-highlight-topleft.png", 0, 0, -46, -36, 102, 102},
        {"arrow-highlight-topright.png", 1, 0, -56, -36, 103, 102},
        {"arrow-highlight-bottomleft.png", 0, 1, -46, -46, 102, 103},
        {"arrow-highlight-bottomright.png", 1, 1, -56, -44, 102, 103},
    };
    static const Arrow sides[] = {
        {"arrow-highlight-left.png", 0, 0.5, -66, -40, 101, 101},
        {"arrow-highlight-right.png", 1, 0.5, -34, -40, 100, 101},
        {"arrow-highlight-top.png", 0.5, 0, -50.5, -55, 101, 100},
        {"arrow-highlight-bottom.png", 0.5, 1, -50.5, -24, 101, 100},
    };
    auto r = renderer();
    for (const auto& a : highlightAreaArray_) {
        const CGRect f = a->frame();
        // A rotated area gets arrows at its four corners, any other at the middle of its four
        // sides.
        for (const Arrow& arrow : a->rotated() ? corners : sides) {
            auto image = ZVImageWidget::create(ZVAttributes{{"imageName", arrow.sprite}}, r.get(), wip_);
            if (!image) continue;
            image->configure(r.get());
            image->setZPosition(realZPosition());
            image->setPulsate(true);
            highlightArrowsArray_.push_back(image);
            // For an area (100, 200, 80, 60) the left arrow lands at x = 100 + 0 - 66 = 34 and y =
            // 200 + 30 - 40 = 190, with size 101 x 101.
            image->setFrame(CGRectMake(f.origin.x + arrow.xw * f.size.width + arrow.dx, f.origin.y + arrow.yh * f.size.height + arrow.dy,
                                       arrow.w, arrow.h));
        }
    }
}

void ZVHighlightedAreaWidget::clearAreas() {
    // The arrows must go with the areas, because refreshing and drawing look only at the arrow
    // list.
    highlightAreaArray_.clear();
    highlightArrowsArray_.clear();
}

void ZVHighlightedAreaWidget::configure(ZVMetalViewRenderer* r) { ZVWidget::configure(r); }

void ZVHighlightedAreaWidget::setAlpha(float a) {
    ZVWidget::setAlpha(a);
    for (auto& arrow : highlightArrowsArray_) arrow->setAlpha(realAlpha());
}

void ZVHighlightedAreaWidget::refreshBeforeRender(uint64_t i) {
    if (highlightArrowsArray_.empty()) return;
    for (auto& arrow : highlightArrowsArray_) arrow->refreshBeforeRender(i);
    ZVWidget::refreshBeforeRender(i);
}

void ZVHighlightedAreaWidget::render(uint64_t i, platform::gpu::RenderCommandEncoder* encoder, const CGRect& viewFrame) {
    // As in refreshBeforeRender, an empty arrow list ends the call before the base class draws.
    if (highlightArrowsArray_.empty()) return;
    for (auto& arrow : highlightArrowsArray_) arrow->render(i, encoder, viewFrame);
    ZVWidget::render(i, encoder, viewFrame);
}
