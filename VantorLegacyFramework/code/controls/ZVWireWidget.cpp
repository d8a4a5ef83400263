// SPDX-License-Identifier: GPL-3.0-or-later
#include "ZVWireWidget.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <stdexcept>

#include "ShaderTypes.h"
#include "ZVDevice.h"
#include "ZVImageWidget.h"
#include "ZVLog.h"
#include "ZVMetalView.h"
#include "ZVMetalViewRenderer.h"
#include "ZVTexture.h"
#include "ZVTextureManager.h"
#include "ZVWidgetIntegrationProtocol.h"

using platform::gpu::PrimitiveType;

const char* const WIRE_COLORS[6] = {"yellow", "blue", "green", "orange", "red", "purple"};

namespace {

// Four floats a vertex: updateBuffers writes this memory as ShaderFloat4, and the texture
// coordinates below as ShaderFloat2, so the sizes and those casts must change together.
constexpr size_t kVertexBytes = size_t(ZVWireWidget::kVertexCount) * 4 * sizeof(float);    // 13248
constexpr size_t kTexCoordBytes = size_t(ZVWireWidget::kVertexCount) * 2 * sizeof(float);  // 6624

// The plug's jack centre lies this far below the point the cable hangs from.
constexpr double kPlugLift = 27;

struct V2 {
    float x = 0, y = 0;
};
V2 operator+(V2 a, V2 b) { return {a.x + b.x, a.y + b.y}; }
V2 operator-(V2 a, V2 b) { return {a.x - b.x, a.y - b.y}; }
V2 operator*(V2 a, float s) { return {a.x * s, a.y * s}; }

// A cubic in power form: point and derivative at u.
struct Cubic {
    V2 c0, c1, c2, c3;
    // Turns four Bezier control points into powers of u. At u = 0 the point is a0 and at u = 1 the
    // coefficients add up to a3; the starting slope is 3 * (a1 - a0), so a curve leaves a0 towards
    // a1.
    Cubic(V2 a0, V2 a1, V2 a2, V2 a3)
        : c0(a0), c1((a1 - a0) * 3), c2((a2 - a1 * 2 + a0) * 3), c3(a3 - a2 * 3 + a1 * 3 - a0) {}
    V2 point(float u) const { return c0 + c1 * u + c2 * (u * u) + c3 * (u * u * u); }
    V2 derivative(float u) const { return c1 + c2 * (2 * u) + c3 * (3 * u * u); }
};

// Names longer than 255 characters are cut. The printf family ignores surplus arguments, which is
// why topImageName can pass a number its pattern does not use.
std::string format(const char* fmt, const std::string& s, int n) {
    char buf[256];
    std::snprintf(buf, sizeof buf, fmt, s.c_str(), n);
    return buf;
}

}  // namespace

// --- creation ---------------------------------------------------------------------------------

ZVWireWidget::ZVWireWidget(WipRef wip) : ZVWidget(std::move(wip)) {}
ZVWireWidget::~ZVWireWidget() = default;

// Stores the ends as given. prepareForUse later lifts both by kPlugLift, so the points passed here
// are jack centres, while ptFrom() and ptTo() afterwards give the points the cable hangs from.
std::shared_ptr<ZVWireWidget> ZVWireWidget::createUnprepared(CGPoint from, CGPoint to, int type, const std::string& color,
                                                             ZVMetalViewRenderer* renderer, WipRef wip) {
    if (!renderer || !renderer->device()) return nullptr;
    auto w = std::make_shared<ZVWireWidget>(std::move(wip));
    w->type_ = type;
    w->setRenderer(renderer);
    w->ptFrom_ = from;
    w->ptTo_ = to;
    w->color_ = color;
    return w;
}

std::shared_ptr<ZVWireWidget> ZVWireWidget::createWithFrame(const CGRect&, WipRef) {
    throw std::logic_error("You can't use this init method with the class ZVWireWidget");
}

void ZVWireWidget::initWithXMLAttributes(const ZVAttributes&, ZVMetalViewRenderer*) {
    throw std::logic_error("You can't use this init method with the class ZVWireWidget");
}

// Leaves 42 around the ends and 492 below the lower one for the sag. Ends (100, 200) and (300,
// 250) give origin (58, 158), width 284 and height 584.
CGRect ZVWireWidget::frameWithPoint(CGPoint a, CGPoint b) {
    const double x = std::min(a.x, b.x) - 42, y = std::min(a.y, b.y) - 42;
    return CGRectMake(x, y, std::max(a.x, b.x) + 42 - x, std::max(a.y, b.y) + 492 - y);
}

