// SPDX-License-Identifier: GPL-3.0-or-later
// The toolbar's tempo display: display format, tap-tempo series on the virtual clock, drag
// precision and bounds (with one patch save per drag), the dialog, following restored states,
// engine and link tempo changes (not during a drag), and a link callback that outlives its widget.

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <filesystem>
#include <functional>
#include <thread>

#include "FacadeRig.h"
#include "TempoRig.h"
#include "Vizer.h"
#include "ZVLayoutElements.h"
#include "Notifications.h"
#include "foundation/HostClock.h"
#include "ui/gestures/PanGestureRecognizer.h"
#include "ui/gestures/TapGestureRecognizer.h"
#include "ui/gestures/TouchDriver.h"
#include "ui/gestures/View.h"

// Fontconfig and Pango keep their caches until exit (see tests/ui/text/LabelTest.cpp).
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

using platform::ui::GestureState;
using tempo::Rig;
using Strings = std::vector<std::string>;

namespace {

// A drag shows the digits up to the one it changes in full white and the rest at half strength. At
// tenths, 120.10 has five bright characters, "120.1", and one dim one.
const platform::Colour kBright = platform::Colour::white();
const platform::Colour kDim{1.0, 1.0, 1.0, 0.5};

// A tempo display made by code (no dialog children) with its label, configured on the rig's screen.
std::shared_ptr<ZVToolbarTempoWidget> bareDisplay(Rig& rig) {
    auto w = ZVToolbarTempoWidget::create(
        {{"name", "bare"}, {"x", "0"}, {"y", "0"}, {"width", "100"}, {"height", "32"}, {"vectorStyle", "rect_toolbar"}, {"text", "120.00"}},
        rig.renderer.get(), rig.screen);
    // Configuring makes the display listen for the notifications, so a display that was merely
    // created would not follow restored states or register with the link.
    w->configure(rig.renderer.get());
    return w;
}

std::string labelText(ZVToolbarTempoWidget& w) {
    // A missing or different label gives a text that matches no tempo, so the comparison fails
    // with a readable message instead of crashing.
    auto label = std::dynamic_pointer_cast<ZVTextWidget>(w.textWidget());
    return label ? label->getText() : "<no label>";
}

// One press and release of the tap button.
void pressTap(ZVSwitchWidget& tap) {
    // The momentary button reports both the press and the release to the tempo display. Only the
    // press may count as a tap: startSeries relies on one call adding one.
    tap.setRatioValue(1);
    tap.setRatioValue(0);
}

// Leaves the display at the start of a tap series: whatever the clock said before, one tap, a
// pause longer than a series allows, and the tap that starts the series.
void startSeries(Rig& rig, platform::ManualClock& clock) {
    // The clock is controlled by the test, but the series remembers the previous case. Five
    // seconds exceed the longest pause of four, so the second tap begins a new series whatever
    // came before, and the count must be 1. A failed assertion here leaves just this helper; the
    // calling test goes on.
    pressTap(*rig.tempo->tapButton());
    clock.advanceSeconds(5);
    pressTap(*rig.tempo->tapButton());
    ASSERT_EQ(rig.tempo->tapCount(), 1);
    rig.facade().calls.clear();
}

}  // namespace

// The format is fixed at two decimals, rounded, with no padding in front: 7.126 gives 7.13 and not
// 007.13. Other tests use formatTempo for their expected texts, so it is checked against literals
// here.
TEST(TempoWidget, DisplayFormatHasTwoDecimalsAndNoLeadingZero) {
    const std::pair<float, const char*> cases[] = {
        {95.5f, "95.50"},   {120.0f, "120.00"}, {20.0f, "20.00"},
        {360.0f, "360.00"}, {7.126f, "7.13"},   {133.333f, "133.33"},
    };
    for (auto& [bpm, text] : cases) EXPECT_EQ(ZVToolbarTempoWidget::formatTempo(bpm), text) << bpm;

    Rig rig;
    ASSERT_TRUE(rig.tempo);
    rig.tempo->displayTempo(95.5f);
    EXPECT_EQ(rig.shown(), "95.50");
    EXPECT_EQ(rig.tempo->inputText()->getText(), "95.50");  // the input box shows the same
}

TEST(TempoWidget, LayoutElementFindsTheDialogChildren) {
    Rig rig;
    ASSERT_TRUE(rig.tempo);
    EXPECT_EQ(ZVLayoutElements::xmlElementToClass().at("ToolbarTempo").className, "ZVToolbarTempoWidget");
    EXPECT_TRUE(rig.tempo->userInteractionEnabled());
    EXPECT_TRUE(rig.tempo->canHighlight());
    EXPECT_FALSE(rig.tempo->selected());
    ASSERT_TRUE(rig.tempo->openRect() && rig.tempo->hideButton() && rig.tempo->inputRect() && rig.tempo->inputText() && rig.tempo->tapButton());
    EXPECT_EQ(rig.tempo->inputText()->name(), "tempo_input_text");
    // The delegate is one of several base classes of the display, and its address may differ from
    // the object's own. The cast makes both sides the same kind of pointer before they are
    // compared.
    EXPECT_EQ(rig.tempo->hideButton()->delegate().get(), static_cast<ZVSwitchWidgetDelegate*>(rig.tempo.get()));
    EXPECT_EQ(rig.tempo->tapButton()->delegate().get(), static_cast<ZVSwitchWidgetDelegate*>(rig.tempo.get()));
    // The tap average does not exist until the button is used; the next test finds it after the
    // taps.
    EXPECT_EQ(rig.tempo->tapTempo(), nullptr);
}

