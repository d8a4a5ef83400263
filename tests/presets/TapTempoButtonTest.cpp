// SPDX-License-Identifier: GPL-3.0-or-later
// The toolbar's tempo control on the virtual clock: tap tempo runs (averages, bounds, restarts,
// undo), a burst of taps, drag levels and steps, typed entry and the entry filter, the dialog's
// show and hide, tempo from the engine and the link (also after the control is gone), and its
// drawing through the recording canvas plus a PNG snapshot of the whole control.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "Notifications.h"
#include "ScreenNotifications.h"
#include "ZVEngineFacade.h"
#include "ZVTapTempoButton.h"
#include "ZVUIIntegrationProtocol.h"
#include "foundation/ApplicationNotifications.h"
#include "foundation/DeviceInfo.h"
#include "foundation/MainQueue.h"
#include "foundation/NotificationCenter.h"
#include "foundation/UndoManager.h"
#include "gpu/Image.h"
#include "ui/canvas/Compositor.h"
#include "ui/canvas/RecordingCanvas.h"
#include "ui/gestures/TouchDriver.h"

// Fontconfig and Pango keep their caches until exit.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

using platform::ui::GestureState;
using platform::ui::Point;

namespace {

// Keeps a tempo as the engine does (changeTempo sets tempo and active tempo, setActiveTempo only
// the active one) and logs the calls that change something.
class TempoEngine : public ZVEngineFacade {
public:
    float tempo = 100.0f;
    float active = 100.0f;
    bool hasLink = false;
    LinkTempoCallback callback = nullptr;
    void* context = nullptr;
    int saves = 0;
    std::vector<std::string> calls;

    bool isActivated() const override { return true; }
    bool getSendKnobsSwitches() const override { return false; }
    bool getTooltips() const override { return false; }
    int ccForParam(int) override { return -1; }
    bool isParamMapping14bit(int) override { return false; }
    void sendMidiChannelMessage(int, int, int) override {}
    float getTempo() override { return tempo; }
    float getEffectiveTempo() override { return active; }
    void changeTempo(float v) override { tempo = active = v; }
    void setActiveTempo(float v) override {
        active = v;
        calls.push_back("setActiveTempo");
    }
    void writePatchState() override { ++saves; }
    void* getLinkRef() override { return hasLink ? this : nullptr; }
    void setLinkSessionTempoCallback(LinkTempoCallback f, void* c) override {
        callback = f, context = c;
        calls.push_back(f ? "link set" : "link cleared");
    }
};

class TempoScreen : public ZVUIIntegrationProtocol {
public:
    TempoEngine engine;
    platform::NotificationCenter centre;
    platform::UndoManager undo;
    platform::ui::TextField* focused = nullptr;
    ZVEngineFacade* vizer() override { return &engine; }
    platform::NotificationCenter* notificationCenter() override { return &centre; }
    platform::UndoManager* mainUndoManager() override { return &undo; }
    void focusTextInput(platform::ui::TextField* field) override { focused = field; }
};

class TapTempo : public ::testing::Test {
protected:
    // Owns the virtual clock (installed as the host clock) for the test.
    platform::ui::TouchDriver driver;
    std::shared_ptr<TempoScreen> screen = std::make_shared<TempoScreen>();
    ZVTempoControl control = makeTempoControl({{0, 0}, 160, 40});
    ZVTapTempoButton& button = *control.button;

    void SetUp() override {
        platform::MainQueue::shared().setMainThread();
        button.setUip(screen);
        button.setup();
        control.view->layoutIfNeeded();
    }
    void TearDown() override { platform::MainQueue::shared().runUntilIdle(); }

    TempoEngine& engine() { return screen->engine; }
    std::string shown() const { return control.label->text(); }
    // Taps once, then once after each interval.
    void taps(const std::vector<double>& intervals, std::vector<float>* after = nullptr) {
        button.tempoTap();
        if (after) after->push_back(engine().tempo);
        for (double dt : intervals) {
            driver.clock().advanceSeconds(dt);
            button.tempoTap();
            if (after) after->push_back(engine().tempo);
        }
    }
    void settle() { driver.advance(1.0); }
};

}  // namespace

