// SPDX-License-Identifier: GPL-3.0-or-later
// The cable widget's life: creation and the refused ways to make one, preparation (buffers,
// heads, shadows), what each change marks stale and what each refresh rebuilds, parallax, colour,
// alpha, hiding, a missing body image, the plug in the finger, drawing by halves and removal.

#include <gtest/gtest.h>

#include <stdexcept>

#include "CableRig.h"
#include "RecordingEncoder.h"
#include "ShaderTypes.h"
#include "ZVImageWidget.h"
#include "ZVWireWidget.h"

namespace {

bool allStale(const ZVWireWidget& w) {
    for (uint64_t i = 0; i < 2; ++i)
        if (!w.shadowsStale(i) || !w.headsStale(i) || !w.ribbonStale(i)) return false;
    return true;
}

}  // namespace

TEST(WireWidgetTest, CreationPreparationAndRefusedInitialisers) {
    CableRig rig;
    EXPECT_STREQ(WIRE_COLORS[0], "yellow");
    EXPECT_STREQ(WIRE_COLORS[5], "purple");

    // No device, no cable.
    auto bare = ZVMetalViewRenderer::create();
    EXPECT_EQ(ZVWireWidget::createUnprepared({0, 0}, {1, 1}, 2, "red", bare.get(), rig.screen), nullptr);
    EXPECT_EQ(ZVWireWidget::createUnprepared({0, 0}, {1, 1}, 2, "red", nullptr, rig.screen), nullptr);

    try {
        ZVWireWidget::createWithFrame(CGRectMake(0, 0, 1, 1), rig.screen);
        ADD_FAILURE() << "no exception";
    } catch (const std::logic_error& e) {
        EXPECT_STREQ(e.what(), "You can't use this init method with the class ZVWireWidget");
    }
    auto unprepared = ZVWireWidget::createUnprepared({10, 20}, {30, 40}, 2, "red", rig.r(), rig.screen);
    ASSERT_NE(unprepared, nullptr);
    EXPECT_EQ(unprepared->ptFrom(), (CGPoint{10, 20}));  // no reordering, no lift yet
    EXPECT_EQ(unprepared->vertexBuffer(0), nullptr);
    EXPECT_THROW(unprepared->initWithXMLAttributes(ZVAttributes{}, rig.r()), std::logic_error);

    auto w = rig.cable({3000, 1027}, {1000, 2027}, "yellow");
    for (uint64_t i = 0; i < 2; ++i) {
        ASSERT_NE(w->vertexBuffer(i), nullptr);
        EXPECT_EQ(w->vertexBuffer(i)->length(), 13248u);
        EXPECT_EQ(w->texCoordBuffer(i)->length(), 6624u);
        EXPECT_EQ(w->alphaBuffer(i)->length(), 4u);
        EXPECT_EQ(w->vertexBuffer(i)->label(), "Wire Vertices");
        EXPECT_EQ(w->texCoordBuffer(i)->label(), "Wire Texcoords");
        EXPECT_EQ(w->alphaBuffer(i)->label(), "Wire Alpha");
        EXPECT_EQ(w->vertexBuffer(i)->options(), uint32_t(platform::gpu::ResourceCPUCacheModeWriteCombined));
        const auto* v = static_cast<const ShaderFloat4*>(w->vertexBuffer(i)->contents());
        EXPECT_EQ(v[100].w, 1.0f);
    }
    EXPECT_TRUE(allStale(*w));
    EXPECT_NE(w->texture(), nullptr);
    ASSERT_NE(w->wireShadows(), nullptr);
    EXPECT_EQ(w->wireShadows()->subwidgets().size(), 2u);
    EXPECT_EQ(w->shadowsLeft()->imageName(), "wire_shadow-left.png");
    EXPECT_EQ(w->wireHeads()->subwidgets().size(), 2u);
    EXPECT_EQ(w->wireHeadFrom()->imageName(), "jack_yellow_bottom-6.png");
    EXPECT_EQ(w->wireHeadTo()->imageName(), "jack_yellow_bottom-2.png");
    EXPECT_EQ(w->fromOverlay()->superwidget(), nullptr);

    // Trigger cables use the trigger plugs and a narrower ribbon.
    auto trig = rig.cable({1000, 2027}, {1300, 2027}, "gray", 6);
    EXPECT_EQ(trig->wireHeadFrom()->imageName(), "trigger_bottom.png");
    EXPECT_EQ(trig->toOverlay()->imageName(), "trigger_top.png");
    trig->refreshBeforeRender(0);
    const auto* v = static_cast<const ShaderFloat4*>(trig->vertexBuffer(0)->contents());
    EXPECT_NEAR(v[1].x - v[0].x, 24, 1e-3);
    EXPECT_EQ(trig->wireHeadFrom()->frame(), CGRectMake(887, 1927, 225, 217));
}

