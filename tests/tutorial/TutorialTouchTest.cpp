// SPDX-License-Identifier: GPL-3.0-or-later
// The tutorial leaves the panel to the user's fingers: through scripted touches in a window, the
// controls every step of every factory tutorial points at answer while the step shows (a knob
// turns, a switch flips, a jack starts a cable), and once the tutorial is closed or another preset
// loaded, every control of the panel is found under a touch and knobs turn again.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "MainScreenRig.h"
#include "ScreenNotifications.h"
#include "Vizer.h"
#include "ZVCloseButton.h"
#include "ZVJackWidget.h"
#include "ZVKnobWidget.h"
#include "ZVMetalView.h"
#include "ZVSwitchWidget.h"
#include "ZVToolbarButtons.h"
#include "ZVTutorialStepsView.h"
#include "ui/gestures/TouchDriver.h"
#include "ui/views/Button.h"
#include "ui/views/LabelView.h"
#include "ui/views/Window.h"

// Under LeakSanitizer: fontconfig's caches live until the process ends.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

namespace {

using platform::ui::Point;

const char* const kFactoryTutorials[] = {"SIGNAL FLOW PART 1",
                                         "SIGNAL FLOW PART 2",
                                         "UTILITIES PART 1 - K85 ATTENUATORS",
                                         "UTILITIES PART 2 - MULTIPLES",
                                         "UTILITIES PART 3 - REVERSIBLE ATTENUATORS",
                                         "UTILITIES PART 4 - AMPLIFIERS",
                                         "K47A FIXED FILTER BANK",
                                         "DELAY EFFECT",
                                         "VELOCITY SENSITIVE ENVELOPES"};

// The product's main screen, 1600 x 1000, in a window that takes the touch driver's touches.
struct TouchedTutorial {
    static constexpr double kWidth = 1600, kHeight = 1000;
    MainScreenRig rig{CORVAN_BUILD_RESOURCES, kHeight, kWidth};
    platform::ui::TouchDriver driver;
    std::shared_ptr<platform::ui::Window> window =
        std::make_shared<platform::ui::Window>(platform::ui::Size{kWidth, kHeight});

    TouchedTutorial() {
        EXPECT_TRUE(rig.start());
        window->addSubview(rig.screen->view());
        driver.setWindow(window.get());
        settle();
    }
    ~TouchedTutorial() { driver.setWindow(nullptr); }

    ZVCorvanViewController& screen() { return *rig.screen; }
    ZVMetalView& metal() { return *rig.screen->metalView(); }
    std::shared_ptr<ZVTutorialStepsView> panel() {
        return std::dynamic_pointer_cast<ZVTutorialStepsView>(screen().parts().tutorialSteps);
    }
    // Fades, queued work and layout run out; a frame is drawn (the focus hints are placed then).
    void settle() {
        driver.advance(0.5);
        window->layoutIfNeeded();
        screen().renderloop();
    }
    void press(const std::shared_ptr<platform::ui::Button>& button) {
        ASSERT_TRUE(button);
        button->sendActions(platform::ui::ControlEvent::touchUpInside);
        settle();
    }
    // The window point over the centre of a panel widget, the panel scrolled to it first when it
    // is not wholly in view.
    Point reach(ZVWidget& w) {
        const CGRect f = w.frame();
        const CGRect view = metal().contentRect();
        const bool inView = f.origin.x >= view.origin.x && f.origin.y >= view.origin.y &&
                            f.origin.x + f.size.width <= view.origin.x + view.size.width &&
                            f.origin.y + f.size.height <= view.origin.y + view.size.height;
        if (!inView) {
            screen().bringAreaIntoView({f});
            screen().renderloop();
        }
        const CGPoint v =
            metal().contentLocationInView({f.origin.x + f.size.width / 2, f.origin.y + f.size.height / 2});
        const platform::ui::Point origin = metal().hostView()->convertToWindow({0, 0});
        return {origin.x + v.x, origin.y + v.y};
    }
    float value(const ZVWidget& w) { return screen().engine()->getParamValue(w.name()); }

