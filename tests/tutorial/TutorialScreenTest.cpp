// SPDX-License-Identifier: GPL-3.0-or-later
// The tutorial on the real main screen: the factory tutorial loaded from the manual's entry is
// offered, started, stepped through and closed; a written description drives the panel's shading;
// snapshots of the begin panel and of a running step are written beside the suite.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "MainScreenRig.h"
#include "ScreenNotifications.h"
#include "Vizer.h"
#include "ZVCloseButton.h"
#include "ZVDevice.h"
#include "ZVFixedColorWidget.h"
#include "ZVImageWidget.h"
#include "ZVMetalView.h"
#include "ZVPanelFit.h"
#include "ZVToolbarButtons.h"
#include "ZVTutorialDescription.h"
#include "ZVTutorialStepsView.h"
#include "foundation/MainQueue.h"
#include "gpu/Image.h"
#include "ui/canvas/Compositor.h"
#include "ui/keys/KeyCommand.h"
#include "ui/views/Button.h"
#include "ui/views/LabelView.h"

namespace {

struct TutorialScreen {
    TutorialScreen() : rig(CORVAN_BUILD_RESOURCES, 1000) {
        rig.screen->view()->setFrame({{0, 0}, 1600, 1000});
        rig.screen->metalView()->setFrame(CGRectMake(0, 0, 1600, 1000));
    }
    std::shared_ptr<ZVTutorialStepsView> panel() const {
        return std::dynamic_pointer_cast<ZVTutorialStepsView>(rig.screen->parts().tutorialSteps);
    }
    // The queued work and the fades that are due; the strips' display links never let the queue
    // idle, so the queue runs a bounded number of passes.
    void pass(double seconds = 0) {
        if (seconds > 0) std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
        for (int i = 0; i < 20; ++i) platform::MainQueue::shared().runPending();
    }
    void snapshot(const char* file) {
        ZVCorvanViewController& screen = *rig.screen;
        screen.view()->layoutIfNeeded();
        screen.renderloop();
        auto image = platform::ui::renderView(*screen.view(), 1.0);
        ASSERT_TRUE(image);
        for (size_t k = 3; k < image->pixels.size(); k += 4) image->pixels[k] = 255;
        EXPECT_TRUE(platform::gpu::writePNG(std::string(TUTORIAL_SNAPSHOT_DIR) + "/" + file, *image));
    }
    MainScreenRig rig;
};

void press(const std::weak_ptr<platform::ui::Button>& button) {
    auto b = button.lock();
    ASSERT_TRUE(b);
    b->sendActions(platform::ui::ControlEvent::touchUpInside);
}

}  // namespace