TEST_F(TapTempo, TapRunsAverageTheirIntervalsWithinTheBounds) {
    struct Case {
        const char* label;
        std::vector<double> intervals;
        std::vector<float> tempoAfterEachTap;
    };
    const Case cases[] = {
        {"two taps never set, the third does", {0.5, 0.5}, {100, 100, 120}},
        {"0.5, 0.5, 0.6 is the mean of 120, 120, 100", {0.5, 0.5, 0.6}, {100, 100, 120, 113}},
        {"fast taps stop at 360", {0.1, 0.1}, {100, 100, 360}},
        {"slow taps stop at 20", {3.9, 3.9}, {100, 100, 20}},
        {"120 and 121 average 120.5, which rounds up", {60.0 / 120, 60.0 / 121}, {100, 100, 121}},
        {"a gap of more than 4 s restarts", {0.5, 4.5, 0.5, 0.5}, {100, 100, 100, 100, 120}},
        {"a gap just under 4 s continues the run", {0.5, 3.99}, {100, 100, 70}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        auto fresh = makeTempoControl({{0, 0}, 160, 40});
        fresh.button->setUip(screen);
        fresh.button->setup();
        engine().changeTempo(100);
        std::vector<float> after;
        fresh.button->tempoTap();
        after.push_back(engine().tempo);
        for (double dt : c.intervals) {
            driver.clock().advanceSeconds(dt);
            fresh.button->tempoTap();
            after.push_back(engine().tempo);
        }
        EXPECT_EQ(after, c.tempoAfterEachTap);
        if (engine().tempo != 100) {
            EXPECT_EQ(fresh.label->text(), ZVTapTempoButton::formatTempo(engine().tempo));
        }
    }
}

TEST_F(TapTempo, EachAppliedTapIsOneUndoStepAndRedoSetsItAgain) {
    taps({0.5, 0.5, 0.6, 0.5, 0.5});  // six taps, four of them apply
    EXPECT_EQ(shown(), ZVTapTempoButton::formatTempo(engine().tempo));
    std::vector<float> undone;
    while (screen->undo.canUndo()) {
        EXPECT_EQ(screen->undo.undoActionName(), "tempo change");
        screen->undo.undo();
        undone.push_back(engine().tempo);
    }
    // 120 -> 113 -> 115 -> 116 are taken back one by one.
    EXPECT_EQ(undone, (std::vector<float>{115, 113, 120, 100}));
    EXPECT_EQ(shown(), "100.00");
    EXPECT_TRUE(screen->undo.redo());
    EXPECT_EQ(engine().tempo, 120);
    EXPECT_EQ(screen->undo.undoActionName(), "tempo change");
    EXPECT_EQ(engine().saves, 4);  // undo and redo do not save the patch
}

TEST_F(TapTempo, FiftyTapsInOneSecondStayAtTheUpperBound) {
    std::vector<float> after;
    taps(std::vector<double>(49, 1.0 / 50), &after);
    EXPECT_EQ(engine().tempo, 360);
    EXPECT_EQ(button.tapCount(), 50);
    EXPECT_EQ(shown(), "360.00");
    // Fifty taps at one instant: as fast as taps go, not a division by zero.
    auto burst = makeTempoControl({{0, 0}, 160, 40});
    burst.button->setUip(screen);
    engine().changeTempo(100);
    for (int i = 0; i < 50; ++i) burst.button->tempoTap();
    EXPECT_EQ(engine().tempo, 360);
    EXPECT_TRUE(std::isfinite(burst.button->tapTempo()->value));
}

TEST_F(TapTempo, ATouchOnTheButtonTapsAtTouchDown) {
    driver.addView(control.button.get());
    const auto id = driver.down(Point{20, 20});
    EXPECT_EQ(button.tapCount(), 1);
    EXPECT_TRUE(button.isHighlighted());
    driver.up(id);
    EXPECT_EQ(button.tapCount(), 1);  // the lift only ends the highlight
    EXPECT_FALSE(button.isHighlighted());
    driver.removeView(control.button.get());
}

TEST_F(TapTempo, DragStepsByLevelSpeedAndStaysWithinTheBounds) {
    struct Case {
        const char* label;
        float start;
        double tx, ty, vx;
        float expected;
    };
    const Case cases[] = {
        {"49 points up: whole BPM", 120, 10, 49, 0, 121},
        {"50 points: tenths", 120, 10, 50, 0, 120.1f},
        {"100 points: hundredths", 120, 10, -100, 0, 120.01f},
        {"exactly 3 points takes no step", 120, 3, 0, 0, 120},
        {"3.5 points takes one", 120, 3.5, 0, 0, 121},
        {"leftward steps down", 120, -10, 0, 0, 119},
        {"500 points a second: five units", 120, 10, 0, 500, 125},
        {"at 359, a fast step ends at 360", 359, 10, 0, 900, 360},
        {"at 21, a fast step down ends at 20", 21, -10, 0, -900, 20},
        {"a fling no finger makes still ends at the bound", 120, 10, 0, 1e300, 360},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        auto fresh = makeTempoControl({{0, 0}, 160, 40});
        ZVTapTempoButton& b = *fresh.button;
        b.setUip(screen);
        b.setup();
        engine().changeTempo(c.start);
        b.displayTempo(c.start);
        screen->undo.removeAllActions();
        b.handleTempoPan(GestureState::began, {0, 0}, {0, 0});
        EXPECT_TRUE(b.isTracking());
        b.handleTempoPan(GestureState::changed, {c.tx, c.ty}, {c.vx, 0});
        EXPECT_FLOAT_EQ(engine().tempo, c.expected);  // the engine follows the drag live
        b.handleTempoPan(GestureState::ended, {c.tx, c.ty}, {0, 0});
        EXPECT_FALSE(b.isTracking());
        EXPECT_FLOAT_EQ(engine().tempo, c.expected);
        EXPECT_EQ(fresh.label->text(), ZVTapTempoButton::formatTempo(c.expected));
        EXPECT_FALSE(fresh.label->attributedTempoText().hasAttributes());  // plain once the drag ends
        EXPECT_EQ(screen->undo.undoActionName(), "tempo change");
        screen->undo.undo();
        EXPECT_FLOAT_EQ(engine().tempo, c.start);
    }
}

TEST_F(TapTempo, DragLightsTheDigitsItsLevelChanges) {
    engine().changeTempo(120);
    button.displayTempo(120);
    const platform::Colour dim{0.72, 0.74, 0.74, 0.2};
    struct Case {
        double ty;
        size_t lit;
    } cases[] = {{49, 3}, {50, 5}, {100, 6}, {-250, 6}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ty);
        button.handleTempoPan(GestureState::changed, {button.tempoPanLastUpdate(), c.ty}, {0, 0});
        const auto& text = control.label->attributedTempoText();
        EXPECT_EQ(text.string(), "120.00");
        std::vector<platform::ui::AttributeRun> runs = {{0, c.lit, {std::nullopt, platform::Colour::white(), std::nullopt}}};
        if (c.lit < 6) runs.push_back({c.lit, 6 - c.lit, {std::nullopt, dim, std::nullopt}});
        EXPECT_EQ(text.runs(), runs);
        EXPECT_EQ(control.field->text(), "120.00");
    }
    // The reference moves only with a step: 3 more points after a step take none.
    button.handleTempoPan(GestureState::changed, {10, 0}, {0, 0});
    EXPECT_EQ(engine().tempo, 121);
    button.handleTempoPan(GestureState::changed, {13, 0}, {0, 0});
    EXPECT_EQ(engine().tempo, 121);
    button.handleTempoPan(GestureState::cancelled, {13, 0}, {0, 0});
    EXPECT_FALSE(button.isTracking());
}

