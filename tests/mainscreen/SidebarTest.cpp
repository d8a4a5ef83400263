// SPDX-License-Identifier: GPL-3.0-or-later
// The sidebar and the battery indicator on the real main screen: where the sidebar stands by device
// type and hand, how it follows the strips (and runs down beside them in a short window) and
// simplified operation, its buttons reaching the screen's handlers through the touch driver, its
// navigator following and moving the panel, and the battery in the toolbar going with the screen.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "MainScreenRig.h"
#include "Vizer.h"
#include "ZVBattery.h"
#include "ZVNavigation.h"
#include "ZVPanelFit.h"
#include "ZVSidebar.h"
#include "foundation/RepeatingTimer.h"
#include "foundation/UndoManager.h"
#include "gpu/Image.h"
#include "ui/canvas/Compositor.h"
#include "ui/gestures/TouchDriver.h"
#include "ui/views/Window.h"

extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

using platform::ui::Point;
using platform::ui::Rect;

namespace {

std::array<double, 4> sidebarBox(Rect r) { return {r.origin.x, r.origin.y, r.width, r.height}; }

// Records the steps the previous-preset button asks of the preset library.
struct SteppingLibrary : ZVPresetLibraryPanel {
    std::vector<std::string> calls;
    std::string currentBank() override { return ""; }
    double modularPreviewX(double) override { return 0; }
    void hideDescription() override {}
    void previousPreset() override { calls.push_back("previous"); }
};

// The main screen, 1600 x 1000, of a device type, set up (no frames drawn) in a window that takes
// the touch driver's touches.
struct SidebarScreen {
    static constexpr double kWidth = 1600, kHeight = 1000;
    MainScreenRig rig;
    platform::ui::TouchDriver driver;
    std::shared_ptr<platform::ui::Window> window =
        std::make_shared<platform::ui::Window>(platform::ui::Size{kWidth, kHeight});

    explicit SidebarScreen(ZVDeviceType type = ZVDeviceTypes::Mac) : rig(CORVAN_BUILD_RESOURCES, kHeight) {
        ZVDeviceFacts facts = ZVDevice::facts();
        facts.deviceType = type;
        ZVDevice::setFacts(facts);
        rig.screen->view()->setFrame({{0, 0}, kWidth, kHeight});
        rig.screen->metalView()->setFrame(CGRectMake(0, 0, kWidth, kHeight));
        EXPECT_TRUE(rig.setUp());
        window->addSubview(rig.screen->view());
        driver.setWindow(window.get());
        settle();
    }
    ~SidebarScreen() { driver.setWindow(nullptr); }

    ZVCorvanViewController& screen() { return *rig.screen; }
    std::shared_ptr<ZVSidebar> sidebar() { return std::dynamic_pointer_cast<ZVSidebar>(screen().parts().sidebar); }
    // Animations and the later passes of the main queue run out; the views lay themselves out.
    void settle() {
        driver.advance(0.5);
        window->layoutIfNeeded();
    }
    // The height the toolbar and the shown strips leave.
    double spareHeight() {
        double h = kHeight - screen().visibleToolbarHeight();
        if (screen().topControllerVisible()) h -= screen().parts().controllerContainerTop->frame().height;
        if (screen().bottomControllerVisible()) h -= screen().parts().controllerContainerBottom->frame().height;
        return h;
    }
    void tap(const platform::ui::ViewNode& view) {
        const Rect b = view.bounds();
        const Point at = view.convertToWindow(Point{b.width / 2, b.height / 2});
        driver.tap({at});
        settle();
    }
};

}  // namespace

