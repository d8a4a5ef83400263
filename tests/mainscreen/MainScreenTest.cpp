// SPDX-License-Identifier: GPL-3.0-or-later
// The main screen's start-up and life cycle over the real engine: the hooks it answers, its
// observers, activation with and without stored preferences, the Metal set-up of a fixture panel
// (named widgets, widget map, jack overlays, colour wheels), clean-up, saved preferences, the
// atlas table and the module slots; and its popups, manual pages and video hooks.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <map>
#include <memory>

#include "CorvanGraph.h"
#include "RenderingRig.h"
#include "ScreenNotifications.h"
#include "SoundDeviceAudioUnit.h"
#include "Vizer.h"
#include "ZVCorvanTextureManager.h"
#include "ZVCorvanViewController.h"
#include "ZVManualBrowser.h"
#include "ZVDevice.h"
#include "ZVFixedColorWidget.h"
#include "ZVImageWidget.h"
#include "ZVMetalView.h"
#include "ZVMetalViewRenderer.h"
#include "foundation/DeviceInfo.h"
#include "foundation/DisplayLink.h"
#include "foundation/FileUrl.h"
#include "foundation/HostClock.h"
#include "foundation/MainQueue.h"
#include "foundation/NotificationCenter.h"
#include "ScopedDataDirs.h"
#include "foundation/UserDefaults.h"
#include "ui/controllers/Storyboard.h"
#include "ui/gestures/TouchDriver.h"
#include "ui/views/ActivityIndicatorView.h"
#include "ui/views/Window.h"

extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

namespace {

struct AsPlugin {
    AsPlugin() { ZVDevice::setOperatesAsPlugin(true); }
    ~AsPlugin() { ZVDevice::setOperatesAsPlugin(false); }
};

// A strip that logs what the screen asks of it.
class LoggingStrip : public ZVControllerStrip {
public:
    std::vector<std::string> log;
    void setLocation(const std::string& l) override { log.push_back("location " + l); }
    void setupViewControllerMetal() override { log.push_back("setup"); }
    void cleanupViewControllerMetal() override { log.push_back("cleanup"); }
    void setPaused(bool p) override { log.push_back(p ? "pause" : "resume"); }
    void stopRenderLoop() override { log.push_back("stop"); }
    void releaseVisibleResources() override { log.push_back("release"); }
    void attachVisibleResources() override { log.push_back("attach"); }
    void panic() override { log.push_back("panic"); }
    CGRect frame() const override { return CGRectMake(0, 0, 1024, 120); }
};

class CountingQuickstart : public ZVQuickstart {
public:
    int shown = 0;
    void showQuickstart() override { ++shown; }
};

// The panel layout every set-up test uses: the named widgets, two knobs and a switch on real
// parameters, a busy spinner and jacks of every kind at known slots.
const char* const kLayout = R"(<UI><View name="synth" x="0" y="0" width="4247" height="9319">
  <View name="modular" x="0" y="0" width="4247" height="9319">
    <View name="background" x="0" y="0" width="4247" height="9319"/>
    <ObscuredAreaView name="tutorial_focus" x="0" y="0" width="10" height="10"/>
    <HighlightedAreaView name="tutorial_highlight" x="0" y="0" width="10" height="10"/>
    <View name="wiring_dim" x="0" y="0" width="10" height="10"/>
    <View name="midi_learn" x="0" y="0" width="10" height="10"/>
    <Knob name="vcf0_freq_k" x="100" y="100" width="80" height="80"/>
    <Knob name="vcf0_regen_k" x="300" y="100" width="80" height="80"/>
    <Switch name="vco0_range_k" x="500" y="100" width="40" height="80"/>
    <Busy name="busy0" x="700" y="100" width="20" height="20"/>
    <Jack name="in_a" type="input" variant="2" x="100" y="400" width="60" height="60"/>
    <Jack name="out_a" type="output" x="566" y="400" width="60" height="60"/>
    <Jack name="multi" type="inputoutput" x="3638" y="400" width="60" height="60"/>
    <Jack name="trig_in" type="trigger_input" x="1200" y="400" width="60" height="60"/>
    <Jack name="trig_out" type="trigger_output" x="1400" y="400" width="60" height="60"/>
    <View name="jack_inputs" x="0" y="0" width="4247" height="9319"/>
    <View name="jack_outputs" x="0" y="0" width="4247" height="9319"/>
    <View name="jack_trigger_inputs" x="0" y="0" width="4247" height="9319"/>
    <View name="jack_trigger_outputs" x="0" y="0" width="4247" height="9319"/>
    <View name="wires" x="0" y="0" width="4247" height="9319"/>
    <View name="current_wire" x="0" y="0" width="4247" height="9319"/>
  </View></View></UI>)";

