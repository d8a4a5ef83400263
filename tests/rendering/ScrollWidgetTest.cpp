// SPDX-License-Identifier: GPL-3.0-or-later
// Scroll widget and scroll bar: the momentum sequence after a flick, the content bounds, the
// direction rule, scroll-wheel steps, hidden children, bar geometry and drawing records, values
// that are not numbers, a layout-made scroll view and a pan driven by scripted touches.

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>

#include "RenderingRig.h"
#include "ZVLayoutElements.h"
#include "ZVMetalViewRenderer.h"
#include "ZVScrollWidget.h"
#include "ZVScrollbarWidget.h"
#include "foundation/MainQueue.h"
#include "gpu/Image.h"
#include "shaders/ShaderTypes.h"
#include "ui/gestures/PanGestureRecognizer.h"
#include "ui/gestures/TouchDriver.h"

using platform::ui::GestureState;

namespace {

// Drives a scroll widget by hand and checks the scroll offset, the children's frames and the bars
// after each step. A touch drag is only gathered by panGesture and takes effect in
// applyPanVelocity, which stands for one frame, while wheel events and handleScrollingX act at
// once. Scrolling shifts the children by the opposite of the offset, so many tests check both
// values. Each test gets its own screen, device, view and renderer, and SetUp must run before a
// widget is made, because creation takes the renderer. The later tests reach the same widget
// through layout files, scripted touches and a drawn image.
struct ScrollWidgetTest : ::testing::Test {
    void SetUp() override {
        platform::MainQueue::shared().setMainThread();
        // The layout is empty on purpose: the renderer only serves as context for widgets that the
        // tests create themselves.
        resources.write("E.xml", "<UI/>");
        renderer = ZVMetalViewRenderer::createWithXMLFile("E.xml", device, 0, screen);
        renderer->configure(view.get());
    }
    // A scroll widget at (0, 0, 100, 100) unless the attributes say otherwise.
    std::shared_ptr<ZVScrollWidget> make(ZVAttributes a) {
        // emplace leaves a key that is already there alone, so a value passed by the test wins
        // over these defaults.
        a.emplace("x", "0"), a.emplace("y", "0"), a.emplace("width", "100"), a.emplace("height", "100");
        auto w = std::dynamic_pointer_cast<ZVScrollWidget>(ZVScrollWidget::create(a, renderer.get(), screen));
        w->frame();  // first frame update
        return w;
    }
    // Frames are absolute, not relative to the parent: a child at (10, 10) in a scroll view at
    // (10, 10) sits in its top left corner.
    std::shared_ptr<ZVWidget> child(ZVWidget& parent, const CGRect& frame) {
        auto c = ZVWidget::createWithFrame(frame, screen);
        parent.addSubWidget(c);
        return c;
    }
    // A touch drag by dy points (one changed event), applied in the next frame.
    static void drag(ZVScrollWidget& w, double dy, double velocityY = 0) {
        // The order matters: the changed event stores distance and velocity, the frame uses up the
        // distance, and ended then turns the velocity into momentum. Negative dy and velocityY
        // mean an upward finger; velocityY is in points per second.
        w.panGesture(GestureState::began, CGPoint{50, 50}, CGPoint{0, 0}, false);
        w.panGesture(GestureState::changed, CGPoint{50, 50 + dy}, CGPoint{0, velocityY}, false);
        w.applyPanVelocity();
        w.panGesture(GestureState::ended, CGPoint{50, 50 + dy}, CGPoint{0, velocityY}, false);
    }

    ResourceFolder resources;
    std::shared_ptr<TestScreen> screen = std::make_shared<TestScreen>();
    std::shared_ptr<platform::gpu::Device> device = platform::gpu::Device::createSystemDefaultDevice();
    // Members are initialised in declaration order, so device has to stay above view, which takes
    // it.
    std::shared_ptr<ZVMetalView> view = std::make_shared<ZVMetalView>(CGRectMake(0, 0, 200, 200), device);
    std::shared_ptr<ZVMetalViewRenderer> renderer;
};

}  // namespace