TEST(WireWidgetTest, ChangesMarkStaleAndRefreshRebuildsOneFrameIndex) {
    CableRig rig;
    auto w = rig.cable({1000, 2027}, {3000, 1027});
    w->refreshBeforeRender(0);
    EXPECT_FALSE(w->ribbonStale(0) || w->headsStale(0) || w->shadowsStale(0));
    EXPECT_TRUE(w->ribbonStale(1) && w->headsStale(1) && w->shadowsStale(1));
    w->refreshBeforeRender(1);

    // The stored point: nothing; a new point: frame and all three parts, both indices.
    w->setPtTo(w->ptTo());
    EXPECT_FALSE(w->ribbonStale(0) || w->ribbonStale(1));
    w->setPtTo({2500, 1500});
    EXPECT_TRUE(allStale(*w));
    EXPECT_EQ(w->frame(), ZVWireWidget::frameWithPoint({1000, 2000}, {2500, 1500}));
    w->refreshBeforeRender(0), w->refreshBeforeRender(1);

    // Colour: the same name does nothing; another one looks up the body and restales the heads.
    w->setColor("red");
    EXPECT_FALSE(w->headsStale(0));
    w->setColor("purple");
    EXPECT_TRUE(w->headsStale(0) && w->headsStale(1));
    EXPECT_FALSE(w->ribbonStale(0));
    EXPECT_EQ(w->textureFrame(), CGRectMake(16 * 5, 0, 16, 128));
    w->refreshBeforeRender(0);
    EXPECT_EQ(w->wireHeadFrom()->imageName(), "jack_purple_bottom-2.png");
    EXPECT_EQ(w->toOverlay()->imageName(), "jack_purple_top.png");
    w->refreshBeforeRender(1);

    // Parallax below one point changes nothing; one point rebuilds ribbon and shadows, not heads.
    rig.screen->mx = 0.9f;
    w->refreshBeforeRender(0);
    EXPECT_FALSE(w->ribbonStale(1) || w->shadowsStale(1));
    rig.screen->mx = 1.0f;
    w->refreshBeforeRender(0);
    EXPECT_TRUE(w->ribbonStale(1) && w->shadowsStale(1));
    EXPECT_FALSE(w->headsStale(1));
    EXPECT_FLOAT_EQ(w->lastMotionOffsetX(), 1.0f);
    EXPECT_NEAR(w->shadowsLeft()->frame().origin.x, 1000 - 70 + 2.0 / 3.0, 1e-9);

    // Depth change: all parts; the same depth: nothing.
    w->refreshBeforeRender(1);
    w->setZPosition(0);
    EXPECT_FALSE(w->ribbonStale(0));
    w->setZPosition(2);
    EXPECT_TRUE(allStale(*w));
    w->refreshBeforeRender(0);
    const auto* v = static_cast<const ShaderFloat4*>(w->vertexBuffer(0)->contents());
    EXPECT_NEAR(v[0].z, 2 + w->zFrom(), 1e-5);
    EXPECT_NEAR(w->fromOverlay()->zPosition(), 2 + w->zFrom(), 1e-5);
}

TEST(WireWidgetTest, AlphaHiddenAndMissingBody) {
    CableRig rig;
    auto parent = ZVWidget::createWithFrame(CGRectMake(0, 0, 10, 10), rig.screen);
    auto w = rig.cable({1000, 2027}, {3000, 1027});
    parent->addSubWidget(w);
    parent->setAlpha(0.5f);
    w->refreshBeforeRender(0), w->refreshBeforeRender(1);
    w->setAlpha(0.6f);
    EXPECT_TRUE(w->alphaStale(0) && w->alphaStale(1));
    EXPECT_FLOAT_EQ(float(w->shadowsRight()->alpha()), 0.6f);
    EXPECT_FLOAT_EQ(float(w->wireHeadFrom()->alpha()), 1.0f);
    w->refreshBeforeRender(0);
    EXPECT_FLOAT_EQ(*static_cast<const float*>(w->alphaBuffer(0)->contents()), 0.3f);
    EXPECT_TRUE(w->alphaStale(1));

    w->setHidden(true);
    EXPECT_TRUE(w->wireHeads()->isHidden());
    EXPECT_TRUE(w->wireShadows()->isHidden());
    RecordingEncoder enc;
    w->renderPartially(0, &enc, CGRect{}, true);
    EXPECT_TRUE(enc.draws.empty());

    // No body image: a warning, no rebuild at all (heads and shadows stay where they were).
    LogCatcher log;
    auto plain = rig.cable({1000, 2027}, {3000, 1027}, "teal");
    EXPECT_TRUE(log.has("WARNING : texture 'wire_body_teal.png' was not found for widget ''"));
    EXPECT_EQ(plain->texture(), nullptr);
    plain->refreshBeforeRender(0);
    EXPECT_TRUE(plain->ribbonStale(0) && plain->headsStale(0) && plain->shadowsStale(0));
    plain->renderPartially(0, &enc, CGRect{}, true);
    plain->renderPartially(0, &enc, CGRect{}, false);
    EXPECT_TRUE(enc.draws.empty());
}

