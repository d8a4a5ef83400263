// SPDX-License-Identifier: GPL-3.0-or-later
// The battery: its four parts, the level bar's length, the charge symbol on state changes, the
// 300-second refresh on the virtual clock and what happens to it when the widget goes; the
// sysfs battery reading over fixture folders, garbage included; the repeating timer.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <limits>

#include "SliderRig.h"
#include "ZVBatteryWidget.h"
#include "ZVImageWidget.h"
#include "foundation/BatterySource.h"
#include "foundation/HostClock.h"
#include "foundation/RepeatingTimer.h"

using platform::BatteryState;
using platform::BatteryStatus;
using slider::Rig;

namespace {

// A battery whose reading the tests set by hand. It counts how often it is read and remembers the
// last monitoring switch, so a test can tell what the widget asked of it without touching sysfs.
class FakeBattery : public platform::BatterySource {
public:
    BatteryStatus status;
    int reads = 0;
    bool monitoring = false;
    BatteryStatus read() override {
        ++reads;
        return status;
    }
    void setMonitoringEnabled(bool on) override { monitoring = on; }
};

// A laid-out widget fed by a FakeBattery. The fake becomes the shared source before the widget is
// created, so the widget finds it and not the machine's own battery.
struct BatteryRig {
    explicit BatteryRig(bool compact, float level = 0.5f, BatteryState state = BatteryState::unplugged) {
        fake->status = {level, state};
        platform::BatterySource::setShared(fake);
        battery = ZVBatteryWidget::create({{"x", "10"}, {"y", "20"}, {"width", "100"}, {"height", "40"}, {"compact", compact ? "YES" : "NO"}},
                                          rig.r(), rig.screen);
        battery->updateFrame();  // laid out, as the layout loader does
        // Work the widget put on the main queue runs here, so a test starts from a settled widget.
        platform::MainQueue::shared().runUntilIdle();
    }
    // The shared source outlives a test, so it is cleared here, or the fake would still answer in
    // the next one. This body runs before the members go, so the widget is destroyed after the
    // fake is no longer shared.
    ~BatteryRig() { platform::BatterySource::setShared(nullptr); }
    // Drains the main queue before reading the frame, so a level or outline change still waiting
    // there is counted.
    CGRect bar() {
        platform::MainQueue::shared().runUntilIdle();
        return battery->levelImage()->frame();
    }
    void refresh(float level, BatteryState state) {
        fake->status = {level, state};
        battery->framesUpdated();
    }

    // The order of these three matters: members go in reverse, so the widget is destroyed while
    // its fake battery and the rig it was created with still exist.
    Rig rig;
    std::shared_ptr<FakeBattery> fake = std::make_shared<FakeBattery>();
    std::shared_ptr<ZVBatteryWidget> battery;
};

// A power-supply folder with the given files.
struct SupplyFolder {
    SupplyFolder() { std::filesystem::create_directories(root); }
    ~SupplyFolder() { std::filesystem::remove_all(root); }
    // A null capacity or status leaves that file out, while an empty string writes a file holding
    // just a newline. The cases below use both, since a missing file and an empty one are
    // different inputs.
    void add(const std::string& name, const std::string& type, const char* capacity, const char* status) {
        const auto dir = std::filesystem::path(root) / name;
        std::filesystem::create_directories(dir);
        std::ofstream(dir / "type") << type << "\n";
        if (capacity) std::ofstream(dir / "capacity") << capacity << "\n";
        if (status) std::ofstream(dir / "status") << status << "\n";
    }
    // The process id keeps test processes running side by side apart. Within one process the path
    // is the same for each SupplyFolder, so one must be gone before the next is made: the first
    // destructor to run removes the whole tree.
    std::string root = ::testing::TempDir() + "corvan-power-supply-" + std::to_string(::getpid());
};

}  // namespace

