// SPDX-License-Identifier: GPL-3.0-or-later
// Cable geometry: the widget frame, plug columns, the split of the sag between the two curves,
// the lowest point with the parallel-cable rules, depths, head and shadow frames, the ribbon and
// its texture coordinates; and a grid of end points over the whole panel that must never give a
// NaN or infinite vertex.

#include <gtest/gtest.h>

#include <cmath>

#include "CableRig.h"
#include "ShaderTypes.h"
#include "ZVImageWidget.h"
#include "ZVWireWidget.h"

namespace {

const ShaderFloat4* vertices(const ZVWireWidget& w, uint64_t i = 0) {
    return static_cast<const ShaderFloat4*>(w.vertexBuffer(i)->contents());
}
const ShaderFloat2* texCoords(const ZVWireWidget& w, uint64_t i = 0) {
    return static_cast<const ShaderFloat2*>(w.texCoordBuffer(i)->contents());
}

// Every vertex and texture coordinate of frame index 0 is finite.
::testing::AssertionResult allFinite(const ZVWireWidget& w) {
    const ShaderFloat4* v = vertices(w);
    const ShaderFloat2* t = texCoords(w);
    for (int k = 0; k < ZVWireWidget::kVertexCount; ++k) {
        if (!std::isfinite(v[k].x) || !std::isfinite(v[k].y) || !std::isfinite(v[k].z) || v[k].w != 1.0f)
            return ::testing::AssertionFailure() << "vertex " << k << " = (" << v[k].x << ", " << v[k].y << ", " << v[k].z << ")";
        if (!std::isfinite(t[k].x) || !std::isfinite(t[k].y)) return ::testing::AssertionFailure() << "texcoord " << k;
    }
    return ::testing::AssertionSuccess();
}

bool sameRect(const CGRect& a, const CGRect& b, double eps = 1e-3) {
    return std::fabs(a.origin.x - b.origin.x) < eps && std::fabs(a.origin.y - b.origin.y) < eps &&
           std::fabs(a.size.width - b.size.width) < eps && std::fabs(a.size.height - b.size.height) < eps;
}

}  // namespace

TEST(WireGeometryTest, FrameColumnsAndTriangleArea) {
    const CGRect f = ZVWireWidget::frameWithPoint({100, 200}, {300, 50});
    EXPECT_TRUE(sameRect(f, CGRectMake(58, 8, 284, 684)));
    EXPECT_TRUE(sameRect(ZVWireWidget::frameWithPoint({300, 50}, {100, 200}), f));
    EXPECT_TRUE(sameRect(ZVWireWidget::frameWithPoint({10, 10}, {10, 10}), CGRectMake(-32, -32, 84, 534)));

    const struct {
        float x;
        int column;
    } columns[] = {{-5000, 1}, {-1, 1}, {0, 1}, {587.9f, 1}, {588, 2}, {1099, 2}, {1100, 3},
                   {3147, 6}, {3659, 7}, {3660, 8}, {9000, 8}, {NAN, 1}, {INFINITY, 8}};
    for (const auto& c : columns) EXPECT_EQ(ZVWireWidget::calculateModuleSpace(c.x), c.column) << c.x;

    EXPECT_FLOAT_EQ(ZVWireWidget::triangleArea(0, 0, 4, 0, 0, 3), 6);
    EXPECT_FLOAT_EQ(ZVWireWidget::triangleArea(0, 0, 0, 3, 4, 0), 6);
    EXPECT_FLOAT_EQ(ZVWireWidget::triangleArea(1, 1, 2, 2, 3, 3), 0);
}

