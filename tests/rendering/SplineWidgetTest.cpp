// SPDX-License-Identifier: GPL-3.0-or-later
// The spline widget: its buffers, the grid, handle and segment geometry written per frame slot
// (counts, straight chords, dashes, the right-edge cut, the handle warp), clearing what a smaller
// grid or fewer handles leave behind, point values, the uniform block, picking and dragging, the
// plain-rectangle mode, and a snapshot of a curve with handles over a grid.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "RenderingRig.h"
#include "TestWidgets.h"
#include "ZVMetalViewRenderer.h"
#include "ZVSplineWidget.h"
#include "foundation/MainQueue.h"
#include "gpu/Image.h"
#include "ui/gestures/GestureRecognizer.h"

using namespace platform::gpu;

namespace {

// A gesture that reports the state and location a test sets.
class ScriptedGesture : public platform::ui::GestureRecognizer {
public:
    platform::ui::Point at;
    platform::ui::Point locationInView(const platform::ui::View*) const override { return at; }
    void step(platform::ui::GestureState s, double x, double y) {
        at = {x, y};
        setState(s);
    }
};

// A quad of six vertices drawn (not all at one point, no vertex dropped).
bool drawnQuad(const ShaderFloat4* v) {
    for (int k = 0; k < 6; ++k)
        if (!(v[k].w > 0) || std::isnan(v[k].x) || std::isnan(v[k].y)) return false;
    return !(v[0].x == v[5].x && v[0].y == v[5].y);
}

struct SplineTest : ::testing::Test {
    void SetUp() override {
        platform::MainQueue::shared().setMainThread();
        resources.write("E.xml", "<UI/>");
        renderer = ZVMetalViewRenderer::createWithXMLFile("E.xml", device, 0, screen);
        renderer->loadSplineRenderPipeline = true;
        ASSERT_TRUE(renderer->configure(view.get()));
    }
    // A curve-mode widget at (10, 20), 200 x 100, configured.
    std::shared_ptr<ZVSplineWidget> makeSpline(ZVAttributes extra = {}) {
        ZVAttributes a{{"name", "spline"}, {"x", "10"}, {"y", "20"}, {"width", "200"}, {"height", "100"}, {"vectorStyle", "curve"}};
        for (auto& [k, v] : extra) a[k] = v;
        auto w = std::dynamic_pointer_cast<ZVSplineWidget>(ZVSplineWidget::create(a, renderer.get(), screen));
        if (w) w->configure(renderer.get());
        return w;
    }
    const ShaderFloat4* vertices(const ZVSplineWidget& w, uint64_t i) {
        return static_cast<const ShaderFloat4*>(w.vertexBuffer(i)->contents());
    }
    const ShaderFloat4* texCoords(const ZVSplineWidget& w, uint64_t i) {
        return static_cast<const ShaderFloat4*>(w.texCoordBuffer(i)->contents());
    }
    const SplineUniforms& block(const ZVSplineWidget& w, uint64_t i) {
        return *static_cast<const SplineUniforms*>(w.uniformBuffer(i)->contents());
    }
    // Quads drawn among the six-vertex groups of [from, to).
    int drawnQuads(const ZVSplineWidget& w, uint64_t i, uint32_t from, uint32_t to) {
        int n = 0;
        for (uint32_t at = from; at + 6 <= to; at += 6) n += drawnQuad(vertices(w, i) + at);
        return n;
    }

    ResourceFolder resources;
    std::shared_ptr<TestScreen> screen = std::make_shared<TestScreen>();
    std::shared_ptr<Device> device = Device::createSystemDefaultDevice();
    std::shared_ptr<ZVMetalView> view = std::make_shared<ZVMetalView>(CGRectMake(0, 0, 240, 160), device);
    std::shared_ptr<ZVMetalViewRenderer> renderer;
};

constexpr uint32_t kAll = ZVSplineWidget::kVertexCount;
constexpr uint32_t kHandles = ZVSplineWidget::kHandleStart;
constexpr uint32_t kSegment = ZVSplineWidget::kVerticesPerSegment;

}  // namespace

