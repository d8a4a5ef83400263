// SPDX-License-Identifier: GPL-3.0-or-later
// The main screen's own status views over the real engine: the silence warning icon (where it
// stands by hand, when the engine's silence shows and hides it), its dialog opened by a tap on the
// icon and closed by its close key, and the busy spinners following the shell's busy state.

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <memory>
#include <string>

#include "Graph.h"
#include "MainScreenRig.h"
#include "Vizer.h"
#include "ZVMetalView.h"
#include "ZVSilenceWarning.h"
#include "ZVToolbar.h"
#include "ZVToolbarButtons.h"
#include "foundation/MainQueue.h"
#include "gpu/Image.h"
#include "ui/canvas/Compositor.h"
#include "ui/gestures/TouchDriver.h"
#include "ui/views/ActivityIndicatorView.h"
#include "ui/views/Button.h"
#include "ui/views/LabelView.h"
#include "ui/views/Window.h"

extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

using platform::ui::Point;
using platform::ui::Rect;

namespace {

bool intersects(Rect a, Rect b) {
    return a.origin.x < b.origin.x + b.width && b.origin.x < a.origin.x + a.width && a.origin.y < b.origin.y + b.height &&
           b.origin.y < a.origin.y + a.height;
}

// The main screen, 1600 x 1000, set up (no display link running) in a window that takes the touch
// driver's touches, with the silence warning on a virtual clock.
struct StatusScreen {
    static constexpr double kWidth = 1600, kHeight = 1000;
    MainScreenRig rig;
    platform::ui::TouchDriver driver;
    std::shared_ptr<platform::ui::Window> window =
        std::make_shared<platform::ui::Window>(platform::ui::Size{kWidth, kHeight});
    double now = 100;

    StatusScreen() : rig(CORVAN_BUILD_RESOURCES, kHeight) {
        rig.screen->view()->setFrame({{0, 0}, kWidth, kHeight});
        rig.screen->metalView()->setFrame(CGRectMake(0, 0, kWidth, kHeight));
        EXPECT_TRUE(rig.setUp());
        rig.screen->setFeedbackClock([this] { return now; });
        window->addSubview(rig.screen->view());
        driver.setWindow(window.get());
        settle();
    }
    ~StatusScreen() { driver.setWindow(nullptr); }

    ZVCorvanViewController& screen() { return *rig.screen; }
    void settle() {
        driver.advance(0.5);
        platform::MainQueue::shared().runPending();
        window->layoutIfNeeded();
    }
    // One display frame of the silence warning with the engine in state w.
    void frame(SilenceWarning w) {
        rig.graph()->setSilenceWarning(w);
        screen().handleSilenceWarning();
        now += 1.0 / 60;
    }
    void tap(const platform::ui::ViewNode& view) {
        const Rect b = view.bounds();
        driver.tap({view.convertToWindow(Point{b.width / 2, b.height / 2})});
        settle();
    }
    bool shown(const std::shared_ptr<platform::ui::ViewNode>& v) { return !v->isHidden() && v->alpha() == 1.0; }
};

}  // namespace

