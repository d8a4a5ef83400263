// SPDX-License-Identifier: GPL-3.0-or-later
// The views that frame the modular panel: the battery indicator (picture by charge, refresh timer
// and its end with the view, placement), the tooltip panel (geometry by device type and
// orientation, drawing) and the sidebar (width, button heights by type and mode, side and height,
// button drawing).

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <memory>
#include <string>

#include "ZVBattery.h"
#include "ZVDevice.h"
#include "ZVSidebar.h"
#include "ZVTooltipPanel.h"
#include "ZVWidgetIntegrationProtocol.h"
#include "foundation/ApplicationNotifications.h"
#include "foundation/BatterySource.h"
#include "foundation/HostClock.h"
#include "foundation/MainQueue.h"
#include "foundation/NotificationCenter.h"
#include "foundation/RepeatingTimer.h"
#include "ui/canvas/RecordingCanvas.h"

using platform::ui::CanvasOp;
using platform::ui::PathElement;
using platform::ui::Rect;

namespace {

// A frame as its four numbers, to compare and print.
std::array<double, 4> framingBox(Rect r) { return {r.origin.x, r.origin.y, r.width, r.height}; }

// Installs device facts process-wide for the length of a scope, since ZVDevice keeps them static.
// The destructor puts back default facts, not the earlier ones, so two of these must not overlap:
// when the inner one ends, the outer one's facts are lost too. The tables below therefore declare
// it inside the loop body, which gives a fresh device per row.
struct FramingDevice {
    explicit FramingDevice(int64_t type, bool portrait = false, bool plugin = false) {
        ZVDeviceFacts facts;
        facts.deviceType = type;
        // Portrait only swaps the two sides, so orientation reaches the views through the shape of
        // the screen and not through a flag.
        facts.screenBounds = portrait ? CGSize{768, 1024} : CGSize{1024, 768};
        // Type 0 stays 0 only without a screen to classify.
        if (type == 0) facts.screenBounds = CGSize{0, 0};
        facts.operatesAsPlugin = plugin;
        // Pictures are loaded from below this directory; the battery test relies on it when it
        // asserts that an image is there.
        facts.frameworkResourceRoot = CORVAN_BUILD_RESOURCES;
        ZVDevice::setFacts(facts);
    }
    // Also undoes changes a test made to the facts after construction, such as a resource root
    // replaced midway.
    ~FramingDevice() { ZVDevice::setFacts(ZVDeviceFacts{}); }
};

class FramingScreen : public ZVWidgetIntegrationProtocol {
public:
    // Separate from the default centre, which is the one the battery test posts the foreground
    // notification to.
    platform::NotificationCenter centre;
    std::string legend, value = "0.0";
    double toolbar = 0;
    bool leftHanded = false;
    ZVEngineFacade* vizer() override { return nullptr; }
    platform::NotificationCenter* notificationCenter() override { return &centre; }
    ZVShaderManager* shaderManager() override { return nullptr; }
    void uiAddToMap(const std::shared_ptr<ZVWidget>&, const std::string&) override {}
    void uiReceiveValueFromSynth(const std::string&, float) override {}
    double visibleToolbarHeight() override { return toolbar; }
    bool getLeftHanded() override { return leftHanded; }
    std::string currentTooltipLegend() override { return legend; }
    std::string currentTooltipValue() override { return value; }
};

// Battery source with a charge the test sets and a count of its reads. The count is how the
// refresh test sees that an update ran, without looking at the picture.
class CountingBattery : public platform::BatterySource {
public:
    float level = 0.5f;
    int reads = 0;
    // monitoredWhileRead starts true and is only ever ANDed, so a single read with monitoring off
    // leaves it false for good. It also stays true when no read happens, so it means something
    // only together with a check that reads took place.
    bool monitoring = false, monitoredWhileRead = true;
    platform::BatteryStatus read() override {
        ++reads;
        monitoredWhileRead = monitoredWhileRead && monitoring;
        return platform::BatteryStatus{level, platform::BatteryState::unplugged};
    }
    void setMonitoringEnabled(bool on) override { monitoring = on; }
};

// Runs the work waiting on the main queue in the test's own thread. Deferred updates and timer
// ticks show up in the counters only after this, so it has to come between advancing the clock and
// checking.
void drain() { platform::MainQueue::shared().runUntilIdle(); }

}  // namespace