int ZVWireWidget::calculateModuleSpace(float x) {
    // 0.1484375 * 512 is 76, so column 2 starts at x = 588 and column 8 at x = 3660. Clamping is
    // done on the double, before the cast, because casting an out-of-range value to int is
    // undefined.
    const double column = std::trunc(double(x) / 512.0 - 0.1484375);
    // NaN fails both comparisons and lands in the first column.
    const int n = column >= 7 ? 7 : (column > 0 ? int(column) : 0);
    return n + 1;
}

float ZVWireWidget::triangleArea(float x1, float y1, float x2, float y2, float x3, float y3) {
    // Shoelace formula; the absolute value makes the result independent of the order of the
    // corners.
    return std::fabs(x1 * (y2 - y3) + x2 * (y3 - y1) + x3 * (y1 - y2)) * 0.5f;
}

std::string ZVWireWidget::headImageName(int column) const { return format("jack_%s_bottom-%d.png", color_, column); }
std::string ZVWireWidget::topImageName() const { return format("jack_%s_top.png", color_, 0); }

std::shared_ptr<ZVImageWidget> ZVWireWidget::makeImage(const std::string& imageName) {
    auto r = renderer();
    return ZVImageWidget::create(ZVAttributes{{"imageName", imageName}}, r.get(), wip_);
}

void ZVWireWidget::prepareForUse() {
    // The frame is taken from the jack centres, before the lift. The lift happens on each call, so
    // this must run just once per cable; setPtFrom and setPtTo expect points that are already
    // lifted.
    prepareForUseWithFrame(frameWithPoint(ptFrom_, ptTo_));
    ptFrom_.y -= kPlugLift;
    ptTo_.y -= kPlugLift;

    auto r = renderer();
    auto device = r ? r->device() : nullptr;
    if (!device) return;
    std::vector<float> pattern(size_t(kVertexCount) * 4, 0.0f);
    // The fourth component is set to 1 here for good: updateBuffers writes only x, y and z.
    for (size_t v = 0; v < size_t(kVertexCount); ++v) pattern[v * 4 + 3] = 1.0f;
    const std::vector<uint8_t> zeros(kTexCoordBytes, 0);
    const float a = float(alpha());
    for (int i = 0; i < 2; ++i) {
        // No column is ever -1, so the first updateHeadFrames for each frame index sees a change
        // and loads the plug images.
        lastFromModuleSpace_[i] = lastToModuleSpace_[i] = -1;
        lastColor_[i].clear();
        vertexBuffer_[i] = device->makeBuffer(pattern.data(), kVertexBytes, platform::gpu::ResourceCPUCacheModeWriteCombined);
        texCoordBuffer_[i] = device->makeBuffer(zeros.data(), kTexCoordBytes, platform::gpu::ResourceCPUCacheModeWriteCombined);
        alphaBuffer_[i] = device->makeBuffer(&a, sizeof a, platform::gpu::ResourceCPUCacheModeWriteCombined);
        // A failed allocation stops the preparation before the heads, shadows and body texture
        // exist. Without the texture refreshBeforeRender and renderPartially do no ribbon work.
        if (!vertexBuffer_[i] || !texCoordBuffer_[i] || !alphaBuffer_[i]) return;
        vertexBuffer_[i]->setLabel("Wire Vertices");
        texCoordBuffer_[i]->setLabel("Wire Texcoords");
        alphaBuffer_[i]->setLabel("Wire Alpha");
    }
    // updateBuffers uses the height of this size to keep the sag above the bottom of the world.
    if (auto view = r->metalView()) worldSize_ = view->contentFullRect().size;
    createWireHeads();
    update();
    lookUpBodyTexture();
}

