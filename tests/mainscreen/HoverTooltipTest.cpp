// SPDX-License-Identifier: GPL-3.0-or-later
// When a resting pointer shows a control's tooltip, on the virtual clock of the touch driver: the
// delay, moving onto another control, leaving, a button press, and a control that goes meanwhile.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "ZVHoverTooltip.h"
#include "foundation/MainQueue.h"
#include "ui/gestures/TouchDriver.h"

namespace {

struct HoverRig {
    platform::ui::TouchDriver clock;  // owns the host clock; advance() runs the due timers
    std::shared_ptr<int> knob = std::make_shared<int>(1), other = std::make_shared<int>(2);
    std::vector<std::string> said;
    ZVHoverTooltip hover{
        {[this](const std::shared_ptr<void>& t) { said.push_back(t == knob ? "show knob" : "show other"); },
         [this] { said.push_back("hide"); }}};

    HoverRig() { platform::MainQueue::shared().runUntilIdle(); }
    ~HoverRig() { platform::MainQueue::shared().runUntilIdle(); }
    void wait(double seconds) { clock.advance(seconds); }
};

constexpr double kDelay = ZVHoverTooltip::kDelaySeconds;

}  // namespace

TEST(HoverTooltip, ShowsAfterTheDelayOnOneControlAndMovesOnAfterTheDelayAgain) {
    HoverRig r;
    r.hover.pointerOver(r.knob);
    r.wait(kDelay - 0.01);
    EXPECT_TRUE(r.said.empty());
    // Moving over the same control does not start the wait again.
    r.hover.pointerOver(r.knob);
    r.wait(0.02);
    EXPECT_EQ(r.said, (std::vector<std::string>{"show knob"}));
    EXPECT_EQ(r.hover.shown(), r.knob);
    r.hover.pointerOver(r.knob);
    r.wait(1);
    EXPECT_EQ(r.said.size(), 1u);

    // Onto another control: the shown one hides at once, the new one waits its own delay.
    r.hover.pointerOver(r.other);
    EXPECT_EQ(r.said, (std::vector<std::string>{"show knob", "hide"}));
    EXPECT_EQ(r.hover.pending(), r.other);
    r.wait(kDelay - 0.01);
    EXPECT_EQ(r.said.size(), 2u);
    r.wait(0.02);
    EXPECT_EQ(r.said, (std::vector<std::string>{"show knob", "hide", "show other"}));
}

// What ends a wait or a shown tooltip: the pointer over nothing, a button or the wheel (end()), a
// quick pass over a control, and the control going.
TEST(HoverTooltip, LeavingPressingOrAQuickPassShowNothingAndHideWhatIsShown) {
    struct Case {
        const char* what;
        double restFirst;  // on the knob before it ends
        bool byEnd;        // end() (a button, the wheel, the window left), else over nothing
        std::vector<std::string> said;
    } cases[] = {
        {"left while waiting", kDelay / 2, false, {}},
        {"a button pressed while waiting", kDelay / 2, true, {}},
        {"left once shown", kDelay + 0.1, false, {"show knob", "hide"}},
        {"a button pressed once shown", kDelay + 0.1, true, {"show knob", "hide"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        HoverRig r;
        r.hover.pointerOver(r.knob);
        r.wait(c.restFirst);
        if (c.byEnd)
            r.hover.end();
        else
            r.hover.pointerOver(nullptr);
        r.wait(2 * kDelay);
        EXPECT_EQ(r.said, c.said);
        EXPECT_EQ(r.hover.shown(), nullptr);
        EXPECT_EQ(r.hover.pending(), nullptr);
        // Ending again says nothing more.
        r.hover.end();
        EXPECT_EQ(r.said, c.said);
    }

    // A quick pass over the knob on the way to the other control shows only the other.
    HoverRig pass;
    pass.hover.pointerOver(pass.knob);
    pass.wait(kDelay / 3);
    pass.hover.pointerOver(pass.other);
    pass.wait(kDelay + 0.01);
    EXPECT_EQ(pass.said, (std::vector<std::string>{"show other"}));

    // A control that goes while the pointer waits on it is never shown; one that goes once shown
    // still has its tooltip hidden.
    HoverRig gone;
    gone.hover.pointerOver(gone.knob);
    gone.knob.reset();
    gone.wait(2 * kDelay);
    EXPECT_TRUE(gone.said.empty());
    gone.hover.pointerOver(gone.other);
    gone.wait(kDelay + 0.01);
    gone.other.reset();
    gone.hover.end();
    EXPECT_EQ(gone.said, (std::vector<std::string>{"show other", "hide"}));
}
