// SPDX-License-Identifier: GPL-3.0-or-later
// The quick start: shown once above the toolbar at a standalone start or on request, refused inside
// the plug-in, never stacked, closed by its own buttons (one of which keeps it from coming up at
// the next start), laid out per class of screen; and its six gesture pictures, drawn through the
// telling points of their outlines at any size and mirrored when flipped.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "MainScreenRig.h"
#include "RenderingRig.h"
#include "ScopedDataDirs.h"
#include "ScreenNotifications.h"
#include "ZVCorvanViewController.h"
#include "ZVDevice.h"
#include "ZVGestureViews.h"
#include "ZVQuickstart.h"
#include "ZVSettingsControls.h"
#include "foundation/MainQueue.h"
#include "foundation/NotificationCenter.h"
#include "foundation/UserDefaults.h"
#include "gpu/Image.h"
#include "ui/canvas/CairoCanvas.h"
#include "ui/canvas/Compositor.h"
#include "ui/canvas/RecordingCanvas.h"
#include "ui/gestures/TouchDriver.h"

extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

using platform::ui::CanvasOp;
using platform::ui::PathElement;
using platform::ui::Point;
using platform::ui::RecordingCanvas;
using platform::ui::Rect;
using platform::ui::ViewNode;

namespace {

template <class V>
std::vector<V*> subviewsOfType(const ViewNode& parent) {
    std::vector<V*> out;
    for (const auto& child : parent.subviews())
        if (auto* v = dynamic_cast<V*>(child.get())) out.push_back(v);
    return out;
}

size_t indexIn(const ViewNode& parent, const ViewNode* child) {
    const auto& list = parent.subviews();
    for (size_t i = 0; i < list.size(); ++i)
        if (list[i].get() == child) return i;
    return list.size();
}

// A main screen without engine (nor the observers its set-up registers): its root view with a
// toolbar, the settings overlay and the presets panel above it, both shown, and the quick start as
// its part, on the virtual clock.
struct BareScreen {
    std::filesystem::path data = std::filesystem::temp_directory_path() / ("corvan-quickstart-" + std::to_string(::getpid()));
    ScopedDataDirs dirs{data};
    std::optional<platform::ui::TouchDriver> driver;
    std::shared_ptr<ZVCorvanViewController> screen;
    std::shared_ptr<ViewNode> toolbar = std::make_shared<ViewNode>(), above = std::make_shared<ViewNode>(),
                              presets = std::make_shared<ViewNode>();
    std::shared_ptr<ZVQuickstartPresenter> presenter;

    BareScreen() {
        ZVDeviceFacts facts;
        facts.deviceType = ZVDeviceTypes::Mac;
        ZVDevice::setFacts(facts);
        platform::MainQueue::shared().setMainThread();
        driver.emplace();
        screen = std::make_shared<ZVCorvanViewController>();
        screen->view()->setFrame({{0, 0}, 1600, 1000});
        screen->view()->addSubview(toolbar);
        screen->view()->addSubview(above);
        screen->view()->addSubview(presets);
        screen->parts().toolbarView = toolbar;
        screen->parts().settingsContainer = above;
        screen->parts().presetPanel = presets;
        presenter = std::make_shared<ZVQuickstartPresenter>(screen);
        screen->parts().quickstart = presenter;
    }
    ~BareScreen() {
        screen.reset();
        driver->advance(1);
        driver.reset();
        ZVDevice::setFacts(ZVDeviceFacts{});
        std::error_code ignored;
        std::filesystem::remove_all(data, ignored);
    }
    std::vector<ZVQuickstartView*> overlays() const { return subviewsOfType<ZVQuickstartView>(*screen->view()); }
};

}  // namespace

// ---- showing, refusing, not stacking, closing

