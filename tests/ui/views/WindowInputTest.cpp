// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "foundation/MainQueue.h"
#include "ui/controllers/ViewController.h"
#include "ui/gestures/PanGestureRecognizer.h"
#include "ui/gestures/PointerHandler.h"
#include "ui/gestures/TapGestureRecognizer.h"
#include "ui/gestures/TouchDriver.h"
#include "ui/views/Button.h"
#include "ui/views/TextField.h"
#include "ui/views/Window.h"

using namespace platform::ui;
using platform::MainQueue;

namespace {

// A window of 400 x 300 with a container away from the origin holding a button, which holds a
// plain view (its icon): a tap on the icon lands on the icon, the deepest view there.
class WindowInputTest : public ::testing::Test {
protected:
    void SetUp() override {
        MainQueue::shared().runUntilIdle();
        window.addSubview(container);
        container->addSubview(button);
        button->addSubview(icon);
        button->addTarget(ControlEvent::touchUpInside, [this](Control&) { ++presses; });
        driver.setWindow(&window);
    }
    void TearDown() override {
        driver.setWindow(nullptr);
        MainQueue::shared().runUntilIdle();
    }

    // The container at (50, 40); the button at (10, 10) in it, so (60, 50) .. (140, 90) in the
    // window; the icon at (5, 5) in the button: (65, 55) .. (85, 75) in the window.
    Window window{Size{400, 300}};
    std::shared_ptr<ViewNode> container = std::make_shared<ViewNode>(Rect{{50, 40}, 300, 200});
    std::shared_ptr<Button> button = std::make_shared<Button>(Rect{{10, 10}, 80, 40});
    std::shared_ptr<ViewNode> icon = std::make_shared<ViewNode>(Rect{{5, 5}, 20, 20});
    TouchDriver driver;
    int presses = 0;
};

TEST_F(WindowInputTest, AButtonInAContainerTracksAndFiresFromTouchesAtWindowPoints) {
    // On the icon (a subview of the button): the touch belongs to the icon, the button follows it.
    auto id = driver.down({70, 60});
    ASSERT_NE(driver.touch(id), nullptr);
    EXPECT_EQ(driver.touch(id)->view(), icon.get());
    EXPECT_TRUE(button->isTracking());
    EXPECT_TRUE(button->isHighlighted());
    driver.move(id, {200, 200});  // out of the button: the highlight goes
    EXPECT_FALSE(button->isHighlighted());
    driver.move(id, {130, 85});  // back in, on the button itself
    EXPECT_TRUE(button->isHighlighted());
    driver.up(id);
    EXPECT_FALSE(button->isTracking());
    EXPECT_EQ(presses, 1);

    // On the button beside the icon, and lifted outside it: one more press, then none.
    driver.tap({{120, 80}});
    EXPECT_EQ(presses, 2);
    id = driver.down({120, 80});
    driver.move(id, {20, 20});
    driver.up(id);
    EXPECT_EQ(presses, 2);
    // Beside the button, in the container: nothing.
    driver.tap({{200, 150}});
    EXPECT_EQ(presses, 2);
}

TEST_F(WindowInputTest, ViewsThatTakeNoTouchesArePassedOver) {
    struct Case {
        const char* name;
        void (*change)(ViewNode& cover, ViewNode& container, ViewNode& icon);
        int presses;  // from one tap on the icon, under the cover
    };
    const Case cases[] = {
        {"a visible cover takes the touch", [](ViewNode&, ViewNode&, ViewNode&) {}, 0},
        {"a hidden cover", [](ViewNode& c, ViewNode&, ViewNode&) { c.setHidden(true); }, 1},
        {"a cover that takes no touches", [](ViewNode& c, ViewNode&, ViewNode&) { c.setUserInteractionEnabled(false); }, 1},
        {"a transparent cover", [](ViewNode& c, ViewNode&, ViewNode&) { c.setAlpha(0.0); }, 1},
        {"a non-interactive icon: the button takes it",
         [](ViewNode& c, ViewNode&, ViewNode& i) {
             c.setHidden(true);
             i.setUserInteractionEnabled(false);
         },
         1},
        {"a hidden container hides the button",
         [](ViewNode& c, ViewNode& k, ViewNode&) {
             c.setHidden(true);
             k.setHidden(true);
         },
         0},
        {"a container that takes no touches",
         [](ViewNode& c, ViewNode& k, ViewNode&) {
             c.setHidden(true);
             k.setUserInteractionEnabled(false);
         },
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Window w{Size{400, 300}};
        auto box = std::make_shared<ViewNode>(Rect{{50, 40}, 300, 200});
        auto b = std::make_shared<Button>(Rect{{10, 10}, 80, 40});
        auto i = std::make_shared<ViewNode>(Rect{{5, 5}, 20, 20});
        auto cover = std::make_shared<ViewNode>(Rect{{0, 0}, 400, 300});
        auto coverTaps = std::make_shared<TapGestureRecognizer>();
        int covered = 0;
        coverTaps->addTarget([&](GestureRecognizer& g) { covered += g.state() == GestureState::ended; });
        cover->addGestureRecognizer(coverTaps);
        w.addSubview(box);
        box->addSubview(b);
        b->addSubview(i);
        w.addSubview(cover);
        int n = 0;
        b->addTarget(ControlEvent::touchUpInside, [&](Control&) { ++n; });
        c.change(*cover, *box, *i);
        TouchDriver d;
        d.setWindow(&w);
        d.tap({{70, 60}});
        EXPECT_EQ(n, c.presses);
        EXPECT_EQ(covered, c.presses == 0 && !cover->isHidden() ? 1 : 0);
        EXPECT_FALSE(b->isTracking());
        d.setWindow(nullptr);
    }
}

TEST_F(WindowInputTest, RecognizersOfSuperviewsSeeTouchesThatStartOnASubview) {
    auto pan = std::make_shared<PanGestureRecognizer>();
    std::vector<GestureState> states;
    pan->addTarget([&](GestureRecognizer& g) { states.push_back(g.state()); });
    container->addGestureRecognizer(pan);
    auto iconTap = std::make_shared<TapGestureRecognizer>();
    int iconTaps = 0;
    iconTap->addTarget([&](GestureRecognizer&) { ++iconTaps; });
    icon->addGestureRecognizer(iconTap);

    // From the icon 60 points right and 30 down.
    driver.drag({70, 60}, {130, 90}, 6, 0.3);
    ASSERT_GE(states.size(), 3u);
    EXPECT_EQ(states.front(), GestureState::began);
    EXPECT_EQ(states.back(), GestureState::ended);
    const Point moved = pan->translationInView(container.get());
    EXPECT_NEAR(moved.x, 60.0, 1e-9);
    EXPECT_NEAR(moved.y, 30.0, 1e-9);
    // The icon's own tap saw the same touch and failed on the movement; the button was not pressed
    // (the finger lifted outside it).
    EXPECT_EQ(iconTaps, 0);
    EXPECT_EQ(iconTap->state(), GestureState::failed);
    EXPECT_EQ(presses, 0);

    // A tap on the icon reaches the icon's recognizer and the button, and leaves the pan possible.
    states.clear();
    driver.tap({{70, 60}});
    EXPECT_EQ(iconTaps, 1);
    EXPECT_EQ(presses, 1);
    EXPECT_TRUE(states.empty());
}

TEST_F(WindowInputTest, ATransformedViewIsHitWhereItIsDrawn) {
    // The button turned a quarter about its centre (100, 70 in the window): 40 wide, 80 high on
    // screen, from (80, 30) to (120, 110). The icon turns with it.
    button->setTransform(AffineTransform::rotation(M_PI / 2));
    struct Case {
        Point at;
        int presses;
    };
    const Case cases[] = {
        {{100, 45}, 1},   // above the untransformed frame, inside the drawn one
        {{100, 105}, 1},  // below it
        {{65, 60}, 0},    // inside the untransformed frame, outside the drawn one
        {{135, 80}, 0},
        {{100, 70}, 1},   // the centre
    };
    int expected = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.at.x << ", " << c.at.y);
        driver.tap({c.at});
        expected += c.presses;
        EXPECT_EQ(presses, expected);
    }
    // Scaled to half size about the centre: (80, 60) .. (120, 80).
    button->setTransform(AffineTransform::scale(0.5, 0.5));
    driver.tap({{62, 52}});
    EXPECT_EQ(presses, expected);
    driver.tap({{82, 62}});
    EXPECT_EQ(presses, expected + 1);
}