TEST_F(ScrollWidgetTest, FlickAt600PointsPerSecondDecaysByFourPercentPerFrame) {
    // The tall content keeps the end out of reach: the drag and the flick together cover about 226
    // points of the 99900 available.
    auto w = make({{"contentHeight", "100000"}});
    auto c = child(*w, CGRectMake(0, 0, 100, 20));
    drag(*w, -10, -600);  // finger up: content up, offset grows
    EXPECT_EQ(w->totalOffsetY(), 10);
    EXPECT_DOUBLE_EQ(w->momentum().y, -10);  // 600 / 60 points per frame
    EXPECT_EQ(w->momentum().x, 0);
    EXPECT_FALSE(w->dragging());

    double expectedOffset = 10, step = 10;
    int frames = 0;
    while (true) {
        // The decay comes before the move, so the first frame adds 9.6 and not 10, giving an
        // offset of 19.6. The check against 1 also comes first, so a step that falls below 1 is
        // never added.
        step *= 0.96;
        if (step < 1) break;
        w->applyPanVelocity();
        ++frames;
        expectedOffset += step;
        // An assertion that ends the test at the first deviation, since an error in one frame
        // would carry over into the following ones.
        ASSERT_NEAR(w->totalOffsetY(), expectedOffset, 1e-9) << "frame " << frames;
        ASSERT_NEAR(c->frame().origin.y, -expectedOffset, 1e-9);
    }
    EXPECT_EQ(frames, 56);  // 10 * 0.96^56 = 1.02, the 57th would be 0.98
    EXPECT_NEAR(w->momentum().y, -10 * std::pow(0.96, 56), 1e-9);
    w->applyPanVelocity();  // below 1: stops without moving
    EXPECT_EQ(w->momentum().y, 0);
    EXPECT_NEAR(w->totalOffsetY(), expectedOffset, 1e-9);
    w->applyPanVelocity();
    EXPECT_NEAR(w->totalOffsetY(), expectedOffset, 1e-9);

    // A new touch stops the content at once.
    drag(*w, -10, -600);
    w->panGesture(GestureState::began, CGPoint{50, 50}, CGPoint{0, 0}, false);
    EXPECT_EQ(w->momentum().y, 0);
    // The stored release velocity goes together with the momentum, so lifting the finger without
    // moving it cannot start the old flick again.
    EXPECT_EQ(w->pendingMomentumVelocity().y, 0);
}

TEST_F(ScrollWidgetTest, DragsStopExactlyAtTheEnds) {
    struct Case {
        const char* what;
        const char* contentHeight;
        // start and offset are scroll offsets, while drag is a finger movement, so a negative drag
        // raises the offset. The largest offset is content height minus frame height, here 300 -
        // 100 = 200, and it is 0 when the content fits.
        double start, drag, offset;
    } cases[] = {
        {"past the end", "300", 0, -500, 200},
        {"past the start", "300", 50, 500, 0},
        {"within", "300", 50, -30, 80},
        {"content as tall as the frame", "100", 0, -40, 0},
        {"content shorter than the frame", "60", 0, -40, 0},
    };
    for (const Case& k : cases) {
        auto w = make({{"contentHeight", k.contentHeight}});
        auto c = child(*w, CGRectMake(0, 10, 100, 20));
        // handleScrollingX takes the movement of the content, hence the minus sign: -50 gives an
        // offset of 50. It sets the start without a gesture, leaving no momentum behind.
        if (k.start != 0) w->handleScrollingX(0, -k.start);
        drag(*w, k.drag);
        EXPECT_EQ(w->totalOffsetY(), k.offset) << k.what;
        // The child moves by the distance left after the limit, not by the distance asked for: a
        // drag of -500 takes it from 10 to -190, not to -490.
        EXPECT_EQ(c->frame().origin.y, 10 - k.offset) << k.what;
        EXPECT_EQ(w->totalOffsetX(), 0) << k.what;  // horizontal scrolling is off by default
    }
}

