// SPDX-License-Identifier: GPL-3.0-or-later
// View animations on the virtual clock: presentation values between steps of the main queue's
// timers, completions, replacement and removal.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "foundation/HostClock.h"
#include "foundation/MainQueue.h"
#include "ui/canvas/Compositor.h"
#include "ui/canvas/RecordingCanvas.h"
#include "ui/views/ViewNode.h"

using namespace platform::ui;
using platform::MainQueue;

namespace {

constexpr Color kRed{1, 0, 0, 1};
constexpr Color kBlue{0, 0, 1, 1};

class ViewAnimationTest : public ::testing::Test {
protected:
    void SetUp() override { MainQueue::shared().runUntilIdle(); }
    void TearDown() override { MainQueue::shared().runUntilIdle(); }

    // Moves the virtual clock and lets the main queue run what fell due.
    void advance(double seconds) {
        clock.advanceSeconds(seconds);
        MainQueue::shared().runUntilIdle();
    }

    // A completion that logs "<name>:<finished>".
    std::function<void(bool)> logging(const std::string& name) {
        return [this, name](bool finished) { log.push_back(name + (finished ? ":done" : ":cut")); };
    }

    platform::ManualClock clock{1'000'000'000};
    platform::ScopedHostClock scope{clock};
    std::vector<std::string> log;
};

}  // namespace

TEST_F(ViewAnimationTest, ModelValuesAreTheEndValuesAtOncePresentationMovesOnTheClock) {
    // Each animatable property: midway (easeInOut is symmetric, so half time is half way) and at
    // a quarter of a linear animation.
    ViewNode view(Rect{{0, 0}, 100, 50});
    view.setBackgroundColor(kRed);
    ViewNode::animate(
        1.0,
        [&] {
            view.setFrame(Rect{{100, 40}, 200, 10});
            view.setAlpha(0.0);
            view.setTransform(AffineTransform::scale(3, 3));
            view.setBackgroundColor(kBlue);
        },
        logging("all"));
    EXPECT_EQ(view.frame().origin, (Point{100, 40}));
    EXPECT_EQ(view.alpha(), 0.0);
    EXPECT_EQ(view.transform(), AffineTransform::scale(3, 3));
    EXPECT_EQ(view.backgroundColor(), kBlue);
    // Before the first step the start values are shown.
    EXPECT_EQ(view.presentationAlpha(), 1.0);
    EXPECT_EQ(view.presentationFrame().width, 100);
    EXPECT_TRUE(view.hasRunningAnimations());

    advance(0.5);
    EXPECT_NEAR(view.presentationFrame().origin.x, 50, 1e-6);
    EXPECT_NEAR(view.presentationFrame().origin.y, 20, 1e-6);
    EXPECT_NEAR(view.presentationFrame().width, 150, 1e-6);
    EXPECT_NEAR(view.presentationFrame().height, 30, 1e-6);
    EXPECT_NEAR(view.presentationAlpha(), 0.5, 1e-6);
    EXPECT_NEAR(view.presentationTransform().a, 2, 1e-6);
    EXPECT_NEAR(view.presentationTransform().d, 2, 1e-6);
    EXPECT_NEAR(view.presentationBackgroundColor()->red, 0.5, 1e-6);
    EXPECT_NEAR(view.presentationBackgroundColor()->blue, 0.5, 1e-6);
    EXPECT_TRUE(log.empty());

    advance(0.5);
    EXPECT_EQ(view.presentationFrame().origin, (Point{100, 40}));
    EXPECT_EQ(view.presentationAlpha(), 0.0);
    EXPECT_EQ(view.presentationTransform(), AffineTransform::scale(3, 3));
    EXPECT_EQ(view.presentationBackgroundColor(), kBlue);
    EXPECT_FALSE(view.hasRunningAnimations());
    EXPECT_EQ(log, (std::vector<std::string>{"all:done"}));
    EXPECT_EQ(MainQueue::shared().timerCount(), 0u) << "no timer left once nothing animates";
    advance(1.0);
    EXPECT_EQ(log.size(), 1u) << "the completion runs once";
}

TEST_F(ViewAnimationTest, CurvesDelaysAndMissingColours) {
    struct Case {
        AnimationCurve curve;
        double at;  // seconds into a 1 s animation
        double alpha;
    };
    const std::vector<Case> cases = {
        {AnimationCurve::linear, 0.25, 0.25},   {AnimationCurve::easeIn, 0.25, 0.0625},
        {AnimationCurve::easeOut, 0.25, 0.4375}, {AnimationCurve::easeInOut, 0.25, 0.15625},
        {AnimationCurve::easeInOut, 0.75, 0.84375},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.at);
        ViewNode view;
        view.setAlpha(0);
        ViewNode::animate(1.0, [&] { view.setAlpha(1); }, {}, c.curve);
        advance(c.at);
        EXPECT_NEAR(view.presentationAlpha(), c.alpha, 1e-6);
    }