// The tempo is 60 divided by the interval in seconds, then held between 20 and 360. An interval of
// 0.1 s would be 600 and is cut to 360; 3.5 s would be 17.1 and is raised to 20, yet is still
// short of the pause that ends a series.
TEST(TempoWidget, TapIntervalsGiveTheirTempoFromTheThirdTap) {
    struct Case {
        const char* what;
        double interval;
        float applied;
    };
    const Case cases[] = {
        {"0.5 s apart", 0.5, 120},
        {"0.4 s apart", 0.4, 150},
        {"0.1 s apart is bounded to 360", 0.1, 360},
        {"3.5 s apart is bounded to 20", 3.5, 20},
        {"taps at the same instant count as the fastest", 0.0, 360},
    };
    Rig rig;
    ASSERT_TRUE(rig.tempo);
    platform::ManualClock clock(1'000'000'000'000);
    // Puts the manual clock in the place of the host clock for this scope. It is declared after
    // the clock and therefore removed before the clock is destroyed.
    platform::ScopedHostClock scoped(clock);
    auto tap = rig.tempo->tapButton();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        startSeries(rig, clock);
        clock.advanceSeconds(c.interval);
        pressTap(*tap);
        EXPECT_TRUE(rig.facade().take().empty()) << "the second tap only seeds the average";
        clock.advanceSeconds(c.interval);
        pressTap(*tap);
        // The engine gets the tempo first and the patch is written after it, so that the saved
        // state holds the new tempo. The order in the list is part of the check.
        EXPECT_EQ(rig.facade().take(), (Strings{tempo::TempoFacade::bpm("changeTempo", c.applied), "writePatchState"}));
        EXPECT_EQ(rig.shown(), ZVToolbarTempoWidget::formatTempo(c.applied));
        ASSERT_TRUE(rig.tempo->tapTempo());
        // Matters for the row with no time between the taps: 60 / 0 must not get into the average,
        // which later taps would build on.
        EXPECT_TRUE(std::isfinite(rig.tempo->tapTempo()->value));
    }
}

// Each new interval moves the average by its difference divided by the number of intervals so far,
// which makes it a true mean at first. The divisor stops at eight, so that a long series still
// follows the player.
TEST(TempoWidget, TapAverageWeighsEachIntervalByTheSeriesLength) {
    Rig rig;
    ASSERT_TRUE(rig.tempo);
    platform::ManualClock clock(1'000'000'000'000);
    platform::ScopedHostClock scoped(clock);
    startSeries(rig, clock);
    auto tap = rig.tempo->tapButton();
    // Intervals and the tempo applied after each (none after the first).
    const std::pair<double, float> steps[] = {
        {0.5, 0},    // 120 seeds the average
        {0.25, 180},  // 120 + (240 - 120) / 2
        {0.5, 160},   // 180 + (120 - 180) / 3
        {0.5, 150},   // 160 + (120 - 160) / 4
    };
    for (auto& [interval, applied] : steps) {
        clock.advanceSeconds(interval);
        pressTap(*tap);
        const Strings calls = rig.facade().take();
        // A zero in the table stands for the interval that only seeds the average; the engine must
        // not hear of it yet.
        if (applied == 0)
            EXPECT_TRUE(calls.empty());
        else
            EXPECT_EQ(calls, (Strings{tempo::TempoFacade::bpm("changeTempo", applied), "writePatchState"}));
    }
    // From the ninth tap on each interval moves the average by an eighth: 150 + (240 - 150) / 8.
    for (int i = 0; i < 4; ++i) clock.advanceSeconds(0.4), pressTap(*tap);  // 150 stays 150
    rig.facade().calls.clear();
    clock.advanceSeconds(0.25);
    pressTap(*tap);
    // The tenth tap gives 240. With the divisor held at eight that is 150 + 90 / 8 = 161.25; with
    // nine it would be 160, so the result shows that the limit works. The applied tempo is a whole
    // number.
    EXPECT_EQ(rig.facade().take(), (Strings{tempo::TempoFacade::bpm("changeTempo", 161), "writePatchState"}));  // 161.25 rounded

    // A pause of more than four seconds starts again: the next two taps apply nothing.
    clock.advanceSeconds(4.5);
    pressTap(*tap);
    EXPECT_EQ(rig.tempo->tapCount(), 1);
    clock.advanceSeconds(0.5);
    pressTap(*tap);
    EXPECT_TRUE(rig.facade().take().empty());
    clock.advanceSeconds(0.5);
    pressTap(*tap);
    // After the restart two intervals of 0.5 s give exactly 120. Anything left over from the 161
    // before would show up here.
    EXPECT_EQ(rig.facade().take(), (Strings{tempo::TempoFacade::bpm("changeTempo", 120), "writePatchState"}));
}

