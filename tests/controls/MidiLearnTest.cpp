// SPDX-License-Identifier: GPL-3.0-or-later
// The MIDI-learn badge: geometry, digit sprites for the polled assignment, choosing the learn
// target, and the assignment alert's texts, actions and field handling.

#include <gtest/gtest.h>

#include "KnobRig.h"
#include "ZVTexturedRect.h"

namespace {

// Runs a knob's badge against a fake engine whose maps hold the controller number and the 14-bit
// flag under the knob's tag. A test plants values in those maps, then either refreshes the panel
// so that the badge polls them, or calls the badge's tap and double-tap handlers directly with a
// null recognizer. Results are read back from the badge, the screen's active badge and alerts, and
// the engine's selection and log. The last test uses a layout without a MidiLearnPanel and later
// takes the engine away.
const char* const kTwo =
    R"(<View name="panel" x="0" y="0" width="1200" height="1000">
         <Knob name="a" x="400" y="200" width="360" height="720" imagePatternName="knobt_%d.png" maximumImageIndex="31"/>
         <Knob name="b" x="800" y="200" width="90" height="90" imagePatternName="knobt_%d.png" maximumImageIndex="31"
               midiLearnCenterX="1" midiLearnOffsetY="10"/>
         <Knob name="c" x="10" y="10" width="90" height="90" midiLearnDisabled="true"/>
         <MidiLearnPanel name="learn" x="0" y="0" width="1200" height="1000"/>
       </View>)";

// Member order matters: the knob lookups and the engine reference are initialised from rig, so rig
// has to be declared before them. Tags 3 and 5 are the keys of the two knobs in the engine; c,
// whose layout disables learning, gets none.
struct LearnRig {
    KnobRig rig{kTwo, 1200, 1000};
    std::shared_ptr<ZVKnobWidget> a = rig.knob("a"), b = rig.knob("b"), c = rig.knob("c");
    FakeControlEngine& engine = rig.screen->fake;
    LearnRig() {
        a->setTag(3);
        b->setTag(5);
    }
    // A refresh of the panel reaches the badges attached inside it, which then read the engine
    // again.
    void frame() {
        rig.screen->panel->refreshBeforeRender(0);
    }
    // Gives a digit slot as "x,width" cut to whole numbers, or "-" where the slot has no sprite,
    // so one comparison checks position, size and digit count together.
    std::vector<std::string> digitFrames(ZVMidiLearnWidget& badge) {
        std::vector<std::string> out;
        for (auto& d : badge.texturedRectsAssignment())
            out.push_back(d ? std::to_string(int(d->frame().origin.x)) + "," + std::to_string(int(d->frame().size.width)) : "-");
        return out;
    }
};

TEST(MidiLearnTest, BadgeGeometry) {
    LearnRig t;
    auto badge = t.a->midiLearn();
    ASSERT_NE(badge, nullptr);
    // 360 x 720 without a size ratio: s = 1, side 496, 67 up and left of the corner.
    const CGRect f = badge->frame();
    EXPECT_EQ(f.origin.x, 400 - 67);
    EXPECT_EQ(f.origin.y, 200 - 67);
    EXPECT_EQ(f.size.width, 496);
    EXPECT_EQ(f.size.height, 496);
    // Centred horizontally, offset down by 10 (layout scale 1): s = 0.25, side 124.
    const CGRect g = t.b->midiLearn()->frame();
    // Knob b is 90 wide, and 90 / 360 gives the 0.25; 496 * 0.25 = 124. The origin is then x = 800
    // - 17 = 783 and y = 200 - 16.75 + 10 = 193.25.
    EXPECT_DOUBLE_EQ(g.size.width, 124);
    EXPECT_DOUBLE_EQ(g.origin.x, 800 + (90 - 124) / 2.0);
    EXPECT_DOUBLE_EQ(g.origin.y, 200 - 67 * 0.25 + 10);
    EXPECT_EQ(t.c->midiLearn(), nullptr);
    // The badge follows its control.
    t.a->setFrame(CGRectMake(500, 300, 360, 720));
    EXPECT_EQ(badge->frame().origin.x, 500 - 67);
    ASSERT_NE(badge->texturedRectArea(), nullptr);
    // The drawn rectangle has a frame of its own, so it has to move along with the badge's frame,
    // here to x = 433.
    EXPECT_EQ(badge->texturedRectArea()->frame().origin.x, 500 - 67);
    // A badge comes from its control; setting one up from layout attributes is refused with an
    // exception.
    EXPECT_THROW(badge->initWithXMLAttributes({}, t.rig.r()), std::logic_error);
}