TEST_F(ScrollWidgetTest, DirectionRuleAndAxes) {
    struct Case {
        const char* what;
        ZVAttributes attributes;
        double dx, dy;
        double offsetX, offsetY;
    } cases[] = {
        {"natural: finger up moves the content up", {}, 0, -30, 0, 30},
        {"natural: finger down at the start moves nothing", {}, 0, 30, 0, 0},
        {"against the finger: finger down moves the content up", {{"naturalDirection", "NO"}}, 0, 30, 0, 30},
        {"horizontal only", {{"horizontalScrolling", "YES"}, {"verticalScrolling", "NO"}}, -25, -30, 25, 0},
        {"both", {{"horizontalScrolling", "YES"}}, -25, -30, 25, 30},
    };
    for (Case& k : cases) {
        // Both axes get 300 points of room, so an axis that stays at 0 does so because of the
        // direction rule, the start limit or its switch, and not because its content fits.
        k.attributes["contentHeight"] = "400", k.attributes["contentWidth"] = "400";
        auto w = make(k.attributes);
        auto c = child(*w, CGRectMake(10, 10, 20, 20));
        w->panGesture(GestureState::began, CGPoint{50, 50}, CGPoint{}, false);
        // Locations are positions, not steps, so the widget has to add up differences between
        // events. For dy = -30 the two events give -15 and -15; counting each from the start of
        // the touch would give -45.
        w->panGesture(GestureState::changed, CGPoint{50 + k.dx / 2, 50 + k.dy / 2}, CGPoint{}, false);
        w->panGesture(GestureState::changed, CGPoint{50 + k.dx, 50 + k.dy}, CGPoint{}, false);
        EXPECT_EQ(w->totalOffsetY(), 0) << k.what << ": gathered until the frame";
        w->applyPanVelocity();
        EXPECT_EQ(w->totalOffsetX(), k.offsetX) << k.what;
        EXPECT_EQ(w->totalOffsetY(), k.offsetY) << k.what;
        EXPECT_EQ(c->frame().origin.x, 10 - k.offsetX) << k.what;
        EXPECT_EQ(c->frame().origin.y, 10 - k.offsetY) << k.what;
        // The gathered distance must be empty after the frame, or the next frame would apply the
        // same drag again.
        EXPECT_EQ(w->tmpOffset().x, 0);
        EXPECT_EQ(w->tmpOffset().y, 0);
    }
}

TEST_F(ScrollWidgetTest, ScrollWheelMovesAtOnceWithoutMomentum) {
    auto w = make({{"contentHeight", "400"}});
    w->panGesture(GestureState::began, CGPoint{50, 50}, CGPoint{}, true);
    // The last argument marks the scroll wheel. The move from 50 to 20 counts without waiting for
    // a frame, and the velocity, which for a touch would mean 50 points per frame, must be
    // ignored.
    w->panGesture(GestureState::changed, CGPoint{50, 20}, CGPoint{0, -3000}, true);
    EXPECT_EQ(w->totalOffsetY(), 30);
    w->panGesture(GestureState::ended, CGPoint{50, 20}, CGPoint{0, -3000}, true);
    EXPECT_EQ(w->momentum().y, 0);
    // A frame after the wheel step must not add the same 30 points a second time.
    w->applyPanVelocity();
    EXPECT_EQ(w->totalOffsetY(), 30);

    w->returnToOrigin();
    EXPECT_EQ(w->totalOffsetY(), 0);
}

TEST_F(ScrollWidgetTest, ValuesThatAreNotNumbersMoveNothing) {
    const double nan = std::nan(""), inf = INFINITY;
    // Both axes can scroll and have room, so an offset of 0 in x shows that the bad value was
    // dropped.
    auto w = make({{"contentHeight", "400"}, {"horizontalScrolling", "YES"}, {"contentWidth", "400"}});
    auto c = child(*w, CGRectMake(0, 0, 10, 10));
    w->panGesture(GestureState::began, CGPoint{50, 50}, CGPoint{}, false);
    // Each component is judged on its own: x is dropped, while y goes from 50 to 40 and still
    // scrolls by 10.
    w->panGesture(GestureState::changed, CGPoint{nan, 40}, CGPoint{nan, inf}, false);
    w->applyPanVelocity();
    w->panGesture(GestureState::ended, CGPoint{nan, nan}, CGPoint{nan, nan}, false);
    EXPECT_EQ(w->totalOffsetX(), 0);
    EXPECT_EQ(w->totalOffsetY(), 10);
    EXPECT_EQ(w->momentum().x, 0);
    EXPECT_EQ(w->momentum().y, 0);
    // An infinite distance is ignored rather than cut to the end of the content, which would have
    // moved the offset to 300.
    w->handleScrollingX(nan, -inf);
    w->panGesture(GestureState::changed, CGPoint{inf, nan}, CGPoint{}, true);
    // Several frames give a bad value kept in the gathered distance or the momentum the chance to
    // show. NaN equals nothing, so the comparisons with 0 and 10 catch it too.
    for (int i = 0; i < 3; ++i) w->applyPanVelocity();
    EXPECT_EQ(w->totalOffsetX(), 0);
    EXPECT_EQ(w->totalOffsetY(), 10);
    EXPECT_EQ(c->frame().origin.y, -10);
    // Set from outside: momentum and release velocities that are not numbers stop at once.
    w->setMomentum(CGPoint{nan, inf});
    w->applyPanVelocity();
    EXPECT_EQ(w->momentum().x, 0);
    EXPECT_EQ(w->momentum().y, 0);
    w->setPendingMomentumVelocity(CGPoint{-inf, nan});
    // The velocity passed here is zero, so the bad values can only come from the pending velocity
    // set above.
    w->panGesture(GestureState::ended, CGPoint{50, 50}, CGPoint{}, false);
    EXPECT_EQ(w->momentum().x, 0);
    EXPECT_EQ(w->momentum().y, 0);
    EXPECT_EQ(w->totalOffsetY(), 10);
}