// The vertical distance sets the precision: whole BPM when level, tenths from about 50 points,
// hundredths from about 100, up or down alike. The sign of the horizontal movement gives the
// direction, and the speed the number of steps: 500 points a second take five, so 120 becomes 125.
// The result is held between 20 and 360.
TEST(TempoWidget, DragStepsByPrecisionAndDimsTheDigitsItDoesNotChange) {
    struct Case {
        const char* what;
        float start;
        double tx, ty, vx;
        float result;
        size_t bright;
    };
    const Case cases[] = {
        {"flat drag: whole BPM", 120, 10, 0, 0, 121, 3},
        {"flat drag to the left", 120, -10, 20, 0, 119, 3},
        {"50 points down: tenths", 120, 10, 60, 0, 120.1f, 5},
        {"50 points up: tenths", 120, 10, -60, 0, 120.1f, 5},
        {"100 points down: hundredths", 120, 10, 120, 0, 120.01f, 6},
        {"a fast drag takes bigger steps", 120, 10, 0, 500, 125, 3},
        {"stops at 360", 359.5f, 10, 0, 900, 360, 3},
        {"stops at 20: two whole digits", 21, -10, 0, -900, 20, 2},
        {"two whole digits, tenths", 95, 10, 60, 0, 95.1f, 4},
        {"a huge velocity stops at the bound", 120, 10, 0, 1e300, 360, 3},
        {"three points or less take no step", 120, 3, 0, 0, 120, 3},
    };
    Rig rig;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new display for each row, because the last translation outlives a drag and would
        // decide whether the next one starts with a step.
        auto w = bareDisplay(rig);
        rig.facade().tempo = rig.facade().active = c.start;
        EXPECT_TRUE(w->panGesture(GestureState::began, CGPoint{0, 0}, CGPoint{0, 0}));
        EXPECT_TRUE(w->isTracking());
        // The drag calculates from the tempo the engine had at its start. The field goes back to 0
        // at the end, as checked below.
        EXPECT_FLOAT_EQ(w->startingTempo(), c.start);
        // The began event also writes the tempo to the engine, so its call is removed before
        // looking at what the movement does.
        rig.facade().calls.clear();
        EXPECT_TRUE(w->panGesture(GestureState::changed, CGPoint{c.tx, c.ty}, CGPoint{c.vx, 0}));
        EXPECT_FLOAT_EQ(rig.facade().tempo, c.result);
        // Writing the patch is file work and a drag sends many events, so it has to wait for the
        // end of the drag.
        EXPECT_EQ(rig.facade().count("writePatchState"), 0u) << "no save while dragging";
        auto label = std::dynamic_pointer_cast<ZVTextWidget>(w->textWidget());
        ASSERT_TRUE(label);
        const auto& text = label->attributedText();
        EXPECT_EQ(text.string(), ZVToolbarTempoWidget::formatTempo(c.result));
        ASSERT_FALSE(text.runs().empty());
        EXPECT_EQ(text.runs()[0].location, 0u);
        // The first run covers the bright part from the start of the text. At whole BPM this is 3
        // for "121.00" but 2 for "20.00", so the length depends on the number of digits and not on
        // a fixed column.
        EXPECT_EQ(text.runs()[0].length, c.bright);
        EXPECT_EQ(text.runs()[0].attributes.foregroundColor, kBright);
        // At hundredths all six characters are bright and there is no second run, so reading
        // runs()[1] without this test would go past the end.
        if (c.bright < text.string().size()) {
            ASSERT_EQ(text.runs().size(), 2u);
            EXPECT_EQ(text.runs()[1].location, c.bright);
            EXPECT_EQ(text.runs()[1].attributes.foregroundColor, kDim);
        } else {
            EXPECT_EQ(text.runs().size(), 1u);
        }
        // The translation is the same as in the last event, so no step is added, and the label
        // must still show the same result after the drag.
        EXPECT_TRUE(w->panGesture(GestureState::ended, CGPoint{c.tx, c.ty}, CGPoint{0, 0}));
        EXPECT_FALSE(w->isTracking());
        EXPECT_EQ(w->startingTempo(), 0.0f);
        EXPECT_EQ(rig.facade().take().back(), "writePatchState");
        EXPECT_EQ(labelText(*w), ZVToolbarTempoWidget::formatTempo(c.result));
    }
}