TEST_F(SplineTest, FreshWidgetHasItsBuffersAndDrawsNothing) {
    auto w = makeSpline();
    ASSERT_TRUE(w);
    EXPECT_TRUE(w->isVector());
    EXPECT_EQ(w->vectorStyle(), "curve");
    EXPECT_EQ(w->selectedIndex(), -1);
    for (uint64_t i : {0u, 1u}) {
        EXPECT_EQ(w->vertexBuffer(i)->length(), 205152u);
        EXPECT_EQ(w->vertexBuffer(i)->label(), "Spline Vertices");
        EXPECT_EQ(w->texCoordBuffer(i)->label(), "Spline TextCoord");
        EXPECT_EQ(w->texCoordBuffer(i)->length(), 205152u);
        EXPECT_EQ(w->uniformBuffer(i)->label(), "Spline Uniform");
        EXPECT_EQ(w->uniformBuffer(i)->length(), 64u);
        EXPECT_EQ(w->vertexBuffer(i)->options(), ResourceCPUCacheModeWriteCombined);
        const ShaderFloat4 last = vertices(*w, i)[kAll - 1];
        EXPECT_EQ(last.w, 1.0f);
        EXPECT_EQ(last.x, 0.0f);
    }
    w->refreshBeforeRender(0);
    EXPECT_EQ(drawnQuads(*w, 0, 0, kAll), 0);
    EXPECT_EQ(w->vertexBuffer(2), nullptr);

    // Curve mode needs a GPU device and every buffer.
    auto bare = ZVMetalViewRenderer::create();
    ZVAttributes a{{"vectorStyle", "curve"}};
    EXPECT_EQ(ZVSplineWidget::create(a, bare.get(), screen), nullptr);
    EXPECT_EQ(ZVSplineWidget::create(a, nullptr, screen), nullptr);
    device->setAllocationFailureHook([](size_t bytes) { return bytes == 64; });
    EXPECT_EQ(ZVSplineWidget::create(a, renderer.get(), screen), nullptr);
    device->setAllocationFailureHook(nullptr);
}

TEST_F(SplineTest, GridLinesPerDirectionWithoutNaNsOrLeftovers) {
    auto w = makeSpline();
    struct Case {
        int x, y;
        int vertical, horizontal;
    } cases[] = {
        {4, 3, 5, 4},    {0, 3, 0, 4},   {4, 0, 5, 0},  {0, 0, 0, 0},    {-2, 2, 0, 3},
        {15, 8, 16, 9},  {40, 30, 16, 9},  // beyond the ranges: cut to what fits
        {1, 1, 2, 2},
    };
    for (const auto& c : cases) {
        w->setGridX(c.x, c.y);
        for (uint64_t i : {0u, 1u}) {
            w->refreshBeforeRender(i);
            const auto* v = vertices(*w, i);
            for (uint32_t k = 0; k < kHandles; ++k) EXPECT_FALSE(std::isnan(v[k].x) || std::isnan(v[k].y)) << c.x << "," << c.y;
            EXPECT_EQ(drawnQuads(*w, i, 0, 96), c.vertical) << c.x << "," << c.y;
            EXPECT_EQ(drawnQuads(*w, i, 96, kHandles), c.horizontal) << c.x << "," << c.y;
        }
    }
    // Where the lines are: (10, 20, 200, 100), 4 units wide; kind 2, depth 0.
    w->setGridX(4, 2);
    w->refreshBeforeRender(0);
    const auto* v = vertices(*w, 0);
    const auto* t = texCoords(*w, 0);
    EXPECT_FLOAT_EQ(v[0].x, 10 + 200 * 0.04f - 2);
    EXPECT_FLOAT_EQ(v[5].x, 10 + 200 * 0.04f + 2);
    EXPECT_FLOAT_EQ(v[0].y, 20 + 0.05f * 100);
    EXPECT_FLOAT_EQ(v[5].y, 20 + 0.95f * 100);
    EXPECT_FLOAT_EQ(v[24].x, 10 + 200 * 0.96f - 2);  // the last vertical line, k = 4
    EXPECT_FLOAT_EQ(v[96 + 6].y, 20 + 100 * 0.5f - 2);  // the middle horizontal line, k = 1
    EXPECT_FLOAT_EQ(v[96].x, 10 + 0.04f * 200);
    EXPECT_FLOAT_EQ(v[96 + 5].x, 10 + 0.96f * 200);
    EXPECT_EQ(v[0].z, 0.0f);
    EXPECT_EQ(t[5].x, 1.0f);
    EXPECT_EQ(t[5].y, 1.0f);
    EXPECT_EQ(t[5].z, 2.0f);

    // Plain mode has no grid.
    auto plain = std::dynamic_pointer_cast<ZVSplineWidget>(ZVSplineWidget::create({{"color", "#FF0000"}}, renderer.get(), screen));
    plain->setGridX(3, 3);
    EXPECT_EQ(plain->gridX(), 0);
}

