// SPDX-License-Identifier: GPL-3.0-or-later
// The presets panel on its own: the layout class and constants for each device type, width and
// mode, its row cell, the description and its placeholder, rearranging presets by long press and
// drag over a temporary library and the real shell, the fade mask and the preview position.

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Bundle.h"
#include "Midi.h"
#include "ShellRig.h"
#include "Vizer.h"
#include "ZVCloseButton.h"
#include "ZVDescriptionButton.h"
#include "ZVDevice.h"
#include "ZVPresetPanel.h"
#include "ZVPresetPanelLists.h"
#include "ZVPresetSearchField.h"
#include "ZVPresetTableViewCell.h"
#include "ZVPresetTableViewManager.h"
#include "ZVWidgetIntegrationProtocol.h"
#include "foundation/MainQueue.h"
#include "foundation/NotificationCenter.h"
#include "ui/canvas/Compositor.h"
#include "ui/controllers/AlertViewController.h"
#include "ui/gestures/LongPressGestureRecognizer.h"
#include "ui/gestures/TouchDriver.h"

namespace fs = std::filesystem;
using platform::ui::GestureState;
using platform::ui::IndexPath;
using platform::ui::Point;
using platform::ui::Rect;
using platform::ui::ViewNode;
using Names = std::vector<std::string>;

namespace {

// The screen as the panel asks it: preview mode, toolbar height, the room for the panel, insets.
class PanelScreen : public ZVWidgetIntegrationProtocol {
public:
    // A test sets these fields directly before it calls PanelHost::layout(). Nothing here tells
    // the panel about a change, so a value set after a layout needs another layout() to take
    // effect.
    bool simplified = false;
    double toolbar = 0;
    // On the desktop this room is counted from the top of the window, with the toolbar inside it.
    // Room of 400 under a 44 point toolbar leaves a panel of 356. The default of 2000 is large
    // enough for the desktop panel to keep its full 550.
    unsigned maxPanel = 2000;
    ZVEdgeInsets insets;
    platform::NotificationCenter centre;

    // There is no engine behind this screen, so the tests that use a bare PanelHost lay the panel
    // out without one. The library tests connect a real controller instead.
    ZVEngineFacade* vizer() override { return nullptr; }
    // This centre belongs to the screen object. The keyboard notifications further down go to
    // NotificationCenter::defaultCenter(), which is a different object.
    platform::NotificationCenter* notificationCenter() override { return &centre; }
    bool simplifiedOperation() override { return simplified; }
    double visibleToolbarHeight() override { return toolbar; }
    ZVEdgeInsets safeAreaInsets() override { return insets; }
    unsigned maxPanelHeight() override { return maxPanel; }
    void uiAddToMap(const std::shared_ptr<ZVWidget>&, const std::string&) override {}
    void uiReceiveValueFromSynth(const std::string&, float) override {}
    ZVShaderManager* shaderManager() override { return nullptr; }
};

// The device facts a test can vary. The defaults describe a desktop in landscape outside a
// plug-in, so installDevice({}) gives exactly that. The width of the panel is not part of this; it
// comes from PanelHost.
struct Device {
    int64_t type = ZVDeviceTypes::Mac;
    bool landscape = true;
    bool plugin = false;
};

// Turns the short description into the facts ZVDevice answers from. The idiom follows from the
// number: 1 to 11 is a phone, 12 to 18 a pad, so type 14 sets padIdiom alone. The facts are
// global, so a test that calls this also holds a DeviceReset.
void installDevice(const Device& d) {
    ZVDeviceFacts facts;
    facts.deviceType = d.type;
    facts.phoneIdiom = d.type >= 1 && d.type <= 11;
    facts.padIdiom = d.type >= 12 && d.type <= 18;
    facts.macIdiom = d.type == ZVDeviceTypes::Mac;
    facts.operatesAsPlugin = d.plugin;
    // The bounds carry the orientation and do not depend on the type: even a phone gets 1600x1000
    // in landscape. A test that needs a realistic width passes it to PanelHost.
    facts.screenBounds = d.landscape ? CGSize{1600, 1000} : CGSize{1000, 1600};
    ZVDevice::setFacts(facts);
    // Plug-in mode is given twice, in the facts and through its own setter, so that both agree.
    // DeviceReset puts both back.
    ZVDevice::setOperatesAsPlugin(d.plugin);
}

// Restores the global device facts when a test ends, also after a failed ASSERT, so that the next
// test in the process does not inherit them. It is declared first in a test or fixture and is
// therefore destroyed last, after the panels that were built for the device.
struct DeviceReset {
    ~DeviceReset() {
        ZVDevice::setOperatesAsPlugin(false);
        ZVDevice::setFacts(ZVDeviceFacts{});
    }
};

// A panel in a superview of the given size, laid out once with its queued mask built.
struct PanelHost {
    // Declared first, so it is destroyed last: the panel and the root go before the screen the
    // panel was given.
    std::shared_ptr<PanelScreen> screen = std::make_shared<PanelScreen>();
    std::shared_ptr<ViewNode> root;
    // The panel is made before the constructor body runs, so the tests install the device before
    // they build a host.
    std::shared_ptr<ZVPresetPanel> panel = makePresetPanel();

