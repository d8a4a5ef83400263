// SPDX-License-Identifier: GPL-3.0-or-later
// The steps panel over a stand-in main screen: set-up, area resolution, navigation and progress,
// the panel heights, closing and the cables, and the focus hints.

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "ZVCloseButton.h"
#include "ZVDevice.h"
#include "ZVFixedColorWidget.h"
#include "ZVImageWidget.h"
#include "ZVMainViewController.h"
#include "ZVToolbarButtons.h"
#include "ZVTutorialStepsView.h"
#include "foundation/HostClock.h"
#include "foundation/MainQueue.h"
#include "gpu/Image.h"
#include "ui/canvas/Compositor.h"
#include "ui/views/Button.h"
#include "ui/views/LabelView.h"
#include "ui/views/LayoutConstraint.h"
#include "ui/views/ProgressView.h"
#include "ui/views/TextView.h"

extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

namespace {

// The main screen as the panel sees it: two key tables, the two panel widgets and a record of
// what the panel asked.
struct FakeScreen : ZVTutorialHost {
    std::string name = "SIGNAL FLOW", description;
    std::map<std::string, CGRect> sections;
    std::map<std::string, CGRect> controls;
    std::shared_ptr<ZVObscuredAreaWidget> focus = ZVObscuredAreaWidget::create(ZVAttributes{}, nullptr, {});
    std::shared_ptr<ZVHighlightedAreaWidget> highlight = ZVHighlightedAreaWidget::create(ZVAttributes{}, nullptr, {});
    double toolbar = 72;
    bool transparentWires = false;
    int presetsHidden = 0, offsetResets = 0, zoomResets = 0;
    std::vector<std::vector<CGRect>> broughtIntoView;  // the choices of each call

    std::string currentPresetName() override { return name; }
    std::string currentDescription() override { return description; }
    CGRect findFocusArea(const std::string& key) override {
        auto found = sections.find(key);
        return found == sections.end() ? CGRectNull : found->second;
    }
    ZVHighlightArea findHighlightArea(const std::string& key) override {
        auto found = controls.find(key);
        return found == controls.end() ? ZVHighlightArea(CGRectNull, false) : ZVHighlightArea(found->second, true);
    }
    std::shared_ptr<ZVObscuredAreaWidget> tutorialFocusWidget() override { return focus; }
    std::shared_ptr<ZVHighlightedAreaWidget> tutorialHighlightWidget() override { return highlight; }
    double visibleToolbarHeight() override { return toolbar; }
    void hidePresets() override { ++presetsHidden; }
    void setTransparentWires(bool transparent) override { transparentWires = transparent; }
    void resetContentOffset() override { ++offsetResets; }
    void setZoomScaleMinimum() override { ++zoomResets; }
    void bringAreaIntoView(const std::vector<CGRect>& choices) override { broughtIntoView.push_back(choices); }
    CGSize room{1500, 1000};  // the panel's part in view
    CGSize visibleAreaSize() override { return room; }
    std::weak_ptr<ZVWidgetIntegrationProtocol> widgetIntegration() override { return {}; }
};

const CGRect kFilter = CGRectMake(1000, 2000, 800, 1200);
const CGRect kAttenuator = CGRectMake(3000, 500, 600, 900);
const CGRect kFreqKnob = CGRectMake(1100, 2100, 120, 120);

class TutorialStepsTest : public testing::Test {
protected:
    void SetUp() override {
        ZVDeviceFacts facts;
        facts.deviceType = ZVDeviceTypes::Mac;
        facts.macIdiom = true;
        facts.screenBounds = CGSize{1600, 1000};
        ZVDevice::setFacts(facts);
        platform::MainQueue::shared().setMainThread();
        screen->sections = {{"K44A", kFilter}, {"K85", kAttenuator}};
        screen->controls = {{"K44A:FREQ", kFreqKnob}};
        root->setFrame({{0, 0}, 1600, 1000});
        panel = ZVTutorialStepsView::loadFromInterfaceDescription(screen);
        panel->setUsageEventLogger([this](const std::string& event) { events.push_back(event); });
        root->addSubview(panel);
        root->addSubview(panel->beginTutorialPanel());
    }
    void TearDown() override {
        settle();
        ZVDevice::setFacts(ZVDeviceFacts{});
    }
    // Runs the fades and the queued work to their ends.
    void settle() {
        for (int i = 0; i < 60; ++i) {
            clock.advanceSeconds(0.02);
            platform::MainQueue::shared().runUntilIdle();
        }
    }
    void load(const std::string& text) {
        screen->description = ZVMainViewController::percentEncodeDescription(text);
        panel->setupTutorial();
        settle();
    }
    std::string shownText() const { return panel->outlets().textPanel.lock()->text(); }
    double progress() const { return panel->outlets().stepsProgress.lock()->progress(); }
    bool previousEnabled() const { return panel->outlets().previousButton.lock()->isEnabled(); }
    bool nextEnabled() const { return panel->outlets().nextButton.lock()->isEnabled(); }
    double panelHeight() const { return panel->outlets().tutorialPanelHeight.lock()->constant(); }