TEST(TempoWidget, ADragFromARecognizerSavesThePatchOnceWhenItEnds) {
    Rig rig;
    ASSERT_TRUE(rig.tempo);
    platform::ui::TouchDriver driver;
    platform::ui::SimpleView view{platform::ui::Rect{{0, 0}, 320, 200}};
    auto pan = std::make_shared<platform::ui::PanGestureRecognizer>();
    std::vector<bool> answers;
    pan->addTarget([&](platform::ui::GestureRecognizer&) { answers.push_back(rig.tempo->panGesture(*pan)); });
    view.addGestureRecognizer(pan);
    driver.addView(&view);
    // Slowly to the right (below 100 points a second: one BPM per step), level.
    driver.drag({150, 20}, {210, 20}, 12, 2.0);
    // The view is declared after the driver and so destroyed before it; taking it out here keeps
    // the driver from holding a pointer to a view that is gone.
    driver.removeView(&view);

    ASSERT_GE(answers.size(), 3u);
    for (bool a : answers) EXPECT_TRUE(a);
    const auto& calls = rig.facade().calls;
    EXPECT_EQ(rig.facade().count("writePatchState"), 1u);
    EXPECT_EQ(calls.back(), "writePatchState");
    // Every event wrote the tempo to the engine.
    EXPECT_EQ(rig.facade().count("writePatchState") + answers.size(), calls.size());
    EXPECT_GT(rig.facade().tempo, 125.0f);
    // The exact number of steps depends on where the recognizer begins, so the test sets limits:
    // more than five, and no more than one per event.
    EXPECT_LE(rig.facade().tempo, 120.0f + float(answers.size()));
    EXPECT_FALSE(rig.tempo->isTracking());
    EXPECT_EQ(rig.shown(), ZVToolbarTempoWidget::formatTempo(rig.facade().tempo));

    // The last translation is kept: a new drag whose first event lies further than three
    // points from it steps at once.
    const double last = rig.tempo->tempoPanLastUpdate();
    EXPECT_GT(last, 50.0);
    const float before = rig.facade().tempo;
    rig.tempo->panGesture(GestureState::began, CGPoint{0, 0}, CGPoint{0, 0});
    // The old translation was above 50 and the new one is 0. That counts as more than three points
    // to the left, so the began event already takes one BPM off.
    EXPECT_FLOAT_EQ(rig.facade().tempo, before - 1);
    // A cancelled drag must also end the tracking; otherwise the display would go on ignoring the
    // tempo of engine and link.
    rig.tempo->panGesture(GestureState::cancelled, CGPoint{0, 0}, CGPoint{0, 0});
    EXPECT_FALSE(rig.tempo->isTracking());
}

TEST(TempoWidget, FollowsRestoredStatesAndEngineTempoChanges) {
    Rig rig;
    ASSERT_TRUE(rig.tempo);
    auto& q = platform::MainQueue::shared();
    // The queue is shared by the whole process. Emptying it first keeps work queued by the setup
    // from running later and changing the text.
    q.runUntilIdle();
    rig.facade().active = 99.5f;
    // A restored state is shown at once, within the post. A tempo change, by contrast, takes the
    // way over the main queue, as the check after the next post shows.
    rig.centre().post(ZVSavedStateRestoredNotification);
    EXPECT_EQ(rig.shown(), "99.50");

    rig.facade().active = 140.0f;
    rig.centre().post(ZVTempoChangedNotification);
    EXPECT_EQ(rig.shown(), "99.50") << "the display follows on the main queue";
    q.runUntilIdle();
    EXPECT_EQ(rig.shown(), "140.00");
    EXPECT_EQ(rig.tempo->inputText()->getText(), "140.00");

    // A second configuration does not observe twice.
    const size_t observers = rig.centre().observerCount();
    rig.tempo->configure(rig.renderer.get());
    // Doubled observers would update the display twice per change, and more often with each
    // further configuration.
    EXPECT_EQ(rig.centre().observerCount(), observers);

    // Without an engine the display shows 120.
    rig.screen->hasFacade = false;
    rig.centre().post(ZVSavedStateRestoredNotification);
    EXPECT_EQ(rig.shown(), "120.00");
}

TEST(TempoWidget, DisplayIgnoresEngineAndLinkTempoDuringADrag) {
    Rig rig;
    ASSERT_TRUE(rig.tempo);
    auto& q = platform::MainQueue::shared();
    // The display registers a callback when the engine has a link reference that is not null, so
    // setting one is enough to get the callback.
    rig.facade().linkRef = &rig;
    rig.centre().post(ZVAppFullyRunning);
    ASSERT_TRUE(rig.facade().callback);

    // The drag brings the display to 121. That number has to stand until the finger is lifted,
    // even though the engine and the link both offer another one.
    rig.tempo->panGesture(GestureState::began, CGPoint{0, 0}, CGPoint{0, 0});
    rig.tempo->panGesture(GestureState::changed, CGPoint{10, 0}, CGPoint{0, 0});
    ASSERT_EQ(rig.shown(), "121.00");
    // An engine change posted just before the drag and run during it is ignored too.
    rig.facade().active = 150.0f;
    rig.centre().post(ZVTempoChangedNotification);
    // Both changes arrive in the queue while the drag is on and are run while it still is. The
    // test for a drag is therefore needed when the queued work runs, not just when it is posted.
    rig.facade().callback(133.0, rig.facade().context);
    rig.facade().calls.clear();
    q.runUntilIdle();
    EXPECT_EQ(rig.shown(), "121.00");
    // The link's tempo must not reach the engine either, or it would fight with the values that
    // the drag is writing.
    EXPECT_TRUE(rig.facade().take().empty()) << "no active tempo taken from the link during a drag";
    rig.tempo->panGesture(GestureState::ended, CGPoint{10, 0}, CGPoint{0, 0});

    // After the drag the next ones show.
    rig.facade().active = 150.0f;
    rig.centre().post(ZVTempoChangedNotification);
    q.runUntilIdle();
    EXPECT_EQ(rig.shown(), "150.00");
    rig.facade().callback(133.0, rig.facade().context);
    q.runUntilIdle();
    EXPECT_EQ(rig.shown(), "133.00");
}