TEST(Quickstart, ARequestShowsOneOverlayDirectlyAboveTheToolbarFadingInOverTheWholeRoot) {
    BareScreen s;
    s.screen->showQuickstart();
    ASSERT_EQ(s.overlays().size(), 1u);
    ZVQuickstartView* overlay = s.overlays()[0];
    EXPECT_EQ(s.presenter->quickstartView().get(), overlay);
    ViewNode& root = *s.screen->view();
    // Over the toolbar, under what already lay above it.
    EXPECT_EQ(indexIn(root, overlay), indexIn(root, s.toolbar.get()) + 1);
    EXPECT_LT(indexIn(root, overlay), indexIn(root, s.above.get()));
    EXPECT_EQ(overlay->frame().width, 1600);
    EXPECT_EQ(overlay->frame().height, 1000);
    EXPECT_FALSE(overlay->isHidden());
    EXPECT_EQ(overlay->alpha(), 1.0);
    EXPECT_EQ(overlay->presentationAlpha(), 0.0);
    s.driver->advance(0.25);
    EXPECT_GT(overlay->presentationAlpha(), 0.0);
    EXPECT_LT(overlay->presentationAlpha(), 1.0);
    s.driver->advance(0.3);
    EXPECT_EQ(overlay->presentationAlpha(), 1.0);
    // The panels it would lie under have closed.
    EXPECT_TRUE(s.above->isHidden());
    EXPECT_TRUE(s.presets->isHidden());

    // Repeated requests keep the one overlay (it was stacked beneath itself before).
    s.screen->showQuickstart();
    s.screen->showQuickstart();
    ASSERT_EQ(s.overlays().size(), 1u);
    EXPECT_EQ(s.overlays()[0], overlay);

    // The root view resized: the overlay covers it again at the next layout.
    root.setFrame({{0, 0}, 1024, 768});
    s.screen->viewWillLayoutSubviews();
    EXPECT_EQ(overlay->frame().width, 1024);
    EXPECT_EQ(overlay->frame().height, 768);
}

TEST(Quickstart, InsideThePlugInTheRequestIsRefusedWithALogLine) {
    BareScreen s;
    LogCatcher log;
    ZVDevice::setOperatesAsPlugin(true);
    s.screen->showQuickstart();
    s.screen->showQuickstart();
    ZVDevice::setOperatesAsPlugin(false);
    s.driver->advance(0.5);
    EXPECT_TRUE(s.overlays().empty());
    EXPECT_FALSE(s.above->isHidden());
    EXPECT_FALSE(s.presets->isHidden());
    EXPECT_EQ(s.presenter->quickstartView(), nullptr);
    EXPECT_EQ(std::count(log.lines.begin(), log.lines.end(), "Quick start: not shown inside the plug-in"), 2);
}