TEST_F(ScrollWidgetTest, HiddenWidgetsFollowTheBottomEdge) {
    auto w = make({{"contentHeight", "400"}, {"showScrollBar", "YES"}, {"hideWidgets", "YES"}});
    auto below = child(*w, CGRectMake(0, 150, 100, 20));
    auto inside = child(*w, CGRectMake(0, 40, 100, 20));
    w->handleScrollingX(0, -10);
    EXPECT_TRUE(below->isHidden());  // top 140, below the bottom at 100
    EXPECT_FALSE(inside->isHidden());
    // The offset is now 60. The child covers 90 to 110 and still reaches past the bottom at 100,
    // but its top edge decides, so it is shown.
    w->handleScrollingX(0, -50);
    EXPECT_FALSE(below->isHidden());  // top 90
    w->handleScrollingX(0, 50);
    EXPECT_TRUE(below->isHidden());  // scrolled back: top 140 again
}

TEST_F(ScrollWidgetTest, BarsOnlyForTheScrollingAxes) {
    auto h = make({{"showScrollBar", "YES"}, {"horizontalScrolling", "YES"}, {"verticalScrolling", "NO"}});
    ASSERT_NE(h->horizontalScrollbar(), nullptr);
    EXPECT_EQ(h->verticalScrollbar(), nullptr);
    EXPECT_EQ(h->horizontalScrollbar()->name(), "horizontal_scrollbar");
    // The scroll widget was given no vectorStyle, so the bar falls back to this one; the next
    // widget passes its own style on to its bar.
    EXPECT_EQ(h->horizontalScrollbar()->vectorStyle(), "rect_active");
    EXPECT_EQ(h->horizontalScrollbar()->zPosition(), 5);
    // The bar is itself a subwidget of the scroll widget, and the unused axis adds none.
    EXPECT_EQ(h->subwidgets().size(), 1u);

    auto v = make({{"showScrollBar", "YES"}, {"vectorStyle", "rect_switch"}});
    EXPECT_EQ(v->horizontalScrollbar(), nullptr);
    ASSERT_NE(v->verticalScrollbar(), nullptr);
    EXPECT_EQ(v->verticalScrollbar()->vectorStyle(), "rect_switch");

    // A scrolling axis alone makes no bar; showScrollBar has to be asked for.
    auto none = make({{"horizontalScrolling", "YES"}});
    EXPECT_EQ(none->horizontalScrollbar(), nullptr);
    EXPECT_EQ(none->verticalScrollbar(), nullptr);
}