// One cable from a low jack on the left to a higher one on the right, on the panel's canvas.
TEST(WireGeometryTest, FixtureCableSplitLowestPointDepthsHeadsAndShadows) {
    CableRig rig;
    auto w = rig.cable({1000, 2027}, {3000, 1027}, "blue");
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->ptFrom(), (CGPoint{1000, 2000}));  // lifted to the point the cable hangs from
    EXPECT_EQ(w->ptTo(), (CGPoint{3000, 1000}));
    EXPECT_TRUE(sameRect(w->frame(), CGRectMake(958, 985, 2084, 1534)));
    EXPECT_EQ(w->worldSize(), (CGSize{4247, 9319}));
    w->refreshBeforeRender(0);
    ASSERT_TRUE(allFinite(*w));

    // Catenary split through both ends with its vertex 450 + 2000 * 100 / 4247 below the lower end.
    EXPECT_NEAR(w->split(), 0.368269, 1e-4);
    EXPECT_EQ(w->stepsMiddle(), 51u);
    EXPECT_NEAR(w->lowestPoint().x, 1736.537, 0.05);
    EXPECT_NEAR(w->lowestPoint().y, 2497.092, 0.05);
    // The ribbon is horizontal at the lowest point: the last left segment ends w below it.
    EXPECT_NEAR(vertices(*w)[51 * 6 - 1].y, 2497.092 + 20, 0.05);
    // It leaves the start plug straight down, 40 wide, 16 below the hanging point.
    EXPECT_NEAR(vertices(*w)[0].x, 1001 - 20, 1e-3);
    EXPECT_NEAR(vertices(*w)[1].x, 1001 + 20, 1e-3);
    EXPECT_NEAR(vertices(*w)[0].y, 2016, 1e-3);
    // And ends at the other plug, 1 left of its x.
    EXPECT_NEAR((vertices(*w)[827].x + vertices(*w)[824].x) / 2, 2999, 1e-3);
    EXPECT_NEAR(vertices(*w)[827].y, 1016, 1e-3);

    // Depths: the higher right plug is drawn later; the start (left, lower) half first.
    EXPECT_NEAR(w->zFrom(), 0.693731, 1e-5);
    EXPECT_NEAR(w->zTo(), 0.861640, 1e-5);
    EXPECT_TRUE(w->lowIsFirst());
    EXPECT_NEAR(vertices(*w)[0].z, w->zFrom(), 1e-6);
    EXPECT_NEAR(vertices(*w)[827].z, w->zTo(), 1e-6);
    EXPECT_FLOAT_EQ(w->wireHeadFrom()->zPosition(), w->zFrom());
    EXPECT_FLOAT_EQ(w->toOverlay()->zPosition(), w->zTo());

    // Heads around each plug, images of the plug's column; shadows longer under the higher plug.
    EXPECT_TRUE(sameRect(w->wireHeadFrom()->frame(), CGRectMake(930, 1945, 142, 154)));
    EXPECT_TRUE(sameRect(w->toOverlay()->frame(), CGRectMake(2930, 945, 142, 154)));
    EXPECT_EQ(w->wireHeadFrom()->imageName(), "jack_blue_bottom-2.png");
    EXPECT_EQ(w->wireHeadTo()->imageName(), "jack_blue_bottom-6.png");
    EXPECT_EQ(w->fromOverlay()->imageName(), "jack_blue_top.png");
    EXPECT_TRUE(sameRect(w->shadowsLeft()->frame(), CGRectMake(930, 1927, 304, 664)));
    EXPECT_TRUE(sameRect(w->shadowsRight()->frame(), CGRectMake(2766, 927, 304, 664 + 1000 * 600 / 9319.0)));

    // The body image runs once along the ribbon: V from the sprite's top to its bottom, rising.
    const ShaderFloat2* t = texCoords(*w);
    const float V0 = 0, V1 = 128.0f / 256;
    EXPECT_FLOAT_EQ(t[0].y, V0);
    EXPECT_NEAR(t[827].y, V1, 1e-5);
    for (int k = 1; k < ZVWireWidget::kSegments; ++k) EXPECT_GE(t[k * 6].y, t[(k - 1) * 6].y);
    EXPECT_FLOAT_EQ(t[0].x, (16.0f * 1 + 16) / 1024);  // U1 of the blue strip
    EXPECT_FLOAT_EQ(t[1].x, 16.0f / 1024);             // U0
}