TEST_F(SplineTest, TwoPointsWithoutControlsMakeAStraightChord) {
    auto w = makeSpline();
    w->setPoint(0, 0.1f, 0.2f, 1, false);
    w->setPoint(1, 0.6f, 0.8f, 1, false);
    w->refreshBeforeRender(0);
    const auto* v = vertices(*w, 0);
    const auto* t = texCoords(*w, 0);
    // Two handles, then segment 0 after them.
    EXPECT_EQ(drawnQuads(*w, 0, kHandles, kHandles + 12), 2);
    const uint32_t seg = kHandles + 12;
    EXPECT_EQ(drawnQuads(*w, 0, seg, seg + kSegment), 32);
    EXPECT_EQ(drawnQuads(*w, 0, seg + kSegment, kAll), 0);
    // Handle 0: a 24-unit square centred on (10 + 20, 20 + 100 - 20), depth 1, kind 1.
    EXPECT_FLOAT_EQ(v[kHandles].x, 30 - 12);
    EXPECT_FLOAT_EQ(v[kHandles].y, 100 - 12);
    EXPECT_FLOAT_EQ(v[kHandles + 5].x, 30 + 12);
    EXPECT_EQ(v[kHandles].z, 1.0f);
    EXPECT_EQ(t[kHandles].z, 1.0f);
    // Every step's centre lies on the chord from (30, 100) to (130, 40), each 4 units wide.
    for (uint32_t n = 0; n < 32; ++n) {
        const ShaderFloat4* q = v + seg + 6 * n;
        const float cx = (q[0].x + q[5].x) / 2, cy = (q[0].y + q[5].y) / 2;
        EXPECT_NEAR((cx - 30) * -60 - (cy - 100) * 100, 0, 0.5f) << n;
        EXPECT_NEAR(std::hypot(q[0].x - q[2].x, q[0].y - q[2].y), 4.0f, 1e-3f);
        EXPECT_EQ(t[seg + 6 * n].z, 0.0f);
    }
    // The first step starts at the first point.
    EXPECT_NEAR((v[seg].x + v[seg + 2].x) / 2, 30, 1e-3f);
    EXPECT_NEAR((v[seg].y + v[seg + 2].y) / 2, 100, 1e-3f);
    // Slot 1 is rebuilt on its own frame only.
    EXPECT_EQ(drawnQuads(*w, 1, 0, kAll), 0);
    w->refreshBeforeRender(1);
    EXPECT_EQ(drawnQuads(*w, 1, 0, kAll), 34);
}