TEST(TempoWidget, TempoLinkIsHandedToTheMainQueue) {
    Rig rig;
    ASSERT_TRUE(rig.tempo);
    auto& q = platform::MainQueue::shared();
    // No link on this device: nothing is registered.
    rig.centre().post(ZVAppFullyRunning);
    // Without a link reference the notification must pass without any call to the engine.
    EXPECT_EQ(rig.facade().callback, nullptr);
    EXPECT_TRUE(rig.facade().take().empty());

    rig.facade().linkRef = &rig;
    rig.facade().tempo = 128.0f;
    rig.centre().post(ZVAppFullyRunning);
    EXPECT_EQ(rig.facade().take(), (Strings{"link callback set"}));
    // Registering also brings the display up to date with the engine's current tempo.
    EXPECT_EQ(rig.shown(), "128.00");

    // The link's thread only hands the tempo over.
    std::thread link([&] { rig.facade().callback(133.5, rig.facade().context); });
    link.join();
    EXPECT_EQ(rig.shown(), "128.00");
    // Neither the engine nor the label may be touched from the link's thread. The change sits in
    // the main queue until that is run, and only then do both get 133.5.
    EXPECT_TRUE(rig.facade().calls.empty());
    q.runUntilIdle();
    EXPECT_EQ(rig.facade().take(), (Strings{"setActiveTempo 133.50"}));
    EXPECT_EQ(rig.shown(), "133.50");
    // The tempo already in effect changes nothing; tempi that are no numbers are dropped.
    for (double t : {133.5, std::nan(""), HUGE_VAL, 1e300}) rig.facade().callback(t, rig.facade().context);
    q.runUntilIdle();
    EXPECT_TRUE(rig.facade().take().empty());
    EXPECT_EQ(rig.shown(), "133.50");
}

TEST(TempoWidget, ALinkCallbackAfterTheWidgetIsGoneReachesNothing) {
    Rig rig;
    auto& q = platform::MainQueue::shared();
    rig.facade().linkRef = &rig;
    // Created after the rig's own display, so it hears of the running app later and its
    // registration replaces the other one. The callback and context taken below belong to this
    // display.
    auto w = bareDisplay(rig);
    rig.centre().post(ZVAppFullyRunning);
    ASSERT_TRUE(rig.facade().callback);
    // The rig's own display registered too; the bare one registered last and holds the link.
    auto callback = rig.facade().callback;
    void* context = rig.facade().context;
    rig.facade().calls.clear();

    // Two kinds of late calls are tested: this one is queued while the display lives and run after
    // its end, the next one starts when the display no longer exists.
    callback(140.0, context);  // queued, not yet run
    // The destructor has to clear the link callback. Without that the link would keep calling with
    // a context whose display is gone.
    w.reset();
    EXPECT_EQ(rig.facade().take(), (Strings{"link callback cleared"}));
    // The context must still be usable as an argument now, so it cannot simply be the address of
    // the display; the callback has to find out that its target is gone and do nothing.
    callback(141.0, context);  // a callback already under way when the link was cleared
    q.runUntilIdle();
    EXPECT_TRUE(rig.facade().take().empty());
    EXPECT_NE(rig.shown(), "140.00");
    EXPECT_NE(rig.shown(), "141.00");
}

TEST(TempoWidget, TapsOpenTheDialogAndCloseIt) {
    Rig rig;
    ASSERT_TRUE(rig.tempo);
    auto& t = *rig.tempo;
    // Reads the four parts of the dialog at once, so that a part left visible or hidden by mistake
    // shows up as its own entry in the comparison.
    auto dialogShown = [&] {
        return std::vector<bool>{!t.openRect()->isHidden(), !t.hideButton()->isHidden(), !t.inputRect()->isHidden(), !t.tapButton()->isHidden()};
    };
    const std::vector<bool> all(4, true), none(4, false);
    EXPECT_FALSE(t.isOpen());
    EXPECT_EQ(dialogShown(), none);

    // A real tap on the display, through a recognizer on the screen's view.
    platform::ui::TouchDriver driver;
    platform::ui::SimpleView view{platform::ui::Rect{{0, 0}, 320, 200}};
    auto tapRecognizer = std::make_shared<platform::ui::TapGestureRecognizer>();
    tapRecognizer->addTarget([&](platform::ui::GestureRecognizer& g) { t.tapGesture(g); });
    view.addGestureRecognizer(tapRecognizer);
    driver.addView(&view);
    // This point lies within the display's own frame, 100 by 32 from (110, 4). While the dialog is
    // closed that frame is all there is to hit.
    driver.tap({{150, 20}});
    // Time has to pass between the taps so that the recognizer finishes one before the next
    // begins.
    driver.advance(0.5);
    EXPECT_TRUE(t.isOpen());
    EXPECT_EQ(dialogShown(), all);
    // The touch area covers the panel: 200 x 150 from the display's corner.
    EXPECT_EQ(t.touchOutsetBottom(), 150.0 - 32.0);
    EXPECT_EQ(t.touchOutsetRight(), 200.0 - 100.0);
    EXPECT_EQ(t.touchOutsetTop(), 0.0);
    EXPECT_EQ(t.touchOutsetLeft(), 0.0);
    EXPECT_EQ(t.touchFrame(), CGRectMake(110, 4, 200, 150));

    // Inside the input box it stays open; elsewhere on the panel it closes.
    driver.tap({{200, 60}});
    driver.advance(0.5);
    EXPECT_TRUE(t.isOpen());
    // The point is on the panel, since the touch frame runs from (110, 4) to (310, 154), but
    // outside the input box. The touch area must shrink again on closing, or the display would
    // take touches meant for whatever lies below it.
    driver.tap({{130, 140}});
    driver.advance(0.5);
    driver.removeView(&view);
    EXPECT_FALSE(t.isOpen());
    EXPECT_EQ(dialogShown(), none);
    EXPECT_EQ(t.touchFrame(), CGRectMake(110, 4, 100, 32));

    // The close button closes; the owner may close too.
    t.open();
    // The close button reports to the display as its delegate, and the press alone is enough; no
    // release follows here.
    t.hideButton()->setRatioValue(1);
    EXPECT_FALSE(t.isOpen());
    t.open();
    t.close();
    EXPECT_EQ(dialogShown(), none);
}

