// SPDX-License-Identifier: GPL-3.0-or-later
// The pedal: easing frame by frame toward its target, taps and drags forwarded from recognizers
// driven on the virtual clock, its backgrounds from the strip atlas, and the notifications.

#include <gtest/gtest.h>

#include <cmath>

#include "StripRig.h"
#include "ZVImageWidget.h"
#include "ZVLayoutElements.h"
#include "ZVTexturedRect.h"
#include "ui/gestures/PanGestureRecognizer.h"
#include "ui/gestures/TapGestureRecognizer.h"
#include "ui/gestures/TouchDriver.h"
#include "ui/gestures/View.h"

using strip::PedalLog;
using strip::Rig;
using Strings = std::vector<std::string>;
using platform::ui::Point;

namespace {

// A pedal 48 x 32 laid out at (50, 150), travelling `expand` points, with one child, configured
// (so collapsed at y 150 - expand). The screen forwards a tap and a pan recognizer to it.
struct PedalRig {
    explicit PedalRig(ZVAttributes extra = {}, bool configure = true) {
        ZVAttributes a{{"x", "50"}, {"y", "150"}, {"width", "48"}, {"height", "32"}, {"expandHeight", "100"},
                       {"displacedWidth", "30"}, {"imagePatternName", "pedal-%@"}};
        for (auto& [k, v] : extra) a[k] = v;
        pedal = ZVPedalWidget::create(a, rig.r(), rig.screen);
        child = ZVImageWidget::createWithFrame(CGRectMake(54, 154, 10, 10), rig.screen);
        pedal->addSubWidget(child);
        pedal->setDelegate(log);
        if (configure) pedal->configure(rig.r());
        tap->addTarget([this](platform::ui::GestureRecognizer& g) { pedal->tapGesture(g); });
        pan->addTarget([this](platform::ui::GestureRecognizer&) { answers.push_back(pedal->panGesture(*pan)); });
        view.addGestureRecognizer(tap);
        view.addGestureRecognizer(pan);
        driver.addView(&view);
    }
    ~PedalRig() { driver.removeView(&view); }
    // Runs easing frames until the pedal stops moving; the number of frames that moved it.
    int settle(int limit = 100) {
        int moved = 0;
        for (int i = 0; i < limit; ++i) {
            const CGPoint before = pedal->location();
            pedal->refreshBeforeRender(0);
            if (pedal->location() == before) break;
            ++moved;
        }
        return moved;
    }
    double y() { return pedal->location().y; }
    std::string background() {
        auto rect = pedal->texturedRect();
        if (!rect) return "none";
        for (const char* name : {"pedal-expanded", "pedal-collapsed"})
            if (rect->textureFrame() == rig.screen->textures->textureImageDescWithName(name)->frame) return name;
        return "other";
    }

    Rig rig;
    platform::ui::TouchDriver driver;
    platform::ui::SimpleView view{platform::ui::Rect{{0, 0}, 240, 200}};
    std::shared_ptr<platform::ui::TapGestureRecognizer> tap = std::make_shared<platform::ui::TapGestureRecognizer>();
    std::shared_ptr<platform::ui::PanGestureRecognizer> pan = std::make_shared<platform::ui::PanGestureRecognizer>();
    std::shared_ptr<PedalLog> log = std::make_shared<PedalLog>();
    std::shared_ptr<ZVPedalWidget> pedal;
    std::shared_ptr<ZVImageWidget> child;
    std::vector<bool> answers;
};

}  // namespace