TEST(Quickstart, ItsButtonsCloseItAndOnlyOneKeepsItFromComingUpAtTheNextStart) {
    auto defaults = [] { return platform::UserDefaults::standardUserDefaults(); };
    struct Case {
        const char* name;
        bool prevent;
    } cases[] = {{"START PLAYING", false}, {"DON'T SHOW AT START", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BareScreen s;
        EXPECT_FALSE(defaults()->boolForKey(PREF_PREVENT_QUICKSTART));
        s.screen->showQuickstart();
        s.driver->advance(0.6);
        std::shared_ptr<ZVQuickstartView> overlay = s.presenter->quickstartView();
        ASSERT_TRUE(overlay);
        ZVSettingsButton* button = c.prevent ? overlay->preventButton() : overlay->closeButton();
        EXPECT_EQ(button->title(), std::optional<std::string>(c.name));
        button->sendActions(platform::ui::ControlEvent::touchUpInside);
        EXPECT_EQ(defaults()->boolForKey(PREF_PREVENT_QUICKSTART), c.prevent);
        // Fading out: still there, and a second tap changes nothing.
        EXPECT_EQ(s.overlays().size(), 1u);
        button->sendActions(platform::ui::ControlEvent::touchUpInside);
        s.driver->advance(ZVQuickstartView::kFadeOutSeconds + 0.1);
        EXPECT_TRUE(s.overlays().empty());
        EXPECT_EQ(s.presenter->quickstartView(), nullptr);
        // Asked for again (the manual page's button ignores the key): a fresh overlay.
        s.screen->showQuickstart();
        EXPECT_EQ(s.overlays().size(), 1u);
    }
}

TEST(Quickstart, AStepBoxHasItsFrameAndAHaloPathGrownByFivePoints) {
    ZVQuickstartStepView box(Rect{{30, 40}, 200, 80});
    box.awakeFromNib();
    box.layoutSubviews();
    const Rect halo = box.shadowPath();
    EXPECT_EQ(halo.origin.x, -5);
    EXPECT_EQ(halo.origin.y, -5);
    EXPECT_EQ(halo.width, 210);
    EXPECT_EQ(halo.height, 90);
    EXPECT_EQ(box.borderWidth(), 2.0);
    EXPECT_NEAR(box.borderColor().red, 0.729, 1e-9);
    EXPECT_EQ(box.shadowOpacity(), 1.0);
    EXPECT_EQ(box.shadowRadius(), 5.0);
    EXPECT_EQ(box.shadowOffset(), (Point{0, 0}));
    EXPECT_NEAR(box.shadowColor().alpha, 0.93, 1e-9);
}

// ---- layout per class of screen

TEST(Quickstart, EachClassOfScreenHasItsSizes) {
    const ZVQuickstartLayout phone{3, 200, 128, 48, 8, 18, 13, 11, 190, 32};
    const ZVQuickstartLayout pad{3, 270, 210, 108, 16, 26, 17, 14, 230, 40};
    const ZVQuickstartLayout desktop{3, 300, 232, 120, 20, 30, 19, 15, 250, 42};
    struct Case {
        ZVDeviceType type;
        const ZVQuickstartLayout& layout;
    } cases[] = {{ZVDeviceTypes::iPhoneSmall, phone}, {ZVDeviceTypes::iPhone6, phone},  {ZVDeviceTypes::iPhone12Zoomed, phone},
                 {ZVDeviceTypes::iPhone12Max, phone}, {ZVDeviceTypes::iPad83Inch, pad}, {ZVDeviceTypes::iPad, pad},
                 {ZVDeviceTypes::iPadPro, pad},       {ZVDeviceTypes::Unknown, pad},    {ZVDeviceTypes::Mac, desktop}};
    for (const Case& c : cases) EXPECT_EQ(ZVQuickstartView::layoutFor(c.type), c.layout) << c.type;
}

// On the desktop the boxes name what the mouse and the keyboard do; a touch screen keeps the gestures.
TEST(Quickstart, TheDesktopNamesMouseAndKeyboardActionsTouchScreensTheGestures) {
    struct Case {
        ZVDeviceType type;
        std::vector<std::string> headlines;
    } cases[] = {
        {ZVDeviceTypes::Mac,
         {"CLICK", "DRAG UP AND DOWN", "LEFT EDGE OR SIDEBAR", "CTRL + WHEEL DOWN", "CTRL + WHEEL UP", "WHEEL"}},
        {ZVDeviceTypes::iPad,
         {"TAP", "DRAG UP AND DOWN", "SWIPE IN FROM THE EDGE", "PINCH", "SPREAD", "DRAG WITH TWO FINGERS"}},
        {ZVDeviceTypes::iPhone6,
         {"TAP", "DRAG UP AND DOWN", "SWIPE IN FROM THE EDGE", "PINCH", "SPREAD", "DRAG WITH TWO FINGERS"}},
    };
    for (const Case& c : cases) {
        ZVDeviceFacts facts;
        facts.deviceType = c.type;
        ZVDevice::setFacts(facts);
        std::shared_ptr<ZVQuickstartView> view = makeQuickstartView();
        std::vector<std::string> headlines, texts;
        for (const auto& step : view->steps()) {
            headlines.push_back(step.headline->text());
            texts.push_back(step.text->text());
        }
        EXPECT_EQ(headlines, c.headlines) << c.type;
        // No finger, swipe or pinch in a desktop text.
        if (c.type == ZVDeviceTypes::Mac) {
            for (const std::string& text : texts)
                for (const char* touch : {"finger", "swipe", "pinch", "tap", "screen"}) {
                    EXPECT_EQ(text.find(touch), std::string::npos) << text;
                }
        }
    }
    ZVDevice::setFacts(ZVDeviceFacts{});
}

TEST(Quickstart, BoxesTitleAndButtonsFitTheScreenWithoutOverlapping) {
    struct Case {
        ZVDeviceType type;
        double width, height;
        int columns;
        bool fullSize;
    } cases[] = {
        {ZVDeviceTypes::Mac, 1600, 1000, 3, true},   {ZVDeviceTypes::Mac, 1280, 800, 3, true},
        {ZVDeviceTypes::Mac, 1024, 640, 3, false},   {ZVDeviceTypes::Mac, 800, 600, 3, false},
        {ZVDeviceTypes::iPad, 1024, 768, 3, true},   {ZVDeviceTypes::iPad, 768, 1024, 2, true},
        {ZVDeviceTypes::iPhone6, 667, 375, 3, true}, {ZVDeviceTypes::iPhone6, 375, 667, 2, false},
    };
    auto inside = [](Rect inner, Rect outer) {
        return inner.origin.x >= outer.origin.x && inner.origin.y >= outer.origin.y &&
               inner.origin.x + inner.width <= outer.origin.x + outer.width + 1e-9 &&
               inner.origin.y + inner.height <= outer.origin.y + outer.height + 1e-9;
    };
    auto apart = [](Rect a, Rect b) {
        return a.origin.x + a.width <= b.origin.x || b.origin.x + b.width <= a.origin.x ||
               a.origin.y + a.height <= b.origin.y || b.origin.y + b.height <= a.origin.y;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.type << " " << c.width << "x" << c.height);
        ZVDeviceFacts facts;
        facts.deviceType = c.type;
        ZVDevice::setFacts(facts);
        std::shared_ptr<ZVQuickstartView> view = makeQuickstartView();
        view->setFrame({{0, 0}, c.width, c.height});
        view->layoutIfNeeded();
        EXPECT_EQ(view->appliedLayout().columns, c.columns);
        EXPECT_EQ(view->appliedLayout().boxWidth == ZVQuickstartView::layoutFor(c.type).boxWidth, c.fullSize);
        std::vector<Rect> blocks = {view->titleLabel()->frame(), view->closeButton()->frame(), view->preventButton()->frame()};
        for (const auto& step : view->steps()) {
            blocks.push_back(step.box->frame());
            for (const ViewNode* part : {step.picture.get(), static_cast<ViewNode*>(step.headline.get()),
                                         static_cast<ViewNode*>(step.text.get())})
                EXPECT_TRUE(inside(part->frame(), step.box->bounds()));
            EXPECT_TRUE(apart(step.picture->frame(), step.headline->frame()));
            EXPECT_TRUE(apart(step.picture->frame(), step.text->frame()));
            EXPECT_TRUE(apart(step.headline->frame(), step.text->frame()));
            // Whole: the headline on its one line, the text in its lines, neither cut off.
            EXPECT_LE(step.headline->sizeThatFits(0).width, step.headline->frame().width) << step.headline->text();
            EXPECT_LE(step.text->sizeThatFits(step.text->frame().width).height, step.text->frame().height + 1e-9)
                << step.text->text();
            // Large enough to read, and not squashed out of its design proportions.
            const Rect f = step.picture->frame();
            EXPECT_GE(f.height, 40);
            EXPECT_GT(f.width / f.height, 0.5);
            EXPECT_LT(f.width / f.height, 1.0);
        }
        for (size_t i = 0; i < blocks.size(); ++i) {
            EXPECT_TRUE(inside(blocks[i], view->bounds())) << i;
            for (size_t j = i + 1; j < blocks.size(); ++j) EXPECT_TRUE(apart(blocks[i], blocks[j])) << i << " " << j;
        }
    }
    ZVDevice::setFacts(ZVDeviceFacts{});
}