    // The constructor connects the panel but lays nothing out. This leaves the caller time to set
    // the toolbar height, the room and the insets, and the first call of layout() then sees them.
    PanelHost(double width, double height) : root(std::make_shared<ViewNode>(Rect{{0, 0}, width, height})) {
        // The queue is shared by the whole process. Naming the test's thread as its main thread
        // lets layout() drain it here.
        platform::MainQueue::shared().setMainThread();
        panel->setWip(screen);
        panel->setUip(screen);
        root->addSubview(panel);
    }
    // The panel has to be marked by hand, because changing a field of PanelScreen does not mark
    // it. Draining the queue afterwards runs the work the layout put off, so maskLayer() can be
    // read as soon as this returns.
    void layout() {
        panel->setNeedsLayout();
        root->layoutIfNeeded();
        platform::MainQueue::shared().runUntilIdle();
    }
    const ZVPresetPanel::Constraints& c() const { return panel->constraints(); }
};

// A long press whose finger the test places (in the panel's coordinates).
class ScriptedPress : public platform::ui::LongPressGestureRecognizer {
public:
    // The press keeps a reference to the panel, not a share in it, so the panel has to outlive the
    // press.
    explicit ScriptedPress(const ViewNode& panel) : panel_(panel) {}
    Point finger;
    // Goes from the panel's coordinates to the window's and from there to those of the view that
    // asks. The panel can therefore ask for the same finger in the preset list, the bank list or
    // itself and get matching answers. With no view the result is in window coordinates.
    Point locationInView(const platform::ui::View* view) const override {
        const Point window = panel_.convertToWindow(finger);
        return view ? view->convertFromWindow(window) : window;
    }
    // Plays one step of a gesture. The finger is placed before the state changes, so whoever reads
    // the press from then on sees the new point. The panel's handler is called directly; no
    // touches, press time or movement threshold are involved.
    void report(GestureState state, Point at, ZVPresetPanel& panel) {
        finger = at;
        setState(state);
        panel.longPressGestureRecognized(*this);
    }

private:
    const ViewNode& panel_;
};

std::string readText(const fs::path& path) {
    // Binary mode keeps the line ends as they are on disk. A file that cannot be opened gives an
    // empty string, not an error, so a missing file reads like an empty one.
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

// ---- layout classes and constants

TEST(PresetPanelLayout, TheLayoutClassFollowsTypeOrientationWidthAndPlugIn) {
    // One input and the class it must resolve to. The second part of the expected class is not a
    // copy of the landscape flag: type 15 in landscape at 1000 points gives {13, false}.
    struct Case {
        const char* label;
        int64_t type;
        bool landscape, plugin;
        double width;
        ZVPresetPanelLayoutClass expected;
    };
    // Many rows come in pairs that differ in one input, so a failure points at the rule that
    // moved. Type 18 in landscape gives class 15 at 1200 wide and class 13 at 1100. Type 10 in
    // portrait at 360 gives class 4, and class 3 as a plug-in.
    const Case cases[] = {
        {"desktop, wide window", 19, true, false, 1600, {19, true}},
        {"desktop, narrow window: its own layout", 19, true, false, 1000, {19, true}},
        {"desktop at exactly 1024", 19, true, false, 1024, {19, true}},
        {"10.2-inch pad in split view", 14, true, false, 1050, {13, true}},
        {"10.5-inch pad in split view narrower than 1024", 15, true, false, 1000, {13, false}},
        {"11-inch pad at its native width", 17, true, false, 1194, {17, true}},
        {"11-inch pad portrait plug-in", 17, false, true, 900, {13, false}},
        {"10.9-inch pad portrait, narrow", 16, false, false, 800, {13, false}},
        {"10.9-inch pad portrait, full", 16, false, false, 820, {13, false}},
        {"12.9-inch pad portrait, full", 18, false, false, 1024, {18, false}},
        {"12.9-inch pad portrait plug-in", 18, false, true, 1024, {13, false}},
        {"12.9-inch pad portrait, 900 wide", 18, false, false, 900, {15, false}},
        {"12.9-inch pad landscape, 1200 wide", 18, true, false, 1200, {15, true}},
        {"12.9-inch pad landscape, 1100 wide", 18, true, false, 1100, {13, true}},
        {"9.7-inch pad landscape below 1024", 13, true, false, 1000, {13, false}},
        {"8.3-inch pad landscape below 1024", 12, true, false, 1000, {12, false}},
        {"notched phone landscape, 700 wide", 6, true, false, 700, {4, true}},
        {"notched phone landscape, 600 wide", 6, true, false, 600, {3, true}},
        {"notched phone portrait, 360 wide", 10, false, false, 360, {4, false}},
        {"notched phone portrait plug-in, 360 wide", 10, false, true, 360, {3, false}},
        {"zoomed phone keeps its type", 9, true, false, 600, {9, true}},
        {"plus phone landscape, 700 wide", 5, true, false, 700, {4, true}},
        {"4.7-inch phone landscape, 600 wide", 4, true, false, 600, {3, true}},
        {"4.7-inch phone portrait plug-in, 320 wide", 4, false, true, 320, {3, false}},
        {"4.7-inch phone portrait, 320 wide", 4, false, false, 320, {4, false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // The resolver is static and gets everything it needs as arguments, so this test installs
        // no device and needs no DeviceReset.
        EXPECT_EQ(ZVPresetPanel::resolveLayoutClass(c.type, c.landscape, c.plugin, c.width), c.expected);
    }
}

// The desktop window from its smallest size to the largest: the keyboard strip (270 points) and
// the toolbar (72) take their share of the height, the sidebar (56) covers the panel's right edge.
TEST(PresetPanelLayout, OnTheDesktopEveryKeyIsShownClearOfTheListsTheNamesAndTheSidebar) {
    DeviceReset reset;
    // The device stays the landscape desktop for each window below, the 800x1200 one included. The
    // shape of the window reaches the panel through the size of the host.
    installDevice({});
    const std::pair<double, double> windows[] = {{800, 600}, {1024, 640}, {1280, 800}, {1920, 1080}, {3840, 2160}, {800, 1200}};
    // True when one rectangle ends before the other begins, in x or in y. Edges that touch count
    // as apart: a key ending at x = 100 is clear of a list starting at 100. Nothing is converted,
    // so both frames must be in the same view's coordinates.
    auto apart = [](Rect a, Rect b) {
        return a.maxX() <= b.minX() || b.maxX() <= a.minX() || a.maxY() <= b.minY() || b.maxY() <= a.minY();
    };
    for (const auto& [width, height] : windows) {
        SCOPED_TRACE(testing::Message() << width << "x" << height);
        PanelHost host(width, height);
        host.screen->toolbar = 72;
        // In the 800x600 window this is 330. With 72 points of toolbar above it, the panel can be
        // at most 258 tall, the tightest case in the table.
        host.screen->maxPanel = static_cast<unsigned>(height - 270);
        const auto& v = host.panel->views();
        // Long names go in before the layout, so that labels growing with their text would run
        // into the keys here and not first in use.
        v.bankNameLabel->setText("ARPEGGIO");
        v.presetNameLabel->setText("ARPEGGIATEDPLUCK");
        host.layout();
        const Rect panel = host.panel->bounds();
        // It ends above the keyboard strip.
        EXPECT_LE(host.panel->frame().maxY(), height - 270);
        const Rect lists = v.bankPresetListsContainer->frame();
        // The sidebar is not a view in this host, just the strip it would cover. In a window 800
        // wide that is x from 744 to 800, so the keys must end by 744.
        const Rect sidebar{{width - 56, 0}, 56, panel.height};
        std::vector<Rect> keys;
        for (const auto& key : {v.presetNewButton, v.presetSaveButton, v.presetDeleteButton, v.bankNewButton, v.bankDeleteButton}) {
            // A hidden key would make the frame checks below meaningless, so the test stops here
            // instead of going on with them.
            ASSERT_FALSE(key->isHidden());
            keys.push_back(key->frame());
        }
        for (size_t i = 0; i < keys.size(); ++i) {
            SCOPED_TRACE(i);
            // The keys must lie inside the panel vertically and also leave the bottom margin free
            // that the lists keep.
            EXPECT_TRUE(keys[i].minY() >= 0 && keys[i].maxY() <= panel.height - ZVPresetPanel::kListsBottomMargin);
            EXPECT_LE(keys[i].maxX(), sidebar.minX());
            EXPECT_TRUE(apart(keys[i], lists));
            EXPECT_TRUE(apart(keys[i], v.descriptionButton->frame()));
            EXPECT_TRUE(apart(keys[i], v.presetNameLabel->frame()));
            EXPECT_TRUE(apart(keys[i], v.bankNameLabel->frame()));
            EXPECT_TRUE(apart(keys[i], v.searchField->frame()));
            // Starting at i + 1 tests each pair once, ten pairs for five keys, and never a key
            // against itself. The trace holds i and the message j, which together name the pair.
            for (size_t j = i + 1; j < keys.size(); ++j) EXPECT_TRUE(apart(keys[i], keys[j])) << j;
        }
        // The search field in the top row, clear of the names, the description key, the lists and
        // the sidebar.
        const Rect search = v.searchField->frame();
        EXPECT_FALSE(v.searchField->isHidden());
        EXPECT_GE(search.width, 120);
        EXPECT_GE(search.minY(), 0);
        EXPECT_LE(search.maxX(), sidebar.minX());
        for (const Rect& other :
             {v.presetNameLabel->frame(), v.bankNameLabel->frame(), v.descriptionButton->frame(), lists})
            EXPECT_TRUE(apart(search, other));
        // Each list wide enough for a long preset name and its number, and tall enough for four rows.
        EXPECT_GE(v.presetTable->frame().width, 240);
        EXPECT_GE(v.bankTable->frame().width, 240);
        // Four rows of 44 points, 176 in all. The smallest window decides whether this holds.
        EXPECT_GE(v.bankTable->frame().height, 4 * 44);
        EXPECT_EQ(v.bankTable->frame().height, v.presetTable->frame().height);
    }
}

// Runs one panel through a table of devices, sizes and modes and compares the constraint
// constants, the mask settings and the visible buttons. It then checks the frames that result,
// since correct constants alone would not show two views overlapping.
TEST(PresetPanelLayout, ConstantsPerDeviceTypeWidthAndMode) {
    DeviceReset reset;
    struct Expect {
        // The rows of the table fill these members by position. They are nearly all doubles, so
        // swapping two of them here would still compile and would compare the wrong constants.
        double panelHeight, presetNewWidth, bankListLeading, bankListWidth, presetListWidth, presetNewTrailing,
            bankNewTrailing, presetNewTop, bankNewTop, bankListTop, descriptionWidth, descriptionHeight, bankMask, presetMask;
        // maskHidden stands for two checks: the panel's own flag, and whether a mask layer exists
        // at all.
        bool maskHidden, bankDeleteShown, buttonsShown;
    };
    struct Case {
        const char* label;
        Device device;
        double width, height;
        bool simplified;
        double toolbar;
        unsigned maxPanel;
        // On the desktop at 1000 points the keys are 200 wide and 98 from the edge, so a list gets
        // (984 - (0 + 200 + 98)) / 2 = 343. The 9.7-inch pad row shares out the same kind of total
        // unevenly: 1008 - 376 = 632 becomes 312 for the banks and 320 for the presets.
        Expect e;
    };
    // The desktop's list width: ((W - 16) - (0 + 256 + 120)) / 2.
    const Case cases[] = {
        {"desktop 1600 wide", {19, true}, 1600, 1000, false, 44, 900,
         {550, 256, 0, 604, 604, 120, 120, 50, 254, 50, 256, 252, 0, 0, false, true, true}},
        {"desktop 1024 wide", {19, true}, 1024, 768, false, 44, 700,
         {550, 256, 0, 316, 316, 120, 120, 50, 254, 50, 256, 252, 0, 0, false, true, true}},
        {"desktop 1000 wide: narrower keys, moved in", {19, true}, 1000, 900, false, 44, 900,
         {550, 200, 0, 343, 343, 98, 98, 50, 254, 50, 200, 252, 0, 0, false, true, true}},
        {"desktop with little room: shortened, all keys in their places", {19, true}, 1600, 1000, false, 44, 400,
         {356, 256, 0, 604, 604, 120, 120, 50, 254, 50, 256, 252, 0, 0, false, true, true}},
        {"desktop with almost no room: keys stacked from the top, as tall as they need", {19, true}, 1600, 1000, false, 44, 100,
         {249, 256, 0, 604, 604, 120, 120, 13, 161, 50, 256, 228, 0, 0, false, true, true}},
        {"desktop simplified preview: only the lists", {19, true}, 1600, 1000, true, 0, 900,
         {550, 256, 0, 604, 604, 120, 120, 50, 254, 50, 256, 252, 0, 0, false, false, false}},
        {"9.7-inch pad landscape", {13, true}, 1024, 768, false, 44, 700,
         {550, 256, 0, 312, 320, 120, 120, 50, 254, 50, 256, 252, 0, 0, false, false, true}},
        {"10.9-inch pad landscape", {16, true}, 1180, 820, false, 44, 760,
         {550, 274.878, 0, 382.252, 390.842, 128.849, 128.849, 50, 254, 50, 274.878, 252, 0, 0, false, false, true}},
        {"8.3-inch pad portrait (tall)", {12, false}, 744, 1133, false, 44, 1000,
         {680, 248, 59, 302, 310, 744 - 642, 310 + 744 - 640, 680 - 226, 680 - 90, 50, 248, 184, 90, 240, false, false, true}},
        {"12.9-inch pad landscape", {18, true}, 1366, 1024, false, 44, 900,
         {550, 256, 0, 483, 491, 120, 120, 50, 254, 50, 256, 252, 0, 0, false, false, true}},
        {"notched phone landscape, 700 wide: class 4, unmasked", {6, true}, 700, 390, false, 0, 390,
         {390, 256, 0, 381, 381, 50, 50, 13, 217, 0, 256, 252, 0, 0, true, false, true}},
        {"plus phone landscape, 700 wide: class 4, masked", {5, true}, 700, 414, false, 0, 414,
         {414, 256, 0, 381, 381, 50, 50, 13, 217, 50, 256, 252, 0, 0, false, false, true}},
        {"notched phone portrait (tall): one list at a time", {6, false}, 390, 844, false, 44, 800,
         {800, 165, 0, 390, 390, 205, 20, 708, 754, 50, 350, 116, 92, 92, false, false, true}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // The device has to be in place before the host is built on the next line, and the
        // screen's values before the layout further down. Either one set later would leave this
        // row measured with the wrong facts.
        installDevice(c.device);
        PanelHost host(c.width, c.height);
        host.screen->simplified = c.simplified;
        host.screen->toolbar = c.toolbar;
        host.screen->maxPanel = c.maxPanel;
        host.layout();
        const auto& k = host.c();
        const Expect& e = c.e;
        // The tolerance forgives rounding in the arithmetic but no real difference: 274.878 has to
        // be met to nine decimals.
        EXPECT_NEAR(k.panelHeight.constant(), e.panelHeight, 1e-9);
        EXPECT_NEAR(k.presetNewWidth.constant(), e.presetNewWidth, 1e-9);
        EXPECT_NEAR(k.bankListLeading.constant(), e.bankListLeading, 1e-9);
        // On the phone rows each list takes the full room and not half of it. At 700 wide that is
        // 700 - 13 - (256 + 50) = 381 for both, so the two make a strip of 762 that does not fit
        // on the screen at once.
        EXPECT_NEAR(k.bankListWidth.constant(), e.bankListWidth, 1e-9);
        EXPECT_NEAR(k.presetListWidth.constant(), e.presetListWidth, 1e-9);
        EXPECT_NEAR(k.presetNewTrailing.constant(), e.presetNewTrailing, 1e-9);
        EXPECT_NEAR(k.bankNewTrailing.constant(), e.bankNewTrailing, 1e-9);
        EXPECT_NEAR(k.presetNewTop.constant(), e.presetNewTop, 1e-9);
        EXPECT_NEAR(k.bankNewTop.constant(), e.bankNewTop, 1e-9);
        EXPECT_NEAR(k.bankListTop.constant(), e.bankListTop, 1e-9);
        EXPECT_NEAR(k.descriptionWidth.constant(), e.descriptionWidth, 1e-9);
        EXPECT_NEAR(k.descriptionHeight.constant(), e.descriptionHeight, 1e-9);
        EXPECT_EQ(host.panel->bankMaskHeightOffset(), e.bankMask);
        EXPECT_EQ(host.panel->presetMaskHeightOffset(), e.presetMask);
        EXPECT_EQ(host.panel->presetMaskHidden(), e.maskHidden);
        // The layer is built by queued work, so this holds because layout() has drained the queue.
        // A row with a hidden mask must have no layer at all, not one that is fully opaque.
        EXPECT_EQ(host.panel->maskLayer().has_value(), !e.maskHidden);
        const auto& v = host.panel->views();
        EXPECT_EQ(!v.bankDeleteButton->isHidden(), e.bankDeleteShown);
        for (const auto& b : {v.presetNewButton, v.presetSaveButton, v.presetDeleteButton, v.bankNewButton})
            EXPECT_EQ(!b->isHidden(), e.buttonsShown);
        EXPECT_EQ(!v.closeButton->isHidden(), e.buttonsShown);
        EXPECT_EQ(!v.descriptionButton->isHidden(), e.buttonsShown);
        // The search field goes with the buttons; shown, it is in the top row inside the panel and
        // clear of every button and of the names.
        EXPECT_EQ(!v.searchField->isHidden(), e.buttonsShown);
        // In the simplified preview the field is hidden and its frame means nothing, so the checks
        // are skipped there.
        if (e.buttonsShown) {
            const Rect search = v.searchField->frame();
            EXPECT_GE(search.width, ZVPresetPanel::kSearchFieldWidth);
            EXPECT_GE(search.minX(), ZVPresetPanel::kLabelsLeft);
            EXPECT_LE(search.maxX(), host.panel->bounds().width);
            // The bottom of the close button marks the end of the top row. This is what keeps the
            // field from slipping down among the keys.
            EXPECT_LE(search.maxY(), k.closeButtonTop.constant() + k.closeButtonHeight.constant());
            auto apart = [](Rect a, Rect b) {
                return a.maxX() <= b.minX() || b.maxX() <= a.minX() || a.maxY() <= b.minY() || b.maxY() <= a.minY();
            };
            for (const auto& other :
                 {v.presetNewButton, v.presetSaveButton, v.presetDeleteButton, v.bankNewButton, v.bankDeleteButton}) {
                // The bank delete key is hidden on the devices other than the desktop. A hidden
                // key may share its place with something else, so it is left out.
                if (!other->isHidden()) {
                    EXPECT_TRUE(apart(search, other->frame())) << other->title().value_or("");
                }
            }
            EXPECT_TRUE(apart(search, v.closeButton->frame()));
            EXPECT_TRUE(apart(search, v.descriptionButton->frame()));
            EXPECT_TRUE(apart(search, v.presetNameLabel->frame()));
            EXPECT_TRUE(apart(search, v.bankNameLabel->frame()));
        }
        // The lists' widths add up; the panel takes its height and sits below the toolbar.
        EXPECT_NEAR(k.bankPresetListsWidth.constant(),
                    (ZVDevice::iPhone() ? 0 : k.bankListLeading.constant()) + k.bankListWidth.constant() +
                        k.presetListWidth.constant(),
                    1e-9);
        // The constraint constants are checked above; this and the next line check that the layout
        // really applied them.
        EXPECT_EQ(host.panel->frame().height, e.panelHeight);
        EXPECT_EQ(host.panel->frame().origin.y, c.toolbar);
        EXPECT_EQ(host.panel->getPreferredHeight(), static_cast<unsigned>(e.panelHeight));
        // Both lists stay inside the panel and clear of the button column beside them.
        if (!ZVDevice::iPhone() && e.buttonsShown && e.presetMask == 0) {
            // The phones and the tall 8.3-inch pad do not get here. On that pad the first key
            // starts at 680 - 226 = 454, under the lists, and its left edge at 744 - 102 - 248 =
            // 394 lies well inside the lists' right edge at 671.
            const double listsRight = v.presetTable->frame().maxX();
            EXPECT_LT(listsRight, v.presetNewButton->frame().minX());
        }
    }
}

// A type below 3 resolves to no layout class, and the panel must then keep the constants it
// started with instead of failing or taking the nearest class.
TEST(PresetPanelLayout, BelowDeviceTypeThreeTheInterfaceValuesStay) {
    DeviceReset reset;
    installDevice({2, true});
    PanelHost host(800, 600);
    host.layout();
    EXPECT_FALSE(host.panel->layoutClass().has_value());
    EXPECT_EQ(host.c().presetNewWidth.constant(), 256);
    EXPECT_EQ(host.c().panelHeight.constant(), 550);
    EXPECT_TRUE(host.panel->views().bankDeleteButton->isHidden());
    // The placeholder is still centred in the description.
    EXPECT_EQ(host.panel->descriptionPlaceholder()->frame().origin.y, (252 - 17) / 2.0);
    // The placeholder spans the full 256 points of the description.
    EXPECT_EQ(host.panel->descriptionPlaceholder()->frame().width, 256);
}

TEST(PresetPanelLayout, APhonePlugInNarrowsTheListsByTheSafeArea) {
    DeviceReset reset;
    installDevice({6, true, true});
    PanelHost host(844, 390);
    // The two side insets of 44 add up to the 88 that is taken off each list below. The 21 plays
    // no part in the widths.
    host.screen->insets = ZVEdgeInsets{0, 44, 21, 44};
    host.layout();
    // This is 525 points, the width a list would have without insets. Less 88 it is 437 for each
    // list and 874 for the strip that holds both, while the container shows 437, one list at a
    // time.
    const double wide = 844 - 13 - (256 + 50);
    EXPECT_EQ(host.c().bankListWidth.constant(), wide - 88);
    EXPECT_EQ(host.c().presetListWidth.constant(), wide - 88);
    EXPECT_EQ(host.c().bankPresetListsWidth.constant(), 2 * (wide - 88));
    EXPECT_EQ(host.c().bankPresetListsContainerWidth.constant(), wide - 88);
}

// ---- the row cell

TEST(PresetPanelCell, LabelsArePlacedByRowKindNumberAndNotch) {
    DeviceReset reset;
    // For a bank row ordinalX is a filler that is not compared. The number label's place is
    // checked for preset rows alone.
    struct Case {
        const char* label;
        Device device;
        bool preset;
        const char* ordinal;
        double ordinalX, textX;
    };
    // The expected places are built from the table cell's own margin. A notch adds 44 and a number
    // adds 30, so a numbered preset on a notched phone in landscape has its name at m + 74. The
    // same phone in portrait adds nothing for the notch.
    const double m = platform::ui::TableViewCell::kLabelMargin;
    const Case cases[] = {
        {"numbered preset", {19, true}, true, "3", m, m + 30},
        {"preset without a number", {19, true}, true, "", m, m},
        {"bank", {19, true}, false, "", 0, m},
        {"notched phone landscape: numbered preset", {6, true}, true, "12", m + 44, m + 74},
        {"notched phone landscape: the back row", {6, true}, true, "", m + 44, m + 44},
        {"notched phone landscape: bank", {6, true}, false, "", 0, m},
        {"notched phone portrait: no inset", {6, false}, true, "1", m, m + 30},
        {"plus phone landscape: no notch", {5, true}, true, "1", m, m + 30},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        installDevice(c.device);
        // Both kinds of cell share one reuse identifier, so the identifier cannot tell them apart.
        // The tag does: 1 for a preset, 0 for a bank.
        auto cell = c.preset ? ZVPresetTableViewCell::withReusePresetIdentifier("BankPresetCell")
                             : ZVPresetTableViewCell::withReuseBankIdentifier("BankPresetCell");
        EXPECT_EQ(cell->tag(), c.preset ? 1 : 0);
        EXPECT_EQ(cell->reuseIdentifier(), "BankPresetCell");
        cell->setFrame(Rect{{0, 0}, 320, 44});
        // The texts are set before the layout because the place of the name depends on whether
        // there is a number. An empty number moves the name back to where the number would have
        // started.
        cell->ordinalLabel()->setText(c.ordinal);
        cell->textLabel()->setText("NAME");
        cell->setNeedsLayout();
        cell->layoutIfNeeded();
        const Rect text = cell->textLabel()->frame();
        EXPECT_EQ(text.origin.x, c.textX);
        EXPECT_EQ(text.maxX(), 320 - m);  // the name keeps its right edge
        EXPECT_EQ(text.height, 44);
        if (c.preset) {
            EXPECT_EQ(cell->ordinalLabel()->frame().origin.x, c.ordinalX);
            // The number label is 40 wide but the name starts 30 after the label's left edge, so
            // the two frames share 10 points. Widths changed on one side need a look at the other.
            EXPECT_EQ(cell->ordinalLabel()->frame().width, 40);
        }
    }
}

// Checks the selection twice, first through the labels' colours and then in the drawn pixels,
// since a correct colour property would not show that the white background covers the row or hides
// the text.
TEST(PresetPanelCell, ASelectedRowIsWhiteWithDarkTextInBothLists) {
    DeviceReset reset;
    installDevice({19, true});
    for (bool preset : {true, false}) {
        SCOPED_TRACE(preset ? "preset" : "bank");
        auto cell = preset ? ZVPresetTableViewCell::withReusePresetIdentifier("BankPresetCell")
                           : ZVPresetTableViewCell::withReuseBankIdentifier("BankPresetCell");
        cell->setFrame(Rect{{0, 0}, 200, 44});
        cell->ordinalLabel()->setText(preset ? "1" : "");
        cell->textLabel()->setText("MMMMMM");
        // Both colours come from the cell class, so the test follows a change of shade. The pixel
        // limits further down still require a light row with dark text on it.
        const auto white = ZVPresetTableViewCell::textColour();
        const auto dark = ZVPresetTableViewCell::highlightColour();
        EXPECT_EQ(cell->textLabel()->currentTextColor(), white);
        cell->setSelected(true);
        EXPECT_EQ(cell->textLabel()->currentTextColor(), dark);
        EXPECT_EQ(cell->ordinalLabel()->currentTextColor(), dark);
        ASSERT_TRUE(cell->selectedBackgroundView());
        EXPECT_FALSE(cell->selectedBackgroundView()->isHidden());
        // Drawn: a white row, and dark ink on it where the name stands.
        auto image = platform::ui::renderView(*cell);
        ASSERT_TRUE(image);
        // Four bytes to a pixel, row after row. For (198, 2) in an image 200 wide the first byte
        // is at (2 * 200 + 198) * 4 = 2392. Points are used as pixel positions, which needs a
        // drawing at one pixel per point.
        auto pixel = [&](int x, int y) { return &image->pixels[(size_t(y) * image->width + size_t(x)) * 4]; };
        // The top right corner lies away from the text, so it shows the plain background.
        EXPECT_EQ(pixel(198, 2)[0], 255);
        int darkest = 255;
        // Row 22 is the middle of the 44 point cell. A letter covers just some of the pixels on
        // that line, so the darkest one is taken and not a fixed position; the row of Ms makes
        // sure that strokes cross it.
        for (int x = 15; x < 120; ++x) darkest = std::min<int>(darkest, pixel(x, 22)[0]);
        EXPECT_LT(darkest, 60);
        // Clearing the selection must undo both parts, the background and the text colour.
        // Otherwise a cell used again would look selected.
        cell->setSelected(false);
        EXPECT_TRUE(cell->selectedBackgroundView()->isHidden());
        EXPECT_EQ(cell->ordinalLabel()->currentTextColor(), white);
    }
}

// ---- the description

TEST(PresetPanelDescription, PlaceholderShowAndHideAndTheButton) {
    DeviceReset reset;
    installDevice({19, true});
    PanelHost host(1600, 1000);
    host.layout();
    ZVPresetPanel& panel = *host.panel;
    auto& v = panel.views();
    // This is a plain pointer to a view that lives inside the description view. It is good for as
    // long as the panel is.
    auto* placeholder = panel.descriptionPlaceholder();
    ASSERT_TRUE(placeholder);
    EXPECT_EQ(placeholder->text(), "NO PRESET DESCRIPTION");
    EXPECT_EQ(placeholder->superview(), v.descriptionView.get());
    EXPECT_EQ(placeholder->frame().origin.y, (252 - 17) / 2.0);
    EXPECT_EQ(v.presetNewButton->title(), "NEW PRESET");
    EXPECT_EQ(v.presetSaveButton->title(), "SAVE PRESET");
    EXPECT_EQ(v.presetDeleteButton->title(), "DELETE PRESET");
    EXPECT_EQ(v.bankNewButton->title(), "NEW BANK");

    // Closed at first; the bank delete button shows on the desktop.
    EXPECT_TRUE(v.descriptionView->isHidden());
    EXPECT_FALSE(v.descriptionButton->isSelected());
    EXPECT_FALSE(v.bankDeleteButton->isHidden());

    // The key works as a switch: this press opens the description and the last press of the test
    // closes it. The bank delete key gives way while the description is open and comes back
    // afterwards.
    panel.descriptionButtonPressed();
    // The new height of the description is a matter of layout, so the frames are read after
    // another pass.
    host.layout();
    EXPECT_TRUE(v.descriptionButton->isSelected());
    EXPECT_FALSE(v.descriptionView->isHidden());
    EXPECT_EQ(v.descriptionView->frame().height, 252);
    EXPECT_FALSE(placeholder->isHidden());
    EXPECT_TRUE(v.bankDeleteButton->isHidden());
    // It covers the preset buttons' column.
    EXPECT_EQ(v.descriptionView->frame().origin.x, v.presetNewButton->frame().origin.x);
    EXPECT_EQ(v.descriptionView->frame().origin.y, v.presetNewButton->frame().origin.y);
    // Shown already: nothing changes.
    const uint64_t requests = v.descriptionButton->displayRequests();
    // The key's count of display requests is the witness here. A second call that set the same
    // state again would look the same but would ask for a redraw and raise the count.
    panel.showDescription();
    EXPECT_EQ(v.descriptionButton->displayRequests(), requests);

    // Text hides the placeholder, editing too; an empty text brings it back.
    v.descriptionView->setText("A bright pad");
    // Setting the text in code is followed by this call by hand. The argument says whether an edit
    // is going on: with text the placeholder is hidden either way, and with no text it shows for
    // false and stays hidden for true.
    panel.updateDescriptionPlaceholder(false);
    EXPECT_TRUE(placeholder->isHidden());
    v.descriptionView->setText("");
    panel.updateDescriptionPlaceholder(true);
    EXPECT_TRUE(placeholder->isHidden());
    panel.updateDescriptionPlaceholder(false);
    EXPECT_FALSE(placeholder->isHidden());

    // While editing, the button only ends the edit.
    ASSERT_TRUE(v.descriptionView->becomeFirstResponder());
    // The first press while typing must not close the description, or a user who wants to leave
    // the keyboard would lose sight of the text. It takes a second press, further down, to close
    // it.
    panel.descriptionButtonPressed();
    EXPECT_FALSE(v.descriptionView->isEditing());
    EXPECT_FALSE(v.descriptionView->isHidden());
    EXPECT_TRUE(v.descriptionButton->isSelected());

    // Hiding the panel ends an edit too.
    ASSERT_TRUE(v.descriptionView->becomeFirstResponder());
    panel.setHidden(true);
    EXPECT_FALSE(v.descriptionView->isEditing());
    // Showing the panel again leaves the description open but not in editing, which is why the
    // next press closes it straight away.
    panel.setHidden(false);

    panel.descriptionButtonPressed();
    host.layout();
    EXPECT_TRUE(v.descriptionView->isHidden());
    EXPECT_EQ(v.descriptionView->frame().height, 0);
    EXPECT_FALSE(v.descriptionButton->isSelected());
    EXPECT_FALSE(v.bankDeleteButton->isHidden());
}

// Opens the description, announces a keyboard 300 points high and checks where the description
// moves. Landscape puts it beside the close button and portrait below it, so the two take
// different branches.
TEST(PresetPanelDescription, APhoneKeyboardMovesTheDescriptionIntoTheFreeSpace) {
    DeviceReset reset;
    for (bool landscape : {true, false}) {
        SCOPED_TRACE(landscape ? "landscape" : "portrait");
        installDevice({6, landscape});
        // The host takes the installed screen size, 1600x1000 or 1000x1600, because the expected
        // height is worked out from the screen and not from the panel.
        const CGSize screen = ZVDevice::facts().screenBounds;
        PanelHost host(screen.width, screen.height);
        host.screen->toolbar = 44;
        host.layout();
        ZVPresetPanel& panel = *host.panel;
        panel.showDescription();
        // The height travels in the notification under the key "height". It is posted to the
        // default centre, not to the one PanelScreen returns.
        platform::NotificationCenter::defaultCenter().post(ZVKeyboardWillShowNotification, {}, {{"height", 300.0}});
        host.layout();
        const Rect close = panel.views().closeButton->frame();
        const auto& c = panel.constraints();
        EXPECT_TRUE(c.zoomedDescription);
        if (landscape) {
            // In landscape the description starts level with the close button and stops 8 points
            // to the left of it, so the button stays reachable.
            EXPECT_EQ(c.descriptionZoomedTop.constant(), close.origin.y);
            EXPECT_EQ(c.descriptionZoomedWidth.constant(), close.origin.x - 8);
            // What is left of the screen's 1000 points after the keyboard, the toolbar's 44 and
            // the space above the close button: 656 less the button's y.
            EXPECT_EQ(c.descriptionZoomedHeight.constant(), screen.height - (300 + close.origin.y + 44));
        } else {
            // In portrait there is no room beside the button, so the description begins 3 points
            // below it and takes the full width.
            EXPECT_EQ(c.descriptionZoomedTop.constant(), close.origin.y + 3 + close.height);
            EXPECT_EQ(c.descriptionZoomedWidth.constant(), screen.width);
        }
        EXPECT_EQ(panel.views().descriptionView->frame().origin.x, 0);
        EXPECT_EQ(panel.views().descriptionView->frame().origin.y, c.descriptionZoomedTop.constant());
        platform::NotificationCenter::defaultCenter().post(ZVKeyboardWillHideNotification);
        host.layout();
        EXPECT_FALSE(panel.constraints().zoomedDescription);
    }
    // Elsewhere the keyboard leaves the panel alone.
    installDevice({19, true});
    // The phone panels of the loop are gone by now, so the change to the desktop concerns this
    // panel alone.
    PanelHost desk(1600, 1000);
    desk.layout();
    platform::NotificationCenter::defaultCenter().post(ZVKeyboardWillShowNotification, {}, {{"height", 300.0}});
    EXPECT_FALSE(desk.panel->constraints().zoomedDescription);
}

// ---- the preview position

TEST(PresetPanelPreview, ThePreviewIsCentredRightOfTheListsButNeverOverThem) {
    DeviceReset reset;
    installDevice({19, true});
    PanelHost host(1600, 1000);
    host.layout();
    // Lists end at 1208; left = 1228; room up to 1580.
    struct Case {
        // The left edge the panel should choose for a preview of the given width.
        double previewWidth, expected;
    };
    // The room is 1580 - 1228 = 352. A preview of 300 leaves 52 over and moves in by half, 26. One
    // of 500 would come out at 1228 - 74, over the lists, so it is held at 1228 and may run past
    // the right end instead. A width of 0 lands in the middle, at 176.
    for (const Case c : {Case{300, 1228 + 26}, Case{352, 1228}, Case{500, 1228}, Case{0, 1228 + 176}}) {
        SCOPED_TRACE(c.previewWidth);
        EXPECT_DOUBLE_EQ(host.panel->modularPreviewX(c.previewWidth), c.expected);
    }
}

// ---- rearranging and the mask, over a temporary library

class PresetPanelLibrary : public ::testing::Test {
protected:
    // First in the fixture and so destroyed last, after the controller, the library and the panel.
    DeviceReset reset;
    ShellRig rig;
    std::optional<platform::ui::TouchDriver> driver;  // its clock runs the animations
    std::shared_ptr<TestShellController> controller;
    fs::path presets;
    std::shared_ptr<ZVPresetTableViewManager> library;
    // Empty until SetUp has installed the device, because building a PanelHost makes the panel at
    // once.
    std::optional<PanelHost> host;

    // The order matters: the device first, then the clock, then the shell. The rig needs its
    // controller before setUp(). The files are replaced once the shell runs, and the library reads
    // them before the panel is connected to it.
    void SetUp() override {
        installDevice({19, true});
        driver.emplace();
        controller = std::make_shared<TestShellController>(&rig.delegate);
        controller->view()->setFrame({{0, 0}, 1024, 768});
        rig.controller = controller;
        // A fatal failure in SetUp keeps the test body from running, so the tests can count on a
        // working engine.
        ASSERT_TRUE(rig.setUp());
        // Lets the work that the start-up queued finish before the folder under it is emptied and
        // filled again.
        rig.runMainQueue();
        presets = controller->engine()->bundle()->presetsPath("");
        // Everything in the presets folder is deleted, so the rig must have given the engine a
        // folder of its own. The tests can then compare exact lists of names.
        fs::remove_all(presets);
        fs::create_directories(presets);
        // Four banks come out of this, listed as BANK, LONG, OTHER and TUTORIAL. Row numbers and
        // MIDI bank numbers in the tests count in that order, so a new bank here can shift them.
        for (const char* name : {"A", "B", "C", "D"}) put("BANK/" + std::string(name) + ".crvp");
        for (const char* name : {"E", "F"}) put("OTHER/" + std::string(name) + ".crvp");
        for (const char* name : {"SIGNAL FLOW PART 1", "SIGNAL FLOW PART 2"}) put("TUTORIAL/" + std::string(name) + ".crvp");
        // The leading zero keeps the names in number order, P00 to P19. Row 9 therefore holds P09,
        // which the scrolling test relies on.
        for (int i = 0; i < 20; ++i) put("LONG/P" + std::string(i < 10 ? "0" : "") + std::to_string(i) + ".crvp");
        // False stands for two lists side by side. With true the manager shows a back row on top
        // of the presets, as the sliding list test does.
        library = std::make_shared<ZVPresetTableViewManager>(false);
        library->setPip(controller);
        library->setUip(controller);
        // Called by hand because no interface file loads the manager here. The controller is given
        // to it first.
        library->awakeFromNib();
        library->reload();
        host.emplace(1600, 1000);
        connectPresetPanel(host->panel, library, controller);
        show("BANK");
    }
    void TearDown() override {
        // The panel goes before the library, since its tables and its description refer to the
        // library as their data source and delegate.
        host.reset();
        library.reset();
    }
    // Makes an empty preset file, with its bank folder if that is missing: "BANK/A.crvp" makes
    // BANK and then A. The contents stay empty, so the lists have nothing but the file names to go
    // by.
    void put(const std::string& rel) {
        const fs::path path = presets / rel;
        fs::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << "";
    }
    // Chooses a bank by tapping its row. The place in banks() is used as the row number, which is
    // right as long as the bank list shows no extra rows. A failed ASSERT in here leaves this
    // helper and not the test that called it.
    void show(const std::string& bank) {
        const auto& banks = library->banks();
        const auto at = std::find(banks.begin(), banks.end(), bank);
        ASSERT_NE(at, banks.end());
        host->panel->views().bankTable->tapRowAtIndexPath(IndexPath::forRow(size_t(at - banks.begin())));
        settle();
        ASSERT_EQ(library->selectedBank(), bank);
    }
    // Brings the panel to rest. The first layout starts what is pending, half a second of clock
    // time lets the animations end, and what their ends put in the queue is run. The last layout
    // then places what that work has marked. Half a second has to cover the longest animation the
    // tests wait for.
    void settle() {
        host->layout();
        driver->advance(0.5);
        platform::MainQueue::shared().runUntilIdle();
        host->root->layoutIfNeeded();
    }
    Names shown() {
        // An unknown bank gives a null pointer, which becomes an empty list here. A wrong bank
        // then fails a comparison and does not crash the test.
        const Names* names = library->presetsForBank(library->selectedBank());
        return names ? *names : Names{};
    }
    // The stored order of a bank, one name to a line. A name counts once its line end is read: "A"
    // with a line end and then "B" without one gives just A, so a full match also proves that the
    // last line is closed. A missing file gives an empty list.
    Names orderFile(const std::string& bank) {
        Names lines;
        std::string text = readText(presets / bank / ".order.txt"), line;
        for (char ch : text) {
            if (ch == '\n') {
                lines.push_back(line);
                line.clear();
            } else {
                line += ch;
            }
        }
        return lines;
    }
    // The centre of a row of a list, in the panel's coordinates.
    Point rowCentre(const platform::ui::TableView& table, size_t row) {
        // The answer depends on how far the list is scrolled at this moment, so a point taken
        // before a scroll no longer fits the row after it.
        const Rect r = table.rectForRowAtIndexPath(IndexPath::forRow(row));
        const Point window = table.convertToWindow(Point{r.origin.x + r.width / 2, r.origin.y + r.height / 2});
        return host->panel->convertFromWindow(window);
    }
    platform::ui::TableView& presetTable() { return *host->panel->views().presetTable; }
    platform::ui::TableView& bankTable() { return *host->panel->views().bankTable; }
};

// Checks the wiring made by connectPresetPanel and then the reuse of cells, which the drag depends
// on: it hides cells that the table later hands out again for other rows.
TEST_F(PresetPanelLibrary, TheLibraryServesBothListsAndTheDescriptionAndReusedCellsComeBackVisible) {
    for (platform::ui::TableView* table : {&bankTable(), &presetTable()}) {
        // The casts are needed because the manager is of several types at once, and the address of
        // one base need not be the address of the whole object.
        EXPECT_EQ(table->dataSource(), static_cast<platform::ui::TableViewDataSource*>(library.get()));
        EXPECT_EQ(table->delegate(), static_cast<platform::ui::TableViewDelegate*>(library.get()));
    }
    EXPECT_EQ(host->panel->views().descriptionView->delegate(), static_cast<platform::ui::TextViewDelegate*>(library.get()));

    // A drag hides the row under its picture; the next reload must not hand that cell out hidden.
    auto hidden = presetTable().cellForRowAtIndexPath(IndexPath::forRow(1));
    ASSERT_TRUE(hidden);
    hidden->setAlpha(0);
    hidden->setHidden(true);
    presetTable().reloadData();
    settle();
    // The hidden cell may come back for a different row than it had, so each row is looked at and
    // not just row 1.
    for (size_t row = 0; row < presetTable().numberOfRowsInSection(0); ++row) {
        auto cell = presetTable().cellForRowAtIndexPath(IndexPath::forRow(row));
        ASSERT_TRUE(cell);
        SCOPED_TRACE(row);
        EXPECT_FALSE(cell->isHidden());
        EXPECT_DOUBLE_EQ(cell->alpha(), 1.0);
    }
}

TEST_F(PresetPanelLibrary, TheListsShowTheLibraryAndAPresetRowLoadsIt) {
    EXPECT_EQ(bankTable().numberOfRowsInSection(0), 4u);
    ASSERT_EQ(presetTable().numberOfRowsInSection(0), 4u);
    auto cell = std::dynamic_pointer_cast<ZVPresetTableViewCell>(presetTable().cellForRowAtIndexPath(IndexPath::forRow(1)));
    ASSERT_TRUE(cell);
    EXPECT_EQ(cell->textLabel()->text(), "B");
    // The number shown is one more than the row: row 1 holds B and shows 2.
    EXPECT_EQ(cell->ordinalLabel()->text(), "2");
    auto bank = std::dynamic_pointer_cast<ZVPresetTableViewCell>(bankTable().cellForRowAtIndexPath(IndexPath::forRow(0)));
    ASSERT_TRUE(bank);
    EXPECT_EQ(bank->textLabel()->text(), "BANK");
    EXPECT_EQ(bank->ordinalLabel()->text(), "");

    Names posted;
    auto token = controller->notificationCenter()->addObserver(
        ZVPresetSelectedNotification, [&](const platform::Notification& n) { posted.push_back(n.name); });
    presetTable().tapRowAtIndexPath(IndexPath::forRow(2));
    // Checked before settle(), so the notification has to be sent during the tap itself, and
    // exactly once.
    EXPECT_EQ(posted, Names{"ZV:PresetSelected"});
    settle();
    // The observer writes into a local vector by reference, so it must be gone before that vector
    // is.
    controller->notificationCenter()->removeObserver(token);
    EXPECT_EQ(library->currentBank(), "BANK");
    EXPECT_EQ(library->currentPreset(), "C");
    EXPECT_EQ(host->panel->views().presetNameLabel->text(), "C");
    EXPECT_EQ(host->panel->views().bankNameLabel->text(), "BANK");
    ASSERT_TRUE(presetTable().indexPathForSelectedRow());
    EXPECT_EQ(presetTable().indexPathForSelectedRow()->row, 2u);
    // C may be deleted; the bank too.
    EXPECT_TRUE(host->panel->views().presetDeleteButton->isEnabled());
    EXPECT_EQ(host->panel->views().presetDeleteButton->alpha(), 1.0);
}

// ---- MIDI bank select and the bank keys

namespace {

// Bank select (CC0 then CC32) and a program change, as a controller sends them on channel 1.
void sendBankAndProgram(Midi& midi, int bank, int program) {
    // The bank number is split into two values of seven bits: bank 2 is sent as 0 and 2, bank 130
    // would be 1 and 2. 0xB0 is a control change on channel 1.
    midi.midiEvent(0, 0xB0, 0, static_cast<uint8_t>(bank / 128));
    midi.midiEvent(0, 0xB0, 32, static_cast<uint8_t>(bank % 128));
    // The bank messages do nothing visible by themselves here; the tests look after the program
    // change that follows them. That message has one data byte, so the last 0 is a filler.
    // Programs count from 0, so 1 picks the second preset of the bank.
    midi.midiEvent(0, 0xC0, static_cast<uint8_t>(program), 0);
}

// With nothing presented, or with something that is not an alert, the cast gives null and a text
// comes back that no alert is expected to have. The comparison then fails with a readable message.
std::string shownAlertTitle(TestShellController& controller) {
    auto shown = std::dynamic_pointer_cast<platform::ui::AlertViewController>(controller.presentedViewController());
    return shown ? shown->alert()->title() : "<no alert>";
}

std::vector<std::string> shownAlertActions(TestShellController& controller) {
    auto shown = std::dynamic_pointer_cast<platform::ui::AlertViewController>(controller.presentedViewController());
    return shown ? shown->alert()->actionTitles() : std::vector<std::string>{};
}

}  // namespace

TEST_F(PresetPanelLibrary, AMidiBankSelectMarksTheNewBanksRow) {
    Midi* midi = controller->engine()->midi();
    ASSERT_NE(midi, nullptr);
    // The MIDI bank number is a place in this list, so the order is settled first: 2 is OTHER, and
    // program 1 in it is F.
    ASSERT_EQ(library->banks(), (Names{"BANK", "LONG", "OTHER", "TUTORIAL"}));
    sendBankAndProgram(*midi, 2, 1);
    settle();
    ASSERT_EQ(library->selectedBank(), "OTHER");
    EXPECT_EQ(library->currentPreset(), "F");
    // The preset list must have been reloaded for the new bank. With BANK still listed it would
    // have four rows.
    EXPECT_EQ(presetTable().numberOfRowsInSection(0), 2u);
    ASSERT_TRUE(bankTable().indexPathForSelectedRow());
    EXPECT_EQ(bankTable().indexPathForSelectedRow()->row, 2u);
    ASSERT_TRUE(presetTable().indexPathForSelectedRow());
    EXPECT_EQ(presetTable().indexPathForSelectedRow()->row, 1u);

    // Back to the first bank, with the least significant byte only.
    sendBankAndProgram(*midi, 0, 0);
    settle();
    ASSERT_EQ(library->selectedBank(), "BANK");
    ASSERT_TRUE(bankTable().indexPathForSelectedRow());
    EXPECT_EQ(bankTable().indexPathForSelectedRow()->row, 0u);
}

TEST_F(PresetPanelLibrary, DeleteBankAsksForTheShownBank) {
    // The bank list lost its mark while the bank stays shown (a new patch reloads the rows), and
    // a MIDI bank select left the mark on the bank shown before.
    struct Case {
        const char* label;
        // Brings the library into the state where the marked row and the shown bank no longer
        // agree.
        std::function<void()> leadIn;
        std::string bank, button;
    };
    const std::vector<Case> cases = {
        {"after a new patch", [&] { library->newPreset(); }, "BANK", "Delete BANK with 4 presets"},
        {"after a MIDI bank select", [&] { sendBankAndProgram(*controller->engine()->midi(), 2, 0); }, "OTHER",
         "Delete OTHER with 2 presets"},
    };
    auto& deleteKey = *host->panel->views().bankDeleteButton;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // Each case starts from the same bank with its row marked, whatever the case before has
        // left behind.
        show("BANK");
        c.leadIn();
        settle();
        ASSERT_EQ(library->selectedBank(), c.bank);
        EXPECT_TRUE(deleteKey.isEnabled());
        deleteKey.sendActions(platform::ui::ControlEvent::touchUpInside);
        settle();
        EXPECT_EQ(shownAlertTitle(*controller), "Please confirm deletion");
        // The button carries the name and the number of presets, so the text shows which bank
        // would be deleted without anything being deleted.
        EXPECT_EQ(shownAlertActions(*controller), (Names{"Cancel", c.button}));
        // The alert is closed without a choice. The folders are checked after the loop to show
        // that asking alone removes nothing.
        if (controller->presentedViewController()) controller->dismissViewControllerAnimated(false);
    }
    EXPECT_TRUE(fs::exists(presets / "BANK"));
    EXPECT_TRUE(fs::exists(presets / "OTHER"));

    // A protected bank shown: the key is off and asks nothing.
    show("TUTORIAL");
    EXPECT_FALSE(deleteKey.isEnabled());
    // Calls the command directly, past the disabled key, because the library has to refuse a
    // protected bank by itself.
    library->deleteBank(nullptr);
    settle();
    EXPECT_EQ(controller->presentedViewController(), nullptr);
}

TEST_F(PresetPanelLibrary, RenameBankRenamesTheShownBank) {
    // The same lead-ins as above: the bank list's mark is gone or was moved by MIDI, and the
    // rename command still names and renames the bank whose presets are listed.
    struct Case {
        const char* label;
        std::function<void()> leadIn;
        std::string bank, renamed;
    };
    const std::vector<Case> cases = {
        {"after a new patch", [&] { library->newPreset(); }, "BANK", "FIRST"},
        {"after a MIDI bank select", [&] { sendBankAndProgram(*controller->engine()->midi(), 2, 0); }, "OTHER",
         "SECOND"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // The first bank is looked up and not named, since the first case has already renamed BANK
        // to FIRST. The new names are chosen to keep the order, so MIDI bank 2 is still OTHER in
        // the second case.
        show(library->banks().front());
        c.leadIn();
        settle();
        ASSERT_EQ(library->selectedBank(), c.bank);
        library->renameBank();
        settle();
        ASSERT_EQ(shownAlertTitle(*controller), "Rename the bank to?");
        auto shown = std::dynamic_pointer_cast<platform::ui::AlertViewController>(controller->presentedViewController());
        ASSERT_TRUE(shown && shown->alert()->textField());
        // The field starts out with the old name, which shows that the alert is about the shown
        // bank and not about the marked row.
        EXPECT_EQ(shown->alert()->textField()->text, c.bank);
        ASSERT_TRUE(shown->alert()->type(c.renamed));
        ASSERT_TRUE(shown->alert()->tapAction("Rename"));
        if (controller->presentedViewController()) controller->dismissViewControllerAnimated(false);
        settle();
        EXPECT_FALSE(fs::exists(presets / c.bank));
        EXPECT_TRUE(fs::exists(presets / c.renamed));
        // The bank stays shown under its new name. Losing it here would leave the preset list
        // without a bank.
        EXPECT_EQ(library->selectedBank(), c.renamed);
    }
    EXPECT_EQ(library->banks(), (Names{"FIRST", "LONG", "SECOND", "TUTORIAL"}));

    // A protected bank shown: nothing is asked.
    show("TUTORIAL");
    library->renameBank();
    settle();
    EXPECT_EQ(controller->presentedViewController(), nullptr);
}

// Follows one drag from the press to the saved order. The exchanges happen in the library while
// the finger moves, and the order file is read after the release.
TEST_F(PresetPanelLibrary, DraggingExchangesRowsStepByStepAndWritesTheOrder) {
    ZVPresetPanel& panel = *host->panel;
    ScriptedPress press(panel);
    press.report(GestureState::began, rowCentre(presetTable(), 0), panel);
    ASSERT_TRUE(panel.longPressSourceIndexPath());
    ASSERT_TRUE(panel.longPressSnapshot());
    EXPECT_EQ(panel.longPressSnapshot()->superview(), &panel);
    // The picture stands over the preset list, centred on it.
    const Point listOrigin = panel.convertFromWindow(presetTable().convertToWindow({0, 0}));
    EXPECT_DOUBLE_EQ(panel.longPressSnapshot()->frame().origin.x + panel.longPressSnapshot()->frame().width / 2,
                     listOrigin.x + presetTable().frame().width / 2);

    // Across B and C one step at a time: A walks down.
    press.report(GestureState::changed, rowCentre(presetTable(), 1), panel);
    EXPECT_EQ(shown(), (Names{"B", "A", "C", "D"}));
    press.report(GestureState::changed, rowCentre(presetTable(), 2), panel);
    EXPECT_EQ(shown(), (Names{"B", "C", "A", "D"}));
    // The panel's record of the dragged row moves along with it. If it stayed at 0, the next step
    // would exchange the wrong pair.
    EXPECT_EQ(panel.longPressSourceIndexPath()->row, 2u);
    // The dragged row is invisible under its picture.
    auto dragged = presetTable().cellForRowAtIndexPath(IndexPath::forRow(2));
    ASSERT_TRUE(dragged);
    EXPECT_TRUE(dragged->isHidden());

    press.report(GestureState::ended, rowCentre(presetTable(), 2), panel);
    // The picture flies back to its row after the release, so the drag counts as over once the
    // clock has been moved on.
    settle();
    EXPECT_FALSE(panel.longPressSourceIndexPath());
    EXPECT_FALSE(panel.longPressSnapshot());
    EXPECT_EQ(orderFile("BANK"), (Names{"B", "C", "A", "D"}));
    auto back = presetTable().cellForRowAtIndexPath(IndexPath::forRow(2));
    ASSERT_TRUE(back);
    EXPECT_FALSE(back->isHidden());
    EXPECT_EQ(back->alpha(), 1.0);
    EXPECT_EQ(back->textLabel()->text(), "A");
}

// Jumping from row 0 to row 3 swaps A and D and leaves B and C alone, which gives D, B, C, A.
// Taking A out and putting it in at the end would give B, C, D, A instead.
TEST_F(PresetPanelLibrary, AQuickDragExchangesOnlyTheRowUnderTheFinger) {
    ZVPresetPanel& panel = *host->panel;
    ScriptedPress press(panel);
    press.report(GestureState::began, rowCentre(presetTable(), 0), panel);
    press.report(GestureState::changed, rowCentre(presetTable(), 3), panel);
    EXPECT_EQ(shown(), (Names{"D", "B", "C", "A"}));
    // A cancelled press ends the drag like a release over no bank.
    panel.cancelRearrangeGestureRecognizer();
    // The test reports the cancelled state itself. The exchange made so far is kept and written
    // down, not rolled back.
    press.report(GestureState::cancelled, rowCentre(presetTable(), 3), panel);
    settle();
    EXPECT_FALSE(panel.longPressSourceIndexPath());
    EXPECT_EQ(orderFile("BANK"), (Names{"D", "B", "C", "A"}));
}

// The finger may leave the list at the top while dragging. The row it then points at is one that
// is scrolled out of view, and the list has to scroll for the dragged row to stay visible.
TEST_F(PresetPanelLibrary, AFingerJustAboveTheListTakesTheRowScrolledOutThereAndTheListFollows) {
    show("LONG");
    ZVPresetPanel& panel = *host->panel;
    // Ten rows of 44 scroll the list by 440, so row 10 is at the top edge and row 11 just under
    // it. A finger 5 points above the edge is at 435 in the list, inside row 9, which reaches from
    // 396 to 440.
    presetTable().setContentOffset({0, 10 * 44});
    ScriptedPress press(panel);
    press.report(GestureState::began, rowCentre(presetTable(), 11), panel);
    ASSERT_TRUE(panel.longPressSourceIndexPath());
    const double listTop = panel.convertFromWindow(presetTable().convertToWindow({0, 0})).y;
    press.report(GestureState::changed, {rowCentre(presetTable(), 11).x, listTop - 5}, panel);
    // Row 9 lay just above the list's top edge: the two changed places and row 9 is at the top.
    EXPECT_EQ(shown()[9], "P11");
    EXPECT_EQ(shown()[11], "P09");
    EXPECT_EQ(shown()[10], "P10");
    EXPECT_EQ(panel.longPressSourceIndexPath()->row, 9u);
    EXPECT_EQ(presetTable().contentOffset().y, 9 * 44);
    press.report(GestureState::ended, {rowCentre(presetTable(), 9).x, listTop + 5}, panel);
    settle();
    EXPECT_EQ(orderFile("LONG")[9], "P11");
}

TEST_F(PresetPanelLibrary, ThePictureStaysInThePanelAndAtMostHalfARowBelowTheList) {
    ZVPresetPanel& panel = *host->panel;
    ScriptedPress press(panel);
    press.report(GestureState::began, rowCentre(presetTable(), 1), panel);
    ASSERT_TRUE(panel.longPressSnapshot());
    // The limits apply to the centre of the picture, so half of its height keeps its edge inside
    // the panel. The sideways place is not limited in these cases: 900 stays 900 and 100 stays
    // 100.
    const double h = panel.longPressSnapshot()->frame().height;
    const Point listOrigin = panel.convertFromWindow(presetTable().convertToWindow({0, 0}));
    const double listBottom = listOrigin.y + presetTable().frame().height;
    struct Case {
        const char* label;
        Point finger;
        Point centre;
    };
    const Case cases[] = {
        {"far below the panel", {900, 5000}, {900, std::min(panel.bounds().height - h / 2, listBottom + h / 2)}},
        {"above the panel", {900, -300}, {900, h / 2}},
        {"sideways over the bank list", {100, 200}, {100, 200}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        press.report(GestureState::changed, c.finger, panel);
        const Rect f = panel.longPressSnapshot()->frame();
        EXPECT_DOUBLE_EQ(f.origin.x + f.width / 2, c.centre.x);
        EXPECT_DOUBLE_EQ(f.origin.y + f.height / 2, c.centre.y);
    }
    // Ends the drag inside the list, so that no picture or animation is left when the fixture is
    // taken down.
    press.report(GestureState::ended, {900, 200}, panel);
    settle();
}

TEST_F(PresetPanelLibrary, DroppingOnABankAsksForTheMoveAndPressesThatStartNoDrag) {
    ZVPresetPanel& panel = *host->panel;
    std::vector<std::pair<long, long>> moves;
    // Stands in for the real move and says that it worked, without touching the library. That is
    // why BANK still lists A to D later in this test.
    panel.movePresetToBank = [&](long preset, long bank) {
        moves.emplace_back(preset, bank);
        return true;
    };
    ScriptedPress press(panel);
    press.report(GestureState::began, rowCentre(presetTable(), 1), panel);
    press.report(GestureState::changed, rowCentre(bankTable(), 1), panel);
    press.report(GestureState::ended, rowCentre(bankTable(), 1), panel);
    // Both numbers are rows: preset row 1 is B and bank row 1 is LONG. One entry also means that
    // the release asked once.
    EXPECT_EQ(moves, (std::vector<std::pair<long, long>>{{1, 1}}));
    // The picture heads for the bank list.
    const Point bankCentre = rowCentre(bankTable(), 1);
    // The place is read before settle(), because the picture is removed when its animation ends.
    const Rect f = panel.longPressSnapshot()->frame();
    EXPECT_DOUBLE_EQ(f.origin.x + f.width / 2, bankCentre.x);
    settle();
    EXPECT_FALSE(panel.longPressSnapshot());
    // A move stores its own order: the panel wrote none.
    EXPECT_FALSE(fs::exists(presets / "BANK" / ".order.txt"));

    // A press on the bank list, or below the presets, starts nothing.
    for (Point at : {rowCentre(bankTable(), 0), Point{rowCentre(presetTable(), 0).x, 900}}) {
        press.report(GestureState::began, at, panel);
        EXPECT_FALSE(panel.longPressSourceIndexPath());
        // The steps after a refused press must be ignored too. With no row taken up at the start,
        // moving over row 2 and letting go there may not change the order.
        press.report(GestureState::changed, rowCentre(presetTable(), 2), panel);
        press.report(GestureState::ended, rowCentre(presetTable(), 2), panel);
        settle();
        EXPECT_EQ(shown(), (Names{"A", "B", "C", "D"}));
    }
    // The tutorial bank is never rearranged.
    show("TUTORIAL");
    press.report(GestureState::began, rowCentre(presetTable(), 0), panel);
    EXPECT_FALSE(panel.longPressSourceIndexPath());
}

// The same files seen through a manager in sliding mode. The back row shifts the presets by one,
// so row 0 can be neither the start nor the goal of a drag.
TEST_F(PresetPanelLibrary, InSlidingListModeTheBackRowIsNeverDraggedAndTheOthersAre) {
    auto sliding = std::make_shared<ZVPresetTableViewManager>(true);
    sliding->setPip(controller);
    sliding->setUip(controller);
    sliding->awakeFromNib();
    sliding->reload();
    // Despite its name, this host runs on the desktop device from SetUp; the manager's mode is
    // what makes the list slide. It is declared after the manager and so is destroyed before it.
    PanelHost phone(1600, 1000);
    connectPresetPanel(phone.panel, sliding, controller);
    const auto& banks = sliding->banks();
    ASSERT_TRUE(sliding->selectBank(static_cast<long>(std::find(banks.begin(), banks.end(), "BANK") - banks.begin())));
    sliding->refreshCurrentPresets(false);
    phone.layout();
    auto& list = *phone.panel->views().presetTable;
    // Four presets and the back row.
    ASSERT_EQ(list.numberOfRowsInSection(0), 5u);
    auto back = std::dynamic_pointer_cast<ZVPresetTableViewCell>(list.cellForRowAtIndexPath(IndexPath::forRow(0)));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->ordinalLabel()->text(), "");  // the back row has no number, the first preset is 1
    auto firstPreset = std::dynamic_pointer_cast<ZVPresetTableViewCell>(list.cellForRowAtIndexPath(IndexPath::forRow(1)));
    ASSERT_TRUE(firstPreset);
    EXPECT_EQ(firstPreset->ordinalLabel()->text(), "1");

    // The fixture's rowCentre converts into its own panel, so this one does the same for the
    // second panel.
    auto centre = [&](size_t row) {
        const Rect r = list.rectForRowAtIndexPath(IndexPath::forRow(row));
        return phone.panel->convertFromWindow(list.convertToWindow({r.origin.x + 50, r.origin.y + r.height / 2}));
    };
    ScriptedPress press(*phone.panel);
    press.report(GestureState::began, centre(0), *phone.panel);
    EXPECT_FALSE(phone.panel->longPressSourceIndexPath());
    press.report(GestureState::ended, centre(0), *phone.panel);
    press.report(GestureState::began, centre(1), *phone.panel);
    ASSERT_TRUE(phone.panel->longPressSourceIndexPath());
    // Nor can another row take the back row's place.
    press.report(GestureState::changed, centre(0), *phone.panel);
    // The finger is on the back row, but the dragged preset stays at row 1.
    EXPECT_EQ(phone.panel->longPressSourceIndexPath()->row, 1u);
    press.report(GestureState::ended, centre(1), *phone.panel);
    // This lays out the fixture's panel and not the second one. What counts for the drag is that
    // the clock and the queue move on.
    settle();
}

TEST_F(PresetPanelLibrary, TheMaskFadesTheRowsAtBothEndsOfEachList) {
    ZVPresetPanel& panel = *host->panel;
    const auto& mask = panel.maskLayer();
    ASSERT_TRUE(mask);
    const double hl = panel.views().bankPresetLists->frame().height;
    const Rect bank = bankTable().frame(), preset = presetTable().frame();
    // One solid middle for each list and a fade at each of its two ends.
    ASSERT_EQ(mask->opaque.size(), 2u);
    ASSERT_EQ(mask->gradients.size(), 4u);
    struct Probe {
        const char* label;
        Point at;
        double alpha;
    };
    // The fade is 107 points long and grows evenly, so 53.5 points in gives 0.5 and 107 gives 1.
    // The foot is probed just inside, 0.01 above the edge.
    const Probe probes[] = {
        {"bank list, top edge", {bank.origin.x + 10, 0}, 0},
        {"bank list, middle", {bank.origin.x + 10, hl / 2}, 1},
        {"bank list, 107 down", {bank.origin.x + 10, 107}, 1},
        {"bank list, halfway into the top fade", {bank.origin.x + 10, 53.5}, 0.5},
        {"preset list, halfway into the bottom fade", {preset.origin.x + 10, hl - 53.5}, 0.5},
        {"preset list, foot", {preset.origin.x + 10, hl - 0.01}, 0},
    };
    for (const Probe& p : probes) {
        SCOPED_TRACE(p.label);
        EXPECT_NEAR(mask->alphaAt(p.at), p.alpha, 0.01);
    }
    // Drawn: the selected (white) first row fades into the panel at the top; further down the
    // list a selected row is white.
    // Rows rest below the faintest part of the fade; scrolled up to the top, the first row fades.
    EXPECT_EQ(presetTable().contentInsetTop(), ZVPresetPanel::kListTopInset);
    EXPECT_EQ(presetTable().contentOffset().y, -ZVPresetPanel::kListTopInset);
    // Moves the first row up to the edge of the list, into the fade where it does not rest by
    // itself.
    presetTable().setContentOffset({0, 0});
    presetTable().selectRowAtIndexPath(IndexPath::forRow(0), false, platform::ui::TableViewScrollPosition::none);
    host->root->layoutIfNeeded();
    auto image = platform::ui::renderView(*host->root);
    ASSERT_TRUE(image);
    // Takes a point of the panel to the window and reads the first byte of that pixel. The root
    // fills the window from its corner, so window points are also places in the image.
    auto red = [&](Point inPanel) {
        const Point w = panel.convertToWindow(inPanel);
        return int(image->pixels[(size_t(w.y) * image->width + size_t(w.x)) * 4]);
    };
    const Point listTop = panel.convertFromWindow(presetTable().convertToWindow({0, 0}));
    // Two points down the mask lets through about 2 / 107, so the white row is nearly gone. At 40
    // points it is about 0.37, which over the dark panel gives something near 95, above the limit
    // of 80.
    EXPECT_LT(red({listTop.x + 300, listTop.y + 2}), 60);
    EXPECT_GT(red({listTop.x + 300, listTop.y + 40}), 80);
    presetTable().selectRowAtIndexPath(IndexPath::forRow(3), false, platform::ui::TableViewScrollPosition::none);
    host->root->layoutIfNeeded();
    image = platform::ui::renderView(*host->root);
    ASSERT_TRUE(image);
    // The middle of row 3 is at 3 * 44 + 22 = 154, past the 107 points of the fade, so its white
    // must arrive almost unchanged.
    EXPECT_GT(red({listTop.x + 300, listTop.y + 3 * 44 + 22}), 250);
}
