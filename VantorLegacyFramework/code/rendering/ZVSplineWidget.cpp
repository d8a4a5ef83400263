// SPDX-License-Identifier: GPL-3.0-or-later
#include "ZVSplineWidget.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "ZVDevice.h"
#include "ZVLog.h"
#include "ZVMetalView.h"
#include "ZVMetalViewRenderer.h"
#include "ui/gestures/GestureRecognizer.h"

using namespace platform::gpu;

namespace {

// Turns a list of curve points into quads on the CPU and draws them, with the grid, in a single
// call. Setters and drags change only the widget's fields and raise a flag for both frame slots.
// refreshBeforeRender then rewrites the grid, curve or uniforms of the slot it is given, so it has
// to run before render with the same index. Without a vector style there are no buffers, and the
// work passes to one coloured rectangle. Dragging converts touches with the uniform block of slot
// 0, so it has no effect until updateBuffers has filled that block.
struct Vec2 {
    float x, y;
};
Vec2 operator+(Vec2 a, Vec2 b) { return {a.x + b.x, a.y + b.y}; }
Vec2 operator-(Vec2 a, Vec2 b) { return {a.x - b.x, a.y - b.y}; }
Vec2 operator*(float k, Vec2 a) { return {k * a.x, k * a.y}; }

// Shared by writeCurve and panGesture, so the points that get a square are the same ones that can
// be picked. States 2, 3 and 5 shape the curve without a handle.
bool drawsHandle(int state) { return state == 1 || state == 4 || state == 6; }
// A segment needs this on both of its ends. State 4 therefore shows a handle but leaves a gap in
// the curve on either side.
bool joins(int state) { return state != 0 && state != 4; }

// Writes one quad (corners in quad order) and its texture coordinates with the given kind.
void writeQuad(ShaderFloat4* v, ShaderFloat4* t, const Vec2 corners[4], float z, float kind) {
    // Quad order: corner 0, 1, 2, 1, 2, 3.
    static constexpr int order[6] = {0, 1, 2, 1, 2, 3};
    // Makes two triangles that share the edge between corners 1 and 2, so callers must pass
    // corners as two opposite pairs and not walk around the outline.
    for (int k = 0; k < 6; ++k) {
        const Vec2 c = corners[order[k]];
        v[k] = ShaderFloat4{c.x, c.y, z, 1.0f};
        // The kind travels in the third component: 0 for a solid curve step, 1 for a handle, 2 for
        // grid lines and dashed steps.
        t[k] = ShaderFloat4{kQuadCorners[k][0], kQuadCorners[k][1], kind, 0.0f};
    }
}

// Clears the half-open range from..to. All zeroed positions coincide, so their triangles have no
// area and the fixed-size draw call shows nothing for them.
void clearVertices(ShaderFloat4* v, ShaderFloat4* t, uint32_t from, uint32_t to) {
    // The counts are unsigned: without this test a reversed range would wrap to a huge length.
    if (to <= from) return;
    std::memset(static_cast<void*>(v + from), 0, (to - from) * sizeof(ShaderFloat4));
    std::memset(static_cast<void*>(t + from), 0, (to - from) * sizeof(ShaderFloat4));
}

}  // namespace

ZVSplineWidget::ZVSplineWidget(WipRef wip) : ZVWidget(std::move(wip)) {}

std::shared_ptr<ZVWidget> ZVSplineWidget::create(const ZVAttributes& attributes, ZVMetalViewRenderer* renderer, WipRef wip) {
    auto w = std::make_shared<ZVSplineWidget>(std::move(wip));
    w->initWithXMLAttributes(attributes, renderer);
    auto it = attributes.find("color");
    w->color_ = colorWithString(it == attributes.end() ? nullptr : &it->second);
    w->clipXStart_ = w->clipXEnd_ = 0;
    it = attributes.find("vectorStyle");
    // Plain mode ends here with no GPU buffer made; configure creates the rectangle later.
    if (it == attributes.end()) return w;

    w->isVector_ = true;
    w->vectorStyle_ = it->second;
    w->setValue(0);
    w->selectedIndex_ = -1;
    w->gridX_ = w->gridY_ = 0;
    if (!w->makeBuffers(renderer)) {
        zvLog("!!! Couldn't create the spline buffers (path='%s')", w->absolutePath().c_str());
        return nullptr;
    }
    return w;
}