// ---- the gesture pictures

namespace {

struct Drawn {
    std::vector<platform::ui::RecordedOp> fills;
    size_t others = 0;  // strokes, texts, images, clips, layers: none expected
};

Drawn drawPicture(ViewNode& view) {
    RecordingCanvas canvas;
    view.draw(canvas, view.bounds());
    Drawn d;
    for (const auto& op : canvas.ops()) {
        if (op.kind == CanvasOp::fill)
            d.fills.push_back(op);
        else if (op.kind != CanvasOp::save && op.kind != CanvasOp::restore)
            ++d.others;
    }
    return d;
}

// Whether a fill's path passes through the point (as an anchor, not a control point).
bool passesThrough(const std::vector<platform::ui::RecordedOp>& fills, Point p) {
    for (const auto& fill : fills)
        for (const PathElement& e : fill.path)
            if (e.kind != PathElement::Kind::close && std::abs(e.point.x - p.x) < 1e-6 && std::abs(e.point.y - p.y) < 1e-6)
                return true;
    return false;
}

template <class V>
std::shared_ptr<ViewNode> gestureView(Rect frame, bool flipped = false) {
    auto v = std::make_shared<V>(frame);
    v->setFlipped(flipped);
    return v;
}

}  // namespace

TEST(GestureHints, EachPictureFillsItsPathsInOrderWithTheOneColourAndTheTellingPointsOnItsOutlines) {
    struct Case {
        const char* name;
        std::shared_ptr<ViewNode> (*make)(Rect, bool);
        double wd, hd;
        std::vector<bool> evenOdd;
        std::vector<Point> tellingPoints;  // design units, not flipped
    } cases[] = {
        {"tap", gestureView<ZVOneFingerTapGestureView>, 64, 100, {false, false}, {}},
        {"swipe down", gestureView<ZVOneFingerSwipeDownGestureView>, 57, 100, {false, false},
         {{13.45, 0.2}, {3.02, 21.79}, {23.87, 21.79}, {18.35, 24.7}, {13.62, 20.97}, {8.88, 25.7}}},
        {"swipe left", gestureView<ZVOneFingerSwipeLeftGestureView>, 89, 105, {false, true},
         {{0, 15.01}, {19, 0}, {19, 30}, {78, 15}, {26.85, 13.04}}},
        {"pinch", gestureView<ZVTwoFingerPinchGestureView>, 89, 99, {false, false, true},
         {{35.85, -0.41}, {14.92, 17.79}, {10.05, 74.78}, {4, 42.36}}},
        {"spread", gestureView<ZVTwoFingerSpreadGestureView>, 89, 99, {false, false, true},
         {{23.06, 32.46}, {22.39, 33.38}, {9.48, 60.08}, {3.78, 66.78}, {9.48, 72.48}, {34.55, 3.68}, {59.45, 0.41},
          {0, 55.39}, {4.08, 78.28}}},
        {"pan", gestureView<ZVTwoFingerPanGestureView>, 111, 113, {false, false, false, true},
         {{56.29, 0}, {39, 15.08}, {74.63, 15.15}, {56.29, 113}, {39, 97.92}, {74.63, 97.85}, {-0.15, 56.14},
          {14.94, 38.85}, {15, 74.48}, {111.15, 56.56}, {51.43, 10.68}, {61.24, 9.79}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Twice the design size across, three times down: each direction scales by itself.
        const double w = 2 * c.wd, h = 3 * c.hd;
        for (bool flipped : {false, true}) {
            SCOPED_TRACE(flipped ? "flipped" : "as designed");
            std::shared_ptr<ViewNode> view = c.make(Rect{{40, 70}, w, h}, flipped);
            const Drawn d = drawPicture(*view);
            EXPECT_EQ(d.others, 0u);
            ASSERT_EQ(d.fills.size(), c.evenOdd.size());
            for (size_t i = 0; i < d.fills.size(); ++i) {
                EXPECT_EQ(d.fills[i].evenOdd, c.evenOdd[i]) << i;
                EXPECT_EQ(d.fills[i].colour, kZVGestureFillColour);
                EXPECT_TRUE(d.fills[i].transform.isIdentity());
                EXPECT_EQ(d.fills[i].path.front().kind, PathElement::Kind::moveTo);
                EXPECT_EQ(d.fills[i].path.back().kind, PathElement::Kind::close);
            }
            for (Point p : c.tellingPoints) {
                const Point placed{(flipped ? 1 - p.x / c.wd : p.x / c.wd) * w, p.y / c.hd * h};
                EXPECT_TRUE(passesThrough(d.fills, placed)) << p.x << "," << p.y;
            }
            // Everything within the view, give or take what the design lets stick out.
            for (const auto& fill : d.fills)
                for (const PathElement& e : fill.path) {
                    if (e.kind == PathElement::Kind::close) continue;
                    EXPECT_GE(e.point.x, -0.01 * w);
                    EXPECT_LE(e.point.x, 1.01 * w);
                    EXPECT_GE(e.point.y, -0.01 * h);
                    EXPECT_LE(e.point.y, 1.01 * h);
                }
        }
    }
}

TEST(GestureHints, TheTapRingIsOpenAtItsLowerLeftAndTheHandIsDrawnLast) {
    ZVOneFingerTapGestureView view(Rect{{0, 0}, 64, 100});
    const Drawn d = drawPicture(view);
    ASSERT_EQ(d.fills.size(), 2u);
    // Every anchor of the ring lies on one of its two circles, none in the opening.
    const Point centre{50.4, 9.71};
    bool onOuter = false, onInner = false;
    for (const PathElement& e : d.fills[0].path) {
        if (e.kind == PathElement::Kind::close) continue;
        const double r = std::hypot(e.point.x - centre.x, e.point.y - centre.y);
        const bool outer = std::abs(r - 9.63) < 1e-9, inner = std::abs(r - 7.65) < 1e-9;
        EXPECT_TRUE(outer || inner) << r;
        onOuter |= outer;
        onInner |= inner;
        const double angle = std::atan2(e.point.y - centre.y, e.point.x - centre.x) * 180 / M_PI;
        EXPECT_FALSE(angle > 95 && angle < 155) << angle;  // the finger comes in down there
    }
    EXPECT_TRUE(onOuter && onInner);
    // The hand reaches the bottom edge.
    double lowest = 0;
    for (const PathElement& e : d.fills[1].path) lowest = std::max(lowest, e.point.y);
    EXPECT_EQ(lowest, 100);
}

TEST(GestureHints, StretchedToTheViewWithoutKeepingTheAspectAndMirroredWhenFlipped) {
    // The swipe-left arrow in a view of 178 x 210: its tip at the left edge, or the right one when flipped.
    ZVOneFingerSwipeLeftGestureView arrow(Rect{{5, 5}, 178, 210});
    EXPECT_TRUE(passesThrough(drawPicture(arrow).fills, Point{0, 30.02}));
    arrow.setFlipped(true);
    EXPECT_TRUE(arrow.flipped());
    EXPECT_TRUE(passesThrough(drawPicture(arrow).fills, Point{178, 30.02}));
    EXPECT_FALSE(passesThrough(drawPicture(arrow).fills, Point{0, 30.02}));

    // The pan picture in a square: 100/111 across, 100/113 down.
    ZVTwoFingerPanGestureView pan(Rect{{0, 0}, 100, 100});
    const Drawn d = drawPicture(pan);
    EXPECT_TRUE(passesThrough(d.fills, Point{56.29 * 100 / 111, 0}));
    EXPECT_TRUE(passesThrough(d.fills, Point{56.29 * 100 / 111, 100}));
    EXPECT_NEAR(56.29 * 100 / 111, 50.71, 0.005);
}

TEST(GestureHints, LayoutAsksForARedrawAndFlippingAloneDoesNot) {
    ZVTwoFingerPinchGestureView view(Rect{{0, 0}, 89, 99});
    const uint64_t before = view.displayRequests();
    view.setFlipped(true);
    EXPECT_EQ(view.displayRequests(), before);
    view.setFrame(Rect{{0, 0}, 178, 198});
    view.layoutIfNeeded();
    EXPECT_EQ(view.displayRequests(), before + 1);
}

TEST(GestureHints, TheCanvasFillsCurvesAndLeavesEvenOddHolesOpen) {
    platform::ui::CairoCanvas canvas(60, 20);
    ASSERT_TRUE(canvas.isValid());
    canvas.setFillColor(platform::ui::Color{1, 1, 1, 1});
    // Two nested squares turning the same way: a hole with even-odd, solid with non-zero winding.
    auto nested = [&](double x) {
        canvas.beginPath();
        canvas.addRect(Rect{{x, 0}, 20, 20});
        canvas.addRect(Rect{{x + 5, 5}, 10, 10});
    };
    nested(0);
    canvas.fillPathEvenOdd();
    nested(20);
    canvas.fillPath();
    // A curve bulging down from the top edge.
    canvas.beginPath();
    canvas.moveTo({40, 0});
    canvas.curveTo({40, 24}, {60, 24}, {60, 0});
    canvas.closePath();
    canvas.fillPath();
    const platform::gpu::ImageRGBA image = canvas.image();
    auto alpha = [&](int x, int y) { return image.pixels[(size_t(y) * image.width + size_t(x)) * 4 + 3]; };
    EXPECT_EQ(alpha(10, 10), 0);
    EXPECT_EQ(alpha(2, 10), 255);
    EXPECT_EQ(alpha(30, 10), 255);
    EXPECT_EQ(alpha(50, 15), 255);  // inside the bulge, below its end points' chord
    EXPECT_EQ(alpha(41, 19), 0);
}

// ---- over the real main screen

namespace {

struct ProductScreen {
    LogCatcher log;
    MainScreenRig rig{CORVAN_BUILD_RESOURCES, 1000};
};

// The share of pixels inside the rectangle brighter than `level` (0 to 765).
double brightShare(const platform::gpu::ImageRGBA& image, Rect r, int level) {
    size_t bright = 0, all = 0;
    for (int y = int(r.origin.y); y < int(r.origin.y + r.height); ++y)
        for (int x = int(r.origin.x); x < int(r.origin.x + r.width); ++x) {
            if (x < 0 || y < 0 || x >= int(image.width) || y >= int(image.height)) continue;
            const uint8_t* q = &image.pixels[(size_t(y) * image.width + size_t(x)) * 4];
            ++all;
            if (int(q[0]) + q[1] + q[2] > level) ++bright;
        }
    return all ? double(bright) / double(all) : 0;
}

}  // namespace

TEST(QuickstartOnTheMainScreen, ComesUpAtAStandaloneStartUnlessTheKeySaysNotAndDrawsOverThePanel) {
    for (bool prevent : {false, true}) {
        SCOPED_TRACE(prevent ? "preventQuickstart YES" : "key absent");
        ProductScreen p;
        ZVCorvanViewController& screen = *p.rig.screen;
        screen.view()->setFrame({{0, 0}, 1600, 1000});
        // The rig starts a returning user; a first start has no key.
        if (!prevent) platform::UserDefaults::standardUserDefaults()->removeObjectForKey(PREF_PREVENT_QUICKSTART);
        ASSERT_EQ(platform::UserDefaults::standardUserDefaults()->objectForKey(PREF_PREVENT_QUICKSTART).has_value(), prevent);
        ASSERT_TRUE(p.rig.setUp());
        // The set-up attached the quick start as the screen's part.
        auto presenter = std::dynamic_pointer_cast<ZVQuickstartPresenter>(screen.parts().quickstart);
        ASSERT_TRUE(presenter);
        EXPECT_EQ(presenter->quickstartView() != nullptr, !prevent);
        if (prevent) {
            // The manual page's request does not read the key.
            screen.notificationCenter()->post(ZVShowQuickstartNotification);
            ASSERT_TRUE(presenter->quickstartView());
            continue;
        }
        std::shared_ptr<ZVQuickstartView> overlay = presenter->quickstartView();
        ASSERT_TRUE(overlay);
        EXPECT_EQ(subviewsOfType<ZVQuickstartView>(*screen.view()).size(), 1u);
        // Past the fade-in, drawn by the compositor over the panel and toolbar: in the desktop
        // window, then as a pad's and a phone's screen (laid out again for its class at the next
        // layout pass). Its fade-in may still run (a fast set-up finishes within its half second):
        // a real change of alpha cuts it short, so that the pictures are taken at full alpha.
        overlay->setAlpha(0);
        overlay->setAlpha(1);
        struct Shot {
            const char* file;
            ZVDeviceType type;
            double width, height;
        } shots[] = {{"quickstart-mainscreen.png", ZVDeviceTypes::Mac, 1600, 1000},
                     {"quickstart-mainscreen-pad.png", ZVDeviceTypes::iPad, 1024, 768},
                     {"quickstart-mainscreen-phone.png", ZVDeviceTypes::iPhone6, 667, 375}};
        for (const Shot& shot : shots) {
            SCOPED_TRACE(shot.file);
            ZVDevice::setType(shot.type);
            screen.view()->setFrame({{0, 0}, shot.width, shot.height});
            screen.metalView()->setFrame(CGRectMake(0, 0, shot.width, shot.height));
            screen.viewWillLayoutSubviews();
            screen.redoSubviewsLayout();
            overlay->setNeedsLayout();
            screen.renderloop();
            EXPECT_EQ(overlay->frame().width, shot.width);
            std::optional<platform::gpu::ImageRGBA> image = platform::ui::renderView(*screen.view());
            ASSERT_TRUE(image);
            EXPECT_EQ(overlay->appliedLayout().headlineSize, ZVQuickstartView::layoutFor(shot.type).headlineSize);
            const std::string path = std::string(QUICKSTART_SNAPSHOT_DIR) + "/" + shot.file;
            EXPECT_TRUE(platform::gpu::writePNG(path, *image));
            std::printf("snapshot: %s\n", path.c_str());
            // Each picture shows the light shapes of its hand on its dark box; the title is lit too.
            for (const auto& step : overlay->steps()) {
                const Rect box = step.box->frame();
                const Rect f = step.picture->frame();
                const Rect picture{{box.origin.x + f.origin.x, box.origin.y + f.origin.y}, f.width, f.height};
                EXPECT_GT(brightShare(*image, picture, 450), 0.15);
                EXPECT_LT(brightShare(*image, Rect{{box.origin.x + 4, box.origin.y + box.height - 8}, box.width - 8, 4}, 450),
                          0.05);
            }
            EXPECT_GT(brightShare(*image, overlay->titleLabel()->frame(), 450), 0.01);
        }
    }
}