TEST_F(SplineTest, DashesRightEdgeCutAndJoinRules) {
    auto w = makeSpline();
    // 0 -> 1 dashed (state 5, no handle), 1 -> 2 normal; point 3 is state 4 (handle, not joined).
    w->setPoint(0, 0.1f, 0.5f, 5, false);
    w->setPoint(1, 0.4f, 0.5f, 1, false);
    w->setPoint(2, 0.7f, 0.5f, 6, false);
    w->setPoint(3, 0.8f, 0.2f, 4, false);
    w->refreshBeforeRender(0);
    const uint32_t segs = kHandles + 6 * 3;  // handles of points 1, 2 and 3
    EXPECT_EQ(drawnQuads(*w, 0, kHandles, segs), 3);
    EXPECT_EQ(drawnQuads(*w, 0, segs, segs + kSegment), 16);
    for (uint32_t n = 0; n < 32; ++n) {
        const bool drawn = drawnQuad(vertices(*w, 0) + segs + 6 * n);
        EXPECT_EQ(drawn, n % 2 == 1) << n;
        if (drawn) {
            EXPECT_EQ(texCoords(*w, 0)[segs + 6 * n].z, 2.0f);
        }
    }
    EXPECT_EQ(drawnQuads(*w, 0, segs + kSegment, segs + 2 * kSegment), 32);
    EXPECT_EQ(drawnQuads(*w, 0, segs + 2 * kSegment, kAll), 0);  // 2 -> 3: point 3 is not joined

    // A handle at 0.99 of the width is not drawn, and steps ending at 0.97 or beyond are cut.
    auto edge = makeSpline();
    edge->setPoint(0, 0.9f, 0.5f, 1, false);
    edge->setPoint(1, 0.99f, 0.5f, 1, false);
    edge->refreshBeforeRender(0);
    EXPECT_EQ(drawnQuads(*edge, 0, kHandles, kHandles + 12), 1);
    EXPECT_EQ(drawnQuad(vertices(*edge, 0) + kHandles + 6), false);
    // x runs from 180 to 198 over 32 steps; the cut at 194 keeps the 24 steps ending below it.
    EXPECT_EQ(drawnQuads(*edge, 0, kHandles + 12, kHandles + 12 + kSegment), 24);
}

TEST_F(SplineTest, HandleWarpAroundTheDefault) {
    auto w = makeSpline();
    struct Case {
        float x;
        float centre;  // expected handle centre x, relative to the frame
    } cases[] = {
        {0.5f, 100.0f},                                           // at the centre: on the curve
        {0.75f, 200 * (0.5f + 0.5f * std::pow(0.5f, 0.77f))},     // pushed outwards
        {0.25f, 200 * (0.5f - 0.5f * std::pow(0.5f, 0.77f))},
    };
    for (const auto& c : cases) {
        w->setPoint(0, c.x, 0.5f, 1, false, 0.5f);
        w->setPointBounds(0, 0, 0, 1, 1);
        w->refreshBeforeRender(0);
        const ShaderFloat4* h = vertices(*w, 0) + kHandles;
        EXPECT_NEAR((h[0].x + h[5].x) / 2 - 10, c.centre, 1e-3f) << c.x;
    }
    // Without the 0.5 default the handle sits on the point.
    w->setPoint(0, 0.75f, 0.5f, 1, false, 0.4f);
    w->refreshBeforeRender(0);
    const ShaderFloat4* h = vertices(*w, 0) + kHandles;
    EXPECT_NEAR((h[0].x + h[5].x) / 2 - 10, 150, 1e-3f);
}

TEST_F(SplineTest, FewerHandlesLeaveNoStaleSegmentsBehind) {
    auto w = makeSpline();
    for (int k = 0; k < 4; ++k) w->setPoint(k, 0.1f + 0.2f * float(k), 0.3f + 0.1f * float(k), 1, false);
    w->setGridX(2, 2);
    for (uint64_t i : {0u, 1u}) w->refreshBeforeRender(i);
    EXPECT_EQ(drawnQuads(*w, 0, kHandles, kAll), 4 + 3 * 32);
    // Points 1 and 2 lose their handles (still joined), point 3 is removed: the segments move
    // down by 18 vertices and 2 -> 3 goes away.
    w->setPoint(1, 0.3f, 0.4f, 2, false);
    w->setPoint(2, 0.5f, 0.5f, 3, false);
    w->setPoint(3, 0, 0, 0, false);
    w->refreshBeforeRender(0);
    EXPECT_EQ(drawnQuads(*w, 0, kHandles, kAll), 1 + 2 * 32);
    EXPECT_EQ(drawnQuads(*w, 0, kHandles + 6 + 2 * kSegment, kAll), 0);
    EXPECT_EQ(drawnQuads(*w, 0, 0, kHandles), 6) << "the grid is untouched by a curve rebuild";
    EXPECT_EQ(drawnQuads(*w, 1, kHandles, kAll), 4 + 3 * 32) << "slot 1 waits for its own frame";
    // All points gone: nothing left of the curve.
    w->setPoint(0, 0, 0, 0, false);
    w->setPoint(1, 0, 0, 0, false);
    w->setPoint(2, 0, 0, 0, false);
    w->refreshBeforeRender(0);
    EXPECT_EQ(drawnQuads(*w, 0, kHandles, kAll), 0);
}