// A failure part way returns at once, leaving the buffers made so far in their members; create
// then gives up the whole widget.
bool ZVSplineWidget::makeBuffers(ZVMetalViewRenderer* renderer) {
    auto device = renderer ? renderer->device() : nullptr;
    if (!device) return false;
    // The renderer has no vector-style provider, so the curve colour stays zero.
    uniform_ = SplineUniforms{};
    // The count covers 150 grid vertices, 64 handles of 6 and 64 segments of 192: 150 + 384 +
    // 12288 = 12822. The 63 segments that writeCurve can produce end at 12630 at the latest.
    const size_t vertexBytes = size_t(kVertexCount) * sizeof(ShaderFloat4);
    for (int i = 0; i < 2; ++i) {
        vertexBuffer_[i] = device->makeBuffer(vertexBytes, ResourceCPUCacheModeWriteCombined);
        if (!vertexBuffer_[i]) return false;
        vertexBuffer_[i]->setLabel("Spline Vertices");
        auto* v = static_cast<ShaderFloat4*>(vertexBuffer_[i]->contents());
        // render draws the whole buffer each time, so vertices that no build has reached yet must
        // already collapse to one point.
        std::fill(v, v + kVertexCount, ShaderFloat4{0, 0, 0, 1});
        texCoordBuffer_[i] = device->makeBuffer(vertexBytes, ResourceCPUCacheModeWriteCombined);
        if (!texCoordBuffer_[i]) return false;
        texCoordBuffer_[i]->setLabel("Spline TextCoord");
        // Starts with a size of zero, which panGesture takes as a sign that no frame has been
        // prepared yet.
        uniformBuffer_[i] = device->makeBuffer(&uniform_, sizeof uniform_, ResourceCPUCacheModeWriteCombined);
        if (!uniformBuffer_[i]) return false;
        uniformBuffer_[i]->setLabel("Spline Uniform");
    }
    return true;
}

// --- points -----------------------------------------------------------------------------------

void ZVSplineWidget::setPoint(int index, float x, float y, int state, bool control) {
    if (!validIndex(index)) return;
    Point& p = splines_[size_t(index)];
    // Bounds, default value and control points are left as they were, and the position is stored
    // without clamping.
    p.posNorm = ShaderFloat2{x, y};
    p.state = state;
    p.control = control;
    markCurve();
}

// The default matters to the drawing too: at exactly 0.5 writeCurve spreads the handle away from
// the centre of its bounds.
void ZVSplineWidget::setPoint(int index, float x, float y, int state, bool control, float defaultValue) {
    if (!validIndex(index)) return;
    splines_[size_t(index)].defaultVal = defaultValue;
    setPoint(index, x, y, state, control);
}

void ZVSplineWidget::setPointDefault(int index, float value) {
    if (validIndex(index)) splines_[size_t(index)].defaultVal = value;
}

// The point itself does not move: a position outside the new bounds stays there until a drag or
// setPointValue changes it. The curve is marked because handle placement reads the bounds.
void ZVSplineWidget::setPointBounds(int index, float x, float y, float w, float h) {
    if (!validIndex(index)) return;
    float* b = splines_[size_t(index)].boundsNorm;
    b[0] = x, b[1] = y, b[2] = w, b[3] = h;
    markCurve();
}