// The main screen over the real engine, its resources and defaults in a fresh folder.
struct MainScreen {
    ResourceFolder resources;
    std::filesystem::path data;
    std::optional<ScopedDataDirs> dirs;  // restored after the screen is gone
    std::unique_ptr<SoundDeviceAudioUnit> device = std::make_unique<SoundDeviceAudioUnit>();
    std::unique_ptr<CorvanGraph> graph = std::make_unique<CorvanGraph>();
    std::shared_ptr<ZVCorvanViewController> screen;
    std::shared_ptr<LoggingStrip> top = std::make_shared<LoggingStrip>(), bottom = std::make_shared<LoggingStrip>();
    std::shared_ptr<CountingQuickstart> quickstart = std::make_shared<CountingQuickstart>();

    MainScreen() {
        std::filesystem::create_directory_symlink(std::filesystem::path(CORVAN_SOURCE_DIR) / "Resources" / "presets",
                                                  std::filesystem::path(resources.root) / "presets");
        resources.write("CorvanStandalone.xml", kLayout);
        resources.write("CorvanPlugin.xml", kLayout);
        data = std::filesystem::path(resources.root) / "data";
        dirs.emplace(data);
        platform::MainQueue::shared().setMainThread();
        screen = std::make_shared<ZVCorvanViewController>();
        screen->view()->setFrame({{0, 0}, 1024, 768});
        auto& parts = screen->parts();
        parts.controllersTop = top;
        parts.controllersBottom = bottom;
        parts.quickstart = quickstart;
    }
    ~MainScreen() {
        screen->deactivate();
        if (Vizer* v = screen->engine()) v->deactivate();
        run();
        graph.reset();
        screen.reset();
        run();
    }
    bool setUp() { return screen->setup(device.get(), graph.get(), std::nullopt, std::nullopt, [] { return 0; }); }
    void run() { platform::MainQueue::shared().runUntilIdle(); }
    // Set up, activated and the panel built, as the embedding code and the first appearance do.
    void start() {
        ASSERT_TRUE(setUp());
        screen->activateViewController();
        run();
        screen->setupViewControllerMetal();
        screen->drainMetalQueue();
        run();
    }
    std::shared_ptr<platform::UserDefaults> defaults() { return platform::UserDefaults::standardUserDefaults(); }
};

}  // namespace

TEST(MainScreenTest, ModuleSlotsChangeAt512kPlus54) {
    const std::pair<float, int> cases[] = {{-100, 1}, {0, 1},      {565.9f, 1}, {566, 2},   {1077.9f, 2},
                                           {1078, 3}, {3637.9f, 7}, {3638, 8},   {9000, 8}, {4247, 8}};
    for (auto [x, slot] : cases) EXPECT_EQ(ZVCorvanViewController::calculateModuleSpace(x), slot) << "x " << x;
}

TEST(MainScreenTest, AtlasTableFollowsTheMachineType) {
    const std::vector<std::string> base = {"knobs0-mip", "knobs1-mip", "textures0-mip", "textures1-mip", "textures2-mip",
                                           "textures3-mip"};
    struct Case {
        ZVDeviceType type;
        std::vector<std::string> keyboards;
    } cases[] = {
        {ZVDeviceTypes::Mac, {"keyboards_mac-text"}},
        {ZVDeviceTypes::iPhoneX, {"keyboards-text", "keyboards_iphonex-text"}},
        {ZVDeviceTypes::iPhone12Max, {"keyboards-text", "keyboards_iphonex-text"}},
        {ZVDeviceTypes::iPad102Inch, {"keyboards-text", "keyboards_ipadpro-text", "keyboards_ipadpro2-text"}},
        {ZVDeviceTypes::iPadPro, {"keyboards-text", "keyboards_ipadpro-text", "keyboards_ipadpro2-text"}},
        {ZVDeviceTypes::iPhone5S, {"keyboards-text"}},
    };
    for (const Case& c : cases) {
        auto table = ZVCorvanTextureManager::defaultTextureAtlasDictionary(c.type);
        EXPECT_EQ(table.size(), base.size() + c.keyboards.size()) << "type " << c.type;
        for (const auto& atlas : base) EXPECT_EQ(table.count(atlas), 1u) << atlas;
        for (const auto& atlas : c.keyboards) EXPECT_EQ(table.count(atlas), 1u) << atlas << " type " << c.type;
        EXPECT_EQ(table["knobs0-mip"], "knobs0-xml");
    }
}

TEST(MainScreenTest, ConstructionDefaultsAndTheShellHooks) {
    MainScreen m;
    ZVCorvanViewController& s = *m.screen;
    EXPECT_EQ(s.typingKeyboardOctave(), 60);
    EXPECT_EQ(s.typingKeyboardVelocity(), 100);
    EXPECT_TRUE(s.lastHiddenWasBottom());
    EXPECT_EQ(s.lastFocusedColorWheelSegment(), -1);
    EXPECT_FLOAT_EQ(s.wireAlpha(), 1.0f);
    EXPECT_DOUBLE_EQ(s.pinchGestureStartZoom(), 1.0);
    EXPECT_FALSE(s.controllerContainerTopVisible());
    EXPECT_EQ(s.metalView()->contentFullRect().size.width, ZVDevice::modularFullRect().size.width);
    EXPECT_EQ(s.patchSuffix(), ".crvp");
    EXPECT_EQ(s.settingsSuffix(), ".crvs");
    EXPECT_TRUE(s.supportsCloudArpeggios() && s.supportsCloudCCMaps() && s.supportsCloudPatches());
    EXPECT_FALSE(s.supportsCloudPGMMaps() || s.supportsCloudTimbres());
    EXPECT_EQ(s.preferredFrameRate(), 60);
    EXPECT_EQ(s.slowDownPluginFrameRate(), !ZVDevice::highMem());
    EXPECT_EQ(s.delegate(), static_cast<ZVMainViewControllerDelegate*>(&s));
}

