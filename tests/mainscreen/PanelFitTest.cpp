// SPDX-License-Identifier: GPL-3.0-or-later
// The modular panel in desktop windows of many shapes, as the program and the plug-in's panel lay
// it out over the real engine and the generated panel: the smallest zoom shows all of it (held to
// the width in a tall window, to the height in a wide one), the zoom keys and the overview reach
// it, the first zoom is one whose labels read, and a short window keeps half its height for the
// panel, with the strips made shorter or folded away.

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <string>

#include "MainScreenRig.h"
#include "Vizer.h"
#include "ZVCorvanViewController.h"
#include "ZVDevice.h"
#include "ZVMetalView.h"
#include "ZVPanelFit.h"
#include "ZVToolbar.h"
#include "foundation/MainQueue.h"
#include "foundation/UserDefaults.h"
#include "ui/gestures/TouchDriver.h"
#include "ui/views/ViewNode.h"

// Fontconfig keeps its caches for the life of the process; in a sanitizer build they are not
// this test's leaks.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

namespace {

constexpr unsigned kKeys = 1, kArpeggiator = 16, kRibbon = 32;

struct Window {
    double width, height, scale;
    bool plugin;
};

std::string describe(const Window& w) {
    return std::to_string(static_cast<int>(w.width)) + "x" + std::to_string(static_cast<int>(w.height)) + " at " +
           std::to_string(w.scale) + (w.plugin ? " in the plug-in" : " standalone");
}

// The main screen in a window of that shape as a first start leaves it (the keyboard strip shown,
// no other); the plug-in's panel leaves its small preview for the full panel, as a large host
// window makes it. Animations run on the touch driver's clock.
struct FittedScreen {
    explicit FittedScreen(const Window& w) : rig(CORVAN_BUILD_RESOURCES, w.height, w.width, w.scale) {
        ZVDevice::setOperatesAsPlugin(w.plugin);
        // A plug-in finds its presets and settings in the shared documents.
        if (w.plugin)
            for (const char* folder : {"shared/presets", "shared/app"}) std::filesystem::create_directories(rig.dataFolder() / folder);
        auto defaults = platform::UserDefaults::standardUserDefaults();
        defaults->setBool(true, PREF_CONTROLLER_TOP_HIDDEN);
        defaults->setBool(false, PREF_CONTROLLER_BOTTOM_HIDDEN);
    }
    ~FittedScreen() { ZVDevice::setOperatesAsPlugin(false); }

    bool start() {
        if (!rig.setUp()) return false;
        ZVCorvanViewController& s = *rig.screen;
        if (ZVDevice::operatesAsPlugin()) {
            s.setSimplifiedOperation(false);
            s.setRenderAsPreview(false);
        }
        if (!s.bottomControllerVisible()) s.toggleControllerWithType(kKeys);
        settle();
        return s.bottomControllerVisible() && !s.topControllerVisible();
    }
    // Past every running animation and what it queued, then a layout pass of the screen.
    void settle() {
        for (int i = 0; i < 3; ++i) {
            driver.advance(0.2);
            for (int k = 0; k < 20; ++k) platform::MainQueue::shared().runPending();
        }
        rig.screen->redoSubviewsLayout();
    }
    ZVMetalView& metal() { return *rig.screen->metalView(); }
    // The panel's band: below the toolbar, above the shown strips (points).
    double bandHeight() { return metal().bounds().size.height + metal().contentOffsetMargin().y; }
    static double stripHeight(const std::shared_ptr<platform::ui::ViewNode>& container) {
        return container && !container->isHidden() ? container->frame().height : 0;
    }