// ---- battery

TEST(Battery, PictureIndexOfTheCharge) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // The expected indices match rounding three times the charge to the nearest whole number,
    // halves upwards: 0.49 gives 1.47 and so 1, 0.5 gives 1.5 and so 2, 0.833 gives 2.499 and so
    // 2, 0.834 gives 2.502 and so 3. Steps thus fall at 1/6, 1/2 and 5/6. Negative and NaN charges
    // give 0, and charges above 1 stay at 3.
    const struct {
        float level;
        int index;
    } cases[] = {{-1, 0}, {nan, 0}, {0, 0}, {0.16f, 0}, {1.0f / 6, 1}, {0.4f, 1}, {0.49f, 1},
                 {0.5f, 2},  {0.8f, 2}, {0.833f, 2}, {0.834f, 3}, {1, 3}, {7, 3}};
    // The level is printed on failure because the table rows have no names.
    for (const auto& c : cases) EXPECT_EQ(ZVBattery::batteryIndex(c.level), c.index) << c.level;
}

TEST(Battery, ShowsThePictureOfTheChargeReadWhileMonitoring) {
    FramingDevice device(ZVDeviceTypes::iPad);
    auto source = std::make_shared<CountingBattery>();
    ZVBattery battery;
    battery.setBatterySource(source);
    // The order matters for the end of the test: the last charge, 0.2, leaves picture 1 showing,
    // which differs from the picture 0 that a charge of 0 would select.
    for (auto [level, index] : {std::pair{-1.0f, 0}, {0.5f, 2}, {1.0f, 3}, {0.2f, 1}}) {
        source->level = level;
        battery.updateBatteryLevel();
        EXPECT_EQ(battery.shownIndex(), index) << level;
        // Has to be an assertion that stops the test, because the size check dereferences the
        // image.
        ASSERT_TRUE(battery.image()) << level;
        // "battery-N" is 36 x 20 pixels at 2 pixels per point.
        EXPECT_EQ(battery.image()->size().width, 18);
    }
    EXPECT_TRUE(source->monitoredWhileRead);
    // Monitoring is on only around a read; after the updates the source is left switched off.
    EXPECT_FALSE(source->monitoring);

    // Without the pictures the previous one stays.
    ZVDeviceFacts facts = ZVDevice::facts();
    // Only the resource root changes, so the device type stays the same and a failed picture load
    // is the one difference.
    facts.frameworkResourceRoot = "/nonexistent";
    ZVDevice::setFacts(facts);
    source->level = 0;
    battery.updateBatteryLevel();
    // A charge of 0 maps to index 0, so a 1 here shows that the index moves only together with a
    // picture that was really loaded.
    EXPECT_EQ(battery.shownIndex(), 1);
}

