// SPDX-License-Identifier: GPL-3.0-or-later
// The settings overlay: the tabs (order, selection, the notifications they post and follow), the
// about page's actions, the pages embedded from the factory table, the container's size by device
// type and the panel's constraints by device type and orientation.

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ZVCloseButton.h"
#include "ZVConfigurationViewController.h"
#include "ZVDevice.h"
#include "ZVManualViewController.h"
#include "ZVPresetIntegrationProtocol.h"
#include "ZVSettingsContainer.h"
#include "ZVSettingsPanel.h"
#include "ZVSettingsViewController.h"
#include "ZVWidgetIntegrationProtocol.h"
#include "foundation/MainQueue.h"
#include "foundation/NotificationCenter.h"

// Runs the real settings panel, controller and container against a small screen double and checks
// their tabs, pages, sizes and constraints. A test first sets the device facts with a DeviceScope,
// because the layout is chosen from them, then builds an OverlayRig or a container in a root view.
// Presses and notifications go in through the headers or the screen's centre, and the results are
// read back from frames, constraint constants and the list of posted names. Flashing scroll
// indicators is deferred to the main queue, so the queue has to be run before its effect shows.
// The function here makes LeakSanitizer ignore leaks that come from fontconfig.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

using platform::ui::Rect;
using Names = std::vector<std::string>;

namespace {

// A frame as its four numbers, to compare and print.
std::array<double, 4> overlayBox(Rect r) { return {r.origin.x, r.origin.y, r.width, r.height}; }

// The main screen as the overlay sees it: a private centre that records what is posted, the
// largest panel height and the toolbar's height.
class OverlayScreen : public ZVWidgetIntegrationProtocol, public ZVPresetIntegrationProtocol {
public:
    platform::NotificationCenter centre;
    // The tests set this and the toolbar before the container is laid out, so that one class can
    // play a roomy screen or one with no room left.
    unsigned maxHeight = 1000;
    double toolbar = 0;
    // Holds just the five names observed in the constructor, in the order they were posted, so a
    // test can compare sequences and not merely presence. ZV:ShowScales, ZV:ShowSettingsPanel and
    // ZV:ShowCCMapsPanel leave no trace here.
    Names posted;

    OverlayScreen() {
        // The callbacks keep the bare name pointer, which stays valid because the names are string
        // literals. They also keep this, so the object must not be copied or moved: a copy's
        // centre would write into the first object's list. The tests hold it in a shared_ptr for
        // its whole life.
        for (const char* name : {"ZV:HideSettingsPanel", "ZV:LeaveReviewRatingNotification",
                                 "ZV:LeaveReviewFeedbackNotification", "ZV:ShowReviewPopupNotification",
                                 "ZV:ShowMIDIPanel"})
            centre.addObserver(name, [this, name](const platform::Notification&) { posted.push_back(name); });
    }
    // No engine and no shader manager: whatever is embedded over this screen, the program's own
    // configuration page included, has to load with both of them null.
    ZVEngineFacade* vizer() override { return nullptr; }
    platform::NotificationCenter* notificationCenter() override { return &centre; }
    ZVShaderManager* shaderManager() override { return nullptr; }
    void uiAddToMap(const std::shared_ptr<ZVWidget>&, const std::string&) override {}
    void uiReceiveValueFromSynth(const std::string&, float) override {}
    unsigned maxPanelHeight() override { return maxHeight; }
    double visibleToolbarHeight() override { return toolbar; }
    void newPreset() override {}
    void randomPreset() override {}
    std::string presetFileName(const std::string&, const std::string&) override { return ""; }
    void loadPreset(const std::string&, const std::string&) override {}
    void loadPreset(const std::string&, const std::string&, const std::string&) override {}
    bool savePreset(const std::string&, const std::string&, const std::string&) override { return false; }
    void writeDescription(const std::string&, const std::string&) override {}
    void savedStateRestored() override {}
    std::string currentBank() override { return ""; }
};

// Device facts for one case: the type, the orientation (by the screen's bounds) and plug-in mode.
struct DeviceScope {
    // The facts belong to the whole process, so the scope must be alive before a view is built and
    // whenever constraints are updated. Portrait is expressed only by bounds that are taller than
    // wide, 768 x 1024 against 1024 x 768. Type 0 gets empty bounds whatever the portrait argument
    // says.
    DeviceScope(int64_t type, bool portrait = false, bool plugin = false) {
        ZVDeviceFacts facts;
        facts.deviceType = type;
        facts.screenBounds = portrait ? CGSize{768, 1024} : CGSize{1024, 768};
        if (type == 0) facts.screenBounds = CGSize{0, 0};
        facts.operatesAsPlugin = plugin;
        ZVDevice::setFacts(facts);
    }
    // Puts back default facts, not the ones in force before, so scopes must not be nested: the end
    // of an inner one would leave the outer without its device.
    ~DeviceScope() { ZVDevice::setFacts(ZVDeviceFacts{}); }
};

// A page that records the integration objects it was given.
class RecordingPage : public platform::ui::ViewController, public ZVIntegrationReceiver {
public:
    // The weak references are locked as they arrive and kept as strong ones, so the page keeps the
    // screen alive for as long as it lives itself. A reference that had already expired would be
    // recorded as null, which the tests would see.
    std::shared_ptr<ZVPresetIntegrationProtocol> pip;
    std::shared_ptr<ZVUIIntegrationProtocol> uip;
    void setPip(std::weak_ptr<ZVPresetIntegrationProtocol> p) override { pip = p.lock(); }
    void setUip(std::weak_ptr<ZVUIIntegrationProtocol> u) override { uip = u.lock(); }
};

// Runs the work waiting on the main queue now, on the calling thread. Tests compare a value before
// and after this call to show that an effect is deferred and not immediate.
void settle() { platform::MainQueue::shared().runUntilIdle(); }

// The settings controller over a screen, its view loaded and laid out at the size of a desktop
// overlay.
struct OverlayRig {
    // Declared first and so destroyed last: the controller and panel go while their screen and its
    // notification centre still exist.
    std::shared_ptr<OverlayScreen> screen = std::make_shared<OverlayScreen>();
    std::shared_ptr<ZVSettingsViewController> controller;
    std::shared_ptr<ZVSettingsPanel> panel;