TEST(BatteryWidget, FourPartsLaidOverTheOutline) {
    BatteryRig b(false);
    auto& w = *b.battery;
    EXPECT_FALSE(w.userInteractionEnabled());
    EXPECT_EQ(w.border(), 3);
    ASSERT_TRUE(w.pinFrameImage() && w.outerFrameImage() && w.levelImage() && w.chargeImage());
    EXPECT_EQ(w.subwidgets().size(), 4u);
    EXPECT_EQ(w.outerFrameImage()->vectorStyle(), "battery_background");
    EXPECT_EQ(w.pinFrameImage()->vectorStyle(), "battery_background_pin");
    EXPECT_EQ(w.levelImage()->vectorStyle(), "battery_foreground");
    EXPECT_EQ(w.chargeImage()->vectorStyle(), "battery_charge");
    for (auto& part : w.subwidgets()) EXPECT_FALSE(part->userInteractionEnabled());
    EXPECT_EQ(w.outerFrameRect(), CGRectMake(10, 20, 100, 40));
    BatteryRig c(true);
    EXPECT_EQ(c.battery->border(), 7);
    EXPECT_EQ(c.battery->chargeImage()->vectorStyle(), "battery_charge_compact");
}

TEST(BatteryWidget, BarLengthFollowsTheLevel) {
    struct Case {
        bool compact;
        float level;
        double width;
    };
    // NaN fails every ordered comparison, so a check for below 0 or above 1 would let it through
    // to the width. It therefore has a case of its own.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Worked for the outline 100 wide: normally 100 less two borders of 3 leaves 94, so level 0.5
    // gives 47. Compact, 92 less two borders of 7 leaves 78, so 0.5 gives 39.
    const Case cases[] = {
        {true, 0.5f, (92 - 14) * 0.5},  // compact: 92 % of the outline, less the borders
        {false, 0.5f, (100 - 6) * 0.5},
        {false, 0, 0},
        {false, 1, 94},
        // Levels the device cannot tell, or garbage: a full bar, never a longer one.
        {false, -1, 94},
        {false, nan, 94},
        {false, -0.3f, 94},
        {false, 7, 94},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.compact << " " << c.level);
        BatteryRig b(c.compact, c.level);
        const double border = c.compact ? 7 : 3;
        const CGRect bar = b.bar();
        EXPECT_NEAR(bar.size.width, c.width, 1e-9);
        // The bar is inset by the border at its left and top and stays there whatever the level,
        // so only the width tells the charge: the normal bar starts at (13, 23) and is 34 high,
        // the compact one at (17, 27) and is 26 high.
        EXPECT_EQ(bar.origin, (CGPoint{10 + border, 20 + border}));
        EXPECT_EQ(bar.size.height, 40 - 2 * border);
        // The fake starts with monitoring off, so this holds only if the widget switched it on.
        EXPECT_TRUE(b.fake->monitoring);
    }
    // An outline too small for its borders gives an empty bar.
    BatteryRig b(true, 0.5f);
    // Taking two borders of 7 from a zero size would give -14, so the size has to stop at zero.
    b.battery->setFrame(CGRectMake(0, 0, 0, 0));
    EXPECT_EQ(b.bar().size, (CGSize{0, 0}));
}

TEST(BatteryWidget, ChargeSymbolFollowsTheStateNotification) {
    BatteryRig b(false, 0.5f, BatteryState::charging);
    auto charge = b.battery->chargeImage();
    EXPECT_FALSE(charge->isHidden());
    // The state is set before the notification is posted, because the post carries no state and
    // the widget has to read it from the source.
    auto post = [&](BatteryState s) {
        b.fake->status.state = s;
        platform::NotificationCenter::defaultCenter().post(platform::BatteryStateDidChangeNotification);
    };
    post(BatteryState::unplugged);
    EXPECT_TRUE(charge->isHidden());  // at once
    post(BatteryState::unknown);
    EXPECT_TRUE(charge->isHidden());  // unknown leaves it
    post(BatteryState::full);
    EXPECT_FALSE(charge->isHidden());
    // Unknown is tried once with the symbol hidden and once with it shown, so a widget that merely
    // defaulted to either would fail.
    post(BatteryState::unknown);
    EXPECT_FALSE(charge->isHidden());
    // Without any source the battery reads as unknown.
    b.battery->setBatterySource(nullptr);
    b.battery->updateBatteryLevel();
    // The bar grows from 47 at level 0.5 to the full 94, as for any level that cannot be told, and
    // the symbol stays as the last known state left it.
    EXPECT_EQ(b.bar().size.width, 94);
    EXPECT_FALSE(charge->isHidden());
}