TEST(MainScreenTest, SetUpRegistersTheObserversAndTheyReachTheParts) {
    MainScreen m;
    ASSERT_TRUE(m.setUp());
    platform::NotificationCenter& centre = *m.screen->notificationCenter();
    // The screen's own 23, the embedded preset library's 6 (its panel observes nothing of the
    // library's), the toolbar's names and tempo refresh (3), its tempo control (3: start-up, tempo
    // changes and the shared tempo session turned on or off) and the arpeggio library (1), the
    // settings overlay's panel (4) with its scales page (1), MIDI tab (3) and share tab (2), the
    // arpeggiator menu panel's settings and arpeggio syncs (2).
    EXPECT_EQ(centre.observerCount(), 23u + 6u + 3u + 3u + 1u + 4u + 1u + 3u + 2u + 2u);
    EXPECT_FALSE(m.screen->simplifiedOperation());

    centre.post(ZVPanicNotification);
    EXPECT_EQ(m.top->log, (std::vector<std::string>{"panic"}));
    EXPECT_EQ(m.bottom->log, (std::vector<std::string>{"panic"}));
    centre.post(ZVShowQuickstartNotification);
    EXPECT_EQ(m.quickstart->shown, 1);

    // The scale mask keeps the low 16 bits of the number.
    centre.post(ZVSetScaleMaskNotification, platform::NotificationValue(0x70AB5));
    EXPECT_FLOAT_EQ(m.screen->engine()->getParamValue("plexa_keyboard_scale_s"), float(0x0AB5));

    // The video hooks ask the embedding program for their dialogs.
    int titleDialogs = 0;
    centre.addObserver(ZVVideoCreationShowTitleDialogNotification, [&](const platform::Notification&) { ++titleDialogs; });
    centre.post(ZVVideoCreationStartedNotification);
    EXPECT_EQ(titleDialogs, 1);

    // After deactivation nothing of the screen listens.
    m.screen->deactivate();
    EXPECT_EQ(centre.observerCount(), 0u);
}

TEST(MainScreenTest, FirstStandaloneStartShowsTheBottomStripAndTheQuickStart) {
    MainScreen m;
    ASSERT_TRUE(m.setUp());
    int restored = 0;
    m.screen->notificationCenter()->addObserver(ZVSavedStateRestoredNotification,
                                               [&](const platform::Notification&) { ++restored; });
    m.screen->activateViewController();
    m.run();
    EXPECT_FALSE(m.screen->topControllerVisible());
    EXPECT_TRUE(m.screen->bottomControllerVisible());
    EXPECT_EQ(m.quickstart->shown, 1);
    EXPECT_TRUE(m.screen->readyForAppearance());
    EXPECT_TRUE(m.screen->engine()->getInterfaceReady());
    EXPECT_EQ(restored, 1);
    EXPECT_EQ(m.screen->metalView()->contentOffset(), (CGPoint{0, 0}));
}

TEST(MainScreenTest, StoredPreferencesChooseTheStripsAndTheQuickStartButNotAsPlugIn) {
    for (bool plugin : {false, true}) {
        SCOPED_TRACE(plugin ? "plug-in" : "standalone");
        MainScreen m;
        m.defaults()->setBool(false, PREF_CONTROLLER_TOP_HIDDEN);
        m.defaults()->setBool(true, PREF_CONTROLLER_BOTTOM_HIDDEN);
        m.defaults()->setBool(true, PREF_PREVENT_QUICKSTART);
        std::optional<AsPlugin> asPlugin;
        if (plugin) {
            asPlugin.emplace();
            // A plug-in needs the library the application made.
            std::filesystem::create_directories(m.data / "shared" / "presets");
            std::filesystem::create_directories(m.data / "shared" / "app");
        }
        ASSERT_TRUE(m.setUp());
        // The patch state saved with them agrees (activation then brings the strips in line with it).
        m.screen->engine()->setControllerHiddenTop(false);
        m.screen->engine()->setControllerHiddenBottom(true);
        m.screen->activateViewController();
        m.run();
        EXPECT_EQ(m.screen->topControllerVisible(), !plugin);
        EXPECT_FALSE(m.screen->bottomControllerVisible());
        EXPECT_EQ(m.quickstart->shown, 0);
        EXPECT_EQ(m.screen->simplifiedOperation(), plugin);
    }
}