TEST(Battery, RefreshesEveryFiveMinutesAndOnForegroundUntilTheViewGoes) {
    FramingDevice device(ZVDeviceTypes::iPad);
    // The clock and the main thread are set up before the view wakes, so that the timer it starts
    // runs on the manual clock and not on real time.
    platform::MainQueue::shared().setMainThread();
    platform::ManualClock clock(1'000'000'000);
    platform::ScopedHostClock scoped(clock);
    auto source = std::make_shared<CountingBattery>();
    auto battery = std::make_shared<ZVBattery>();
    battery->setBatterySource(source);
    battery->awakeFromNib();
    EXPECT_EQ(source->reads, 0);  // deferred to the main queue
    drain();
    EXPECT_EQ(source->reads, 1);
    // The test keeps its own reference to the timer, so that it can still ask for its validity
    // once the view is gone.
    std::shared_ptr<platform::RepeatingTimer> timer = battery->repeatingTimer();
    ASSERT_TRUE(timer);
    EXPECT_EQ(timer->interval(), 300);
    // One second short of the interval: no read may happen yet, and the next single second
    // completes the 300.
    clock.advanceSeconds(299);
    drain();
    EXPECT_EQ(source->reads, 1);
    clock.advanceSeconds(1);
    drain();
    EXPECT_EQ(source->reads, 2);
    platform::NotificationCenter::defaultCenter().post(platform::ApplicationWillEnterForegroundNotification);
    // Checked without draining: the post itself runs the observer, unlike the first update, which
    // waits on the main queue.
    EXPECT_EQ(source->reads, 3);

    // Neither the timer nor the observer keeps the view: it goes, and they stop.
    std::weak_ptr<ZVBattery> weak = battery;
    // Drops the only strong reference the test holds. If the timer or the observer owned the view,
    // the weak pointer would not expire here.
    battery.reset();
    EXPECT_TRUE(weak.expired());
    EXPECT_FALSE(timer->isValid());
    // Two full intervals, enough for a timer still running to raise the count above 3; the post
    // that follows does the same check for the observer.
    clock.advanceSeconds(600);
    drain();
    platform::NotificationCenter::defaultCenter().post(platform::ApplicationWillEnterForegroundNotification);
    EXPECT_EQ(source->reads, 3);
}

TEST(Battery, PlacementByDeviceType) {
    // x is the gap between the battery's right edge and the host's right edge, and y is its
    // distance from the top. Type 3 in landscape: 400 - 8 - 18 puts the left edge at 374. Type 19
    // gets no size at all and ends up at x 400, while type 0 keeps the 18 x 10 size with both
    // offsets 0, at x 382.
    const struct {
        int64_t type;
        bool portrait;
        double x, y, w, h;
    } cases[] = {{3, false, 8, 11, 18, 10},     {3, true, 4, 31, 18, 10},     {4, false, 18, 11, 18, 10},
                 {5, true, 10, 22.5, 18, 10},   {6, true, 38, 9, 18, 10},     {9, false, 28, 12, 18, 10},
                 {12, true, 19, 31, 18, 10},    {15, false, 23.5, 31, 18, 10}, {18, true, 23.5, 31, 18, 10},
                 {19, false, 0, 0, 0, 0},       {0, false, 0, 0, 18, 10}};
    for (const auto& c : cases) {
        SCOPED_TRACE("type " + std::to_string(c.type) + (c.portrait ? " portrait" : " landscape"));
        FramingDevice device(c.type, c.portrait);
        auto root = std::make_shared<platform::ui::ViewNode>(Rect{{0, 0}, 400, 100});
        auto battery = std::make_shared<ZVBattery>();
        // The view must be in the host before layout, as its position is measured from the host's
        // edge. The test does not wake it, so placement does not depend on the timer setup.
        root->addSubview(battery);
        root->layoutIfNeeded();
        // Placed from the host's right edge.
        EXPECT_EQ(framingBox(battery->frame()), framingBox(Rect{{400 - c.x - c.w, c.y}, c.w, c.h}));
    }
}

// ---- tooltip panel

TEST(TooltipPanel, GeometryByDeviceTypeAndOrientation) {
    // The vertical positions count from the bottom of the view, as the drawing test shows for the
    // tab. The last three columns are compared only in rows with a bracket; elsewhere their zeros
    // are fillers. Type 4 changes its whole layout with orientation, and its portrait numbers are
    // the same as those of types 13 and 19.
    const struct {
        int64_t type;
        bool portrait;
        double legendFont, valueFont, backgroundY, margin, legendY, tabY, valueY;
        bool right, bracket;
        double bracketTop, bracketLeading, bracketHeight;
    } cases[] = {
        {3, false, 9, 11, -4, 5, 16.5, 14.5, 16, true, false, 0, 0, 0},
        {3, true, 9, 11, -4, 5, 40.5, 38, 23, false, true, 34.5, 6, 6},
        {4, false, 11, 15, -4, 5, 15, 12, 13.5, true, false, 0, 0, 0},
        {4, true, 11, 15, -4, 5, 40.5, 37.5, 23, false, true, 34.5, 6, 6},
        {5, false, 9, 13, -3, 3.33, 31, 29, 15.33, false, true, 26.33, 4, 4},
        {7, true, 9, 13, -3, 3.33, 24, 22, 15.33, false, false, 0, 0, 0},
        {9, false, 9, 13, -3, 3.33, 24, 22, 15.33, false, false, 0, 0, 0},
        {9, true, 9, 13, -3, 3.33, 30, 28, 15.33, false, false, 0, 0, 0},
        {13, false, 11, 15, -4, 5, 40.5, 37.5, 23, false, true, 34.5, 6, 6},
        {19, false, 11, 15, -4, 5, 40.5, 37.5, 23, false, true, 34.5, 6, 6},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("type " + std::to_string(c.type) + (c.portrait ? " portrait" : " landscape"));
        FramingDevice device(c.type, c.portrait);
        auto panel = std::make_shared<ZVTooltipPanel>(Rect{{0, 0}, 200, 50});
        // Waking the panel picks the geometry from the device facts, so the device has to be
        // installed before this call.
        panel->awakeFromNib();
        panel->layoutIfNeeded();
        EXPECT_EQ(panel->legendFont().pointSize(), c.legendFont);
        EXPECT_EQ(panel->valueFont().pointSize(), c.valueFont);
        EXPECT_EQ(panel->backgroundPositionX, 0);
        EXPECT_EQ(panel->backgroundPositionY, c.backgroundY);
        EXPECT_EQ(panel->legendMarginHoriz, c.margin);
        EXPECT_EQ(panel->legendPositionY, c.legendY);
        EXPECT_EQ(panel->legendBackgroundPositionY, c.tabY);
        EXPECT_EQ(panel->valuePositionY, c.valueY);
        EXPECT_EQ(panel->alignValueRight, c.right);
        EXPECT_EQ(panel->drawBracket, c.bracket);
        // Without a bracket its measures have no effect on the drawing, so their values are left
        // open.
        if (c.bracket) {
            EXPECT_EQ(panel->bracketPositionY, c.bracketTop);
            EXPECT_EQ(panel->bracketLeading, c.bracketLeading);
            EXPECT_EQ(panel->bracketHeight, c.bracketHeight);
        }
        // The background picture at its position over the whole view.
        EXPECT_EQ(framingBox(panel->backgroundFrame()), framingBox(Rect{{0, c.backgroundY}, 200, 50}));
    }
}

TEST(TooltipPanel, DrawsBracketLegendOnItsTabAndValue) {
    FramingDevice device(ZVDeviceTypes::iPad);
    auto screen = std::make_shared<FramingScreen>();
    screen->legend = "CUTOFF";
    screen->value = "1.20 kHz";
    const double w = 200, h = 50;
    auto panel = std::make_shared<ZVTooltipPanel>(Rect{{0, 0}, w, h});
    panel->setWip(screen);
    panel->awakeFromNib();
    platform::ui::RecordingCanvas canvas;
    panel->draw(canvas, panel->bounds());

    // Fills come back in drawing order: the bracket as one path of three rectangles, then its cap,
    // then the legend's tab. The indices below depend on that order.
    auto fills = canvas.ops(CanvasOp::fill);
    ASSERT_EQ(fills.size(), 3u);
    // The bracket: down from (6, 34.5), across to the middle, a tick up there, capped.
    const double l = 40.5 - 23 + 6, tickTop = 40.5 + 34.5 - 23;
    ASSERT_EQ(fills[0].path.size(), 3u);
    // With these numbers l is 23.5, so the upright runs from 34.5 to 58. That is below the 50
    // point high view: the bracket deliberately reaches past the bounds, and the recording keeps
    // the full rectangles.
    EXPECT_EQ(framingBox(fills[0].path[0].rect), framingBox(Rect{{6, 34.5}, 0.5, l}));
    EXPECT_EQ(framingBox(fills[0].path[1].rect), framingBox(Rect{{6, 34.5 + l}, w / 2 - 1.5 - 6, 0.5}));
    // The tick starts at 52 and is 6 high, so it ends at 58, level with the line across. That line
    // runs from 6 to 98.5, which is also the tick's right edge.
    EXPECT_EQ(framingBox(fills[0].path[2].rect), framingBox(Rect{{w / 2 - 2, tickTop}, 0.5, 6}));
    EXPECT_NEAR(fills[0].colour.alpha, 0.217, 1e-6);
    // The cap spans 97 to 99.5 and so is centred on the half-point tick, whose middle is at 98.25.
    // It is a fill of its own because its alpha differs from that of the rest of the bracket.
    EXPECT_EQ(framingBox(fills[1].path[0].rect), framingBox(Rect{{w / 2 - 3, tickTop}, 2.5, 0.5}));
    EXPECT_NEAR(fills[1].colour.alpha, 0.5, 1e-6);

    // The legend's light tab (its bottom 37.5 above the view's bottom) and the two texts.
    auto texts = canvas.ops(CanvasOp::text);
    ASSERT_EQ(texts.size(), 2u);
    const Rect tab = fills[2].path[0].rect;
    EXPECT_EQ(tab.origin.x, 0);
    EXPECT_NEAR(tab.origin.y + tab.height, h - 37.5, 1e-9);
    // The recorded text rectangle is 1 point wider than the text width the layout works with,
    // hence the - 1 here and in the two value checks below. The tab is that width plus a margin of
    // 5 on either side.
    EXPECT_NEAR(tab.width, 2 * 5 + texts[0].rect.width - 1, 1e-9);
    EXPECT_NEAR(fills[2].colour.alpha, 0.7, 1e-6);
    EXPECT_EQ(texts[0].text, "CUTOFF");
    EXPECT_EQ(texts[0].rect.origin.x, 5);
    EXPECT_EQ(texts[0].colour, ZVTooltipPanel::kLegendColor);
    EXPECT_EQ(texts[1].text, "1.20 kHz");
    EXPECT_EQ(texts[1].colour, ZVTooltipPanel::kValueColor);
    // The value centred, its line above the legend's in the drawing (lower on screen).
    EXPECT_NEAR(texts[1].rect.origin.x + (texts[1].rect.width - 1) / 2, w / 2, 1e-9);
    EXPECT_GT(texts[1].rect.origin.y, texts[0].rect.origin.y);

    // Right-aligned values end a margin from the right edge; without a screen the texts are empty.
    panel->alignValueRight = true;
    panel->drawBracket = false;
    // The recording adds up over draws, so without clearing it the text count would include the
    // first pass.
    canvas.clearRecording();
    panel->draw(canvas, panel->bounds());
    texts = canvas.ops(CanvasOp::text);
    ASSERT_EQ(texts.size(), 2u);
    // The value's right edge lands at 200 - 5 = 195.
    EXPECT_NEAR(texts[1].rect.origin.x + texts[1].rect.width - 1, w - 5, 1e-9);
    panel->setWip({});
    canvas.clearRecording();
    panel->draw(canvas, panel->bounds());
    for (const auto& text : canvas.ops(CanvasOp::text)) EXPECT_EQ(text.text, "");
}

// ---- sidebar

TEST(Sidebar, WidthAndButtonHeightsByTypeAndMode) {
    // A settings height of 0 means the button is collapsed. In this table it has a height only for
    // types 3, 4 and 11 in portrait and outside a plug-in, and those are the rows where the keys
    // button gives up its top border, because the settings button above it already draws a line
    // there.
    const struct {
        int64_t type;
        bool portrait, plugin;
        double width;
        bool keysBorder;
        double settings, keys, presets, previous, undoTop;
    } cases[] = {
        {3, false, true, 56, true, 0, 42, 5, 20, 2},     {3, true, true, 56, true, 0, 42, 5, 20, 2},
        {9, false, false, 49, true, 0, 33, 5, 20, 2},    {3, true, false, 56, false, 43, 42, 5, 20, 2},
        {4, false, true, 56, true, 0, 47, 10, 12, 2},    {4, false, false, 56, true, 0, 43, 10, 12, 2},
        {4, true, false, 56, false, 48, 47, 10, 12, 2},  {5, true, true, 49, true, 0, 45, 25, 5, 4},
        {8, false, false, 49, true, 0, 32, 25, 5, 4},    {11, true, false, 49, false, 46, 45, 25, 5, 4},
        {12, false, false, 56, true, 0, 32, 25, 0, 4},   {13, true, false, 56, true, 0, 48, 25, 0, 4},
        {13, true, true, 56, true, 0, 48, 25, 0, 4},     {16, true, false, 56, true, 0, 48, 25, 0, 4},
        {19, false, false, 56, true, 0, 48, 25, 0, 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("type " + std::to_string(c.type) + (c.portrait ? " portrait" : " landscape") +
                     (c.plugin ? " plug-in" : ""));
        FramingDevice device(c.type, c.portrait, c.plugin);
        // The width is a static question answered from the device facts alone, so it can be asked
        // before a sidebar exists; the constraint checked below must agree with it.
        EXPECT_EQ(ZVSidebar::getSidebarWidth(), c.width);
        ZVSidebar sidebar;
        sidebar.awakeFromNib();
        sidebar.updateConstraints();
        const auto& k = sidebar.constraints();
        EXPECT_EQ(k.sidebarWidth.constant(), c.width);
        EXPECT_EQ(sidebar.keysButton()->drawTopBorder(), c.keysBorder);
        EXPECT_TRUE(sidebar.settingsButton()->drawTopBorder());
        EXPECT_EQ(k.settingsButtonHeight.constant(), c.settings);
        EXPECT_EQ(k.keysButtonHeight.constant(), c.keys);
        for (const auto* below : {&k.plexaButtonHeight, &k.arpButtonHeight, &k.ribbonButtonHeight})
            EXPECT_EQ(below->constant(), c.keys - 1);
        EXPECT_EQ(k.presetsButtonHeight.constant(), c.presets);
        EXPECT_EQ(k.previousButtonHeight.constant(), c.previous);
        EXPECT_EQ(k.undoButtonTop.constant(), c.undoTop);
        // The constant is what the navigator loses to the buttons above it: a 4 point gap and the
        // whole stack. For type 4 in portrait outside a plug-in that is 48 + 47 + 3 * 46 = 233,
        // giving -237. The buttons at the foot are not part of this number.
        EXPECT_EQ(k.navigationHeight.constant(), -4 - (c.settings + c.keys + 3 * (c.keys - 1)));
    }
    // Unknown types keep the heights, and the lower buttons still follow the keys button.
    FramingDevice device(0);
    // This sidebar is not woken, so 48 is the height it was built with. The 47 shows that deriving
    // the lower heights from the keys button runs even when the type sets nothing.
    ZVSidebar sidebar;
    sidebar.updateConstraints();
    EXPECT_EQ(sidebar.constraints().keysButtonHeight.constant(), 48);
    EXPECT_EQ(sidebar.constraints().ribbonButtonHeight.constant(), 47);
}

TEST(Sidebar, SpansFromTheToolbarToTheShownStripsOnTheHandedSide) {
    FramingDevice device(ZVDeviceTypes::Mac);
    auto screen = std::make_shared<FramingScreen>();
    screen->toolbar = 60;
    auto root = std::make_shared<platform::ui::ViewNode>(Rect{{0, 0}, 1600, 1000});
    // The two strips are not added to the root, so the sidebar knows them only through
    // setControllerContainers and their frames stay as given here.
    auto top = std::make_shared<platform::ui::ViewNode>(Rect{{0, 700}, 1600, 100});
    auto bottom = std::make_shared<platform::ui::ViewNode>(Rect{{0, 800}, 1600, 200});
    auto sidebar = std::make_shared<ZVSidebar>();
    auto navigation = std::make_shared<platform::ui::ViewNode>();
    root->addSubview(sidebar);
    sidebar->setWip(screen);
    sidebar->setControllerContainers(top, bottom);
    sidebar->setNavigation(navigation);
    sidebar->awakeFromNib();

    // The height is what remains of 1000 below the 60 point toolbar once the shown strips are
    // taken off: 640 with both, 740 with only the 200 point strip, 880 with none. The right-hand
    // position is 1600 - 56 = 1544.
    const struct {
        const char* name;
        bool topHidden, bottomHidden, leftHanded;
        double x, height;
    } cases[] = {{"both strips", false, false, false, 1600 - 56, 1000 - 60 - 300},
                 {"top strip hidden", true, false, false, 1600 - 56, 1000 - 60 - 200},
                 {"no strips", true, true, false, 1600 - 56, 1000 - 60},
                 {"left-handed", false, false, true, 0, 1000 - 60 - 300}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        top->setHidden(c.topHidden);
        bottom->setHidden(c.bottomHidden);
        screen->leftHanded = c.leftHanded;
        // The strips lie outside the root's tree and leftHanded is a plain field, so neither
        // change marks the sidebar for layout through the tree; the test asks for it so that the
        // pass picks up the new state.
        sidebar->setNeedsLayout();
        root->layoutIfNeeded();
        EXPECT_EQ(framingBox(sidebar->frame()), framingBox(Rect{{c.x, 60}, 56, c.height}));
        EXPECT_EQ(sidebar->constraints().sidebarLeadingActive, c.leftHanded);
        // The two horizontal constraints must swap together. With both active the fixed width
        // would conflict with the distance between the edges, and with neither the sidebar would
        // have no horizontal position.
        EXPECT_EQ(sidebar->constraints().sidebarTrailingActive, !c.leftHanded);
        // The buttons stacked from the top (the settings button collapsed); at the foot the
        // presets button, the previous button collapsed and, 4 points lower, the undo button; the
        // navigator between.
        EXPECT_TRUE(sidebar->settingsButton()->isHidden());
        EXPECT_EQ(framingBox(sidebar->keysButton()->frame()), framingBox(Rect{{0, 0}, 56, 48}));
        EXPECT_EQ(framingBox(sidebar->ribbonButton()->frame()), framingBox(Rect{{0, 48 + 2 * 47}, 56, 47}));
        // The stack is 189 and the foot 54. At a height of 640 the navigator runs from 193 for 393
        // points to 586, exactly where the presets button starts; that button ends at 611, and
        // after the 4 point gap the undo button fills 615 to 640.
        const double stack = 48 + 3 * 47, foot = 25 + 4 + 25;
        EXPECT_EQ(framingBox(sidebar->presetsButton()->frame()), framingBox(Rect{{0, c.height - foot}, 56, 25}));
        EXPECT_TRUE(sidebar->previousButton()->isHidden());
        EXPECT_EQ(framingBox(sidebar->undoButton()->frame()), framingBox(Rect{{0, c.height - 25}, 56, 25}));
        EXPECT_EQ(framingBox(navigation->frame()), framingBox(Rect{{0, stack + 4}, 56, c.height - 4 - stack - foot}));
    }
}

TEST(Sidebar, ButtonsShareTheLineBetweenThemAndLightUpWhilePressed) {
    ZVSidebarButton button(Rect{{0, 0}, 56, 48});
    button.awakeFromNib();
    // The title is fully transparent, so its text does not show on the button.
    EXPECT_EQ(button.titleColor().alpha, 0);
    struct Case {
        bool topBorder, pressed;
    } cases[] = {{true, false}, {true, true}, {false, false}, {false, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.topBorder ? "top border" : "no top border") + (c.pressed ? " pressed" : ""));
        button.setDrawTopBorder(c.topBorder);
        button.setHighlighted(c.pressed);
        // A new canvas for each case, so the counts of one stroke and one fill refer to this draw
        // alone.
        platform::ui::RecordingCanvas canvas;
        button.draw(canvas, button.bounds());
        auto strokes = canvas.ops(CanvasOp::stroke);
        auto fills = canvas.ops(CanvasOp::fill);
        ASSERT_EQ(strokes.size(), 1u);
        ASSERT_EQ(fills.size(), 1u);
        EXPECT_EQ(strokes[0].lineWidth, 1);
        EXPECT_EQ(strokes[0].colour, c.pressed ? ZVSidebarButton::kBorderPressedColor : ZVSidebarButton::kBorderColor);
        EXPECT_EQ(fills[0].colour, c.pressed ? ZVSidebarButton::kFillPressedColor : ZVSidebarButton::kFillColor);
        // With a top border the outline is one closed rectangle, and the fill keeps 2 points clear
        // on all four sides.
        if (c.topBorder) {
            ASSERT_EQ(strokes[0].path.size(), 1u);
            EXPECT_EQ(framingBox(strokes[0].path[0].rect), framingBox(Rect{{0, 0}, 56, 48}));
            EXPECT_EQ(framingBox(fills[0].path[0].rect), framingBox(Rect{{2, 2}, 52, 44}));
        } else {
            // Right, bottom and left: no line along the top.
            ASSERT_EQ(strokes[0].path.size(), 4u);
            // Four points make three lines, from the top right corner round to the top left. The
            // path must not return to its start, as that would draw the top line which the button
            // above already supplies.
            EXPECT_EQ(strokes[0].path[0].point, (platform::ui::Point{56, 0}));
            EXPECT_EQ(strokes[0].path[1].point, (platform::ui::Point{56, 48}));
            EXPECT_EQ(strokes[0].path[2].point, (platform::ui::Point{0, 48}));
            EXPECT_EQ(strokes[0].path[3].point, (platform::ui::Point{0, 0}));
            // The fill runs from 1.5 to 46.5, half a point further at top and bottom than with the
            // full border.
            EXPECT_EQ(framingBox(fills[0].path[0].rect), framingBox(Rect{{2, 1.5}, 52, 45}));
        }
    }
}
