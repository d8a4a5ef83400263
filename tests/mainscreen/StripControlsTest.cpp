// SPDX-License-Identifier: GPL-3.0-or-later
// The controller strips' touch routing and their controls, over fixture layouts: which recognizer
// follows which finger, which widget owns a pan, a careful press or a long press, and what the
// strip does with its widgets' reports (voices, wheel MIDI bytes, the switch gate, the ribbon's
// zones, panic, ribbon reset, MIDI-learn overlays, the arpeggiator menu).

#include <gtest/gtest.h>

#include <cmath>
#include <set>

#include "ScreenNotifications.h"
#include "Notifications.h"
#include "StripControlRig.h"
#include "ZVKeyboardGestureRecognizer.h"
#include "ui/views/Button.h"

using platform::ui::Point;
using strip_controls::StripRig;
using Strings = std::vector<std::string>;
using Sent = RecordingFacade::Sent;

namespace {

// The strip types as plain uint32_t, so that the case tables can hold them and EXPECT_EQ can
// compare them with strip->type(). A type needs a location whose layout has its root: the keyboard
// types go with "Bottom", the arpeggiator and the ribbon with "Top". The ribbon asked for at
// "Bottom" ends up without a controller.
constexpr uint32_t kKeys = ZVControllersViewController::kTypeStandardKeyboard;
constexpr uint32_t kKeysBig = ZVControllersViewController::kTypeStandardKeyboardBig;
constexpr uint32_t kPlexa = ZVControllersViewController::kTypePlexaKeyboard;
constexpr uint32_t kArp = ZVControllersViewController::kTypeArpeggiator;
constexpr uint32_t kRibbon = ZVControllersViewController::kTypeRibbon;

// A point on a white key of the fixture keyboard (content coordinates).
constexpr CGPoint kOnKey{600, 170};

// Matches a whole line and says nothing of order or repeats. Where those matter, the tests compare
// the complete log or look at its back().
bool has(const Strings& lines, const std::string& line) { return std::find(lines.begin(), lines.end(), line) != lines.end(); }

}  // namespace

// ---- touch routing

TEST(StripRouting, KeyboardStripKeepsKeyTouchesForTheKeyboardAndPansTheKnobs) {
    StripRig r("Bottom", kKeys);
    ASSERT_EQ(r.strip->type(), kKeys);
    auto& pan = *r.strip->panGestureRecognizer();
    auto& keys = *r.strip->keyboardGestureRecognizer();

    // A finger on a key: the keyboard takes it, the pan never sees it.
    auto key = r.driver.down(r.at(kOnKey));
    // Read straight after the touch-down, before a move: the routing is settled when the finger
    // lands, not once it has travelled.
    EXPECT_EQ(keys.numberOfTouches(), 1u);
    EXPECT_EQ(pan.numberOfTouches(), 0u);
    EXPECT_TRUE(r.strip->hasActiveTouches());
    r.driver.up(key);
    EXPECT_FALSE(r.strip->hasActiveTouches());

    // A finger on a knob: the pan takes it and the knob owns the drag, which turns it.
    auto volume = r.widget<ZVKnobWidget>("K93Keyboard", "syn_volume_k");
    ASSERT_TRUE(volume);
    // The drag is judged by a changed ratio, not by an amount, so the knob's sensitivity and its
    // starting value in the fixture don't matter here.
    const double before = volume->ratioValue();
    const Point start = r.centreOf(volume);
    auto finger = r.driver.down(start);
    EXPECT_EQ(pan.numberOfTouches(), 1u);
    EXPECT_EQ(keys.numberOfTouches(), 0u);
    r.driver.move(finger, Point{start.x, start.y - 20});
    r.driver.move(finger, Point{start.x, start.y - 60});
    // Has to be read while the finger is down, because the lift clears the panned widget, as the
    // check after it shows.
    EXPECT_EQ(r.strip->currentlyPannedWidget(), volume);
    r.driver.up(finger);
    EXPECT_NE(volume->ratioValue(), before);
    EXPECT_FALSE(r.strip->currentlyPannedWidget());
    // The knob's changes went to the main screen's knob delegate, and the tooltip came and went.
    EXPECT_FALSE(r.screen->knobs->lines.empty());
    EXPECT_TRUE(has(r.screen->log, "show"));
    EXPECT_TRUE(has(r.screen->log, "hide"));
}

