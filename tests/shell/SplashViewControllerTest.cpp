// SPDX-License-Identifier: GPL-3.0-or-later
// The start screen's progress: the step count chosen by device class, the bar it advances and the
// warning when the count was wrong.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "ZVDevice.h"
#include "ZVLog.h"
#include "ZVSplashViewController.h"
#include "ui/views/ProgressView.h"

using platform::ui::ProgressView;
using platform::ui::Rect;
using platform::ui::ViewNode;

namespace {

// Collects what is logged while an instance lives. The sink is global and its lambda holds this
// object's address, so the object must stay in place and the destructor must clear the sink before
// the vector goes.
class LogLines {
public:
    LogLines() {
        zvSetLogSink([this](const std::string& line) { lines.push_back(line); });
    }
    ~LogLines() { zvSetLogSink(nullptr); }
    std::vector<std::string> lines;
};

// Replaces the global device facts as a whole: fields other than the type fall back to their
// defaults, so nothing set by an earlier case carries over.
void useDeviceType(ZVDeviceType type) {
    ZVDeviceFacts facts;
    facts.deviceType = type;
    ZVDevice::setFacts(facts);
}

// A splash whose view holds one hidden bar, as the interface builder makes it.
struct Splash {
    Splash() {
        // The builder runs later, when the view is needed, and reaches the bar through the
        // captured pointer. A Splash must therefore not be copied or moved once built.
        controller->setViewBuilder([this](platform::ui::ViewController&) {
            auto root = std::make_shared<ViewNode>(Rect{{0, 0}, 1024, 768});
            bar->setHidden(true);
            root->addSubview(bar);
            return root;
        });
    }
    // Runs both halves of an appearance. A test that needs only the state set by the first half
    // calls beginAppearanceTransition itself.
    void appear() {
        controller->beginAppearanceTransition(true, false);
        controller->endAppearanceTransition();
    }
    void disappear() {
        controller->beginAppearanceTransition(false, false);
        controller->endAppearanceTransition();
    }
    std::shared_ptr<ZVSplashViewController> controller = std::make_shared<ZVSplashViewController>();
    std::shared_ptr<ProgressView> bar = std::make_shared<ProgressView>(Rect{{100, 700}, 824, 4});
};

class SplashTest : public ::testing::Test {
protected:
    // Device facts outlive a test, so the defaults are put back here; otherwise the next test
    // would start with the last case's device type.
    void TearDown() override { ZVDevice::setFacts(ZVDeviceFacts{}); }
};

TEST_F(SplashTest, CountIsChosenByDeviceClass) {
    using namespace ZVDeviceTypes;
    // Each device class gets a different count, so a wrong choice shows as the wrong number.
    auto configure = [](ZVSplashViewController& s) {
        s.setTotalTicksMac(101);
        s.setTotalTicksiPadPro(102);
        s.setTotalTicksiPadPro105Inch(103);
        s.setTotalTicksiPadPro11Inch(104);
        s.setTotalTicksiPad(105);
        s.setTotalTicksiPad83Inch(106);
        s.setTotalTicksiPad102Inch(107);
        s.setTotalTicksiPad109Inch(108);
        s.setTotalTicksiPhone5S(109);
        s.setTotalTicksiPhone6(110);
        s.setTotalTicksiPhone6Plus(111);
        s.setTotalTicksiPhoneX(112);
    };
    struct Case {
        ZVDeviceType type;
        uint32_t total;
    };
    // The six types from iPhoneX to iPhone12Max share the count 112; the other listed classes each
    // have their own.
    const Case cases[] = {
        {iPhone5S, 109},     {iPhone6, 110},       {iPhone6Plus, 111},    {iPhoneX, 112},  {iPhoneXR, 112},
        {iPhoneXMax, 112},   {iPhone12Zoomed, 112}, {iPhone12, 112},      {iPhone12Max, 112}, {iPad83Inch, 106},
        {iPad, 105},         {iPad102Inch, 107},   {iPadPro105Inch, 103}, {iPad109Inch, 108}, {iPadPro11Inch, 104},
        {iPadPro, 102},      {Mac, 101},
        // No class of their own: nothing is chosen.
        {Unknown, 0},        {iPhoneSmall, 0},     {2, 0},
    };
    for (const Case& c : cases) {
        useDeviceType(c.type);
        // A new splash for each case matters: the total starts at 0, so an expected 0 shows that
        // nothing was chosen rather than a leftover from the case before.
        Splash splash;
        configure(*splash.controller);
        splash.appear();
        EXPECT_EQ(splash.controller->total(), c.total) << "type " << c.type;
    }

    // A class without a count keeps the one chosen before.
    Splash splash;
    configure(*splash.controller);
    // The type is set after the counts, which works because the choice is made on appearing: iPad
    // gives 105, and the iPhoneSmall appearance that follows leaves it at 105.
    useDeviceType(iPad);
    splash.appear();
    splash.disappear();
    useDeviceType(iPhoneSmall);
    splash.appear();
    EXPECT_EQ(splash.controller->total(), 105u);
}

TEST_F(SplashTest, TicksAdvanceTheBarAndAWrongCountIsLoggedInSevenLines) {
    const std::string rule(79, '!');
    struct Case {
        ZVDeviceType type;
        uint32_t total, ticks;
        // Read before the splash disappears, since disappearing fills the bar: 38 of 40 steps give
        // 0.95 here and 1.0 afterwards.
        double barAfterTicks;
        std::vector<std::string> log;
    };
    const std::vector<Case> cases = {
        {ZVDeviceTypes::iPad, 40, 40, 1.0, {}},
        {ZVDeviceTypes::iPad, 40, 38, 0.95,
         {rule, "!!!", "!!! SPLASH VIEW HAS WRONG TOTAL COUNT", "!!!", "!!! IT IS SET TO 40 WHILE IT SHOULD BE 38", "!!!", rule}},
        // More steps than counted: the bar stops at full.
        {ZVDeviceTypes::iPad, 40, 43, 1.0,
         {rule, "!!!", "!!! SPLASH VIEW HAS WRONG TOTAL COUNT", "!!!", "!!! IT IS SET TO 40 WHILE IT SHOULD BE 43", "!!!", rule}},
        // No count for the device class: the first step fills the bar.
        {ZVDeviceTypes::iPhoneSmall, 40, 1, 1.0,
         {rule, "!!!", "!!! SPLASH VIEW HAS WRONG TOTAL COUNT", "!!!", "!!! IT IS SET TO 0 WHILE IT SHOULD BE 1", "!!!", rule}},
    };
    for (const Case& c : cases) {
        useDeviceType(c.type);
        Splash splash;
        splash.controller->setTotalTicksiPad(c.total);
        // Gives another phone class a count as well, so the iPhoneSmall case also shows that it is
        // not borrowed: the warning still says 0.
        splash.controller->setTotalTicksiPhone5S(c.total);
        // A stale value that appearing has to reset to 0.
        splash.bar->setProgress(0.7);
        splash.appear();
        EXPECT_FALSE(splash.bar->isHidden());
        EXPECT_EQ(splash.bar->progress(), 0.0);
        EXPECT_EQ(splash.controller->progressView(), splash.bar);

        // Installed after the splash appears, so only lines from the ticks and the disappearance
        // are compared.
        LogLines log;
        for (uint32_t i = 0; i < c.ticks; ++i) {
            splash.controller->tick();
            // The tenth tick of 40 puts the bar at 10 / 40 = 0.25.
            if (i == 9 && c.type == ZVDeviceTypes::iPad) {
                EXPECT_DOUBLE_EQ(splash.bar->progress(), 0.25);
            }
        }
        EXPECT_EQ(splash.controller->progress(), c.ticks);
        EXPECT_DOUBLE_EQ(splash.bar->progress(), c.barAfterTicks) << c.total << "/" << c.ticks;
        // Must come before the log check, which covers the whole run up to and including the
        // disappearance; a matching count must leave the log empty.
        splash.disappear();
        EXPECT_EQ(log.lines, c.log) << c.total << "/" << c.ticks;
        EXPECT_EQ(splash.bar->progress(), 1.0);
    }
}

TEST_F(SplashTest, TheLastHiddenBarAmongTheDirectSubviewsAdvances) {
    useDeviceType(ZVDeviceTypes::Mac);
    auto shown = std::make_shared<ProgressView>(), first = std::make_shared<ProgressView>(),
         last = std::make_shared<ProgressView>(), nested = std::make_shared<ProgressView>();
    auto box = std::make_shared<ViewNode>();
    auto hiddenPlain = std::make_shared<ViewNode>();
    auto controller = std::make_shared<ZVSplashViewController>();
    controller->setTotalTicksMac(4);
    controller->setViewBuilder([&](platform::ui::ViewController&) {
        auto root = std::make_shared<ViewNode>();
        // A bar that is already visible is no candidate. Its 0.5 would change if it were reset or
        // advanced.
        shown->setProgress(0.5);
        for (const auto& bar : {first, last, nested}) bar->setHidden(true);
        hiddenPlain->setHidden(true);
        root->addSubview(shown);
        root->addSubview(first);
        // Hidden but not a progress bar, so it must be passed over and stay hidden.
        root->addSubview(hiddenPlain);
        root->addSubview(last);
        // Sits one level down, so a search that went into subviews would pick this bar, which
        // comes after the expected one.
        box->addSubview(nested);
        root->addSubview(box);
        return root;
    });
    // Only the first half of the appearance runs, so the bar must be found and shown by then.
    controller->beginAppearanceTransition(true, false);
    EXPECT_EQ(controller->progressView(), last);
    // Both direct hidden bars are revealed, yet only the later one is kept as the progress view:
    // one tick of 4 moves it to 0.25 while this one stays at 0.
    EXPECT_FALSE(first->isHidden());
    EXPECT_FALSE(last->isHidden());
    EXPECT_TRUE(nested->isHidden());
    EXPECT_TRUE(hiddenPlain->isHidden());
    controller->tick();
    EXPECT_DOUBLE_EQ(last->progress(), 0.25);
    EXPECT_EQ(first->progress(), 0.0);
    EXPECT_EQ(shown->progress(), 0.5);
}

}  // namespace