TEST_F(ScrollWidgetTest, BarGeometryFollowsTheOffset) {
    auto w = make({{"x", "10"}, {"y", "20"}, {"height", "200"}, {"contentHeight", "800"}, {"contentWidth", "400"},
                   {"horizontalScrolling", "YES"}, {"showScrollBar", "YES"}});
    auto v = w->verticalScrollbar(), h = w->horizontalScrollbar();
    ASSERT_TRUE(v && h);
    auto rect = [](const std::shared_ptr<ZVScrollbarWidget>& b) { return b->frame(); };
    // At the start: quarter-length bars at the start edges.
    EXPECT_EQ(rect(v), CGRectMake(115, 20, 3, 50));
    // The horizontal bar lies inside the bottom edge, at 20 + 200 - 3 = 217, with length 100 * 100
    // / 400 = 25.
    EXPECT_EQ(rect(h), CGRectMake(10, 217, 25, 3));
    EXPECT_FALSE(v->isHidden());
    EXPECT_FALSE(h->isHidden());

    w->handleScrollingX(-100, -100);
    // The bar moves by the offset scaled to the frame: 20 + 100 * 200 / 800 = 45, and for the
    // horizontal one 10 + 100 * 100 / 400 = 35.
    EXPECT_EQ(rect(v), CGRectMake(115, 45, 3, 50));
    EXPECT_EQ(rect(h), CGRectMake(35, 217, 25, 3));
    w->handleScrollingX(-1000, -1000);  // to both ends
    EXPECT_EQ(w->totalOffsetY(), 600);
    EXPECT_EQ(w->totalOffsetX(), 300);
    // At the end the bar touches the bottom edge of the frame: 170 + 50 = 220 = 20 + 200.
    EXPECT_EQ(rect(v), CGRectMake(115, 170, 3, 50));
    EXPECT_EQ(rect(h), CGRectMake(85, 217, 25, 3));
    EXPECT_FALSE(v->isHidden());

    // Content that fits hides the bars.
    auto fits = make({{"showScrollBar", "YES"}, {"horizontalScrolling", "YES"}});
    EXPECT_TRUE(fits->verticalScrollbar()->isHidden());
    EXPECT_TRUE(fits->horizontalScrollbar()->isHidden());
    // Showing the scroll widget must not bring back bars that have nothing to scroll.
    fits->setHidden(false);
    fits->handleScrollingX(-10, -10);
    EXPECT_EQ(fits->totalOffsetY(), 0);
    EXPECT_TRUE(fits->verticalScrollbar()->isHidden());

    // Hiding the scroll widget hides the bars too.
    w->setHidden(true);
    EXPECT_TRUE(v->isHidden() && h->isHidden());
}

TEST_F(ScrollWidgetTest, AutoResizeEnclosesTheChildrenButNotTheBars) {
    // Created without make, so that the children are in place before the update that measures the
    // content.
    auto w = std::dynamic_pointer_cast<ZVScrollWidget>(ZVScrollWidget::create(
        {{"x", "10"}, {"y", "10"}, {"width", "100"}, {"height", "100"}, {"autoResizeContent", "YES"}, {"showScrollBar", "YES"}},
        renderer.get(), screen));
    child(*w, CGRectMake(10, 10, 50, 300));
    child(*w, CGRectMake(60, 200, 30, 30));
    w->updateFrame();
    // The lowest child edge is 10 + 300 = 310, which is 300 below the top of the frame at 10.
    EXPECT_EQ(w->contentHeight(), 300);
    // The children reach only 80 points across, so the width stays that of the frame. Counting the
    // vertical bar, which ends at x = 118, would have given 108.
    EXPECT_EQ(w->contentWidth(), 100);
    w->handleScrollingX(0, -1000);
    EXPECT_EQ(w->totalOffsetY(), 200);
}