    // A delay shows the start value until it has passed.
    ViewNode delayed;
    ViewNode::animate(1.0, 0.5, [&] { delayed.setAlpha(0); }, logging("delayed"), AnimationCurve::linear);
    advance(0.4);
    EXPECT_EQ(delayed.presentationAlpha(), 1.0);
    advance(0.6);
    EXPECT_NEAR(delayed.presentationAlpha(), 0.5, 1e-6);
    advance(0.5);
    EXPECT_EQ(log, (std::vector<std::string>{"delayed:done"}));

    // No background is clear: it fades in the colour it goes to.
    ViewNode fading;
    ViewNode::animate(1.0, [&] { fading.setBackgroundColor(kRed); }, {}, AnimationCurve::linear);
    advance(0.5);
    EXPECT_EQ(fading.presentationBackgroundColor(), (Color{1, 0, 0, 0.5}));
    advance(0.5);
    EXPECT_EQ(fading.presentationBackgroundColor(), kRed);
}

TEST_F(ViewAnimationTest, StepsAboutSixtyTimesASecondAndTheCompositorDrawsThePresentation) {
    auto root = std::make_shared<ViewNode>(Rect{{0, 0}, 400, 400});
    auto box = std::make_shared<ViewNode>(Rect{{0, 0}, 10, 10});
    box->setBackgroundColor(kRed);
    root->addSubview(box);
    ViewNode::animate(0.5, [&] { box->setFrame(Rect{{300, 0}, 10, 10}); }, {}, AnimationCurve::linear);
    std::vector<double> shown;
    for (int ms = 1; ms <= 250; ++ms) {
        advance(0.001);
        if (shown.empty() || shown.back() != box->presentationFrame().origin.x)
            shown.push_back(box->presentationFrame().origin.x);
    }
    // A quarter of a second at 60 steps a second.
    EXPECT_GE(shown.size(), 14u);
    EXPECT_LE(shown.size(), 16u);
    EXPECT_NEAR(shown.back(), 150, 300.0 / 30);

    RecordingCanvas canvas;
    drawViewContents(canvas, *root);
    const auto fills = canvas.ops(CanvasOp::fill);
    ASSERT_EQ(fills.size(), 1u);
    EXPECT_EQ(fills[0].transform.tx, box->presentationFrame().origin.x);
    EXPECT_EQ(root->viewAt({305, 5}), box.get()) << "touches go by the model frame";
}

TEST_F(ViewAnimationTest, CompletionsRunInTheOrderTheAnimationsEnd) {
    ViewNode a, b, c;
    ViewNode::animate(1.0, [&] { a.setAlpha(0); }, logging("a"));
    ViewNode::animate(0.5, [&] { b.setAlpha(0); }, logging("b"));
    // Ending in the same step as a: after it, as it was started later.
    ViewNode::animate(1.0, [&] { c.setAlpha(0); }, logging("c"));
    // Nothing to animate: the next turn, before any step.
    ViewNode::animate(1.0, [] {}, logging("empty"));
    EXPECT_TRUE(log.empty()) << "never from inside animate";
    MainQueue::shared().runUntilIdle();
    EXPECT_EQ(log, (std::vector<std::string>{"empty:done"}));
    advance(0.6);
    EXPECT_EQ(log, (std::vector<std::string>{"empty:done", "b:done"}));
    advance(0.5);
    EXPECT_EQ(log, (std::vector<std::string>{"empty:done", "b:done", "a:done", "c:done"}));

    // A completion may start the next animation.
    ViewNode chained;
    ViewNode::animate(0.2, [&] { chained.setAlpha(0.5); }, [&](bool) {
        ViewNode::animate(0.2, [&] { chained.setAlpha(0); }, logging("second"));
    });
    advance(0.25);
    EXPECT_NEAR(chained.presentationAlpha(), 0.5, 1e-6);
    advance(0.25);
    EXPECT_EQ(chained.presentationAlpha(), 0.0);
    EXPECT_EQ(log.back(), "second:done");
}