// The first finger has to have its pan running before the second lands, hence the two moves of 15
// and 25 points in between. The second finger comes down 30 points below where the first one is by
// then. On the keyboard and arpeggiator strips the pan counts 2 touches afterwards, on the ribbon
// it stays at 1.
TEST(StripRouting, SecondFingerJoinsARunningPanExceptOnTheRibbon) {
    struct Case {
        const char* location;
        uint32_t type;
        const char* root;
        const char* first;  // where the pan starts
        size_t touches;     // followed by the pan after a second finger
    };
    for (const Case& c : {Case{"Bottom", kKeys, "K93Keyboard", "syn_volume_k", 2},
                          Case{"Top", kArp, "Arpeggiator", "arp_velocity1_k", 2},
                          Case{"Top", kRibbon, "Ribbon", "aux_caption", 1}}) {
        SCOPED_TRACE(c.root);
        StripRig r(c.location, c.type);
        auto first = r.widget(c.root, c.first);
        ASSERT_TRUE(first);
        const Point p = r.centreOf(first);
        auto one = r.driver.down(p);
        r.driver.move(one, Point{p.x + 15, p.y});
        r.driver.move(one, Point{p.x + 25, p.y});
        auto two = r.driver.down(Point{p.x + 25, p.y + 30});
        EXPECT_EQ(r.strip->panGestureRecognizer()->numberOfTouches(), c.touches);
        r.driver.up({one, two});
    }
}

// Three widgets take part: the finger lands on the caption aux_caption, the pan belongs to
// left_pan_zone, and the value that moves is the slider's, ribbon_aux_k. A change to one of these
// names or to their overlap in the layout breaks the chain.
TEST(StripRouting, RibbonCaptionDragsTheSecondValueThroughTheLeftPanZone) {
    StripRig r("Top", kRibbon);
    auto slider = r.widget<ZVSliderWidget>("Ribbon", "ribbon_aux_k");
    ASSERT_TRUE(slider);
    const Point p = r.centreOf(r.widget("Ribbon", "aux_caption"));
    auto finger = r.driver.down(p);
    // The first 15 points only get the pan going and don't count towards the value. The second
    // move ends at 45, so 45 - 15 = 30 points count, which gives 30 x 0.66 / 130, about 0.152, for
    // a slider that starts at 0.
    r.driver.move(finger, Point{p.x + 15, p.y});
    r.driver.move(finger, Point{p.x + 45, p.y});
    EXPECT_EQ(r.strip->currentlyPannedWidget(), r.widget("Ribbon", "left_pan_zone"));
    EXPECT_TRUE(r.strip->hasActiveTouches());
    // 30 points at render scale 1 over a 130-point slider, at 0.66.
    EXPECT_NEAR(slider->ratioValue(), 30 * 0.66 / 130, 1e-6);
    r.driver.up(finger);
    EXPECT_FALSE(r.strip->currentlyPannedWidget());
    EXPECT_FALSE(r.strip->hasActiveTouches());
}

TEST(StripRouting, TapOnACaptionOverARibbonTapZoneTogglesItsSwitch) {
    StripRig r("Top", kRibbon);
    auto oneTwo = r.widget<ZVSwitchWidget>("Ribbon", "ribbon_1_2_t");
    auto onOff = r.widget<ZVSwitchWidget>("Ribbon", "ribbon_on_off_t");
    ASSERT_TRUE(oneTwo && onOff);
    // The finger aims at the caption, not the switch. The other switch is checked too, so that a
    // tap which reaches both zones, or the wrong one, fails.
    r.driver.tap({r.centreOf(r.widget("Ribbon", "caption_1_2"))});
    r.run();
    EXPECT_EQ(oneTwo->ratioValue(), 1.0);
    EXPECT_EQ(onOff->ratioValue(), 0.0);
    // Through the switch gate to the engine: the switch's controller went out and it has the focus.
    EXPECT_TRUE(has(r.screen->log, "focus ribbon_1_2_t"));
    EXPECT_FALSE(r.screen->facade.sent.empty());

    // One second of driver time separates the taps. Over the whole test caption_1_2 is tapped
    // twice, so its switch goes 0, 1, 0, while caption_on_off is tapped once and its switch ends
    // at 1.
    r.driver.advance(1.0);
    r.driver.tap({r.centreOf(r.widget("Ribbon", "caption_on_off"))});
    r.driver.advance(1.0);
    r.driver.tap({r.centreOf(r.widget("Ribbon", "caption_1_2"))});
    r.run();
    EXPECT_EQ(oneTwo->ratioValue(), 0.0);
    EXPECT_EQ(onOff->ratioValue(), 1.0);
}