TEST_F(SplineTest, PointValuesAndBadIndices) {
    auto w = makeSpline();
    w->setPointBounds(2, 0.2f, 0.1f, 0.5f, 0);
    w->setPoint(2, 0.45f, 0.3f, 1, false, 0.7f);
    EXPECT_FLOAT_EQ(w->getPointValue(2, 0), 0.5f);
    EXPECT_FLOAT_EQ(w->getPointValue(2, 1), 0.7f);  // zero height: the default
    EXPECT_EQ(w->getPointValue(2, 2), 0.0f);
    w->setPointControl(2, 0.1f, 0.1f, 0.9f, 0.9f);
    w->setPointValue(2, 0, 1.0f);
    EXPECT_FLOAT_EQ(w->point(2).posNorm.x, 0.7f);
    EXPECT_FLOAT_EQ(w->point(2).controlNormPrev.x, 0.7f);
    EXPECT_FLOAT_EQ(w->point(2).controlNormNext.x, 0.7f);
    EXPECT_FLOAT_EQ(w->point(2).controlNormNext.y, 0.9f);
    w->setPointValue(2, 1, 0.5f);
    EXPECT_FLOAT_EQ(w->point(2).posNorm.y, 0.1f);
    w->setPointValue(2, 7, 0.5f);
    EXPECT_FLOAT_EQ(w->point(2).posNorm.y, 0.1f);
    w->setPointDefault(2, 0.25f);
    EXPECT_FLOAT_EQ(w->point(2).defaultVal, 0.25f);

    for (int bad : {-1, 64, 1000}) {
        w->setPoint(bad, 0.5f, 0.5f, 1, true, 0.5f);
        w->setPointBounds(bad, 0, 0, 1, 1);
        w->setPointControl(bad, 0, 0, 1, 1);
        w->setPointValue(bad, 0, 1);
        w->setPointDefault(bad, 1);
        EXPECT_EQ(w->getPointValue(bad, 0), 0.0f);
    }
    // NaN positions draw nothing rather than garbage.
    w->setPoint(0, NAN, 0.5f, 1, false);
    w->setPoint(1, 0.5f, NAN, 1, false);
    w->refreshBeforeRender(0);
    EXPECT_EQ(drawnQuads(*w, 0, kHandles + 18, kAll), 0);
}

TEST_F(SplineTest, UniformBlockPerSlotLockAndClip) {
    auto w = makeSpline();
    w->refreshBeforeRender(0);
    const auto& b0 = block(*w, 0);
    EXPECT_FLOAT_EQ(b0.position.x, 10);
    EXPECT_FLOAT_EQ(b0.position.y, 20);
    EXPECT_FLOAT_EQ(b0.size.x, 200);
    EXPECT_FLOAT_EQ(b0.scaleNorm.y, 0.01f);
    EXPECT_FLOAT_EQ(b0.alpha, 1.0f);
    EXPECT_EQ(b0.clipX.x, 0.0f);
    EXPECT_EQ(b0.color[3], 0.0f) << "no style provider: no colour";
    EXPECT_EQ(block(*w, 1).size.x, 0.0f) << "slot 1 not prepared yet";

    w->setLocked(true);
    w->setClipXStart(0.25f, 0.5f);
    w->refreshBeforeRender(1);
    EXPECT_FLOAT_EQ(block(*w, 1).alpha, 0.33f);
    EXPECT_FLOAT_EQ(block(*w, 1).clipX.x, 10 - 2 + 50);
    EXPECT_FLOAT_EQ(block(*w, 1).clipX.y, 10 + 100);
    EXPECT_FLOAT_EQ(block(*w, 0).alpha, 1.0f) << "slot 0 keeps its block until its next frame";
    // Clearing the range clears the clip.
    w->setClipXStart(0, 0);
    w->setLocked(false);
    w->refreshBeforeRender(1);
    EXPECT_EQ(block(*w, 1).clipX.x, 0.0f);
    EXPECT_EQ(block(*w, 1).clipX.y, 0.0f);
    EXPECT_FLOAT_EQ(block(*w, 1).alpha, 1.0f);

    // Zoom scales position and size.
    view->setMaximumZoomScale(4);
    view->setZoomScale(2);
    w->refreshBuffers();
    w->refreshBeforeRender(0);
    EXPECT_FLOAT_EQ(block(*w, 0).position.x, 20);
    EXPECT_FLOAT_EQ(block(*w, 0).size.y, 200);
}