TEST(MainScreenStatusViews, ExistHiddenAndStandBesideTheSidebarUnderTheToolbar) {
    for (bool leftHanded : {false, true}) {
        SCOPED_TRACE(leftHanded ? "left-handed" : "right-handed");
        StatusScreen s;
        ZVCorvanViewController& screen = s.screen();
        if (leftHanded) screen.setLeftHanded(true);
        s.settle();
        const auto& icon = screen.silenceWarningIcon();
        const auto& dialog = screen.silenceWarningDialog();
        ASSERT_TRUE(icon);
        ASSERT_TRUE(dialog);
        // The desktop's icon stands in the toolbar, the dialog on the screen.
        auto toolbar = std::dynamic_pointer_cast<ZVToolbar>(screen.parts().toolbarView);
        ASSERT_TRUE(toolbar);
        EXPECT_EQ(icon->superview(), toolbar.get());
        EXPECT_EQ(dialog->superview(), screen.view().get());
        EXPECT_TRUE(icon->isHidden());
        EXPECT_TRUE(dialog->isHidden());
        // Shown, the icon stands centred in the bar's free stretch after the tempo, clear of the
        // tempo area and the undo key, covering nothing of the panel.
        icon->setHidden(false);
        const Rect at = icon->frame(), slot = toolbar->statusSlot();
        EXPECT_NEAR(at.origin.x + at.width / 2, slot.origin.x + slot.width / 2, 1);
        EXPECT_NEAR(at.origin.y + at.height / 2, slot.origin.y + slot.height / 2, 1);
        EXPECT_EQ(at.width, 36);
        EXPECT_EQ(at.height, 32);
        EXPECT_FALSE(intersects(at, toolbar->views().bpmArea.lock()->frame()));
        EXPECT_FALSE(intersects(at, toolbar->views().undoButton.lock()->frame()));
        // The dialog over the panel, under the toolbar (and the overlays above it).
        const auto& views = screen.view()->subviews();
        auto index = [&](const platform::ui::ViewNode* v) {
            for (size_t i = 0; i < views.size(); ++i)
                if (views[i].get() == v) return static_cast<int>(i);
            return -1;
        };
        EXPECT_GT(index(dialog.get()), index(screen.metalView()->hostView().get()));
        EXPECT_LT(index(dialog.get()), index(screen.parts().toolbarView.get()));
        icon->setHidden(true);

        // The spinners: centred, hidden and still until used.
        for (const auto& spinner : {screen.parts().busyIndicator, screen.parts().metalPreparingBusyIndicator}) {
            ASSERT_TRUE(spinner);
            EXPECT_TRUE(spinner->isHidden());
            EXPECT_FALSE(spinner->isAnimating());
            const Rect f = spinner->frame();
            EXPECT_EQ(f.origin.x + f.width / 2, s.kWidth / 2);
            EXPECT_EQ(f.origin.y + f.height / 2, s.kHeight / 2);
        }
    }
}

TEST(MainScreenStatusViews, SilenceShowsTheIconWhoseTapOpensTheDialogUntilClosed) {
    StatusScreen s;
    ZVCorvanViewController& screen = s.screen();
    const auto icon = screen.silenceWarningIcon();
    const auto dialog = screen.silenceWarningDialog();
    ASSERT_TRUE(icon && dialog);

    // A one-frame flicker of silence shows nothing; silence over 0.02 s shows the icon.
    s.frame(SilenceWarning::Silent);
    s.frame(SilenceWarning::NoGate);
    EXPECT_TRUE(icon->isHidden());
    for (int i = 0; i < 3; ++i) s.frame(SilenceWarning::Silent);
    s.settle();
    EXPECT_TRUE(s.shown(icon));
    EXPECT_TRUE(dialog->isHidden());

    // A tap on the icon opens the dialog, centred on the screen.
    s.tap(*icon);
    EXPECT_TRUE(s.shown(dialog));
    const Rect d = dialog->frame();
    EXPECT_EQ(d.origin.x + d.width / 2, s.kWidth / 2);
    EXPECT_EQ(d.origin.y + d.height / 2, s.kHeight / 2);

    // The screen with the icon and the dialog, to look at.
    auto image = platform::ui::renderView(*screen.view(), 1.0);
    ASSERT_TRUE(image);
    for (size_t k = 3; k < image->pixels.size(); k += 4) image->pixels[k] = 255;
    const std::string path = std::string(STATUS_VIEWS_SNAPSHOT_DIR) + "/silence-warning.png";
    EXPECT_TRUE(platform::gpu::writePNG(path, *image));
    std::printf("snapshot: %s\n", path.c_str());

    // Its close key closes it.
    std::shared_ptr<platform::ui::Button> close;
    for (const auto& v : dialog->subviews())
        if (auto b = std::dynamic_pointer_cast<platform::ui::Button>(v)) close = b;
    ASSERT_TRUE(close);
    EXPECT_EQ(close->currentTitle(), std::optional<std::string>("Close"));
    s.tap(*close);
    EXPECT_TRUE(dialog->isHidden());

    // Sound takes the icon away at once.
    s.frame(SilenceWarning::Sounding);
    s.settle();
    EXPECT_TRUE(icon->isHidden());
}