TEST_F(WindowInputTest, OutsideTheWindowTheRegisteredViewsStillTakeTouches) {
    // A registered view overlapping the window and reaching beyond it.
    SimpleView side{Rect{{350, 0}, 200, 300}};
    auto tap = std::make_shared<TapGestureRecognizer>();
    int sideTaps = 0;
    tap->addTarget([&](GestureRecognizer&) { ++sideTaps; });
    side.addGestureRecognizer(tap);
    driver.addView(&side);

    // Taps a second apart, so none counts as a double tap.
    const auto tapAt = [&](Point p) {
        driver.tap({p});
        driver.advance(1.0);
    };
    tapAt({450, 100});  // beyond the window
    EXPECT_EQ(sideTaps, 1);
    tapAt({380, 100});  // in the window: the tree takes it
    EXPECT_EQ(sideTaps, 1);
    window.setHidden(true);  // a hidden window takes nothing
    tapAt({380, 100});
    EXPECT_EQ(sideTaps, 2);
    window.setHidden(false);
    driver.setWindow(nullptr);  // detached: as before any window
    tapAt({120, 80});
    EXPECT_EQ(presses, 0);
    tapAt({380, 100});
    EXPECT_EQ(sideTaps, 3);
    driver.removeView(&side);
}

TEST_F(WindowInputTest, AScrollGoesToTheNearestViewWithARecognizerThatTakesIt) {
    // A pan on the window that scrolls and one on the container that does not: the scroll over
    // the icon passes the container by and reaches the window's.
    auto windowPan = std::make_shared<PanGestureRecognizer>();
    windowPan->setAllowsScrollWheel(true);
    auto containerPan = std::make_shared<PanGestureRecognizer>();
    containerPan->setAllowsScrollWheel(false);
    std::vector<GestureState> states;
    windowPan->addTarget([&](GestureRecognizer& g) { states.push_back(g.state()); });
    window.addGestureRecognizer(windowPan);
    container->addGestureRecognizer(containerPan);

    driver.beginScroll({70, 60});
    driver.scroll({0, 12});
    driver.scroll({0, 8});
    driver.endScroll();
    EXPECT_EQ(states, (std::vector<GestureState>{GestureState::began, GestureState::changed, GestureState::changed,
                                                 GestureState::ended}));
    EXPECT_NEAR(windowPan->translationInView(&window).y, 20.0, 1e-9);
    EXPECT_EQ(containerPan->state(), GestureState::possible);

    // Once the container scrolls too, it is the nearer one and the window's pan hears nothing.
    containerPan->setAllowsScrollWheel(true);
    states.clear();
    driver.beginScroll({70, 60});
    driver.scroll({0, 5});
    driver.endScroll();
    EXPECT_TRUE(states.empty());
    EXPECT_EQ(containerPan->state(), GestureState::ended);
}

