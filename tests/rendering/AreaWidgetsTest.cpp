// SPDX-License-Identifier: GPL-3.0-or-later
// Fixed-colour panes (plain and vector form), the obscured-area shade cut around focus
// rectangles, and the pulsing arrows of the highlighted-area widget.

#include <gtest/gtest.h>

#include "TestWidgets.h"
#include "WidgetRig.h"
#include "ZVFixedColorWidget.h"
#include "ZVImageWidget.h"
#include "ZVTexturedRect.h"
#include "shaders/ShaderTypes.h"

namespace {

// Checks three widgets by building each from string attributes, configuring it and reading back
// the quads, buffers, shade pieces or arrows it made. WidgetRig supplies the renderer, the screen
// and the device; the device's allocation hook lets a test make a quad's buffers fail. The index
// passed to refreshBeforeRender picks the frame slot, so vector data is written and read per slot.
// Most geometry is compared exactly, because the inputs are whole numbers or halves.
CGRect r(double x, double y, double w, double h) { return CGRectMake(x, y, w, h); }

}  // namespace

TEST(FixedColorWidgetTest, PlainPaneFollowsFrameAndColour) {
    WidgetRig rig;
    auto w = ZVFixedColorWidget::create({{"color", "#FF8000"}, {"x", "4"}, {"y", "6"}, {"width", "20"}, {"height", "10"}, {"alpha", "0.5"}},
                                        rig.r(), rig.screen);
    ASSERT_NE(w, nullptr);
    EXPECT_TRUE(w->userInteractionEnabled());  // a plain pane takes touches by default
    // 0x80 is 128, hence green 128 / 255. The "alpha" attribute stays out of the colour, which
    // keeps alpha 1, and reaches the quad as its own value below.
    EXPECT_EQ(w->color(), (ZVColor{1, 128 / 255.0, 0, 1}));
    // Without a colour attribute the pane is opaque black.
    EXPECT_EQ(ZVFixedColorWidget::create({}, rig.r(), rig.screen)->color(), (ZVColor{0, 0, 0, 1}));
    int ticks = 0;
    // Registered before configure so that its tick is counted too: one from configure and one from
    // setColor make the 2 expected below.
    auto observer = rig.screen->centre.addObserver(ZVTickNotification, [&](const auto&) { ++ticks; });
    w->configure(rig.r());
    auto quad = w->fixedColorRect();
    ASSERT_NE(quad, nullptr);
    EXPECT_FLOAT_EQ(float(quad->alpha()), 0.5f);
    w->refreshBeforeRender(0);
    EXPECT_EQ(quad->frame(), r(4, 6, 20, 10));
    const float* colour = static_cast<const float*>(quad->colorBuffer()->contents());
    EXPECT_EQ(colour[0], 1.0f);
    // A new colour is a new quad, and the widget is configured (and ticks) again.
    w->setColor(ZVColor{0, 0, 1, 1});
    EXPECT_NE(w->fixedColorRect(), quad);
    EXPECT_EQ(static_cast<const float*>(w->fixedColorRect()->colorBuffer()->contents())[2], 1.0f);
    EXPECT_EQ(ticks, 2);
    rig.screen->centre.removeObserver(observer);
    w->setAlpha(0.25f);
    EXPECT_FLOAT_EQ(float(w->fixedColorRect()->alpha()), 0.25f);
}

TEST(FixedColorWidgetTest, QuadWhoseBuffersFailIsNotMade) {
    WidgetRig rig;
    auto w = ZVFixedColorWidget::create({{"color", "#FFFFFF"}, {"width", "10"}, {"height", "10"}}, rig.r(), rig.screen);
    auto child = ZVWidget::createWithFrame(r(0, 0, 5, 5), rig.screen);
    w->addSubWidget(child);
    // Only allocations of exactly this size fail, so the quad's colour record is refused while
    // other sizes still succeed. The hook is taken off right after configure.
    rig.device->setAllocationFailureHook([](size_t bytes) { return bytes == sizeof(FixedColorRecord); });
    w->configure(rig.r());
    rig.device->setAllocationFailureHook(nullptr);
    EXPECT_EQ(w->fixedColorRect(), nullptr);
    // A parent without a quad must still configure its children.
    EXPECT_TRUE(child->configured());
    // These calls have no expectation of their own: they must simply get through with no quad
    // present.
    w->setAlpha(0.5f);
    w->refreshBeforeRender(0);
    w->render(0, nullptr, CGRect{});
}