// The control points are stored whatever the point's control flag says, but writeCurve uses them
// only while that flag is true.
void ZVSplineWidget::setPointControl(int index, float prevCX, float prevCY, float nextCX, float nextCY) {
    if (!validIndex(index)) return;
    Point& p = splines_[size_t(index)];
    p.controlNormPrev = ShaderFloat2{prevCX, prevCY};
    p.controlNormNext = ShaderFloat2{nextCX, nextCY};
    markCurve();
}

// Inverse of setPointValue. With bounds starting at 0.2 and 0.5 wide, a position of 0.45 gives
// (0.45 - 0.2) / 0.5 = 0.5. A position outside the bounds gives a result below 0 or above 1.
float ZVSplineWidget::getPointValue(int index, int axis) const {
    if (!validIndex(index) || (axis != 0 && axis != 1)) return 0;
    const Point& p = splines_[size_t(index)];
    // Bounds are stored as x, y, w, h, so the size of an axis sits two places after its origin.
    const float origin = p.boundsNorm[axis], extent = p.boundsNorm[axis + 2];
    if (extent == 0) return p.defaultVal;
    return ((axis == 0 ? p.posNorm.x : p.posNorm.y) - origin) / extent;
}

void ZVSplineWidget::setPointValue(int index, int axis, float value) {
    if (!validIndex(index)) return;
    Point& p = splines_[size_t(index)];
    if (axis == 0) {
        const float x = p.boundsNorm[0] + value * p.boundsNorm[2];
        // Both control points take the point's new coordinate on this axis and keep their other
        // one. The value is not limited to 0..1, so 1.2 lands beyond the bounds.
        p.posNorm.x = p.controlNormPrev.x = p.controlNormNext.x = x;
    } else if (axis == 1) {
        const float y = p.boundsNorm[1] + value * p.boundsNorm[3];
        p.posNorm.y = p.controlNormPrev.y = p.controlNormNext.y = y;
    }
    markCurve();
}

// Sets both counts as given. writeGrid does the cutting, so gridX() can answer 20 while only 15
// columns are drawn.
void ZVSplineWidget::setGridX(int x, int y) {
    if (!isVector_) return;
    gridX_ = x, gridY_ = y;
    markGrid();
}

// The range is given in fractions of the width. updateBuffers scales it and adds 2 units of room
// on the left: with position 100 and width 400, 0.25 and 0.75 become 198 and 400. Both at 0 means
// no clip.
void ZVSplineWidget::setClipXStart(float start, float end) {
    clipXStart_ = start, clipXEnd_ = end;
    // Each slot's block takes the range at its own next frame (updateBuffers), never while a
    // frame of the other slot may be reading it.
    refreshBuffers();
}

// --- widget behaviour -------------------------------------------------------------------------

void ZVSplineWidget::refreshBuffers() { refreshBuffer_ = {true, true}; }

void ZVSplineWidget::setLocked(bool v) {
    ZVWidget::setLocked(v);
    // Locking changes only the alpha in the uniform block, so the vertices need no rebuild.
    if (isVector_) refreshBuffers();
}

void ZVSplineWidget::setAlpha(float a) {
    ZVWidget::setAlpha(a);
    if (!isVector_ && fixedColorRect_) fixedColorRect_->setAlpha(realAlpha());
}

void ZVSplineWidget::configure(ZVMetalViewRenderer* renderer) {
    if (isVector_) {
        refreshBuffers();
    } else if (!fixedColorRect_) {
        // Made once and kept by later calls. If creation fails the pointer stays null and the next
        // configure tries again.
        fixedColorRect_ = ZVFixedColorRect::create(renderer, CGRect{}, color_);
        if (fixedColorRect_) {
            // The frame may have been resolved before the rectangle existed.
            fixedColorRect_->setFrame(frame());
            fixedColorRect_->setZPosition(realZPosition());
            fixedColorRect_->setAlpha(realAlpha());
        }
    }
    ZVWidget::configure(renderer);
}

