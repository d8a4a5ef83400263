// SPDX-License-Identifier: GPL-3.0-or-later
// The touch engine over the product's engine: voice calls reach the real keyboard voices, and
// after every scenario of bad input (30 fingers at once, a NaN force, a touch cancelled mid-slide,
// notes 0 and 127, touches off every key, panic and hold with fingers down) rendering shows every
// voice ended.

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "KeyBoard.h"
#include "KeyboardRig.h"
#include "PatchRig.h"
#include "SynthNode.h"
#include "ZVDevice.h"

namespace {

using platform::ui::Point;
using platform::ui::TouchDriver;
using platform::ui::TouchOptions;

// Plays finger gestures through a touch engine wired to a running synth engine, then reads the
// synth's own touch slots and voice gates to see what is still on. A gesture goes from the touch
// driver to the touch rig's keyboard, which forwards it to the patch's vizer. Rendering must
// follow the gestures before the counts are read. The first test follows one chord through press,
// slide and release, and the second runs a table of gestures that share the same closing checks.
struct ProductRig {
    // Declared before touch, so it is destroyed after it: the touch rig holds raw pointers to the
    // vizer this member owns.
    PatchRig patch;
    std::unique_ptr<TouchRig> touch;

    ProductRig(int firstNote, int keys) {
        patch.setRate(44100.0f);
        patch.start();
        touch = std::make_unique<TouchRig>(patch.vizer.get(), firstNote, keys);
        touch->keyboard->forwardTo = patch.vizer.get();
    }
    KeyBoard& voices() { return *patch.graph->syn->keyboard; }
    int activeTouches() {
        int n = 0;
        for (const KeyBoard::Touch& t : voices().tracker->touches) n += t.active ? 1 : 0;
        return n;
    }
    int openGates() {
        int n = 0;
        // Counts voices whose gate is not closed, so zero means every voice has been let go.
        for (int v = 0; v < voices().tracker->voiceCount; ++v) n += patch.graph->isVoiceGateClosed(v) ? 0 : 1;
        return n;
    }
};

struct Scenario {
    const char* name;
    // The lowest note and the number of keys: 36 and 30 give notes 36 to 65.
    int firstNote;
    int keys;
    // Has to lift or cancel every finger it puts down, because the shared checks after it expect
    // nothing held.
    std::function<void(ProductRig&)> play;
};

}  // namespace

TEST(KeyboardVoices, FingersStartAndEndEngineVoices) {
    ProductRig rig(48, 24);
    TouchRig& t = *rig.touch;
    const auto ids = t.driver.down({t.at(60), t.at(64), t.at(67)});
    rig.patch.render(2048);
    EXPECT_EQ(rig.activeTouches(), 3);
    EXPECT_GT(rig.openGates(), 0);
    t.driver.move(ids[0], t.at(62));  // a slide keeps the voice
    rig.patch.render(512);
    EXPECT_EQ(rig.activeTouches(), 3);
    // The first finger sits in slot 0, and its slide from 60 to 62 rewrites the note there instead
    // of taking a fourth slot.
    EXPECT_FLOAT_EQ(rig.voices().tracker->touches[0].getNote(), 62.0f);
    t.driver.up(ids);
    rig.patch.render(4096);
    EXPECT_EQ(rig.activeTouches(), 0);
    EXPECT_EQ(rig.openGates(), 0);
}