// One tap with three fingers has to be shared out by position. The knobs get a log of their own as
// delegate, and the complete list is compared, so a knob tapped twice, one left out or a different
// order fails.
TEST(StripRouting, ThreeFingerTapReachesEachOfThreeKnobsOnce) {
    StripRig r("Top", kArp);
    auto log = std::make_shared<strip_controls::KnobLog>();
    std::vector<Point> fingers;
    for (const char* name : {"arp_velocity1_k", "arp_velocity3_k", "arp_velocity6_k"}) {
        auto knob = r.widget<ZVKnobWidget>("Arpeggiator", name);
        ASSERT_TRUE(knob);
        knob->setDelegate(log);
        fingers.push_back(r.centreOf(knob));
    }
    r.driver.tap(fingers);
    r.run();
    EXPECT_EQ(log->lines, (Strings{"tapped arp_velocity1_k", "tapped arp_velocity3_k", "tapped arp_velocity6_k"}));
}

TEST(StripRouting, CarefulPressOnAKnobShowsTheTooltipAndKeepsTheKnobForTheDrag) {
    StripRig r("Bottom", kKeys);
    auto glide = r.widget<ZVKnobWidget>("K93Keyboard", "syn_glide_k");
    ASSERT_TRUE(glide);
    const Point p = r.centreOf(glide);

    // Held still and released: tooltip at half a second, hidden at release.
    auto finger = r.driver.down(p);
    // 0.4 s is short of the half second and 0.4 + 0.2 = 0.6 s is past it, so the two checks
    // enclose the moment when the tooltip appears.
    r.driver.advance(0.4);
    EXPECT_FALSE(has(r.screen->log, "show"));
    r.driver.advance(0.2);
    // The complete log, so the focus must come before the tooltip and neither may be reported
    // twice.
    EXPECT_EQ(r.screen->log, (Strings{"focus syn_glide_k", "show"}));
    EXPECT_EQ(r.strip->currentlyPannedWidget(), glide);
    r.driver.up(finger);
    EXPECT_EQ(r.screen->log.back(), "hide");
    EXPECT_FALSE(r.strip->currentlyPannedWidget());

    // Held, then dragged: the same knob turns, and the tooltip goes when the drag ends.
    r.screen->log.clear();
    r.driver.advance(1.0);
    const double before = glide->ratioValue();
    finger = r.driver.down(p);
    // Past the half second before the first move, so the careful press already has the knob when
    // the drag starts. The moves then check that the knob isn't handed over to another widget and
    // that the tooltip stays up until the lift.
    r.driver.advance(0.6);
    r.driver.move(finger, Point{p.x, p.y - 30});
    r.driver.move(finger, Point{p.x, p.y - 70});
    EXPECT_EQ(r.strip->currentlyPannedWidget(), glide);
    EXPECT_NE(r.screen->log.back(), "hide");
    r.driver.up(finger);
    EXPECT_NE(glide->ratioValue(), before);
    EXPECT_EQ(r.screen->log.back(), "hide");
    EXPECT_FALSE(r.strip->currentlyPannedWidget());
}