TEST_F(SplineTest, FrameChangeRebuildsTheGeometry) {
    auto w = makeSpline();
    w->setPoint(0, 0.5f, 0.5f, 1, false);
    w->refreshBeforeRender(0);
    EXPECT_FLOAT_EQ(vertices(*w, 0)[kHandles].x, 10 + 100 - 12);
    w->setX(30);
    w->refreshBeforeRender(0);
    EXPECT_FLOAT_EQ(vertices(*w, 0)[kHandles].x, 30 + 100 - 12);
}

TEST_F(SplineTest, PickWithinTheRadiusAndDragWithinTheBounds) {
    auto w = makeSpline();
    w->setPointBounds(3, 0.2f, 0.2f, 0.4f, 0.4f);
    w->setPoint(3, 0.4f, 0.4f, 1, false);
    w->setPoint(5, 0.9f, 0.9f, 2, false);  // no handle: never picked
    w->refreshBeforeRender(0);             // slot 0's block gives the frame in pixels
    ScriptedGesture g;
    using S = platform::ui::GestureState;
    // The handle is at (10 + 80, 20 + 60) = (90, 80).
    struct Case {
        double x, y;
        int selected;
    } picks[] = {
        {90, 80, 3}, {150, 110, 3} /* 60, 30: within 89 */, {180, 80, -1} /* 90 away */, {90 + 63, 80 + 64, -1},
        {180, 20, -1},  // next to the handle-less point
    };
    for (const auto& p : picks) {
        g.step(S::began, p.x, p.y);
        EXPECT_TRUE(w->panGesture(g));
        EXPECT_EQ(w->selectedIndex(), p.selected) << p.x << "," << p.y;
    }
    // Drag: the point follows inside its bounds and stops at their edges.
    g.step(S::began, 92, 82);
    w->panGesture(g);
    ASSERT_EQ(w->selectedIndex(), 3);
    g.step(S::changed, 70, 60);
    w->panGesture(g);
    EXPECT_FLOAT_EQ(w->point(3).posNorm.x, 0.3f);
    EXPECT_FLOAT_EQ(w->point(3).posNorm.y, 0.6f);
    g.step(S::changed, 400, 500);
    w->panGesture(g);
    EXPECT_FLOAT_EQ(w->point(3).posNorm.x, 0.2f + 0.4f);
    EXPECT_FLOAT_EQ(w->point(3).posNorm.y, 0.2f);
    EXPECT_EQ(w->point(3).state, 1);
    // Ended: nothing moves.
    g.step(S::ended, 90, 80);
    w->panGesture(g);
    EXPECT_FLOAT_EQ(w->point(3).posNorm.x, 0.6f);

    // Touches come in view points: at render scale 2 the handle at pixel (130, 100) is at (65, 50).
    ZVDeviceFacts facts;
    facts.frameworkResourceRoot = resources.root;
    facts.mainScreenScale = 2;
    ZVDevice::setFacts(facts);
    g.step(S::began, 65, 50);
    w->panGesture(g);
    EXPECT_EQ(w->selectedIndex(), 3);
    g.step(S::began, 130, 100);
    w->panGesture(g);
    EXPECT_EQ(w->selectedIndex(), -1);
    facts.mainScreenScale = 1;
    ZVDevice::setFacts(facts);

    // Ties: a state-6 handle wins whichever side it is on.
    auto t = makeSpline();
    t->setPoint(0, 0.25f, 0.5f, 6, false);
    t->setPoint(1, 0.75f, 0.5f, 1, false);
    t->refreshBeforeRender(0);
    g.step(S::began, 110, 70);  // 50 units from both
    t->panGesture(g);
    EXPECT_EQ(t->selectedIndex(), 0);
    t->setPoint(0, 0.25f, 0.5f, 1, false);
    t->setPoint(1, 0.75f, 0.5f, 6, false);
    t->panGesture(g);
    EXPECT_EQ(t->selectedIndex(), 1);
    t->setPoint(1, 0.75f, 0.5f, 1, false);
    t->panGesture(g);
    EXPECT_EQ(t->selectedIndex(), 1) << "otherwise the handle right of the touch";
}

