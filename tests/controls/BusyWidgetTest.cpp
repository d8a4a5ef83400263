// SPDX-License-Identifier: GPL-3.0-or-later
// The busy ring: the step count kept in 16 bits, the ring geometry (radii, angles, alphas), the
// per-frame-index rebuild marks and the step upload, and creation without a device.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>

#include "SliderRig.h"
#include "ZVBusyWidget.h"
#include "shaders/ShaderTypes.h"

using slider::Rig;

namespace {

std::shared_ptr<ZVBusyWidget> makeBusy(Rig& rig, double w, double h, ZVAttributes extra = {}) {
    ZVAttributes a{{"x", "0"}, {"y", "0"}, {"width", std::to_string(w)}, {"height", std::to_string(h)}};
    for (auto& [k, v] : extra) a[k] = v;
    return ZVBusyWidget::create(a, rig.r(), rig.screen);
}

const ShaderFloat4* vertices(ZVBusyWidget& b, int i) { return static_cast<const ShaderFloat4*>(b.vertexBuffer(i)->contents()); }
const float* alphas(ZVBusyWidget& b, int i) { return static_cast<const float*>(b.alphaBuffer(i)->contents()); }

}  // namespace

TEST(BusyWidget, StepCountsTheLitVerticesAndNeverWraps) {
    Rig rig;
    auto busy = makeBusy(rig, 60, 60);
    ASSERT_TRUE(busy);
    const std::pair<double, int> cases[] = {
        {0, 0}, {0.5, 2304}, {1, 4608}, {0.25, 1152},
        // Out of range: clamped first (4608 x 14.3 would wrap 16 bits to a small count).
        {14.3, 4608}, {1e9, 4608}, {-0.2, 0}, {-1e9, 0},
    };
    for (auto [value, step] : cases) {
        busy->setValue(value);
        EXPECT_EQ(busy->step(), step) << value;
        EXPECT_GE(busy->value(), 0);
        EXPECT_LE(busy->value(), 1);
    }
    busy->setValue(0.5);
    busy->setValue(std::numeric_limits<double>::quiet_NaN());
    EXPECT_EQ(busy->step(), 2304);  // no value, no change
    EXPECT_EQ(busy->normalizedValue(), 0.5);
}

TEST(BusyWidget, RingGeometryRunsClockwiseFromTheTop) {
    Rig rig;
    auto busy = makeBusy(rig, 100, 60);  // R 30, solid band 27..23, soft edges to 30 and 20
    ASSERT_TRUE(busy);
    busy->updateBuffers(0);
    const ShaderFloat4* v = vertices(*busy, 0);
    const float* a = alphas(*busy, 0);
    auto expectPoint = [&](int n, double x, double y, float alpha) {
        SCOPED_TRACE(n);
        EXPECT_NEAR(v[n].x, x, 1e-3);
        EXPECT_NEAR(v[n].y, y, 1e-3);
        EXPECT_EQ(v[n].z, 1.0f);
        EXPECT_EQ(v[n].w, 1.0f);
        EXPECT_EQ(a[n], alpha);
    };
    // First segment's start, straight above the centre (50, 30): outer edge, band ends, inner edge.
    expectPoint(0, 50, 0, 0);
    expectPoint(1, 50, 3, 1);
    expectPoint(7, 50, 7, 1);
    expectPoint(13, 50, 10, 0);
    // A quarter round (segment 65 starts at 90 degrees): to the right of the centre.
    expectPoint(64 * 18 + 0, 80, 30, 0);
    expectPoint(64 * 18 + 1, 77, 30, 1);
    // Half round: below.
    expectPoint(128 * 18 + 13, 50, 50, 0);
    // The last vertex closes the ring on the inner edge at the top.
    expectPoint(ZVBusyWidget::kVertexCount - 1, 50, 10, 0);
    // Every vertex sits between the inner and the outer edge.
    for (int n = 0; n < ZVBusyWidget::kVertexCount; ++n) {
        const double r = std::hypot(v[n].x - 50, v[n].y - 30);
        ASSERT_GE(r, 20 - 1e-3);
        ASSERT_LE(r, 30 + 1e-3);
    }
}