TEST(WireGeometryTest, LevelVerticalAndShortCables) {
    CableRig rig;
    // Level ends: the lowest point halfway, 69 segments a half.
    auto level = rig.cable({1000, 3027}, {2000, 3027});
    level->refreshBeforeRender(0);
    EXPECT_FLOAT_EQ(level->split(), 0.5f);
    EXPECT_EQ(level->stepsMiddle(), 69u);
    EXPECT_TRUE(allFinite(*level));

    // Same x: the start point is the left end, the right end 0.1 further right.
    auto vertical = rig.cable({500, 1027}, {500, 1227});
    vertical->refreshBeforeRender(0);
    EXPECT_TRUE(allFinite(*vertical));
    EXPECT_NEAR(vertical->split(), 0.545311, 1e-4);
    EXPECT_EQ(vertical->stepsMiddle(), 75u);
    EXPECT_NEAR(vertical->lowestPoint().x, 500.0545, 1e-3);
    EXPECT_NEAR(vertical->lowestPoint().y, 1650.0024, 0.02);

    // A short cable: five finer segments each side of the lowest point; the repeated parameter
    // (segment N = M - 5) has no area and takes no texture length.
    auto shortCable = rig.cable({1000, 3027}, {1040, 3027});
    shortCable->refreshBeforeRender(0);
    ASSERT_TRUE(allFinite(*shortCable));
    ASSERT_EQ(shortCable->stepsMiddle(), 69u);
    const ShaderFloat2* t = texCoords(*shortCable);
    const int n = 69 - 5;
    EXPECT_FLOAT_EQ(t[(n - 1) * 6 + 2].y, t[(n - 1) * 6].y);  // segment k = N: vs == ve
    EXPECT_GT(t[(n - 2) * 6 + 2].y, t[(n - 2) * 6].y);
}

TEST(WireGeometryTest, ParallelCablesHangDeeperAndShiftTheLowestPoint) {
    CableRig rig;
    auto a = rig.cable({1000, 2027}, {3000, 1027});
    // b starts 10 to the right of a's start (within w) and lower: a leads b and hangs 1.5w deeper.
    auto b = rig.cable({1010, 2127}, {2500, 3027});
    std::vector<std::weak_ptr<ZVWireWidget>> all{a, b};
    a->setAllWires(all), b->setAllWires(all);
    a->refreshBeforeRender(0);
    EXPECT_NEAR(a->lowestPoint().y, 2497.092 + 30, 0.05);
    EXPECT_FLOAT_EQ(a->xAdjustment(), 0);
    // b does not lead a: it keeps its own sag.
    b->refreshBeforeRender(0);
    const double bBottom = 3000 + 1490 * 100 / 4247.0 + 450;
    EXPECT_NEAR(b->lowestPoint().y, bBottom, 0.05);

    // Ends also within w vertically: 3w.
    auto c = rig.cable({1005, 2037}, {2990, 1017});
    std::vector<std::weak_ptr<ZVWireWidget>> ac{a, c};
    a->setAllWires(ac);
    a->update();
    a->refreshBeforeRender(0);
    EXPECT_NEAR(a->lowestPoint().y, 2497.092 + 60, 0.05);

    // A cable crossing with an end just right of a fresh cable's lowest point (x 1736.5) shifts it
    // sideways once, towards the higher end; the decision stays when the other cable goes.
    auto d = rig.cable({1000, 2027}, {3000, 1027});
    auto crossing = rig.cable({300, 5027}, {1790, 500});
    d->setAllWires({d, crossing});
    d->refreshBeforeRender(0);
    EXPECT_TRUE(d->xAdjusted());
    EXPECT_FLOAT_EQ(d->xAdjustment(), 30);
    EXPECT_NEAR(d->lowestPoint().x, 1736.537 + 30, 0.05);
    d->setAllWires({d});
    d->update();
    d->refreshBeforeRender(1);
    EXPECT_FLOAT_EQ(d->xAdjustment(), 30);

    // A cable being wired ignores the others and closes the decision.
    auto wiring = rig.cable({1000, 2027}, {3000, 1027}, "red", 2, true);
    wiring->setAllWires({wiring, b, crossing});
    wiring->refreshBeforeRender(0);
    EXPECT_TRUE(wiring->xAdjusted());
    EXPECT_FLOAT_EQ(wiring->xAdjustment(), 0);
    EXPECT_NEAR(wiring->lowestPoint().y, 2497.092, 0.05);
    EXPECT_FLOAT_EQ(wiring->zFrom(), 0);
    EXPECT_FLOAT_EQ(wiring->zTo(), 1);
}