// The dialog's words follow the kind of silence: an input that goes nowhere speaks of the input
// and the audio bridge, a held key unheard of keys and the amplifier.
TEST(MainScreenStatusViews, TheDialogSaysWhichSilenceItIs) {
    StatusScreen s;
    ZVCorvanViewController& screen = s.screen();
    const auto icon = screen.silenceWarningIcon();
    const auto dialog = screen.silenceWarningDialog();
    ASSERT_TRUE(icon && dialog);
    auto said = [&] {
        std::string words;
        for (const auto& v : dialog->subviews())
            if (auto label = std::dynamic_pointer_cast<platform::ui::LabelView>(v)) words += label->text() + "\n";
        return words;
    };
    struct Case {
        SilenceWarning kind;
        const char* title;
        const char* mentions;
    } cases[] = {{SilenceWarning::SilentInput, "Input, but no output", "AUDIO BRIDGE"},
                 {SilenceWarning::Silent, "No sound", "hold a key"}};
    for (const Case& c : cases) {
        for (int i = 0; i < 3; ++i) s.frame(c.kind);
        s.settle();
        ASSERT_TRUE(s.shown(icon));
        s.tap(*icon);
        ASSERT_TRUE(s.shown(dialog));
        EXPECT_EQ(said().rfind(std::string(c.title) + "\n", 0), 0u) << said();
        EXPECT_NE(said().find(c.mentions), std::string::npos) << said();
        screen.hideSilenceWarningDialog();
        s.frame(SilenceWarning::Sounding);
        s.settle();
    }
}

// However narrow the toolbar's free stretch, the icon keeps clear of what stands beside it: it
// shrinks, and where a legible triangle would not fit it takes no room.
TEST(MainScreenStatusViews, TheIconFitsTheToolbarsFreeStretch) {
    struct Case {
        double width, height;
        double iconWidth;  // 0: none
    } cases[] = {{200, 44, 36}, {44, 44, 36}, {30, 44, 22}, {26, 44, 18}, {25, 44, 0}, {0, 44, 0}, {200, 20, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height);
        const Rect slot{{300, 0}, c.width, c.height};
        const Rect at = silenceIconInSlot(slot);
        EXPECT_EQ(at.width, c.iconWidth);
        if (at.width == 0) continue;
        EXPECT_GE(at.origin.x, slot.origin.x);
        EXPECT_LE(at.origin.x + at.width, slot.origin.x + slot.width);
        EXPECT_GE(at.origin.y, slot.origin.y);
        EXPECT_LE(at.origin.y + at.height, slot.origin.y + slot.height);
        EXPECT_NEAR(at.height / at.width, 32.0 / 36.0, 0.06);
    }
}

TEST(MainScreenStatusViews, TheBusySpinnerFollowsTheBusyStateInPlaceOfTheBattery) {
    StatusScreen s;
    ZVCorvanViewController& screen = s.screen();
    const auto spinner = screen.parts().busyIndicator;
    const auto battery = screen.parts().battery;
    ASSERT_TRUE(spinner && battery);
    for (bool busy : {true, false, true, false}) {
        SCOPED_TRACE(busy);
        screen.busyIndicatorActive(busy);
        s.settle();
        EXPECT_EQ(spinner->isHidden(), !busy);
        EXPECT_EQ(spinner->isAnimating(), busy);
        EXPECT_EQ(battery->isHidden(), busy);
    }
}