TEST(PedalWidget, AFreshPedalStartsCollapsedAndEasesInTwelveFrames) {
    PedalRig p;
    EXPECT_EQ(p.log->take(), (Strings{"collapsed"}));
    EXPECT_FALSE(p.pedal->expanded());
    EXPECT_TRUE(p.pedal->collapsed());
    EXPECT_EQ(p.y(), 50);
    EXPECT_EQ(p.child->location().y, 54);
    EXPECT_EQ(p.background(), "pedal-collapsed");
    EXPECT_EQ(p.settle(), 0);

    // A tap expands: 100 points take 11 easing frames and a twelfth that snaps.
    p.driver.tap({Point{60, 60}});
    EXPECT_EQ(p.log->take(), (Strings{"changed expanded"}));
    EXPECT_TRUE(p.pedal->expanded());
    EXPECT_FALSE(p.pedal->collapsed());
    EXPECT_EQ(p.background(), "pedal-expanded");
    p.pedal->refreshBeforeRender(0);
    EXPECT_DOUBLE_EQ(p.y(), 90);  // 40 % of the way
    EXPECT_EQ(p.settle(), 11);
    EXPECT_EQ(p.y(), 150);
    EXPECT_NEAR(p.child->location().y, 154, 1e-9);
    EXPECT_TRUE(p.log->take().empty());

    // Collapsing reports at once, then the user's change, then again when it snaps into place.
    p.driver.advance(1);
    p.driver.tap({Point{60, 160}});
    EXPECT_EQ(p.log->take(), (Strings{"collapsed", "changed collapsed"}));
    EXPECT_FALSE(p.pedal->collapsed());
    for (int i = 0; i < 11; ++i) p.pedal->refreshBeforeRender(0);
    EXPECT_TRUE(p.log->take().empty());
    EXPECT_FALSE(p.pedal->collapsed());
    p.pedal->refreshBeforeRender(0);
    EXPECT_EQ(p.y(), 50);
    EXPECT_TRUE(p.pedal->collapsed());
    EXPECT_EQ(p.log->take(), (Strings{"collapsed"}));
}

TEST(PedalWidget, DragsFollowTheFingerAndDecidePastTwentyPoints) {
    // 15 points: follows, then eases back once let go.
    PedalRig p;
    p.log->take();
    auto id = p.driver.down(Point{60, 60});
    p.driver.move(id, Point{60, 70});  // the pan begins
    p.driver.move(id, Point{60, 75});
    EXPECT_EQ(p.y(), 65);
    EXPECT_EQ(p.child->location().y, 69);
    EXPECT_TRUE(p.pedal->panGestureStarted());
    p.pedal->refreshBeforeRender(0);
    EXPECT_EQ(p.y(), 65);  // no vertical easing while dragging
    p.driver.up(id);
    EXPECT_FALSE(p.pedal->panGestureStarted());
    EXPECT_GT(p.settle(), 0);
    EXPECT_EQ(p.y(), 50);
    EXPECT_EQ(p.log->take(), (Strings{"collapsed"}));  // settled collapsed again

    // 21 points down on a collapsed pedal: expands and ends the drag.
    p.driver.advance(1);
    p.answers.clear();
    id = p.driver.down(Point{60, 60});
    p.driver.move(id, Point{60, 70});
    p.driver.move(id, Point{60, 81});
    EXPECT_TRUE(p.pedal->expanded());
    EXPECT_EQ(p.log->take(), (Strings{"changed expanded"}));
    EXPECT_EQ(p.pan->state(), platform::ui::GestureState::possible);
    EXPECT_FALSE(p.pedal->panGestureStarted());
    // Began, then the cancel that ending the drag reports (from within the deciding call), then
    // the deciding call's own answer.
    EXPECT_EQ(p.answers, (std::vector<bool>{false, false, true}));
    p.driver.move(id, Point{60, 120});  // the rest of that finger's path moves nothing
    EXPECT_EQ(p.y(), 71);
    p.driver.up(id);
    p.settle();
    EXPECT_EQ(p.y(), 150);

    // 21 points down on an expanded pedal: only ends the drag and reports.
    p.driver.advance(1);
    id = p.driver.down(Point{60, 160});
    p.driver.move(id, Point{60, 170});
    p.driver.move(id, Point{60, 181});
    EXPECT_TRUE(p.pedal->expanded());
    EXPECT_EQ(p.log->take(), (Strings{"changed expanded"}));
    p.driver.up(id);
    p.settle();
    EXPECT_EQ(p.y(), 150);

    // 21 points up collapses.
    p.driver.advance(1);
    id = p.driver.down(Point{60, 160});
    p.driver.move(id, Point{60, 150});
    p.driver.move(id, Point{60, 139});
    EXPECT_FALSE(p.pedal->expanded());
    EXPECT_EQ(p.log->take(), (Strings{"collapsed", "changed collapsed"}));
    p.driver.up(id);
}