TEST(StripRouting, MomentarySwitchIsReleasedOnItOrCancelledWhenTheFingerSlidesOff) {
    // Released on the switch it goes up (a tap back to off, which turns its swing); slid off, the
    // press is cancelled (straight back to off).
    for (bool slideOff : {false, true}) {
        SCOPED_TRACE(slideOff ? "slid off" : "released on it");
        StripRig r("Bottom", kKeys);
        auto button = r.widget<ZVSwitchWidget>("K93Keyboard", "octave_up");
        ASSERT_TRUE(button);
        const Point p = r.centreOf(button);
        auto finger = r.driver.down(p);
        EXPECT_EQ(button->ratioValue(), 1.0);  // on at touch-down
        EXPECT_EQ(r.strip->currentlyLongPressedWidget(), button);
        // 60 points down with no time passing takes the finger off the switch before it lifts.
        if (slideOff) r.driver.move(finger, Point{p.x + 5, p.y + 60});
        r.driver.up(finger);
        EXPECT_EQ(button->ratioValue(), 0.0);
        // The value ends at 0 on both paths, so the swing direction is what tells them apart: true
        // after a release on the switch, false after a cancelled press.
        EXPECT_EQ(button->direction(), !slideOff);
        EXPECT_FALSE(r.strip->currentlyLongPressedWidget());
    }
}

TEST(StripRouting, ActiveTouchesByType) {
    // A finger resting on a control of each strip.
    struct Case {
        const char* location;
        uint32_t type;
        const char* root;
        const char* under;
        bool active;
    };
    // A finger resting on an arpeggiator knob doesn't make the strip active, while one resting on
    // the ribbon's value, its trigger or the keyboard does. No finger moves here; a running pan is
    // a different matter, as the caption drag on the ribbon shows.
    for (const Case& c : {Case{"Top", kArp, "Arpeggiator", "arp_velocity2_k", false},
                          Case{"Top", kRibbon, "Ribbon", "ribbon_value_k", true},
                          Case{"Top", kRibbon, "Ribbon", "trigger", true},
                          Case{"Bottom", kKeys, "K93Keyboard", "keyboard", true}}) {
        SCOPED_TRACE(std::string(c.root) + " " + c.under);
        StripRig r(c.location, c.type);
        auto w = r.widget(c.root, c.under);
        ASSERT_TRUE(w);
        EXPECT_FALSE(r.strip->hasActiveTouches());
        // The keyboard is a single widget with many keys, so its touch uses the known white key
        // instead of the widget's centre.
        auto finger = r.driver.down(std::string(c.under) == "keyboard" ? r.at(kOnKey) : r.centreOf(w));
        EXPECT_EQ(r.strip->hasActiveTouches(), c.active);
        r.driver.up(finger);
        EXPECT_FALSE(r.strip->hasActiveTouches());
    }
}

TEST(StripRouting, TouchesOnAStripWithoutARootForItsTypeAreRefused) {
    // A type outside the table, and the ribbon asked of the keyboard strip's layout.
    for (uint32_t type : {5u, kRibbon}) {
        SCOPED_TRACE(type);
        StripRig r("Bottom", type);
        EXPECT_FALSE(r.strip->currentController());
        // Goes through the gestures that the other tests use: a pan, a hold longer than the half
        // second of the careful press, a lift and a three-finger tap. With no current controller
        // they must leave no touch, no log line and no MIDI.
        auto one = r.driver.down(r.at({130, 40}));
        r.driver.move(one, Point{200, 60});
        r.driver.advance(0.6);
        r.driver.up(one);
        r.driver.tap({r.at({600, 100}), r.at({130, 40}), r.at({50, 50})});
        r.run();
        EXPECT_EQ(r.strip->panGestureRecognizer()->numberOfTouches(), 0u);
        EXPECT_FALSE(r.strip->hasActiveTouches());
        EXPECT_TRUE(r.screen->log.empty());
        EXPECT_TRUE(r.screen->facade.sent.empty());
    }
}

// ---- controls and engine calls