void ZVSplineWidget::framesUpdated() {
    const CGRect f = frame();
    if (!isVector_) {
        if (fixedColorRect_) fixedColorRect_->setFrame(f);
        return;
    }
    // The vertices are in layout units: a frame that moved or changed size needs them again.
    if (!(f == geometryFrame_)) {
        // The stored frame begins empty, so the first frame that differs from it triggers the
        // first build of grid and curve.
        geometryFrame_ = f;
        markCurve();
        markGrid();
    }
}

void ZVSplineWidget::updateBuffers(uint64_t i) {
    if (i >= 2 || !uniformBuffer_[i]) return;
    // Only this slot's flag drops; the other slot stays marked until its own frame comes.
    refreshBuffer_[i] = false;
    double z = 1.0;
    if (auto r = renderer())
        if (auto view = r->metalView()) z = view->zoomScale();
    const CGRect f = frame();
    // Position and size are multiplied by the zoom here, while the vertices stay in layout units.
    uniform_.position = ShaderFloat2{float(f.origin.x * z), float(f.origin.y * z)};
    uniform_.size = ShaderFloat2{float(f.size.width * z), float(f.size.height * z)};
    // An empty frame gets a reciprocal of 0 so that no infinity reaches the shader.
    uniform_.scaleNorm = ShaderFloat2{uniform_.size.x != 0 ? 1.0f / uniform_.size.x : 0.0f,
                                      uniform_.size.y != 0 ? 1.0f / uniform_.size.y : 0.0f};
    uniform_.alpha = locked() ? 0.33f : 1.0f;
    // (0, 0) is written too, so that clearing the range removes an earlier clip.
    if (clipXStart_ == 0 && clipXEnd_ == 0)
        uniform_.clipX = ShaderFloat2{0, 0};
    else
        uniform_.clipX = ShaderFloat2{uniform_.position.x - 2 + clipXStart_ * uniform_.size.x,
                                      uniform_.position.x + clipXEnd_ * uniform_.size.x};
    // Copies just the fields computed above; the rest of the block keeps what makeBuffers wrote.
    auto* block = static_cast<SplineUniforms*>(uniformBuffer_[i]->contents());
    block->position = uniform_.position;
    block->size = uniform_.size;
    block->scaleNorm = uniform_.scaleNorm;
    block->alpha = uniform_.alpha;
    block->clipX = uniform_.clipX;
}

// --- geometry ---------------------------------------------------------------------------------

void ZVSplineWidget::writeGrid(uint64_t i, const CGRect& f) {
    auto* v = static_cast<ShaderFloat4*>(vertexBuffer_[i]->contents());
    auto* t = static_cast<ShaderFloat4*>(texCoordBuffer_[i]->contents());
    // Lines of an earlier, larger grid must not stay behind.
    clearVertices(v, t, 0, kHandleStart);
    const float X = float(f.origin.x), Y = float(f.origin.y), W = float(f.size.width), H = float(f.size.height);
    // A count of 0 (or less) draws no line of that direction; larger counts than the ranges hold
    // are cut to what fits.
    const int columns = std::min(gridX_, kMaxGridX), rows = std::min(gridY_, kMaxGridY);
    // A count of n draws n + 1 lines, since both edges get one. At the limit of 15 columns that is
    // 16 lines of 6 vertices, which ends exactly at 96 where the horizontal range begins. Testing
    // columns here also keeps the division below from meeting zero.
    for (int k = 0; columns > 0 && k <= columns; ++k) {
        // Spreads the lines from 4% to 96% of the width: 4 columns on a width of 100 stand at 4,
        // 27, 50, 73 and 96.
        const float x = X + W * (float(k) * 0.92f / float(columns) + 0.04f);
        const float top = Y + 0.05f * H, bottom = Y + 0.95f * H;
        const Vec2 c[4] = {{x - 2, top}, {x + 2, top}, {x - 2, bottom}, {x + 2, bottom}};
        writeQuad(v + 6 * k, t + 6 * k, c, 0.0f, 2.0f);
    }
    // At most 9 lines of 6 vertices starting at 96 end at 150, just before the first handle. Two
    // rows stand at 5%, 50% and 95% of the height.
    for (int k = 0; rows > 0 && k <= rows; ++k) {
        const float y = Y + H * (float(k) * 0.9f / float(rows) + 0.05f);
        const float left = X + 0.04f * W, right = X + 0.96f * W;
        const Vec2 c[4] = {{left, y - 2}, {right, y - 2}, {left, y + 2}, {right, y + 2}};
        const uint32_t at = kHorizontalGridStart + 6 * uint32_t(k);
        writeQuad(v + at, t + at, c, 0.0f, 2.0f);
    }
}