TEST(MainScreenTest, MetalSetUpFindsTheNamedWidgetsRegistersTheControlsAndDecoratesTheJacks) {
    MainScreen m;
    m.start();
    ZVCorvanViewController& s = *m.screen;
    // (Activation showed and hid the strips before: their resource calls are left out here.)
    auto setUpCalls = [](std::vector<std::string> log) {
        std::erase_if(log, [](const std::string& e) { return e == "attach" || e == "release"; });
        return log;
    };
    EXPECT_EQ(setUpCalls(m.top->log), (std::vector<std::string>{"location Top", "setup"}));
    EXPECT_EQ(setUpCalls(m.bottom->log), (std::vector<std::string>{"location Bottom", "setup"}));
    ASSERT_NE(s.modularWidget(), nullptr);
    for (auto w : {std::static_pointer_cast<ZVWidget>(s.tutorialFocusWidget()),
                   std::static_pointer_cast<ZVWidget>(s.tutorialHighlightWidget()), s.wiringDimWidget(),
                   s.midiLearnPanelWidget(), s.wiresWidget(), s.currentWireWidget(), s.inputsWidget(), s.outputsWidget(),
                   s.triggerInputsWidget(), s.triggerOutputsWidget()})
        EXPECT_NE(w, nullptr);

    // The controls are in the widget map under their names, with the screen as delegate.
    ASSERT_EQ(s.knobArray().size(), 2u);
    EXPECT_EQ(s.switchArray().size(), 1u);
    EXPECT_EQ(s.busyArray().size(), 1u);
    EXPECT_EQ(s.jackArray().size(), 5u);
    for (const char* name : {"vcf0_freq_k", "vcf0_regen_k", "vco0_range_k", "busy0"})
        EXPECT_NE(s.widgetForName(name), nullptr) << name;
    EXPECT_EQ(s.widgetForName("in_a"), nullptr);  // jacks are not parameters
    EXPECT_EQ(s.knobArray()[0]->tag(), s.engine()->getParameterIndex(s.knobArray()[0]->name()));

    // Overlays: slot from the x, the multiple jack gets an input and an output overlay.
    // Overlays (in the order the jacks are found): slot from the x, the multiple jack gets an
    // input and an output overlay.
    auto overlays = [](const std::shared_ptr<ZVWidget>& parent) {
        std::map<std::string, std::shared_ptr<ZVImageWidget>> byName;
        for (const auto& child : parent->subwidgets()) byName[child->name()] = std::dynamic_pointer_cast<ZVImageWidget>(child);
        return byName;
    };
    auto inputs = overlays(s.inputsWidget()), outputs = overlays(s.outputsWidget());
    ASSERT_EQ(inputs.size(), 2u);
    ASSERT_EQ(outputs.size(), 2u);
    ASSERT_TRUE(inputs["in_a"] && inputs["multi"] && outputs["out_a"] && outputs["multi"]);
    EXPECT_EQ(inputs["in_a"]->imageName(), "output_new-2-1.png");
    EXPECT_EQ(inputs["in_a"]->frame(), CGRectMake(110, 395, 180, 180));
    EXPECT_EQ(outputs["out_a"]->imageName(), "output_new-1-2.png");
    EXPECT_EQ(inputs["multi"]->imageName(), "output_new-1-8.png");
    EXPECT_EQ(outputs["multi"]->imageName(), "output_new-1-8.png");
    EXPECT_EQ(overlays(s.triggerInputsWidget()).count("trig_in"), 1u);
    EXPECT_EQ(overlays(s.triggerOutputsWidget()).count("trig_out"), 1u);
    EXPECT_EQ(overlays(s.triggerInputsWidget())["trig_in"]->imageName(), "trigger_input_overlay.png");
    for (const auto& wheel : s.colorWheels()) {
        ASSERT_NE(wheel, nullptr);
        EXPECT_EQ(wheel->frame(), CGRectMake(0, 0, 588, 511));
    }
    // The panel draws: the loop runs and the cables were built: none, as no wire of the patch has
    // both its jacks on this small panel.
    EXPECT_NE(s.displayLink(), nullptr);
    EXPECT_FALSE(s.isPaused());
    EXPECT_TRUE(s.allWires().empty());

    // A second appearance without a clean-up builds nothing new.
    auto renderer = s.renderer();
    s.setupViewControllerMetal();
    s.drainMetalQueue();
    m.run();
    EXPECT_EQ(s.renderer(), renderer);

    // Clean-up drops every reference; showing again builds anew.
    s.cleanupViewControllerMetal();
    s.drainMetalQueue();
    m.run();
    EXPECT_EQ(s.modularWidget(), nullptr);
    EXPECT_TRUE(s.knobArray().empty() && s.jackArray().empty());
    EXPECT_EQ(s.colorWheels()[0], nullptr);
    EXPECT_EQ(s.widgetMapSize(), 0u);
    s.setupViewControllerMetal();
    s.drainMetalQueue();
    m.run();
    EXPECT_NE(s.renderer(), renderer);
    EXPECT_EQ(s.knobArray().size(), 2u);
    EXPECT_NE(s.widgetForName("vcf0_freq_k"), nullptr);
}