TEST(StripControls, PitchWheelSendsPitchBendBytesOncePerValue) {
    StripRig r("Bottom", kKeys);
    auto wheel = r.widget<ZVWheelWidget>("K93Keyboard", "syn_pitchWheel_k");
    ASSERT_TRUE(wheel);
    // An empty `sent` means that nothing may go out. The steps build on each other, since a value
    // is compared with the one sent before it, so reordering them changes what is expected.
    struct Step {
        double value;
        std::vector<Sent> sent;
    };
    // The 14-bit value goes out low seven bits first. -1 gives 0.5, truncated to 0, so bytes 0 and
    // 0; 0 gives 8192 = 64 x 128, so 0 and 64; 1 gives 16383, so 127 and 127; -0.5 gives 4096 = 32
    // x 128, so 0 and 32. 16382 is 127 x 128 + 126, and since 0.99985 arrives at the same number
    // it sends nothing.
    for (const Step& s : {Step{-1.0, {{0xE0, 0, 0}}}, Step{0.0, {{0xE0, 0, 64}}}, Step{1.0, {{0xE0, 127, 127}}},
                          // 8191.5 x 0.9999 + 8192 and 8191.5 x 0.99985 + 8192 both truncate to 16382.
                          Step{0.9999, {{0xE0, 126, 127}}}, Step{0.99985, {}}, Step{-0.5, {{0xE0, 0, 32}}}}) {
        SCOPED_TRACE(s.value);
        r.screen->facade.sent.clear();
        wheel->setValue(s.value);
        // The handler is called directly, without a touch, so the value under test is exactly the
        // one set on the line before.
        r.strip->wheelWidgetValueChanged(*wheel);
        EXPECT_EQ(r.screen->facade.sent, s.sent);
    }
    // Unlike the mod wheel's release, letting go of the pitch wheel must not write the patch.
    r.strip->wheelWidgetReleased(*wheel);
    EXPECT_EQ(r.screen->facade.patchWrites, 0);
}

TEST(StripControls, ModWheelSendsControllerOneAndItsReleaseStoresThePatch) {
    StripRig r("Bottom", kKeys);
    auto wheel = r.widget<ZVWheelWidget>("K93Keyboard", "syn_modWheel_k");
    ASSERT_TRUE(wheel);
    // 0.5 x 127 is 63.5 and goes out as 63, so the value is truncated; rounding would give 64.
    for (auto [value, expected] : {std::pair{0.5, 63}, std::pair{1.0, 127}, std::pair{0.0, 0}}) {
        r.screen->facade.sent.clear();
        wheel->setValue(value);
        r.strip->wheelWidgetValueChanged(*wheel);
        EXPECT_EQ(r.screen->facade.sent, (std::vector<Sent>{{0xB0, 1, expected}})) << value;
    }
    // The wheel still stands at 0.0 from the last pass, so reporting it again must send nothing.
    r.screen->facade.sent.clear();
    r.strip->wheelWidgetValueChanged(*wheel);
    EXPECT_TRUE(r.screen->facade.sent.empty());
    r.strip->wheelWidgetReleased(*wheel);
    EXPECT_EQ(r.screen->facade.patchWrites, 1);
}

TEST(StripControls, SwitchGateKeepsTheStripsOwnSwitchesFromTheEngine) {
    struct Case {
        const char* location;
        uint32_t type;
        const char* root;
        const char* name;
        double value;
        bool engine;         // the engine got the value (focus and controller sent)
        uint32_t typeAfter;  // the strip's type afterwards
        Strings screen;      // what the main screen was told, besides the focus
    };
    // mini_big swaps the keyboard type only when its value disagrees with the current one: 1 on
    // the small keyboard and 0 on the big one switch over, 1 on the big one does nothing.
    // kbscale_toggle tells the screen when it goes on and says nothing when it goes off. The
    // remaining switches pass through to the engine and leave the type alone.
    const Case cases[] = {
        {"Bottom", kKeys, "K93Keyboard", "keyboard_hold_t", 1, true, kKeys, {}},
        {"Bottom", kKeys, "K93Keyboard", "mini_big", 1, false, kKeysBig, {"bigSwitch"}},
        {"Bottom", kKeysBig, "K93KeyboardBig", "mini_big", 0, false, kKeys, {"bigSwitch"}},
        {"Bottom", kKeysBig, "K93KeyboardBig", "mini_big", 1, false, kKeysBig, {}},
        {"Bottom", kKeys, "K93Keyboard", "kbscale_toggle", 1, false, kKeys, {"toggleKBScales"}},
        {"Bottom", kKeys, "K93Keyboard", "kbscale_toggle", 0, false, kKeys, {}},
        {"Top", kArp, "Arpeggiator", "arp_velocity_pitch_t", 1, true, kArp, {}},
        {"Top", kRibbon, "Ribbon", "ribbon_on_off_t", 1, true, kRibbon, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.root) + " " + c.name + " " + std::to_string(c.value));
        // A new rig for each row, because mini_big leaves the strip with another type.
        StripRig r(c.location, c.type);
        auto sw = r.widget<ZVSwitchWidget>(c.root, c.name);
        ASSERT_TRUE(sw);
        r.screen->log.clear();
        r.screen->facade.sent.clear();
        sw->setRatioValue(c.value);  // reports like a touched switch
        r.run();
        EXPECT_EQ(r.strip->type(), c.typeAfter);
        // Compared as booleans, so a row with engine = false also fails if a focus or a controller
        // message slips through.
        EXPECT_EQ(has(r.screen->log, std::string("focus ") + c.name), c.engine);
        EXPECT_EQ(!r.screen->facade.sent.empty(), c.engine);
        // The new type's binding sets the switch once more (as an engine value would), so the main
        // screen may hear the same news twice; what matters is which news.
        std::set<std::string> told;
        for (const auto& line : r.screen->log)
            if (line.rfind("focus", 0) != 0) told.insert(line);
        EXPECT_EQ(told, std::set<std::string>(c.screen.begin(), c.screen.end()));
    }
}