TEST(PedalWidget, SidewaysEasingRunsWhileDragging) {
    PedalRig p;
    const auto id = p.driver.down(Point{60, 60});
    p.driver.move(id, Point{60, 70});
    p.driver.move(id, Point{60, 72});
    p.pedal->setDisplaced(true);
    p.pedal->refreshBeforeRender(0);
    EXPECT_DOUBLE_EQ(p.pedal->location().x, 62);  // 40 % of 30
    EXPECT_EQ(p.y(), 62);
    p.driver.up(id);
    p.settle();
    EXPECT_EQ(p.pedal->location().x, 80);
    EXPECT_NEAR(p.child->location().x, 84, 1e-9);
    p.pedal->setDisplaced(false);
    EXPECT_GT(p.settle(), 1);
    EXPECT_EQ(p.pedal->location().x, 50);
}

TEST(PedalWidget, JumpsWithoutAnimationAndNoTravel) {
    PedalRig p;
    p.pedal->setExpanded(true, false);
    EXPECT_EQ(p.y(), 150);
    p.log->take();
    p.pedal->setExpanded(false, false);
    EXPECT_EQ(p.y(), 50);
    EXPECT_EQ(p.settle(), 0);
    EXPECT_EQ(p.log->take(), (Strings{"collapsed"}));  // no second one from settling

    // No travel: a tap only changes the picture and the notifications.
    PedalRig flat(ZVAttributes{{"expandHeight", "0"}});
    flat.log->take();
    flat.driver.tap({Point{60, 160}});
    EXPECT_EQ(flat.background(), "pedal-expanded");
    EXPECT_EQ(flat.y(), 150);
    EXPECT_EQ(flat.settle(), 0);
    EXPECT_EQ(flat.log->take(), (Strings{"changed expanded"}));
}

TEST(PedalWidget, BadInputIsHarmless) {
    // No pattern: no background, children still move.
    PedalRig bare(ZVAttributes{{"imagePatternName", ""}});
    EXPECT_EQ(bare.background(), "none");
    PedalRig none({}, false);
    auto plain = ZVPedalWidget::create({{"expandHeight", "40"}}, none.rig.r(), none.rig.screen);
    plain->configure(none.rig.r());
    EXPECT_FALSE(plain->texturedRect());
    EXPECT_EQ(plain->location().y, -40);
    // Unknown sprites and patterns that cannot be filled leave the background empty.
    for (const char* pattern : {"pedal-%d", "nosuch-%@", "%@-%@", "pedal-%n"}) {
        PedalRig p(ZVAttributes{{"imagePatternName", pattern}});
        EXPECT_EQ(p.background(), "none") << pattern;
        p.driver.tap({Point{60, 60}});
        EXPECT_EQ(p.background(), "none") << pattern;
    }
    // Travel that is not a number counts as none; a 0-size frame still toggles.
    PedalRig odd(ZVAttributes{{"expandHeight", "nan"}, {"width", "0"}, {"height", "0"}});
    EXPECT_EQ(odd.y(), 150);
    odd.pedal->setExpanded(true);
    EXPECT_EQ(odd.settle(), 0);
    // The layout element makes a pedal.
    EXPECT_TRUE(std::dynamic_pointer_cast<ZVPedalWidget>(ZVLayoutElements::xmlElementToClass().at("Pedal").factory({}, none.rig.r(), none.rig.screen)));
}