// The two containers are not added to this cable, and the two overlays are added to no widget at
// all. That is why setHidden, configure, refreshBeforeRender and renderPartially pass their calls
// on by hand. beingWired_ is read here, so it must be set before prepareForUse to decide where the
// second plug goes.
void ZVWireWidget::createWireHeads() {
    auto r = renderer();
    wireShadows_ = ZVWidget::create(ZVAttributes{}, r.get(), wip_);
    shadowsLeft_ = makeImage("wire_shadow-left.png");
    shadowsRight_ = makeImage("wire_shadow-right.png");
    wireShadows_->addSubWidget(shadowsLeft_);
    wireShadows_->addSubWidget(shadowsRight_);
    wireHeads_ = ZVWidget::create(ZVAttributes{}, r.get(), wip_);
    if (isTrigger()) {
        wireHeadFrom_ = makeImage("trigger_bottom.png");
        wireHeadTo_ = makeImage("trigger_bottom.png");
        fromOverlay_ = makeImage("trigger_top.png");
        toOverlay_ = makeImage("trigger_top.png");
    } else {
        // The 71 subtracted from x must match updateHeadFrames, or the column picked here would
        // differ from the one picked there.
        wireHeadFrom_ = makeImage(headImageName(calculateModuleSpace(float(ptFrom_.x - 71))));
        wireHeadTo_ = makeImage(headImageName(calculateModuleSpace(float(ptTo_.x - 71))));
        fromOverlay_ = makeImage(topImageName());
        toOverlay_ = makeImage(topImageName());
    }
    wireHeads_->addSubWidget(wireHeadFrom_);
    // The plug in the finger is drawn with the cable's upper half, above everything it crosses.
    if (beingWired_)
        addSubWidget(wireHeadTo_);
    else
        wireHeads_->addSubWidget(wireHeadTo_);
}

void ZVWireWidget::lookUpBodyTexture() {
    auto screen = wip();
    auto textures = screen ? screen->textureManager() : nullptr;
    const std::string imageName = "wire_body_" + color_ + ".png";
    CGRect frame{};
    texture_ = textures ? textures->textureWithImageName(imageName, &frame) : nullptr;
    if (texture_ && texture_->texture()) {
        textureFrame_ = frame;
    } else {
        // Also drops an entry that has no GPU texture behind it, so a non-empty texture_ can be
        // bound in renderPartially without another check.
        texture_.reset();
        zvLog("WARNING : texture '%s' was not found for widget '%s'", imageName.c_str(), name().c_str());
    }
}

// --- changes ----------------------------------------------------------------------------------

void ZVWireWidget::setPtFrom(CGPoint p) {
    // An unchanged point returns early, so repeated calls with the same position cause no rebuild.
    if (p == ptFrom_) return;
    ptFrom_ = p;
    setFrame(frameWithPoint(ptFrom_, ptTo_));
    update();
}

void ZVWireWidget::setPtTo(CGPoint p) {
    if (p == ptTo_) return;
    ptTo_ = p;
    setFrame(frameWithPoint(ptFrom_, ptTo_));
    update();
}

void ZVWireWidget::setColor(const std::string& c) {
    if (c == color_) return;
    color_ = c;
    lookUpBodyTexture();
    // updateHeadFrames compares color_ with the colour last used for its frame index and then
    // reloads the plug images.
    refreshWireHeads();
}

// Sets flags only. The work waits for refreshBeforeRender, which clears them per frame index, so
// several changes between two frames cost one ribbon build for each index. Alpha has its own flag
// and is not touched here.
void ZVWireWidget::update() {
    refreshWireShadows();
    refreshWireHeads();
    refreshBuffers();
}

void ZVWireWidget::setZPosition(float z) {
    // Must be read before the base class stores the new value. The depth is written into each
    // ribbon vertex, so a change needs a rebuild.
    const bool changed = z != zPosition();
    ZVWidget::setZPosition(z);
    if (changed) update();
}

void ZVWireWidget::setAlpha(float a) {
    const double before = alpha();
    ZVWidget::setAlpha(a);
    // The shadows sit in a separate container, so they are given the cable's own alpha directly.
    // The ribbon gets its alpha through the alpha buffer instead.
    if (shadowsLeft_) shadowsLeft_->setAlpha(float(alpha()));
    if (shadowsRight_) shadowsRight_->setAlpha(float(alpha()));
    if (alpha() != before) refreshAlphaBuffers();
}

void ZVWireWidget::setHidden(bool h) {
    ZVWidget::setHidden(h);
    if (wireHeads_) wireHeads_->setHidden(h);
    if (wireShadows_) wireShadows_->setHidden(h);
}

