// SPDX-License-Identifier: GPL-3.0-or-later
// The sidebar's navigation overview over a stand-in panel and screen: the mapping between the
// panel's content and the overview, focus on a point, the drag, tap, double-tap, stop and
// scroll-wheel gestures fed through the touch driver, and the drawing.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "ZVDevice.h"
#include "ZVNavigation.h"
#include "foundation/MainQueue.h"
#include "foundation/NotificationCenter.h"
#include "gpu/Image.h"
#include "ui/canvas/CairoCanvas.h"
#include "ui/canvas/RecordingCanvas.h"
#include "ui/gestures/TouchDriver.h"

extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

using namespace platform::ui;

namespace {

// The main panel as the overview sees it: a view of 1000 x 800 points over content of
// 4000 x 9477 units, so that the overview's shown height is 8000 units.
class FakePanel : public ZVMetalViewNavigationProtocol {
public:
    CGRect full = CGRectMake(0, 0, 4000, 9477);
    CGSize viewSize{1000, 800};
    CGPoint offset{0, 0};
    double zoom = 1, minZoom = 0.25, maxZoom = 2;

    CGRect contentRect() const override {
        return CGRectMake(offset.x, offset.y, viewSize.width / zoom, viewSize.height / zoom);
    }
    CGRect contentFullRect() const override { return full; }
    CGPoint contentOffset() const override { return offset; }
    void setContentOffset(CGPoint o) override { offset = o; }
    double zoomScale() const override { return zoom; }
    void setZoomScale(double z) override { zoom = z; }
    double minimumZoomScale() const override { return minZoom; }
    double maximumZoomScale() const override { return maxZoom; }
};

class RefuseAll : public GestureRecognizerDelegate {
public:
    bool shouldReceiveTouch(GestureRecognizer&, const Touch&) override { return false; }
};

// The main screen: counts what the overview asks of it.
class FakeScreen : public ZVWidgetIntegrationProtocol {
public:
    platform::NotificationCenter centre;
    GestureRecognizerDelegate* delegate = nullptr;
    int resets = 0;
    std::vector<CGPoint> velocities;

    ZVEngineFacade* vizer() override { return nullptr; }
    platform::NotificationCenter* notificationCenter() override { return &centre; }
    ZVShaderManager* shaderManager() override { return nullptr; }
    void uiAddToMap(const std::shared_ptr<ZVWidget>&, const std::string&) override {}
    void uiReceiveValueFromSynth(const std::string&, float) override {}
    void resetAutomaticPanning() override { ++resets; }
    void setPanVelocity(CGPoint v) override { velocities.push_back(v); }
    GestureRecognizerDelegate* gestureRecognizerDelegate() override { return delegate; }
};

// An overview of 200 x 400 points at (20, 300) of the window, render scale 2: one overview point
// is 10 content units on both axes.
class NavigationTest : public ::testing::Test {
protected:
    void SetUp() override {
        platform::MainQueue::shared().setMainThread();
        platform::MainQueue::shared().runUntilIdle();
        setScale(2);
        dragged = screen->centre.addObserver(ZVSidebarDraggedNotification, [this](const platform::Notification&) { ++posts; });
        wake();
    }
    void TearDown() override {
        platform::MainQueue::shared().runUntilIdle();
        ZVDevice::setFacts(ZVDeviceFacts{});
    }
    static void setScale(double scale) {
        ZVDeviceFacts facts;
        facts.deviceType = ZVDeviceTypes::iPad;
        facts.mainScreenScale = scale;
        ZVDevice::setFacts(facts);
    }
    void wake() {
        if (nav) driver.removeView(nav.get());
        nav = std::make_shared<ZVNavigation>(Rect{{20, 300}, 200, 400});
        nav->setMetalView(panel);
        nav->setWip(screen);
        nav->awakeFromNib();
        driver.addView(nav.get());
    }
    // Window point of an overview point.
    static Point at(double x, double y) { return Point{x + 20, y + 300}; }
    static Point centre(Rect r) { return Point{r.origin.x + r.width / 2, r.origin.y + r.height / 2}; }