// Each part of the dialog is optional. Opening, closing and showing a tempo have to test for a
// missing part, and the touch area grows only when there is a panel to cover.
TEST(TempoWidget, MissingDialogChildrenAreLeftOut) {
    Rig rig;
    auto w = bareDisplay(rig);
    EXPECT_EQ(w->openRect(), nullptr);
    EXPECT_EQ(w->inputText(), nullptr);
    w->tapInContent(CGPoint{10, 10});
    EXPECT_TRUE(w->isOpen());
    EXPECT_EQ(w->touchOutsetBottom(), 0.0);
    EXPECT_EQ(w->touchOutsetRight(), 0.0);
    w->tapInContent(CGPoint{10, 10});  // no input box: every tap is outside it
    EXPECT_FALSE(w->isOpen());
    w->displayTempo(130);
    EXPECT_EQ(labelText(*w), "130.00");
}

// The keyboard needs a text field to type into, so the display keeps a hidden one and shows the
// typed text itself. The bar with Cancel and Apply is there because a number pad has no return
// key.
TEST(TempoWidget, NumberPadPlumbingIsMadeOnce) {
    Rig rig;
    ASSERT_TRUE(rig.tempo);
    auto field = rig.tempo->hiddenField();
    ASSERT_TRUE(field);
    EXPECT_EQ(field->keyboardType(), platform::ui::KeyboardType::numberPad);
    EXPECT_TRUE(field->isHidden());
    const platform::ui::Rect f = field->frame();
    EXPECT_EQ((std::array<double, 4>{f.origin.x, f.origin.y, f.width, f.height}), (std::array<double, 4>{100, 100, 100, 100}));
    EXPECT_EQ(field->delegate(), static_cast<platform::ui::TextFieldDelegate*>(rig.tempo.get()));
    auto bar = rig.tempo->numberToolbar();
    ASSERT_TRUE(bar);
    EXPECT_EQ(field->inputAccessoryView(), bar);
    EXPECT_EQ(bar->barStyle(), platform::ui::BarStyle::black);
    EXPECT_TRUE(bar->isTranslucent());
    const platform::ui::Rect b = bar->frame();
    EXPECT_EQ((std::array<double, 4>{b.origin.x, b.origin.y, b.width, b.height}), (std::array<double, 4>{0, 0, 320, platform::ui::Toolbar::kHeight}));
    const auto& items = bar->items();
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(items[0].title, "Cancel");
    // The flexible space pushes the two buttons to opposite ends of the bar. It has no title,
    // which is why the loop below skips item 1.
    EXPECT_EQ(items[1].kind, platform::ui::BarButtonItem::Kind::flexibleSpace);
    EXPECT_EQ(items[2].title, "Apply");
    const ZVColor white = ZVWidget::colorWithString("White");
    for (size_t i : {size_t(0), size_t(2)}) {
        EXPECT_EQ(items[i].style, platform::ui::BarButtonItemStyle::done);
        EXPECT_EQ(items[i].titleColor, (platform::Colour{white.red, white.green, white.blue, white.alpha}));
    }
    rig.tempo->framesUpdated();
    // A later layout pass must find the same objects again. A new field would lose the keyboard
    // and the text in the middle of an edit.
    EXPECT_EQ(rig.tempo->hiddenField(), field);
    EXPECT_EQ(rig.tempo->numberToolbar(), bar);
}