TEST(StripControls, HoldAndStepRowsFollowTheirSwitchesAlsoWhenTheEngineSetsThem) {
    StripRig keys("Bottom", kKeys);
    auto hold = keys.widget<ZVSwitchWidget>("K93Keyboard", "keyboard_hold_t");
    auto keyboard = keys.widget<ZVKeyboardWidget>("K93Keyboard", "keyboard");
    ASSERT_TRUE(hold && keyboard);
    keys.screen->facade.sent.clear();
    hold->setValue(1);  // a preset: the gate applies it, nothing goes back to the engine
    EXPECT_TRUE(keyboard->hold());
    EXPECT_TRUE(keys.screen->facade.sent.empty());
    hold->setValue(0);
    EXPECT_FALSE(keyboard->hold());

    StripRig arp("Top", kArp);
    auto steps = arp.widget<ZVSwitchWidget>("Arpeggiator", "arp_velocity_pitch_t");
    ASSERT_TRUE(steps);
    // One switch chooses between two rows of eight knobs, each with its offset widget. At 1 the
    // pitch row shows and the velocity row is hidden, at 0 the reverse. Going to 1 and back checks
    // both directions on the same strip.
    for (bool pitch : {true, false}) {
        steps->setValue(pitch ? 1 : 0);
        EXPECT_EQ(arp.widget("Arpeggiator", "veloffset")->isHidden(), pitch);
        EXPECT_EQ(arp.widget("Arpeggiator", "pitchoffset")->isHidden(), !pitch);
        for (int i = 1; i <= 8; ++i) {
            EXPECT_EQ(arp.widget("Arpeggiator", "arp_velocity" + std::to_string(i) + "_k")->isHidden(), pitch) << i;
            EXPECT_EQ(arp.widget("Arpeggiator", "arp_pitch" + std::to_string(i) + "_k")->isHidden(), !pitch) << i;
        }
    }
}

TEST(StripControls, CorrectionKnobSetsTheScaleKeyboardOnlyOnScaleKeyboardTypes) {
    for (uint32_t type : {kKeys, kPlexa}) {
        SCOPED_TRACE(type);
        StripRig r("Bottom", type);
        const char* root = type == kPlexa ? "PlexaKeyboard" : "K93Keyboard";
        auto knob = r.widget<ZVKnobWidget>(root, "syn_corr_k");
        ASSERT_TRUE(knob);
        auto plexa = r.widget<ZVKeyboardWidget>("PlexaKeyboard", "plexa_keyboard");
        ASSERT_TRUE(plexa);
        // Starts from a known 0, so that an untouched scale keyboard can be recognized. The widget
        // is found on both types, although on the standard keyboard its root isn't the current
        // one.
        plexa->setCorrection(0);
        knob->setNewRatioValue(0.75);
        r.strip->knobWidgetValueChanged(*knob, ZVValueChangeType::changed);
        // Compared with the knob's value, not with the 0.75 set above, which is a ratio. On the
        // standard keyboard the correction has to stay at 0, yet the knob's delegate hears of the
        // change on both types.
        EXPECT_EQ(plexa->correction(), type == kPlexa ? static_cast<float>(knob->value()) : 0.0f);
        EXPECT_TRUE(has(r.screen->knobs->lines, "syn_corr_k 2"));
    }
}