TEST(FixedColorWidgetTest, VectorForm) {
    WidgetRig rig;
    auto bare = ZVMetalViewRenderer::create();
    // The vector form needs the renderer's device for its buffers, so a renderer without one
    // yields no widget.
    EXPECT_EQ(ZVFixedColorWidget::create({{"vectorStyle", "solid_panel"}}, bare.get(), rig.screen), nullptr);
    auto w = ZVFixedColorWidget::create(
        {{"vectorStyle", "solid_panel"}, {"x", "10"}, {"y", "20"}, {"width", "30"}, {"height", "40"}, {"z", "2"}, {"alpha", "0.5"}}, rig.r(),
        rig.screen);
    ASSERT_NE(w, nullptr);
    // Unlike the plain pane, the vector form does not take touches by default.
    EXPECT_FALSE(w->userInteractionEnabled());
    EXPECT_EQ(w->vectorStyle(), "solid_panel");
    w->configure(rig.r());
    // The vector form has no quad; its geometry lives in the uniforms and vertex entries, one
    // record per slot.
    EXPECT_EQ(w->fixedColorRect(), nullptr);
    // Both slots are written from the original frame first. Slot 0 still holding x 10 and height
    // 40 after setFrame then shows that its next refresh skipped the rebuild.
    w->refreshBeforeRender(0);
    w->refreshBeforeRender(1);
    // A frame change alone does not rebuild.
    w->setFrame(r(0, 0, 5, 5));
    w->refreshBeforeRender(0);
    const auto& u = *static_cast<const SolidUniforms*>(w->uniformsEntry()->data(0));
    EXPECT_EQ(u.position.x, 10);
    EXPECT_EQ(u.size.y, 40);
    EXPECT_EQ(u.shaderRect[0], 0);
    EXPECT_EQ(u.alpha, 0.5f);
    const auto& v = *static_cast<const SixVertexRecord*>(w->vertexEntry()->data(0));
    // Vertex 5 is the far corner: 10 + 30 = 40 and 20 + 40 = 60, with z taken from the attribute.
    EXPECT_EQ(v.vertices[5].x, 40);
    EXPECT_EQ(v.vertices[5].y, 60);
    EXPECT_EQ(v.vertices[5].z, 2);
    // This call makes the next refresh write the current frame, so the width goes from 30 to 5.
    w->refreshBuffers();
    w->refreshBeforeRender(0);
    EXPECT_EQ(static_cast<const SolidUniforms*>(w->uniformsEntry()->data(0))->size.x, 5);
    w->render(0, nullptr, CGRect{});
}

TEST(ObscuredAreaTest, ShadePieces) {
    const CGRect frame = r(0, 0, 100, 100);
    struct Case {
        const char* what;
        std::vector<CGRect> focus;
        std::vector<CGRect> pieces;
    } cases[] = {
        {"no focus area", {}, {}},
        {"centre square",
         {r(40, 40, 20, 20)},
         {r(0, 0, 40, 40), r(40, 0, 20, 40), r(60, 0, 40, 40), r(0, 40, 40, 20), r(60, 40, 40, 20), r(0, 60, 40, 40), r(40, 60, 20, 40),
          r(60, 60, 40, 40)}},
        {"touching the left edge", {r(0, 40, 20, 20)}, {r(0, 0, 20, 40), r(20, 0, 80, 40), r(20, 40, 80, 20), r(0, 60, 20, 40), r(20, 60, 80, 40)}},
        {"outside", {r(150, 150, 10, 10)}, {frame}},
        {"only touching the frame", {r(100, 0, 10, 10)}, {frame}},
        {"sticking out at the top right", {r(90, -10, 20, 20)}, {r(0, 0, 90, 10), r(0, 10, 90, 90), r(90, 10, 10, 90)}},
    };
    // The comparison includes order: rows from the top, and left to right within a row. Cutting
    // along the edges of the centre square gives 3 x 3 cells less the middle one, so 8 pieces. A
    // square on the left edge leaves two columns, 2 x 3 - 1 = 5, with no zero-width piece.
    for (const auto& c : cases) EXPECT_EQ(ZVObscuredAreaWidget::shadeRects(frame, c.focus), c.pieces) << c.what;

    // Two overlapping focus areas: no piece covers any point of either.
    const std::vector<CGRect> focus{r(20, 20, 40, 40), r(40, 40, 40, 40)};
    const auto pieces = ZVObscuredAreaWidget::shadeRects(frame, focus);
    // The overlap test alone would also pass with pieces missing, so the summed area is checked as
    // well.
    double area = 0;
    for (const auto& p : pieces) {
        area += p.size.width * p.size.height;
        for (const auto& f : focus) {
            // Strict comparisons, because pieces share edges with the focus areas and touching is
            // not overlapping.
            const bool overlap = p.origin.x < f.origin.x + f.size.width && f.origin.x < p.origin.x + p.size.width &&
                                 p.origin.y < f.origin.y + f.size.height && f.origin.y < p.origin.y + p.size.height;
            EXPECT_FALSE(overlap);
        }
    }
    // The two 40 x 40 areas share a 20 x 20 square, which is subtracted twice and so added back
    // once: 7200 remains.
    EXPECT_EQ(area, 10000 - 1600 - 1600 + 400);
}