    // A slow drag and a quick one, up and down, each turn the knob.
    void expectKnobTurns(ZVKnobWidget& knob) {
        SCOPED_TRACE(knob.name());
        const Point at = reach(knob);
        struct Drag {
            double dy;
            int steps;
            double seconds;
        } drags[] = {{-120, 12, 0.6}, {120, 12, 0.6}, {-90, 3, 0.03}, {90, 3, 0.03}};
        for (const Drag& d : drags) {
            SCOPED_TRACE(d.dy);
            const float start = value(knob);
            driver.drag(at, {at.x, at.y + d.dy}, d.steps, d.seconds);
            driver.advance(0.1);
            // Already at the end it turns toward: nothing to see, the other way is tried too.
            const bool atEnd = d.dy < 0 ? knob.ratioValue() >= 1 - 1e-6 && start == value(knob)
                                        : knob.ratioValue() <= 1e-6 && start == value(knob);
            if (!atEnd) {
                EXPECT_NE(value(knob), start) << "the drag left the knob where it was";
            }
            EXPECT_EQ(screen().currentlyPannedWidget(), nullptr);
        }
    }
    // A tap flips the switch (a momentary one answers the press itself).
    void expectSwitchAnswers(ZVSwitchWidget& sw) {
        SCOPED_TRACE(sw.name());
        const Point at = reach(sw);
        if (sw.temporary()) {
            const int id = driver.down(at);
            driver.advance(0.05);
            EXPECT_EQ(screen().longPressCurrentWidget().get(), &sw);
            driver.up(id);
        } else {
            const double before = sw.ratioValue();
            driver.tap({at});
            driver.advance(0.5);
            EXPECT_NE(sw.ratioValue(), before) << "the tap left the switch as it was";
            driver.tap({at});
            driver.advance(0.5);
        }
    }
    // A finger dragged off a jack pulls a cable; back on the jack it lets go.
    void expectJackAnswers(ZVJackWidget& jack) {
        SCOPED_TRACE(jack.name());
        const Point at = reach(jack);
        const int id = driver.down(at);
        for (int i = 1; i <= 6; ++i) {
            driver.advance(0.03);
            driver.move(id, {at.x + 15 * i, at.y + 10 * i});
        }
        EXPECT_TRUE(screen().wireEdited()) << "no cable follows the finger";
        driver.cancel({id});
        driver.advance(0.3);
    }
    // Whatever control lies under `area`'s centre must answer the touch for it.
    void expectControlAnswers(const CGRect& area) {
        auto matches = [&](ZVWidget& w) {
            const CGRect f = w.focusFrame();
            return f.origin.x == area.origin.x && f.origin.y == area.origin.y && f.size.width == area.size.width &&
                   f.size.height == area.size.height;
        };
        for (const auto& k : screen().knobArray())
            if (matches(*k)) return expectKnobTurns(*k);
        for (const auto& s : screen().switchArray())
            if (matches(*s)) return expectSwitchAnswers(*s);
        for (const auto& j : screen().jackArray())
            if (matches(*j)) return expectJackAnswers(*j);
        ADD_FAILURE() << "no control has the focus frame " << area.origin.x << ", " << area.origin.y;
    }
    // The panel's hit test, which every touch on it goes through, finds each control at its centre.
    void expectEveryControlUnderTheFinger() {
        auto expectHit = [&](ZVWidget& w) {
            // The arpeggiator's step lamps only show.
            if (!w.userInteractionEnabled()) return;
            const CGRect f = w.frame();
            const CGPoint centre{f.origin.x + f.size.width / 2, f.origin.y + f.size.height / 2};
            const std::shared_ptr<ZVWidget> hit = screen().modularWidget()->hitTest(centre);
            EXPECT_EQ(hit.get(), &w) << w.name() << " lies under " << (hit ? hit->name() : std::string("nothing"));
        };
        for (const auto& k : screen().knobArray()) expectHit(*k);
        for (const auto& s : screen().switchArray()) expectHit(*s);
        for (const auto& j : screen().jackArray()) expectHit(*j);
    }
};

}  // namespace