TEST(MainScreenSidebar, StandsBesideThePanelByDeviceTypeAndHand) {
    const struct {
        const char* name;
        ZVDeviceType type;
        bool leftHanded;
        double width;
    } cases[] = {
        {"desktop", ZVDeviceTypes::Mac, false, 56},
        {"desktop, left-handed", ZVDeviceTypes::Mac, true, 56},
        {"tablet", ZVDeviceTypes::iPad, false, 56},
        {"phone, left-handed", ZVDeviceTypes::iPhone12, true, 49},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SidebarScreen s(c.type);
        ZVCorvanViewController& screen = s.screen();
        if (c.leftHanded) screen.setLeftHanded(true);
        s.settle();
        std::shared_ptr<ZVSidebar> sidebar = s.sidebar();
        ASSERT_TRUE(sidebar);
        EXPECT_EQ(sidebar->superview(), screen.view().get());
        EXPECT_FALSE(sidebar->isHidden());
        const double toolbar = screen.visibleToolbarHeight();
        EXPECT_GT(toolbar, 0);
        EXPECT_EQ(sidebarBox(sidebar->frame()),
                  sidebarBox(Rect{{c.leftHanded ? 0 : s.kWidth - c.width, toolbar}, c.width, s.spareHeight()}));
        // The panel gives way on that side, the full height below the toolbar.
        EXPECT_EQ(screen.metalView()->customFrame(),
                  CGRectMake(c.leftHanded ? c.width : 0, toolbar, s.kWidth - c.width, s.kHeight - toolbar));
        // Under the toolbar, over the panel.
        const auto& views = screen.view()->subviews();
        auto index = [&](const platform::ui::ViewNode* v) {
            for (size_t i = 0; i < views.size(); ++i)
                if (views[i].get() == v) return static_cast<int>(i);
            return -1;
        };
        EXPECT_LT(index(sidebar.get()), index(screen.parts().toolbarView.get()));
        EXPECT_GT(index(sidebar.get()), index(screen.metalView()->hostView().get()));
    }
}

TEST(MainScreenSidebar, ItsHeightFollowsTheStripsAndSimplifiedOperationHidesIt) {
    SidebarScreen s;
    ZVCorvanViewController& screen = s.screen();
    std::shared_ptr<ZVSidebar> sidebar = s.sidebar();
    ASSERT_TRUE(sidebar);
    auto navigation = sidebar->navigation();
    ASSERT_TRUE(navigation);
    const double toolbar = screen.visibleToolbarHeight();
    const double topHeight = screen.parts().controllerContainerTop->frame().height;
    const double bottomHeight = screen.parts().controllerContainerBottom->frame().height;
    ASSERT_GT(topHeight, 0);
    ASSERT_GT(bottomHeight, 0);

    const struct {
        const char* name;
        void (*change)(ZVCorvanViewController&);
        bool top, bottom;
    } steps[] = {
        {"both strips", [](ZVCorvanViewController& v) { v.showControllerTop(false); }, true, true},
        {"bottom strip hidden", [](ZVCorvanViewController& v) { v.hideControllerBottom(); }, true, false},
        {"no strips", [](ZVCorvanViewController& v) { v.hideControllerTop(); }, false, false},
        {"bottom strip back", [](ZVCorvanViewController& v) { v.showControllerBottom(false); }, false, true},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        step.change(screen);
        s.settle();
        ASSERT_EQ(screen.topControllerVisible(), step.top);
        ASSERT_EQ(screen.bottomControllerVisible(), step.bottom);
        const double height = s.kHeight - toolbar - (step.top ? topHeight : 0) - (step.bottom ? bottomHeight : 0);
        EXPECT_EQ(sidebar->frame().height, height);
        // The navigator keeps 4 points under the button stack and stops at the presets button.
        const Rect stack = sidebar->ribbonButton()->frame(), presets = sidebar->presetsButton()->frame();
        EXPECT_EQ(navigation->frame().origin.y, stack.origin.y + stack.height + 4);
        EXPECT_EQ(navigation->frame().origin.y + navigation->frame().height, presets.origin.y);
        EXPECT_EQ(sidebar->undoButton()->frame().origin.y + sidebar->undoButton()->frame().height, height);
    }

    // The preview hides the sidebar; the full interface brings it back.
    screen.setSimplifiedOperation(true);
    EXPECT_TRUE(sidebar->isHidden());
    screen.setSimplifiedOperation(false);
    EXPECT_FALSE(sidebar->isHidden());
    screen.returnBackToSimplified();
    s.settle();
    EXPECT_TRUE(sidebar->isHidden());
    EXPECT_TRUE(screen.renderAsPreview());
}