// Ends lower than the sag's floor (the world's bottom cuts the sag) used to give acosh an argument
// below 1, and short cables with a split index of 5 or less divided by zero: both stay defined.
TEST(WireGeometryTest, EndsBelowTheSagFloorAndTinySplitsStayFinite) {
    CableRig rig;
    auto low = rig.cable({1000, 9327}, {3000, 5027});
    low->refreshBeforeRender(0);
    ASSERT_TRUE(allFinite(*low));
    EXPECT_FLOAT_EQ(low->split(), 0);  // the left end counts as lying on the vertex
    EXPECT_EQ(low->stepsMiddle(), 0u);
    EXPECT_NEAR(low->lowestPoint().y, 9319 - 80, 1e-3);

    auto shortLow = rig.cable({1000, 9327}, {1040, 8027});
    shortLow->refreshBeforeRender(0);
    EXPECT_TRUE(allFinite(*shortLow));
    EXPECT_EQ(shortLow->stepsMiddle(), 6u);
    auto shortLowRight = rig.cable({1000, 8027}, {1040, 9327});
    shortLowRight->refreshBeforeRender(0);
    EXPECT_TRUE(allFinite(*shortLowRight));
    EXPECT_EQ(shortLowRight->stepsMiddle(), 132u);
}

// Every pair of end points of a grid over the panel (corners, edges, the bottom band where the sag
// is cut, equal points, vertical and very short cables), plain, trigger, being wired and with
// parallax, gives finite geometry.
TEST(WireGeometryTest, NoNaNOverAGridOfEndPoints) {
    CableRig rig;
    const double xs[] = {0, 0.05, 71, 590, 2123.5, 2160, 4200, 4247};
    const double ys[] = {0, 27, 40, 1500, 6000, 9200, 9290, 9319};
    struct Variant {
        int type;
        bool wiring;
        float mx, my;
    } variants[] = {{2, false, 0, 0}, {6, false, 0, 0}, {1, true, 0, 0}, {2, false, -10, 20}, {5, false, 10, -20}};
    int cables = 0;
    for (const auto& v : variants) {
        rig.screen->mx = v.mx, rig.screen->my = v.my;
        // One cable dragged over the grid, as the owner moves a cable end.
        auto w = rig.cable({1, 1}, {2, 2}, v.type & 4 ? "gray" : "green", v.type, v.wiring);
        ASSERT_NE(w, nullptr);
        for (double x1 : xs)
            for (double y1 : ys)
                for (double x2 : xs)
                    for (double y2 : ys) {
                        w->setPtFrom({x1, y1});
                        w->setPtTo({x2, y2});
                        w->update();
                        w->refreshBeforeRender(0);
                        ASSERT_FALSE(w->ribbonStale(0));
                        ASSERT_TRUE(allFinite(*w)) << "(" << x1 << ", " << y1 << ") -> (" << x2 << ", " << y2 << ") type "
                                                   << v.type << " mx " << v.mx;
                        ASSERT_LE(w->stepsMiddle(), 138u);
                        ++cables;
                    }
    }
    EXPECT_EQ(cables, 5 * 8 * 8 * 8 * 8);
}

// Without a content rectangle the world has no height: the sag floor lies above the panel, and the
// geometry must still be finite.
TEST(WireGeometryTest, EmptyWorldStaysFinite) {
    CableRig rig;
    auto w = rig.cable({100, 200}, {900, 700});
    w->setWorldSize(CGSize{});
    w->update();
    w->refreshBeforeRender(0);
    EXPECT_TRUE(allFinite(*w));
}