TEST_F(ScrollWidgetTest, BarRecordsAndItsOtherForms) {
    ZVAttributes a{{"x", "4"}, {"y", "8"}, {"width", "3"}, {"height", "40"}, {"z", "2"}, {"vectorStyle", "rect_active"}};
    auto bar = ZVScrollbarWidget::createBar(a, renderer.get(), screen);
    ASSERT_NE(bar, nullptr);
    ASSERT_TRUE(bar->isVector() && bar->buffer() && bar->uniforms());
    EXPECT_TRUE(bar->refreshBuffer(0) && bar->refreshBuffer(1));
    // Locking lowers the alpha written to the uniforms to 0.33, which is checked below.
    bar->setLocked(true);
    bar->refreshBeforeRender(1);
    // Writing slot 1 clears its own request only; slot 0 still holds old data and has to stay
    // marked until its frame comes.
    EXPECT_FALSE(bar->refreshBuffer(1));
    EXPECT_TRUE(bar->refreshBuffer(0));
    const auto& u = *static_cast<const WidgetUniforms*>(bar->uniforms()->data(1));
    EXPECT_EQ(u.position.x, 4);
    EXPECT_EQ(u.position.y, 8);
    EXPECT_EQ(u.size.x, 3);
    EXPECT_EQ(u.size.y, 40);
    EXPECT_FLOAT_EQ(u.scaleNorm.y, 1.0f / 40);
    EXPECT_FLOAT_EQ(u.alpha, 0.33f);
    EXPECT_EQ(u.thickness, 2);
    EXPECT_FLOAT_EQ(u.thicknessNorm, 2.0f / 40);
    EXPECT_EQ(u.zoom, 1);
    EXPECT_EQ(u.layerCount, 0);
    const auto& q = *static_cast<const SixVertexRecord*>(bar->buffer()->data(1));
    // Two triangles that share the diagonal from (7, 8) to (4, 48). The corners come from x 4 to 4
    // + 3 and y 8 to 8 + 40, and z is the bar's z attribute.
    const float want[6][2] = {{4, 8}, {7, 8}, {4, 48}, {7, 8}, {4, 48}, {7, 48}};
    for (int k = 0; k < 6; ++k) {
        EXPECT_EQ(q.vertices[k].x, want[k][0]) << k;
        EXPECT_EQ(q.vertices[k].y, want[k][1]) << k;
        EXPECT_EQ(q.vertices[k].z, 2) << k;
        EXPECT_EQ(q.vertices[k].w, 1) << k;
    }

    // Without a style: an empty widget with no slots. With a style but no GPU device: none.
    auto plain = ZVScrollbarWidget::createBar({{"width", "3"}}, renderer.get(), screen);
    ASSERT_NE(plain, nullptr);
    EXPECT_FALSE(plain->isVector());
    EXPECT_EQ(plain->buffer(), nullptr);
    auto bare = ZVMetalViewRenderer::create();
    EXPECT_EQ(ZVScrollbarWidget::createBar(a, bare.get(), screen), nullptr);
    EXPECT_EQ(ZVScrollbarWidget::createBar(a, nullptr, screen), nullptr);
    EXPECT_THROW(ZVScrollbarWidget::createWithFrame(CGRectMake(0, 0, 3, 3), screen), std::logic_error);
}

TEST_F(ScrollWidgetTest, LayoutMakesScrollViewsAndBars) {
    resources.write("S.xml",
                    "<UI><View name='root' x='0' y='0' width='200' height='200'>"
                    "<ScrollView name='scroll' x='10' y='10' width='100' height='100' contentHeight='500' showScrollBar='YES'>"
                    "<View name='item' x='10' y='10' width='80' height='20'/></ScrollView>"
                    "<Scrollbar name='bar' x='150' y='0' width='3' height='50' vectorStyle='rect_active'/>"
                    "</View></UI>");
    auto r = ZVMetalViewRenderer::createWithXMLFile("S.xml", device, 0, screen);
    ASSERT_EQ(r->portraitRootWidgets().size(), 1u);
    auto root = r->portraitRootWidgets().begin()->second;
    auto scroll = std::dynamic_pointer_cast<ZVScrollWidget>(root->widgetWithPath("scroll"));
    ASSERT_NE(scroll, nullptr);
    EXPECT_NE(std::dynamic_pointer_cast<ZVScrollbarWidget>(root->widgetWithPath("bar")), nullptr);
    ASSERT_NE(scroll->verticalScrollbar(), nullptr);
    // Paths start below the widget they are asked of, with a dot between levels, so root's own
    // name is left out.
    auto item = root->widgetWithPath("scroll.item");
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(scroll->contentHeight(), 500);
    scroll->handleScrollingX(0, -30);
    EXPECT_EQ(item->frame().origin.y, 10 - 30);  // layout positions are absolute
}

TEST_F(ScrollWidgetTest, ScriptedPanDragsAndFlicks) {
    auto w = make({{"contentHeight", "5000"}});
    auto c = child(*w, CGRectMake(0, 0, 100, 20));
    platform::ui::SimpleView surface(platform::ui::Rect{{0, 0}, 200, 200});
    auto pan = std::make_shared<platform::ui::PanGestureRecognizer>();
    pan->addTarget([&](platform::ui::GestureRecognizer& g) {
        auto& p = static_cast<platform::ui::PanGestureRecognizer&>(g);
        // The recognizer's state decides what happens, so began, changed and ended all have to be
        // passed on, not just the moves.
        w->panGesture(p, p.isScrollWheel());
        if (p.state() == GestureState::changed) w->applyPanVelocity();  // one frame per move
    });
    surface.addGestureRecognizer(pan);
    platform::ui::TouchDriver driver;
    driver.addView(&surface);
    // 60 points up in 6 steps over 0.1 s: 600 points per second; the first 10 points start the pan.
    driver.drag(platform::ui::Point{50, 150}, platform::ui::Point{50, 90}, 6, 0.1);
    // Six steps of 10 points, less the one spent on starting the pan, leave 50.
    EXPECT_NEAR(w->totalOffsetY(), 50, 1e-9);
    // 600 points per second are 10 per frame; the wider tolerance allows for a velocity worked out
    // from the touch times.
    EXPECT_NEAR(w->momentum().y, -10, 0.5);
    const double released = w->totalOffsetY();
    w->applyPanVelocity();
    EXPECT_GT(w->totalOffsetY(), released);
    EXPECT_EQ(c->frame().origin.y, -w->totalOffsetY());
}