// From the smallest desktop window up, with both strips asked for (a window too short for both
// keeps the keyboard alone): where the toolbar and the strips leave the stack too little height,
// the sidebar runs down beside the strips and they narrow to leave it room; nothing of the sidebar
// covers a strip, and every key stays inside the window.
TEST(MainScreenSidebar, InAShortWindowItRunsDownBesideTheStrips) {
    const struct {
        double width, height;
        bool beside;
    } windows[] = {{800, 460, true}, {800, 600, false}, {1024, 640, false}, {1280, 800, false}, {1920, 1080, false}};
    for (const auto& [width, height, beside] : windows) {
        SCOPED_TRACE(testing::Message() << width << "x" << height);
        MainScreenRig rig(CORVAN_BUILD_RESOURCES, height);
        platform::ui::TouchDriver driver;
        ZVDeviceFacts facts = ZVDevice::facts();
        facts.deviceType = ZVDeviceTypes::Mac;
        ZVDevice::setFacts(facts);
        ZVCorvanViewController& screen = *rig.screen;
        screen.view()->setFrame({{0, 0}, width, height});
        screen.metalView()->setFrame(CGRectMake(0, 0, width, height));
        ASSERT_TRUE(rig.setUp());
        screen.showControllerTop(false);
        screen.showControllerBottom(false);
        driver.advance(0.5);
        screen.view()->layoutIfNeeded();
        screen.redoSubviewsLayout();
        ASSERT_TRUE(screen.bottomControllerVisible());
        const double bottomStrip = screen.parts().controllerContainerBottom->frame().height;
        EXPECT_EQ(screen.topControllerVisible(),
                  ZVPanelFit::stripsFit(height, screen.visibleToolbarHeight(), screen.parts().controllerContainerTop->frame().height,
                                        bottomStrip));
        auto sidebar = std::dynamic_pointer_cast<ZVSidebar>(screen.parts().sidebar);
        ASSERT_TRUE(sidebar);
        const Rect bar = sidebar->frame();
        const double topStrip = screen.topControllerVisible() ? screen.parts().controllerContainerTop->frame().height : 0;
        const double room = height - screen.visibleToolbarHeight() - topStrip - bottomStrip;
        EXPECT_EQ(sidebar->besideStrips(), room < sidebar->stackHeight());
        EXPECT_EQ(sidebar->besideStrips(), beside);
        for (const auto& strip : {screen.parts().controllersTopView, screen.parts().controllersBottomView}) {
            ASSERT_TRUE(strip && strip->superview());
            if (strip->superview()->isHidden()) continue;
            const Rect c = strip->superview()->frame(), f = strip->frame();
            const Rect r{{c.origin.x + f.origin.x, c.origin.y + f.origin.y}, f.width, f.height};
            EXPECT_EQ(r.width, sidebar->besideStrips() ? width - bar.width : width);
            for (size_t b = 0; b < ZVSidebar::kButtonCount; ++b) {
                const auto& key = sidebar->button(static_cast<ZVSidebar::Button>(b));
                if (key->isHidden()) continue;
                const Rect k{{bar.origin.x + key->frame().origin.x, bar.origin.y + key->frame().origin.y}, key->frame().width,
                             key->frame().height};
                EXPECT_TRUE(k.maxX() <= r.minX() || r.maxX() <= k.minX() || k.maxY() <= r.minY() || r.maxY() <= k.minY())
                    << "key " << b << " covers a strip";
                EXPECT_LE(k.maxY(), height) << "key " << b;
            }
        }
    }
}