TEST(ObscuredAreaTest, WidgetMakesPiecesAndDrawsNothingWhenEmpty) {
    WidgetRig rig;
    auto w = ZVObscuredAreaWidget::create({{"width", "100"}, {"height", "100"}, {"color", "#102030"}, {"z", "1"}}, rig.r(), rig.screen);
    // The probe logs each refresh and render it receives, which shows whether the parent passes
    // them on.
    auto probe = std::make_shared<TestProbeWidget>(rig.screen);
    probe->setFrame(r(0, 0, 10, 10));
    w->addSubWidget(probe);
    w->configure(rig.r());
    EXPECT_FALSE(w->hasFocusAreas());
    w->refreshBeforeRender(0);
    w->render(0, nullptr, CGRect{});
    EXPECT_TRUE(probe->calls->empty());  // no focus area: children neither refreshed nor drawn

    w->addFocusArea(r(10, 10, 0, 5));  // empty: ignored
    EXPECT_FALSE(w->hasFocusAreas());
    w->addFocusArea(r(40, 40, 20, 20));
    ASSERT_EQ(w->shadePieces().size(), 8u);
    for (const auto& piece : w->shadePieces()) {
        // No alpha was given, so 0.7 is the shade's default.
        EXPECT_FLOAT_EQ(float(piece->alpha()), 0.7f);
        EXPECT_EQ(piece->zPosition(), 1);
        EXPECT_EQ(static_cast<const float*>(piece->colorBuffer()->contents())[0], float(0x10 / 255.0));
    }
    // Piece 1 is the middle of the top row, directly above the focus area.
    EXPECT_EQ(w->shadePieces()[1]->frame(), r(40, 0, 20, 40));
    w->refreshBeforeRender(0);
    w->render(0, nullptr, CGRect{});
    EXPECT_EQ(*probe->calls, (std::vector<std::string>{"refresh 0", "render 0"}));
    w->setAlpha(0.5f);
    EXPECT_FLOAT_EQ(float(w->shadePieces()[0]->alpha()), 0.5f);
    // The shade is cut from the frame at the time of the cut, not later.
    w->setFrame(r(0, 0, 50, 50));
    // Piece 7 is the bottom right one. It still reaches to 100 although the frame is now only 50
    // wide.
    EXPECT_EQ(w->shadePieces()[7]->frame(), r(60, 60, 40, 40));

    w->clearAreas();
    EXPECT_TRUE(w->shadePieces().empty());
    // The log still holds the refresh and render from before, so it is emptied first.
    probe->calls->clear();
    w->refreshBeforeRender(0);
    w->render(0, nullptr, CGRect{});
    EXPECT_TRUE(probe->calls->empty());

    // A piece whose buffers cannot be made is left out.
    rig.device->setAllocationFailureHook([](size_t bytes) { return bytes == sizeof(FixedColorRecord); });
    w->addFocusArea(r(10, 10, 10, 10));
    rig.device->setAllocationFailureHook(nullptr);
    // The area is remembered even though none of its pieces could be made, so this answer must not
    // be taken to mean that shade exists.
    EXPECT_TRUE(w->hasFocusAreas());
    EXPECT_TRUE(w->shadePieces().empty());
}