TEST_F(ScrollWidgetTest, DrawnContentFollowsTheScroll) {
    resources.write("D.xml",
                    "<UI><View name='scene' x='0' y='0' width='200' height='200'>"
                    "<FixedColorView name='bg' x='0' y='0' width='200' height='200' color='#202020'/>"
                    "<ScrollView name='scroll' x='20' y='20' width='160' height='160' contentHeight='400' showScrollBar='YES'>"
                    "<FixedColorView name='red' x='30' y='30' width='140' height='60' color='#FF0000'/>"
                    "<FixedColorView name='green' x='30' y='100' width='140' height='60' color='#00FF00'/>"
                    "<FixedColorView name='blue' x='30' y='170' width='140' height='60' color='#0000FF'/>"
                    "</ScrollView></View></UI>");
    auto r = ZVMetalViewRenderer::createWithXMLFile("D.xml", device, 0, screen);
    // Has to be set before configure, which prepares the renderer for drawing.
    r->loadWidgetPipeline = true;
    ASSERT_TRUE(r->configure(view.get()));
    view->setDelegate(r);
    auto scene = r->rootWidgets().at("scene");
    auto scroll = std::dynamic_pointer_cast<ZVScrollWidget>(scene->widgetWithPath("scroll"));
    ASSERT_NE(scroll, nullptr);
    // A drag of 50 points up, applied by the frame refresh.
    scroll->panGesture(GestureState::began, CGPoint{100, 150}, CGPoint{}, false);
    scroll->panGesture(GestureState::changed, CGPoint{100, 100}, CGPoint{}, false);
    // Drawing the view runs the widget's frame step, so no applyPanVelocity call is needed. The
    // touch is not ended, so no momentum adds to the 50 points.
    view->display();
    EXPECT_EQ(scroll->totalOffsetY(), 50);
    auto image = platform::gpu::textureImage(*view->metalLayer()->presentedTexture());
    ASSERT_TRUE(image);
    const std::string path = ::testing::TempDir() + "corvan-scroll-view.png";
    EXPECT_TRUE(platform::gpu::writePNG(path, *image));
    std::printf("scroll snapshot: %s\n", path.c_str());
    auto at = [&](int x, int y) {
        // Four bytes per pixel, row after row; the fourth, alpha, is left out of the comparison.
        const uint8_t* p = &image->pixels[(size_t(y) * image->width + x) * 4];
        return std::array<int, 3>{p[0], p[1], p[2]};
    };
    EXPECT_EQ(at(100, 20), (std::array<int, 3>{255, 0, 0}));    // red now spans -20..40 (no clipping)
    EXPECT_EQ(at(100, 45), (std::array<int, 3>{32, 32, 32}));   // the gap
    EXPECT_EQ(at(100, 80), (std::array<int, 3>{0, 255, 0}));    // green 50..110
    EXPECT_EQ(at(100, 150), (std::array<int, 3>{0, 0, 255}));   // blue 120..180
    EXPECT_EQ(at(100, 190), (std::array<int, 3>{32, 32, 32}));
    // The vertical bar is placed (and drawn with the widget pipeline, which has no style data to
    // paint with here): the background shows through.
    ASSERT_NE(scroll->verticalScrollbar(), nullptr);
    EXPECT_FALSE(scroll->verticalScrollbar()->isHidden());
    // Right edge 20 + 160 + 5 = 185, top 20 + 50 * 160 / 400 = 40, length 160 * 160 / 400 = 64.
    EXPECT_EQ(scroll->verticalScrollbar()->frame(), CGRectMake(185, 40, 3, 64));
    EXPECT_EQ(at(186, 60), (std::array<int, 3>{32, 32, 32}));
}