// Packs the drawn handles first and puts the segments behind them, then records where it stopped
// for this slot. It stays at or above kHandleStart, so grid and curve can be rebuilt
// independently.
void ZVSplineWidget::writeCurve(uint64_t i, const CGRect& f) {
    auto* v = static_cast<ShaderFloat4*>(vertexBuffer_[i]->contents());
    auto* t = static_cast<ShaderFloat4*>(texCoordBuffer_[i]->contents());
    // Handles and segments move when the number of handles changes, and segments that no longer
    // qualify are not rewritten: clear everything the last build wrote first.
    clearVertices(v, t, kHandleStart, curveEnd_[i]);
    uint32_t end = kHandleStart;

    const float X = float(f.origin.x), Y = float(f.origin.y), W = float(f.size.width), H = float(f.size.height);
    const Vec2 origin{X, Y};
    // Flips y, as points count upwards from the bottom: 0.25 on a height of 200 gives 150 from the
    // top. The origin is left out, so the limit tests below work relative to the widget.
    auto place = [&](ShaderFloat2 p) { return Vec2{W * p.x, H - H * p.y}; };
    const float limit = 0.97f * W;

    uint32_t handles = 0;
    for (const Point& p : splines_) {
        if (!drawsHandle(p.state)) continue;
        // Slots go by the number of handles met so far, not by point index, so a point without a
        // handle leaves no hole.
        const uint32_t at = kHandleStart + 6 * handles++;
        float x = p.posNorm.x;
        const float bx = p.boundsNorm[0], bw = p.boundsNorm[2];
        // Keeps the centre and both ends of the bounds in place and moves what lies between. With
        // bounds 0..1, x = 0.6 gives s = 0.2, and 0.2 to the power 0.77 is about 0.29, so the
        // handle is drawn near 0.645. Bounds without width are skipped because s divides by them.
        if (p.defaultVal == 0.5f && bw != 0) {
            // Off-centre handles are pushed outwards so small changes near the default show.
            const float s = (x - bx) * 2 / bw - 1;
            // The two sides are split because a negative base with a fractional exponent would
            // give NaN.
            const float u = s > 0 ? 0.5f + 0.5f * std::pow(s, 0.77f) : 0.5f - 0.5f * std::pow(std::fabs(s), 0.77f);
            x = bx + bw * u;
        }
        const Vec2 c = place(ShaderFloat2{x, p.posNorm.y});
        if (c.x < limit) {
            const Vec2 o = origin + c;
            const Vec2 corners[4] = {{o.x - 12, o.y - 12}, {o.x + 12, o.y - 12}, {o.x - 12, o.y + 12}, {o.x + 12, o.y + 12}};
            writeQuad(v + at, t + at, corners, 1.0f, 1.0f);
        } else {
            // The hidden handle keeps its six vertices, so the segments behind do not shift when a
            // handle crosses the limit.
            clearVertices(v, t, at, at + 6);
        }
        end = at + 6;
    }

    // Each segment has a fixed place by its index, even if earlier ones are skipped. With 3
    // handles the segments start at 168, and segment 2 starts at 168 + 2 * 192 = 552.
    const uint32_t segments = kHandleStart + 6 * handles;
    for (int s = 0; s + 1 < kPointCount; ++s) {
        const Point& a = splines_[size_t(s)];
        const Point& b = splines_[size_t(s) + 1];
        if (!joins(a.state) || !joins(b.state)) continue;
        const uint32_t base = segments + kVerticesPerSegment * uint32_t(s);
        const Vec2 p0 = place(a.posNorm), p3 = place(b.posNorm);
        // An automatic control point lies on the straight line between the two ends, at a quarter
        // or three quarters of the way. If both are automatic the segment is a straight line.
        const Vec2 p1 = a.control ? place(a.controlNormNext) : 0.75f * p0 + 0.25f * p3;
        const Vec2 p2 = b.control ? place(b.controlNormPrev) : 0.25f * p0 + 0.75f * p3;
        // Weights of a cubic Bézier curve: u = 0 gives p0 and u = 1 gives p3, so neighbouring
        // segments meet at their common point.
        auto bezier = [&](float u) {
            const float r = 1 - u;
            return (r * r * r) * p0 + (3 * r * r * u) * p1 + (3 * r * u * u) * p2 + (u * u * u) * p3;
        };
        // The start point alone decides: state 5 dashes the segment that leaves it, not the one
        // that arrives.
        const bool dashed = a.state == 5;
        Vec2 from = bezier(0);
        for (uint32_t n = 0; n < kStepsPerSegment; ++n) {
            const Vec2 to = bezier(float(n + 1) / float(kStepsPerSegment));
            const uint32_t at = base + 6 * n;
            const Vec2 d = to - from;
            const float length = std::sqrt(d.x * d.x + d.y * d.y);
            // A dashed segment draws its odd steps, 16 of 32. Only the end of a step is tested
            // against the sides, and a step without length is dropped because the next lines
            // divide by it.
            const bool drawn = (!dashed || n % 2 == 1) && to.x >= 0 && to.x < limit && length > 0;
            if (drawn) {
                // The offset is 2 units long and is turned by a right angle below, which makes the
                // strip 4 units wide in any direction.
                const Vec2 e = (2.0f / length) * d;
                const Vec2 normal{-e.y, e.x};
                const Vec2 corners[4] = {origin + from + normal, origin + to + normal, origin + from - normal,
                                         origin + to - normal};
                writeQuad(v + at, t + at, corners, 1.0f, dashed ? 2.0f : 0.0f);
            } else {
                clearVertices(v, t, at, at + 6);
            }
            // Advances after skipped steps too; otherwise the next dash would stretch back across
            // the gap.
            from = to;
        }
        end = base + kVerticesPerSegment;
    }
    // Covers the last handle or segment built, so the clearing at the start of the next build
    // reaches everything written now.
    curveEnd_[i] = end;
}