void ZVWireWidget::removeFromSuperwidget() {
    // Keep this cable alive while it leaves its parent, which may hold the last reference.
    auto self = shared_from_this();
    ZVWidget::removeFromSuperwidget();
    // The pointers are empty if the cable was never prepared, hence the checks. After the reset
    // updateShadowFrames and updateHeadFrames return at once, and updateBuffers skips the missing
    // plugs.
    for (auto* image : {&shadowsLeft_, &shadowsRight_, &wireHeadFrom_, &wireHeadTo_, &fromOverlay_, &toOverlay_}) {
        if (*image) (*image)->removeFromSuperwidget();
        image->reset();
    }
    for (auto* container : {&wireShadows_, &wireHeads_}) {
        if (*container) (*container)->removeFromSuperwidget();
        container->reset();
    }
}

void ZVWireWidget::configure(ZVMetalViewRenderer* r) {
    lookUpBodyTexture();
    if (wireShadows_) wireShadows_->configure(r);
    if (wireHeads_) wireHeads_->configure(r);
    // The overlays have no parent, so no container passes this call on to them.
    if (fromOverlay_) fromOverlay_->configure(r);
    if (toOverlay_) toOverlay_->configure(r);
    update();
    ZVWidget::configure(r);
}

// --- per frame --------------------------------------------------------------------------------

void ZVWireWidget::refreshBeforeRender(uint64_t i) {
    ZVWidget::refreshBeforeRender(i);
    if (auto screen = wip()) {
        const float mx = screen->motionOffsetX(), my = screen->motionOffsetY();
        // Compared with the offset last used, not with that of the previous frame, so slow drift
        // adds up: from 0, offsets of 0.4 and 0.8 change nothing and 1.2 triggers a rebuild. The
        // plug frames do not depend on the offset and stay valid.
        if (std::fabs(mx - lastMotionOffsetX_) >= 1 || std::fabs(my - lastMotionOffsetY_) >= 1) {
            lastMotionOffsetX_ = mx, lastMotionOffsetY_ = my;
            refreshWireShadows();
            refreshBuffers();
        }
    }
    // Leaving here keeps the flags set, so the pending work is done once a texture is there.
    // Indices from 2 up have no buffers.
    if (!texture_ || i >= 2) return;
    if (refreshWireShadows_[i]) {
        refreshWireShadows_[i] = false;
        updateShadowFrames();
    }
    // Heads go before the ribbon: both set the overlay depths, and when both are stale the values
    // from updateBuffers must be the ones that stay.
    if (refreshWireHeads_[i]) {
        refreshWireHeads_[i] = false;
        updateHeadFrames(i);
    }
    // updateBuffers and updateAlphaBuffer clear their flags themselves, and only once the buffer
    // memory can be written, so a missed update is tried again on the next frame.
    if (refreshBuffer_[i]) updateBuffers(i);
    if (refreshAlphaBuffer_[i]) updateAlphaBuffer(i);
    if (fromOverlay_) fromOverlay_->refreshBeforeRender(i);
    if (toOverlay_) toOverlay_->refreshBeforeRender(i);
}

void ZVWireWidget::updateShadowFrames() {
    if (!shadowsLeft_ || !shadowsRight_) return;
    const CGPoint F = ptFrom_, T = ptTo_;
    const CGPoint L = T.x < F.x ? T : F, R = T.x < F.x ? F : T;
    const double ymax = std::max(F.y, T.y);
    const double hFull = ZVDevice::modularFullRect().size.height;
    // The lower end gets a height of 664 and the higher one more, by its distance above the lower:
    // a tenth of hFull adds 60, giving 724.
    auto height = [&](const CGPoint& e) { return std::fabs((ymax - e.y) * 600 / hFull) + 664; };
    const double shift = lastMotionOffsetX_ * 2.0 / 3.0;
    // The two frames mirror each other: the left one reaches from 70 before its plug to 234 after
    // it, the right one from 234 before to 70 after. The shift follows two thirds of the motion
    // offset.
    shadowsLeft_->setFrame(CGRectMake(L.x - 70 + shift, L.y - 73, 304, height(L)));
    shadowsRight_->setFrame(CGRectMake(R.x - 234 + shift, R.y - 73, 304, height(R)));
}