TEST_F(WindowInputTest, ViewsThatGoDuringATouchAreLetGoSafely) {
    // The container's pan drops the icon (the view the touch landed on) when it begins, and the
    // icon's recognizer with it; the touch goes on to the container's pan and the button.
    auto pan = std::make_shared<PanGestureRecognizer>();
    std::vector<GestureState> states;
    pan->addTarget([&](GestureRecognizer& g) {
        states.push_back(g.state());
        if (g.state() == GestureState::began && icon) {
            icon->removeFromSuperview();
            icon.reset();
        }
    });
    container->addGestureRecognizer(pan);
    icon->addGestureRecognizer(std::make_shared<TapGestureRecognizer>());
    const auto id = driver.down({70, 60});
    EXPECT_EQ(driver.touch(id)->view(), icon.get());
    driver.move(id, {90, 60});
    driver.move(id, {110, 60});
    EXPECT_EQ(icon, nullptr);
    EXPECT_EQ(driver.touch(id)->view(), nullptr) << "the view the touch landed on has gone";
    driver.up(id);
    EXPECT_EQ(states.back(), GestureState::ended);
    EXPECT_EQ(presses, 1);

    // A recognizer taken off its view during a touch hears nothing more of it.
    auto late = std::make_shared<PanGestureRecognizer>();
    int heard = 0;
    late->addTarget([&](GestureRecognizer&) { ++heard; });
    button->addGestureRecognizer(late);
    const auto id2 = driver.down({120, 80});
    driver.move(id2, {135, 80});
    EXPECT_EQ(heard, 1);  // began
    button->removeGestureRecognizer(late.get());
    heard = 0;
    driver.move(id2, {140, 80});
    driver.up(id2);
    EXPECT_EQ(heard, 0);
}

TEST(WindowTest, TheRootControllerFillsTheWindowAndFollowsItsSize) {
    Window window{Size{320, 240}};
    auto first = std::make_shared<ViewController>();
    window.setRootViewController(first);
    ASSERT_TRUE(first->isViewLoaded());
    EXPECT_EQ(first->view()->superview(), &window);
    EXPECT_EQ(first->appearanceState(), AppearanceState::appeared);
    EXPECT_EQ(first->view()->frame().width, 320);
    EXPECT_EQ(first->view()->frame().height, 240);

    window.setFrame(Rect{{30, 40}, 500, 400});
    EXPECT_EQ(window.frame().origin, (Point{0, 0})) << "window coordinates stay the window's own";
    EXPECT_EQ(first->view()->frame().width, 500);
    EXPECT_EQ(first->view()->frame().height, 400);

    auto second = std::make_shared<ViewController>();
    window.setRootViewController(second);
    EXPECT_EQ(first->appearanceState(), AppearanceState::disappeared);
    EXPECT_EQ(first->view()->superview(), nullptr);
    EXPECT_EQ(second->view()->superview(), &window);
    EXPECT_EQ(window.subviews().size(), 1u);
    window.setRootViewController(nullptr);
    EXPECT_TRUE(window.subviews().empty());
    EXPECT_EQ(second->appearanceState(), AppearanceState::disappeared);
}