// --- frames -----------------------------------------------------------------------------------

void ZVSplineWidget::refreshBeforeRender(uint64_t i) {
    ZVWidget::refreshBeforeRender(i);
    if (i >= 2) return;
    if (!isVector_) {
        if (fixedColorRect_) fixedColorRect_->refreshBeforeRender(i);
        return;
    }
    if (!vertexBuffer_[i] || !texCoordBuffer_[i]) return;
    const CGRect f = frame();
    if (updateGrid_[i]) {
        // The flag belongs to this slot alone: one change is written twice, once for each slot in
        // its own frame.
        updateGrid_[i] = false;
        writeGrid(i, f);
    }
    if (refreshSplineBuffer_[i]) {
        refreshSplineBuffer_[i] = false;
        writeCurve(i, f);
    }
    if (refreshBuffer_[i]) updateBuffers(i);
}

void ZVSplineWidget::render(uint64_t i, RenderCommandEncoder* encoder, const CGRect& viewFrame) {
    // A parent skips hidden children; a hidden root skips itself.
    if (isHidden()) return;
    if (!isVector_ && fixedColorRect_) fixedColorRect_->render(i, encoder, viewFrame);
    ZVWidget::render(i, encoder, viewFrame);
    if (!isVector_ || i >= 2 || !encoder || !vertexBuffer_[i]) return;
    auto r = renderer();
    if (!r || !r->splineRenderPipeline()) return;
    const auto& pipeline = r->splineRenderPipeline();
    r->usePipeline(encoder, pipeline);
    namespace sb = shader_binding;
    encoder->setVertexBuffer(vertexBuffer_[i], 0, sb::kSplineVertices);
    encoder->setVertexBuffer(r->transformBuffer(i), 0, sb::kSplineTransform);
    encoder->setVertexBuffer(texCoordBuffer_[i], 0, sb::kSplineTexCoords);
    encoder->setFragmentBuffer(uniformBuffer_[i], 0, sb::kSplineUniforms);
    // The count is the same for any curve, since unused vertices have been collapsed and cover no
    // pixels.
    encoder->drawPrimitives(PrimitiveType::Triangle, 0, kVertexCount, 1);
}