    // The order matters: the main thread is named before anything can queue work, and the
    // controller knows its screen before view() loads the panel and its pages. The frame is set
    // before the layout, as the expected page sizes are worked out from 1200 x 550. The last
    // settle leaves nothing pending, so flash counts start from a steady value. With the default
    // empty table the tabs have no page controllers.
    explicit OverlayRig(ZVSettingsPageTable pages = {}) {
        platform::MainQueue::shared().setMainThread();
        controller = std::make_shared<ZVSettingsViewController>(std::move(pages));
        controller->setUip(screen);
        controller->setPip(std::static_pointer_cast<ZVPresetIntegrationProtocol>(screen));
        controller->view()->setFrame(Rect{{0, 0}, 1200, 550});
        panel = controller->settingsPanel();
        // Picks the constants for the device facts in force at this moment. A later change of
        // facts has no effect on them until this is called again.
        panel->updateConstraints();
        panel->layoutIfNeeded();
        settle();
    }
    // Lets go of the controller and the panel, then runs the queue, so that work they left behind
    // meets the freed panel here and does not spill into the next test. A test may have reset both
    // already; resetting an empty pointer does nothing.
    ~OverlayRig() {
        controller.reset();
        panel.reset();
        settle();
    }
    // Sends the event that ends a tap inside the button, so the wiring from header to panel is
    // tested together with the selection itself.
    void press(ZVSettingsTab tab) { panel->header(tab)->sendActions(platform::ui::ControlEvent::touchUpInside); }
    // Adds up the flashes of the three scrolling pages. One round in which each page flashes once
    // raises the sum by 3; the sum alone doesn't tell which page flashed.
    uint64_t flashes() const {
        uint64_t n = 0;
        for (auto scroll : {panel->configurationScrollView(), panel->midiScrollView(), panel->shareScrollView()})
            n += scroll->flashCount();
        return n;
    }
};

// The names must stand in the order of ZVSettingsPanel::index. A new tab needs a name here too, or
// the lookup would read past the end of the array.
const char* tabName(ZVSettingsTab tab) {
    static const char* const kNames[] = {"configuration", "midi", "share", "scales", "manual", "about"};
    return kNames[ZVSettingsPanel::index(tab)];
}

}  // namespace

// ---- tabs

TEST(SettingsOverlayTabs, APressedHeaderIsTheOnlySelectedOneAndShowsOnlyItsPage) {
    DeviceScope device(ZVDeviceTypes::Mac);
    OverlayRig rig;
    // It opens on the configuration tab.
    EXPECT_EQ(rig.panel->selectedTab(), ZVSettingsTab::configuration);
    EXPECT_TRUE(rig.panel->header(ZVSettingsTab::configuration)->isSelected());

    // Every tab, then the same one again (it stays).
    for (ZVSettingsTab pressed : kZVSettingsTabs) {
        // The second round presses a header that is already selected, which would expose a header
        // that toggles itself off or a page that hides again.
        for (int twice = 0; twice < 2; ++twice) {
            SCOPED_TRACE(std::string(tabName(pressed)) + (twice ? " again" : ""));
            // Cleared for each press, so the comparison below sees the posts of this press alone.
            rig.screen->posted.clear();
            const uint64_t flashesBefore = rig.flashes();
            rig.press(pressed);
            // Goes over all the tabs, not just the pressed one, so a header that stays selected or
            // a page that stays visible from the round before is caught.
            for (ZVSettingsTab tab : kZVSettingsTabs) {
                EXPECT_EQ(rig.panel->header(tab)->isSelected(), tab == pressed) << tabName(tab);
                EXPECT_EQ(rig.panel->page(tab)->isHidden(), tab != pressed) << tabName(tab);
            }
            // The MIDI header tells the MIDI page every time, also when it shows already.
            EXPECT_EQ(rig.screen->posted, pressed == ZVSettingsTab::midi ? Names{"ZV:ShowMIDIPanel"} : Names{});
            // The indicators of the three scrolling pages flash on the next pass of the main queue.
            EXPECT_EQ(rig.flashes(), flashesBefore);
            // The count stands still until the queue runs and then rises by 3. Over six tabs
            // pressed twice that makes 12 presses and 36 flashes, so a repeated press flashes as
            // well.
            settle();
            EXPECT_EQ(rig.flashes(), flashesBefore + 3);
        }
    }
}

