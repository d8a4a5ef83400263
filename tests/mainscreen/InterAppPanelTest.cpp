// SPDX-License-Identifier: GPL-3.0-or-later
// The main screen's inter-app panel over the real engine: hidden until a host connects, shown at
// x = 0 and then laid against its edge, folded and opened by its handle with the edge constraint's
// constant, mirrored by handedness in the layout pass, and the host icon's notification.
// The same real screen holds the settings overlay that follows a resized window.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "MainScreenRig.h"
#include "Vizer.h"
#include "ZVMetalView.h"
#include "foundation/MainQueue.h"
#include "gpu/Image.h"
#include "ui/gestures/TouchDriver.h"
#include "ui/views/Button.h"
#include "ui/views/Window.h"

extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

using platform::ui::Point;
using platform::ui::Rect;
using platform::ui::ViewNode;

namespace {

std::string text(Rect r) {
    return "{" + std::to_string(r.origin.x) + ", " + std::to_string(r.origin.y) + ", " + std::to_string(r.width) + " x " +
           std::to_string(r.height) + "}";
}
::testing::AssertionResult sameRect(Rect a, Rect b) {
    if (a.origin == b.origin && a.width == b.width && a.height == b.height) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << text(a) << " != " << text(b);
}

// The main screen, 1600 x 1000, set up in a window that takes the touch driver's touches.
struct PanelScreen {
    static constexpr double kWidth = 1600, kHeight = 1000;
    MainScreenRig rig;
    platform::ui::TouchDriver driver;
    std::shared_ptr<platform::ui::Window> window =
        std::make_shared<platform::ui::Window>(platform::ui::Size{kWidth, kHeight});

    explicit PanelScreen(bool leftHanded = false) : rig(CORVAN_BUILD_RESOURCES, kHeight) {
        rig.screen->view()->setFrame({{0, 0}, kWidth, kHeight});
        rig.screen->metalView()->setFrame(CGRectMake(0, 0, kWidth, kHeight));
        EXPECT_TRUE(rig.setUp());
        window->addSubview(rig.screen->view());
        driver.setWindow(window.get());
        if (leftHanded) screen().setLeftHanded(true);
        settle();
    }
    ~PanelScreen() { driver.setWindow(nullptr); }

    ZVCorvanViewController& screen() { return *rig.screen; }
    ViewNode& panel() { return *screen().parts().iAAPanel; }
    // The main queue, the animations and the run loop's layout pass.
    void settle() {
        driver.advance(0.5);
        platform::MainQueue::shared().runPending();
        screen().layoutViewIfNeeded();
        window->layoutIfNeeded();
    }
    void tap(const ViewNode& view) {
        const Rect b = view.bounds();
        driver.tap({view.convertToWindow(Point{b.width / 2, b.height / 2})});
        settle();
    }
    // The image the program hands over: any small picture.
    static platform::ui::Image icon() {
        platform::gpu::ImageRGBA pixels;
        pixels.width = pixels.height = 4;
        pixels.pixels.assign(4 * 4 * 4, 200);
        return *platform::ui::Image::make(pixels);
    }
};

}  // namespace

TEST(MainScreenInterAppPanel, HiddenUntilConnectedThenAgainstItsEdgeWithTheHostIcon) {
    for (bool leftHanded : {false, true}) {
        SCOPED_TRACE(leftHanded ? "left-handed" : "right-handed");
        PanelScreen s(leftHanded);
        ZVCorvanViewController& screen = s.screen();
        ASSERT_TRUE(screen.parts().iAAPanel && screen.iAAHostIconButton() && screen.iAATransportView());
        EXPECT_TRUE(s.panel().isHidden());

        // Shown at x = 0, its y, width and height kept; the run loop's layout pass then lays it
        // against the screen's edge, 3 points in.
        const Rect before = s.panel().frame();
        const platform::ui::Image image = PanelScreen::icon();
        screen.interAppConnected(image);
        EXPECT_FALSE(s.panel().isHidden());
        EXPECT_TRUE(sameRect(s.panel().frame(), Rect{{0, before.origin.y}, before.width, before.height}));
        EXPECT_EQ(screen.iAAHostIconButton()->image(), image);  // the same picture
        s.settle();
        const Rect f = s.panel().frame();
        EXPECT_EQ(f.origin.x, leftHanded ? s.kWidth - f.width - 3 : 3);
        // Below the panel's top edge, clear of the toolbar.
        EXPECT_GT(f.origin.y, screen.metalView()->customFrame().origin.y);

        screen.interAppDisconnected();
        EXPECT_TRUE(s.panel().isHidden());
        EXPECT_FALSE(screen.iAAHostIconButton()->image());
    }
}