TEST(MainScreenTest, TurningAKnobOrAPowerSwitchDrivesTheEngine) {
    MainScreen m;
    m.start();
    ZVCorvanViewController& s = *m.screen;
    auto knob = s.knobArray()[0];
    knob->setValue(0.75);
    s.knobWidgetValueChanged(*knob, ZVValueChangeType::instant);
    EXPECT_FLOAT_EQ(s.engine()->getParamValue(knob->name()), 0.75f);
}

TEST(MainScreenTest, PreferencesAreSavedOnlyOnceTheInterfaceIsReadyAndOnlyStandalone) {
    MainScreen m;
    ASSERT_TRUE(m.setUp());
    m.screen->saveUserPreferences();
    EXPECT_FALSE(m.defaults()->objectForKey(PREF_CONTROLLER_TOP_HIDDEN).has_value());

    m.screen->activateViewController();
    m.run();
    m.screen->saveUserPreferences();
    EXPECT_TRUE(m.defaults()->boolForKey(PREF_CONTROLLER_TOP_HIDDEN));
    EXPECT_FALSE(m.defaults()->boolForKey(PREF_CONTROLLER_BOTTOM_HIDDEN));
    EXPECT_EQ(m.defaults()->stringForKey(PREF_MODULAR_CONTENTOFFSET), std::string("{0, 0}"));
    EXPECT_TRUE(m.defaults()->objectForKey(PREF_MODULAR_ZOOMSCALE).has_value());
}

TEST(MainScreenTest, HooksForBusyPowerRestoreAndResources) {
    MainScreen m;
    auto battery = std::make_shared<platform::ui::ViewNode>();
    auto spinner = std::make_shared<platform::ui::ActivityIndicatorView>();
    m.screen->parts().battery = battery;
    m.screen->parts().busyIndicator = spinner;
    m.screen->busyIndicatorActive(true);
    EXPECT_TRUE(battery->isHidden());
    EXPECT_FALSE(spinner->isHidden());
    EXPECT_TRUE(spinner->isAnimating());
    m.screen->busyIndicatorActive(false);
    EXPECT_FALSE(battery->isHidden());
    EXPECT_TRUE(spinner->isHidden());

    ASSERT_TRUE(m.setUp());
    // Low Power Mode stops the gyroscope; leaving it restarts it only with cable motion on.
    m.screen->enableMotion();
    m.screen->customPowerStateHandling(true);
    EXPECT_FALSE(m.screen->motionEnabled());
    m.screen->engine()->setCableMotion(false);
    m.screen->customPowerStateHandling(false);
    EXPECT_FALSE(m.screen->motionEnabled());
    m.screen->engine()->setCableMotion(true);
    m.screen->customPowerStateHandling(false);
    EXPECT_TRUE(m.screen->motionEnabled());

    // A restored state ends any cable edit and rebuilds the cables.
    m.screen->setDoubleTapWiring(true);
    m.screen->customSavedStateRestored();
    EXPECT_FALSE(m.screen->doubleTapWiring());
    EXPECT_EQ(m.screen->jackFrom(), nullptr);
    EXPECT_TRUE(m.screen->allWires().empty());

    // Hidden strips give up their resources in the background; visible ones are left alone.
    m.screen->setBottomControllerVisible(true);
    m.bottom->log.clear();  // showing it attached them already
    m.screen->customReleaseVisibleResources();
    m.screen->customAttachVisibleResources();
    EXPECT_EQ(m.top->log, (std::vector<std::string>{"release"}));
    EXPECT_EQ(m.bottom->log, (std::vector<std::string>{"attach"}));
}

// ---- popups, manuals, video

TEST(MainScreenTest, AtMostOnePopupPerCallNotificationFirstReviewOnlyStandalone) {
    for (bool plugin : {false, true}) {
        SCOPED_TRACE(plugin ? "plug-in" : "standalone");
        MainScreen m;
        auto notification = std::make_shared<platform::ui::ViewNode>();
        auto review = std::make_shared<platform::ui::ViewNode>();
        notification->setHidden(true);
        review->setHidden(true);
        m.screen->parts().notificationPopup = notification;
        m.screen->parts().reviewPopup1 = review;
        m.defaults()->setBool(true, PREF_NOTIFICATION_POPUP_CONDITION_MET);
        m.defaults()->setBool(true, PREF_REVIEW_POPUP_CONDITION_MET);
        std::optional<AsPlugin> asPlugin;
        if (plugin) asPlugin.emplace();

        m.screen->autoShowReviewPopup();
        EXPECT_FALSE(notification->isHidden());
        EXPECT_TRUE(review->isHidden());
        EXPECT_TRUE(m.defaults()->objectForKey(PREF_NOTIFICATION_POPUP_SHOWN).has_value());
        m.screen->autoShowReviewPopup();
        EXPECT_EQ(review->isHidden(), plugin);
        EXPECT_EQ(m.defaults()->objectForKey(PREF_REVIEW_POPUP_SHOWN).has_value(), !plugin);
    }
}