TEST_F(SplineTest, PlainModeIsAColouredRectangle) {
    ZVAttributes a{{"x", "10"}, {"y", "20"}, {"width", "50"}, {"height", "40"}, {"color", "#00FF00"}, {"alpha", "0.5"}};
    auto w = std::dynamic_pointer_cast<ZVSplineWidget>(ZVSplineWidget::create(a, renderer.get(), screen));
    ASSERT_TRUE(w);
    EXPECT_FALSE(w->isVector());
    EXPECT_EQ(w->vertexBuffer(0), nullptr);
    EXPECT_EQ(w->color(), (ZVColor{0, 1, 0, 1}));
    EXPECT_EQ(w->fixedColorRect(), nullptr);
    w->configure(renderer.get());
    ASSERT_TRUE(w->fixedColorRect());
    w->refreshBeforeRender(0);
    EXPECT_EQ(w->fixedColorRect()->frame(), CGRectMake(10, 20, 50, 40));
    EXPECT_FLOAT_EQ(float(w->fixedColorRect()->alpha()), 0.5f);
    w->setAlpha(0.25f);
    EXPECT_FLOAT_EQ(float(w->fixedColorRect()->alpha()), 0.25f);
}

TEST_F(SplineTest, SnapshotOfACurveWithHandlesOverAGrid) {
    ScopedTestElements elements;
    resources.write("Spline.xml",
                    "<UI><View name=\"scene\" x=\"0\" y=\"0\" width=\"240\" height=\"160\">"
                    "<Quad name=\"bg\" x=\"0\" y=\"0\" width=\"240\" height=\"160\" color=\"#202020\"/>"
                    "<SplineRect name=\"spline\" vectorStyle=\"envelope\" x=\"20\" y=\"10\" width=\"200\" height=\"140\"/>"
                    "</View></UI>");
    auto r = ZVMetalViewRenderer::createWithXMLFile("Spline.xml", device, 0, screen);
    r->loadSplineRenderPipeline = true;
    ASSERT_TRUE(r->configure(view.get()));
    view->setDelegate(r);
    auto w = std::dynamic_pointer_cast<ZVSplineWidget>(r->rootWidgets().at("scene")->widgetWithPath("spline"));
    ASSERT_TRUE(w);
    // An envelope: rise, decay (dashed), sustain, release; bent segments use control points.
    const float pts[][2] = {{0.05f, 0.05f}, {0.25f, 0.9f}, {0.5f, 0.55f}, {0.75f, 0.55f}, {0.93f, 0.05f}};
    const int states[] = {2, 1, 5, 6, 1};
    for (int k = 0; k < 5; ++k) {
        w->setPointBounds(k, 0, 0, 1, 1);
        w->setPoint(k, pts[k][0], pts[k][1], states[k], k == 1);
    }
    w->setPointControl(1, 0.25f, 0.9f, 0.3f, 0.6f);
    w->setGridX(8, 4);
    // No style provider exists: colour the blocks as one would, so the picture shows something.
    for (uint64_t i : {0u, 1u}) {
        auto* b = static_cast<SplineUniforms*>(w->uniformBuffer(i)->contents());
        const float c[4] = {1.0f, 0.6f, 0.1f, 1.0f};
        std::copy(c, c + 4, b->color);
    }
    view->display();
    auto image = textureImage(*view->metalLayer()->presentedTexture());
    ASSERT_TRUE(image);
    const std::string path = ::testing::TempDir() + "corvan-spline-snapshot.png";
    EXPECT_TRUE(writePNG(path, *image));
    std::printf("snapshot: %s\n", path.c_str());

    auto at = [&](int x, int y) {
        const uint8_t* p = &image->pixels[(size_t(y) * image->width + x) * 4];
        return std::array<int, 3>{p[0], p[1], p[2]};
    };
    // Handle 1 sits at (20 + 50, 10 + 14): its border is the full colour, its inside faint.
    EXPECT_EQ(at(20 + 50 - 11, 10 + 14), (std::array<int, 3>{255, 153, 26}));
    const auto inside = at(20 + 50 - 6, 10 + 14 - 6);
    EXPECT_GT(inside[0], 32 + 40);
    EXPECT_LT(inside[0], 200);
    // A vertical grid line (k = 0 at x = 28) between curve and handles: the colour at 45 %.
    const auto line = at(28, 120);
    EXPECT_NEAR(line[0], int(0.45 * 255 + 0.55 * 32), 2);
    // The sustain segment (y = 10 + 140 * 0.45 = 73) between x 120 and 170, solid... but dashed
    // from point 2 (state 5): somewhere along it the colour shows and somewhere the background.
    int lit = 0, dark = 0;
    for (int x = 125; x < 165; ++x) (at(x, 73)[0] > 100 ? lit : dark) += 1;
    EXPECT_GT(lit, 8);
    EXPECT_GT(dark, 8);
    // Far from everything: the background.
    EXPECT_EQ(at(5, 5), (std::array<int, 3>{32, 32, 32}));
}