TEST(HighlightedAreaTest, ArrowsAroundAreas) {
    WidgetRig rig;
    // Must exist before the arrows are made, since the missing sprite is reported while they are
    // built.
    LogCatcher log;
    auto w = ZVHighlightedAreaWidget::create({{"width", "400"}, {"height", "300"}, {"z", "3"}}, rig.r(), rig.screen);
    w->configure(rig.r());
    // An area without width is ignored, as it is for focus areas.
    w->addHighlightArea(std::make_shared<ZVHighlightArea>(r(10, 10, 0, 20), false));
    EXPECT_FALSE(w->hasHighlightAreas());

    // The flag chooses the arrow set: true puts arrows at the four corners, false at the four
    // sides.
    w->addHighlightArea(std::make_shared<ZVHighlightArea>(r(100, 100, 60, 40), true));
    struct Want {
        const char* sprite;
        CGRect frame;
    };
    const Want corners[] = {
        {"arrow-highlight-topleft.png", r(54, 64, 102, 102)},
        {"arrow-highlight-topright.png", r(104, 64, 103, 102)},
        {"arrow-highlight-bottomleft.png", r(54, 94, 102, 103)},
        {"arrow-highlight-bottomright.png", r(104, 96, 102, 103)},
    };
    ASSERT_EQ(w->arrows().size(), 4u);
    for (size_t k = 0; k < 4; ++k) {
        const auto& a = w->arrows()[k];
        EXPECT_EQ(a->imageName(), corners[k].sprite);
        EXPECT_EQ(a->frame(), corners[k].frame) << corners[k].sprite;
        EXPECT_TRUE(a->pulsate());
        EXPECT_EQ(a->zPosition(), 3);
        EXPECT_NE(a->texturedRect(), nullptr);
        EXPECT_EQ(a->superwidget(), nullptr);  // arrows are not children
    }

    // A second area rebuilds all arrows: four corners, then four sides.
    w->addHighlightArea(std::make_shared<ZVHighlightArea>(r(200, 100, 50, 30), false));
    // Top and bottom arrows are centred on the area: 174.5 + 101 / 2 = 225 = 200 + 50 / 2. The odd
    // width is what puts x on a half.
    const Want sides[] = {
        {"arrow-highlight-left.png", r(134, 75, 101, 101)},
        {"arrow-highlight-right.png", r(216, 75, 100, 101)},
        {"arrow-highlight-top.png", r(174.5, 45, 101, 100)},
        {"arrow-highlight-bottom.png", r(174.5, 106, 101, 100)},
    };
    ASSERT_EQ(w->arrows().size(), 8u);
    for (size_t k = 0; k < 4; ++k) {
        EXPECT_EQ(w->arrows()[4 + k]->imageName(), sides[k].sprite);
        EXPECT_EQ(w->arrows()[4 + k]->frame(), sides[k].frame) << sides[k].sprite;
    }
    // The atlas has no bottom arrow: that one warns and draws nothing.
    EXPECT_TRUE(log.has("WARNING : texture 'arrow-highlight-bottom.png' was not found for widget ''"));
    // The arrow keeps its place in the list without a textured rect, so the count stays at eight
    // and code walking the list must allow for null.
    EXPECT_EQ(w->arrows()[7]->texturedRect(), nullptr);

    // Thirty refreshes, alternating between the two slots, bring the pulse down to 0.5; the
    // tolerance absorbs float rounding.
    for (int k = 0; k < 30; ++k) w->refreshBeforeRender(uint64_t(k & 1));
    EXPECT_NEAR(w->arrows()[0]->pulseAlpha(), 0.5f, 1e-4);
    // As the arrows are not children, the widget has to hand its alpha on to them itself. This
    // alpha is separate from the pulse.
    w->setAlpha(0.5f);
    EXPECT_FLOAT_EQ(float(w->arrows()[0]->alpha()), 0.5f);
    w->render(0, nullptr, CGRect{});

    w->clearAreas();
    EXPECT_FALSE(w->hasHighlightAreas());
    EXPECT_TRUE(w->arrows().empty());
}