TEST(WireWidgetTest, HalvesOverlaysAndThePlugInTheFinger) {
    CableRig rig;
    // Start left and low, end right and high: the left half is the deeper one.
    auto w = rig.cable({1000, 2027}, {3000, 1027});
    w->refreshBeforeRender(0);
    RecordingEncoder enc;
    rig.r()->setCurrentRenderPipeline(nullptr);
    w->renderPartially(0, &enc, CGRect{}, true);
    w->renderPartially(0, &enc, CGRect{}, false);
    ASSERT_GE(enc.draws.size(), 2u);
    const auto* vb = w->vertexBuffer(0).get();
    std::vector<std::pair<uint32_t, uint32_t>> ribbon;
    for (const auto& d : enc.draws)
        if (d.vertices == vb) ribbon.emplace_back(d.start, d.count);
    ASSERT_EQ(ribbon.size(), 2u);
    EXPECT_EQ(ribbon[0], (std::pair<uint32_t, uint32_t>{0, 6 * 51}));
    EXPECT_EQ(ribbon[1], (std::pair<uint32_t, uint32_t>{6 * 51, 828 - 6 * 51}));
    // Each half is followed by its plug's top overlay (a textured rect draw of its own).
    EXPECT_EQ(enc.draws.size(), 4u);
    EXPECT_NE(enc.draws[1].vertices, vb);
    EXPECT_EQ(enc.draws[0].pipeline, rig.r()->wireRenderPipeline().get());

    // Reversed ends: the same halves, drawn from the other side.
    auto back = rig.cable({3000, 1027}, {1000, 2027});
    back->refreshBeforeRender(0);
    EXPECT_TRUE(back->lowIsFirst());
    EXPECT_GT(back->zFrom(), back->zTo());

    // Being wired: the end plug is the cable's own child, drawn with the upper half.
    auto wiring = rig.cable({1000, 2027}, {1500, 2600}, "green", 2, true);
    EXPECT_EQ(wiring->wireHeadTo()->superwidget(), wiring);
    EXPECT_EQ(wiring->wireHeads()->subwidgets().size(), 1u);
    // The plug's new sprite is made during the first refresh; its quad is filled on the next.
    wiring->refreshBeforeRender(0);
    wiring->refreshBeforeRender(0);
    EXPECT_TRUE(wiring->lowIsFirst());
    RecordingEncoder finger;
    wiring->renderPartially(0, &finger, CGRect{}, false);
    // Upper half: first the plug in the finger, then the ribbon, then the overlay.
    ASSERT_EQ(finger.draws.size(), 3u);
    EXPECT_NE(finger.draws[0].vertices, wiring->vertexBuffer(0).get());
    EXPECT_EQ(finger.draws[1].vertices, wiring->vertexBuffer(0).get());
}

TEST(WireWidgetTest, RemovalTakesHeadsShadowsAndContainersAlong) {
    CableRig rig;
    auto bodies = ZVWidget::createWithFrame(CGRectMake(0, 0, 10, 10), rig.screen);
    auto shadows = ZVWidget::createWithFrame(CGRectMake(0, 0, 10, 10), rig.screen);
    auto heads = ZVWidget::createWithFrame(CGRectMake(0, 0, 10, 10), rig.screen);
    auto w = rig.cable({1000, 2027}, {3000, 1027});
    bodies->addSubWidget(w);
    shadows->addSubWidget(w->wireShadows());
    heads->addSubWidget(w->wireHeads());
    std::weak_ptr<ZVImageWidget> head = w->wireHeadFrom();
    w->removeFromSuperwidget();
    EXPECT_TRUE(bodies->subwidgets().empty());
    EXPECT_TRUE(shadows->subwidgets().empty());
    EXPECT_TRUE(heads->subwidgets().empty());
    EXPECT_EQ(w->wireHeads(), nullptr);
    EXPECT_EQ(w->shadowsLeft(), nullptr);
    EXPECT_TRUE(head.expired());
    // A removed cable still refreshes and draws safely (nothing of its plugs left).
    w->update();
    w->refreshBeforeRender(0);
    RecordingEncoder enc;
    w->renderPartially(0, &enc, CGRect{}, false);
    EXPECT_EQ(enc.draws.size(), 1u);
}