    platform::ManualClock clock{1'000'000'000};
    platform::ScopedHostClock useClock{clock};
    std::shared_ptr<FakeScreen> screen = std::make_shared<FakeScreen>();
    std::shared_ptr<platform::ui::ViewNode> root = std::make_shared<platform::ui::ViewNode>();
    std::shared_ptr<ZVTutorialStepsView> panel;
    std::vector<std::string> events;
};

const char* const kThreeSteps =
    "TUTORIAL PRESET: Follow the signal.\n"
    "K44A:: This is the filter.\n"
    "k44a:freq, K44A, nothing, K85 :: Turn its frequency.\n"
    "The end.";

}  // namespace

TEST_F(TutorialStepsTest, ATutorialPresetIsOfferedWithItsNameAndIntroduction) {
    load(kThreeSteps);
    auto begin = panel->beginTutorialPanel();
    EXPECT_FALSE(begin->isHidden());
    EXPECT_EQ(begin->alpha(), 1);
    EXPECT_EQ(panel->outlets().beginTutorialTitle.lock()->text(), "SIGNAL FLOW");
    EXPECT_EQ(panel->outlets().beginTutorialText.lock()->text(), "Follow the signal.");
    EXPECT_TRUE(panel->isHidden());
    EXPECT_EQ(screen->presetsHidden, 1);
    EXPECT_FALSE(screen->transparentWires);
    // The begin panel stands inside the screen, below the toolbar.
    const platform::ui::Rect f = begin->frame();
    EXPECT_GE(f.origin.y, 72);
    EXPECT_LE(f.maxX(), 1600);
    EXPECT_LE(f.maxY(), 1000);

    ASSERT_EQ(panel->steps().size(), 3u);
    EXPECT_EQ(panel->steps()[0]->focusAreas(), std::vector<CGRect>{kFilter});
    EXPECT_TRUE(panel->steps()[0]->highlightAreas().empty());
    // Sections first, then controls, in the keys' order; a key naming nothing is dropped. The
    // fake's tables are case-sensitive, so the lower-case control key finds nothing here.
    EXPECT_EQ(panel->steps()[1]->focusAreas(), (std::vector<CGRect>{kFilter, kAttenuator}));
    EXPECT_TRUE(panel->steps()[1]->highlightAreas().empty());
    EXPECT_TRUE(panel->steps()[2]->focusAreas().empty());

    // Closing the offer leaves everything else as it was.
    panel->outlets().beginCloseButton.lock()->sendActions(platform::ui::ControlEvent::touchUpInside);
    settle();
    EXPECT_TRUE(begin->isHidden());
    EXPECT_TRUE(panel->isHidden());
    EXPECT_EQ(panel->steps().size(), 3u);
}

TEST_F(TutorialStepsTest, ControlKeysBecomeHighlightsOfTheStep) {
    load("TUTORIAL PRESET\nK44A,K44A:FREQ:: Both.");
    ASSERT_EQ(panel->steps().size(), 1u);
    const StepDetails& step = *panel->steps()[0];
    EXPECT_EQ(step.focusAreas(), std::vector<CGRect>{kFilter});
    ASSERT_EQ(step.highlightAreas().size(), 1u);
    EXPECT_EQ(step.highlightAreas()[0]->frame(), kFreqKnob);
    EXPECT_TRUE(step.highlightAreas()[0]->rotated());
}

TEST_F(TutorialStepsTest, StartingShowsTheFirstStepOverThePanelAndStepsStayInBounds) {
    load(kThreeSteps);
    panel->outlets().startButton.lock()->sendActions(platform::ui::ControlEvent::touchUpInside);
    settle();
    EXPECT_FALSE(panel->isHidden());
    EXPECT_TRUE(panel->beginTutorialPanel()->isHidden());
    EXPECT_TRUE(screen->transparentWires);
    EXPECT_EQ(screen->offsetResets, 1);
    EXPECT_EQ(screen->zoomResets, 1);
    EXPECT_EQ(events, std::vector<std::string>{"Started"});
    EXPECT_EQ(panel->frame().height, 72);
    EXPECT_EQ(panel->frame().width, 1600);
    EXPECT_EQ(shownText(), "This is the filter.");
    EXPECT_EQ(screen->focus->focusAreas(), std::vector<CGRect>{kFilter});
    EXPECT_FALSE(screen->focus->isHidden());
    EXPECT_EQ(panel->currentlyFocusedRects(), std::vector<CGRect>{kFilter});

    struct Move {
        void (ZVTutorialStepsView::*action)();
        int32_t step;
        bool previous, next;
        double progress;
        const char* text;
    };
    const Move moves[] = {
        {&ZVTutorialStepsView::previousStep, 0, false, true, 0.0, "This is the filter."},
        {&ZVTutorialStepsView::nextStep, 1, true, true, 0.5, "Turn its frequency."},
        {&ZVTutorialStepsView::nextStep, 2, true, false, 1.0, "The end."},
        {&ZVTutorialStepsView::nextStep, 2, true, false, 1.0, "The end."},
        {&ZVTutorialStepsView::previousStep, 1, true, true, 0.5, "Turn its frequency."},
        {&ZVTutorialStepsView::previousStep, 0, false, true, 0.0, "This is the filter."},
    };
    for (const Move& m : moves) {
        ((*panel).*m.action)();
        SCOPED_TRACE(m.step);
        EXPECT_EQ(panel->currentStep(), m.step);
        EXPECT_EQ(previousEnabled(), m.previous);
        EXPECT_EQ(nextEnabled(), m.next);
        EXPECT_DOUBLE_EQ(progress(), m.progress);
        EXPECT_EQ(shownText(), m.text);
    }
    // The last step reports the end each time it is shown.
    EXPECT_EQ(events, (std::vector<std::string>{"Started", "Finished", "Finished"}));
    // A step without sections shades nothing.
    panel->nextStep();
    panel->nextStep();
    EXPECT_TRUE(screen->focus->focusAreas().empty());
}

// Each step asks for its sections with their controls; else, for sections larger than the view
// whose first screenful holds the controls, that screenful (so the step reads them from their
// start wherever the step before left the panel); else the controls; and when nothing fits, the
// controls from their start (else the sections from their top left).
TEST_F(TutorialStepsTest, EachStepScrollsThePanelToItsSectionsWithTheirControlsOrElseToOneOfThem) {
    load(
        "TUTORIAL PRESET\nK44A:: Filter.\nK44A, K85, K44A:FREQ:: Both sections.\nK44A:FREQ:: A knob.\n"
        "K44A, K44A:FREQ:: The filter from its top.\nThe end.");
    panel->outlets().startButton.lock()->sendActions(platform::ui::ControlEvent::touchUpInside);
    settle();
    using Choices = std::vector<CGRect>;
    // Last, after the panel went back to its corner and its smallest zoom.
    EXPECT_EQ(screen->offsetResets, 1);
    ASSERT_FALSE(screen->broughtIntoView.empty());
    EXPECT_EQ(screen->broughtIntoView.back(), (Choices{kFilter, CGRectNull, kFilter}));

    const CGRect bothSections = CGRectMake(1000, 500, 2600, 2700);
    // The filter is taller than the view; its first screenful holds the knob.
    ASSERT_GT(kFilter.size.height, screen->room.height);
    const CGRect filterTop = CGRectMake(1000, 2000, 800, screen->room.height * (1 - 1e-9));
    struct Case {
        void (ZVTutorialStepsView::*action)();
        std::vector<Choices> calls;  // none: the panel is left where it is
    };
    const Case cases[] = {
        {&ZVTutorialStepsView::nextStep, {{bothSections, kFreqKnob, kFreqKnob}}},
        {&ZVTutorialStepsView::nextStep, {{kFreqKnob, kFreqKnob, kFreqKnob}}},
        {&ZVTutorialStepsView::nextStep, {{kFilter, filterTop, kFreqKnob, kFreqKnob}}},
        {&ZVTutorialStepsView::nextStep, {}},
        {&ZVTutorialStepsView::previousStep, {{kFilter, filterTop, kFreqKnob, kFreqKnob}}},
    };
    for (const Case& c : cases) {
        screen->broughtIntoView.clear();
        ((*panel).*c.action)();
        SCOPED_TRACE(panel->currentStep());
        EXPECT_EQ(screen->broughtIntoView, c.calls);
    }
}

TEST_F(TutorialStepsTest, OneStepShowsAnEmptyProgressAndNoStepsShowNothing) {
    load("TUTORIAL PRESET\nOnly this.");
    panel->startTutorial();
    EXPECT_FALSE(previousEnabled());
    EXPECT_FALSE(nextEnabled());
    EXPECT_EQ(progress(), 0);
    EXPECT_EQ(events, (std::vector<std::string>{"Started", "Finished"}));

    load("TUTORIAL PRESET: nothing to do");
    panel->outlets().textPanel.lock()->setText("unchanged");
    panel->startTutorial();
    settle();
    EXPECT_FALSE(panel->isHidden());
    EXPECT_FALSE(previousEnabled());
    EXPECT_FALSE(nextEnabled());
    EXPECT_EQ(progress(), 0);
    EXPECT_EQ(shownText(), "unchanged");
    // Next on no steps goes nowhere and shows nothing.
    panel->nextStep();
    EXPECT_EQ(shownText(), "unchanged");
}

TEST_F(TutorialStepsTest, TheTextOpensToItsFullHeightOnlyWhenItDoesNotFit) {
    std::string longText;
    for (int i = 0; i < 120; ++i) longText += "Patch the oscillator into the filter and listen. ";
    load("TUTORIAL PRESET\nShort.\nMiddle.\n" + longText);
    panel->startTutorial();
    settle();
    // The short step fits: nothing happens.
    panel->outlets().toggleTextButton.lock()->sendActions(platform::ui::ControlEvent::touchUpInside);
    settle();
    EXPECT_FALSE(panel->expanded());
    EXPECT_EQ(panelHeight(), 72);

    panel->nextStep();
    panel->nextStep();
    const double ideal = panel->calculateIdealPanelHeight();
    ASSERT_GT(ideal, 200);
    panel->toggleFullText();
    settle();
    EXPECT_TRUE(panel->expanded());
    EXPECT_DOUBLE_EQ(panelHeight(), ideal);
    EXPECT_DOUBLE_EQ(panel->frame().height, ideal);
    // The open panel, to look at.
    auto image = platform::ui::renderView(*panel, 1.0);
    ASSERT_TRUE(image);
    EXPECT_TRUE(platform::gpu::writePNG(std::string(TUTORIAL_SNAPSHOT_DIR) + "/tutorial-steps-open.png", *image));
    // The open text follows the steps at the larger of toolbar and text height.
    panel->previousStep();
    settle();
    EXPECT_TRUE(panel->expanded());
    EXPECT_EQ(panelHeight(), 72);
    panel->nextStep();
    settle();
    EXPECT_DOUBLE_EQ(panelHeight(), ideal);
    panel->toggleFullText();
    settle();
    EXPECT_FALSE(panel->expanded());
    EXPECT_EQ(panelHeight(), 72);
    EXPECT_EQ(panel->frame().height, 72);

    // A new screen size collapses the open text at the new width on the next frame.
    panel->toggleFullText();
    settle();
    ASSERT_TRUE(panel->expanded());
    root->setFrame({{0, 0}, 1000, 1400});
    auto modular = ZVWidget::createWithFrame(CGRectMake(0, 0, 4247, 9319), {});
    panel->drawHighlights(modular.get(), nullptr, CGRectMake(0, 0, 1000, 1000));
    EXPECT_FALSE(panel->expanded());
    EXPECT_EQ(panelHeight(), 72);
    EXPECT_EQ(panel->frame().width, 1000);
    EXPECT_EQ(panel->frame().height, 72);
}

TEST_F(TutorialStepsTest, ClosingMakesTheCablesOpaqueAndANewSetUpDoesToo) {
    load(kThreeSteps);
    panel->startTutorial();
    settle();
    ASSERT_TRUE(screen->transparentWires);
    panel->outlets().closeButton.lock()->sendActions(platform::ui::ControlEvent::touchUpInside);
    settle();
    EXPECT_FALSE(screen->transparentWires);
    EXPECT_TRUE(panel->isHidden());
    EXPECT_TRUE(screen->focus->focusAreas().empty());
    EXPECT_TRUE(panel->currentlyFocusedRects().empty());
    // The steps remain for a later start.
    EXPECT_EQ(panel->steps().size(), 3u);

    // Another tutorial loaded while one runs: offered again, the cables opaque again.
    panel->startTutorial();
    settle();
    ASSERT_TRUE(screen->transparentWires);
    load("TUTORIAL PRESET: next one\nK85:: The attenuators.");
    EXPECT_FALSE(screen->transparentWires);
    EXPECT_TRUE(panel->isHidden());
    EXPECT_FALSE(panel->beginTutorialPanel()->isHidden());
    EXPECT_EQ(panel->currentStep(), 0);

    // A description that is no tutorial any more closes both panels.
    panel->startTutorial();
    settle();
    load("Just a pad now.");
    EXPECT_TRUE(panel->isHidden());
    EXPECT_TRUE(panel->beginTutorialPanel()->isHidden());
    EXPECT_FALSE(screen->transparentWires);
}

TEST_F(TutorialStepsTest, StartingRightAfterClosingKeepsThePanelShown) {
    load(kThreeSteps);
    panel->startTutorial();
    settle();
    panel->closeTutorialSteps();
    panel->startTutorial();
    settle();
    EXPECT_FALSE(panel->isHidden());
    EXPECT_EQ(panel->alpha(), 1);
}

namespace {

struct HintCase {
    const char* name;
    CGRect area;
    bool hinted;
    CGRect frame;
    float alpha;
};

}  // namespace

TEST_F(TutorialStepsTest, FocusHintsPointAtSectionsOutOfView) {
    // The view shows (1000, 1000) to (2000, 1800) of the panel; its centre is (1500, 1400).
    const CGRect visible = CGRectMake(1000, 1000, 1000, 800);
    const HintCase cases[] = {
        {"small, its centre in view", CGRectMake(1450, 1350, 100, 100), false, {}, 0},
        {"wholly to the right, centre at mid height", CGRectMake(2500, 1300, 200, 200), true,
         CGRectMake(2000 - 120, 1400 - 200, 400, 400), 1},
        {"wholly above", CGRectMake(1400, 0, 200, 200), true, CGRectMake(1500 - 200, 1000 - 250, 400, 400), 1},
        {"wholly below", CGRectMake(1400, 3000, 200, 200), true, CGRectMake(1500 - 200, 1800 - 120, 400, 400), 1},
        {"wholly to the left", CGRectMake(0, 1300, 200, 200), true, CGRectMake(1000 - 280, 1400 - 200, 400, 400), 1},
        // 110 of it is in view across: half faded.
        {"partly in view", CGRectMake(1890, 1300, 400, 200), true, CGRectMake(2000 - 120, 1400 - 200, 400, 400), 0.5f},
        {"enough in view", CGRectMake(1700, 1100, 600, 600), false, {}, 0},
    };
    auto modular = ZVWidget::createWithFrame(CGRectMake(0, 0, 4247, 9319), {});
    for (const HintCase& c : cases) {
        SCOPED_TRACE(c.name);
        screen->sections["AREA"] = c.area;
        load("TUTORIAL PRESET\nAREA:: There.");
        panel->startTutorial();
        settle();
        panel->drawHighlights(modular.get(), nullptr, visible);
        ASSERT_EQ(panel->focusHints().size(), 1u);
        const auto& hint = panel->focusHints()[0];
        EXPECT_EQ(hint->superwidget(), modular);
        EXPECT_EQ(hint->imageName(), "focus-hint.png");
        EXPECT_EQ(!hint->isHidden(), c.hinted);
        if (!c.hinted) continue;
        EXPECT_EQ(hint->frame(), c.frame);
        EXPECT_FLOAT_EQ(static_cast<float>(hint->alpha()), c.alpha);
    }
    // Hints are reused frame to frame and made only for more areas.
    screen->sections["AREA2"] = CGRectMake(0, 5000, 100, 100);
    load("TUTORIAL PRESET\nAREA AREA2:: Both.");
    panel->startTutorial();
    settle();
    panel->drawHighlights(modular.get(), nullptr, visible);
    panel->drawHighlights(modular.get(), nullptr, visible);
    ASSERT_EQ(panel->focusHints().size(), 2u);
    // The first area (the last case's) needs none: the second takes the first hint.
    EXPECT_FALSE(panel->focusHints()[0]->isHidden());
    EXPECT_EQ(panel->focusHints()[0]->frame().origin.y, 1800 - 120);
    EXPECT_TRUE(panel->focusHints()[1]->isHidden());

    // The first frame after the panel is hidden removes them all.
    panel->closeTutorialSteps();
    settle();
    panel->drawHighlights(modular.get(), nullptr, visible);
    EXPECT_TRUE(panel->focusHints().empty());
    for (const auto& child : modular->subwidgets()) EXPECT_EQ(std::dynamic_pointer_cast<ZVImageWidget>(child), nullptr);
}

TEST_F(TutorialStepsTest, FocusHintsFollowTheRenderScale) {
    ZVDeviceFacts facts = ZVDevice::facts();
    facts.mainScreenScale = 2.0;
    ZVDevice::setFacts(facts);
    ASSERT_EQ(ZVDevice::renderScale(), 2.0);
    screen->sections["AREA"] = CGRectMake(2500, 1300, 200, 200);
    load("TUTORIAL PRESET\nAREA:: There.");
    panel->startTutorial();
    settle();
    auto modular = ZVWidget::createWithFrame(CGRectMake(0, 0, 4247, 9319), {});
    // In points: half the layout units.
    panel->drawHighlights(modular.get(), nullptr, CGRectMake(500, 500, 500, 400));
    ASSERT_EQ(panel->focusHints().size(), 1u);
    EXPECT_EQ(panel->focusHints()[0]->frame(), CGRectMake(2000 - 120, 1400 - 200, 400, 400));
}