void ZVWireWidget::updateHeadFrames(uint64_t i) {
    if (!wireHeadFrom_ || !wireHeadTo_ || !fromOverlay_ || !toOverlay_) return;
    auto r = renderer();
    const CGPoint F = ptFrom_, T = ptTo_;
    // The last colour and columns are kept per frame index because the stale flags are too: each
    // index makes its own pass and its own comparison.
    const bool colorChanged = color_ != lastColor_[i];
    const int nF = calculateModuleSpace(float(F.x - 71)), nT = calculateModuleSpace(float(T.x - 71));
    if (isTrigger()) {
        const CGRect from = CGRectMake(F.x - 113, F.y - 73, 225, 217), to = CGRectMake(T.x - 113, T.y - 73, 225, 217);
        wireHeadFrom_->setFrame(from), fromOverlay_->setFrame(from);
        wireHeadTo_->setFrame(to), toOverlay_->setFrame(to);
        // Trigger image names contain neither colour nor column, so there is no name to change.
        if (colorChanged) {
            fromOverlay_->configure(r.get());
            toOverlay_->configure(r.get());
        }
    } else {
        const CGRect from = CGRectMake(F.x - 70, F.y - 55, 142, 154), to = CGRectMake(T.x - 70, T.y - 55, 142, 154);
        wireHeadFrom_->setFrame(from), fromOverlay_->setFrame(from);
        wireHeadTo_->setFrame(to), toOverlay_->setFrame(to);
        // The bottom image depends on colour and column, the top image on colour alone, so moving
        // a plug within one column reloads nothing.
        if (nF != lastFromModuleSpace_[i] || colorChanged) {
            wireHeadFrom_->setImageName(headImageName(nF));
            wireHeadFrom_->configure(r.get());
        }
        if (colorChanged) {
            fromOverlay_->setImageName(topImageName());
            fromOverlay_->configure(r.get());
        }
        if (nT != lastToModuleSpace_[i] || colorChanged) {
            wireHeadTo_->setImageName(headImageName(nT));
            wireHeadTo_->configure(r.get());
        }
        if (colorChanged) {
            toOverlay_->setImageName(topImageName());
            toOverlay_->configure(r.get());
        }
    }
    fromOverlay_->setZPosition(realZPosition() + 0.1f);
    toOverlay_->setZPosition(realZPosition() + 0.1f);
    lastFromModuleSpace_[i] = nF;
    lastToModuleSpace_[i] = nT;
    lastColor_[i] = color_;
}

void ZVWireWidget::updateAlphaBuffer(uint64_t i) {
    if (!alphaBuffer_[i] || !alphaBuffer_[i]->contents()) return;
    refreshAlphaBuffer_[i] = false;
    auto parent = superwidget();
    // An alpha of 0.5 under a parent with a real alpha of 0.8 is stored as 0.4; without a parent
    // the cable's own alpha stands.
    const float a = float(alpha()) * (parent ? parent->realAlpha() : 1.0f);
    *static_cast<float*>(alphaBuffer_[i]->contents()) = a;
}