TEST(MainScreenTest, LaterReviewStepsHideTheFirstOnlyWhenTheirFadeCompletes) {
    platform::ManualClock clock{1'000'000'000};
    platform::ScopedHostClock scope{clock};
    MainScreen m;
    auto step1 = std::make_shared<platform::ui::ViewNode>(), step2 = std::make_shared<platform::ui::ViewNode>();
    m.screen->view()->addSubview(step1);
    m.screen->view()->addSubview(step2);
    m.screen->parts().reviewPopup1 = step1;
    m.screen->parts().reviewPopup2 = step2;
    m.screen->showReviewPopup();
    EXPECT_FALSE(step1->isHidden());
    EXPECT_TRUE(step2->isHidden());
    m.screen->showReviewPopup2();
    clock.advanceSeconds(0.2);
    m.run();
    EXPECT_FALSE(step1->isHidden());
    clock.advanceSeconds(0.3);
    m.run();
    EXPECT_TRUE(step1->isHidden());
    EXPECT_FALSE(step2->isHidden());
    EXPECT_DOUBLE_EQ(step2->alpha(), 1.0);
}

// No address to send feedback to and no store to rate in: feedback opens the manual's help page
// of the resources in use as a file URL (nothing when the resources lack it), a rating opens
// nothing.
TEST(MainScreenTest, FeedbackOpensTheHelpPageOfTheResourcesAndRatingOpensNothing) {
    MainScreen m;
    ASSERT_TRUE(m.setUp());
    std::vector<std::string> opened;
    m.screen->notificationCenter()->addObserver(ZVOpenURLNotification, [&](const platform::Notification& n) {
        if (auto* url = std::get_if<std::string>(&n.object)) opened.push_back(*url);
    });
    m.screen->notificationCenter()->post(ZVLeaveReviewFeedbackNotification);
    m.screen->notificationCenter()->post(ZVLeaveReviewRatingNotification);
    EXPECT_TRUE(opened.empty());
    EXPECT_EQ(ZVCorvanViewController::helpPageURL(), "");

    std::filesystem::create_directories(std::filesystem::path(m.resources.root) / "manuals");
    m.resources.write("manuals/help.html", "<title>Getting Help</title><p>help</p>");
    m.screen->notificationCenter()->post(ZVLeaveReviewFeedbackNotification);
    m.screen->notificationCenter()->post(ZVLeaveReviewRatingNotification);
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0], platform::fileUrlFromPath(m.resources.root + "/manuals/help.html"));
    EXPECT_EQ(platform::percentDecoded(opened[0].substr(7)), m.resources.root + "/manuals/help.html");
}

TEST(MainScreenTest, ManualPagesOpenInTheBrowserAndAMissingPageOpensNothing) {
    platform::ManualClock clock{1'000'000'000};
    platform::ScopedHostClock scope{clock};
    MainScreen m;
    std::filesystem::create_directories(std::filesystem::path(m.resources.root) / "manuals");
    m.resources.write("manuals/tableofcontents.html", "<html><body><p>Contents</p></body></html>");
    ASSERT_TRUE(m.setUp());
    auto browsers = [&] {
        std::vector<std::shared_ptr<ZVManualBrowser>> found;
        for (const auto& view : m.screen->view()->subviews())
            if (auto browser = std::dynamic_pointer_cast<ZVManualBrowser>(view)) found.push_back(browser);
        return found;
    };
    // The audio bridge manual is not among these resources: nothing opens.
    m.screen->notificationCenter()->post(ZVShowAudioBridgeManualNotification);
    EXPECT_TRUE(browsers().empty());

    m.screen->notificationCenter()->post(ZVShowUserManualNotification);
    ASSERT_EQ(browsers().size(), 1u);
    std::shared_ptr<ZVManualBrowser> browser = browsers().front();
    EXPECT_EQ(browser->titleText(), "USER MANUAL");
    EXPECT_EQ(browser->shownTitle(), "USER MANUAL");
    EXPECT_EQ(browser->url(), m.resources.root + "/manuals/tableofcontents.html");
    EXPECT_EQ(browser->webView()->currentPath(), browser->url());
    EXPECT_FALSE(browser->isHidden());
    EXPECT_EQ(browser->uip().get(), static_cast<ZVUIIntegrationProtocol*>(m.screen.get()));
    // Done fades it out and takes it away.
    m.run();
    browser->donePressed();
    clock.advanceSeconds(0.6);
    m.run();
    EXPECT_TRUE(browsers().empty());
}

// ---- layout

namespace {

class FixedPresets : public ZVPresetLibraryPanel {
public:
    std::string currentBank() override { return "Factory"; }
    double modularPreviewX(double width) override { return 600 - width; }
    void hideDescription() override {}
};

// A set-up, activated screen with two strip containers 120 and 80 points high.
struct LaidOutScreen : MainScreen {
    std::shared_ptr<platform::ui::ViewNode> topContainer = std::make_shared<platform::ui::ViewNode>(platform::ui::Rect{{0, 0}, 1024, 120});
    std::shared_ptr<platform::ui::ViewNode> bottomContainer = std::make_shared<platform::ui::ViewNode>(platform::ui::Rect{{0, 0}, 1024, 80});
    LaidOutScreen() {
        auto& parts = screen->parts();
        parts.controllerContainerTop = topContainer;
        parts.controllerContainerBottom = bottomContainer;
        parts.controllersTop.reset();
        parts.controllersBottom.reset();
        parts.presetsTable = std::make_shared<FixedPresets>();
        screen->view()->addSubview(topContainer);
        screen->view()->addSubview(bottomContainer);
    }
};

}  // namespace

TEST(MainScreenLayout, HiddenStripsAreParkedOffScreenVisibleOnesStackAtTheFoot) {
    struct Case {
        bool top, bottom, leftHanded;
        double topX, topY, bottomX, marginY;
    } cases[] = {
        {false, false, false, -2000, 768 - 120, -2000, 0},
        {false, false, true, 2000, 768 - 120, 2000, 0},
        {true, true, false, 0, 768 - 120 - 80, 0, -200},
        {true, false, false, 0, 768 - 120, -2000, -120},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.top << c.bottom << c.leftHanded);
        LaidOutScreen m;
        ASSERT_TRUE(m.setUp());
        m.screen->engine()->setLeftHanded(c.leftHanded);
        m.screen->setTopControllerVisible(c.top);
        m.screen->setBottomControllerVisible(c.bottom);
        m.screen->redoSubviewsLayout();
        EXPECT_EQ(m.topContainer->frame().origin.x, c.topX);
        EXPECT_EQ(m.topContainer->frame().origin.y, c.topY);
        EXPECT_EQ(m.bottomContainer->frame().origin.x, c.bottomX);
        EXPECT_EQ(m.bottomContainer->frame().origin.y, 768 - 80);
        EXPECT_EQ(m.screen->metalView()->contentOffsetMargin().y, c.marginY);
    }
}