TEST_F(TapTempo, TypedTempoIsReadAsANumberAndBounded) {
    struct Case {
        const char* typed;
        float expected;
    } cases[] = {{"400", 360}, {"12", 20}, {"", 20}, {".", 20}, {"1e9", 360}, {"12.3.4", 20}, {"95.5", 95.5f}, {"133.337", 133.337f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        engine().changeTempo(100);
        button.showTempoDialog();
        settle();
        ASSERT_TRUE(control.field->becomeFirstResponder());
        EXPECT_EQ(screen->focused, control.field.get());
        control.field->setText(c.typed);
        EXPECT_TRUE(control.field->pressReturn());
        EXPECT_FALSE(control.field->isFirstResponder());
        EXPECT_EQ(screen->focused, nullptr);
        EXPECT_FLOAT_EQ(engine().tempo, c.expected);
        EXPECT_EQ(shown(), ZVTapTempoButton::formatTempo(c.expected));
        settle();
        EXPECT_FALSE(button.tempoDialogShown());  // entry closes the dialog
        EXPECT_EQ(screen->undo.undoActionName(), "tempo change");
        screen->undo.undo();
        EXPECT_EQ(engine().tempo, 100);
    }
    EXPECT_EQ(ZVTapTempoButton::formatTempo(95.5f), "95.50");
}

TEST_F(TapTempo, TheEntryFieldTakesDigitsAndOnePoint) {
    button.showTempoDialog();
    ASSERT_TRUE(control.field->becomeFirstResponder());
    control.field->setText("");
    EXPECT_TRUE(control.field->insertText("1"));
    EXPECT_TRUE(control.field->insertText("."));
    EXPECT_TRUE(control.field->insertText("2"));
    EXPECT_FALSE(control.field->insertText("."));   // a second point
    EXPECT_FALSE(control.field->insertText("a"));   // a letter
    EXPECT_FALSE(control.field->insertText("5a"));  // a letter among digits
    EXPECT_FALSE(control.field->insertText("3.4")); // a point while there is one
    EXPECT_TRUE(control.field->deleteBackward());
    EXPECT_EQ(control.field->text(), "1.");
    // A tap while typing applies the typed tempo first.
    control.field->insertText("5");
    button.tempoTap();
    EXPECT_FLOAT_EQ(engine().tempo, 20);  // 1.5 is below the bound
    EXPECT_FALSE(control.field->isFirstResponder());
}

TEST_F(TapTempo, TheDialogSlidesOutAndBack) {
    std::vector<std::string> posted;
    for (const char* name : {ZVHidePresetsPanelNotification, ZVHideSettingsPanelNotification})
        screen->centre.addObserver(name, [&](const platform::Notification& n) { posted.push_back(n.name); });
    const double height = control.dialogHeight->constant();
    EXPECT_FALSE(button.tempoDialogShown());
    EXPECT_EQ(control.dialogTop->constant(), -(4 + height));

    button.showTempoDialog();
    EXPECT_EQ(posted, (std::vector<std::string>{"ZV:HidePresetsPanel", "ZV:HideSettingsPanel"}));
    EXPECT_TRUE(button.tempoDialogShown());
    EXPECT_FALSE(control.closeButton->isHidden());
    EXPECT_FALSE(control.bracket->isHidden());
    EXPECT_EQ(control.dialogTop->constant(), -4);
    EXPECT_FALSE(control.bpmArea->isHidden());  // until the slide ends
    settle();
    EXPECT_TRUE(control.bpmArea->isHidden());
    EXPECT_EQ(control.closeButton->alpha(), 1);
    EXPECT_EQ(control.dialog->frame().origin.y, 40 - 4);  // just below the toolbar's edge

    // The close button hides it.
    control.closeButton->sendActions(platform::ui::ControlEvent::touchUpInside);
    EXPECT_TRUE(button.tempoDialogShown());  // until the slide ends
    settle();
    EXPECT_FALSE(button.tempoDialogShown());
    EXPECT_TRUE(control.closeButton->isHidden());
    EXPECT_TRUE(control.bracket->isHidden());
    EXPECT_FALSE(control.bpmArea->isHidden());
    EXPECT_EQ(control.bpmArea->alpha(), 1);
    EXPECT_EQ(control.dialogTop->constant(), -(4 + height));

    // A phone turned to portrait closes it at once, and the display stays hidden there.
    platform::DeviceInfo phone = platform::deviceInfo();
    phone.idiom = platform::UserInterfaceIdiom::phone;
    phone.mainScreen.width = 390;
    phone.mainScreen.height = 844;
    button.showTempoDialog();
    platform::installDeviceInfo(phone);
    platform::NotificationCenter::defaultCenter().post(platform::ApplicationDidChangeStatusBarOrientationNotification);
    platform::restoreSystemDeviceInfo();
    EXPECT_FALSE(button.tempoDialogShown());
    EXPECT_TRUE(control.bpmArea->isHidden());
    settle();
}

TEST_F(TapTempo, FollowsTheEngineAndTheLinkButNotDuringADrag) {
    engine().active = 133;
    screen->centre.post(ZVTempoChangedNotification);
    platform::MainQueue::shared().runUntilIdle();
    EXPECT_EQ(shown(), "133.00");

    engine().hasLink = true;
    screen->centre.post(ZVAppFullyRunning);
    ASSERT_TRUE(engine().callback);
    auto session = [&](double bpm) {
        engine().callback(bpm, engine().context);
        platform::MainQueue::shared().runUntilIdle();
    };
    engine().calls.clear();
    session(133);  // the effective tempo already
    EXPECT_TRUE(engine().calls.empty());
    session(90.5);
    EXPECT_EQ(engine().active, 90.5f);
    EXPECT_EQ(shown(), "90.50");
    EXPECT_FALSE(screen->undo.canUndo());  // no undo step, no save
    EXPECT_EQ(engine().saves, 0);

    button.handleTempoPan(GestureState::began, {0, 0}, {0, 0});
    engine().calls.clear();
    session(140);
    screen->centre.post(ZVTempoChangedNotification);
    platform::MainQueue::shared().runUntilIdle();
    EXPECT_TRUE(engine().calls.empty());
    button.handleTempoPan(GestureState::ended, {0, 0}, {0, 0});
}

// The session turned on and off while the program runs ("ZV:LinkSessionChanged"): the control
// attaches when the engine reports one and lets go when it no longer does.
TEST_F(TapTempo, AttachesAndDetachesWhenTheSessionIsSwitchedWhileRunning) {
    screen->centre.post(ZVAppFullyRunning);  // no session at the start
    EXPECT_FALSE(engine().callback);
    engine().calls.clear();
    engine().hasLink = true;
    screen->centre.post(ZVLinkSessionChangedNotification);
    ASSERT_TRUE(engine().callback);
    EXPECT_EQ(engine().calls, (std::vector<std::string>{"link set"}));
    engine().callback(97.0, engine().context);
    platform::MainQueue::shared().runUntilIdle();
    EXPECT_EQ(engine().active, 97.0f);
    EXPECT_EQ(shown(), "97.00");

    engine().hasLink = false;
    engine().calls.clear();
    screen->centre.post(ZVLinkSessionChangedNotification);
    EXPECT_EQ(engine().calls, (std::vector<std::string>{"link cleared"}));
    EXPECT_FALSE(engine().callback);
    // On again: attached again.
    engine().hasLink = true;
    screen->centre.post(ZVLinkSessionChangedNotification);
    EXPECT_TRUE(engine().callback);
}

TEST_F(TapTempo, ALinkCallbackAfterTheControlIsGoneReachesNothing) {
    engine().hasLink = true;
    auto gone = makeTempoControl({{0, 0}, 160, 40});
    gone.button->setUip(screen);
    gone.button->setup();
    screen->centre.post(ZVAppFullyRunning);
    ASSERT_TRUE(engine().callback);
    auto callback = engine().callback;
    void* context = engine().context;
    // This fixture's control registered too (the engine keeps the last); make the gone one last.
    gone.button->setupLink();
    context = engine().context;
    engine().calls.clear();
    gone = {};  // the control and its views go
    EXPECT_EQ(engine().calls, (std::vector<std::string>{"link cleared"}));
    // A callback already on its way still arrives.
    callback(150, context);
    platform::MainQueue::shared().runUntilIdle();
    EXPECT_EQ(engine().active, 100);
    // So do the engine's notifications and the undo steps it left.
    screen->centre.post(ZVTempoChangedNotification);
    screen->centre.post(ZVAppFullyRunning);
    platform::MainQueue::shared().runUntilIdle();
}

TEST_F(TapTempo, DrawsAFramedRingAndDot) {
    struct Case {
        double width, height;
        bool highlighted;
        double frame, fill, symbol, ring, dot;
    } cases[] = {
        {40, 40, false, 0.217, 0.08, 0.64, 19, 10},
        {40, 40, true, 0.317, 0.18, 0.74, 19, 10},
        {10, 30, false, 0.217, 0.08, 0.64, 7, 4},  // narrow: the ring and dot keep their least size
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.width);
        ZVTapTempoButton b({{0, 0}, c.width, c.height});
        b.setHighlighted(c.highlighted);
        platform::ui::RecordingCanvas canvas;
        b.draw(canvas, b.bounds());
        const auto strokes = canvas.ops(platform::ui::CanvasOp::stroke);
        const auto fills = canvas.ops(platform::ui::CanvasOp::fill);
        ASSERT_EQ(strokes.size(), 2u);
        ASSERT_EQ(fills.size(), 2u);
        EXPECT_TRUE(canvas.ops(platform::ui::CanvasOp::text).empty());  // the title never shows
        // Frame: the bounds stroked, the bounds less 2 points filled.
        EXPECT_EQ(strokes[0].path[0].kind, platform::ui::PathElement::Kind::rect);
        EXPECT_EQ(strokes[0].path[0].rect.width, c.width);
        EXPECT_DOUBLE_EQ(strokes[0].colour.alpha, c.frame);
        EXPECT_EQ(strokes[0].lineWidth, 1);
        EXPECT_EQ(fills[0].path[0].rect.origin.x, 2);
        EXPECT_EQ(fills[0].path[0].rect.width, c.width - 4);
        EXPECT_DOUBLE_EQ(fills[0].colour.alpha, c.fill);
        // Ring and dot, centred, sized by the width alone.
        EXPECT_EQ(strokes[1].path[0].kind, platform::ui::PathElement::Kind::arc);
        EXPECT_DOUBLE_EQ(strokes[1].path[0].radius * 2, c.ring);
        EXPECT_EQ(strokes[1].path[0].point.x, c.width / 2);
        EXPECT_EQ(strokes[1].path[0].point.y, c.height / 2);
        EXPECT_DOUBLE_EQ(strokes[1].colour.alpha, c.symbol);
        EXPECT_DOUBLE_EQ(fills[1].path[0].radius * 2, c.dot);
        EXPECT_DOUBLE_EQ(fills[1].colour.alpha, c.symbol);
        EXPECT_EQ(fills[1].colour.red, 1);
    }
}