// The row or the column follows from the type and orientation together: a tablet has a column in
// landscape and a row in portrait, while a phone has a row even in landscape.
TEST(SettingsOverlayTabs, HeadersStandInTabOrderInTheColumnAndInTheRow) {
    struct Case {
        const char* name;
        int64_t type;
        bool portrait;
        bool row;
    } cases[] = {{"desktop column", ZVDeviceTypes::Mac, false, false},
                 {"tablet column", ZVDeviceTypes::iPad, false, false},
                 {"tablet row", ZVDeviceTypes::iPad, true, true},
                 {"phone row", ZVDeviceTypes::iPhone12, false, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DeviceScope device(c.type, c.portrait);
        OverlayRig rig;
        // Starts at 1 because each header is compared with the one before it.
        for (size_t i = 1; i < kZVSettingsTabCount; ++i) {
            const Rect before = rig.panel->header(kZVSettingsTabs[i - 1])->frame();
            const Rect here = rig.panel->header(kZVSettingsTabs[i])->frame();
            if (c.row) {
                // At least, not exactly, the end of the previous header: phones leave a gap of a
                // third of ten points between headers, while tablets put them edge to edge.
                EXPECT_GE(here.origin.x, before.origin.x + before.width) << i;
                EXPECT_EQ(here.origin.y, before.origin.y) << i;
            } else {
                // In the column the headers touch. A gap or an overlap of even a fraction fails
                // here.
                EXPECT_EQ(here.origin.y, before.origin.y + before.height) << i;
                EXPECT_EQ(here.origin.x, before.origin.x) << i;
            }
        }
    }
}

TEST(SettingsOverlayTabs, FollowsTheScreensNotificationsUntilItIsFreed) {
    DeviceScope device(ZVDeviceTypes::iPhone12, /*portrait=*/true);  // the MIDI page scrolls in portrait
    OverlayRig rig;
    platform::NotificationCenter& centre = rig.screen->centre;

    // Posted on the screen's own centre with no header pressed: the panel has to select the tab by
    // itself, header included.
    centre.post("ZV:ShowScales");
    EXPECT_EQ(rig.panel->selectedTab(), ZVSettingsTab::scales);
    EXPECT_TRUE(rig.panel->header(ZVSettingsTab::scales)->isSelected());
    EXPECT_TRUE(rig.panel->isScalesPanelVisible());
    // The scales page counts as visible only when its tab is selected and the panel itself is not
    // hidden. Hiding the panel keeps the selection, so showing it again needs no new notification.
    rig.panel->setHidden(true);
    EXPECT_FALSE(rig.panel->isScalesPanelVisible());
    rig.panel->setHidden(false);
    settle();

    // Read after the settle above, so flashes still pending from ZV:ShowScales are not counted as
    // the work of ZV:ShowSettingsPanel.
    const uint64_t flashes = rig.flashes();
    centre.post("ZV:ShowSettingsPanel");
    settle();
    EXPECT_EQ(rig.flashes(), flashes + 3);

    // Both views of the MIDI page bring it back to its top.
    auto midi = rig.panel->midiScrollView();
    // The page must be able to scroll beyond 100 points, or the offset set below would not be a
    // real position away from the top. This is why the test uses a phone in portrait, with its
    // taller MIDI content. ASSERT stops the test, as the loop would prove nothing without it.
    ASSERT_GT(midi->maximumContentOffset().y, 100);
    for (const char* name : {"ZV:ShowMIDIPanel", "ZV:ShowCCMapsPanel"}) {
        SCOPED_TRACE(name);
        midi->setContentOffset({0, 100});
        centre.post(name);
        // The top of a scroll view with an inset lies at minus that inset, not at 0: with an inset
        // of 20 it would be -20.
        EXPECT_EQ(midi->contentOffset().y, -midi->contentInset().top);
    }

    // Freed, the panel hears nothing more (and nothing breaks).
    std::weak_ptr<ZVSettingsPanel> weak = rig.panel;
    // The rig owns the panel directly and through the controller, so both have to be let go. The
    // weak pointer then shows that neither the observers nor queued work hold a strong reference
    // that would keep the panel alive.
    rig.controller.reset();
    rig.panel.reset();
    EXPECT_TRUE(weak.expired());
    for (const char* name : {"ZV:ShowScales", "ZV:ShowSettingsPanel", "ZV:ShowMIDIPanel", "ZV:ShowCCMapsPanel"})
        centre.post(name);
    settle();
}

TEST(SettingsOverlayTabs, CloseAndAboutPageActionsPostTheirNotifications) {
    // The names are compared as a list, so their order counts: the overlay is told to hide before
    // the review notification goes out. As a plug-in the logo posts nothing at all, not even the
    // request to hide.
    struct Case {
        const char* name;
        bool plugin;
        void (ZVSettingsPanel::*action)();
        Names posted;
    } cases[] = {
        {"close", false, &ZVSettingsPanel::hideSettings, {"ZV:HideSettingsPanel"}},
        {"rate", false, &ZVSettingsPanel::ratePressed, {"ZV:HideSettingsPanel", "ZV:LeaveReviewRatingNotification"}},
        {"contact", false, &ZVSettingsPanel::contactPressed,
         {"ZV:HideSettingsPanel", "ZV:LeaveReviewFeedbackNotification"}},
        {"logo", false, &ZVSettingsPanel::logoPressed, {"ZV:HideSettingsPanel", "ZV:ShowReviewPopupNotification"}},
        {"logo as a plug-in", true, &ZVSettingsPanel::logoPressed, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DeviceScope device(ZVDeviceTypes::Mac, false, c.plugin);
        // A new rig for each case, so the list starts empty and no clearing is needed.
        OverlayRig rig;
        (rig.panel.get()->*c.action)();
        EXPECT_EQ(rig.screen->posted, c.posted);
    }
    // The buttons are wired to those actions.
    DeviceScope device(ZVDeviceTypes::Mac);
    OverlayRig rig;
    using platform::ui::Button;
    // The buttons have different classes; the casts give the list one element type. They are
    // pressed on one rig, so the posts add up to 1 + 2 + 2 + 2 = 7 names, in the order of the
    // buttons.
    for (Button* button : {static_cast<Button*>(rig.panel->closeButton().get()),
                           static_cast<Button*>(rig.panel->aboutPanelRateButton().get()),
                           static_cast<Button*>(rig.panel->aboutPanelContactButton().get()),
                           rig.panel->logoButton().get()})
        button->sendActions(platform::ui::ControlEvent::touchUpInside);
    EXPECT_EQ(rig.screen->posted,
              (Names{"ZV:HideSettingsPanel", "ZV:HideSettingsPanel", "ZV:LeaveReviewRatingNotification",
                     "ZV:HideSettingsPanel", "ZV:LeaveReviewFeedbackNotification", "ZV:HideSettingsPanel",
                     "ZV:ShowReviewPopupNotification"}));
    EXPECT_EQ(rig.panel->versionLabel()->text(), std::string("Version ") + CORVAN_TEST_PROJECT_VERSION + " build 1");
}

// ---- pages

TEST(SettingsOverlayPages, PagesOfTheTableAreEmbeddedWithTheScreenAndMissingOnesStayEmpty) {
    DeviceScope device(ZVDeviceTypes::Mac);
    // Declared before the rig, since the factory fills it by reference while the rig is being
    // built. The vector also keeps the pages alive for the comparisons below.
    std::vector<std::shared_ptr<RecordingPage>> made;
    auto factory = [&made] {
        auto page = std::make_shared<RecordingPage>();
        made.push_back(page);
        return page;
    };
    OverlayRig rig(ZVSettingsPageTable{{ZVSettingsTab::midi, factory}, {ZVSettingsTab::scales, factory}});
    // Both pages exist before any tab is pressed, so pages are made when the view loads. ASSERT is
    // needed here, because made[0] and made[1] are read further down and would be out of range if
    // a factory had not run.
    ASSERT_EQ(made.size(), 2u);
    for (const auto& page : made) {
        EXPECT_EQ(page->uip, std::static_pointer_cast<ZVUIIntegrationProtocol>(rig.screen));
        EXPECT_TRUE(page->pip);
    }
    // This also fixes the order: the factory for the MIDI tab, first in the table, ran first.
    EXPECT_EQ(rig.controller->pageController(ZVSettingsTab::midi), made[0]);
    EXPECT_EQ(rig.controller->pageController(ZVSettingsTab::scales), made[1]);
    // Each page's view fills its page: the scrolling MIDI page its content (as high as the MIDI
    // container height), the scales page the page area.
    const Rect area = rig.panel->sectionPanels()->frame();
    EXPECT_EQ(made[0]->view()->frame().width, area.width);
    EXPECT_EQ(made[0]->view()->frame().height, rig.panel->constraints().midiContainerHeight.constant());
    EXPECT_EQ(made[1]->view()->frame().height, area.height);
    EXPECT_FALSE(rig.controller->pageController(ZVSettingsTab::configuration));
    // A tab without a page still shows (an empty page), selected as any other.
    rig.press(ZVSettingsTab::share);
    // With no controller for the tab, the panel still switches to it and shows a container without
    // subviews; a missing table entry is not an error.
    EXPECT_FALSE(rig.panel->page(ZVSettingsTab::share)->isHidden());
    EXPECT_TRUE(rig.panel->pageContainer(ZVSettingsTab::share)->subviews().empty());

    // The program's table embeds the audio configuration and manual pages with the screen.
    OverlayRig program(ZVSettingsPages());
    // This second rig has its own screen and lives beside the first, so the comparisons would
    // catch pages that were given the other rig's screen. The cast gives both sides of the
    // comparison the same pointer type.
    const auto programScreen = std::static_pointer_cast<ZVUIIntegrationProtocol>(program.screen);
    auto configuration =
        std::dynamic_pointer_cast<ZVConfigurationViewController>(program.controller->pageController(ZVSettingsTab::configuration));
    // A missing page or one of another class makes the cast null, and ASSERT stops before it is
    // dereferenced.
    ASSERT_TRUE(configuration);
    EXPECT_EQ(configuration->uip(), programScreen);
    auto manual = std::dynamic_pointer_cast<ZVManualViewController>(program.controller->pageController(ZVSettingsTab::manual));
    ASSERT_TRUE(manual);
    EXPECT_EQ(manual->uip(), programScreen);
}

// ---- the container

TEST(SettingsOverlayContainer, HeightAndPlaceByDeviceTypeNeverWrapBelowTheToolbar) {
    // The expected height is a limit by device type, cut to the room where the type asks for it.
    // The capped case has 500 - 44 = 456. With a largest height of 30 and a toolbar of 44 the
    // difference is -14, which in unsigned arithmetic would wrap to a huge height; it has to give
    // 0. The short desktop has room for 300 above the strips but takes 550, since the window still
    // offers 700 - 44 = 656.
    struct Case {
        const char* name;
        int64_t type;
        bool portrait, plugin;
        unsigned maxHeight;
        double toolbar;
        double height, top;
    } cases[] = {
        {"desktop", ZVDeviceTypes::Mac, false, false, 1000, 44, 550, 44},
        {"iPad Pro", ZVDeviceTypes::iPadPro, true, false, 1000, 44, 550, 44},
        {"tablet landscape", ZVDeviceTypes::iPad, false, false, 1000, 60, 550, 60},
        {"tablet portrait", ZVDeviceTypes::iPad, true, false, 1000, 60, 586, 60},
        {"tablet portrait as a plug-in", ZVDeviceTypes::iPad, true, true, 1000, 60, 550, 60},
        // Less room than 550 below the toolbar: the room.
        {"capped", ZVDeviceTypes::iPad102Inch, false, false, 500, 44, 456, 44},
        // No room at all (a largest panel height below the toolbar's height): 0, not a wrapped count.
        {"no room", ZVDeviceTypes::iPad, false, false, 30, 44, 0, 44},
        // The desktop with too little room above the strips reaches down over them (700 - 44 here).
        {"desktop, short of room", ZVDeviceTypes::Mac, false, false, 44 + 300, 44, 550, 44},
        {"desktop, no room", ZVDeviceTypes::Mac, false, false, 30, 44, 550, 44},
        // Phones: the superview's height (the screen overlay's, when lower), from the top.
        {"phone", ZVDeviceTypes::iPhone12, false, false, 100, 44, 700, 0},
        // Unknown types keep the layout file's values.
        {"unknown type", 0, false, false, 100, 44, 550, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DeviceScope device(c.type, c.portrait, c.plugin);
        auto screen = std::make_shared<OverlayScreen>();
        screen->maxHeight = c.maxHeight;
        screen->toolbar = c.toolbar;
        // The 700 here is the height the phone case expects and the lower edge the desktop cases
        // may reach down to. The 1400 is the width expected in every case.
        auto root = std::make_shared<platform::ui::ViewNode>(Rect{{0, 0}, 1400, 700});
        auto container = std::make_shared<ZVSettingsContainer>();
        root->addSubview(container);
        // The container is in its superview and knows its screen before the layout runs, since its
        // size depends on both.
        container->setWip(screen);
        container->setHidden(false);
        root->layoutIfNeeded();
        EXPECT_EQ(container->preferredHeight(), c.height);
        // This getter returns a whole number. The expected heights are whole too, so the cast
        // drops no fraction.
        EXPECT_EQ(container->getPreferredHeight(), static_cast<unsigned>(c.height));
        EXPECT_EQ(container->frame().origin.y, c.top);
        EXPECT_EQ(container->frame().height, c.height);
        EXPECT_EQ(container->frame().width, 1400);
    }
    // A phone's overlay is no taller than the dimming overlay behind it.
    DeviceScope device(ZVDeviceTypes::iPhone12);
    auto root = std::make_shared<platform::ui::ViewNode>(Rect{{0, 0}, 900, 400});
    // Never added to the root: its own height is what counts. The result is the lower of the two,
    // 350 rather than the 400 of the superview.
    auto dimming = std::make_shared<platform::ui::ViewNode>(Rect{{0, 0}, 900, 350});
    auto container = std::make_shared<ZVSettingsContainer>();
    root->addSubview(container);
    container->setScreenOverlay(dimming);
    root->layoutIfNeeded();
    EXPECT_EQ(container->preferredHeight(), 350);
}

// The smallest desktop window: the overlay reaches over the strips, all six tabs stand whole in
// it, and the pages get the width their two columns need.
TEST(SettingsOverlayContainer, InTheSmallestDesktopWindowEveryTabIsWholeAndThePagesWideEnough) {
    DeviceScope device(ZVDeviceTypes::Mac);
    auto screen = std::make_shared<OverlayScreen>();
    screen->toolbar = 72;
    // Gives 330, which leaves 330 - 72 = 258 points of room below the toolbar, far less than 550.
    // The desktop therefore reaches down to the window's edge and gets 600 - 72 = 528.
    screen->maxHeight = 600 - 270;
    auto root = std::make_shared<platform::ui::ViewNode>(Rect{{0, 0}, 800, 600});
    auto container = std::make_shared<ZVSettingsContainer>();
    root->addSubview(container);
    container->setWip(screen);
    auto controller = std::make_shared<ZVSettingsViewController>(ZVSettingsPageTable{});
    controller->setUip(screen);
    // Embedding hands over the controller, and the next line puts its view into the container. The
    // controller already has its screen by then, because view() loads the panel.
    container->setEmbeddedViewController(controller);
    container->addSubview(controller->view());
    container->setHidden(false);
    root->layoutIfNeeded();
    EXPECT_EQ(container->frame().origin.y, 72);
    EXPECT_EQ(container->frame().height, 600 - 72);
    const auto panel = controller->settingsPanel();
    for (ZVSettingsTab tab : kZVSettingsTabs) {
        const Rect f = panel->header(tab)->frame();
        // A header's frame is relative to its group, so the group's own top has to be added before
        // the lower edge can be compared with the container's height.
        const Rect group = panel->header(tab)->superview()->frame();
        EXPECT_LE(group.origin.y + f.origin.y + f.height, container->frame().height) << static_cast<int>(tab);
    }
    // The 312 point column of the wide desktop layout would leave at most 800 - 312 = 488 points,
    // so this holds only if the narrow window gets a different arrangement from the wide one.
    EXPECT_GE(panel->sectionPanels()->frame().width, 560);
}

TEST(SettingsOverlayContainer, EmbedsTheControllerAndAnswersForTheScalesPageOnlyWhileShown) {
    DeviceScope device(ZVDeviceTypes::Mac);
    auto screen = std::make_shared<OverlayScreen>();
    // The largest height stays at 1000, so the room is 960 and the height of 550 is not cut.
    screen->toolbar = 40;
    auto root = std::make_shared<platform::ui::ViewNode>(Rect{{0, 0}, 1600, 1000});
    auto container = std::make_shared<ZVSettingsContainer>();
    root->addSubview(container);
    container->setWip(screen);
    auto controller = std::make_shared<ZVSettingsViewController>(ZVSettingsPageTable{});
    controller->setUip(screen);
    container->setEmbeddedViewController(controller);
    container->addSubview(controller->view());
    root->layoutIfNeeded();
    // The panel fills the container and was laid out for the desktop.
    EXPECT_EQ(controller->view()->frame().width, 1600);
    EXPECT_EQ(controller->view()->frame().height, 550);
    EXPECT_EQ(controller->settingsPanel()->sectionPanels()->frame().origin.x, 312);

    EXPECT_TRUE(container->isHidden());
    // The panel follows the notification and selects the scales tab even while the container is
    // hidden, yet the container answers no. Showing it turns the answer to yes without a second
    // post.
    screen->centre.post("ZV:ShowScales");
    EXPECT_FALSE(container->isScalesPanelVisible());
    container->setHidden(false);
    EXPECT_TRUE(container->isScalesPanelVisible());
    // Calls the panel's handler directly with the header as its sender, leaving out the button
    // event. The container is still shown, so the answer below changes through the tab alone.
    controller->settingsPanel()->settingsHeaderPressed(controller->settingsPanel()->header(ZVSettingsTab::about).get());
    EXPECT_FALSE(container->isScalesPanelVisible());
    // There is no rig here to do it, so the flashes queued by the two tab changes are run before
    // this test's views go away.
    settle();
}

// ---- the panel's constraints

TEST(SettingsOverlayConstraints, PhonesByTypeOrientationAndPlugin) {
    // One row per phone type and orientation with the constants that differ. The extra is what is
    // added to a header's title width and may be negative; headerTop is the header's top within
    // the row.
    struct Case {
        int64_t type;
        bool portrait, plugin;
        double closeTrailing, closeTop, closeHeight, headersTop, headersHeight, backgroundTop;
        double extra, headerTop;
    } cases[] = {
        {3, false, false, 4, 12, 34, 4, 53, -50, 0, 13},
        {3, true, false, 4, 12, 34, 4, 53, -50, -2, 13},
        {5, true, false, 4, 12, 34, 4, 53, -50, 0, 13},
        {6, false, false, 20, 12, 34, 4, 53, -50, 0, 13},
        {6, true, false, 4, 36, 34, 24, 53, -33, -2, 17},
        {7, false, false, 20, 12, 34, 4, 53, -50, 0, 14},
        {7, true, false, 12, 36, 34, 24, 54, -29, 3.33, 18},
        {8, true, false, 12, 36, 34, 24, 54, -29, 3.33, 17},
        {9, true, false, 4, 36, 34, 28, 54, -29, -2, 13},
        {10, true, false, 12, 36, 34, 24, 54, -29, -2, 17},
        {11, false, false, 20, 12, 34, 4, 53, -50, 0, 13},
        // As a plug-in the close button's top is 12 in either orientation.
        {9, true, true, 4, 12, 34, 28, 54, -29, -2, 13},
        {11, false, true, 20, 12, 34, 4, 53, -50, 0, 13},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("type " + std::to_string(c.type) + (c.portrait ? " portrait" : " landscape") +
                     (c.plugin ? " plug-in" : ""));
        // The rig's view stays 1200 x 550 in every case, so differences between the rows can come
        // only from these facts, not from the size of the view.
        DeviceScope device(c.type, c.portrait, c.plugin);
        OverlayRig rig;
        const ZVSettingsPanel& p = *rig.panel;
        const auto& k = p.constraints();
        EXPECT_EQ(k.closeButtonTrailing.constant(), c.closeTrailing);
        EXPECT_EQ(k.closeButtonTop.constant(), c.closeTop);
        EXPECT_EQ(k.closeButtonHeight.constant(), c.closeHeight);
        EXPECT_EQ(p.closeButton()->inset(), 13);
        EXPECT_EQ(k.sectionHeadersTop.constant(), c.headersTop);
        // Exactly one of the two height constraints may be active: phones have a row of fixed
        // height, while the column further down takes its height from the panel. With both active
        // they would contradict each other.
        EXPECT_TRUE(k.sectionHeadersHeightAbsolute.isActive());
        EXPECT_FALSE(k.sectionHeadersHeightRelative.isActive());
        EXPECT_EQ(k.sectionHeadersHeightAbsolute.constant(), c.headersHeight);
        EXPECT_EQ(k.iPhoneBackgroundTop.constant(), c.backgroundTop);
        EXPECT_EQ(k.iPhoneBackgroundHeight.constant(), 115);
        EXPECT_EQ(k.configurationButtonHeight.constant(), 24);
        EXPECT_FALSE(p.iPhoneBackground()->isHidden());
        EXPECT_TRUE(p.sectionHeadersSeperator()->isHidden());
        // Pages below the header row, over the whole width.
        EXPECT_EQ(k.sectionPanelsTop.constant(), c.headersTop + c.headersHeight);
        // The same sum as the top, since what the pages move down they must lose in height. For
        // type 6 in portrait that is 24 + 53 = 77.
        EXPECT_EQ(k.sectionPanelsHeight.constant(), c.headersTop + c.headersHeight);
        EXPECT_EQ(k.sectionPanelsLeading.constant(), 0);
        EXPECT_EQ(k.sectionPanelsWidth.constant(), 0);
        // The header row: title widths plus the allowance, ten thirds of a point apart.
        double leading = 0;
        for (size_t i = 0; i < kZVSettingsTabCount; ++i) {
            // The title width depends on the font, so it is measured on the header and not written
            // down. With the extra of 3.33 a title 60 wide gives a header of 63.33, and the next
            // one starts at about 66.66.
            const double width = ZVSettingsPanel::buttonContentWidth(*p.header(kZVSettingsTabs[i])) + c.extra;
            // Compared with a tolerance, since sums of such fractions may round differently when
            // added in another order.
            EXPECT_NEAR(k.buttonWidth[i].constant(), width, 1e-9) << i;
            EXPECT_NEAR(k.buttonLeading[i].constant(), leading, 1e-9) << i;
            EXPECT_EQ(k.buttonTop[i].constant(), c.headerTop) << i;
            leading += width + 3.3333333333333335;
        }
        // The loop adds a gap after the last header as well, which is taken off again here. All
        // the headers count towards the width, also the about header that is hidden in portrait.
        EXPECT_NEAR(k.sectionHeadersWidth.constant(), leading - 3.3333333333333335, 1e-9);
        // Landscape: the row centred, the about header shown, its buttons side by side; portrait:
        // the row from the left, no about header, the buttons stacked and centred.
        EXPECT_EQ(k.sectionHeadersCenterX.isActive(), !c.portrait);
        // The leading and centring constraints swap with the orientation, so the row is never held
        // by both at once.
        EXPECT_EQ(k.sectionHeadersLeading.isActive(), c.portrait);
        EXPECT_EQ(p.header(ZVSettingsTab::about)->isHidden(), c.portrait);
        EXPECT_EQ(k.configurationContainerHeight.constant(), c.portrait ? 1092 : 592);
        EXPECT_EQ(k.midiContainerHeight.constant(), c.portrait ? 1064 : 538);
        EXPECT_EQ(k.shareContainerHeight.constant(), c.portrait ? 795 : 435);
        // The about page was not opened, but its buttons have been laid out all the same, so their
        // frames can be compared while the page is hidden.
        const Rect rate = p.aboutPanelRateButton()->frame(), contact = p.aboutPanelContactButton()->frame();
        if (c.portrait) {
            EXPECT_EQ(rate.origin.x, contact.origin.x);
            EXPECT_GT(contact.origin.y, rate.origin.y + rate.height);
        } else {
            EXPECT_EQ(rate.origin.y, contact.origin.y);
            EXPECT_GT(contact.origin.x, rate.origin.x + rate.width);
        }
    }
}

TEST(SettingsOverlayConstraints, AnAboutPageChosenInLandscapeStaysShownInPortrait) {
    // A plain pointer, because the rig has to outlive the landscape scope and end inside the
    // portrait one; an object local to either block could not.
    OverlayRig* rig = nullptr;
    {
        DeviceScope landscape(ZVDeviceTypes::iPhone12);
        rig = new OverlayRig;
        rig->press(ZVSettingsTab::about);
    }
    {
        DeviceScope portrait(ZVDeviceTypes::iPhone12, true);
        // Stands for a rotation: the new facts alone change nothing until the constraints are
        // updated and laid out again.
        rig->panel->updateConstraints();
        rig->panel->layoutIfNeeded();
        EXPECT_TRUE(rig->panel->header(ZVSettingsTab::about)->isHidden());
        // Only the header goes in portrait. The page chosen earlier stays, so the user is not
        // moved to another tab by turning the device.
        EXPECT_FALSE(rig->panel->aboutPanel()->isHidden());
        EXPECT_EQ(rig->panel->aboutPanelRateButton()->frame().origin.x,
                  rig->panel->aboutPanelContactButton()->frame().origin.x);
        // Deleted inside the scope, so the teardown still runs with portrait facts. The checks
        // above are EXPECTs on purpose of reaching this line: an ASSERT that failed would return
        // and leave the rig behind.
        delete rig;
    }
}

TEST(SettingsOverlayConstraints, TabletsAndDesktopByTypeAndOrientation) {
    // In this table column tells whether the headers stand beside the pages or above them, and
    // headersWidth is read only for a column. Type 18 keeps its column in portrait, whereas type
    // 13 has a row there.
    struct Case {
        int64_t type;
        bool portrait;
        bool column;
        double headersWidth;
        bool separator;
        double configuration, midi, share, manual;
    } cases[] = {
        {12, false, true, 335, true, 584, 532, 428, 254},
        {17, false, true, 335, true, 584, 532, 428, 254},
        {13, true, false, 0, false, 584, 532, 428, 254},
        {18, false, true, 312, true, 584, 532, 532, 254},
        {18, true, true, 312, true, 584, 532, 532, 254},
        {19, false, true, 312, true, 474, 532, 440, 254},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("type " + std::to_string(c.type) + (c.portrait ? " portrait" : " landscape"));
        DeviceScope device(c.type, c.portrait);
        OverlayRig rig;
        const ZVSettingsPanel& p = *rig.panel;
        const auto& k = p.constraints();
        EXPECT_EQ(k.closeButtonTrailing.constant(), 15);
        EXPECT_EQ(k.closeButtonTop.constant(), 13);
        EXPECT_EQ(k.closeButtonHeight.constant(), 48);
        EXPECT_EQ(k.configurationButtonHeight.constant(), 48);
        EXPECT_TRUE(p.iPhoneBackground()->isHidden());
        EXPECT_EQ(p.sectionHeadersSeperator()->isHidden(), !c.separator);
        EXPECT_EQ(k.configurationContainerHeight.constant(), c.configuration);
        EXPECT_EQ(k.midiContainerHeight.constant(), c.midi);
        EXPECT_EQ(k.shareContainerHeight.constant(), c.share);
        EXPECT_EQ(k.manualContainerHeight.constant(), c.manual);
        if (c.column) {
            EXPECT_FALSE(k.sectionHeadersCenterX.isActive());
            EXPECT_TRUE(k.sectionHeadersLeading.isActive());
            EXPECT_EQ(k.sectionHeadersTop.constant(), 40);
            EXPECT_EQ(k.sectionHeadersWidth.constant(), c.headersWidth);
            EXPECT_TRUE(k.sectionHeadersHeightRelative.isActive());
            EXPECT_FALSE(k.sectionHeadersHeightAbsolute.isActive());
            EXPECT_EQ(k.sectionHeadersHeightRelative.constant(), 40);
            // The column's width is both where the pages start and what they lose in width. The
            // close button takes 15 + 48 = 63 more, so a column of 335 leaves 1200 - 335 - 63 =
            // 802 and one of 312 leaves 825.
            EXPECT_EQ(k.sectionPanelsLeading.constant(), c.headersWidth);
            EXPECT_EQ(k.sectionPanelsWidth.constant(), c.headersWidth);
            EXPECT_EQ(k.sectionPanelsTop.constant(), 0);
            EXPECT_EQ(k.sectionPanelsHeight.constant(), 0);
            for (size_t i = 0; i < kZVSettingsTabCount; ++i) {
                EXPECT_EQ(k.buttonWidth[i].constant(), c.headersWidth) << i;
                EXPECT_EQ(k.buttonLeading[i].constant(), 0) << i;
                EXPECT_EQ(k.buttonTop[i].constant(), 48.0 * double(i)) << i;
            }
            // Pages to the right of the column, as high as the panel, less the close button's
            // column beside them.
            EXPECT_EQ(overlayBox(p.sectionPanels()->frame()),
                      overlayBox(Rect{{c.headersWidth, 0}, 1200 - c.headersWidth - 15 - 48, 550}));
        } else {
            // The row starts at the very top and is 53 high, so the pages begin at 53 and keep 550
            // - 53 = 497 of the height. No column takes width here, which leaves 1200 - 63 = 1137.
            EXPECT_EQ(k.sectionHeadersTop.constant(), 0);
            EXPECT_TRUE(k.sectionHeadersHeightAbsolute.isActive());
            EXPECT_EQ(k.sectionHeadersHeightAbsolute.constant(), 53);
            EXPECT_EQ(k.sectionPanelsTop.constant(), 53);
            EXPECT_EQ(k.sectionPanelsHeight.constant(), 53);
            EXPECT_EQ(k.sectionPanelsLeading.constant(), 0);
            EXPECT_TRUE(k.sectionHeadersCenterX.isActive());
            double leading = 0;
            for (size_t i = 0; i < kZVSettingsTabCount; ++i) {
                const double width = ZVSettingsPanel::buttonContentWidth(*p.header(kZVSettingsTabs[i]));
                // Tablets add no allowance and no gap, unlike phones. The test makes the same
                // additions in the same order, so exact comparison works here.
                EXPECT_EQ(k.buttonWidth[i].constant(), width) << i;
                EXPECT_EQ(k.buttonLeading[i].constant(), leading) << i;
                EXPECT_EQ(k.buttonTop[i].constant(), 13) << i;
                leading += width;
            }
            EXPECT_EQ(k.sectionHeadersWidth.constant(), leading);
            // Under the row; the close button (13 to 61) still reaches down beside them.
            EXPECT_EQ(overlayBox(p.sectionPanels()->frame()), overlayBox(Rect{{0, 53}, 1200 - 15 - 48, 550 - 53}));
        }
    }
}

// The desktop has no store to rate in: no rate button, and the contact button stands alone,
// centred, in the row the pair would take. A plug-in opens no pages, so it has neither.
TEST(SettingsOverlayConstraints, TheDesktopsAboutPageHasNoRateButtonAndAPlugInsNoContactButton) {
    for (bool plugin : {false, true}) {
        SCOPED_TRACE(plugin ? "plug-in" : "program");
        DeviceScope device(ZVDeviceTypes::Mac, false, plugin);
        OverlayRig rig;
        rig.press(ZVSettingsTab::about);
        rig.panel->layoutIfNeeded();
        const ZVSettingsPanel& p = *rig.panel;
        // A hidden button still has a frame, so the rate button's top can serve as the reference
        // for the row, and the contact button's place is checked even as a plug-in, where it is
        // hidden too.
        const Rect rate = p.aboutPanelRateButton()->frame(), contact = p.aboutPanelContactButton()->frame();
        EXPECT_TRUE(p.aboutPanelRateButton()->isHidden());
        EXPECT_EQ(p.aboutPanelContactButton()->isHidden(), plugin);
        EXPECT_EQ(contact.origin.y, rate.origin.y);
        EXPECT_DOUBLE_EQ(contact.origin.x + contact.width / 2, p.aboutPanel()->frame().width / 2);
    }
}

TEST(SettingsOverlayConstraints, UnknownTypesKeepTheLayoutFilesValues) {
    // Taken from a freshly made set of constraints instead of written numbers, so the test follows
    // when those defaults change.
    const ZVSettingsPanel::Constraints defaults;
    // Types on either side of those in the tables above: 0 to 2 lie below the lowest, 3, and 20
    // lies above the highest, 19. They must fall through without touching a constant.
    for (int64_t type : {0, 1, 2, 20}) {
        SCOPED_TRACE(type);
        DeviceScope device(type);
        OverlayRig rig;
        const auto& k = rig.panel->constraints();
        EXPECT_EQ(k.closeButtonTop.constant(), defaults.closeButtonTop.constant());
        EXPECT_EQ(k.sectionHeadersWidth.constant(), defaults.sectionHeadersWidth.constant());
        EXPECT_EQ(k.sectionPanelsLeading.constant(), defaults.sectionPanelsLeading.constant());
        EXPECT_EQ(k.configurationContainerHeight.constant(), defaults.configurationContainerHeight.constant());
        for (size_t i = 0; i < kZVSettingsTabCount; ++i)
            EXPECT_EQ(k.buttonWidth[i].constant(), defaults.buttonWidth[i].constant());
    }
}