// The filter for single keys lets through texts that are no tempo, so the whole text is judged on
// Apply: it must be a complete number from 20 to 360, both included. "12.3.4" and "." fail as
// numbers, 19.99 and 400 by the range, and the leading zeros of the long one do not matter.
TEST(TempoWidget, TypedTempoIsAppliedOnlyWithinTheRange) {
    struct Case {
        const char* typed;
        float applied;  // 0: refused
    };
    const Case cases[] = {
        {"120", 120}, {"95.5", 95.5f}, {"20", 20}, {"360", 360}, {"400", 0}, {"19.99", 0},
        {"", 0},      {".", 0},        {"12.3.4", 0}, {"999999", 0}, {"0000000000000000000000000000000000000000000150", 150},
    };
    Rig rig;
    ASSERT_TRUE(rig.tempo);
    auto& t = *rig.tempo;
    auto field = t.hiddenField();
    ASSERT_TRUE(field);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        // Every row starts from 110, a tempo that no row types, so a refused entry can be
        // recognised by the display going back to 110.00.
        rig.facade().tempo = rig.facade().active = 110.0f;
        t.open();
        // Tapping into the box opens the keyboard instead of closing the dialog. The field starts
        // empty, so the first key replaces the old tempo and is not added to it.
        t.tapInContent(CGPoint{200, 60});  // inside the input box
        ASSERT_TRUE(field->isFirstResponder());
        EXPECT_EQ(rig.screen->focused, field.get());
        EXPECT_EQ(field->text(), "");
        // The engine tempo stands dimmed in the box until the first key.
        const auto& shownText = t.inputText()->attributedText();
        EXPECT_EQ(shownText.string(), "110.00");
        ASSERT_EQ(shownText.runs().size(), 1u);
        EXPECT_EQ(shownText.runs()[0].attributes.foregroundColor, (platform::Colour{1, 1, 1, 0.5}));

        // The text goes in key by key, as from a keyboard, so each character passes the filter on
        // its own, the second point of "12.3.4" included.
        for (char ch : std::string(c.typed)) EXPECT_TRUE(field->insertText(std::string(1, ch)));
        if (*c.typed) {
            EXPECT_EQ(rig.shown(), c.typed) << "the display echoes what is typed";
        }
        rig.facade().calls.clear();
        EXPECT_TRUE(t.numberToolbar()->tapItem("Apply"));
        if (c.applied > 0) {
            EXPECT_EQ(rig.facade().take(), (Strings{tempo::TempoFacade::bpm("changeTempo", c.applied), "writePatchState"}));
            EXPECT_EQ(rig.shown(), ZVToolbarTempoWidget::formatTempo(c.applied));
        } else {
            // A refused entry must not be corrected to the nearest bound: the engine hears
            // nothing, and no patch is written.
            EXPECT_TRUE(rig.facade().take().empty());
            EXPECT_EQ(rig.shown(), "110.00");
        }
        EXPECT_FALSE(field->isFirstResponder());
        EXPECT_EQ(rig.screen->focused, nullptr);
        // Apply ends the typing but not the dialog, whether or not the tempo was taken.
        EXPECT_TRUE(t.isOpen());
        t.close();
    }
}

// Four ways out of an edit that all have to do the same: give up the keyboard, clear the screen's
// focus and show the engine's tempo again. Leaving one of these out would let the half-typed 150
// stay on the display.
TEST(TempoWidget, TypingEndsWithoutAChangeByCancelTheTapButtonOrClosing) {
    const std::pair<const char*, std::function<void(ZVToolbarTempoWidget&)>> endings[] = {
        {"Cancel", [](ZVToolbarTempoWidget& t) { t.numberToolbar()->tapItem("Cancel"); }},
        {"tap button", [](ZVToolbarTempoWidget& t) { pressTap(*t.tapButton()); }},
        {"close", [](ZVToolbarTempoWidget& t) { t.close(); }},
        {"tap outside the input box", [](ZVToolbarTempoWidget& t) { t.tapInContent(CGPoint{130, 140}); }},
    };
    Rig rig;
    ASSERT_TRUE(rig.tempo);
    auto& t = *rig.tempo;
    for (auto& [what, end] : endings) {
        SCOPED_TRACE(what);
        t.open();
        // Starts the edit directly, without the tap into the box that the test above uses.
        t.handleKeyboardInput();
        ASSERT_TRUE(t.hiddenField()->insertText("150"));
        EXPECT_EQ(rig.shown(), "150");
        rig.facade().calls.clear();
        end(t);
        // This also holds for the tap button: its press ends the edit, and a single tap does not
        // yet make a tempo.
        EXPECT_TRUE(rig.facade().take().empty());
        EXPECT_FALSE(t.hiddenField()->isFirstResponder());
        EXPECT_EQ(rig.screen->focused, nullptr);
        EXPECT_EQ(rig.shown(), "120.00");
        // Some endings leave the dialog open and others close it. Closing here gives each round
        // the same start and must do no harm when it is already closed.
        t.close();
    }
    // The typed text went with the edit: an Apply after it finds nothing.
    t.numberToolbar()->tapItem("Apply");
    EXPECT_EQ(rig.facade().take(), Strings{});
}