// --- dragging ---------------------------------------------------------------------------------

bool ZVSplineWidget::panGesture(platform::ui::GestureRecognizer& gesture) {
    using platform::ui::GestureState;
    // Plain mode has no uniform buffer, so the touch ends here and is still reported as handled.
    if (!uniformBuffer_[0]) return true;
    const auto* block = static_cast<const SplineUniforms*>(uniformBuffer_[0]->contents());
    const ShaderFloat2 p = block->position, s = block->size;
    const auto location = gesture.locationInView(gesture.view());
    // Before the first frame the block has no size: nothing can be hit yet.
    if (!(s.x > 0) || !(s.y > 0)) return true;
    // Brings the touch to the same scale as the position and size in the block.
    const float r = float(ZVDevice::renderScale());
    const float fx = (float(location.x) * r - p.x) / s.x;
    // Turned round to match points counted from the bottom: at scale 2, a touch at 100 with
    // position 100 and height 400 gives 1 - 100 / 400 = 0.75.
    const float fy = 1 - (float(location.y) * r - p.y) / s.y;

    const GestureState state = gesture.state();
    if (state == GestureState::began) {
        panGestureLastPoint_ = CGPoint{location.x, location.y};
        selectedIndex_ = -1;
        // The comparison is strict, so a handle must be nearer than about 89 pixels, the square
        // root of 8000.
        float best = kPickDistanceSquared;
        for (int k = kPointCount - 1; k >= 0; --k) {
            const Point& pt = splines_[size_t(k)];
            if (!drawsHandle(pt.state)) continue;
            // Scaling back by the size measures the distance in pixels, so a wide, flat widget
            // does not favour one axis.
            const float vx = (fx - pt.posNorm.x) * s.x, vy = (fy - pt.posNorm.y) * s.y;
            const float d2 = vx * vx + vy * vy;
            bool take = d2 < best;
            if (d2 == best && selectedIndex_ >= 0) {
                // On a tie a state-6 handle keeps or takes the pick; otherwise the handle to the
                // right of the touch does.
                const bool currentSix = splines_[size_t(selectedIndex_)].state == 6;
                take = pt.state == 6 || (!currentSix && vx < 0);
            }
            if (take) {
                selectedIndex_ = k;
                best = d2;
            }
        }
    } else if (state == GestureState::changed && validIndex(selectedIndex_)) {
        const Point& pt = splines_[size_t(selectedIndex_)];
        if (drawsHandle(pt.state)) {
            const float* b = pt.boundsNorm;
            // Clamps to the point's own bounds; a bounds size of 0 pins that axis in place.
            const float x = std::max(b[0], std::min(fx, b[0] + b[2]));
            const float y = std::max(b[1], std::min(fy, b[1] + b[3]));
            // Passes the state and control flag back unchanged and goes through setPoint, so both
            // slots are marked. The pick remains after the drag and is reset by the next one that
            // begins.
            setPoint(selectedIndex_, x, y, pt.state, pt.control);
            panGestureLastPoint_ = CGPoint{location.x, location.y};
        }
    }
    return true;
}