// Finds the lowest point, corrects it for neighbouring cables, fits a curve on each side and
// writes the ribbon. On the way it sets the depths the container sorts by and the split
// renderPartially draws by, so it must run before both.
void ZVWireWidget::updateBuffers(uint64_t i) {
    if (i >= 2 || !vertexBuffer_[i] || !texCoordBuffer_[i] || !vertexBuffer_[i]->contents() || !texCoordBuffer_[i]->contents())
        return;
    refreshBuffer_[i] = false;
    // The buffers are write-combined, where CPU reads are slow. Everything needed later, such as
    // the segment areas, is therefore kept in locals and not read back.
    auto* vertices = static_cast<ShaderFloat4*>(vertexBuffer_[i]->contents());
    auto* texCoords = static_cast<ShaderFloat2*>(texCoordBuffer_[i]->contents());

    const CGRect full = ZVDevice::modularFullRect();
    const double wFull = full.size.width, hFull = full.size.height;
    const float hWorld = float(worldSize_.height);
    const float mX = lastMotionOffsetX_, mY = lastMotionOffsetY_;
    const CGPoint F = ptFrom_, T = ptTo_;

    // Ends, left to right; a vertical cable is taken a hair wide so nothing divides by zero.
    const CGPoint L = T.x < F.x ? T : F, R = T.x < F.x ? F : T;
    const double x1 = L.x, y1 = L.y, y2 = R.y;
    const double x2 = R.x == x1 ? x1 + 0.1 : R.x;
    const float dx = float(x2 - x1);
    // Half the ribbon's width: the edges lie at P + n and P - n with n of length w, so a plain
    // cable is 40 wide and a trigger cable 24.
    const float w = isTrigger() ? 12.0f : 20.0f;

    // Sag: longer cables hang lower; none closer than 4w to the bottom of the world.
    float base = float(std::max(y1, y2)) + 2 * mY;
    // y grows downwards. A cable spanning half of wFull sags 450 + 50 = 500 below its lower end,
    // unless the clamp stops it 80 above the world's bottom (48 for a trigger cable).
    const float bottom = std::min(base + float(double(dx) * 100 / wFull + 450), hWorld - 4 * w);
    const float h = bottom - base;

    // Where a catenary through both ends with its vertex at `bottom` has its lowest point. An end
    // below `bottom` (where the world's bottom cuts the sag) would give acosh an argument below 1:
    // that end then counts as lying on the vertex.
    const float c = hWorld - bottom;  // >= 4w by the clamp above
    auto arc = [&](double y) {
        const float q = float((hWorld - y) / c);
        return std::acosh(std::isfinite(q) && q > 1.0f ? q : 1.0f);
    };
    const float a1 = arc(y1), a2 = arc(y2);
    // The higher end gets the larger share of segments. With ends 400 and 160 above the world's
    // bottom and c = 80, acosh(5) = 2.29 and acosh(2) = 1.32, so t = 0.635 and M = 88. If both
    // arcs are 0 the split is in the middle.
    const float t = (a1 + a2) > 0 ? a1 / (a1 + a2) : 0.5f;
    int M = int(std::trunc(t * kSegments + 0.5f));
    // 0 and kSegments are allowed: one side then has no segments, and parameter() is not called
    // for it, so its division by zero cannot occur.
    M = std::clamp(M, 0, kSegments);
    const bool shortCable = std::fabs(dx) < 4 * w;
    // The fine-segment scheme of short cables needs five segments on each side of the lowest point
    // and at least one before them.
    if (shortCable) M = std::clamp(M, 6, kSegments - 6);
    stepsMiddle_ = uint32_t(M);

    const float xb = float(x1) + 2 * mX + t * dx;

    // Parallel cables: hang deeper when ends are close to those of a cable this one leads; shift
    // the lowest point sideways (once) when it falls near an end of a cable it crosses.
    if (!beingWired_) {
        // The key is the left end, or the upper one of a vertical cable. When the keys of two
        // cables differ just one of them leads, so only that one sinks and a gap opens between
        // them.
        auto key = [](const ZVWireWidget& wire) {
            const CGPoint a = wire.ptFrom_, b = wire.ptTo_;
            if (a.x == b.x) return CGPoint{a.x, std::min(a.y, b.y)};
            return a.x < b.x ? a : b;
        };
        const CGPoint k = key(*this);
        bool shiftOpen = !xAdjusted_;
        for (const auto& weak : allWires_) {
            auto other = weak.lock();
            if (!other || other.get() == this) continue;
            const CGPoint oF = other->ptFrom_, oT = other->ptTo_;
            const CGPoint ok = key(*other);
            const bool leads = k.x < ok.x || (k.x == ok.x && k.y <= ok.y);
            if (leads) {
                const bool nearX = std::fabs(F.x - oF.x) < w || std::fabs(T.x - oT.x) < w || std::fabs(F.x - oT.x) < w ||
                                   std::fabs(T.x - oF.x) < w;
                const bool nearY = std::fabs(F.y - oF.y) < w || std::fabs(T.y - oT.y) < w || std::fabs(F.y - oT.y) < w ||
                                   std::fabs(T.y - oF.y) < w;
                // h stays as it is, so the lowest point sinks with base: by 30 for a plain cable
                // near in x or y, by 60 when near in both, for each such neighbour.
                if (nearX) base += 1.5f * w;
                if (nearY) base += 1.5f * w;
                if (nearX || nearY) continue;
            }
            if (shiftOpen && dx > 5 * w && std::min(oF.x, oT.x) < xb && xb < std::max(oF.x, oT.x) &&
                (std::fabs(xb - oT.x) < 5 * w || std::fabs(xb - oF.x) < 5 * w)) {
                // Moves the lowest point towards the higher end, or to the right when both are
                // level.
                xAdjustment_ = y1 >= y2 ? 1.5f * w : -1.5f * w;
                shiftOpen = false;
            }
        }
    }
    // From the first build on the sideways shift is settled. Later builds, including the one for
    // the other frame index, reuse xAdjustment_, so the cable does not jump between frames.
    xAdjusted_ = true;

    // The two curves: straight down out of each plug, horizontal at the lowest point.
    const V2 B{xb + xAdjustment_, base + h};
    lowestPoint_ = CGPoint{B.x, B.y};
    split_ = t;
    const float fx1 = float(x1), fy1 = float(y1), fx2 = float(x2), fy2 = float(y2);
    // The control points next to B share its y on both curves, so the halves meet without a kink.
    // Motion leaves the plug ends in place, moves the upper control points by half the offset and
    // the lower ones by twice, which makes the cable swing.
    const Cubic left({fx1 + 1, fy1 + 16}, {fx1 + 1 + 0.5f * mX, fy1 + 64}, {fx1 + 2 * mX, B.y}, B);
    const Cubic right(B, {fx2 + 2 * mX, B.y}, {fx2 - 1 + 0.5f * mX, fy2 + 64}, {fx2 - 1, fy2 + 16});

    // Depths: higher plugs (and, slightly, plugs further right) are drawn later.
    auto depth = [&](double x, double y) { return float((5 + x / wFull - 5 * y / hFull) / 6); };
    const bool leftIsFrom = x1 == F.x && y1 == F.y;
    float zLeft, zRight;
    if (beingWired_) {
        // The loose end gets depth 1 wherever it is, so its half is drawn after the fixed one.
        zLeft = leftIsFrom ? 0.0f : 1.0f;
        zRight = leftIsFrom ? 1.0f : 0.0f;
    } else {
        // Within the panel the result runs from 0 at the bottom left to 1 at the top right; the
        // top left gives 5/6.
        zLeft = depth(x1, y1);
        zRight = depth(x2, y2);
    }
    // Tells renderPartially whether the deeper half is the left one, whose vertices come first in
    // the buffer.
    lowIsFirst_ = zLeft < zRight;
    zFrom_ = leftIsFrom ? zLeft : zRight;
    zTo_ = leftIsFrom ? zRight : zLeft;
    const float realZ = realZPosition();
    if (wireHeadFrom_) wireHeadFrom_->setZPosition(zFrom_);
    if (wireHeadTo_) wireHeadTo_->setZPosition(zTo_);
    if (fromOverlay_) fromOverlay_->setZPosition(realZ + zFrom_);
    if (toOverlay_) toOverlay_->setZPosition(realZ + zTo_);

    // Segment parameters.
    const int N = M - 5;
    // Maps segment k to u on its own curve. Short cables turn sharply at the bottom, so the five
    // steps on each side of it are finer: with M = 69, N is 64 and those steps are 1/320 instead
    // of 1/64. The clamp of M to 6 and above keeps N at least 1.
    auto parameter = [&](int k) -> float {
        if (k <= M) {
            if (!shortCable) return float(k) / float(M);
            if (k < N) return float(k) / float(N);
            return (1.0f - 1.0f / float(N)) + float(k - N) / (5.0f * float(N));
        }
        const int j = k - M;
        if (!shortCable) return float(j) / float(kSegments - M);
        if (j <= 5) return float(j) / (5.0f * float(N));
        return float(j - 5) / float(kSegments - 5 - M);
    };

    // Ribbon vertices and areas.
    std::array<float, kSegments> area{};
    // Matches the start of the left curve, which heads straight down when there is no motion: a
    // tangent (0, 1) gives the normal (-w, 0).
    V2 prevP{fx1 + 1, fy1 + 16}, prevN{-w, 0};
    for (int k = 1; k <= kSegments; ++k) {
        const bool inLeft = k <= M;
        const Cubic& curve = inLeft ? left : right;
        const float u = parameter(k);
        const V2 P = curve.point(u), D = curve.derivative(u);
        const float len = std::sqrt(D.x * D.x + D.y * D.y);
        // A vanishing tangent (the lowest point right above an end) keeps the previous normal.
        const V2 n = (len > 1e-6f && std::isfinite(len)) ? V2{-D.y * w / len, D.x * w / len} : prevN;
        const V2 e0 = prevP + prevN, e1 = prevP - prevN;
        V2 e2 = P - n;
        // On the way down and to the right, P - n is the inner edge of the bend. Holding it at or
        // beyond the segment's first inner corner stops the ribbon from folding back on itself.
        if (inLeft) e2 = V2{std::max(e1.x, e2.x), std::max(e1.y, e2.y)};
        const V2 e5 = P + n;
        // Two triangles sharing the edge e0-e2. The texture coordinates below are written in this
        // same corner order, with U1 on the P + n side and U0 on the other.
        const V2 corners[6] = {e0, e1, e2, e2, e0, e5};
        const float z = realZ + (inLeft ? zLeft : zRight);
        ShaderFloat4* out = vertices + size_t(k - 1) * 6;
        for (int v = 0; v < 6; ++v) {
            out[v].x = corners[v].x;
            out[v].y = corners[v].y;
            out[v].z = z;
        }
        area[size_t(k - 1)] = triangleArea(e0.x, e0.y, e1.x, e1.y, e2.x, e2.y) + triangleArea(e2.x, e2.y, e0.x, e0.y, e5.x, e5.y);
        prevP = P, prevN = n;
    }

    // Texture coordinates: the body image runs once along the cable, shared out by ribbon area.
    float total = 0;
    for (float a : area) total += a;
    // The floor of 1 avoids a division by zero. A frame at x = 64, 32 wide, in a texture 256 wide
    // gives U from 0.25 to 0.375.
    const double tw = texture_ ? std::max<uint32_t>(texture_->width(), 1) : 1;
    const double th = texture_ ? std::max<uint32_t>(texture_->height(), 1) : 1;
    const CGRect f = textureFrame_;
    const float U0 = float(f.origin.x / tw), U1 = float((f.origin.x + f.size.width) / tw);
    const float V0 = float(f.origin.y / th), V1 = float((f.origin.y + f.size.height) / th);
    float sum = 0;
    for (int k = 0; k < kSegments; ++k) {
        // A segment holding a hundredth of the total area takes a hundredth of the image's length,
        // and each starts where the last one ended. A ribbon without area is shared out evenly.
        const float before = total > 0 ? sum / total : float(k) / kSegments;
        sum += area[size_t(k)];
        const float after = total > 0 ? sum / total : float(k + 1) / kSegments;
        const float vs = V0 + (V1 - V0) * before, ve = V0 + (V1 - V0) * after;
        ShaderFloat2* out = texCoords + size_t(k) * 6;
        out[0] = {U1, vs}, out[1] = {U0, vs}, out[2] = {U0, ve};
        out[3] = {U0, ve}, out[4] = {U1, vs}, out[5] = {U1, ve};
    }
}