TEST(MainScreenInterAppPanel, TheHandleFoldsToItsOwnWidthAndOpensAgainInBothHandednesses) {
    for (bool leftHanded : {false, true}) {
        SCOPED_TRACE(leftHanded ? "left-handed" : "right-handed");
        PanelScreen s(leftHanded);
        ZVCorvanViewController& screen = s.screen();
        screen.interAppConnected(PanelScreen::icon());
        s.settle();
        const auto& c = screen.interAppConstraints();
        const auto& edge = leftHanded ? c.iAAPanelTrailing : c.iAAPanelLeading;
        const auto& other = leftHanded ? c.iAAPanelLeading : c.iAAPanelTrailing;
        const double width = s.panel().frame().width, otherBefore = other->constant();
        ASSERT_EQ(edge->constant(), 3);

        // Folded: 26 - width, and 26 points of it (the handle) stay on screen.
        screen.toggleIAAPanel();
        EXPECT_EQ(edge->constant(), 26 - width);
        EXPECT_EQ(other->constant(), otherBefore);
        EXPECT_TRUE(s.panel().hasRunningAnimations());  // 0.1 s
        s.settle();
        Rect f = s.panel().frame();
        const double onScreen = leftHanded ? s.kWidth - f.origin.x : f.origin.x + f.width;
        EXPECT_EQ(onScreen, 26);
        // The handle is what stays.
        const Rect handle = screen.iAAHandleButton()->frame();
        EXPECT_EQ(leftHanded ? handle.origin.x : f.width - handle.origin.x - handle.width, 0);
        EXPECT_EQ(handle.width, 26);

        // A layout pass keeps it folded; a tap on the handle opens it again.
        screen.redoSubviewsLayout();
        EXPECT_TRUE(sameRect(s.panel().frame(), f));
        s.tap(*screen.iAAHandleButton());
        EXPECT_EQ(edge->constant(), 3);
        f = s.panel().frame();
        EXPECT_EQ(f.origin.x, leftHanded ? s.kWidth - f.width - 3 : 3);
        // Any constant other than 3 counts as folded: the next toggle opens.
        edge->setConstant(-40);
        screen.toggleIAAPanel();
        EXPECT_EQ(edge->constant(), 3);
    }
}

TEST(MainScreenInterAppPanel, TheLayoutPassMirrorsTheTenConstraintsAndThePiecesByHandedness) {
    PanelScreen s;
    ZVCorvanViewController& screen = s.screen();
    screen.interAppConnected(PanelScreen::icon());
    s.settle();
    const auto& c = screen.interAppConstraints();
    struct Pair {
        const char* name;
        std::shared_ptr<platform::ui::LayoutConstraint> rightHanded, leftHanded;
    } pairs[] = {
        {"panel", c.iAAPanelLeading, c.iAAPanelTrailing},
        {"host icon", c.iAAHostIconLeading, c.iAAHostIconTrailing},
        {"transport", c.iAATransportLeading, c.iAATransportTrailing},
        {"behind the host icon", c.iAABehindHostIconTrailing, c.iAABehindHostIconLeading},
        {"handle", c.iAAHandleTrailing, c.iAAHandleLeading},
    };
    auto piece = [&](const std::shared_ptr<ViewNode>& v) { return v->frame(); };
    std::vector<Rect> rightPieces;
    for (bool leftHanded : {false, true, false}) {
        SCOPED_TRACE(leftHanded ? "left-handed" : "right-handed");
        if (Vizer* v = screen.engine()) v->setLeftHanded(leftHanded);
        screen.redoSubviewsLayout();
        for (const Pair& p : pairs) {
            SCOPED_TRACE(p.name);
            EXPECT_EQ(p.rightHanded->isActive(), !leftHanded);
            EXPECT_EQ(p.leftHanded->isActive(), leftHanded);
        }
        s.panel().layoutIfNeeded();
        const double w = s.panel().frame().width;
        std::vector<Rect> pieces;
        for (const auto& v : s.panel().subviews()) pieces.push_back(piece(v));
        if (!leftHanded) {
            // [icon] [transport] [handle] from the left edge out.
            const Rect icon = screen.iAAHostIconButton()->frame(), transport = screen.iAATransportView()->frame(),
                       handle = screen.iAAHandleButton()->frame();
            EXPECT_LT(icon.origin.x, transport.origin.x);
            EXPECT_LT(transport.origin.x + transport.width, handle.origin.x);
            EXPECT_EQ(handle.origin.x + handle.width, w);
            if (rightPieces.empty()) {
                rightPieces = pieces;
            } else {
                ASSERT_EQ(pieces.size(), rightPieces.size());
                for (size_t i = 0; i < pieces.size(); ++i) EXPECT_TRUE(sameRect(pieces[i], rightPieces[i])) << i;  // back where they were
            }
        } else {
            // Each piece is the mirror image of its right-handed self.
            ASSERT_EQ(pieces.size(), rightPieces.size());
            for (size_t i = 0; i < pieces.size(); ++i) {
                EXPECT_EQ(pieces[i].origin.x, w - rightPieces[i].origin.x - rightPieces[i].width) << i;
                EXPECT_EQ(pieces[i].origin.y, rightPieces[i].origin.y) << i;
                EXPECT_EQ(pieces[i].width, rightPieces[i].width) << i;
            }
        }
    }
}