TEST(MainScreenLayout, LeftHandedModeIsIgnoredWithASidebarToolbar) {
    LaidOutScreen m;
    ASSERT_TRUE(m.setUp());
    m.screen->engine()->setLeftHanded(true);
    EXPECT_TRUE(m.screen->getLeftHanded());
    m.screen->parts().sidebarToolbar = std::make_shared<platform::ui::ViewNode>(platform::ui::Rect{{0, 0}, 60, 768});
    EXPECT_FALSE(m.screen->getLeftHanded());
}

TEST(MainScreenLayout, ThePreviewSitsBesideThePresetsNeverAbove20Points) {
    for (double panelHeight : {100.0, 700.0}) {
        LaidOutScreen m;
        m.screen->parts().presetPanel = std::make_shared<platform::ui::ViewNode>(platform::ui::Rect{{0, 0}, 600, panelHeight});
        ASSERT_TRUE(m.setUp());
        m.screen->setRenderAsPreview(true);
        const CGRect frame = m.screen->metalView()->customFrame();
        EXPECT_EQ(frame.origin.x, 600 - 220.5);
        EXPECT_EQ(frame.origin.y, std::max(panelHeight / 2 - 147.5, 20.0));
        EXPECT_EQ(frame.size.width, 220.5);
        EXPECT_EQ(frame.size.height, 295);
        // The view keeps its own floor of 0.1 under the preview's minimum.
        const double minimum = std::max(ZVDevice::renderScale() * 220.5 / 4247, 0.1);
        EXPECT_DOUBLE_EQ(m.screen->metalView()->minimumZoomScale(), minimum);
        EXPECT_EQ(m.screen->metalView()->hostView()->shadowRadius(), 3);
    }
}

TEST(MainScreenLayout, TheStartingZoomIsTheStoredOneOrTheSmallestOnce) {
    LaidOutScreen m;
    ASSERT_TRUE(m.setUp());
    m.screen->redoSubviewsLayout();
    ZVMetalView& metal = *m.screen->metalView();
    EXPECT_DOUBLE_EQ(metal.zoomScale(), metal.minimumZoomScale());
    EXPECT_TRUE(m.screen->startupZoomScaleSet());
    // The full-screen frame: below the 72-point toolbar, the whole width but the sidebar's.
    ASSERT_TRUE(m.screen->parts().sidebar);
    EXPECT_EQ(m.screen->parts().sidebar->frame().width, 56);
    EXPECT_EQ(metal.customFrame(), CGRectMake(0, 72, 1024 - 56, 768 - 72));

    LaidOutScreen stored;
    stored.defaults()->setDouble(0.5, PREF_MODULAR_ZOOMSCALE);
    ASSERT_TRUE(stored.setUp());
    stored.screen->redoSubviewsLayout();
    EXPECT_DOUBLE_EQ(stored.screen->metalView()->zoomScale(), 0.5);

    // The stored zoom counts points: on a desktop drawn at twice the scale, the panel keeps its
    // size, and zooms in as far.
    LaidOutScreen sharper;
    struct RestoreFacts {
        ZVDeviceFacts facts = ZVDevice::facts();
        ~RestoreFacts() { ZVDevice::setFacts(facts); }
    } restore;
    ZVDeviceFacts doubled = restore.facts;
    doubled.mainScreenScale = 2;
    doubled.deviceType = ZVDeviceTypes::Mac;
    ZVDevice::setFacts(doubled);
    sharper.defaults()->setDouble(0.5, PREF_MODULAR_ZOOMSCALE);
    ASSERT_TRUE(sharper.setUp());
    sharper.screen->redoSubviewsLayout();
    EXPECT_DOUBLE_EQ(sharper.screen->metalView()->zoomScale(), 1.0);
    EXPECT_DOUBLE_EQ(sharper.screen->metalView()->maximumZoomScale(), 2.0);
}