TEST_F(ViewAnimationTest, ZeroDurationAppliesAtOnceAndCompletesOnTheNextTurn) {
    ViewNode view;
    for (double duration : {0.0, -1.0, std::nan("")}) {
        log.clear();
        view.setAlpha(1);
        ViewNode::animate(duration, [&] { view.setAlpha(0.25); }, logging("now"));
        EXPECT_EQ(view.presentationAlpha(), 0.25);
        EXPECT_FALSE(view.hasRunningAnimations());
        EXPECT_TRUE(log.empty());
        MainQueue::shared().runPending();
        EXPECT_EQ(log, (std::vector<std::string>{"now:done"}));
    }
    EXPECT_EQ(MainQueue::shared().timerCount(), 0u);
}

TEST_F(ViewAnimationTest, ANewAnimationOfTheSamePropertyReplacesTheRunningOne) {
    ViewNode view;
    ViewNode::animate(1.0, [&] { view.setAlpha(0); }, logging("out"), AnimationCurve::linear);
    ViewNode::animate(1.0, [&] { view.setFrame(Rect{{10, 0}, 0, 0}); }, logging("move"), AnimationCurve::linear);
    advance(0.5);
    // Back in from where it is shown now, over a new second.
    ViewNode::animate(1.0, [&] { view.setAlpha(1); }, logging("in"), AnimationCurve::linear);
    EXPECT_NEAR(view.presentationAlpha(), 0.5, 1e-6);
    MainQueue::shared().runPending();
    EXPECT_EQ(log, (std::vector<std::string>{"out:cut"}));
    advance(0.5);
    EXPECT_NEAR(view.presentationAlpha(), 0.75, 1e-6);
    EXPECT_EQ(log, (std::vector<std::string>{"out:cut", "move:done"})) << "other properties run on";
    advance(0.5);
    EXPECT_EQ(log, (std::vector<std::string>{"out:cut", "move:done", "in:done"}));

    // A plain change cuts the animation short and shows at once; setting the end value again
    // (as a layout pass may) does not.
    log.clear();
    ViewNode::animate(1.0, [&] { view.setFrame(Rect{{50, 0}, 10, 10}); }, logging("frame"));
    view.setFrame(Rect{{50, 0}, 10, 10});
    advance(0.5);
    EXPECT_TRUE(view.hasRunningAnimations());
    view.setFrame(Rect{{70, 0}, 10, 10});
    EXPECT_EQ(view.presentationFrame().origin.x, 70);
    advance(0.1);
    EXPECT_EQ(log, (std::vector<std::string>{"frame:cut"}));

    // A block that animates two properties reports a cut when one of them is replaced.
    log.clear();
    ViewNode::animate(1.0, [&] {
        view.setAlpha(0);
        view.setTransform(AffineTransform::scale(2, 2));
    }, logging("pair"));
    advance(0.2);
    ViewNode::animate(0.1, [&] { view.setAlpha(1); }, logging("alpha"));
    advance(0.2);
    EXPECT_EQ(log, (std::vector<std::string>{"alpha:done"})) << "the pair waits for its transform";
    advance(1.0);
    EXPECT_EQ(log, (std::vector<std::string>{"alpha:done", "pair:cut"}));
}

TEST_F(ViewAnimationTest, LeavingTheTreeEndsTheAnimationsUnfinished) {
    auto root = std::make_shared<ViewNode>(Rect{{0, 0}, 100, 100});
    auto parent = std::make_shared<ViewNode>(Rect{{0, 0}, 50, 50});
    auto child = std::make_shared<ViewNode>(Rect{{0, 0}, 10, 10});
    auto sibling = std::make_shared<ViewNode>(Rect{{0, 0}, 10, 10});
    root->addSubview(parent);
    parent->addSubview(child);
    root->addSubview(sibling);
    ViewNode::animate(1.0, [&] { child->setAlpha(0); }, logging("child"));
    ViewNode::animate(1.0, [&] { sibling->setAlpha(0); }, logging("sibling"));
    advance(0.5);
    parent->removeFromSuperview();
    EXPECT_FALSE(child->hasRunningAnimations());
    EXPECT_EQ(child->presentationAlpha(), 0.0) << "shows its model value";
    EXPECT_TRUE(log.empty()) << "not from inside the removal";
    MainQueue::shared().runPending();
    EXPECT_EQ(log, (std::vector<std::string>{"child:cut"}));

    // A view that goes while it animates: its completion still runs, once, unfinished.
    auto doomed = std::make_shared<ViewNode>();
    ViewNode::animate(1.0, [&] { doomed->setFrame(Rect{{5, 5}, 5, 5}); }, logging("doomed"));
    doomed.reset();
    advance(1.0);
    EXPECT_EQ(log, (std::vector<std::string>{"child:cut", "doomed:cut", "sibling:done"}));
    EXPECT_EQ(MainQueue::shared().timerCount(), 0u);
}