TEST(MainScreenSidebar, ButtonsReachTheScreensHandlers) {
    SidebarScreen s;
    ZVCorvanViewController& screen = s.screen();
    std::shared_ptr<ZVSidebar> sidebar = s.sidebar();
    ASSERT_TRUE(sidebar);
    Vizer& engine = *screen.engine();
    int undone = 0;

    // The desktop's toolbar has its own settings and previous keys: those two sidebar buttons
    // collapse, and are pressed by their actions here.
    const struct {
        const char* name;
        ZVSidebar::Button button;
        bool shown;
        std::function<void()> before;
        std::function<bool()> reached;
        std::function<void()> after;
    } cases[] = {
        {"keys", ZVSidebar::keys, true, {}, [&] { return engine.getControllerTypeBottom() == 1; }, {}},
        {"Plexa keys", ZVSidebar::plexa, true, {},
         [&] { return engine.getControllerTypeBottom() == 4 && screen.bottomControllerVisible(); }, {}},
        {"arpeggiator", ZVSidebar::arp, true, {},
         [&] { return engine.getControllerTypeTop() == 16 && screen.topControllerVisible(); }, {}},
        {"ribbon", ZVSidebar::ribbon, true, {},
         [&] { return engine.getControllerTypeTop() == 32 && screen.topControllerVisible(); }, {}},
        {"presets", ZVSidebar::presets, true, {}, [&] { return screen.presetsShown(); }, [&] { screen.hidePresets(); }},
        {"undo", ZVSidebar::undo, true,
         [&] { screen.mainUndoManager()->registerUndo(&undone, [&undone] { ++undone; }); }, [&] { return undone == 1; },
         {}},
        {"settings", ZVSidebar::settings, false, {}, [&] { return screen.settingsShown(); },
         [&] { screen.hideSettings(); }},
        {"previous", ZVSidebar::previous, false, {},
         [&] {
             auto library = std::dynamic_pointer_cast<SteppingLibrary>(screen.parts().presetsTable);
             return library && library->calls == std::vector<std::string>{"previous"};
         },
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto& button = sidebar->button(c.button);
        ASSERT_EQ(!button->isHidden(), c.shown);
        EXPECT_FALSE(c.reached());
        if (c.before) {
            c.before();
            // The undo history's change reaches the keys on the main queue, before a finger could.
            s.settle();
        }
        if (c.button == ZVSidebar::previous) screen.parts().presetsTable = std::make_shared<SteppingLibrary>();
        if (c.shown) {
            s.tap(*button);
        } else {
            button->sendActions(platform::ui::ControlEvent::touchUpInside);
            s.settle();
        }
        EXPECT_TRUE(c.reached());
        if (c.after) c.after();
        s.settle();
    }
}

TEST(MainScreenSidebar, TheUndoKeyGreysOutAndDoesNothingWhileThereIsNothingToUndo) {
    SidebarScreen s;
    ZVCorvanViewController& screen = s.screen();
    std::shared_ptr<ZVSidebar> sidebar = s.sidebar();
    ASSERT_TRUE(sidebar);
    const auto& button = sidebar->undoButton();
    int presses = 0, undone = 0;
    button->addTarget(platform::ui::ControlEvent::touchUpInside, [&](platform::ui::Control&) { ++presses; });
    // The brightest caption pixel of the key as the compositor draws it.
    auto captionInk = [&] {
        auto image = platform::ui::renderView(*button, 1.0);
        EXPECT_TRUE(image);
        int brightest = 0;
        if (image)
            for (size_t i = 0; i + 3 < image->pixels.size(); i += 4) brightest = std::max<int>(brightest, image->pixels[i]);
        return brightest;
    };

    // A fresh start: nothing to undo, the key is grey and a tap on it does nothing.
    ASSERT_FALSE(screen.mainUndoManager()->canUndo());
    EXPECT_FALSE(button->isEnabled());
    const int grey = captionInk();
    s.tap(*button);
    EXPECT_EQ(presses, 0);

    // Something to undo: the key lights and a tap undoes it.
    screen.mainUndoManager()->registerUndo(&undone, [&undone] { ++undone; });
    s.settle();
    EXPECT_TRUE(button->isEnabled());
    const int lit = captionInk();
    EXPECT_GT(lit, 200);
    EXPECT_LT(grey, lit / 2);
    s.tap(*button);
    EXPECT_EQ(presses, 1);
    EXPECT_EQ(undone, 1);
    // The history is empty again (the redo side holds it): grey once more.
    EXPECT_FALSE(button->isEnabled());
    EXPECT_EQ(captionInk(), grey);
}

TEST(MainScreenSidebar, TheNavigatorFollowsThePanelAndMovesIt) {
    SidebarScreen s;
    ZVCorvanViewController& screen = s.screen();
    std::shared_ptr<ZVSidebar> sidebar = s.sidebar();
    ASSERT_TRUE(sidebar);
    auto navigation = std::dynamic_pointer_cast<ZVNavigation>(sidebar->navigation());
    ASSERT_TRUE(navigation);
    ZVMetalView& metal = *screen.metalView();
    EXPECT_EQ(navigation->metalView().get(), static_cast<ZVMetalViewNavigationProtocol*>(&metal));

    // The on-screen part grows smaller as the panel zooms in, and moves as it glides.
    // Three times the width fit (the smallest zoom shows the whole panel, narrower than the view).
    metal.setZoomScale(ZVPanelFit::widthFitZoom(metal.bounds().size, metal.contentFullRect().size, metal.contentScaleFactor()) * 3);
    metal.setContentOffset(CGPoint{200, 300});
    const Rect before = navigation->focusedRect();
    const uint64_t redraws = navigation->displayRequests();
    screen.setPanVelocity(CGPoint{-20, -20});
    screen.applyPanVelocity();
    EXPECT_GT(navigation->displayRequests(), redraws);
    const Rect after = navigation->focusedRect();
    EXPECT_GT(after.origin.x, before.origin.x);
    EXPECT_GT(after.origin.y, before.origin.y);
    EXPECT_EQ(after.width, before.width);
    // The on-screen part at the panel's offset, in the navigator's scale.
    const CGPoint offset = metal.contentOffset();
    const CGSize shown = metal.contentRect().size;
    EXPECT_NEAR(after.origin.x, offset.x * after.width / shown.width, 1e-6);
    EXPECT_NEAR(after.origin.y, offset.y * after.height / shown.height, 1e-6);

    // A drag down the navigator moves the panel down its content.
    screen.resetAutomaticPanning();
    const Rect nav = navigation->frame();
    const Point from = navigation->convertToWindow(Point{nav.width / 2, nav.height / 3});
    const double y0 = metal.contentOffset().y;
    s.driver.drag(from, Point{from.x, from.y + 60}, 10, 0.3);
    s.settle();
    EXPECT_GT(metal.contentOffset().y, y0);
}

TEST(MainScreenSidebar, TheBatteryShowsInTheToolbarAndItsTimerEndsWithTheScreen) {
    std::weak_ptr<ZVBattery> weak;
    std::shared_ptr<platform::RepeatingTimer> timer;
    {
        SidebarScreen s(ZVDeviceTypes::iPad);
        auto battery = std::dynamic_pointer_cast<ZVBattery>(s.screen().parts().battery);
        ASSERT_TRUE(battery);
        EXPECT_EQ(battery->superview(), s.screen().parts().toolbarView.get());
        EXPECT_EQ(sidebarBox(battery->frame()), sidebarBox(Rect{{s.kWidth - 23.5 - 18, 31}, 18, 10}));
        EXPECT_GE(battery->shownIndex(), 0);
        EXPECT_TRUE(battery->image());
        // The tablet's screen with its sidebar and battery, to look at.
        auto image = platform::ui::renderView(*s.screen().view(), 1.0);
        ASSERT_TRUE(image);
        for (size_t k = 3; k < image->pixels.size(); k += 4) image->pixels[k] = 255;
        const std::string path = std::string(SIDEBAR_SNAPSHOT_DIR) + "/sidebar-tablet.png";
        EXPECT_TRUE(platform::gpu::writePNG(path, *image));
        std::printf("snapshot: %s\n", path.c_str());
        timer = battery->repeatingTimer();
        ASSERT_TRUE(timer);
        EXPECT_TRUE(timer->isValid());
        weak = battery;
    }
    EXPECT_TRUE(weak.expired());
    EXPECT_FALSE(timer->isValid());

    // None on the desktop.
    SidebarScreen desktop;
    auto battery = std::dynamic_pointer_cast<ZVBattery>(desktop.screen().parts().battery);
    ASSERT_TRUE(battery);
    EXPECT_EQ(battery->frame().width, 0);
    EXPECT_EQ(battery->frame().height, 0);
}