TEST(MidiLearnTest, DigitsFollowThePolledAssignment) {
    LearnRig t;
    auto badge = t.a->midiLearn();
    EXPECT_EQ(badge->lastAssignment(), "--");  // built at configuration
    t.frame();
    EXPECT_EQ(badge->lastCC(), -1);
    // Plate 31 high for a 496 badge: g = 16; digits 8 x 12 sprites become 128 x 192, centred.
    const struct {
        int cc;
        const char* text;
        // The badge spans x 333 to 829, so its centre is 581. A row of n digits starts at 581 - 64
        // * n: 517 for one, 453 for two, 389 for three. "--" is laid out as two digits, and 120
        // shows it because 119 is the highest number displayed.
        std::vector<std::string> frames;
    } cases[] = {
        {-1, "--", {"453,128", "581,128", "-"}},
        {7, "7", {"517,128", "-", "-"}},
        {74, "74", {"453,128", "581,128", "-"}},
        {119, "119", {"389,128", "517,128", "645,128"}},
        {120, "--", {"453,128", "581,128", "-"}},
    };
    for (const auto& c : cases) {
        if (c.cc < 0)
            t.engine.cc.erase(3);
        else
            t.engine.cc[3] = c.cc;
        // The badge already reads "--" from configuration, so the first row would pass without any
        // update. Showing 50 for one frame first forces a real change back to "--".
        if (c.cc == -1) t.engine.cc[3] = 50, t.frame(), t.engine.cc.erase(3);
        t.frame();
        EXPECT_EQ(badge->lastAssignment(), c.text) << c.cc;
        EXPECT_EQ(t.digitFrames(*badge), c.frames) << c.cc;
        if (badge->texturedRectsAssignment()[0]) {
            EXPECT_EQ(badge->texturedRectsAssignment()[0]->frame().size.height, 192);
        }
    }
    // An engine that is not up: nothing is polled.
    t.engine.activated = false;
    // A poll would turn the text into "9"; the "--" left by the 120 row has to survive the frame.
    t.engine.cc[3] = 9;
    t.frame();
    EXPECT_EQ(badge->lastAssignment(), "--");
}

TEST(MidiLearnTest, TapChoosesOneLearnTarget) {
    LearnRig t;
    auto A = t.a->midiLearn(), B = t.b->midiLearn();
    A->tapGesture(nullptr);
    EXPECT_TRUE(A->active());
    EXPECT_EQ(t.engine.selected, 3);
    B->tapGesture(nullptr);
    // Choosing B withdraws A, so there is one learn target at a time, and the engine's selection
    // moves from 3 to 5.
    EXPECT_FALSE(A->active());
    EXPECT_TRUE(B->active());
    EXPECT_EQ(t.engine.selected, 5);
    EXPECT_EQ(t.rig.screen->activeMidiLearnWidget(), B);
    // A copy, not a reference, so that entries added by the next tap would show up as a
    // difference.
    const auto log = t.engine.log;
    B->tapGesture(nullptr);  // tapping the active badge again changes nothing
    EXPECT_EQ(t.engine.log, log);
    // A tap that changes the target first logs "select -1", even when nothing was selected before,
    // and then the new tag.
    EXPECT_EQ(t.engine.log, (std::vector<std::string>{"select -1", "select 3", "select -1", "select 5"}));
    B->deactivateWidgetForMapping();
    EXPECT_FALSE(B->active());
    EXPECT_EQ(t.engine.selected, -1);
    EXPECT_EQ(t.rig.screen->activeMidiLearnWidget(), nullptr);
}

TEST(MidiLearnTest, AlertTextsAndActions) {
    LearnRig t;
    auto badge = t.a->midiLearn();
    using Titles = std::vector<std::string>;
    const struct {
        int cc;
        bool fine;
        const char* message;
        const char* field;
        // "Clear" needs an assigned controller. "Make 14-bit" is offered for a 7-bit assignment up
        // to 95, which is why 95 and 96 differ, and "Make 7-bit" replaces it once the assignment
        // is 14-bit.
        Titles actions;
    } cases[] = {
        {-1, false, "Set a new MIDI CC number.", "", {"Cancel", "Set"}},
        {100, false, "Set a new MIDI CC number or clear the current one.", "100", {"Cancel", "Clear", "Set"}},
        {10, true, "Set a new MIDI CC number or clear the current one.", "10", {"Cancel", "Clear", "Make 7-bit", "Set"}},
        {95, false, "Set a new MIDI CC number or clear the current one.", "95", {"Cancel", "Clear", "Make 14-bit", "Set"}},
        {96, false, "Set a new MIDI CC number or clear the current one.", "96", {"Cancel", "Clear", "Set"}},
    };
    for (const auto& c : cases) {
        // The rows share one rig, so the assignment and the 14-bit flag are both reset before the
        // alert is built.
        t.engine.cc.erase(3);
        if (c.cc >= 0) t.engine.cc[3] = c.cc;
        t.engine.fine[3] = c.fine;
        auto alert = badge->doubleTapGesture(nullptr);
        ASSERT_NE(alert, nullptr);
        EXPECT_EQ(t.rig.screen->alerts.back(), alert);
        EXPECT_EQ(alert->title(), "MIDI CC Assignment");
        EXPECT_EQ(alert->message(), c.message) << c.cc;
        ASSERT_NE(alert->textField(), nullptr);
        EXPECT_EQ(alert->textField()->text, c.field) << c.cc;
        EXPECT_EQ(alert->textField()->keyboardType, platform::ui::KeyboardType::decimalPad);
        EXPECT_EQ(alert->actionTitles(), c.actions) << c.cc;
    }
    // With CC 10 as 14-bit the mark is drawn: a frame shows it in the snapshot of the knob tests;
    // here the choice is the engine's answer.
}