    platform::ui::TouchDriver driver;
    MainScreenRig rig;
};

// In content pixels: what the view shows of the panel, the panel being (0, 0, 4247, 9319).
CGRect shownPixels(ZVMetalView& metal) {
    const CGRect r = metal.contentRect();
    const double s = metal.contentScaleFactor();
    return CGRectMake(r.origin.x * s, r.origin.y * s, r.size.width * s, r.size.height * s);
}

void expectWholePanelShown(ZVMetalView& metal, const char* how) {
    SCOPED_TRACE(how);
    const CGRect full = metal.contentFullRect();
    const CGRect shown = shownPixels(metal);
    EXPECT_LE(shown.origin.x, full.origin.x + 1e-6);
    EXPECT_LE(shown.origin.y, full.origin.y + 1e-6);
    EXPECT_GE(shown.origin.x + shown.size.width, full.size.width - 1e-6);
    EXPECT_GE(shown.origin.y + shown.size.height, full.size.height - 1e-6);
    // Fitted, not lost in the window: one of the two sides fills the band.
    EXPECT_TRUE(std::abs(shown.size.width - full.size.width) < 1e-6 || std::abs(shown.size.height - full.size.height) < 1e-6)
        << shown.size.width << " x " << shown.size.height;
    // Narrower than the window, it stands in the middle; it hangs from the top.
    EXPECT_NEAR(shown.origin.x + shown.size.width / 2, full.size.width / 2, 1e-6);
    EXPECT_EQ(shown.origin.y, 0);
}

const Window kWindows[] = {
    {1920, 1080, 1, false},  // wide: the height holds the panel
    {1280, 800, 1, false},
    {800, 600, 1, false},
    {3840, 2160, 2, false},  // the same points drawn twice as fine
    {700, 2400, 1, false},   // tall: the width holds it
    {1400, 900, 1, true},    // the plug-in's panel in a host's windows
    {800, 1800, 1, true},
};

}  // namespace

TEST(PanelFit, TheSmallestZoomShowsTheWholePanelInEveryWindow) {
    for (const Window& w : kWindows) {
        SCOPED_TRACE(describe(w));
        FittedScreen f(w);
        ASSERT_TRUE(f.start());
        ZVMetalView& metal = f.metal();
        const double s = metal.contentScaleFactor();
        const CGSize panel = metal.contentFullRect().size;
        const bool heightHolds = panel.height / f.bandHeight() > panel.width / metal.bounds().size.width;
        EXPECT_DOUBLE_EQ(metal.minimumZoomScale(), heightHolds ? s * f.bandHeight() / panel.height
                                                               : s * metal.bounds().size.width / panel.width);

        metal.setZoomScale(metal.minimumZoomScale());
        metal.setContentOffset({5000, 5000});
        expectWholePanelShown(metal, "zoomed out all the way");

        // Hiding the strip gives the band more room: the panel zoomed out all the way stays whole
        // in it, and so when the strip comes back.
        f.rig.screen->setBottomControllerVisible(false);
        EXPECT_DOUBLE_EQ(f.bandHeight(), metal.bounds().size.height);
        expectWholePanelShown(metal, "without the strip");
        f.rig.screen->setBottomControllerVisible(true);
        EXPECT_LT(f.bandHeight(), metal.bounds().size.height);
        expectWholePanelShown(metal, "with the strip back");
    }
}

TEST(PanelFit, TheZoomKeysReachTheWholePanelAndAModuleZoomsBackToWhereLabelsRead) {
    FittedScreen f({1280, 800, 1, false});
    ASSERT_TRUE(f.start());
    ZVCorvanViewController& s = *f.rig.screen;
    ZVMetalView& metal = f.metal();

    s.keyPressFullZoomOut();
    expectWholePanelShown(metal, "full zoom out");
    s.keyPressFullZoomIn();
    EXPECT_EQ(metal.zoomScale(), metal.maximumZoomScale());
    // Zoom out a step at a time: it ends at the whole panel, not short of it.
    for (int i = 0; i < 40; ++i) s.keyPressZoomOut();
    EXPECT_EQ(metal.zoomScale(), metal.minimumZoomScale());
    expectWholePanelShown(metal, "zoom out step by step");

    // A module zoomed onto and back: back to the readable zoom, not to the tiny whole panel.
    s.keyPressFullZoomIn();
    std::shared_ptr<ZVWidget> module = s.knobArray().front()->superwidget();
    ASSERT_TRUE(module);
    s.zoomModule(*module);
    const double onModule = metal.zoomScale();
    s.zoomModule(*module);
    EXPECT_LT(metal.zoomScale(), onModule);
    EXPECT_GE(metal.zoomScale() / metal.contentScaleFactor() * ZVPanelFit::kLabelHeight, ZVPanelFit::kReadableLabelPoints);

    // The tutorial's overview is the readable one too.
    s.setZoomScaleMinimum();
    EXPECT_DOUBLE_EQ(metal.zoomScale(), ZVPanelFit::startingZoom(metal));
    EXPECT_GT(metal.zoomScale(), metal.minimumZoomScale());
}