TEST(TutorialScreenTest, TheFactoryTutorialIsOfferedStartedSteppedAndClosed) {
    TutorialScreen s;
    ASSERT_TRUE(s.rig.start());
    ZVCorvanViewController& screen = *s.rig.screen;
    std::shared_ptr<ZVTutorialStepsView> panel = s.panel();
    ASSERT_TRUE(panel);
    EXPECT_EQ(panel->superview(), screen.view().get());
    EXPECT_TRUE(panel->isHidden());
    EXPECT_FALSE(screen.isPresetTutorial());

    // The manual's entry loads the first factory tutorial.
    screen.notificationCenter()->post(ZVOpenTutorialPresetsNotification);
    s.pass(0.3);
    ASSERT_EQ(screen.engine()->getCurrentPresetName(), "SIGNAL FLOW PART 1");
    EXPECT_TRUE(screen.isPresetTutorial());
    auto begin = panel->beginTutorialPanel();
    ASSERT_TRUE(begin);
    EXPECT_FALSE(begin->isHidden());
    EXPECT_EQ(panel->outlets().beginTutorialTitle.lock()->text(), "SIGNAL FLOW PART 1");
    const auto description = ZVTutorialParseDescription(screen.engine()->getCurrentDescription());
    ASSERT_TRUE(description);
    ASSERT_EQ(panel->steps().size(), description->steps.size());
    s.snapshot("tutorial-begin-1600x1000.png");

    press(panel->outlets().startButton);
    s.pass(0.3);
    EXPECT_FALSE(panel->isHidden());
    EXPECT_TRUE(begin->isHidden());
    EXPECT_TRUE(screen.transparentWires());
    EXPECT_EQ(panel->frame().height, screen.visibleToolbarHeight());
    // Zoomed out as far as the panel's labels still read (further out the whole panel shows).
    EXPECT_DOUBLE_EQ(screen.metalView()->zoomScale(), ZVPanelFit::startingZoom(*screen.metalView()));
    EXPECT_GT(screen.metalView()->zoomScale(), screen.metalView()->minimumZoomScale());
    // Every step shows its text and puts its areas on the panel's two widgets.
    auto focus = screen.tutorialFocusWidget();
    auto highlight = screen.tutorialHighlightWidget();
    ASSERT_TRUE(focus && highlight);
    for (size_t i = 0; i < panel->steps().size(); ++i) {
        SCOPED_TRACE(i);
        const StepDetails& step = *panel->steps()[i];
        EXPECT_EQ(panel->currentStep(), static_cast<int32_t>(i));
        EXPECT_EQ(panel->outlets().textPanel.lock()->text(), description->steps[i].text);
        EXPECT_EQ(focus->focusAreas(), step.focusAreas());
        EXPECT_EQ(highlight->highlightAreas().size(), step.highlightAreas().size());
        // The panel has scrolled to the step: its sections in view (some taller than the view at
        // its smallest zoom) and a control it points at with its arrows.
        const double r = ZVDevice::renderScale();
        const CGRect view = screen.metalView()->contentRect();
        auto overlap = [](double from, double length, double viewFrom, double viewLength) {
            return std::min(from + length, viewFrom + viewLength) - std::max(from, viewFrom);
        };
        for (const CGRect& a : step.focusAreas()) {
            EXPECT_GT(overlap(a.origin.x / r, a.size.width / r, view.origin.x, view.size.width), 0);
            EXPECT_GT(overlap(a.origin.y / r, a.size.height / r, view.origin.y, view.size.height), 0)
                << a.origin.y / r << " + " << a.size.height / r << " in " << view.origin.y << " + " << view.size.height;
        }
        int controlsInView = 0;
        for (const auto& area : step.highlightAreas()) {
            const CGRect a = area->frame();
            controlsInView += overlap(a.origin.x / r, a.size.width / r, view.origin.x, view.size.width) >= a.size.width / r &&
                              overlap(a.origin.y / r, a.size.height / r, view.origin.y, view.size.height) >= a.size.height / r;
        }
        if (!step.highlightAreas().empty()) {
            EXPECT_GT(controlsInView, 0);
        }
        screen.renderloop();
        press(std::static_pointer_cast<platform::ui::Button>(panel->outlets().nextButton.lock()));
    }
    EXPECT_EQ(panel->currentStep(), static_cast<int32_t>(panel->steps().size()) - 1);

    press(std::static_pointer_cast<platform::ui::Button>(panel->outlets().closeButton.lock()));
    s.pass(0.3);
    EXPECT_FALSE(screen.transparentWires());
    EXPECT_TRUE(panel->isHidden());
    EXPECT_TRUE(focus->focusAreas().empty());
    EXPECT_TRUE(focus->isHidden());
    EXPECT_TRUE(highlight->isHidden());
    screen.renderloop();
    EXPECT_TRUE(panel->focusHints().empty());
}

TEST(TutorialScreenTest, AWrittenTutorialShadesThePanelAndPointsAtSectionsOutOfView) {
    TutorialScreen s;
    ASSERT_TRUE(s.rig.start());
    ZVCorvanViewController& screen = *s.rig.screen;
    std::shared_ptr<ZVTutorialStepsView> panel = s.panel();
    ASSERT_TRUE(panel);
    // Without the keyboard the panel's view reaches the window's bottom edge.
    screen.setBottomControllerVisible(false);
    screen.redoSubviewsLayout();
    screen.loadPreset("SIGNAL FLOW PART 1", "TUTORIAL");
    s.pass(0.3);
    // The description writer's path: set-up runs after every write.
    screen.writeDescription("TUTORIAL/SIGNAL FLOW PART 1.crvp",
                            "TUTORIAL PRESET: Where the sound starts.\n"
                            "vco0, bank0:: The oscillator makes the tone; the filter bank beside it can colour it. "
                            "Everything else is shaded while you look at these two.\n"
                            "vcf0, vca0:: The low-pass filter and the amplifier lie further down: the glow at the edge shows the way.\n"
                            "nothing-here:: A key that names nothing marks nothing.");
    s.pass(0.3);
    ASSERT_EQ(panel->steps().size(), 3u);
    EXPECT_EQ(panel->outlets().beginTutorialText.lock()->text(), "Where the sound starts.");
    ASSERT_TRUE(screen.modularWidget());
    const CGRect filter = screen.findFocusArea("vcf0");
    ASSERT_FALSE(CGRectIsEmpty(filter));
    EXPECT_EQ(panel->steps()[1]->focusAreas(), (std::vector<CGRect>{filter, screen.findFocusArea("vca0")}));
    EXPECT_TRUE(panel->steps()[2]->focusAreas().empty());

    press(panel->outlets().startButton);
    s.pass(0.3);
    EXPECT_EQ(screen.tutorialFocusWidget()->focusAreas().size(), 2u);
    EXPECT_FALSE(screen.tutorialFocusWidget()->isHidden());
    // A control the step names gets arrows (through the control table once it names this knob).
    auto semi = screen.modularWidget()->widgetWithPath("vco0.vco0_semi_k", true);
    ASSERT_TRUE(semi);
    screen.tutorialHighlightWidget()->addHighlightArea(std::make_shared<ZVHighlightArea>(semi->focusFrame(), semi->focusRotated()));
    screen.renderloop();
    s.snapshot("tutorial-step-1600x1000.png");

    // Sections the user has scrolled away from get a hint at the edge toward them.
    panel->nextStep();
    screen.resetContentOffset();
    ZVMetalView& metal = *screen.metalView();
    screen.renderloop();
    ASSERT_EQ(panel->focusHints().size(), 2u);
    const CGRect view = metal.contentRect();
    for (const auto& hint : panel->focusHints()) {
        if (hint->isHidden()) continue;
        EXPECT_EQ(hint->superwidget(), screen.modularWidget());
        // The hint's centre lies just outside the view.
        const CGRect f = hint->frame();
        const CGPoint c{f.origin.x + f.size.width / 2, f.origin.y + f.size.height / 2};
        EXPECT_FALSE(CGRectContainsPoint(view, c));
    }
    s.snapshot("tutorial-step-hint-1600x1000.png");
    // In view at zoom 1, the filter needs no hint; far away, both sections get one.
    metal.setZoomScale(1.0);
    metal.setContentOffset(filter.origin);
    screen.renderloop();
    int shown = 0;
    for (const auto& hint : panel->focusHints()) shown += !hint->isHidden();
    EXPECT_LE(shown, 1);
    metal.setContentOffset(CGPoint{3000, 7000});
    screen.renderloop();
    for (const auto& hint : panel->focusHints()) EXPECT_FALSE(hint->isHidden());

    // Set-up again while it runs: offered anew, the cables opaque again.
    screen.writeDescription("TUTORIAL/SIGNAL FLOW PART 1.crvp", "TUTORIAL PRESET\nvcf0:: Again.");
    s.pass(0.3);
    EXPECT_FALSE(screen.transparentWires());
    EXPECT_TRUE(panel->isHidden());
    EXPECT_FALSE(panel->beginTutorialPanel()->isHidden());
}