TEST(BatteryWidget, RefreshesEveryFiveMinutesUntilItGoes) {
    platform::ManualClock clock(1'000'000'000);
    // The manual clock is put in place before the widget exists, so its timer is scheduled on
    // virtual time and no test waits for real minutes.
    platform::ScopedHostClock scoped(clock);
    BatteryRig b(false);
    b.battery->configure(b.rig.r());
    platform::MainQueue::shared().runUntilIdle();
    auto timer = b.battery->repeatingTimer();
    ASSERT_TRUE(timer);
    EXPECT_TRUE(timer->isValid());
    // Setting up may read the battery too, so the checks below count from here.
    const int before = b.fake->reads;
    // 299 seconds and then 1 more pin the interval from both sides. Advancing the clock is not
    // enough by itself: the firing is delivered when the main queue runs.
    clock.advanceSeconds(299);
    platform::MainQueue::shared().runUntilIdle();
    EXPECT_EQ(b.fake->reads, before);
    clock.advanceSeconds(1);
    platform::MainQueue::shared().runUntilIdle();
    EXPECT_EQ(b.fake->reads, before + 1);
    b.fake->status.level = 0.25f;
    clock.advanceSeconds(300);
    platform::MainQueue::shared().runUntilIdle();
    EXPECT_EQ(b.fake->reads, before + 2);
    // The second firing shows that the timer repeats and that the new level reaches the bar: 94 *
    // 0.25 = 23.5.
    EXPECT_NEAR(b.bar().size.width, 94 * 0.25, 1e-4);

    // A second configuration replaces the timer instead of adding one.
    b.battery->configure(b.rig.r());
    platform::MainQueue::shared().runUntilIdle();
    // The local pointer still holds the first timer, so it can be asked after the widget has
    // replaced it. The next line takes the new one for the same check once the widget is gone.
    EXPECT_FALSE(timer->isValid());
    timer = b.battery->repeatingTimer();

    // The widget goes: its timer and observers go with it.
    const size_t observers = platform::NotificationCenter::defaultCenter().observerCount();
    b.battery.reset();
    EXPECT_FALSE(timer->isValid());
    // The widget accounts for two observers; a different drop means one was left behind or the
    // widget now registers another number.
    EXPECT_EQ(platform::NotificationCenter::defaultCenter().observerCount(), observers - 2);
    const int reads = b.fake->reads;
    // Long enough for two firings, and a state notification follows; neither may lead to a read.
    clock.advanceSeconds(600);
    platform::MainQueue::shared().runUntilIdle();
    platform::NotificationCenter::defaultCenter().post(platform::BatteryStateDidChangeNotification);
    EXPECT_EQ(b.fake->reads, reads);
}

TEST(BatteryWidget, LayoutElementMakesABattery) {
    Rig rig;
    rig.resources.write("Battery.xml", "<UI><View name=\"top\" x=\"0\" y=\"0\" width=\"200\" height=\"100\">"
                                       "<Battery name=\"battery\" x=\"10\" y=\"10\" width=\"40\" height=\"20\" compact=\"YES\"/>"
                                       "</View></UI>");
    auto renderer = ZVMetalViewRenderer::createWithXMLFile("Battery.xml", rig.device, 0, rig.screen);
    ASSERT_FALSE(renderer->rootWidgets().empty());
    // The path starts below the root view "top". The cast gives null if the Battery element made
    // some other kind of widget.
    auto battery = std::dynamic_pointer_cast<ZVBatteryWidget>(renderer->rootWidgets().begin()->second->widgetWithPath("battery"));
    ASSERT_TRUE(battery);
    EXPECT_TRUE(battery->compact());
    // The main queue is shared by the tests, so what loading left on it runs while the renderer
    // and its widgets still exist.
    platform::MainQueue::shared().runUntilIdle();
}

TEST(BatterySource, ReadsTheFirstBatteryOfSysfs) {
    struct Case {
        const char* capacity;
        const char* status;
        float level;
        BatteryState state;
    };
    // Capacity is a whole percentage from 0 to 100, so 57 gives 0.57, and anything else gives -1.
    // Status is judged separately: "12.5" with "Charging" has no level but still counts as
    // charging. "Not charging" is taken as full.
    const Case cases[] = {
        {"57", "Discharging", 0.57f, BatteryState::unplugged},
        {"100", "Full", 1, BatteryState::full},
        {"80", "Charging", 0.8f, BatteryState::charging},
        {"80", "Not charging", 0.8f, BatteryState::full},
        {"0", "Unknown", 0, BatteryState::unknown},
        // Garbage: unknown rather than a made-up level.
        {"abc", "sideways", -1, BatteryState::unknown},
        {"150", "", -1, BatteryState::unknown},
        {"-5", nullptr, -1, BatteryState::unknown},
        {"12.5", "Charging", -1, BatteryState::charging},
        {"99999999999999999999", "Full", -1, BatteryState::full},
        {nullptr, nullptr, -1, BatteryState::unknown},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.capacity ? c.capacity : "(none)");
        SupplyFolder folder;
        // A mains supply stands beside the battery and has to be passed over by its type.
        folder.add("AC", "Mains", nullptr, nullptr);
        folder.add("BAT0", "Battery", c.capacity, c.status);
        const BatteryStatus s = platform::SysfsBatterySource(folder.root).read();
        EXPECT_FLOAT_EQ(s.level, c.level);
        EXPECT_EQ(s.state, c.state);
    }
    // No battery at all, or no folder: unknown.
    SupplyFolder mainsOnly;
    mainsOnly.add("AC", "Mains", nullptr, nullptr);
    EXPECT_EQ(platform::SysfsBatterySource(mainsOnly.root).read().level, -1);
    const BatteryStatus none = platform::SysfsBatterySource("/nonexistent/power_supply").read();
    EXPECT_EQ(none.level, -1);
    EXPECT_EQ(none.state, BatteryState::unknown);
}