TEST(BusyWidget, SizesAlphaAndParentAlphaEnterTheGeometry) {
    Rig rig;
    auto busy = makeBusy(rig, 40, 40, {{"circleWidth", "6"}, {"circleFeather", "1"}});
    ASSERT_TRUE(busy);
    EXPECT_EQ(busy->circleWidth(), 6);
    EXPECT_EQ(busy->circleFeather(), 1);
    auto parent = ZVWidget::createWithFrame(CGRectMake(0, 0, 40, 40), rig.screen);
    parent->addSubWidget(busy);
    parent->setAlpha(0.5);
    busy->setAlpha(0.5);
    busy->updateBuffers(1);
    const ShaderFloat4* v = vertices(*busy, 1);
    EXPECT_NEAR(v[1].y, 20 - 19, 1e-4);  // R - f
    EXPECT_NEAR(v[7].y, 20 - 15, 1e-4);  // R - W + f
    EXPECT_NEAR(v[13].y, 20 - 14, 1e-4); // R - W
    EXPECT_FLOAT_EQ(alphas(*busy, 1)[1], 0.25f);
    // A negative size keeps the default.
    auto junk = makeBusy(rig, 40, 40, {{"circleFeather", "-4"}});
    ASSERT_TRUE(junk);
    EXPECT_EQ(junk->circleFeather(), 3);
}

TEST(BusyWidget, RebuildsOncePerFrameIndexAfterAChangeAndUploadsTheStepEveryFrame) {
    Rig rig;
    auto busy = makeBusy(rig, 60, 60);
    ASSERT_TRUE(busy);
    EXPECT_TRUE(busy->needsRefresh(0));
    EXPECT_TRUE(busy->needsRefresh(1));
    busy->refreshBeforeRender(0);
    EXPECT_FALSE(busy->needsRefresh(0));
    EXPECT_TRUE(busy->needsRefresh(1));
    busy->refreshBeforeRender(1);
    EXPECT_FALSE(busy->needsRefresh(1));

    busy->setAlpha(1);  // unchanged: nothing to rebuild
    busy->setZPosition(0);
    EXPECT_FALSE(busy->needsRefresh(0));
    busy->setValue(0.75);  // the value costs only the upload
    EXPECT_FALSE(busy->needsRefresh(0));
    busy->refreshBeforeRender(0);
    EXPECT_EQ(*static_cast<const uint16_t*>(busy->stepBuffer(0)->contents()), 3456);
    EXPECT_EQ(*static_cast<const uint16_t*>(busy->stepBuffer(1)->contents()), 0);  // not its frame yet

    for (auto change : {+[](ZVBusyWidget& b) { b.setAlpha(0.3f); }, +[](ZVBusyWidget& b) { b.setZPosition(2); },
                        +[](ZVBusyWidget& b) { b.setFrame(CGRectMake(5, 5, 30, 30)); }}) {
        busy->refreshBeforeRender(0), busy->refreshBeforeRender(1);
        change(*busy);
        EXPECT_TRUE(busy->needsRefresh(0) && busy->needsRefresh(1));
    }
}

TEST(BusyWidget, CreationNeedsADeviceAndALayout) {
    EXPECT_EQ(ZVBusyWidget::create({{"width", "10"}, {"height", "10"}}, nullptr, {}), nullptr);
    try {
        ZVBusyWidget::createWithFrame(CGRectMake(0, 0, 10, 10), {});
        FAIL() << "no exception";
    } catch (const std::logic_error& e) {
        EXPECT_STREQ(e.what(), "You can't use this init method with the class ZVBusyWidget");
    }
    Rig rig;
    auto busy = makeBusy(rig, 10, 10);
    ASSERT_TRUE(busy);
    EXPECT_FALSE(busy->userInteractionEnabled());
    EXPECT_EQ(static_cast<const ShaderFloat4*>(busy->colorBuffer()->contents())->y, 0.99f);
    // A styled ring asks a provider this system lacks: its colour stays all zero.
    auto styled = makeBusy(rig, 10, 10, {{"vectorStyle", "busy_ring"}});
    ASSERT_TRUE(styled);
    EXPECT_TRUE(styled->isVector());
    EXPECT_EQ(static_cast<const ShaderFloat4*>(styled->colorBuffer()->contents())->w, 0.0f);
    // A ring of no size builds without trouble.
    auto flat = makeBusy(rig, 0, 0);
    ASSERT_TRUE(flat);
    flat->updateBuffers(0);
    EXPECT_TRUE(std::isfinite(vertices(*flat, 0)[5].x));
}