TEST(WindowTest, TheFirstResponderIsTheWindowsOnlyWhenItLiesInItsTree) {
    Window window{Size{320, 240}};
    Window other{Size{320, 240}};
    auto field = std::make_shared<TextField>(Rect{{10, 10}, 100, 30});
    auto box = std::make_shared<ViewNode>(Rect{{0, 0}, 200, 100});
    box->addSubview(field);
    window.addSubview(box);
    EXPECT_EQ(window.firstResponder(), nullptr);
    ASSERT_TRUE(field->becomeFirstResponder());
    EXPECT_EQ(window.firstResponder(), field.get());
    EXPECT_EQ(other.firstResponder(), nullptr);
    box->removeFromSuperview();
    EXPECT_EQ(window.firstResponder(), nullptr);
    field->resignFirstResponder();
}

}  // namespace

namespace {

// Writes down what the pointer did over the view it belongs to.
class PointerLog : public PointerHandler {
public:
    explicit PointerLog(std::string name, std::vector<std::string>& log, bool takesClicks = true)
        : name_(std::move(name)), log_(log), takesClicks_(takesClicks) {}
    void pointerHovered(View&, Point local) override {
        log_.push_back(name_ + " hover " + std::to_string(int(local.x)) + "," + std::to_string(int(local.y)));
    }
    void pointerHoverEnded(View&) override { log_.push_back(name_ + " left"); }
    bool secondaryClick(View&, Point local) override {
        log_.push_back(name_ + " click " + std::to_string(int(local.x)) + "," + std::to_string(int(local.y)));
        return takesClicks_;
    }

private:
    std::string name_;
    std::vector<std::string>& log_;
    bool takesClicks_;
};

}  // namespace

// The pointer finds the handler of the view under it or of the nearest view above (points in that
// view's coordinates), tells the one it leaves, and is never a touch: the button under it neither
// tracks nor fires, and a finger or the wheel ends the hover first.
TEST_F(WindowInputTest, APointerHoversAndClicksTheNearestHandlerAndIsNeverATouch) {
    std::vector<std::string> log;
    container->setPointerHandler(std::make_shared<PointerLog>("container", log));
    auto other = std::make_shared<ViewNode>(Rect{{360, 10}, 30, 30});
    window.addSubview(other);
    other->setPointerHandler(std::make_shared<PointerLog>("other", log, false));
    auto pan = std::make_shared<PanGestureRecognizer>();
    int panEvents = 0;
    pan->addTarget([&](GestureRecognizer&) { ++panEvents; });
    container->addGestureRecognizer(pan);

    driver.hover({70, 60});    // the icon, in the button, in the container
    driver.hover({200, 200});  // the container itself
    driver.hover({370, 20});   // another view
    driver.hover({5, 5});      // the window: no handler
    EXPECT_EQ(log, (std::vector<std::string>{"container hover 20,20", "container hover 150,160", "container left",
                                             "other hover 10,10", "other left"}));
    EXPECT_FALSE(button->isHighlighted());
    EXPECT_EQ(presses, 0);
    EXPECT_EQ(panEvents, 0);
    EXPECT_FALSE(driver.hovering());

    // A finger going down ends the hover; while it is down the pointer is ignored.
    log.clear();
    driver.hover({200, 200});
    const auto id = driver.down({200, 200});
    driver.hover({210, 210});
    EXPECT_FALSE(driver.secondaryClick({210, 210}));
    driver.up(id);
    // A scroll ends it too, and so does the pointer leaving the window.
    driver.hover({200, 200});
    driver.beginScroll({200, 200});
    driver.endScroll();
    driver.hover({200, 200});
    driver.endHover();
    driver.endHover();
    EXPECT_EQ(log, (std::vector<std::string>{"container hover 150,160", "container left", "container hover 150,160",
                                             "container left", "container hover 150,160", "container left"}));

    // A secondary click ends the hover and goes where a hover would.
    log.clear();
    driver.hover({200, 200});
    EXPECT_TRUE(driver.secondaryClick({70, 60}));
    EXPECT_FALSE(driver.secondaryClick({370, 20}));  // its handler did not use it
    EXPECT_FALSE(driver.secondaryClick({5, 5}));
    EXPECT_EQ(log, (std::vector<std::string>{"container hover 150,160", "container left", "container click 20,20",
                                             "other click 10,10"}));
    EXPECT_EQ(presses, 0);

    // A view that goes while the pointer rests on it is not told afterwards.
    log.clear();
    driver.hover({370, 20});
    other->removeFromSuperview();
    other.reset();
    driver.hover({5, 5});
    EXPECT_EQ(log, (std::vector<std::string>{"other hover 10,10"}));
}