// The first factory tutorial as a new user meets it: opened from the manual, started, the filter's
// FREQ knob turned at step 3, then closed; the panel answers all along and after.
TEST(TutorialTouchTest, TheFirstTutorialLeavesThePanelToTheFingers) {
    TouchedTutorial t;
    ZVCorvanViewController& screen = t.screen();
    std::shared_ptr<ZVTutorialStepsView> panel = t.panel();
    ASSERT_TRUE(panel);
    screen.notificationCenter()->post(ZVOpenTutorialPresetsNotification);
    t.settle();
    ASSERT_EQ(screen.engine()->getCurrentPresetName(), "SIGNAL FLOW PART 1");
    t.press(panel->outlets().startButton.lock());
    ASSERT_FALSE(panel->isHidden());

    auto freq =
        std::dynamic_pointer_cast<ZVKnobWidget>(screen.modularWidget()->widgetWithPath("vcf0.vcf0_freq_k", true));
    ASSERT_TRUE(freq);
    t.press(std::static_pointer_cast<platform::ui::Button>(panel->outlets().nextButton.lock()));
    t.press(std::static_pointer_cast<platform::ui::Button>(panel->outlets().nextButton.lock()));
    ASSERT_EQ(panel->currentStep(), 2);
    EXPECT_NE(panel->outlets().textPanel.lock()->text().find("Turn FREQ"), std::string::npos);
    t.expectKnobTurns(*freq);

    t.press(std::static_pointer_cast<platform::ui::Button>(panel->outlets().closeButton.lock()));
    ASSERT_TRUE(panel->isHidden());
    t.expectKnobTurns(*freq);
    t.expectEveryControlUnderTheFinger();

    // Another preset: the panel still answers.
    screen.loadPreset("INIT", "");
    t.settle();
    t.expectKnobTurns(*freq);
}

// Every step of every factory tutorial: the controls it points at answer the finger while it
// shows; closed, the whole panel answers.
TEST(TutorialTouchTest, EveryStepOfEveryFactoryTutorialLeavesItsControlsToTheFingers) {
    TouchedTutorial t;
    ZVCorvanViewController& screen = t.screen();
    std::shared_ptr<ZVTutorialStepsView> panel = t.panel();
    ASSERT_TRUE(panel);
    for (const char* name : kFactoryTutorials) {
        SCOPED_TRACE(name);
        screen.loadPreset(name, "TUTORIAL");
        t.settle();
        ASSERT_EQ(screen.engine()->getCurrentPresetName(), name);
        t.press(panel->outlets().startButton.lock());
        ASSERT_FALSE(panel->isHidden());
        size_t pointedAt = 0;
        for (size_t i = 0; i < panel->steps().size(); ++i) {
            SCOPED_TRACE(i);
            ASSERT_EQ(panel->currentStep(), static_cast<int32_t>(i));
            // Copied: a step's areas stay as they are, whatever the touches do to the panel.
            const auto areas = panel->steps()[i]->highlightAreas();
            for (const auto& area : areas) t.expectControlAnswers(area->frame());
            pointedAt += areas.size();
            t.press(std::static_pointer_cast<platform::ui::Button>(panel->outlets().nextButton.lock()));
        }
        EXPECT_GT(pointedAt, 0u);
        t.press(std::static_pointer_cast<platform::ui::Button>(panel->outlets().closeButton.lock()));
        ASSERT_TRUE(panel->isHidden());
    }
    t.expectEveryControlUnderTheFinger();
}