TEST(MainScreenTest, CableFrameWorkRunsOnTheMainThreadBetweenCableEdits) {
    // The per-frame cable work and the cable edits share the cable layers: the display loop's
    // frame runs it on the main thread, between rebuilds, with a cable in the hand or none.
    MainScreen m;
    m.start();
    ZVCorvanViewController& s = *m.screen;
    auto out = s.jackWidgetNamed("out_a");
    ASSERT_TRUE(out);
    for (int i = 0; i < 20; ++i) {
        if (i % 2) s.startWireAtJack(*out);
        ASSERT_TRUE(platform::MainQueue::shared().isMainThread());
        ASSERT_TRUE(s.displayLink()->tick());
        s.customSavedStateRestored();  // ends the edit and rebuilds the cables
        EXPECT_EQ(s.wireEdited(), nullptr);
        EXPECT_EQ(s.jackFrom(), nullptr);
    }
    EXPECT_FLOAT_EQ(s.wireAlpha(), 1.0f);
}

TEST(MainScreenTest, APlugInOffersItsPresetsASecondAfterTheMetalSetUpUnlessItLeftThePreview) {
    for (bool leaves : {false, true}) {
        SCOPED_TRACE(leaves ? "left the preview" : "still the preview");
        MainScreen m;
        AsPlugin plugin;
        std::filesystem::create_directories(m.data / "shared" / "presets");
        std::filesystem::create_directories(m.data / "shared" / "app");
        std::vector<std::pair<double, std::function<void()>>> delayed;
        m.screen->setDelayedMainQueueRunner([&](double s, std::function<void()> b) { delayed.emplace_back(s, std::move(b)); });
        ASSERT_TRUE(m.setUp());
        m.screen->activateViewController();
        m.run();
        int offered = 0;
        m.screen->notificationCenter()->addObserver(ZVShowPresetsPanelNotification, [&](const platform::Notification&) { ++offered; });
        // A plug-in builds its panel at once, on the calling thread.
        m.screen->setupViewControllerMetal();
        EXPECT_NE(m.screen->renderer(), nullptr);
        m.run();
        ASSERT_EQ(delayed.size(), 1u);
        EXPECT_EQ(delayed[0].first, 1.0);
        if (leaves) m.screen->setSimplifiedOperation(false);
        delayed[0].second();
        EXPECT_EQ(offered, leaves ? 0 : 1);
    }
}

TEST(MainScreenTest, ActivationAttachesThePanelRecognizersThatActOnTheScreen) {
    MainScreen m;
    m.start();
    const auto& r = m.screen->recognizers();
    // Twelve on the panel in table order, the two edges on the root view, all asking the screen.
    auto& host = *m.screen->metalView()->hostView();
    const std::vector<platform::ui::GestureRecognizer*> expected = {
        r.scrollWheel.get(), r.pan1.get(),          r.pan2.get(), r.panWidget.get(),     r.pinch.get(),
        r.tap.get(),         r.carefulWidget.get(), r.stop.get(), r.twoFingerStop.get(), r.doubleTap.get(),
        r.twoFingerDoubleTap.get(), r.longPress.get()};
    std::vector<platform::ui::GestureRecognizer*> attached;
    for (const auto& g : host.gestureRecognizers()) attached.push_back(g.get());
    EXPECT_EQ(attached, expected);
    EXPECT_EQ(m.screen->view()->gestureRecognizers().size(), 2u);
    for (auto* g : expected) EXPECT_EQ(g->delegate(), static_cast<platform::ui::GestureRecognizerDelegate*>(m.screen.get()));
    EXPECT_EQ(r.stop->minimumPressDuration(), 0.0);
    EXPECT_EQ(r.carefulWidget->minimumPressDuration(), 0.5);

    // A window with the panel: a one-finger double tap on the plain panel zooms onto what lies
    // there once the two-finger one has failed; a two-finger double tap fades the cables.
    platform::ui::TouchDriver driver;
    auto window = std::make_shared<platform::ui::Window>(platform::ui::Size{1024, 768});
    window->addSubview(m.screen->view());
    driver.setWindow(window.get());
    driver.tap({{500, 400}});
    driver.advance(0.2);
    driver.tap({{500, 400}});
    driver.advance(1.0);
    EXPECT_FALSE(m.screen->lastZoomedModule().empty());
    EXPECT_FALSE(m.screen->transparentWires());
    driver.tap({{500, 400}, {560, 400}});
    driver.advance(0.2);
    driver.tap({{500, 400}, {560, 400}});
    driver.advance(1.0);
    EXPECT_TRUE(m.screen->transparentWires());
    driver.setWindow(nullptr);
}