TEST(RepeatingTimer, FiresEveryIntervalUntilInvalidated) {
    platform::ManualClock clock(1'000'000'000);
    platform::ScopedHostClock scoped(clock);
    auto& queue = platform::MainQueue::shared();
    queue.setMainThread();
    int fired = 0;
    auto timer = platform::RepeatingTimer::scheduled(2, [&] { ++fired; });
    std::weak_ptr<platform::RepeatingTimer> weak = timer;
    timer.reset();  // the pending firing keeps it, as a run loop does
    // One interval per step, with the queue run after each, gives exactly one firing a step.
    for (int i = 0; i < 3; ++i) {
        clock.advanceSeconds(2);
        queue.runUntilIdle();
    }
    EXPECT_EQ(fired, 3);
    ASSERT_TRUE(weak.lock());
    weak.lock()->invalidate();
    // Room for five more firings, had the timer not been invalidated.
    clock.advanceSeconds(10);
    queue.runUntilIdle();
    EXPECT_EQ(fired, 3);
    EXPECT_FALSE(weak.lock());  // nothing holds it any more

    // An interval that is no number runs once a second instead of spinning.
    auto odd = platform::RepeatingTimer::scheduled(std::numeric_limits<double>::quiet_NaN(), [&] { ++fired; });
    EXPECT_EQ(odd->interval(), 1);
    clock.advanceSeconds(1);
    queue.runUntilIdle();
    EXPECT_EQ(fired, 4);
    // The callback refers to a local variable while the pending firing would keep the timer alive
    // past this test, so it has to be stopped here. The second call shows that invalidating twice
    // does no harm.
    odd->invalidate();
    odd->invalidate();
}