TEST(StripControls, TriggerOpensTheRibbonGateAtTouchDownAndClosesItAtLift) {
    // Declared before the engine because the lambda, which runs at once, fills it in while the
    // engine is being built. The engine rig takes over the graph, and this pointer just looks at
    // it, so it is valid only as long as the graph lives.
    strip_controls::GateGraph* graph = nullptr;
    FacadeRig engine(false, {}, [&] {
        auto g = std::make_unique<strip_controls::GateGraph>();
        graph = g.get();
        return g;
    }());
    engine.start();
    StripRig r("Top", kRibbon, engine.vizer.get());
    auto finger = r.driver.down(r.centreOf(r.widget("Ribbon", "trigger")));
    // Comparing the complete list also shows that the touch-down opens the gate a single time.
    EXPECT_EQ(graph->gates, (std::vector<float>{1.0f}));
    r.driver.up(finger);
    EXPECT_EQ(graph->gates, (std::vector<float>{1.0f, 0.0f}));
}

TEST(StripControls, PanZoneEndReturnsTheSecondValueToZeroWhenTheEngineSaysSo) {
    FacadeRig engine;
    engine.start();
    for (bool returns : {false, true}) {
        SCOPED_TRACE(returns);
        // Set before the strip is built and used. Both passes share one engine, so the setting has
        // to be written in each of them.
        engine.vizer->setRibbon2ReturnsToZero(returns);
        StripRig r("Top", kRibbon, engine.vizer.get());
        auto slider = r.widget<ZVSliderWidget>("Ribbon", "ribbon_aux_k");
        ASSERT_TRUE(slider);
        r.driver.drag(r.centreOf(r.widget("Ribbon", "aux_caption")), Point{120, 110}, 6, 0.3);
        r.run();
        // The pass without the return proves that the drag really moves the slider. Without it,
        // the 0 in the other pass could also come from a drag that did nothing.
        if (returns)
            EXPECT_EQ(slider->ratioValue(), 0.0);
        else
            EXPECT_GT(slider->ratioValue(), 0.1);
    }
}

TEST(StripControls, PanicEndsTheKeyboardsNotesAndLeavesTheRibbonAlone) {
    StripRig keys("Bottom", kKeys);
    auto finger = keys.driver.down(keys.at(kOnKey));
    ASSERT_TRUE(keys.strip->hasActiveTouches());
    // The finger is still down here. Panic has to end its touch in the keyboard's recognizer by
    // itself, and the lift that follows arrives for a touch already ended.
    keys.strip->panic();
    EXPECT_FALSE(keys.strip->keyboardGestureRecognizer()->hasActiveTouches());
    keys.driver.up(finger);

    StripRig ribbon("Top", kRibbon);
    auto value = ribbon.widget<ZVRibbonWidget>("Ribbon", "ribbon_value_k");
    ASSERT_TRUE(value);
    value->setValue(0.6);
    ribbon.strip->panic();
    EXPECT_NEAR(value->value(), 0.6, 1e-6);
}

TEST(StripControls, ResetRibbonPutsBothRibbonValuesToZero) {
    StripRig r("Top", kRibbon);
    auto value = r.widget<ZVRibbonWidget>("Ribbon", "ribbon_value_k");
    auto aux = r.widget<ZVSliderWidget>("Ribbon", "ribbon_aux_k");
    ASSERT_TRUE(value && aux);
    // Both values start away from 0, otherwise the checks after the reset would prove nothing.
    value->setValue(0.6);
    aux->setValue(0.4);
    r.strip->resetRibbon();
    EXPECT_EQ(value->value(), 0.0);
    EXPECT_EQ(aux->value(), 0.0);
    // On a strip whose layout has no ribbon nothing happens.
    StripRig keys("Bottom", kKeys);
    keys.strip->resetRibbon();
}