TEST_F(TapTempo, SnapshotsOfTheControlClosedAndWithItsDialogOpen) {
    // A toolbar-coloured strip under the control, room below for the dialog.
    auto strip = std::make_shared<platform::ui::ViewNode>(platform::ui::Rect{{0, 0}, 200, 120});
    strip->setBackgroundColor(platform::Colour{0.12, 0.13, 0.14, 1});
    control.view->setFrame({{20, 8}, 160, 40});
    strip->addSubview(control.view);
    engine().changeTempo(95.5f);
    button.setNeedsLayout();
    strip->layoutIfNeeded();
    EXPECT_EQ(shown(), "95.50");
    auto snapshot = [&](const char* file) {
        auto image = platform::ui::renderView(*strip, 2.0);
        EXPECT_TRUE(image);
        if (!image) return platform::gpu::ImageRGBA{};
        const std::string path = std::string(TEMPO_ARP_SNAPSHOT_DIR) + "/" + file;
        EXPECT_TRUE(platform::gpu::writePNG(path, *image));
        std::printf("snapshot: %s\n", path.c_str());
        return *image;
    };
    auto brightness = [](const platform::gpu::ImageRGBA& image, double x, double y) {
        const uint8_t* p = &image.pixels[(size_t(y * 2) * image.width + size_t(x * 2)) * 4];
        return int(p[0]) + p[1] + p[2];
    };
    const auto closed = snapshot("tempo-control-closed.png");
    ASSERT_FALSE(closed.pixels.empty());
    // The dot at the button's centre is light, the ring's inside darker; nothing below the strip.
    EXPECT_GT(brightness(closed, 20 + 20, 8 + 20), 400);
    EXPECT_LT(brightness(closed, 20 + 20 + 7, 8 + 20), 250);
    EXPECT_LT(brightness(closed, 20 + 44 + 6, 8 + 36 + 30), 150);

    // Mid-drag at tenths: "095.5" lit, the last digit dimmed.
    button.handleTempoPan(GestureState::began, {button.tempoPanLastUpdate(), 60}, {0, 0});
    const auto dragging = snapshot("tempo-control-drag.png");
    ASSERT_FALSE(dragging.pixels.empty());
    auto brightest = [&](const platform::gpu::ImageRGBA& image, double x0, double x1) {
        int most = 0;
        for (double x = x0; x < x1; x += 0.5)
            for (double y = 8 + 8; y < 8 + 32; y += 0.5) most = std::max(most, brightness(image, x, y));
        return most;
    };
    // Display from x = 64 to 180: the first digit is white, the last one faint.
    EXPECT_GT(brightest(dragging, 64 + 20, 64 + 40), 700);
    EXPECT_LT(brightest(dragging, 64 + 85, 64 + 100), 350);
    button.handleTempoPan(GestureState::ended, {button.tempoPanLastUpdate(), 60}, {0, 0});

    button.showTempoDialog();
    settle();
    const auto open = snapshot("tempo-control-open.png");
    ASSERT_FALSE(open.pixels.empty());
    // The dialog's dark body below the toolbar's edge, its rim lighter than the body.
    EXPECT_LT(brightness(open, 20 + 44 + 6, 8 + 36 + 30), 100);
    EXPECT_GT(brightness(open, 20 + 44 + 1, 8 + 36 + 30), brightness(open, 20 + 44 + 6, 8 + 36 + 30));
}