TEST(TutorialScreenTest, InsideAPluginHostANoticeStandsInForTheTutorial) {
    TutorialScreen s;
    ASSERT_TRUE(s.rig.start());
    ZVCorvanViewController& screen = *s.rig.screen;
    auto notice = screen.parts().tutorialStandalone;
    ASSERT_TRUE(notice);
    EXPECT_TRUE(notice->isHidden());
    ZVDevice::setOperatesAsPlugin(true);
    screen.loadPreset("SIGNAL FLOW PART 1", "TUTORIAL");
    s.pass(0.3);
    ZVDevice::setOperatesAsPlugin(false);
    EXPECT_FALSE(notice->isHidden());
    EXPECT_TRUE(s.panel()->beginTutorialPanel()->isHidden());
    screen.tutorialStandalonePressed();
    EXPECT_TRUE(notice->isHidden());
}

TEST(TutorialScreenTest, AnotherPresetPutsAwayTheCardAndTheTourOfTheLast) {
    TutorialScreen s;
    ASSERT_TRUE(s.rig.start());
    ZVCorvanViewController& screen = *s.rig.screen;
    std::shared_ptr<ZVTutorialStepsView> panel = s.panel();
    ASSERT_TRUE(panel);
    auto begin = panel->beginTutorialPanel();

    // Escape closes the card, as its cross does.
    screen.loadPreset("SIGNAL FLOW PART 2", "TUTORIAL");
    s.pass(0.3);
    ASSERT_FALSE(begin->isHidden());
    bool escaped = false;
    for (const platform::ui::KeyCommand& command : screen.keyCommands())
        if (command.matches(platform::ui::Key::forInput(platform::ui::kKeyInputEscape))) {
            command.perform();
            escaped = true;
            break;
        }
    EXPECT_TRUE(escaped);
    s.pass(0.3);
    EXPECT_TRUE(begin->isHidden());

    // Offered, then another preset: the card goes at once, and a start afterwards tours nothing.
    screen.loadPreset("ANALOG BASS", "BASSES");
    s.pass();
    screen.loadPreset("SIGNAL FLOW PART 2", "TUTORIAL");
    s.pass(0.3);
    ASSERT_FALSE(begin->isHidden());
    screen.loadPreset("ANALOG BASS", "BASSES");
    s.pass();
    ASSERT_EQ(screen.engine()->getCurrentPresetName(), "ANALOG BASS");
    EXPECT_TRUE(begin->isHidden());
    EXPECT_TRUE(panel->steps().empty());

    // Started, then another preset: the tour closes and the cables are drawn opaque again.
    screen.loadPreset("SIGNAL FLOW PART 2", "TUTORIAL");
    s.pass(0.3);
    press(panel->outlets().startButton);
    s.pass(0.3);
    ASSERT_FALSE(panel->isHidden());
    ASSERT_TRUE(screen.transparentWires());
    screen.loadPreset("ANALOG BASS", "BASSES");
    s.pass(0.3);
    EXPECT_TRUE(panel->isHidden());
    EXPECT_TRUE(begin->isHidden());
    EXPECT_FALSE(screen.transparentWires());
    EXPECT_TRUE(screen.tutorialFocusWidget()->focusAreas().empty());
}