TEST(StripControls, MidiLearnOverlaysShowInEveryRootAlsoTheHiddenOnes) {
    StripRig r("Bottom", kKeys);
    const auto& roots = r.strip->renderer()->rootWidgets();
    // The bottom layout's three roots are the standard, the big and the Plexa keyboard, of which
    // one is current. Each needs a midi_learn widget, since the loop below dereferences the lookup
    // without a check.
    ASSERT_EQ(roots.size(), 3u);
    for (bool on : {true, false}) {
        r.strip->enableMidiLearn(on);
        for (const auto& [name, root] : roots) EXPECT_EQ(!root->widgetWithPath("midi_learn")->isHidden(), on) << name;
    }
}

TEST(StripControls, ArpeggiatorMenuButtonTogglesAndPostsShowOrHide) {
    StripRig r("Top", kArp);
    Strings posted;
    // The observers run later, during the button presses, so they copy the name from the loop
    // variable but refer to `posted`, which has to outlive the posting.
    for (const char* name : {ZVShowArpeggiatorMenuPanel, ZVHideArpeggiatorMenuPanelNotification})
        r.screen->centre.addObserver(name, [&posted, name](const platform::Notification&) { posted.push_back(name); });
    auto button = std::make_shared<platform::ui::Button>();
    r.strip->arpeggiatorMenuButtonPressed(*button);
    EXPECT_TRUE(button->isSelected());
    r.strip->arpeggiatorMenuButtonPressed(*button);
    EXPECT_FALSE(button->isSelected());
    // Spelled out as text instead of through the constants, so a changed notification name fails
    // here.
    EXPECT_EQ(posted, (Strings{"ZV:ShowArpeggiatorMenuPanel", "ZV:HideArpeggiatorMenuPanel"}));
}

TEST(StripControls, MenuComesBackWithTheTopStripWhenItWasLeftOpen) {
    // Records the panel calls. It reports itself as visible whatever happens and ignores
    // setHidden, so its own state can't influence the result.
    class Toolbar : public ZVStripArpeggiatorToolbar {
    public:
        Strings calls;
        bool isHidden() const override { return false; }
        void setHidden(bool) override {}
        void showPanel() override { calls.push_back("showPanel"); }
        void hidePanel() override { calls.push_back("hidePanel"); }
    };
    struct Case {
        uint32_t type;
        bool selected, visible;
        Strings posted;
    };
    // The menu is shown when the button is selected and the top strip is visible. If one of the
    // two is missing, the hide notification goes out instead. On the ribbon nothing is posted,
    // even with both set.
    for (const Case& c : {Case{kArp, true, true, {"ZV:ShowArpeggiatorMenuPanel"}}, Case{kArp, true, false, {"ZV:HideArpeggiatorMenuPanel"}},
                          Case{kArp, false, true, {"ZV:HideArpeggiatorMenuPanel"}}, Case{kRibbon, true, true, {}}}) {
        SCOPED_TRACE(std::to_string(c.type) + (c.selected ? " selected" : "") + (c.visible ? " visible" : ""));
        StripRig r("Top", c.type);
        auto toolbar = std::make_shared<Toolbar>();
        auto button = std::make_shared<platform::ui::Button>();
        button->setSelected(c.selected);
        r.strip->setArpeggiatorToolbarPanel(toolbar);
        r.strip->setArpeggiatorMenuExpandButton(button);
        r.screen->topVisible = c.visible;
        Strings posted;
        for (const char* name : {ZVShowArpeggiatorMenuPanel, ZVHideArpeggiatorMenuPanelNotification})
            r.screen->centre.addObserver(name, [&posted, name](const platform::Notification&) { posted.push_back(name); });
        // Toolbar, button and visibility have to be in place before this call, which decides from
        // them what to post.
        r.strip->showTopControllerCompleted();
        EXPECT_EQ(posted, c.posted);
        // The panel itself follows the notifications' handlers.
        r.strip->showArpeggiatorMenuPanel();
        r.strip->hideArpeggiatorMenuPanel();
        EXPECT_EQ(toolbar->calls, (Strings{"showPanel", "hidePanel"}));
    }
}