TEST(KeyboardVoices, BadInputNeverLeavesAVoiceSounding) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const Scenario scenarios[] = {
        {"thirty fingers at once", 36, 30,
         [](ProductRig& r) {
             TouchRig& t = *r.touch;
             std::vector<Point> points;
             for (int i = 0; i < 30; ++i) points.push_back(t.at(36 + i));
             const auto ids = t.driver.down(points);
             r.patch.render(1024);
             // Thirty fingers are down but only 18 get a touch in the engine, so the moves and
             // lifts below also cover fingers that have none.
             EXPECT_EQ(r.activeTouches(), 18);
             std::vector<std::pair<TouchDriver::TouchId, Point>> moves;
             // Shifts the fingers seven keys round the range: finger 0 goes from 36 to 43 and
             // finger 23 wraps from 59 to 36, so each key still has one finger.
             for (int i = 0; i < 30; ++i) moves.push_back({ids[static_cast<size_t>(i)], t.at(36 + (i + 7) % 30, 0.9)});
             t.driver.move(moves);
             t.driver.up(ids);
         }},
        {"nan force", 48, 24,
         [nan](ProductRig& r) {
             ZVDeviceFacts facts;
             facts.forceTouchAvailable = true;
             ZVDevice::setFacts(facts);
             r.patch.vizer->setForceTouch(true);
             TouchRig& t = *r.touch;
             TouchOptions o;
             o.force = nan;
             o.maximumPossibleForce = nan;
             const int a = t.down(60, 0.5, 0, o);
             // The options are reused, so the stylus touch carries the NaN forces as well as a NaN
             // angle.
             o.type = platform::ui::TouchType::stylus;
             o.altitudeAngle = nan;
             const int b = t.down(64, 0.5, 0, o);
             t.driver.press(a, nan);
             t.driver.move(b, t.at(65));
             r.patch.render(1024);
             t.driver.up({a, b});
             // The device facts are static and outlive this rig, so they are put back for the
             // scenarios that follow.
             ZVDevice::setFacts(ZVDeviceFacts{});
         }},
        {"cancelled mid-slide", 48, 24,
         [](ProductRig& r) {
             TouchRig& t = *r.touch;
             const int a = t.down(60);
             const int b = t.down(70);
             t.driver.move(a, t.at(60, 0.5, 15));
             t.driver.move(a, t.at(61, 0.5, -15));
             t.driver.move(b, {5, 110});  // slid off every key
             r.patch.render(1024);
             // No lift follows, so the cancel alone has to end both voices.
             t.driver.cancel({a, b});
         }},
        {"notes 0 and 127", 0, 128,
         [](ProductRig& r) {
             TouchRig& t = *r.touch;
             const int a = t.down(0);
             const int b = t.down(127);
             const int c = t.down(0, 0.9);  // a second finger on note 0
             t.driver.move(b, t.at(126));
             t.driver.move(b, t.at(127));
             r.patch.render(1024);
             // Lifts one of the two fingers on note 0 while the other still holds it; that one
             // then slides to 1 before it lifts.
             t.driver.up({a, b});
             t.driver.move(c, t.at(1));
             t.driver.up(c);
         }},
        {"touches off every key", 48, 24,
         [](ProductRig& r) {
             TouchRig& t = *r.touch;
             const int a = t.driver.down({100, 110});
             const int b = t.driver.down({100, 1000});
             const int c = t.down(60);
             // Crosses the edge both ways: a starts off the keys and slides onto 55, c starts on
             // 60 and leaves, and b never touches a key.
             t.driver.move(a, t.at(55));
             t.driver.move(c, {-50, 50});
             r.patch.render(1024);
             t.driver.up({a, b, c});
         }},
        {"panic and hold with fingers down", 48, 24,
         [](ProductRig& r) {
             TouchRig& t = *r.touch;
             t.engine->setHold(true);
             const int a = t.down(60);
             t.up(t.down(62));
             t.driver.tap({t.at(64)});
             // Finger a is still down here, so its later lift arrives for a note that panic has
             // already ended.
             t.engine->allNotesOff();
             const int b = t.down(65);
             t.engine->flipNoteOffForTouchIndex(0);
             r.patch.render(1024);
             t.driver.up({a, b});
             t.up(t.down(67));
             // Comes after the last lift, so notes that hold kept on have to end with this call.
             t.engine->setHold(false);
         }},
    };
    for (const Scenario& s : scenarios) {
        SCOPED_TRACE(s.name);
        ProductRig rig(s.firstNote, s.keys);
        s.play(rig);
        // Gives the engine time to act on the last releases before the gates are read.
        rig.patch.render(4096);
        EXPECT_EQ(rig.activeTouches(), 0);
        EXPECT_EQ(rig.openGates(), 0);
        EXPECT_FALSE(rig.touch->engine->hasActiveTouches());
        // Checks the whole note range, so a key left lit on a note the finger only passed over is
        // found too.
        for (int n = 0; n < 128; ++n) EXPECT_FALSE(rig.touch->keyStates->combined(n)) << n;
    }
}