    TouchDriver driver;
    std::shared_ptr<FakePanel> panel = std::make_shared<FakePanel>();
    std::shared_ptr<FakeScreen> screen = std::make_shared<FakeScreen>();
    std::shared_ptr<ZVNavigation> nav;
    platform::NotificationCenter::Token dragged = 0;
    int posts = 0;
};

void expectRect(Rect actual, Rect expected, const std::string& what) {
    EXPECT_NEAR(actual.origin.x, expected.origin.x, 1e-9) << what;
    EXPECT_NEAR(actual.origin.y, expected.origin.y, 1e-9) << what;
    EXPECT_NEAR(actual.width, expected.width, 1e-9) << what;
    EXPECT_NEAR(actual.height, expected.height, 1e-9) << what;
}

TEST_F(NavigationTest, OnScreenPartFollowsOffsetZoomAndRenderScale) {
    struct Case {
        double scale, zoom;
        CGPoint offset;
        Rect expected;
    };
    const Case cases[] = {
        {2, 1, {0, 0}, {{0, 0}, 100, 80}},
        // Zoomed out the part grows, zoomed in it shrinks.
        {2, 0.5, {500, 1000}, {{50, 100}, 200, 160}},
        {2, 2, {500, 1000}, {{50, 100}, 50, 40}},
        // At render scale 1 a point of the panel covers half the content.
        {1, 1, {1000, 2000}, {{50, 100}, 50, 40}},
    };
    for (const Case& c : cases) {
        setScale(c.scale);
        panel->zoom = c.zoom;
        panel->offset = c.offset;
        expectRect(nav->focusedRect(), c.expected, "scale " + std::to_string(c.scale) + " zoom " + std::to_string(c.zoom));
    }
}

TEST_F(NavigationTest, UndefinedMappingMovesNothing) {
    struct Case {
        const char* what;
        CGRect full;
        double width;
        bool panelGone;
    };
    const Case cases[] = {
        {"content no taller than the hidden strip", CGRectMake(0, 0, 4000, 1477), 200, false},
        {"content shorter than the hidden strip", CGRectMake(0, 0, 4000, 1000), 200, false},
        {"content without width", CGRectMake(0, 0, 0, 9477), 200, false},
        {"overview without width", CGRectMake(0, 0, 4000, 9477), 0, false},
        {"panel gone", CGRectMake(0, 0, 4000, 9477), 200, true},
    };
    for (const Case& c : cases) {
        panel = std::make_shared<FakePanel>();
        panel->full = c.full;
        panel->offset = {30, 40};
        wake();
        nav->setFrame(Rect{{20, 300}, c.width, 400});
        if (c.panelGone) nav->setMetalView({});

        expectRect(nav->focusedRect(), {}, c.what);
        nav->focusOnLocation({10, 10});
        driver.drag(at(0, 100), at(0, 200), 5, 0.1);
        driver.beginScroll(at(0, 100));
        driver.scroll({0, 20});
        driver.endScroll();
        EXPECT_EQ(panel->offset, (CGPoint{30, 40})) << c.what;
        RecordingCanvas canvas;
        nav->draw(canvas, nav->bounds());
        driver.advance(1);
    }
}

TEST_F(NavigationTest, TapCentresTheOnScreenPartOnTheTappedPoint) {
    struct Case {
        Point tap;
        double zoom;
        CGPoint offset;
    };
    const Case cases[] = {
        {{100, 200}, 1, {500, 1600}},
        {{10, 10}, 1, {-400, -300}},  // beyond the top left: the panel keeps its own limits
        {{150, 300}, 0.5, {500, 2200}},
    };
    for (const Case& c : cases) {
        panel->zoom = c.zoom;
        screen->resets = 0;
        driver.tap({at(c.tap.x, c.tap.y)});
        driver.advance(1);  // the double tap gives up
        EXPECT_NEAR(panel->offset.x, c.offset.x, 1e-9);
        EXPECT_NEAR(panel->offset.y, c.offset.y, 1e-9);
        const Point middle = centre(nav->focusedRect());
        EXPECT_NEAR(middle.x, c.tap.x, 1e-9);
        EXPECT_NEAR(middle.y, c.tap.y, 1e-9);
        // Only the touch-down stopped the panel; a tap is no drag.
        EXPECT_EQ(screen->resets, 1);
        EXPECT_TRUE(screen->velocities.empty());
        EXPECT_EQ(posts, 0);
    }
}

TEST_F(NavigationTest, DragMovesThePanelWithTheFingerAndLongDragsAreReported) {
    // The drag counts from where the pan began, the first step (10 points of hysteresis or more),
    // so the reported distance is one step short of the finger's.
    struct Case {
        Point step;
        int steps;
        CGPoint moved;  // content units
        int posts;
    };
    const Case cases[] = {
        {{0, 10}, 6, {0, 500}, 0},    // 50 points from the pan's start: not more than 50
        {{0, 10}, 7, {0, 600}, 1},    // 60 points
        {{-10, 0}, 6, {-500, 0}, 0},  // leftwards, 50
        {{33, 44}, 2, {330, 440}, 1}, // diagonal, 55
    };
    for (const Case& c : cases) {
        panel->offset = {1000, 1000};
        screen->resets = 0;
        screen->velocities.clear();
        posts = 0;
        const uint64_t redraws = nav->displayRequests();
        // Whole steps, so every point is exact.
        const auto id = driver.down(at(100, 100));
        for (int i = 1; i <= c.steps; ++i) {
            driver.advance(0.02);
            driver.move(id, at(100 + c.step.x * i, 100 + c.step.y * i));
        }
        driver.up(id);
        driver.advance(1);
        const std::string what = std::to_string(c.step.x) + "," + std::to_string(c.step.y) + " x" + std::to_string(c.steps);
        EXPECT_NEAR(panel->offset.x, 1000 + c.moved.x, 1e-6) << what;
        EXPECT_NEAR(panel->offset.y, 1000 + c.moved.y, 1e-6) << what;
        EXPECT_EQ(posts, c.posts) << what;
        // Redrawn at the begin, every change and the end.
        EXPECT_EQ(nav->displayRequests() - redraws, static_cast<uint64_t>(c.steps) + 1) << what;
        // Touch-down and the start of the pan each stop a gliding panel.
        EXPECT_EQ(screen->resets, 2);
        // The panel glides on against the finger's last velocity, per frame.
        ASSERT_EQ(screen->velocities.size(), 1u);
        const Point v = nav->panPendingVelocity();
        EXPECT_DOUBLE_EQ(screen->velocities[0].x, v.x * (-1.0 / 60));
        EXPECT_DOUBLE_EQ(screen->velocities[0].y, v.y * (-1.0 / 60));
        EXPECT_GE(v.x * c.moved.x, 0);
        EXPECT_GE(v.y * c.moved.y, 0);
        EXPECT_GT(std::hypot(v.x, v.y), 0);
    }
}

TEST_F(NavigationTest, ScrollWheelDragsLikeAFingerAndTouchesNeverReachIt) {
    panel->offset = {1000, 1000};
    driver.beginScroll(at(100, 100));
    driver.advance(0.02);
    driver.scroll({0, 30});
    driver.advance(0.02);
    driver.scroll({10, 40});
    driver.endScroll();
    EXPECT_NEAR(panel->offset.x, 1100, 1e-6);
    EXPECT_NEAR(panel->offset.y, 1700, 1e-6);
    EXPECT_EQ(posts, 1);  // 70 points
    ASSERT_EQ(screen->velocities.size(), 1u);
    EXPECT_LT(screen->velocities[0].y, 0);

    // A finger drag runs once, through the pan recogniser alone.
    const auto id = driver.down(at(50, 50));
    driver.advance(0.02);
    driver.move(id, at(50, 80));
    EXPECT_NE(nav->scrollWheelRecognizer()->state(), GestureState::began);
    EXPECT_NE(nav->scrollWheelRecognizer()->state(), GestureState::changed);
    driver.up(id);
    EXPECT_NEAR(panel->offset.y, 1700, 1e-6);  // began at 30 points: no change yet at the begin
}

TEST_F(NavigationTest, DoubleTapTogglesBetweenSmallestAndLargestZoom) {
    struct Case {
        double before, after;
    };
    const Case cases[] = {{0.25, 2}, {1, 0.25}, {2, 0.25}};
    const Point p{120, 160};
    for (const Case& c : cases) {
        panel->zoom = c.before;
        screen->resets = 0;
        driver.tap({at(p.x, p.y)});
        driver.advance(0.1);
        driver.tap({at(p.x, p.y)});
        driver.advance(1);
        EXPECT_DOUBLE_EQ(panel->zoom, c.after) << c.before;
        // Centred on the point at the new zoom.
        const Point middle = centre(nav->focusedRect());
        EXPECT_NEAR(middle.x, p.x, 1e-9) << c.before;
        EXPECT_NEAR(middle.y, p.y, 1e-9) << c.before;
        // Two touch-downs and the double tap itself.
        EXPECT_EQ(screen->resets, 3) << c.before;
    }
}

TEST_F(NavigationTest, TouchDownStopsTheGlidingPanelAndNothingElse) {
    panel->offset = {700, 900};
    const auto id = driver.down(at(60, 60));
    EXPECT_EQ(screen->resets, 1);
    // The stop is cancelled at once, so it does not hold on to the touch.
    EXPECT_EQ(nav->stopGestureRecognizer()->state(), GestureState::possible);
    EXPECT_EQ(nav->stopGestureRecognizer()->numberOfTouches(), 0u);
    driver.advance(1);
    driver.cancel({id});
    EXPECT_EQ(panel->offset, (CGPoint{700, 900}));
    EXPECT_EQ(screen->resets, 1);
}

TEST_F(NavigationTest, RecognisersAskTheScreensDelegate) {
    RefuseAll refuse;
    screen->delegate = &refuse;
    wake();
    const auto& attached = nav->gestureRecognizers();
    const std::vector<GestureRecognizer*> order = {
        nav->scrollWheelRecognizer().get(), nav->panGestureRecognizer().get(), nav->tapGestureRecognizer().get(),
        nav->doubleTapGestureRecognizer().get(), nav->stopGestureRecognizer().get()};
    ASSERT_EQ(attached.size(), order.size());
    for (size_t i = 0; i < order.size(); ++i) {
        EXPECT_EQ(attached[i].get(), order[i]) << i;
        EXPECT_EQ(attached[i]->delegate(), &refuse) << i;
    }

    // Refused touches move nothing and stop nothing; the wheel has no touches to refuse.
    panel->offset = {1000, 1000};
    driver.tap({at(100, 100)});
    driver.drag(at(100, 100), at(100, 180), 4, 0.1);
    driver.advance(1);
    EXPECT_EQ(panel->offset, (CGPoint{1000, 1000}));
    EXPECT_EQ(screen->resets, 0);
    driver.beginScroll(at(100, 100));
    driver.scroll({0, 20});
    driver.endScroll();
    EXPECT_NEAR(panel->offset.y, 1200, 1e-6);
}

TEST_F(NavigationTest, DrawsBackgroundOnScreenPartAndTheModuleGrid) {
    panel->offset = {500, 1000};
    RecordingCanvas canvas;
    nav->draw(canvas, nav->bounds());
    const double W = 200, H = 400;

    const auto fills = canvas.ops(CanvasOp::fill);
    ASSERT_EQ(fills.size(), 2u);
    EXPECT_EQ(fills[0].colour, (Color{0.18, 0.18, 0.18, 1}));
    expectRect(fills[0].path.at(0).rect, {{0, 0}, W, H}, "background");
    EXPECT_EQ(fills[1].colour, (Color{1, 1, 1, 0.18}));
    expectRect(fills[1].path.at(0).rect, {{50, 100}, 100, 80}, "on-screen part");

    // Three row lines, then the module lines row by row, left to right.
    std::vector<Rect> expected = {{{0, H * 8 / 29}, W, 0}, {{0, H * 16 / 29}, W, 0}, {{0, H * 21 / 29}, W, 0}};
    const double rows[] = {0, H * 8 / 29, H * 16 / 29, H * 21 / 29, H};
    const std::vector<std::vector<double>> columns = {
        {3.0 / 8, 1.0 / 2, 3.0 / 4, 7.0 / 8},
        {1.0 / 8, 1.0 / 4, 3.0 / 8, 1.0 / 2, 3.0 / 4, 7.0 / 8},
        {3.0 / 8, 1.0 / 2, 7.0 / 8},
        {1.0 / 8, 1.0 / 4, 1.0 / 2, 5.0 / 8, 3.0 / 4, 7.0 / 8},
    };
    for (size_t r = 0; r < 4; ++r)
        for (const double x : columns[r]) expected.push_back({{x * W, rows[r]}, 0, rows[r + 1] - rows[r]});
    const auto strokes = canvas.ops(CanvasOp::stroke);
    ASSERT_EQ(strokes.size(), expected.size());
    for (size_t i = 0; i < strokes.size(); ++i) {
        expectRect(strokes[i].path.at(0).rect, expected[i], "line " + std::to_string(i));
        EXPECT_EQ(strokes[i].colour, (Color{0, 0, 0, 1}));
        EXPECT_DOUBLE_EQ(strokes[i].lineWidth, 1.25);
    }
    // The state is left as it was found.
    EXPECT_EQ(canvas.ops().front().kind, CanvasOp::save);
    EXPECT_EQ(canvas.ops().back().kind, CanvasOp::restore);
}

TEST_F(NavigationTest, DrawnOverviewShowsGridAndOnScreenPart) {
    panel->offset = {500, 1000};
    const double scale = 2;
    CairoCanvas canvas(200 * scale, 400 * scale, scale);
    nav->draw(canvas, nav->bounds());
    const platform::gpu::ImageRGBA image = canvas.image();
    ASSERT_TRUE(platform::gpu::writePNG(std::string(NAVIGATION_SNAPSHOT_DIR) + "/navigation.png", image));

    auto grey = [&](double x, double y) {
        const size_t i = (static_cast<size_t>(y * scale) * image.width + static_cast<size_t>(x * scale)) * 4;
        return static_cast<int>(image.pixels[i]);
    };
    const int background = grey(20, 20), inside = grey(60, 140), line = grey(75.1, 50), row = grey(10, 400.0 * 8 / 29);
    EXPECT_NEAR(background, 46, 2);
    EXPECT_NEAR(inside, 84, 2);  // white at 0.18 over the background
    EXPECT_LT(line, 10);
    EXPECT_LT(row, 10);
}

}  // namespace