// --- drawing ----------------------------------------------------------------------------------

void ZVWireWidget::render(uint64_t, platform::gpu::RenderCommandEncoder*, const CGRect&) {}

void ZVWireWidget::renderPartially(uint64_t i, platform::gpu::RenderCommandEncoder* encoder, const CGRect& viewFrame, bool low) {
    if (isHidden() || i >= 2) return;
    // Children are drawn once per frame, with the upper half. This is how the plug in the finger
    // comes out on top.
    if (!low) ZVWidget::render(i, encoder, viewFrame);
    auto r = renderer();
    if (!texture_ || !r || !encoder || !vertexBuffer_[i]) return;
    const uint32_t f = 6 * stepsMiddle_;
    // With M = 69 the left half is vertices 0 to 413 and the right half the other 414. The left
    // one is drawn when it is the deeper half in the low pass, or the upper half in the other
    // pass.
    const bool leftHalf = low == lowIsFirst_;
    const uint32_t start = leftHalf ? 0 : f, count = leftHalf ? f : uint32_t(kVertexCount) - f;
    // One side is empty when the lowest point falls on an end; the overlay below is still drawn.
    if (count > 0) {
        const auto& pipeline = r->wireRenderPipeline();
        r->usePipeline(encoder, pipeline);
        encoder->setVertexBuffer(vertexBuffer_[i], 0, 0);
        encoder->setVertexBuffer(texCoordBuffer_[i], 0, 1);
        encoder->setVertexBuffer(alphaBuffer_[i], 0, 2);
        encoder->setVertexBuffer(r->transformBuffer(i), 0, 3);
        encoder->setFragmentTexture(texture_->texture(), 0);
        encoder->drawPrimitives(PrimitiveType::Triangle, start, count, 1);
    }
    // Drawn after the half that ends in its plug, so the plug's top covers the end of the ribbon.
    const bool fromIsDeeper = zFrom_ < zTo_;
    const auto& overlay = low == fromIsDeeper ? fromOverlay_ : toOverlay_;
    if (overlay) overlay->render(i, encoder, viewFrame);
}