TEST(TempoWidget, TypingFilterAcceptsDigitsThePointAndDeletion) {
    const std::pair<const char*, bool> cases[] = {
        {"5", true}, {".", true}, {"", true}, {"0", true}, {"9", true}, {"5a", true},
        {"a", false}, {"-", false}, {" ", false}, {"a5", false}, {",", false}, {"..", false},
    };
    Rig rig;
    ASSERT_TRUE(rig.tempo);
    auto& t = *rig.tempo;
    auto field = t.hiddenField();
    // A replacement starting with a digit passes whatever follows, so "5a" is taken and "a5" is
    // not. The point passes as a single character but not doubled. The empty replacement is how a
    // deletion arrives, so it must be accepted.
    for (auto& [replacement, accepted] : cases)
        EXPECT_EQ(t.textFieldShouldChangeCharactersInRange(*field, {0, 0}, replacement), accepted) << '"' << replacement << '"';

    // Through the field: a letter is refused, digits, the point and deletion go in.
    t.handleKeyboardInput();
    EXPECT_FALSE(field->insertText("a"));
    EXPECT_TRUE(field->insertText("5"));
    EXPECT_TRUE(field->insertText("."));
    // Deletion takes the point off "5." again, and the display must follow it just as it follows
    // typing.
    EXPECT_TRUE(field->deleteBackward());
    EXPECT_EQ(field->text(), "5");
    EXPECT_EQ(rig.shown(), "5");

    // Another field is neither filtered open nor started, and its typing is not echoed.
    platform::ui::TextField other;
    // The display is delegate and observer for its own hidden field. Asked about a different one,
    // it refuses even a digit.
    EXPECT_FALSE(t.textFieldShouldChangeCharactersInRange(other, {0, 0}, "5"));
    EXPECT_FALSE(t.textFieldShouldBeginEditing(other));
    EXPECT_TRUE(t.textFieldShouldReturn(other));
    // The keyboard belongs to one field at a time, so this takes it from the hidden field and ends
    // that edit. The text "77" then raises the same notification, which the display must ignore
    // because of its sender.
    EXPECT_TRUE(other.becomeFirstResponder());
    EXPECT_TRUE(other.insertText("77"));
    EXPECT_EQ(rig.shown(), "120.00");  // the hidden field's edit ended when the other took the keyboard
    // The field is local to this test, so it gives up the keyboard before it is destroyed.
    other.resignFirstResponder();
}

TEST(TempoWidget, ADisplayFreedWhileTypingLeavesNoFocusBehind) {
    Rig rig;
    auto w = bareDisplay(rig);
    // Makes the hidden field, which a display made by code does not get from a layout pass.
    w->framesUpdated();
    ASSERT_TRUE(w->hiddenField());
    w->handleKeyboardInput();
    ASSERT_TRUE(w->hiddenField()->isFirstResponder());
    EXPECT_EQ(rig.screen->focused, w->hiddenField().get());
    // The display goes away in the middle of an edit. The screen and the responder chain both hold
    // plain pointers to its field, so the destructor has to clear them.
    w.reset();
    EXPECT_EQ(rig.screen->focused, nullptr);
    EXPECT_EQ(platform::ui::ViewNode::currentFirstResponder(), nullptr);
    // The text-change observer went with it.
    platform::NotificationCenter::defaultCenter().post(platform::ui::kTextFieldTextDidChangeNotification, 1);
}

TEST(TempoWidget, ChangesReachARealEngineAndThePatchFileIsSavedOncePerChange) {
    FacadeRig engine;
    engine.start();
    // Wraps the real engine in the interface the display talks to. Engine and facade are declared
    // before the rig and so outlive it, which matters because a display may still call its engine
    // while it is destroyed.
    ZVVizerFacade facade{engine.vizer.get()};
    Rig rig;
    ASSERT_TRUE(rig.tempo);
    // Swaps the recording engine for the real one, after the rig has been set up.
    rig.screen->engine = &facade;
    auto& t = *rig.tempo;
    namespace fs = std::filesystem;

    t.open();
    t.handleKeyboardInput();
    ASSERT_TRUE(t.hiddenField()->insertText("140"));
    t.numberToolbar()->tapItem("Apply");
    EXPECT_FLOAT_EQ(engine.vizer->getTempo(), 140.0f);
    EXPECT_TRUE(fs::exists(engine.statePath()));

    // A drag gives the engine every value and saves the patch when it ends.
    fs::remove(engine.statePath());
    t.panGesture(GestureState::began, CGPoint{0, 0}, CGPoint{0, 0});
    t.panGesture(GestureState::changed, CGPoint{10, 0}, CGPoint{0, 0});
    // The engine has the dragged tempo before the file exists, which shows that the two are
    // separate steps: 140 plus one step is 141.
    EXPECT_FLOAT_EQ(engine.vizer->getTempo(), 141.0f);
    EXPECT_FALSE(fs::exists(engine.statePath()));
    t.panGesture(GestureState::ended, CGPoint{10, 0}, CGPoint{0, 0});
    EXPECT_TRUE(fs::exists(engine.statePath()));

    // The engine's own changes show; its device offers no tempo link.
    engine.vizer->changeTempo(90.0f);
    // The notification is posted by the test on the rig's centre, since that is the one the
    // display listens to.
    rig.centre().post(ZVTempoChangedNotification);
    platform::MainQueue::shared().runUntilIdle();
    EXPECT_EQ(rig.shown(), "90.00");
    rig.centre().post(ZVAppFullyRunning);
    // The engine offers no link, so the notification registers nothing and the display keeps its
    // 90.
    EXPECT_EQ(rig.shown(), "90.00");
}