TEST_F(SplineTest, HiddenRootDrawsNothing) {
    auto w = makeSpline();
    w->setPoint(0, 0.2f, 0.5f, 1, false);
    w->setPoint(1, 0.8f, 0.5f, 1, false);
    auto* b = static_cast<SplineUniforms*>(w->uniformBuffer(0)->contents());
    b->color[0] = b->color[3] = 1.0f;
    auto td = TextureDescriptor::texture2D(PixelFormat::BGRA8Unorm, 240, 160, false);
    td.usage = TextureUsageRenderTarget;
    auto target = device->makeTexture(td);
    auto redAt = [&](bool hidden) {
        w->setHidden(hidden);
        RenderPassDescriptor pass;
        pass.colorAttachments[0].texture = target;
        pass.colorAttachments[0].loadAction = LoadAction::Clear;
        pass.colorAttachments[0].clearColor = {0, 0, 0, 1};
        auto cb = renderer->commandQueue()->commandBuffer();
        auto enc = cb->renderCommandEncoder(pass);
        renderer->setCurrentRenderPipeline(nullptr);
        // Layout pixels onto the target, y down (this renderer has no layout to reshape for).
        const float r = 160.0f / 240, k = r * 0.5f * 240;
        const float cols[4][4] = {{r, 0, 0, 0}, {0, -1, 0, 0}, {0, 0, -1, 0}, {-k, k, k, k}};
        std::memcpy(renderer->transformBuffer(0)->contents(), cols, sizeof cols);
        w->refreshBeforeRender(0);
        w->render(0, enc.get(), CGRectMake(0, 0, 240, 160));
        enc->endEncoding();
        cb->commit();
        // The segment runs along y = 70 from x 50 to 170 (BGRA: red is byte 2).
        return int(target->levelData(0)[(size_t(70) * 240 + 110) * 4 + 2]);
    };
    EXPECT_EQ(redAt(true), 0);
    EXPECT_EQ(redAt(false), 255);
}