TEST(PanelFit, AFirstStartBeginsWhereTheLabelsRead) {
    struct Case {
        Window window;
        bool widthFit;  // the width fit already reads
    } cases[] = {
        {{1920, 1080, 1, false}, true},
        {{3840, 2160, 2, false}, true},
        {{800, 600, 1, false}, false},
        {{1400, 900, 1, true}, true},
        {{900, 700, 1, true}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(describe(c.window));
        FittedScreen f(c.window);
        ASSERT_TRUE(f.start());
        ZVMetalView& metal = f.metal();
        const double s = metal.contentScaleFactor();
        const double labelPoints = metal.zoomScale() / s * ZVPanelFit::kLabelHeight;
        EXPECT_GE(labelPoints, ZVPanelFit::kReadableLabelPoints - 1e-9);
        EXPECT_GT(metal.zoomScale(), metal.minimumZoomScale());
        const double widthFit = s * metal.bounds().size.width / metal.contentFullRect().size.width;
        if (c.widthFit)
            EXPECT_DOUBLE_EQ(metal.zoomScale(), widthFit);
        else
            EXPECT_NEAR(labelPoints, ZVPanelFit::kReadableLabelPoints, 1e-9);
    }
}

TEST(PanelFit, AShortWindowKeepsHalfItsHeightForThePanel) {
    struct Case {
        Window window;
        unsigned top;       // the strip shown above the keyboard (0: none)
        bool compactKeys;   // the keyboard shows compact
        bool keysFolded;    // the keyboard folds away for the top strip
    } cases[] = {
        {{800, 600, 1, false}, 0, true, false},
        {{800, 600, 1, false}, kArpeggiator, true, true},
        {{800, 600, 1, false}, kRibbon, true, true},
        {{1280, 800, 1, false}, 0, false, false},
        {{1280, 800, 1, false}, kArpeggiator, false, true},
        {{1920, 1080, 1, false}, kArpeggiator, false, false},
        {{1400, 700, 1, true}, kArpeggiator, false, true},
        {{1400, 640, 1, true}, 0, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(describe(c.window) + " with strip " + std::to_string(c.top));
        FittedScreen f(c.window);
        ASSERT_TRUE(f.start());
        ZVCorvanViewController& s = *f.rig.screen;
        const auto& parts = s.parts();
        ASSERT_TRUE(parts.controllersBottom && parts.controllersTop);
        if (c.top) s.toggleControllerWithType(c.top);
        f.settle();

        EXPECT_EQ(s.bottomControllerVisible(), !c.keysFolded);
        EXPECT_EQ(s.topControllerVisible(), c.top != 0);
        const uint32_t keys = parts.controllersBottom->type();
        EXPECT_EQ(keys == 1 || keys == 4, c.compactKeys) << "keyboard type " << keys;

        const double window = c.window.height;
        EXPECT_GE(f.bandHeight(), window / 2) << "strips " << f.stripHeight(parts.controllerContainerTop) << " + "
                                              << f.stripHeight(parts.controllerContainerBottom);
        // The band is what the strips leave.
        EXPECT_DOUBLE_EQ(f.bandHeight(), window - ZVToolbar::toolbarHeight(ZVDevice::type(), true) -
                                             f.stripHeight(parts.controllerContainerTop) -
                                             f.stripHeight(parts.controllerContainerBottom));
        EXPECT_GE(f.metal().zoomScale() / f.metal().contentScaleFactor() * ZVPanelFit::kLabelHeight,
                  ZVPanelFit::kReadableLabelPoints - 1e-9);
    }
}

// A later start comes back where the panel was left: the stored zoom and scroll position, not the
// whole panel (the view's initial zoom must not pass for "zoomed all the way out").
TEST(PanelFit, ALaterStartComesBackWhereThePanelWasLeft) {
    for (const Window& w : {Window{1280, 800, 1, false}, Window{1920, 1080, 2, false}}) {
        SCOPED_TRACE(describe(w));
        FittedScreen f(w);
        auto defaults = platform::UserDefaults::standardUserDefaults();
        defaults->setDouble(0.3, PREF_MODULAR_ZOOMSCALE);
        defaults->setObject(platform::PlistValue(std::string("{0, 1500}")), PREF_MODULAR_CONTENTOFFSET);
        ASSERT_TRUE(f.start());
        EXPECT_NEAR(f.metal().zoomScale(), 0.3 * w.scale, 1e-9);
        EXPECT_NEAR(f.metal().contentOffset().y, 1500, 1e-6);
    }
}