TEST(MainScreenInterAppPanel, SwitchingHandednessKeepsAFoldedPanelFoldedAtTheOtherEdge) {
    PanelScreen s;
    ZVCorvanViewController& screen = s.screen();
    screen.interAppConnected(PanelScreen::icon());
    s.settle();
    screen.toggleIAAPanel();
    s.settle();
    const double width = s.panel().frame().width;
    screen.setLeftHanded(true);
    s.settle();
    EXPECT_EQ(screen.interAppConstraints().iAAPanelTrailing->constant(), 26 - width);
    EXPECT_EQ(s.panel().frame().origin.x, s.kWidth - 26);
    screen.toggleIAAPanel();
    s.settle();
    screen.setLeftHanded(false);
    s.settle();
    EXPECT_EQ(screen.interAppConstraints().iAAPanelLeading->constant(), 3);
    EXPECT_EQ(s.panel().frame().origin.x, 3);
}

TEST(MainScreenInterAppPanel, TheHostIconPostsGotoHostAndTheTransportViewFillsItsArea) {
    PanelScreen s;
    ZVCorvanViewController& screen = s.screen();
    screen.interAppConnected(PanelScreen::icon());
    auto transport = std::make_shared<ViewNode>(Rect{{5, 5}, 10, 10});
    screen.setupInterAppTransportView(transport);
    s.settle();
    EXPECT_EQ(transport->superview(), screen.iAATransportView().get());
    EXPECT_TRUE(sameRect(transport->frame(), screen.iAATransportView()->bounds()));

    std::vector<bool> objects;  // whether each posting carried an object
    const auto token = screen.notificationCenter()->addObserver(
        "ZV:GotoIAAHost", [&](const platform::Notification& note) {
            objects.push_back(!std::holds_alternative<std::monostate>(note.object));
        });
    EXPECT_STREQ(ZVGotoIAAHostNotification, "ZV:GotoIAAHost");
    s.tap(*screen.iAAHostIconButton());
    screen.hostIconPressed();
    screen.notificationCenter()->removeObserver(token);
    EXPECT_EQ(objects, (std::vector<bool>{false, false}));
    // The transport notice does nothing to the panel.
    const Rect f = s.panel().frame();
    screen.interAppTransportChanged();
    EXPECT_TRUE(sameRect(s.panel().frame(), f));
    EXPECT_FALSE(s.panel().isHidden());
}

// A window resized while the settings overlay is open: the screen's layout pass lays the overlay
// out again at the new width and height, as it is laid out when it opens.
TEST(MainScreenSettingsOverlay, FollowsAWindowResizedWhileItIsOpen) {
    PanelScreen s;
    ZVCorvanViewController& screen = s.screen();
    screen.showSettings();
    s.settle();
    const std::shared_ptr<ViewNode> settings = screen.parts().settingsContainer;
    ASSERT_TRUE(settings);
    ASSERT_FALSE(settings->isHidden());
    EXPECT_EQ(settings->frame().width, PanelScreen::kWidth);

    struct Case {
        double width, height;
    };
    for (const Case c : {Case{1200, 700}, Case{1900, 1060}, Case{800, 600}}) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
        s.window->setFrame({{0, 0}, c.width, c.height});
        screen.view()->setFrame({{0, 0}, c.width, c.height});
        screen.metalView()->setFrame(CGRectMake(0, 0, c.width, c.height));
        s.settle();
        const Rect followed = settings->frame();
        EXPECT_EQ(followed.width, c.width);
        EXPECT_LE(followed.origin.y + followed.height, c.height);
        // Laid out afresh at this size, it stands where it followed to.
        settings->setNeedsLayout();
        s.settle();
        EXPECT_TRUE(sameRect(settings->frame(), followed));
    }
}