TEST(MidiLearnTest, AlertFieldHandling) {
    LearnRig t;
    auto badge = t.a->midiLearn();
    const struct {
        const char* action;
        const char* typed;
        // The state before also decides which buttons the alert has: the "Make 14-bit" rows start
        // from a 7-bit 10, and the "Make 7-bit" row from a 14-bit one.
        int before;     // assigned controller before, -1 none
        bool before14;  // 14-bit before
        int after;
        bool after14;
    } cases[] = {
        {"Set", "74", -1, false, 74, false},
        {"Set", "200", 30, false, -1, false},  // outside 0..119: cleared
        {"Set", "", 30, false, 30, false},     // empty: nothing changes (not CC 0)
        {"Set", "abc", 30, false, 30, false},  // no number: nothing changes
        {"Set", "-5", 30, false, -1, false},   // negative: cleared
        {"Set", "1e9", 30, false, 1, false},   // the leading number
        {"Set", "99999999999999999999", 30, false, -1, false},
        {"Set", " 12", -1, false, 12, false},
        {"Set", "100", 20, true, 100, false},  // 100 cannot be 14-bit: dropped to 7-bit
        {"Set", "40", 20, true, 40, true},     // the 14-bit flag stays
        {"Clear", "12", 20, true, -1, false},
        {"Make 14-bit", "20", 10, false, 20, true},
        {"Make 14-bit", "100", 10, false, 10, false},  // beyond 95: nothing
        {"Make 14-bit", "", 10, false, 10, false},
        {"Make 7-bit", "100", 10, true, 100, false},
        {"Cancel", "55", 10, false, 10, false},
    };
    for (const auto& c : cases) {
        t.engine.cc.erase(3);
        if (c.before >= 0) t.engine.cc[3] = c.before;
        t.engine.fine[3] = c.before14;
        // The badge is made the learn target first; otherwise the later check that a change ends
        // learning would pass trivially.
        badge->tapGesture(nullptr);
        ASSERT_TRUE(badge->active());
        auto alert = badge->doubleTapGesture(nullptr);
        ASSERT_NE(alert, nullptr);
        // The typed text takes the place of the prefilled number: typing 40 over 20 yields 40.
        alert->type(c.typed);
        ASSERT_TRUE(alert->tapAction(c.action)) << c.action << " " << c.typed;
        EXPECT_EQ(t.engine.ccForParam(3), c.after) << c.action << " '" << c.typed << "'";
        EXPECT_EQ(t.engine.fine[3], c.after14) << c.action << " '" << c.typed << "'";
        // A new number or a new flag counts as a change. Rows that leave both alone, such as
        // "Cancel", make no claim about whether the badge is still active.
        const bool changed = c.after != c.before || c.after14 != c.before14;
        if (changed) {
            EXPECT_FALSE(badge->active()) << c.action << " " << c.typed;
        }
        // Ends learning for rows that changed nothing, so the next row's tap has to activate the
        // badge itself.
        badge->deactivateWidgetForMapping();
    }
}

TEST(MidiLearnTest, NoPanelOrNoScreenPartsMeansNoBadgeWork) {
    KnobRig rig(R"(<View name="panel" x="0" y="0" width="200" height="150">
         <Knob name="k" x="10" y="10" width="90" height="90"/>
       </View>)");
    auto k = rig.knob("k");
    ASSERT_NE(k->midiLearn(), nullptr);
    EXPECT_EQ(k->midiLearn()->superwidget(), nullptr);  // no panel: never attached
    k->hideMidiLearn();
    EXPECT_TRUE(k->midiLearn()->isHidden());
    k->showMidiLearn();
    EXPECT_FALSE(k->midiLearn()->isHidden());
    // Hiding the knob takes its badge along, although the badge had just been shown explicitly.
    k->setHidden(true);
    EXPECT_TRUE(k->midiLearn()->isHidden());
    rig.screen->hasUndo = false;
    rig.screen->engine = nullptr;  // no engine at all
    // Without an engine a double tap yields no alert, a tap does not activate the badge, and a
    // refresh leaves the controller at -1.
    EXPECT_EQ(k->midiLearn()->doubleTapGesture(nullptr), nullptr);
    k->midiLearn()->tapGesture(nullptr);
    EXPECT_FALSE(k->midiLearn()->active());
    k->midiLearn()->refreshBeforeRender(0);
    EXPECT_EQ(k->midiLearn()->lastCC(), -1);
}

}  // namespace
